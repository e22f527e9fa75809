/* hotkeysetup.cpp - the hotkey in the desktops' own words: the one line a user adds so that the
 * compositor runs `popdb --popup` on it (no Wayland client may watch other programs' keys, so
 * the compositor's own shortcut is the hotkey there), and the trigger the desktop portal's
 * global shortcut is offered. */
#include "backend.h"
#include "session.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace datapop::input {
namespace {

struct KeyName {
    unsigned vk;
    const char *name; // as XKB names the key
};
const KeyName kKeys[] = {{VK_INSERT, "Insert"}, {VK_HOME, "Home"}, {VK_END, "End"},
                         {VK_PRIOR, "Prior"},   {VK_NEXT, "Next"}, {VK_CLEAR, "KP_Begin"},
                         {VK_DELETE, "Delete"}};

std::string keyName(unsigned vk) {
    if (vk >= VK_F1 && vk <= VK_F1 + 23)
        return "F" + std::to_string(vk - VK_F1 + 1);
    for (const KeyName &k : kKeys)
        if (k.vk == vk)
            return k.name;
    return "Insert";
}

const char *modifierName(unsigned vk, const char *shift, const char *control, const char *alt) {
    return vk == VK_CONTROL ? control : vk == VK_MENU ? alt : shift;
}

bool desktopIs(const char *name) {
    const char *d = std::getenv("XDG_CURRENT_DESKTOP");
    return d && strcasestr(d, name);
}

} // namespace

std::string PortalTrigger(UINT modifierVk, UINT keyVk) {
    return std::string(modifierName(modifierVk, "SHIFT", "CTRL", "ALT")) + "+" + keyName(keyVk);
}

} // namespace datapop::input

using namespace datapop::input;

extern "C" {

const char *InputHotkeySetup(UINT modifierVk, UINT keyVk, const char *command) {
    static std::string text;
    std::string key = keyName(keyVk), cmd = command;
    const char *xmod = modifierName(modifierVk, "Shift", "Ctrl", "Alt");
    const char *hyprMod = modifierName(modifierVk, "SHIFT", "CTRL", "ALT");
    const char *labwcMod = modifierName(modifierVk, "S", "C", "A");
    const char *gnomeMod = modifierName(modifierVk, "<Shift>", "<Control>", "<Alt>");
    std::string combo = std::string(xmod) + "+" + key;
    if (std::getenv("SWAYSOCK") || desktopIs("sway")) {
        text = "Add to ~/.config/sway/config (then reload sway):\n"
               "bindsym " +
               combo + " exec " + cmd + "\n";
    } else if (std::getenv("HYPRLAND_INSTANCE_SIGNATURE") || desktopIs("Hyprland")) {
        text = "Add to ~/.config/hypr/hyprland.conf:\n"
               "bind = " +
               std::string(hyprMod) + ", " + key + ", exec, " + cmd + "\n";
    } else if (std::getenv("LABWC_PID") || desktopIs("labwc")) {
        text = "Add inside <keyboard> of ~/.config/labwc/rc.xml (then labwc --reconfigure):\n"
               "<keybind key=\"" +
               std::string(labwcMod) + "-" + key + "\"><action name=\"Execute\" command=\"" + cmd +
               "\"/></keybind>\n";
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
            gnomeMod + key + "'\n";
    } else if (desktopIs("KDE")) {
        text =
            "In System Settings > Keyboard > Shortcuts: Add New > Command or Script, command \"" +
            cmd + "\", shortcut " + combo + ".\n";
    } else {
        text = "Bind " + combo + " in your desktop's keyboard shortcuts to the command:\n" + cmd +
               "\n";
    }
    return text.c_str();
}

} // extern "C"
