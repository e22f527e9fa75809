/* x11keyboard.h - the X11 side of the input layer, free of Qt and of the window layer.
 *
 * One Xlib connection of its own: passive grabs of the hotkey key (keyboard in synchronous
 * mode, so each grabbed event waits for the filter's verdict), key state from the keymap
 * query, the focus window of other programs, activation, and typing through XTest. The
 * caller owns the event loop: it watches fd() and calls dispatch() when it is readable and
 * whenever Xlib may have queued events during a request (dispatch() is cheap when idle).
 */
#ifndef DATAPOP_X11KEYBOARD_H
#define DATAPOP_X11KEYBOARD_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace datapop::x11 {

struct KeyEvent {
    unsigned vk;      // virtual-key code of the grabbed key
    unsigned keycode; // X keycode
    bool release;
    bool repeat; // press while the key was already down (auto-repeat)
};

class Keyboard {
  public:
    Keyboard();
    ~Keyboard();
    Keyboard(const Keyboard &) = delete;
    Keyboard &operator=(const Keyboard &) = delete;

    // Opens the connection; needs XTest and XKB. On failure `error` says why.
    bool open(const char *displayName, std::string &error);
    void close();
    int fd() const;

    // Called for every grabbed key event; answers true to swallow it, false to replay it
    // to the program that has the focus.
    std::function<bool(const KeyEvent &)> onKey;
    // Called while waiting for the focus to arrive, so the host's own windows keep working.
    std::function<void()> pump;

    // Grabs keyVk while modifierVk is held (Shift, Ctrl and Alt are X modifiers; any other
    // key held as modifier needs a grab under every modifier state), under every
    // combination of the lock modifiers. Replaces the previous grab. On a grab another
    // client holds, `error` names the key combination and nothing stays grabbed.
    bool grab(unsigned modifierVk, unsigned keyVk, std::string &error);
    void ungrab();

    void dispatch();

    bool keyDown(unsigned vk);

    // Focus window of whatever program, as its top-level client window; 0 when none.
    uint64_t focus();
    // Gives the focus to `window` and waits (at most timeoutMs) until it has it.
    bool activate(uint64_t window, int timeoutMs);

    // Types one key (Tab, Return, ...) or one character given in CP1252.
    void typeVk(unsigned vk);
    void typeAnsi(unsigned char c);
    // Ends a group of typed keys: modifiers the layer pressed are released, the user's own
    // are put back, and the server has seen everything.
    void flush();
    // Restores spare keycodes once typing has been quiet long enough; answers the
    // milliseconds until the next restore is due, or -1 when nothing is bound.
    int idle();
    static constexpr int kQuietMs = 1000;

    // For tests and the benchmark: how many spare keycodes exist and are bound now.
    size_t spareCount() const { return spares_.size(); }
    size_t boundSpares() const { return bound_.size(); }

  private:
    struct Stroke {
        unsigned keycode = 0;
        bool shift = false;
        bool control = false;
    };
    struct Binding {
        unsigned long lower, upper; // the same keysym twice unless it is a letter
        int64_t lastUse;
    };

    void readModifierMap();
    void rebuildStrokes();
    bool strokeFor(unsigned long keysym, Stroke &out);
    void typeKeysym(unsigned long keysym, bool control = false);
    bool bindSpare(unsigned long keysym, Stroke &out);
    bool spareShift(unsigned keycode, unsigned long keysym) const;
    void beginGroup();
    void fake(unsigned keycode, bool press);
    void setShift(bool down);
    void setControl(bool down);
    void restoreSpares();
    std::vector<unsigned> keycodesFor(unsigned vk, bool withKeypad);
    bool netActiveWindow();
    uint64_t clientOf(unsigned long window);
    bool physicallyDown(unsigned keycode);
    void handle(void *event);

    void *dpy_ = nullptr; // Display *
    unsigned long root_ = 0;
    int xkbEvent_ = 0;
    int minKeycode_ = 8, maxKeycode_ = 255;

    unsigned lockMasks_[3] = {}; // Caps Lock, Num Lock, Scroll Lock (0 when unbound)
    unsigned altMask_ = 0;
    std::vector<unsigned> shiftKeys_, controlKeys_, heldModifierKeys_;

    struct Grab {
        unsigned keycode, modifiers;
    };
    std::vector<Grab> grabs_;
    std::map<unsigned, unsigned> grabbedVk_; // keycode -> vk
    std::vector<bool> down_;                 // grabbed keys seen pressed, by keycode

    bool strokesDirty_ = true;
    unsigned lockedMods_ = 0; // the locked modifiers the table was built for
    std::map<unsigned long, Stroke> strokes_;

    std::vector<unsigned> spares_;            // keycodes without any keysym at start-up
    std::map<unsigned, Binding> bound_;       // spare keycode -> its binding
    std::map<unsigned long, unsigned> bySym_; // keysym -> spare keycode

    bool inGroup_ = false;
    char groupKeymap_[32] = {}; // keys down when the group began (XQueryKeymap)
    bool shiftDown_ = false, controlDown_ = false;
    std::vector<unsigned> released_; // user's modifier keys released for typing
    int64_t lastTyped_ = 0;
    bool activating_ = false;

    std::map<uint64_t, unsigned long> exactFocus_; // client -> window that had the focus
    std::vector<unsigned long> physicalKeyboards_; // XI device ids, not the XTest one
};

} // namespace datapop::x11

#endif
