// popdb's command line: the parser's table of cases, and the program itself answering
// --version and --help without a display and refusing a bad command line with status 2.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "options.h"
#include "testfiles.h"

namespace {

// One command line and the result expected of it. `args` leaves out the program name. `error` is
// compared for every row, the fields for parsed values only where `ok` is true. The last three
// members have defaults, so a row can stop after `error`.
struct Case {
    std::vector<const char *> args;
    bool ok;
    std::string settings, directory, error;
    bool help = false, version = false;
    std::vector<std::string> qt = {}; // Qt's own options, passed on as given
};

TEST(PopdbOptions, ParsesValuesFlagsAndRefusesWhatItDoesNotKnow) {
    // The near misses matter as much as the hits: `-stylish` must not pass as `-style` with
    // something attached, and an empty value as in `--settings=` counts as no value.
    const Case cases[] = {
        {{}, true, "", "", ""},
        {{"--settings", "/tmp/a.ini"}, true, "/tmp/a.ini", "", ""},
        {{"--settings=/tmp/b.ini", "--directory", "d"}, true, "/tmp/b.ini", "d", ""},
        {{"--version"}, true, "", "", "", false, true},
        {{"-h"}, true, "", "", "", true},
        {{"--settings"}, false, "", "", "--settings needs a value"},
        {{"--settings="}, false, "", "", "--settings needs a value"},
        {{"--version=1"}, false, "", "", "--version takes no value"},
        {{"--bogus"}, false, "", "", "unknown option --bogus"},
        {{"file.ini"}, false, "", "", "unexpected argument 'file.ini'"},
        {{"-"}, false, "", "", "unexpected argument '-'"},
        {{"-style", "fusion", "--directory", "d", "-platform=xcb", "-reverse"},
         true,
         "",
         "d",
         "",
         false,
         false,
         {"-style", "fusion", "-platform=xcb", "-reverse"}},
        {{"-style"}, false, "", "", "-style needs a value"},
        {{"-stylish"}, false, "", "", "unexpected argument '-stylish'"},
    };
    for (const Case &c : cases) {
        // The program name takes argv[0], so the row `--settings /tmp/a.ini` gives a count of 3.
        // No null pointer ends this array, unlike main's, so the parser has to go by the count.
        std::vector<const char *> argv = {"popdb"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        POPDBOPTIONS options;
        std::string error;
        // The empty row has no args[0] to name it by.
        std::string shown = c.args.empty() ? "(none)" : c.args[0];
        ASSERT_EQ(ParsePopdbOptions(int(argv.size()), argv.data(), &options, &error), c.ok)
            << shown << ": " << error;
        // On success this also checks that the error text stayed empty.
        EXPECT_EQ(error, c.error) << shown;
        if (!c.ok)
            continue;
        EXPECT_EQ(options.Settings, c.settings) << shown;
        EXPECT_EQ(options.Directory, c.directory) << shown;
        EXPECT_EQ(options.Help, c.help) << shown;
        EXPECT_EQ(options.Version, c.version) << shown;
        // Order counts, and a Qt option keeps its separate value: from `-style fusion --directory
        // d -platform=xcb -reverse` only `--directory d` is taken out.
        EXPECT_EQ(options.QtArguments, c.qt) << shown;
    }
}

using Output = datapop::test::CommandOutput;

// `args` starts with the program's name, since it is joined straight to the directory. The output
// includes stderr, so refusals can be read from `text` too.
Output RunProgram(const std::string &args) {
    // No display: these answers must not need one.
    return datapop::test::RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY " DATAPOP_DIST_DIR "/" +
                                     args + " 2>&1");
}

TEST(PopdbOptions, TheProgramsAnswerVersionAndHelpAndRefuseBadUsage) {
    Output version = RunProgram("popdb --version");
    EXPECT_EQ(version.status, 0);
    // Compared whole, so a stray warning on stderr fails the test as well.
    EXPECT_EQ(version.text, "popdb " DATAPOP_VERSION "\n");
    Output cliVersion = RunProgram("datapop --version");
    EXPECT_EQ(cliVersion.status, 0);
    EXPECT_EQ(cliVersion.text, "datapop " DATAPOP_VERSION "\n");

    Output help = RunProgram("popdb --help");
    EXPECT_EQ(help.status, 0);
    for (const char *option : {"--settings FILE", "--directory DIR", "--version", "--help"})
        EXPECT_NE(help.text.find(option), std::string::npos) << option;

    Output bad = RunProgram("popdb --no-such-option");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.text.find("unknown option --no-such-option"), std::string::npos) << bad.text;
}

// The shortcut line names the program that printed it, unless `popdb` on PATH is that file: a
// shortcut made from a build tree would otherwise run another popdb, or none.
TEST(PopdbOptions, SetupHotkeyNamesThisProgramUnlessPathFindsIt) {
    datapop::test::TempDir dir;
    std::string ini = dir / "win.ini";
    // A section without keys: the Shift+Insert expected below comes without any hotkey set here.
    datapop::test::WriteFile(ini, "[DATAPOP]\n");
    // `path` is the whole PATH of the run, `line` a part of the output to look for.
    const struct {
        std::string path, line;
    } cases[] = {
        {"/usr/bin:/bin", "bindsym Shift+Insert exec " DATAPOP_DIST_DIR "/popdb --popup\n"},
        {DATAPOP_DIST_DIR ":/usr/bin", "bindsym Shift+Insert exec popdb --popup\n"},
        // Another popdb first on PATH is not the one printed.
        {dir.path() + ":" DATAPOP_DIST_DIR, "exec " DATAPOP_DIST_DIR "/popdb --popup\n"},
    };
    // The decoy must be executable, or the PATH search would pass over it to the real popdb in the
    // next directory and the third row would test nothing new.
    datapop::test::WriteFile(dir / "popdb", "#!/bin/sh\n");
    chmod((dir / "popdb").c_str(), 0755);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        // popdb is started by its full path, so PATH affects only what it prints, not which
        // program runs.
        Output out = datapop::test::RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY PATH=" + c.path +
                                               " XDG_CURRENT_DESKTOP=sway " DATAPOP_DIST_DIR
                                               "/popdb --settings " +
                                               ini + " --setup-hotkey 2>&1");
        EXPECT_EQ(out.status, 0);
        EXPECT_NE(out.text.find(c.line), std::string::npos) << out.text;
    }
}

} // namespace
