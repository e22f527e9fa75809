// popdb itself on a private headless sway, typing into foot: a stand-in user presses
// Shift+Insert on a virtual keyboard, sway's binding runs `popdb --popup` (the first time with
// no popdb running, so it starts one), the user types the search text into the quick search and
// Enter (which types the best hit; a second Enter would be a key for foot), and foot's cat has to
// receive the chosen record exactly: umlauts, ß, €, Turkish, Polish, Greek and Cyrillic letters,
// Tab and Return from the macro, over 5,000 characters.
#include "swaysession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// 125 characters, 2 bytes or fewer each: within the 250 a field value gives the macro.
const char kValue[] = "Müller Straße 5, €12,50 Öl Ärger Yılmaz Şahin Doğan Łukasz Wrocław "
                      "Ωμέγα Αθήνα Жуков Москва щётка ÄÖÜäöüß ğış çé ńź";

std::string Repeat(const std::string &text, int times, const std::string &between) {
    std::string out;
    for (int i = 0; i < times; i++)
        out += (i ? between : "") + text;
    return out;
}

TEST(Sway, TheHotkeyThroughTheCompositorTypesTheRecordIntoFoot) {
    for (const char *tool : {"sway", "foot", "swaymsg", "python3"})
        if (!swaysession::Have(tool))
            GTEST_SKIP() << tool << " is not installed";
    swaysession::Sway sway;
    ASSERT_TRUE(sway.Start()) << "sway did not start";
    // A UTF-8 comma-delimited table; the macro is 40 times the field TEXT (the word T is a
    // prefix of it), a Tab, the field KEY and a Return.
    std::string ini = sway.Demo("\xEF\xBB\xBFKEY,TEXT\n\"probe\",\"x\"\n\"long\",\"" +
                                    std::string(kValue) + "\"\n",
                                Repeat("T", 40, " ") + "\tKEY\r");
    ASSERT_FALSE(ini.empty());
    std::string demo = sway.path("demo");

    // The user's one line of set-up: the compositor's binding.
    std::string popdb = demo + "/popdb --directory " + demo + " --settings " + ini + " --popup";
    std::string sock = sway.IpcSocket();
    std::string bind = "swaymsg -s '" + sock + "' 'bindsym Shift+Insert exec " + popdb + "'";
    ASSERT_EQ(std::system((bind + " >/dev/null").c_str()), 0);

    std::string typed = sway.path("typed.txt");
    ASSERT_TRUE(sway.StartTarget(typed)) << "foot did not come up with the focus";
    swaysession::User user(sway.display());
    ASSERT_TRUE(user.ok());

    auto popup = [&] {
        EXPECT_TRUE(swaysession::WaitFor([&] { return sway.Focused() == "target"; }));
        user.Press("Insert", true);
        return swaysession::WaitFor(
            [&] {
                std::string f = sway.Focused();
                return !f.empty() && f != "target";
            },
            30);
    };
    auto lines = [&](size_t n) {
        return swaysession::WaitFor(
            [&] {
                std::string t = drvtest::ReadFile(typed);
                return size_t(std::count(t.begin(), t.end(), '\n')) >= n;
            },
            60);
    };

    // No popdb runs yet: --popup starts it, and it pops up.
    ASSERT_TRUE(popup()) << "the record window did not take the focus";
    user.Type("long");
    std::string picture = sway.path("record.png");
    bool pictured = sway.Screenshot(picture);
    user.Press("Return"); // the quick search types its best hit
    ASSERT_TRUE(lines(1));
    std::string want = Repeat(kValue, 40, " ") + "\tlong\n";
    EXPECT_EQ(drvtest::ReadFile(typed), want);

    // The running popdb takes the next popup over the socket.
    ASSERT_TRUE(popup()) << "the second popup did not reach the running popdb";
    user.Type("probe");
    user.Press("Return");
    ASSERT_TRUE(lines(2));
    want += Repeat("x", 40, " ") + "\tprobe\n";
    EXPECT_EQ(drvtest::ReadFile(typed), want);
    EXPECT_TRUE(swaysession::WaitFor([&] { return sway.Focused() == "target"; }))
        << "the focus went back to foot";
    // The picture of the session around the first search, kept in build/pictures/.
    if (pictured) {
        std::string kept = std::string(DATAPOP_BINARY_DIR) + "/pictures";
        mkdir(kept.c_str(), 0755);
        drvtest::WriteFile(kept + "/popdb-sway.png", drvtest::ReadFile(picture));
    }
    sway.Spawn({demo + "/popdb", "--quit"});
}

} // namespace
