/* typer.h - typing through XTest on the shared connection: the user's own keymap first,
 * spare keycodes for characters it lacks. */
#ifndef DATAPOP_X11TYPER_H
#define DATAPOP_X11TYPER_H

#include "connection.h"

#include <map>
#include <string>
#include <vector>

namespace datapop::x11 {

class Typer {
  public:
    explicit Typer(Connection &c) : c_(c) {}

    // Notes the spare keycodes (those without any keysym) and the physical keyboards.
    void start();
    // Waits until the last typed keys can have been read, then gives the spares back.
    void finish();

    // The keymap or the locked modifiers changed: the stroke table is built anew.
    void invalidate() { strokesDirty_ = true; }

    // Types one key (Tab, Return, ...) or one character given as a Unicode code point
    // (Tab, Return, Backspace and Escape as their keys, Ctrl+A ... Ctrl+Z for 1 ... 26).
    void typeVk(unsigned vk);
    void typeChar(uint32_t codePoint);
    void flush();
    // Binds, before the first key, the characters of a text about to be typed that the layout
    // lacks (as many as there are free spares).
    void prepare(const std::u32string &text);
    int idle();
    // The mapping changed (Xlib's copy read anew): bindings someone else overwrote are dropped.
    void checkBindings();
    static constexpr int kQuietMs = 1000;

    size_t spareCount() const { return spares_.size(); }
    size_t boundSpares() const { return bound_.size(); }

  private:
    struct Stroke {
        unsigned keycode = 0;
        bool shift = false;
    };
    struct Binding {
        unsigned long lower, upper; // the same keysym twice unless it is a letter
        int64_t lastUse;
    };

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
    bool physicallyDown(unsigned keycode);

    Connection &c_;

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
    std::vector<unsigned long> physicalKeyboards_; // XI device ids, not the XTest one
};

} // namespace datapop::x11

#endif
