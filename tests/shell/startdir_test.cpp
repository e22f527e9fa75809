// The start-up directory: code is never taken from the current directory, even when it holds
// a US.DLL and a *.DBD whose constructors would run on loading. Each start runs in a child
// process of its own, since the program's state is one copy per process.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "datapop/input.h"
#include "datapop/kernel.h"
#include "shell.h"
#include "testfiles.h"

namespace fs = std::filesystem;

namespace {

std::string Messages;

int RecordMessageBox(HWND, LPCSTR text, LPCSTR, UINT) {
    Messages += std::string(text ? text : "") + "\n";
    return IDOK;
}

class StartupDirectory : public ::testing::Test {
  protected:
    void SetUp() override {
        root = tmp_.path();
        planted = root / "work";
        fs::create_directories(planted);
        fs::permissions(root, fs::perms::owner_all);
        for (const char *name : {"US.DLL", "GERMAN.DLL", "DBFDRV.DBD"})
            fs::copy_file(fs::path(DATAPOP_TESTDRIVER_DIR) / "PLANTED.SO", planted / name);
        mark = root / "planted-code-ran";
        setenv("DATAPOP_PLANTED_MARK", mark.c_str(), 1);
    }
    void TearDown() override { unsetenv("DATAPOP_PLANTED_MARK"); }

    // Starts the program in the planted folder with these settings (and the option's folder
    // when named is not empty); answers "<started> <start-up directory>\n<messages>".
    std::string Start(const std::string &settings, const std::string &named) {
        std::ofstream(root / "win.ini") << "[DATAPOP]\n" << settings;
        fs::path report = root / "report";
        pid_t child = fork();
        if (child == 0) {
            setenv("DATAPOP_WININI", (root / "win.ini").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
            if (chdir(planted.c_str()) != 0 || !InputInit(INPUT_SIMULATED))
                _exit(3);
            SetMessageBoxHook(RecordMessageBox);
            bool started = StartShell(nullptr, named.c_str());
            std::ofstream(report) << (started ? "started " : "stopped ") << Shell.StartupDir << "\n"
                                  << Messages;
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        std::ifstream in(report);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    datapop::test::TempDir tmp_;
    fs::path root, planted, mark;
};

const std::string kSample = "DATABASE=" DATAPOP_BINARY_DIR "/samples/ADRESSEN.DBF\n";

TEST_F(StartupDirectory, TheCurrentDirectoryIsNeverTakenForCode) {
    // The test program's own folder holds no driver and no language module: the program says
    // so and ends, and nothing of the current directory has run.
    std::string report = Start("LANGUAGE=US.DLL\nDRIVER=DBFDRV.DBD\n" + kSample, "");
    std::string own = fs::canonical("/proc/self/exe").parent_path().string();
    EXPECT_EQ(report, "stopped " + own + "\nCan't find languagefile <US.DLL> !\n");
    EXPECT_FALSE(fs::exists(mark)) << "the planted library was loaded";
}

TEST_F(StartupDirectory, ASettingOrTheOptionNamesIt) {
    // A driver named by its file name alone is the start-up directory's, not the current one's.
    const std::string driver = "DRIVER=DBFDRV.DBD\n" + kSample;
    EXPECT_EQ(Start("DIRECTORY=" DATAPOP_DIST_DIR "\n" + driver, ""),
              "started " DATAPOP_DIST_DIR "\n");
    EXPECT_EQ(Start("DIRECTORY=relative/ignored\n" + driver, DATAPOP_DIST_DIR),
              "started " DATAPOP_DIST_DIR "\n");
    EXPECT_FALSE(fs::exists(mark)) << "the planted library was loaded";
}

TEST_F(StartupDirectory, DatapopTakesNoCodeFromTheCurrentDirectory) {
    std::string cmd =
        "cd '" + planted.string() + "' && " DATAPOP_DIST_DIR "/datapop drivers >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_FALSE(fs::exists(mark)) << "the planted library was loaded";
}

} // namespace
