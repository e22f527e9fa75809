// The installed program: `cmake --install` into a scratch prefix and the Debian package
// unpacked into a scratch root (dpkg -x), each run from there, far from the build tree.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "testfiles.h"

namespace fs = std::filesystem;

namespace {

using Output = datapop::test::CommandOutput;

// From the root folder, so that nothing is found by way of the current directory.
Output Shell(const std::string &command) {
    return datapop::test::RunCommand("cd / && " + command + " 2>&1");
}

bool Have(const char *tool) {
    return Shell(std::string("command -v ") + tool).status == 0;
}

class Installed : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.path().empty());
        dir = scratch.path();
        setenv("DATAPOP_WININI", (dir / "win.ini").c_str(), 1);
    }
    void TearDown() override { unsetenv("DATAPOP_WININI"); }
    // The installed programs under prefix answer from there: the drivers of prefix/lib/datapop
    // read the sample table, and popdb knows its version.
    void ExpectWorkingTree(const fs::path &prefix) {
        const std::string bin = (prefix / "bin").string();
        for (const char *file :
             {"bin/popdb", "bin/datapop", "lib/datapop/DBFDRV.DBD", "lib/datapop/US.DLL",
              "lib/datapop/GERMAN.DLL", "share/applications/" DATAPOP_APP_ID ".desktop",
              "share/icons/hicolor/48x48/apps/" DATAPOP_APP_ID ".png",
              "share/icons/hicolor/256x256/apps/" DATAPOP_APP_ID ".png", "share/man/man1/popdb.1",
              "share/man/man1/datapop.1", "share/bash-completion/completions/datapop",
              "share/zsh/vendor-completions/_datapop"})
            EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
        Output drivers = Shell(bin + "/datapop drivers");
        EXPECT_EQ(drivers.status, 0) << drivers.text;
        EXPECT_NE(drivers.text.find("DBFDRV.DBD"), std::string::npos) << drivers.text;
        Output info = Shell(bin + "/datapop info " DATAPOP_BINARY_DIR "/samples/ADRESSEN.DBF");
        EXPECT_EQ(info.status, 0) << info.text;
        EXPECT_NE(info.text.find("records: 36"), std::string::npos) << info.text;
        Output version = Shell(bin + "/popdb --version");
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.text, "popdb " DATAPOP_VERSION "\n");
    }
    datapop::test::TempDir scratch;
    fs::path dir;
};

TEST_F(Installed, APrefixHoldsTheProgramsTheirLibrariesAndTheDesktopFiles) {
    Output install =
        Shell("cmake --install " DATAPOP_BINARY_DIR " --prefix " + (dir / "p").string());
    ASSERT_EQ(install.status, 0) << install.text;
    ExpectWorkingTree(dir / "p");
    // A desktop entry the menus accept, naming the program and the icon by the app id.
    if (Have("desktop-file-validate")) {
        Output valid = Shell("desktop-file-validate " +
                             (dir / "p/share/applications/" DATAPOP_APP_ID ".desktop").string());
        EXPECT_EQ(valid.status, 0) << valid.text;
    }
}

TEST_F(Installed, ThePackageUnpacksIntoAWorkingTree) {
    if (!Have("dpkg-shlibdeps") || !Have("dpkg-deb"))
        GTEST_SKIP() << "dpkg-dev is not installed";
    Output pack = Shell("cpack -G DEB --config " DATAPOP_BINARY_DIR "/CPackConfig.cmake -B " +
                        (dir / "pkg").string());
    ASSERT_EQ(pack.status, 0) << pack.text;
    fs::path deb;
    for (const auto &entry : fs::directory_iterator(dir / "pkg"))
        if (entry.path().extension() == ".deb")
            deb = entry.path();
    ASSERT_FALSE(deb.empty()) << pack.text;

    // dpkg-shlibdeps found what the programs and drivers link.
    Output depends = Shell("dpkg-deb -f " + deb.string() + " Depends");
    for (const char *package : {"libc6", "libqt6widgets6", "libx11-6", "qt6-qpa-plugins"})
        EXPECT_NE(depends.text.find(package), std::string::npos) << depends.text;
    Output contents = Shell("dpkg-deb -c " + deb.string());
    for (const char *file : {"./usr/bin/popdb", "./usr/lib/datapop/DBFDRV.DBD",
                             "./usr/share/applications/" DATAPOP_APP_ID ".desktop"})
        EXPECT_NE(contents.text.find(file), std::string::npos) << file;

    Output unpack = Shell("dpkg -x " + deb.string() + " " + (dir / "root").string());
    ASSERT_EQ(unpack.status, 0) << unpack.text;
    ExpectWorkingTree(dir / "root/usr");
}

} // namespace
