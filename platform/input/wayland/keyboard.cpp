/* keyboard.cpp - the virtual keyboard: registry, the seat's keymap, spare keycodes added to
 * it, and key events. */
#include "keyboard.h"

#include "keys.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <sys/mman.h>
#include <unistd.h>

namespace datapop::wl {

// One toplevel as the compositor describes it: the fields as sent, applied at `done`.
struct Toplevel {
    zwlr_foreign_toplevel_handle_v1 *handle = nullptr;
    std::string appId, pendingAppId;
    bool activated = false, pendingActivated = false;
};

struct Keyboard::Registry {
    wl_registry *registry = nullptr;
    wl_seat *seat = nullptr;
    uint32_t seatCaps = 0;
    wl_keyboard *keyboard = nullptr;
    zwp_virtual_keyboard_manager_v1 *manager = nullptr;
    zwp_virtual_keyboard_v1 *vk = nullptr;
    zwlr_foreign_toplevel_manager_v1 *toplevels = nullptr;
    std::vector<std::unique_ptr<Toplevel>> windows;
    std::string keymap; // the seat's, as its wl_keyboard sent it
    bool keymapSeen = false;
    std::vector<std::string> globals;
};

namespace {

using input::NowMs;

void onGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface,
              uint32_t version) {
    auto *r = static_cast<Keyboard::Registry *>(data);
    r->globals.push_back(interface);
    if (!r->registry)
        return; // listing only
    if (!std::strcmp(interface, wl_seat_interface.name) && !r->seat)
        r->seat = static_cast<wl_seat *>(
            wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
    else if (!std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name))
        r->manager = static_cast<zwp_virtual_keyboard_manager_v1 *>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    else if (!std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) &&
             !r->toplevels)
        r->toplevels = static_cast<zwlr_foreign_toplevel_manager_v1 *>(wl_registry_bind(
            registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min(version, 3u)));
}
void onGlobalRemove(void *, wl_registry *, uint32_t) {}
const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

void onCaps(void *data, wl_seat *, uint32_t caps) {
    static_cast<Keyboard::Registry *>(data)->seatCaps = caps;
}
void onSeatName(void *, wl_seat *, const char *) {}
const wl_seat_listener kSeatListener = {onCaps, onSeatName};

void onKeymap(void *data, wl_keyboard *, uint32_t format, int32_t fd, uint32_t size) {
    auto *r = static_cast<Keyboard::Registry *>(data);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && !r->keymapSeen && size > 0) {
        void *p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            r->keymap.assign(static_cast<const char *>(p), strnlen(static_cast<char *>(p), size));
            munmap(p, size);
            r->keymapSeen = true;
        }
    }
    close(fd);
}
void onEnter(void *, wl_keyboard *, uint32_t, wl_surface *, wl_array *) {}
void onLeave(void *, wl_keyboard *, uint32_t, wl_surface *) {}
void onKey(void *, wl_keyboard *, uint32_t, uint32_t, uint32_t, uint32_t) {}
void onModifiers(void *, wl_keyboard *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void onRepeat(void *, wl_keyboard *, int32_t, int32_t) {}
const wl_keyboard_listener kKeyboardListener = {onKeymap, onEnter,     onLeave,
                                                onKey,    onModifiers, onRepeat};

void onTitle(void *, zwlr_foreign_toplevel_handle_v1 *, const char *) {}
void onAppId(void *data, zwlr_foreign_toplevel_handle_v1 *, const char *appId) {
    static_cast<Toplevel *>(data)->pendingAppId = appId ? appId : "";
}
void onOutput(void *, zwlr_foreign_toplevel_handle_v1 *, wl_output *) {}
void onState(void *data, zwlr_foreign_toplevel_handle_v1 *, wl_array *states) {
    auto *t = static_cast<Toplevel *>(data);
    t->pendingActivated = false;
    const auto *s = static_cast<const uint32_t *>(states->data);
    for (size_t i = 0; i < states->size / sizeof(uint32_t); i++)
        if (s[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED)
            t->pendingActivated = true;
}
void onDone(void *data, zwlr_foreign_toplevel_handle_v1 *) {
    auto *t = static_cast<Toplevel *>(data);
    t->appId = t->pendingAppId;
    t->activated = t->pendingActivated;
}
void onClosed(void *data, zwlr_foreign_toplevel_handle_v1 *) {
    auto *t = static_cast<Toplevel *>(data);
    t->activated = t->pendingActivated = false;
    zwlr_foreign_toplevel_handle_v1_destroy(t->handle);
    t->handle = nullptr;
}
void onParent(void *, zwlr_foreign_toplevel_handle_v1 *, zwlr_foreign_toplevel_handle_v1 *) {}
const zwlr_foreign_toplevel_handle_v1_listener kToplevelListener = {
    onTitle, onAppId, onOutput, onOutput, onState, onDone, onClosed, onParent};

void onToplevel(void *data, zwlr_foreign_toplevel_manager_v1 *,
                zwlr_foreign_toplevel_handle_v1 *handle) {
    auto *r = static_cast<Keyboard::Registry *>(data);
    // Closed handles are dropped here, not in their own callback, which runs inside them.
    r->windows.erase(std::remove_if(r->windows.begin(), r->windows.end(),
                                    [](const auto &t) { return !t->handle; }),
                     r->windows.end());
    r->windows.push_back(std::make_unique<Toplevel>());
    r->windows.back()->handle = handle;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kToplevelListener,
                                                 r->windows.back().get());
}
void onFinished(void *data, zwlr_foreign_toplevel_manager_v1 *m) {
    zwlr_foreign_toplevel_manager_v1_destroy(m);
    static_cast<Keyboard::Registry *>(data)->toplevels = nullptr;
}
const zwlr_foreign_toplevel_manager_v1_listener kToplevelsListener = {onToplevel, onFinished};

// Inserts `lines` before the end of the keymap section that starts with `section`.
bool insertIntoSection(std::string &text, const char *section, const std::string &lines) {
    size_t start = text.find(section);
    if (start == std::string::npos)
        return false;
    size_t end = text.find("\n};", start);
    if (end == std::string::npos)
        return false;
    text.insert(end + 1, lines);
    return true;
}

} // namespace

