/* keyboard.cpp - the connection's events handed to the grab and typing parts. */
#include "keyboard.h"

#include "keys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace datapop::x11 {

// Once the connection is open, the typer reads the keymap from it. From then on dispatch() drains
// the queue: key events go to the grab, while mapping and XKB events mark the typer's stroke table
// stale. Text is typed one code point at a time.
Keyboard::Keyboard() = default;
Keyboard::~Keyboard() {
    close();
}

bool Keyboard::open(const char *displayName, std::string &error) {
    if (!conn_.open(displayName, error))
        return false;
    // Looks onKey up at each event, so it may be set after open(); while it is unset, keys are
    // replayed.
    grab_.onKey = [this](const KeyEvent &k) { return onKey ? onKey(k) : false; };
    focus_.pump = [this] {
        if (pump)
            pump();
    };
    typer_.start();
    Display *d = conn_.display();
    XkbSelectEvents(d, XkbUseCoreKbd, XkbMapNotifyMask | XkbNewKeyboardNotifyMask,
                    XkbMapNotifyMask | XkbNewKeyboardNotifyMask);
    // The stroke table is built for the current locks and group, so their changes must arrive as
    // events.
    XkbSelectEventDetails(d, XkbUseCoreKbd, XkbStateNotify, XkbModifierLockMask | XkbGroupLockMask,
                          XkbModifierLockMask | XkbGroupLockMask);
    return true;
}

void Keyboard::close() {
    if (!conn_.isOpen())
        return;
    grab_.ungrab();
    // Must precede conn_.close(): on a closed connection it returns without giving the spares
    // back.
    typer_.finish();
    conn_.close();
}

void Keyboard::dispatch() {
    if (!conn_.isOpen())
        return;
    Display *d = conn_.display();
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == KeyPress || e.type == KeyRelease) {
            grab_.handle(e);
        } else if (e.type == MappingNotify) {
            // Comes first because checkBindings() compares against Xlib's copy of the keymap.
            XRefreshKeyboardMapping(&e.xmapping);
            typer_.invalidate();
            if (e.xmapping.request == MappingKeyboard)
                typer_.checkBindings();
            if (e.xmapping.request == MappingModifier)
                conn_.readModifierMap();
        } else if (e.type == conn_.xkbEvent()) {
            typer_.invalidate();
        }
    }
}

void Keyboard::typeAnsi(unsigned char c) {
    typer_.typeChar(input::AnsiToCodePoint(c));
}

void Keyboard::typeUtf8(const char *text) {
    for (const char *p = text; p && *p;) {
        uint32_t cp;
        p = input::NextChar(p, cp);
        typer_.typeChar(cp);
    }
}

} // namespace datapop::x11
