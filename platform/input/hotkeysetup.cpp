/* hotkeysetup.cpp - the hotkey in the desktops' own words: the one line a user adds so that the
 * compositor runs `popdb --popup` on it (no Wayland client may watch other programs' keys, so
 * the compositor's own shortcut is the hotkey there), and the trigger the desktop portal's
 * global shortcut is offered. */
#include "backend.h"
#include "session.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace datapop::input {
namespace {

// The key as XKB names it (the desktops' files and the portal take keysym names: "k", "F9",
// "Prior"); Clear is the keypad's middle key, which pc keyboards send as KP_Begin.
std::string keyName(unsigned vk) {
    unsigned long syms[2];
    if (!VkKeysyms(vk, syms))
        return "Insert";
    return KeysymName(vk == VK_CLEAR ? syms[1] : syms[0]);
}

// The modifiers in a desktop's words (Ctrl, Alt, Shift, Super in that order), each followed by
// `join`. The older form's held key is no modifier any desktop binds: Shift stands in, as ever.
std::string modifierNames(UINT modifiers, const char *const names[4], const char *join) {
    if (!modifiers)
        modifiers = kModShift;
    std::string text;
    for (size_t i = 0; i < std::size(kModifierKeys); ++i)
        if (modifiers & kModifierKeys[i].mod)
            text += std::string(names[i]) + join;
    return text;
}

// The variable may hold a colon-separated list such as "ubuntu:GNOME", hence the substring search,
// which ignores case. Unset means no match.
bool desktopIs(const char *name) {
    const char *d = std::getenv("XDG_CURRENT_DESKTOP");
    return d && strcasestr(d, name);
}

} // namespace

std::string PortalTrigger(const HotkeyCombo &hotkey) {
    static const char *const names[4] = {"CTRL", "ALT", "SHIFT", "LOGO"};
    return modifierNames(hotkey.modifiers, names, "+") + keyName(hotkey.keyVk);
}

} // namespace datapop::input

using namespace datapop::input;

extern "C" {

const char *InputHotkeySetup(UINT modifiers, UINT keyVk, const char *command) {
    static std::string text;
    static const char *const sway[4] = {"Ctrl", "Alt", "Shift", "Mod4"};
    static const char *const hypr[4] = {"CTRL", "ALT", "SHIFT", "SUPER"};
    static const char *const labwc[4] = {"C", "A", "S", "W"};
    static const char *const gnome[4] = {"<Control>", "<Alt>", "<Shift>", "<Super>"};
    static const char *const kde[4] = {"Ctrl", "Alt", "Shift", "Meta"};
    std::string key = keyName(keyVk), cmd = command;
    std::string hyprMods = modifierNames(modifiers, hypr, " ");
    hyprMods.pop_back();
    HotkeyCombo combo{modifiers ? modifiers : kModShift, 0, keyVk};
    if (std::getenv("SWAYSOCK") || desktopIs("sway")) {
        text = "Add to ~/.config/sway/config (then reload sway):\n"
               "bindsym " +
               modifierNames(modifiers, sway, "+") + key + " exec " + cmd + "\n";
    } else if (std::getenv("HYPRLAND_INSTANCE_SIGNATURE") || desktopIs("Hyprland")) {
        text = "Add to ~/.config/hypr/hyprland.conf:\n"
               "bind = " +
               hyprMods + ", " + key + ", exec, " + cmd + "\n";
    } else if (std::getenv("LABWC_PID") || desktopIs("labwc")) {
        text = "Add inside <keyboard> of ~/.config/labwc/rc.xml (then labwc --reconfigure):\n"
               "<keybind key=\"" +
               modifierNames(modifiers, labwc, "-") + key +
               "\"><action name=\"Execute\" command=\"" + cmd + "\"/></keybind>\n";
    } else if (desktopIs("GNOME")) {
        std::string path =
            "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/datapop/";
        std::string schema =
            "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:" + path;
        text =
            "Run once (the first line replaces the list of custom shortcuts; add the path to it "
            "instead if you have some):\n"
            "gsettings set org.gnome.settings-daemon.plugins.media-keys custom-keybindings \"['" +
            path + "']\"\n" + "gsettings set " + schema + " name 'DATAPOP'\n" + "gsettings set " +
            schema + " command '" + cmd + "'\n" + "gsettings set " + schema + " binding '" +
            modifierNames(modifiers, gnome, "") + key + "'\n";
    } else if (desktopIs("KDE")) {
        text =
            "In System Settings > Keyboard > Shortcuts: Add New > Command or Script, command \"" +
            cmd + "\", shortcut " + modifierNames(modifiers, kde, "+") + KeyName(keyVk) + ".\n";
    } else {
        text = "Bind " + ComboName(combo) +
               " in your desktop's keyboard shortcuts to the command:\n" + cmd + "\n";
    }
    return text.c_str();
}

} // extern "C"
