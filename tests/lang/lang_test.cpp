// The language modules and their loading: choice, write-back, missing files, the strings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>

#include "hostui.h"
#include "langmod.h"
#include "testfiles.h"

namespace fs = std::filesystem;

namespace {

using datapop::test::ReadFile;

// Loads US.DLL and GERMAN.DLL from the distribution folder and checks their texts, the choice
// between them and the messages built from them. Each test has a scratch folder with its own
// win.ini, named by DATAPOP_WININI, where the choice is read and written back. The load calls get
// Box as their message function; it keeps the last text in g_box, which shows whether a failure
// was reported. For ShowMessage and DefaultFieldName a loaded module is put into a HostUi, which
// must be taken back before the module is freed.
const std::string kDist = DATAPOP_DIST_DIR;

std::string g_box;
void Box(const char *text) {
    g_box = text;
}

class Lang : public ::testing::Test {
  protected:
    datapop::test::TempDir tmp_;
    fs::path dir;
    void SetUp() override {
        ASSERT_FALSE(tmp_.path().empty());
        dir = tmp_.path();
        setenv("DATAPOP_WININI", (dir / "win.ini").c_str(), 1);
        // g_box outlives the fixture; a text left by an earlier test would be taken for one of
        // this test.
        g_box.clear();
    }
    void TearDown() override { unsetenv("DATAPOP_WININI"); }
};

TEST_F(Lang, BothModulesHoldEveryMessageWithItsArgument) {
    std::string texts[2][5];
    const char *files[2] = {"US.DLL", "GERMAN.DLL"};
    // 4100 is left out because the modules have no text for it, as checked below.
    const uint16_t ids[5] = {4097, 4098, 4099, 4101, 4102};
    for (int m = 0; m < 2; ++m) {
        LANGUAGEMODULE lm;
        ASSERT_TRUE(LoadLanguageFile(&lm, kDist.c_str(), files[m], Box)) << files[m];
        EXPECT_EQ(lm.Resources->magic, DP_RESMODULE_MAGIC);
        for (int i = 0; i < 5; ++i) {
            char buf[255];
            ASSERT_GT(LanguageLoadString(&lm, ids[i], buf, sizeof buf), 0)
                << files[m] << " " << ids[i];
            texts[m][i] = buf;
            // One text argument, except for the second-instance message.
            size_t s = texts[m][i].find("%s");
            EXPECT_EQ(s != std::string::npos, ids[i] != 4102) << buf;
            // No second percent sign may follow: with "%s" at position 20 the search starts at 22,
            // and without one at 0.
            EXPECT_EQ(texts[m][i].find('%', s == std::string::npos ? 0 : s + 2), std::string::npos)
                << buf;
        }
        // Filled beforehand, so the empty string afterwards shows that a missing text still clears
        // the buffer.
        char buf[8] = "x";
        EXPECT_EQ(LanguageLoadString(&lm, 4100, buf, sizeof buf), 0);
        EXPECT_STREQ(buf, "");
        FreeLanguageModule(&lm);
    }
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(texts[0][i], texts[1][i]);
}

// Each module speaks its own language throughout, the program's list texts included.
TEST_F(Lang, EachModuleHasItsOwnListTexts) {
    for (auto [file, empty, fields] : {std::tuple{"US.DLL", "< empty >", "Field names"},
                                       std::tuple{"GERMAN.DLL", "< leer >", "Feldnamen"}}) {
        LANGUAGEMODULE lm;
        ASSERT_TRUE(LoadLanguageFile(&lm, kDist.c_str(), file, Box)) << file;
        char buf[64];
        ASSERT_GT(LanguageLoadString(&lm, IDS_EMPTYLIST, buf, sizeof buf), 0) << file;
        EXPECT_STREQ(buf, empty) << file;
        ASSERT_GT(LanguageLoadString(&lm, IDS_FIELDLIST, buf, sizeof buf), 0) << file;
        EXPECT_STREQ(buf, fields) << file;
        FreeLanguageModule(&lm);
    }
}

// "*" follows the locale: the first of LC_ALL, LC_MESSAGES, LANG that is set decides.
TEST_F(Lang, StarFollowsTheLocaleAndWritesTheChoiceBack) {
    struct Case {
        // An empty string here means that the variable is unset.
        const char *all, *messages, *lang, *expected;
    };
    // Rows with conflicting values show the order: en_GB.UTF-8 in LC_MESSAGES beats de_DE.UTF-8 in
    // LANG, and de_CH.UTF-8 in LC_ALL beats both others.
    const Case cases[] = {
        {"", "", "de_DE.UTF-8", "GERMAN.DLL"},
        {"", "", "de", "GERMAN.DLL"},
        {"", "", "de_AT@euro", "GERMAN.DLL"},
        {"", "", "C.UTF-8", "US.DLL"},
        {"", "", "en_US.UTF-8", "US.DLL"},
        {"", "", "", "US.DLL"},
        {"", "", "dek_XX", "US.DLL"}, // a language whose code only begins with "de"
        {"", "en_GB.UTF-8", "de_DE.UTF-8", "US.DLL"},
        {"de_CH.UTF-8", "en_GB.UTF-8", "C", "GERMAN.DLL"},
        {"C", "", "de_DE.UTF-8", "US.DLL"},
    };
    auto set = [](const char *name, const char *value) {
        if (*value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.all) + "/" + c.messages + "/" + c.lang);
        set("LC_ALL", c.all);
        set("LC_MESSAGES", c.messages);
        set("LANG", c.lang);
        EXPECT_EQ(ChooseLanguageFile(kDist.c_str(), false), c.expected);
    }
    // The choices above passed false and so wrote nothing; the loads below pass true.
    EXPECT_FALSE(fs::exists(dir / "win.ini"));

