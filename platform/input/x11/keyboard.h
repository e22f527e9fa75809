/* keyboard.h - the X11 side of the input layer, free of Qt and of the window layer.
 *
 * One Xlib connection (connection.h) shared by three parts: the hotkey's passive grab and
 * key state (grab.h), the focus window of other programs and activation (focus.h), and
 * typing through XTest (typer.h). The caller owns the event loop: it watches fd() and
 * calls dispatch() when it is readable and whenever Xlib may have queued events during a
 * request (dispatch() is cheap when idle).
 */
#ifndef DATAPOP_X11KEYBOARD_H
#define DATAPOP_X11KEYBOARD_H

#include "connection.h"
#include "focus.h"
#include "grab.h"
#include "typer.h"

#include <functional>
#include <string>

namespace datapop::x11 {

class Keyboard {
  public:
    Keyboard();
    ~Keyboard();
    Keyboard(const Keyboard &) = delete;
    Keyboard &operator=(const Keyboard &) = delete;

    bool open(const char *displayName, std::string &error);
    void close();
    int fd() const { return conn_.fd(); }

    // Called for every grabbed key event; answers true to swallow it, false to replay it
    // to the program that has the focus.
    std::function<bool(const KeyEvent &)> onKey;
    // Called while waiting for the focus to arrive, so the host's own windows keep working.
    std::function<void()> pump;

    bool grab(const input::HotkeyCombo &hotkey, std::string &error) {
        return grab_.grab(hotkey, error);
    }
    void ungrab() { grab_.ungrab(); }
    void dispatch();
    bool keyDown(unsigned vk) { return grab_.keyDown(vk); }

    uint64_t focus() { return focus_.focus(); }
    bool activate(uint64_t window, int timeoutMs) { return focus_.activate(window, timeoutMs); }

    // Types one key (Tab, Return, ...), one character as a Unicode code point, one in
    // CP1252, or a UTF-8 text (bytes that are no UTF-8 taken as CP1252).
    void typeVk(unsigned vk) { typer_.typeVk(vk); }
    void typeChar(uint32_t codePoint) { typer_.typeChar(codePoint); }
    void typeAnsi(unsigned char c);
    void typeUtf8(const char *text);
    // Ends a group of typed keys: modifiers the layer pressed are released, the user's own
    // are put back, and the server has seen everything.
    void flush() { typer_.flush(); }
    void prepare(const std::u32string &text) { typer_.prepare(text); }
    // Work left for later; -1: none (spare keycodes stay bound until close()).
    int idle() { return typer_.idle(); }
    static constexpr int kQuietMs = Typer::kQuietMs;

    // For tests and the benchmark: how many spare keycodes exist and are bound now.
    size_t spareCount() const { return typer_.spareCount(); }
    size_t boundSpares() const { return typer_.boundSpares(); }

  private:
    Connection conn_;
    Grabber grab_{conn_};
    Focus focus_{conn_};
    Typer typer_{conn_};
};

} // namespace datapop::x11

#endif
