// The user's secrets: in the desktop's secret store where one answers on the session bus (a
// real gnome-keyring on a private bus here), else in a private file; never readable by others.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "datapop/secret.h"
#include "testfiles.h"

namespace fs = std::filesystem;

namespace {

using datapop::test::ReadFile;
using datapop::test::WriteFile;

// Runs the secret functions first with no session bus to reach, then against a bus and a keyring
// daemon started here. Before each test the fixture points the configuration and runtime folders
// into a scratch folder, which keeps the user's own files and bus out of it. Both tests save, load
// and forget one key and also look from outside, by file mode or with secret-tool. Output collects
// what a command prints, which yields the bus address and pid and the answers polled for.
std::string Output(const std::string &command) {
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buf[256];
        while (size_t n = fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

class Secret : public ::testing::Test {
  protected:
    datapop::test::TempDir tmp_;
    fs::path dir;
    void SetUp() override {
        dir = tmp_.path();
        setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
        // Unsetting this is not enough: bus libraries then try the socket "bus" under
        // XDG_RUNTIME_DIR, so that moves too.
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1); // no bus socket in it
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    mode_t Mode(const fs::path &p) {
        // Zeroed, so a path that does not exist gives mode 0 and fails the comparison.
        struct stat st {};
        stat(p.c_str(), &st);
        return st.st_mode & 0777;
    }
};

TEST_F(Secret, WithoutAStoreAPrivateFileKeepsIt) {
    // Under this common mask plain creation would give 0755 and 0644, so the exact modes below
    // must come from SecretSave itself.
    mode_t old = umask(022);
    ASSERT_TRUE(SecretSave("portal-token", "tok-1", "test"));
    umask(old);
    EXPECT_EQ(Mode(dir / "cfg/datapop"), 0700u);
    EXPECT_EQ(Mode(dir / "cfg/datapop/portal-token"), 0600u);
    std::string value;
    ASSERT_TRUE(SecretLoad("portal-token", &value));
    EXPECT_EQ(value, "tok-1");
    // A file others could have written is not taken.
    chmod((dir / "cfg/datapop/portal-token").c_str(), 0644);
    EXPECT_FALSE(SecretLoad("portal-token", &value));
    // Forgetting removes the file even though loading has just refused it.
    SecretForget("portal-token");
    EXPECT_FALSE(fs::exists(dir / "cfg/datapop/portal-token"));
}

TEST_F(Secret, TheDesktopsStoreKeepsItWhereOneRuns) {
    if (system("command -v gnome-keyring-daemon >/dev/null && command -v secret-tool "
               ">/dev/null && command -v dbus-daemon >/dev/null") != 0)
        GTEST_SKIP() << "needs gnome-keyring, libsecret-tools and dbus-daemon";
    WriteFile(dir / "bus.conf",
              "<busconfig><type>session</type><listen>unix:tmpdir=" + dir.string() +
                  "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow "
                  "send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>"
                  "</policy></busconfig>");
    std::string started = Output("dbus-daemon --config-file=" + (dir / "bus.conf").string() +
                                 " --fork --print-address=1 --print-pid=1");
    // The address is on the first line, the pid on the second, where atoi starts reading.
    size_t nl = started.find('\n');
    ASSERT_NE(nl, std::string::npos) << started;
    std::string address = started.substr(0, nl);
    pid_t bus = std::atoi(started.c_str() + nl + 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    // The keyring daemon keeps its files under HOME; it ends with the bus.
    std::string env = "HOME=" + dir.string() + " XDG_DATA_HOME=" + (dir / "data").string() + " ";
    // The password comes on standard input, so the keyring is unlocked without a prompt.
    ASSERT_EQ(system(("printf pw | " + env +
                      "gnome-keyring-daemon --unlock --components=secrets --daemonize "
                      ">/dev/null 2>&1")
                         .c_str()),
              0);
    // --daemonize answers before the daemon has taken its name on the bus.
    const std::string owned = "dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                              "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "
                              "string:org.freedesktop.secrets 2>/dev/null";
    // Waits at most 400 times 25 ms, about 10 seconds plus the calls; after that the checks run
    // anyway.
    for (int i = 0; i < 400 && Output(owned).find("boolean true") == std::string::npos; ++i)
        usleep(25000);
    EXPECT_TRUE(SecretSave("portal-token", "tok-store", "test"));
    EXPECT_EQ(SecretPlace("portal-token"), "the desktop's secret store");
    EXPECT_FALSE(fs::exists(dir / "cfg/datapop/portal-token"));
    // A separate client finds the value under the attribute "key", byte for byte as saved.
    EXPECT_EQ(Output("secret-tool lookup key portal-token"), "tok-store");
    std::string value;
    EXPECT_TRUE(SecretLoad("portal-token", &value));
    EXPECT_EQ(value, "tok-store");
    SecretForget("portal-token");
    EXPECT_FALSE(SecretLoad("portal-token", &value));
    // The bus put itself in the background and is no child of this process, so the printed pid is
    // needed to end it.
    kill(bus, SIGTERM);
}

} // namespace