    setenv("LANG", "de_DE.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    LANGUAGEMODULE lm;
    ASSERT_TRUE(LoadLanguageModule(&lm, kDist.c_str(), true, Box));
    EXPECT_EQ(fs::path(lm.Path).filename(), "GERMAN.DLL");
    EXPECT_EQ(ReadFile(dir / "win.ini"), "[DATAPOP]\nLANGUAGE=GERMAN.DLL\n");
    FreeLanguageModule(&lm);

    // A German locale without GERMAN.DLL in the directory: US.DLL, found case-insensitively.
    fs::copy_file(kDist + "/US.DLL", dir / "us.dll");
    // The GERMAN.DLL written back above would count as a fixed choice, and the locale would no
    // longer be asked.
    fs::remove(dir / "win.ini");
    ASSERT_TRUE(LoadLanguageModule(&lm, dir.c_str(), true, Box));
    // Path has the name as it is on disk, while win.ini gets US.DLL in capitals.
    EXPECT_EQ(fs::path(lm.Path).filename(), "us.dll");
    EXPECT_EQ(ReadFile(dir / "win.ini"), "[DATAPOP]\nLANGUAGE=US.DLL\n");
    FreeLanguageModule(&lm);
    // Falling back from German to US.DLL is no failure, so no message was shown.
    EXPECT_EQ(g_box, "");
}

TEST_F(Lang, MissingOrBrokenModuleFails) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // load reads it.
    std::ofstream(dir / "win.ini") << "[DATAPOP]\nLANGUAGE=FRENCH.DLL\n";
    LANGUAGEMODULE lm;
    // A module named in win.ini is not replaced by another: the load fails with a message and the
    // entry stays as it was.
    EXPECT_FALSE(LoadLanguageModule(&lm, kDist.c_str(), true, Box));
    EXPECT_EQ(g_box, "Can't find languagefile <FRENCH.DLL> !");
    EXPECT_EQ(ReadFile(dir / "win.ini"), "[DATAPOP]\nLANGUAGE=FRENCH.DLL\n");

    g_box.clear();
    std::ofstream(dir / "BAD.DLL") << "not a library";
    // Here the file exists but cannot be loaded; this call reports that by its result alone and
    // leaves no library handle.
    EXPECT_FALSE(LoadLanguageFile(&lm, dir.c_str(), "BAD.DLL", Box));
    EXPECT_EQ(g_box, "");
    EXPECT_EQ(lm.Library, nullptr);
}

TEST_F(Lang, MessageFunctionFormatsTheModuleTextAndCutsIt) {
    LANGUAGEMODULE lm;
    ASSERT_TRUE(LoadLanguageFile(&lm, kDist.c_str(), "US.DLL", Box));
    // Static, because the lambda below must become a plain function pointer and so cannot capture
    // a local.
    static std::string shown;
    HostUi ui{};
    ui.ctx = &lm;
    ui.loadString = LanguageLoadString;
    ui.messageBox = [](void *, const char *text) { shown = text; };
    SetHostUi(&ui);
    ShowMessage(IDS_NODATABASE, "/data/people.dbf");
    EXPECT_EQ(shown, "Can't find the database </data/people.dbf> !");
    const std::string path = "/" + std::string(299, 'x');
    ShowMessage(IDS_NODATABASE, path.c_str());
    // Cut to 127 characters: the 25 up to and including "<" leave room for 102 of the path's 300.
    EXPECT_EQ(shown, ("Can't find the database <" + path).substr(0, 127));
    // This text takes no argument, so null will do.
    ShowMessage(IDS_RUNNING, nullptr);
    EXPECT_EQ(shown, "DATAPOP is already running !");
    // ui and lm are locals, so the pointer to them must be gone before they are.
    SetHostUi(nullptr);
    FreeLanguageModule(&lm);
}

// A field its file does not name (a DIF or worksheet without labels) is named by the language
// module: "Field 3" in English, "Feld 3" in German, and "Field 3" without a module.
TEST_F(Lang, DefaultFieldNamesInTheModulesLanguage) {
    // Needs the earlier tests to have taken back their HostUi. The index counts from 0 and the
    // name from 1, so 2 gives "Field 3" and 11 below gives 12.
    EXPECT_EQ(DefaultFieldName(2), "Field 3");
    for (auto [file, want] :
         {std::pair{"US.DLL", "Field 12"}, std::pair{"GERMAN.DLL", "Feld 12"}}) {
        LANGUAGEMODULE lm;
        ASSERT_TRUE(LoadLanguageFile(&lm, kDist.c_str(), file, Box));
        HostUi ui{};
        ui.ctx = &lm;
        ui.loadString = LanguageLoadString;
        SetHostUi(&ui);
        EXPECT_EQ(DefaultFieldName(11), want) << file;
        SetHostUi(nullptr);
        FreeLanguageModule(&lm);
    }
}

} // namespace