std::vector<std::string> Globals(const char *displayName) {
    std::vector<std::string> out;
    wl_display *d = wl_display_connect(displayName);
    if (!d)
        return out;
    Keyboard::Registry r;
    wl_registry *registry = wl_display_get_registry(d);
    wl_registry_add_listener(registry, &kRegistryListener, &r);
    wl_display_roundtrip(d);
    wl_registry_destroy(registry);
    wl_display_disconnect(d);
    return r.globals;
}

Keyboard::~Keyboard() {
    close();
}

bool Keyboard::open(const char *displayName, std::string &error) {
    close();
    dpy_ = wl_display_connect(displayName);
    if (!dpy_) {
        const char *name = displayName ? displayName : getenv("WAYLAND_DISPLAY");
        error = std::string("cannot connect to the Wayland display \"") + (name ? name : "") + "\"";
        return false;
    }
    reg_ = new Registry;
    reg_->registry = wl_display_get_registry(dpy_);
    wl_registry_add_listener(reg_->registry, &kRegistryListener, reg_);
    wl_display_roundtrip(dpy_);
    if (!reg_->seat || !reg_->manager) {
        error = !reg_->seat ? "the Wayland compositor offers no seat"
                            : "the Wayland compositor offers no virtual keyboard "
                              "(zwp_virtual_keyboard_manager_v1)";
        close();
        return false;
    }
    wl_seat_add_listener(reg_->seat, &kSeatListener, reg_);
    if (reg_->toplevels)
        zwlr_foreign_toplevel_manager_v1_add_listener(reg_->toplevels, &kToplevelsListener, reg_);
    wl_display_roundtrip(dpy_);
    if (reg_->seatCaps & WL_SEAT_CAPABILITY_KEYBOARD) {
        reg_->keyboard = wl_seat_get_keyboard(reg_->seat);
        wl_keyboard_add_listener(reg_->keyboard, &kKeyboardListener, reg_);
        wl_display_roundtrip(dpy_);
    }
    ctx_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    std::string text = reg_->keymap;
    if (text.empty()) {
        // No keyboard on the seat yet: the layout the session's XKB settings name.
        xkb_keymap *km =
            ctx_ ? xkb_keymap_new_from_names(ctx_, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
        if (char *s = km ? xkb_keymap_get_as_string(km, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr) {
            text = s;
            free(s);
        }
        xkb_keymap_unref(km);
    }
    if (!loadKeymap(text, error)) {
        close();
        return false;
    }
    reg_->vk = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(reg_->manager, reg_->seat);
    if (!upload() || wl_display_roundtrip(dpy_) < 0) {
        error = "the Wayland compositor refused the virtual keyboard";
        close();
        return false;
    }
    return true;
}

void Keyboard::close() {
    if (reg_) {
        if (reg_->vk)
            zwp_virtual_keyboard_v1_destroy(reg_->vk);
        if (reg_->keyboard)
            wl_keyboard_destroy(reg_->keyboard);
        for (const auto &t : reg_->windows)
            if (t->handle)
                zwlr_foreign_toplevel_handle_v1_destroy(t->handle);
        if (reg_->toplevels)
            zwlr_foreign_toplevel_manager_v1_destroy(reg_->toplevels);
        if (reg_->manager)
            zwp_virtual_keyboard_manager_v1_destroy(reg_->manager);
        if (reg_->seat)
            wl_seat_destroy(reg_->seat);
        if (reg_->registry)
            wl_registry_destroy(reg_->registry);
        delete reg_;
        reg_ = nullptr;
    }
    if (dpy_) {
        wl_display_flush(dpy_);
        wl_display_disconnect(dpy_);
        dpy_ = nullptr;
    }
    xkb_keymap_unref(keymap_);
    keymap_ = nullptr;
    xkb_context_unref(ctx_);
    ctx_ = nullptr;
    strokes_.clear();
    spares_.clear();
    bound_.clear();
    lastUse_.clear();
    names_.clear();
    sentMods_ = 0;
}

int Keyboard::fd() const {
    return dpy_ ? wl_display_get_fd(dpy_) : -1;
}

void Keyboard::dispatch() {
    if (!dpy_)
        return;
    if (wl_display_prepare_read(dpy_) == 0)
        wl_display_read_events(dpy_);
    wl_display_dispatch_pending(dpy_);
}

Keyboard::Focus Keyboard::focusedWindow(const std::string &ourAppId) {
    // The roundtrip brings the compositor's state as of now: every request any client sent
    // before it has been applied.
    if (!dpy_ || !reg_->toplevels || wl_display_roundtrip(dpy_) < 0 || !reg_->toplevels)
        return Focus::Unknown;
    Focus focus = Focus::None;
    for (const auto &t : reg_->windows)
        if (t->handle && t->activated) {
            if (t->appId == ourAppId)
                return Focus::Ours;
            focus = Focus::Other;
        }
    return focus;
}

bool Keyboard::loadKeymap(const std::string &text, std::string &error) {
    keymap_ = ctx_ ? xkb_keymap_new_from_string(ctx_, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                XKB_KEYMAP_COMPILE_NO_FLAGS)
                   : nullptr;
    if (!keymap_) {
        error = "the seat's keymap cannot be read";
        return false;
    }
    base_ = text;
    controlMask_ = 1u << xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_CTRL);
    uint32_t shift = 1u << xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_SHIFT);
    uint32_t mod3 = 1u << xkb_keymap_mod_get_index(keymap_, "Mod3");
    uint32_t mod5 = 1u << xkb_keymap_mod_get_index(keymap_, "Mod5");
    for (unsigned level = 0; level < kLevels; level++)
        levelMods_[level] =
            (level & 1 ? shift : 0) | (level & 2 ? mod3 : 0) | (level & 4 ? mod5 : 0);
    // Spare keycodes: none of the keymap's symbols on them, and below 256 so that XWayland
    // can have them too.
    xkb_keycode_t max = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap_), 255);
    for (xkb_keycode_t kc = std::max<xkb_keycode_t>(xkb_keymap_min_keycode(keymap_), 9); kc <= max;
         kc++)
        if (xkb_keymap_num_layouts_for_key(keymap_, kc) == 0) {
            for (unsigned level = 0; level < kLevels; level++)
                spares_.push_back(kc * kLevels + level);
            const char *name = xkb_keymap_key_get_name(keymap_, kc);
            names_[kc] = name ? name : "";
        }
    buildStrokes();
    return true;
}

