// "Start with the desktop": the autostart entry written, read back and removed, with an Exec
// line that starts the program as it was started, whatever its path holds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "autostart.h"
#include "testfiles.h"

namespace fs = std::filesystem;

namespace {

TEST(Autostart, TheEntryIsWrittenWithTheCommandAndRemoved) {
    datapop::test::TempDir config;
    // Set before the first call that looks for the entry, so that the user's own autostart folder
    // is left alone.
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    const std::string id = "org.example.Test";
    const std::string path = config / ("autostart/" + id + ".desktop");
    EXPECT_EQ(AutostartPath(id), path);
    EXPECT_FALSE(AutostartEnabled(id));

    ASSERT_TRUE(SetAutostart(id, true, {"/opt/my apps/popdb", "--settings", "/home/a/100%.ini"}));
    EXPECT_TRUE(AutostartEnabled(id));
    std::string entry = datapop::test::ReadFile(path);
    EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);
    // The program path is quoted for its space. The percent sign is doubled because a single one
    // starts a field code in an Exec line, and that argument is quoted as well; --settings needs
    // neither.
    EXPECT_NE(entry.find("\nExec=\"/opt/my apps/popdb\" --settings \"/home/a/100%%.ini\"\n"),
              std::string::npos)
        << entry;
    EXPECT_NE(entry.find("\nIcon=" + id + "\n"), std::string::npos);
    // Written again in place, not beside.
    ASSERT_TRUE(SetAutostart(id, true, {"/usr/bin/popdb"}));
    EXPECT_NE(datapop::test::ReadFile(path).find("\nExec=/usr/bin/popdb\n"), std::string::npos);
    // One entry in the folder shows that the second write replaced the first and left no other
    // file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(config / "autostart"), {}), 1);

    ASSERT_TRUE(SetAutostart(id, false, {}));
    EXPECT_FALSE(AutostartEnabled(id));
    EXPECT_TRUE(SetAutostart(id, false, {})) << "removing what is not there is no failure";
    unsetenv("XDG_CONFIG_HOME");
}

TEST(Autostart, ExecArgumentsAreQuotedWhereTheyMustBe) {
    // Inside the quotes the dollar sign, backtick, double quote and backslash each get a backslash
    // in front. An empty argument is written as a pair of quotes, as it would otherwise vanish
    // from the line.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"/usr/bin/popdb"}, "/usr/bin/popdb"},
        {{"/a b/popdb", "--directory", "/x"}, "\"/a b/popdb\" --directory /x"},
        {{"/p", "$HOME`x`\"q\"\\"}, "/p \"\\$HOME\\`x\\`\\\"q\\\"\\\\\""},
        {{"/p", ""}, "/p \"\""},
    };
    for (const auto &[command, line] : cases)
        EXPECT_EQ(DesktopExecLine(command), line) << line;
}

} // namespace
