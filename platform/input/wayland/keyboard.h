/* keyboard.h - typing on wlroots compositors (sway, Hyprland, labwc) through one virtual
 * keyboard of a Wayland connection of our own, free of Qt and of the window layer.
 *
 * The keyboard carries the user's own keymap, the one the seat hands to every client, so
 * XWayland and the focused program see the keys they always see; a character the keymap
 * lacks goes on a spare keycode added to that keymap (never a keymap of only a few keys: it
 * would become the seat's keymap, XWayland's included). A keymap change travels in order with
 * the keys, and a roundtrip after it makes sure the compositor has taken it. The modifiers
 * sent are the virtual keyboard's own, so keys the user still holds change nothing. The same
 * connection follows the compositor's list of toplevels, whose activated one says where the
 * keys go.
 */
#ifndef DATAPOP_WLKEYBOARD_H
#define DATAPOP_WLKEYBOARD_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct wl_display;
struct xkb_context;
struct xkb_keymap;

namespace datapop::wl {

// The interfaces a Wayland display offers (its registry's globals), "" entries never; empty
// when no compositor answers at `displayName` (null: $WAYLAND_DISPLAY).
std::vector<std::string> Globals(const char *displayName);

class Keyboard {
  public:
    Keyboard() = default;
    ~Keyboard();
    Keyboard(const Keyboard &) = delete;
    Keyboard &operator=(const Keyboard &) = delete;

    // Connects and creates the virtual keyboard with the seat's keymap (or the XKB defaults
    // when the seat has no keyboard yet). On failure `error` says why.
    bool open(const char *displayName, std::string &error);
    void close();
    int fd() const;
    void dispatch();

    // Types one key (Tab, Return, ...) or one character given as a Unicode code point, as
    // the X11 typer does (Tab, Return, Backspace, Escape as keys, 1 ... 26 as Ctrl+letter).
    void typeVk(unsigned vk);
    void typeChar(uint32_t codePoint);
    // Binds, in one keymap change, the characters of a text about to be typed that the keymap
    // lacks (as many as there are spare slots).
    void prepare(const std::u32string &text);
    // Waits until the compositor has taken every key sent.
    void flush();
    // Hands the compositor the keys typed since the last time once enough have gathered (or
    // some time has passed); true while some are still held back for flush().
    bool send();
    static constexpr int kSendGapMs = 20;

    // Which toplevel has the keyboard focus, in the compositor's own word (its list of every
    // client's toplevels): one with app id `ourAppId`, another program's, or none; Unknown
    // when the compositor keeps that list to itself.
    enum class Focus { Unknown, Ours, Other, None };
    Focus focusedWindow(const std::string &ourAppId);

    // For tests: spare slots, and how many carry a character of ours.
    size_t spareCount() const { return spares_.size(); }
    size_t boundSpares() const { return bound_.size(); }
    // The keymap last sent (the seat's own plus the spare bindings).
    const std::string &keymapText() const { return sent_; }

    struct Registry; // the Wayland objects, in wlkeyboard.cpp

  private:
    struct Stroke {
        unsigned keycode = 0;
        uint32_t mods = 0;
        unsigned slot = 0; // the spare slot it sits on, 0 for a key of the user's keymap
    };
    bool loadKeymap(const std::string &text, std::string &error);
    bool upload();
    void buildStrokes();
    bool bindSpare(uint32_t keysym, Stroke &out);
    // A free slot, else the least recently typed one whose keysym is not in `keep` (0: none).
    unsigned takeSlot(const std::set<uint32_t> &keep);
    void assign(unsigned slot, uint32_t keysym);
    bool commit(); // sends the keymap with the slots as they are now
    void pace();
    void sendNow();
    void typeKeysym(uint32_t keysym, uint32_t extraMods = 0);
    void key(unsigned keycode, uint32_t mods);

    wl_display *dpy_ = nullptr;
    Registry *reg_ = nullptr;
    xkb_context *ctx_ = nullptr;
    xkb_keymap *keymap_ = nullptr;
    std::string base_; // the seat's keymap text
    std::string sent_;
    uint32_t controlMask_ = 0;
    std::map<uint32_t, Stroke> strokes_; // keysym -> key and modifiers
    // A spare slot is a level of a keycode without symbols (below 256): slot = keycode * 8 +
    // level, the level chosen by Shift, Mod3 and Mod5 through a key type of our own.
    std::vector<unsigned> spares_;
    std::map<unsigned, uint32_t> bound_;    // slot -> keysym
    std::map<unsigned, int64_t> lastUse_;   // slot -> when last typed
    std::map<unsigned, std::string> names_; // spare keycode -> its name in the keymap
    uint32_t levelMods_[8] = {};
    int64_t lastChange_ = 0; // of the keymap
    static constexpr uint32_t kUnknownMods = ~0u;
    static constexpr unsigned kLevels = 8;
    static constexpr int kKeymapPaceMs = 30;
    static constexpr int64_t kBurstKeys = 400, kKeysPerMs = 1, kBatchKeys = 64;
    int64_t credit_ = kBurstKeys, creditAt_ = 0;
    int64_t unsent_ = 0, unconfirmed_ = 0, sentAt_ = 0;
    uint32_t sentMods_ = kUnknownMods;
    uint32_t time_ = 0;
};

} // namespace datapop::wl

#endif
