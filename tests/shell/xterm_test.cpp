// popdb itself under a private Xvfb: xdotool presses the hotkey over a real xterm running
// cat, types the search text, presses Enter and then OK, as a user would; the record has to
// arrive in the xterm, and the record window's picture after the search is kept in
// build/pictures/ for each language.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Have(const char *tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

class Xterm : public ::testing::TestWithParam<const char *> {};

TEST_P(Xterm, TheHotkeyFlowTypesTheRecordIntoXterm) {
    for (const char *tool : {"Xvfb", "xterm", "xdotool", "import"})
        if (!Have(tool))
            GTEST_SKIP() << tool << " is not installed";
    std::string language = GetParam();
    std::string stem = language.substr(0, language.find('.'));
    for (char &c : stem)
        c = char(tolower(c));
    fs::path typed =
        fs::temp_directory_path() / ("popdb-xterm-" + std::to_string(getpid()) + ".txt");
    fs::path picture =
        fs::path(DATAPOP_BINARY_DIR) / "pictures" / ("popdb-record-" + stem + ".png");
    fs::remove(picture);
    std::string command = std::string(DATAPOP_SOURCE_DIR) +
                          "/scripts/run-popdb.sh " DATAPOP_BINARY_DIR " --headless --language " +
                          language + " --picture " + picture.string() + " --typed " +
                          typed.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // cat in the xterm's terminal: each typed Return arrives as a line end, in UTF-8.
    EXPECT_EQ(ReadAll(typed), "Hans Meier\nHauptstra\u00dfe 12\n80331 M\u00fcnchen\n");
    ASSERT_TRUE(fs::exists(picture));
    EXPECT_GT(fs::file_size(picture), 1000u);
    fs::remove(typed);
}

INSTANTIATE_TEST_SUITE_P(Languages, Xterm, ::testing::Values("US.DLL", "GERMAN.DLL"),
                         [](const auto &info) { return std::string(info.param).substr(0, 2); });

} // namespace
