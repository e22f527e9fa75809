// The trigger socket on the simulated backend: a popup sent by a second process reaches the
// keyboard filter as the hotkey does, with the sender's activation token; quit ends the
// message loop; the socket's owner and kind are checked, a stale one replaced.
#include "datapop/inputsim.h"
#include "drvtest.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

int g_popups;
bool g_modifierDown;

LRESULT Filter(int, WPARAM vk, LPARAM) {
    if (vk != VK_INSERT)
        return 0;
    g_popups++;
    g_modifierDown = GetKeyState(VK_SHIFT) < 0;
    return 1;
}

// Sends a command from a child process (the sender waits for the answer, which the event loop
// here gives) and answers its result.
int SendFromChild(InputTriggerCommand command, const char *token) {
    pid_t pid = fork();
    if (pid == 0) {
        if (token)
            setenv("XDG_ACTIVATION_TOKEN", token, 1);
        _exit(InputSendTrigger(command) + 1);
    }
    int status = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(pid, &status, WNOHANG) != pid && std::chrono::steady_clock::now() < end) {
        MSG msg;
        PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) - 1 : -2;
}

// A socket file nobody listens on, as a program that crashed leaves it.
void LeaveStaleSocket(const std::string &path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    close(fd);
}

class Trigger : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
        setenv("WAYLAND_DISPLAY", "wayland-test", 1);
        UserInit();
        ASSERT_TRUE(InputInit(INPUT_SIMULATED));
        InputSetHotkey(VK_SHIFT, VK_INSERT);
        g_popups = 0;
        g_modifierDown = false;
        SetWindowsHook(WH_KEYBOARD, Filter);
    }
    void TearDown() override {
        InputStopTrigger();
        UnhookWindowsHook(WH_KEYBOARD, Filter);
        InputShutdown();
        unsetenv("XDG_ACTIVATION_TOKEN");
    }
    drvtest::TempDir dir;
};

TEST_F(Trigger, PopupRunsTheFilterAsTheHotkeyWithTheSendersToken) {
    EXPECT_EQ(SendFromChild(INPUT_TRIGGER_POPUP, nullptr), 0) << "nobody listens yet";
    ASSERT_TRUE(InputListenTrigger()) << InputLastError();
    struct stat st;
    ASSERT_EQ(lstat(InputTriggerPath(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(SendFromChild(INPUT_TRIGGER_POPUP, "token-1234"), 1);
    EXPECT_EQ(g_popups, 1);
    EXPECT_TRUE(g_modifierDown);
    EXPECT_GE(GetKeyState(VK_SHIFT), 0) << "the pressed modifier is let go afterwards";
    EXPECT_STREQ(getenv("XDG_ACTIVATION_TOKEN"), "token-1234");

    EXPECT_EQ(SendFromChild(INPUT_TRIGGER_QUIT, nullptr), 1);
    MSG msg;
    EXPECT_FALSE(GetMessage(&msg, nullptr, 0, 0)) << "quit ends the message loop";

    InputStopTrigger();
    EXPECT_NE(access(InputTriggerPath(), F_OK), 0) << "the socket goes with the program";
}

TEST_F(Trigger, StaleSocketIsReplacedOtherFilesAreRefused) {
    std::string path = InputTriggerPath();
    LeaveStaleSocket(path);
    ASSERT_TRUE(InputListenTrigger()) << InputLastError();
    EXPECT_EQ(SendFromChild(INPUT_TRIGGER_POPUP, nullptr), 1);
    EXPECT_EQ(g_popups, 1);
    InputStopTrigger();

    drvtest::WriteFile(path, "not a socket");
    EXPECT_FALSE(InputListenTrigger());
    EXPECT_NE(std::string(InputLastError()).find("not a socket"), std::string::npos);
    EXPECT_EQ(SendFromChild(INPUT_TRIGGER_POPUP, nullptr), -1);
    EXPECT_EQ(drvtest::ReadFile(path), "not a socket") << "left as it was";
}

TEST_F(Trigger, AnotherUsersSocketIsRefused) {
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to make a socket of another user";
    std::string path = InputTriggerPath();
    LeaveStaleSocket(path);
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(InputListenTrigger());
    EXPECT_NE(std::string(InputLastError()).find("another user"), std::string::npos)
        << InputLastError();
    EXPECT_EQ(SendFromChild(INPUT_TRIGGER_POPUP, nullptr), -1);
    EXPECT_EQ(g_popups, 0);
    struct stat st;
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << "not removed";
}

} // namespace

namespace {

// Without a runtime folder the socket lives in a folder of the user's own in the cache, and
// not in one that others may write.
TEST_F(Trigger, WithoutRuntimeFolderTheCacheFolderMustBeOwnAndClosed) {
    unsetenv("XDG_RUNTIME_DIR");
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    ASSERT_TRUE(InputListenTrigger()) << InputLastError();
    EXPECT_EQ(std::string(InputTriggerPath()).rfind(dir / "cache/datapop-run/", 0), 0u);
    struct stat st;
    ASSERT_EQ(stat((dir / "cache/datapop-run").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(SendFromChild(INPUT_TRIGGER_POPUP, nullptr), 1);
    InputStopTrigger();

    chmod((dir / "cache/datapop-run").c_str(), 0777);
    EXPECT_FALSE(InputListenTrigger());
    unsetenv("XDG_CACHE_HOME");
}

} // namespace