// The keysym each key gives at each level of the first layout, with the modifiers that
// select that level; a lower level and fewer modifiers win.
void Keyboard::buildStrokes() {
    strokes_.clear();
    xkb_keycode_t min = xkb_keymap_min_keycode(keymap_), max = xkb_keymap_max_keycode(keymap_);
    for (xkb_level_index_t level = 0; level < 4; level++)
        for (xkb_keycode_t kc = min; kc <= max && kc < 256; kc++) {
            if (!xkb_keymap_num_layouts_for_key(keymap_, kc) ||
                level >= xkb_keymap_num_levels_for_key(keymap_, kc, 0))
                continue;
            const xkb_keysym_t *syms;
            if (xkb_keymap_key_get_syms_by_level(keymap_, kc, 0, level, &syms) != 1)
                continue;
            xkb_mod_mask_t masks[8];
            size_t n = xkb_keymap_key_get_mods_for_level(keymap_, kc, 0, level, masks, 8);
            if (n == 0)
                continue;
            xkb_mod_mask_t best = masks[0];
            for (size_t i = 1; i < n; i++)
                if (__builtin_popcount(masks[i]) < __builtin_popcount(best))
                    best = masks[i];
            strokes_.emplace(syms[0], Stroke{kc, best, 0});
        }
}

