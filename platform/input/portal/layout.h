/* layout.h - the keyboard layout the desktop types with, for the portal's keyboard: the
 * portal presses keys by keysym, and the compositor finds each keysym's key in its own active
 * layout, dropping one that layout lacks ("No keycode found for keyval" in GNOME's log). */
#ifndef DATAPOP_PORTAL_LAYOUT_H
#define DATAPOP_PORTAL_LAYOUT_H

#include <cstdint>
#include <string>
#include <unordered_map>

namespace datapop::portal {

struct LayoutKeys {
    std::string name; // "de", "us+intl"; "" when the desktop does not say
    // The keysyms the layout types at its first three levels (plain, Shift, AltGr: the levels
    // GNOME presses the modifiers of itself), each with the lowest level (0-2) that has it.
    std::unordered_map<uint32_t, int> levels;
    bool known() const { return !name.empty(); }
    bool types(uint32_t keysym) const { return !known() || levels.count(keysym); }
};

// On GNOME, its current input source (org.gnome.desktop.input-sources: the first XKB layout
// of mru-sources, else of sources, else us); unknown on other desktops.
LayoutKeys ActiveLayoutKeys();

// The keysyms of an XKB layout ("de", "de+nodeadkeys") with `options`; unknown when xkbcommon
// does not know it.
LayoutKeys KeysOfLayout(const std::string &layout, const std::string &options = "");

} // namespace datapop::portal

#endif
