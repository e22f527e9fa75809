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
              "share/icons/hicolor/256x256/apps/" DATAPOP_APP_ID ".png",
              "share/man/man1/popdb.1.gz", "share/man/man1/datapop.1.gz",
              "share/bash-completion/completions/datapop",
              "share/bash-completion/completions/popdb", "share/zsh/vendor-completions/_datapop",
              "share/zsh/vendor-completions/_popdb",
              "share/metainfo/" DATAPOP_APP_ID ".metainfo.xml", "share/doc/datapop/copyright"})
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
        // The man page's synopsis names every way to run the program.
        Output man = Shell("zcat " + (prefix / "share/man/man1/popdb.1.gz").string());
        for (const char *option : {"popup", "quit", "setup\\-hotkey", "Qt options"})
            EXPECT_NE(man.text.find(option), std::string::npos) << option;
        // The files software centres and menus read are valid.
        if (Have("appstreamcli")) {
            Output valid =
                Shell("appstreamcli validate --no-net " +
                      (prefix / "share/metainfo/" DATAPOP_APP_ID ".metainfo.xml").string());
            EXPECT_EQ(valid.status, 0) << valid.text;
        }
        if (Have("desktop-file-validate")) {
            Output valid =
                Shell("desktop-file-validate " +
                      (prefix / "share/applications/" DATAPOP_APP_ID ".desktop").string());
            EXPECT_EQ(valid.status, 0) << valid.text;
        }
    }
    datapop::test::TempDir scratch;
    fs::path dir;
};

TEST_F(Installed, APrefixHoldsTheProgramsTheirLibrariesAndTheDesktopFiles) {
    Output install =
        Shell("cmake --install " DATAPOP_BINARY_DIR " --prefix " + (dir / "p").string());
    ASSERT_EQ(install.status, 0) << install.text;
    ExpectWorkingTree(dir / "p");
}

TEST_F(Installed, ThePackageUnpacksIntoAWorkingTree) {
    if (!Have("dpkg-shlibdeps") || !Have("dpkg-deb"))
        GTEST_SKIP() << "dpkg-dev is not installed";
    Output pack = Shell("cpack -G DEB --config " DATAPOP_BINARY_DIR "/CPackConfig.cmake -B " +
                        (dir / "pkg").string());
    ASSERT_EQ(pack.status, 0) << pack.text;
    fs::path deb, dbgsym;
    for (const auto &entry : fs::directory_iterator(dir / "pkg"))
        if (entry.path().extension() == ".deb")
            deb = entry.path();
        else if (entry.path().extension() == ".ddeb")
            dbgsym = entry.path();
    ASSERT_FALSE(deb.empty()) << pack.text;
    ASSERT_FALSE(dbgsym.empty()) << "the debug information's package: " << pack.text;

    // A description of lines of its own, not one begun by a list's ";".
    Output description = Shell("dpkg-deb -f " + deb.string() + " Description");
    EXPECT_EQ(description.text.find("\n ;"), std::string::npos) << description.text;
    if (Have("lintian")) {
        Output lint =
            Shell("lintian --no-tag-display-limit " + deb.string() + " " + dbgsym.string());
        EXPECT_EQ(lint.text.find("\nE: "), std::string::npos) << lint.text;
        EXPECT_NE(lint.text.rfind("E: ", 0), 0u) << lint.text;
    }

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

    // The programs and drivers are stripped; their debug information is in the dbgsym package,
    // under the build id of each.
    ASSERT_EQ(Shell("dpkg -x " + dbgsym.string() + " " + (dir / "debug").string()).status, 0);
    for (const char *file : {"usr/bin/popdb", "usr/bin/datapop", "usr/lib/datapop/DBFDRV.DBD"}) {
        Output kind = Shell("file -b " + (dir / "root" / file).string());
        EXPECT_NE(kind.text.find(", stripped"), std::string::npos) << file << ": " << kind.text;
        Output id =
            Shell("readelf -n " + (dir / "root" / file).string() + " | sed -n 's/.*Build ID: //p'");
        ASSERT_GT(id.text.size(), 3u) << file;
        fs::path debug = dir / "debug/usr/lib/debug/.build-id" / id.text.substr(0, 2) /
                         (id.text.substr(2, id.text.size() - 3) + ".debug");
        EXPECT_TRUE(fs::is_regular_file(debug)) << file << ": " << debug;
    }
}

} // namespace