bool Keyboard::upload() {
    std::string keycodes, symbols;
    std::map<unsigned, std::vector<std::string>> keys; // keycode -> the names of its levels
    for (const auto &b : bound_) {
        char sym[64];
        if (xkb_keysym_get_name(b.second, sym, sizeof sym) <= 0)
            continue;
        std::vector<std::string> &levels = keys[b.first / kLevels];
        levels.resize(kLevels, "NoSymbol");
        levels[b.first % kLevels] = sym;
    }
    for (const auto &k : keys) {
        std::string name = names_[k.first];
        if (name.empty()) {
            name = "DP" + std::to_string(k.first);
            keycodes += "\t<" + name + "> = " + std::to_string(k.first) + ";\n";
        }
        symbols += "\tkey <" + name + "> { type = \"DATAPOP_SPARE\", [ ";
        for (unsigned level = 0; level < kLevels; level++)
            symbols += (level ? ", " : "") + k.second[level];
        symbols += " ] };\n";
    }
    // Eight levels on Shift, Mod3 and Mod5, which the type consumes, so that no program
    // takes them for a shortcut's modifiers.
    static const char kType[] = "\ttype \"DATAPOP_SPARE\" {\n"
                                "\t\tmodifiers = Shift+Mod3+Mod5;\n"
                                "\t\tmap[Shift] = Level2;\n"
                                "\t\tmap[Mod3] = Level3;\n"
                                "\t\tmap[Shift+Mod3] = Level4;\n"
                                "\t\tmap[Mod5] = Level5;\n"
                                "\t\tmap[Shift+Mod5] = Level6;\n"
                                "\t\tmap[Mod3+Mod5] = Level7;\n"
                                "\t\tmap[Shift+Mod3+Mod5] = Level8;\n"
                                "\t};\n";
    std::string text = base_;
    if (!bound_.empty() && (!insertIntoSection(text, "xkb_keycodes", keycodes) ||
                            !insertIntoSection(text, "xkb_types", kType) ||
                            !insertIntoSection(text, "xkb_symbols", symbols)))
        return false;
    int fd = memfd_create("datapop-keymap", MFD_CLOEXEC);
    if (fd < 0)
        return false;
    size_t size = text.size() + 1;
    bool ok = write(fd, text.c_str(), size) == static_cast<ssize_t>(size);
    if (ok)
        zwp_virtual_keyboard_v1_keymap(reg_->vk, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                       static_cast<uint32_t>(size));
    ::close(fd);
    if (ok)
        sent_ = text;
    // Whether the compositor keeps the modifiers over a new keymap is its own affair: they
    // are sent again before the next key.
    sentMods_ = kUnknownMods;
    return ok;
}

// A character without a key gets a spare slot; the least recently typed one is taken again
// when all are in use. The keymap change reaches the target in order with the keys, but the
// compositor passes each change on to the focused program with a file descriptor of its own,
// and a program that has not read a few dozen of them yet is disconnected (its connection's
// buffer for descriptors is full): a text is bound in one change ahead of its typing where
// the caller says what comes (prepare), and changes are paced.
unsigned Keyboard::takeSlot(const std::set<uint32_t> &keep) {
    for (unsigned s : spares_)
        if (!bound_.count(s))
            return s;
    unsigned slot = 0;
    int64_t oldest = 0;
    for (const auto &u : lastUse_)
        if (!keep.count(bound_[u.first]) && (!slot || u.second < oldest)) {
            slot = u.first;
            oldest = u.second;
        }
    if (slot)
        strokes_.erase(bound_[slot]);
    return slot;
}

void Keyboard::assign(unsigned slot, uint32_t keysym) {
    bound_[slot] = keysym;
    lastUse_[slot] = NowMs();
    strokes_[keysym] = Stroke{slot / kLevels, levelMods_[slot % kLevels], slot};
}

bool Keyboard::commit() {
    int64_t wait = lastChange_ + kKeymapPaceMs - NowMs();
    if (wait > 0)
        usleep(static_cast<useconds_t>(wait * 1000));
    lastChange_ = NowMs();
    if (!upload())
        return false;
    wl_display_roundtrip(dpy_);
    return true;
}

