// main.cpp - popdb: reads the command line, starts the windowing and input layers and runs the
// program.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "datapop/input.h"
#include "datapop/kernel.h"
#include "datapop/user.h"
#include "options.h"
#include "resources.h"
#include "shell.h"

namespace {

// Paths from the command line are taken against the directory popdb was started in, once.
std::string Absolute(const std::string &path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

// The command a desktop's shortcut runs to call the record window up: this very program, by
// its absolute path unless `popdb` on PATH is this same file (a shortcut made from a build tree
// or a prefix install would otherwise run another popdb, or none).
std::string PopupCommand() {
    std::string self = ProgramDirectory() + "/popdb";
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        start = end + 1;
        std::error_code ec;
        std::string candidate = (dir.empty() ? "." : dir) + "/popdb";
        if (access(candidate.c_str(), X_OK) != 0)
            continue;
        // The first popdb on PATH is the one the shortcut would run.
        if (std::filesystem::equivalent(candidate, self, ec))
            return "popdb --popup";
        break;
    }
    // Double quotes: the lines go into shell commands, and GNOME's inside single quotes.
    bool plain = self.find_first_of(" \t'\"$`\\") == std::string::npos;
    return (plain ? self : "\"" + self + "\"") + " --popup";
}

} // namespace

int main(int argc, char **argv) {
    POPDBOPTIONS options;
    std::string error;
    if (!ParsePopdbOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "popdb: %s\nTry 'popdb --help'.\n", error.c_str());
        return 2;
    }
    if (options.Help) {
        std::fputs(PopdbUsage().c_str(), stdout);
        return 0;
    }
    if (options.Version) {
        std::printf("popdb %s\n", DATAPOP_VERSION);
        return 0;
    }
    if (!options.Settings.empty())
        SetProfilePath(Absolute(options.Settings));
    std::string directory = options.Directory.empty() ? "" : Absolute(options.Directory);

    if (options.SetupHotkey) {
        ReadHotkeySettings();
        std::fputs(InputHotkeySetup(Hotkey.Modifiers, Hotkey.KeyVk, PopupCommand().c_str()),
                   stdout);
        return 0;
    }
    // A popdb that runs already takes the popup: a second start from the menu pops its record
    // window up, as --popup does, instead of a box the user cannot act on.
    int sent = InputSendTrigger(options.Quit ? INPUT_TRIGGER_QUIT : INPUT_TRIGGER_POPUP);
    if (sent > 0)
        return 0;
    if (sent < 0 && (options.Popup || options.Quit)) {
        std::fprintf(stderr, "popdb: %s\n", InputLastError());
        return 1;
    }
    if (options.Quit) {
        std::fprintf(stderr, "popdb: no popdb is running\n");
        return 1;
    }

    // The autostart entry starts the program as it was started now.
    std::vector<std::string> command = {ProgramDirectory() + "/popdb"};
    if (!options.Settings.empty())
        command.insert(command.end(), {"--settings", Absolute(options.Settings)});
    if (!directory.empty())
        command.insert(command.end(), {"--directory", directory});
    SetStartCommand(command);
    SetApplicationId(DATAPOP_APP_ID);
    // The portal's global shortcut is offered the hotkey chosen when the input layer starts.
    ReadHotkeySettings();
    ApplyHotkey();
    // Qt's platform follows the input backend, so it is chosen before the windowing starts.
    InputBackend backend = InputChooseBackend();
    std::vector<char *> qtArgs = {argv[0]};
    for (std::string &arg : options.QtArguments)
        qtArgs.push_back(arg.data());
    UserSetArguments(int(qtArgs.size()), qtArgs.data());
    UserInit();
    if (!InputInit(backend)) {
        // Said on stderr already; a program started from a menu has none to show it.
        MessageBox(nullptr, InputLastError(), "DATAPOP", MB_OK | MB_ICONSTOP);
        return 1;
    }
    RegisterIconResource("DATAPOP", DatapopIconXpm, DatapopIconXpmSize);
    int result = 0;
    if (StartShell(nullptr, directory.c_str())) {
        // Said on stderr when it fails; the hotkey may still reach the program.
        InputListenTrigger();
        if (options.Popup)
            InputPressHotkey();
        // The desktop's own shortcut is the hotkey (a wlroots compositor; GNOME or KDE without
        // the portal's global shortcut, or with it refused): the line that binds it is shown
        // once, after the reason the portal gave, unless that binding started the program.
        else if (InputActiveHotkeyRoute() == INPUT_HOTKEY_BINDING &&
                 !GetProfileInt("DATAPOP", "HOTKEYSETUP", 0)) {
            std::string text = InputHotkeyRefusal();
            if (!text.empty())
                text += "\n\n";
            text += InputHotkeySetup(Hotkey.Modifiers, Hotkey.KeyVk, PopupCommand().c_str());
            MessageBox(nullptr, text.c_str(), "DATAPOP", MB_OK | MB_ICONASTERISK);
            WriteProfileString("DATAPOP", "HOTKEYSETUP", "1");
        }
        result = RunMessageLoop();
        InputStopTrigger();
        StopShell();
    }
    InputShutdown();
    return result;
}
