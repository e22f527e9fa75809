/* keyboard.cpp - the portal's keyboard (see keyboard.h).
 *
 * The compositor looks each keysym up in its active layout and presses the Shift or AltGr it
 * needs itself, so the text is checked against that layout first (layout.h), and every press
 * and release waits for the portal's answer: sent in one burst, GNOME 43 dropped and reordered
 * keys ("Received multiple virtual key presses") and left Shift down for the whole seat. */
#include "keyboard.h"

#include "backend.h"
#include "keys.h"
#include "layout.h"
#include "request.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <utility>

namespace datapop::portal {
namespace {

const char kRemote[] = "org.freedesktop.portal.RemoteDesktop";
// Typing that pauses this long has ended: the modifiers the compositor pressed are let go.
constexpr int kQuietMs = 50;

struct KeyboardState {
    QDBusConnection *bus = nullptr;
    QDBusObjectPath session;
    LayoutKeys layout;
    bool unicodeEntry = false; // the layout types GNOME's Unicode entry (Ctrl+Shift+U, hex, space)
    bool shifted = false;      // keys of the Shift or AltGr level typed since the last release
    bool broken = false;       // a press went unanswered: the rest of this text is not typed
} g_PortalKeys;

void releaseModifiers();

// One key event, sent once the one before it was answered.
bool keysym(uint32_t sym, bool down) {
    KeyboardState &k = g_PortalKeys;
    if (!k.bus || k.broken)
        return false;
    QDBusMessage m = input::PortalMethod(kRemote, "NotifyKeyboardKeysym",
                                         {QVariant::fromValue(k.session), QVariantMap(),
                                          static_cast<int>(sym), static_cast<uint>(down)});
    QDBusMessage reply = k.bus->call(m, QDBus::Block, input::kPortalCallTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    k.broken = true;
    releaseModifiers();
    input::SetInputError("the desktop portal stopped typing: " +
                         reply.errorMessage().toStdString());
    return false;
}

void stroke(uint32_t sym) {
    if (keysym(sym, true))
        keysym(sym, false);
}

// The compositor presses Shift and AltGr itself for keysyms of their levels and lets them go
// with the key; a key event it dropped would leave them down for the whole seat, the user's
// own typing included, so after each text (and on any failure) they are let go once more.
void releaseModifiers() {
    KeyboardState &k = g_PortalKeys;
    if (!k.bus || !k.shifted)
        return;
    k.shifted = false;
    bool wasBroken = std::exchange(k.broken, false);
    for (uint32_t sym : {XKB_KEY_Shift_L, XKB_KEY_ISO_Level3_Shift, XKB_KEY_Control_L})
        keysym(sym, false);
    k.broken = wasBroken;
}

// GNOME's own entry of a character by its code: Ctrl+Shift+U, the hex digits, space. GTK and
// IBus (every program on a GNOME session that takes input methods) turn it into exactly that
// character, in any layout that has the Latin letters and digits.
void typeByCode(uint32_t c) {
    g_PortalKeys.shifted = true;
    if (!keysym(XKB_KEY_Control_L, true) || !keysym(XKB_KEY_Shift_L, true))
        return;
    stroke(XKB_KEY_U);
    keysym(XKB_KEY_Shift_L, false);
    keysym(XKB_KEY_Control_L, false);
    char hex[12];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(c));
    for (const char *h = hex; *h; h++)
        stroke(static_cast<uint32_t>(*h)); // '0'-'9' and 'a'-'f' are their own keysyms
    stroke(XKB_KEY_space);
}

// Whether the layout types `sym` (any keysym when the layout is the compositor's secret).
bool layoutTypes(uint32_t sym) {
    KeyboardState &k = g_PortalKeys;
    if (!k.layout.known()) {
        k.shifted = true; // the compositor alone knows which level it took
        return true;
    }
    auto level = k.layout.levels.find(sym);
    if (level == k.layout.levels.end())
        return false;
    if (level->second > 0)
        k.shifted = true;
    return true;
}

} // namespace

void StartKeyboard(QDBusConnection &bus, const QDBusObjectPath &session) {
    g_PortalKeys = KeyboardState{};
    g_PortalKeys.bus = &bus;
    g_PortalKeys.session = session;
}

void StopKeyboard() {
    releaseModifiers();
    g_PortalKeys = KeyboardState{};
}

void PressKey(unsigned vk) {
    stroke(vk == VK_TAB ? XKB_KEY_Tab : XKB_KEY_Return);
}

void TypeChar(uint32_t c) {
    bool control = false;
    uint32_t sym = input::KeysymOfChar(c, control);
    if (!sym)
        return; // named before typing began
    if (layoutTypes(sym)) {
        if (!control) {
            stroke(sym);
        } else if (keysym(XKB_KEY_Control_L, true)) {
            g_PortalKeys.shifted = true;
            stroke(sym);
            keysym(XKB_KEY_Control_L, false);
        }
    } else if (g_PortalKeys.unicodeEntry) {
        typeByCode(c);
    }
}

int Prepare(const std::u32string &text) {
    KeyboardState &k = g_PortalKeys;
    k.broken = false;
    k.layout = ActiveLayoutKeys(); // the user may have switched it since the last text
    k.unicodeEntry = true;
    for (uint32_t sym : {XKB_KEY_u, XKB_KEY_space, XKB_KEY_a, XKB_KEY_b, XKB_KEY_c, XKB_KEY_d,
                         XKB_KEY_e, XKB_KEY_f, XKB_KEY_0, XKB_KEY_1, XKB_KEY_2, XKB_KEY_3,
                         XKB_KEY_4, XKB_KEY_5, XKB_KEY_6, XKB_KEY_7, XKB_KEY_8, XKB_KEY_9})
        k.unicodeEntry = k.unicodeEntry && k.layout.types(sym);
    std::string untyped;
    int count = 0;
    for (uint32_t c : text) {
        bool control = false;
        uint32_t sym = input::KeysymOfChar(c, control);
        if ((sym && (k.layout.types(sym) || k.unicodeEntry)) || count++ >= 20)
            continue;
        char name[16];
        std::snprintf(name, sizeof name, " U+%04X", static_cast<unsigned>(c));
        untyped += name;
        if (sym)
            untyped +=
                " " + QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1).toStdString();
    }
    if (untyped.empty())
        return -1;
    std::string said = "These characters are left out, as the keyboard layout \"" + k.layout.name +
                       "\" has no key for them and GNOME's Unicode entry " +
                       "needs the Latin letters:" + untyped + (count > 20 ? " ..." : "");
    input::SetInputError(said);
    MessageBox(nullptr, said.c_str(), "DATAPOP", MB_OK | MB_ICONEXCLAMATION);
    return -1;
}

int Flush() {
    return g_PortalKeys.shifted ? kQuietMs : -1;
}

int Idle() {
    releaseModifiers();
    return -1;
}

} // namespace datapop::portal