bool Keyboard::bindSpare(uint32_t keysym, Stroke &out) {
    unsigned slot = spares_.empty() ? 0 : takeSlot({});
    if (!slot)
        return false;
    assign(slot, keysym);
    if (!commit())
        return false;
    out = strokes_[keysym];
    return true;
}

void Keyboard::prepare(const std::u32string &text) {
    if (!dpy_ || spares_.empty())
        return;
    std::set<uint32_t> wanted, missing;
    for (uint32_t cp : text) {
        bool control;
        uint32_t keysym = input::KeysymOfChar(cp, control);
        if (keysym)
            wanted.insert(keysym);
        if (keysym && !strokes_.count(keysym) && missing.size() < spares_.size())
            missing.insert(keysym);
    }
    for (uint32_t keysym : missing)
        if (unsigned slot = takeSlot(wanted))
            assign(slot, keysym);
    if (!missing.empty())
        commit();
}

// The compositor writes the keys on to the target program as they come, one write for each
// lot it reads from us, and disconnects a program that lets a socket's worth of events pile up
// unread (libwayland before 1.23 has no room to hold more). The socket's room is counted per
// write, a small one taking a kilobyte or more: keys go in lots of kBatchKeys (a lot is about
// the most one write carries), not a group of three at a time, so a stopped target misses
// about 2,300 keys before it is cut off instead of 600 (foot under sway). Past a burst, keys
// go no faster than a busy program still reads them.
void Keyboard::pace() {
    int64_t now = NowMs();
    credit_ = std::min<int64_t>(kBurstKeys, credit_ + (now - creditAt_) * kKeysPerMs);
    creditAt_ = now;
    if (credit_ <= 0) {
        sendNow();
        usleep(static_cast<useconds_t>(1000 * (kBatchKeys - credit_) / kKeysPerMs));
        credit_ = kBatchKeys;
        creditAt_ = NowMs();
    }
    credit_--;
}

void Keyboard::sendNow() {
    wl_display_flush(dpy_);
    unconfirmed_ += unsent_;
    unsent_ = 0;
    sentAt_ = NowMs();
    // Our own socket is bounded too: the compositor confirms a few lots at a time.
    if (unconfirmed_ >= 4 * kBatchKeys) {
        wl_display_roundtrip(dpy_);
        unconfirmed_ = 0;
    }
}

bool Keyboard::send() {
    if (!dpy_ || !unsent_)
        return false;
    if (unsent_ >= kBatchKeys || NowMs() - sentAt_ >= kSendGapMs)
        sendNow();
    return unsent_ > 0;
}

void Keyboard::key(unsigned keycode, uint32_t mods) {
    pace();
    if (mods != sentMods_) {
        zwp_virtual_keyboard_v1_modifiers(reg_->vk, mods, 0, 0, 0);
        sentMods_ = mods;
    }
    // Evdev codes on the wire: XKB keycodes less 8.
    zwp_virtual_keyboard_v1_key(reg_->vk, ++time_, keycode - 8, WL_KEYBOARD_KEY_STATE_PRESSED);
    zwp_virtual_keyboard_v1_key(reg_->vk, ++time_, keycode - 8, WL_KEYBOARD_KEY_STATE_RELEASED);
    unsent_++;
}

void Keyboard::typeKeysym(uint32_t keysym, uint32_t extraMods) {
    if (!dpy_ || keysym == XKB_KEY_NoSymbol)
        return;
    Stroke s;
    auto it = strokes_.find(keysym);
    if (it != strokes_.end())
        s = it->second;
    else if (!bindSpare(keysym, s))
        return;
    if (s.slot)
        lastUse_[s.slot] = NowMs();
    key(s.keycode, s.mods | extraMods);
}

void Keyboard::typeVk(unsigned vk) {
    unsigned long syms[2];
    if (input::VkKeysyms(vk, syms))
        typeKeysym(static_cast<uint32_t>(syms[0]));
}

void Keyboard::typeChar(uint32_t c) {
    bool control;
    if (uint32_t keysym = input::KeysymOfChar(c, control))
        typeKeysym(keysym, control ? controlMask_ : 0);
}

void Keyboard::flush() {
    if (!dpy_)
        return;
    if (sentMods_ != 0) {
        zwp_virtual_keyboard_v1_modifiers(reg_->vk, 0, 0, 0, 0);
        sentMods_ = 0;
    }
    wl_display_roundtrip(dpy_);
    unsent_ = unconfirmed_ = 0;
    sentAt_ = NowMs();
}

} // namespace datapop::wl
