// The record window's other dialogs, run modally as the program runs them, offscreen on the
// simulated input backend: the database selection (at start-up and from the record window),
// the macro editor and the program information window.
//
// Each modal dialog is driven by a script that a zero-time timer starts inside the dialog's
// own message loop. With DATAPOP_PICTURES_DIR set the scripts also save pictures of the
// dialogs; DATAPOP_TEST_LANGUAGE picks the language module (US.DLL by default).
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "datapop/inputsim.h"
#include "datapop/kernel.h"
#include "dialogs.h"
#include "ids.h"
#include "macrolist.h"
#include "resources.h"
#include "search.h"
#include "shell.h"
#include "testfiles.h"
#include "userqt.h"

namespace fs = std::filesystem;

namespace {

struct DRIVER {
    const char *file, *name, *mask, *sample;
};
// The delivered drivers in the order of the directory search (by name), with a sample each
// that opens without a server.
const DRIVER Drivers[] = {
    {"ACCESS2DRV.DBD", "Open Access II", "*.DF", "ADRESS2.DF"},
    {"ACCESS3DRV.DBD", "Open Access III", "*.DF", "ADRESS3.DF"},
    {"CARDDAVDRV.DBD", "CardDAV address book", "*.CARDDAV", nullptr}, // tests/carddav
    {"CELLDRV.DBD", "SYLK", "*.SLK", "ADRSYLK.SLK"},
    {"CSVDRV.DBD", "CSV (RFC 4180)", "*.CSV;*.TSV;*.TXT", nullptr}, // tests/csvdrv reads its files
    {"DBFDRV.DBD", "dBase III plus", "*.DBF", "ADRESSEN.DBF"},
    {"DELI.DBD", "Comma Delimited", "*.TXT", "ADRESSEN.TXT"},
    {"DTFDRV.DBD", "Symantec F&A", "*.DTF", "ADRDTF.DTF"},
    {"FIXDRV.DBD", "ASCII (SDF)", "*.SDF", "ADRSDF.SDF"},
    {"INTERDRV.DBD", "DIF", "*.DIF", "ADRDIF.DIF"},
    {"INTERNAL.DBD", "ZEB Datenbanken", "*.ZEB", "ADRESSEN.ZEB"},
    {"LDAPDRV.DBD", "LDAP directory", "*.LDAP", nullptr}, // needs a server: tests/ldap
    {"MAILBOOK.DBD", "Address book (Thunderbird, Evolution)", "*.SQLITE;*.DB",
     nullptr}, // tests/vcard
    {"PARADOX.DBD", "Borland Paradox", "*.DB", "ADRESSEN.DB"},
    {"PGDRV.DBD", "PostgreSQL", "*.PGQ", nullptr}, // needs a server: tests/sqldrv
    {"SHEETDRV.DBD", "Spreadsheet (XLSX, ODS)", "*.XLSX;*.ODS", nullptr}, // tests/workbooks
    {"SQLITEDRV.DBD", "SQLite", "*.SQLITE;*.SQLITE3;*.DB3;*.SQLQ", "ADRESSEN.SQLITE"},
    {"SUPERDRV.DBD", "Super DB2", "*.SBD", "ADRESSEN.SBD"},
    {"SYMPHONY.DBD", "Lotus Symphony", "*.WRK;*.WK1;*.WKS", "ADRWRK.WRK"},
    {"VCFDRV.DBD", "vCard", "*.VCF;*.VCARD", nullptr},     // tests/vcard reads its files
    {"XLSDRV.DBD", "Spreadsheet (XLS)", "*.XLS", nullptr}, // tests/workbooks
};
// Their places in the list, whatever drivers come before them.
int Place(std::string_view file) {
    int i = 0;
    while (std::string_view(Drivers[i].file) != file)
        i++;
    return i;
}
const int DBF = Place("DBFDRV.DBD"), DELI = Place("DELI.DBD");

std::vector<std::string> Messages;
int QuestionAnswer = IDYES; // to boxes that ask Yes or No

int RecordMessageBox(HWND, LPCSTR text, LPCSTR, UINT flags) {
    Messages.push_back(text ? text : "");
    return (flags & MB_TYPEMASK) == MB_YESNO ? QuestionAnswer : IDOK;
}

void Pump() {
    for (int round = 0; round < 5; ++round) {
        QApplication::processEvents();
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&msg);
    }
}

std::string Language() {
    const char *l = getenv("DATAPOP_TEST_LANGUAGE");
    return l && *l ? l : "US.DLL";
}

void SavePicture(HWND hwnd, const char *templateName) {
    const char *dir = getenv("DATAPOP_PICTURES_DIR");
    if (!dir || !*dir)
        return;
    fs::create_directories(dir);
    std::string lang = Language().substr(0, Language().find('.'));
    std::string path = std::string(dir) + "/popdb-" + templateName + "-" + lang + ".png";
    datapop::user::GrabWindow(hwnd).save(QString::fromStdString(path));
}

// Runs a modal dialog through run, with script acting in it once it is up; whatever the
// script leaves open is cancelled, so that a failed expectation cannot hang the test.
intptr_t RunScripted(const std::function<intptr_t()> &run, const std::function<void(HWND)> &script,
                     bool expectDialog = true) {
    auto running = std::make_shared<bool>(true);
    QTimer::singleShot(0, [script, running, expectDialog] {
        if (!*running)
            return; // the dialog never came up, or has ended already
        QWidget *modal = QApplication::activeModalWidget();
        HWND dlg =
            modal ? reinterpret_cast<HWND>(uintptr_t(modal->property("dpHwnd").toUInt())) : nullptr;
        if (!dlg) {
            if (expectDialog)
                ADD_FAILURE() << "no modal dialog";
            return;
        }
        Pump();
        script(dlg);
        if (IsWindow(dlg) && IsWindowVisible(dlg))
            SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    intptr_t result = run();
    *running = false;
    return result;
}

std::string Text(HWND dlg, int id) {
    char buf[512] = "";
    GetDlgItemText(dlg, id, buf, sizeof buf);
    return buf;
}

std::vector<std::string> ListLines(HWND dlg, int id) {
    std::vector<std::string> lines;
    LRESULT n = SendDlgItemMessage(dlg, id, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        char buf[512] = "";
        SendDlgItemMessage(dlg, id, LB_GETTEXT, WPARAM(i), LPARAM(buf));
        lines.push_back(buf);
    }
    return lines;
}

void Notify(HWND dlg, int id, int code, bool withControl = true) {
    SendMessage(dlg, WM_COMMAND, WPARAM(id),
                MAKELONG(withControl ? HwndToWord(GetDlgItem(dlg, id)) : 0, code));
    Pump();
}

// A user's choice in a list box: the selection, then the notification.
void ChooseLine(HWND dlg, int id, const std::string &line, int code = LBN_SELCHANGE) {
    LRESULT i = SendDlgItemMessage(dlg, id, LB_FINDSTRING, WPARAM(-1), LPARAM(line.c_str()));
    ASSERT_GE(i, 0) << line;
    SendDlgItemMessage(dlg, id, LB_SETCURSEL, WPARAM(i), 0);
    Notify(dlg, id, code);
}

void ChooseDriver(HWND dlg, int index) {
    SendDlgItemMessage(dlg, IDC_DB_DRIVERS, LB_SETCURSEL, WPARAM(index), 0);
    Notify(dlg, IDC_DB_DRIVERS, LBN_SELCHANGE);
}

void Type(HWND dlg, const std::string &text) {
    SetDlgItemText(dlg, IDC_DB_FILENAME, text.c_str());
    Notify(dlg, IDOK, BN_CLICKED);
}

using datapop::test::ReadFile;

// A macro file as its format has it: the current index, then per macro 16 name bytes, the
// 2-byte length with the zero and the text, its zero and one more zero byte.
std::string MacroFileBytes(int16_t current,
                           const std::vector<std::pair<std::string, std::string>> &macros) {
    std::string out;
    out += char(current & 0xFF);
    out += char((current >> 8) & 0xFF);
    for (const auto &[name, text] : macros) {
        std::string field = name.substr(0, 15);
        field.resize(16, '\0');
        out += field;
        uint16_t length = uint16_t(text.size() + 1);
        out += char(length & 0xFF);
        out += char(length >> 8);
        out += text;
        out += std::string(2, '\0');
    }
    return out;
}

struct Paths {
    fs::path root, start, data, samples, winIni, macroFile;
};
Paths P;
// What start-up saw: the record window did not exist yet while "DBSELECT" ran.
bool StartupDialogBeforeRecordWindow = false;
std::vector<std::string> StartupDriverNames;

class DialogsEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        tmp = std::make_unique<datapop::test::TempDir>();
        P.root = tmp->path();
        P.start = P.root / "start";
        P.data = P.root / "data";
        P.samples = P.root / "samples";
        fs::create_directories(P.start);
        fs::create_directories(P.data / "sub");
        fs::create_directories(P.samples);
        fs::permissions(P.root, fs::perms::owner_all); // a private runtime folder for the lock
        for (const auto &entry : fs::directory_iterator(DATAPOP_DIST_DIR)) {
            std::string ext = entry.path().extension().string();
            if (ext == ".DBD" || ext == ".DLL")
                fs::create_symlink(entry.path(), P.start / entry.path().filename());
        }
        for (const auto &entry : fs::directory_iterator(DATAPOP_BINARY_DIR "/samples"))
            if (entry.is_regular_file() && entry.path().extension() != ".NBX" &&
                entry.path().extension() != ".stamp")
                fs::copy_file(entry.path(), P.samples / entry.path().filename());
        fs::copy_file(P.samples / "ADRESSEN.DBF", P.data / "ADRESSEN.DBF");
        fs::copy_file(P.samples / "ADRESSEN.DBF", P.data / "sub" / "UNTEN.DBF");
        for (const char *name : {"NOTIZ.DAT", "ALT.DAT", "LIESMICH.TXT"})
            std::ofstream(P.data / name) << "x";
        P.macroFile = P.start / "DATAPOP.MCR";
        std::ofstream(P.macroFile, std::ios::binary)
            << MacroFileBytes(0, {{"Anschrift", "VORNAME NAME\r\nSTRASSE"}, {"Ort", "PLZ ORT"}});
        // No database configured: start-up asks for one before the record window exists.
        P.winIni = P.root / "win.ini";
        std::ofstream(P.winIni) << "[DATAPOP]\nLANGUAGE=" << Language() << "\n";
        setenv("DATAPOP_WININI", P.winIni.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", P.root.c_str(), 1);
        fs::current_path(P.start);
        ASSERT_TRUE(InputInit(INPUT_SIMULATED));
        SetMessageBoxHook(RecordMessageBox);
        UserInit();
        bool started = false;
        RunScripted(
            [&] {
                started = StartShell(nullptr, P.start.c_str());
                return 0;
            },
            [](HWND dlg) {
                StartupDialogBeforeRecordWindow = Shell.RecordWindow == nullptr;
                StartupDriverNames = ListLines(dlg, IDC_DB_DRIVERS);
                ChooseDriver(dlg, DBF);
                Type(dlg, (P.data / "*.DBF").string());
                ChooseLine(dlg, IDC_DB_FILES, "ADRESSEN.DBF");
                Notify(dlg, IDOK, BN_CLICKED);
            });
        ASSERT_TRUE(started) << (Messages.empty() ? "" : Messages.back());
    }
    void TearDown() override {
        StopShell();
        if (IsWindow(Shell.RecordWindow))
            DestroyWindow(Shell.RecordWindow);
        InputShutdown();
        fs::current_path(fs::temp_directory_path());
        tmp.reset();
    }
    std::unique_ptr<datapop::test::TempDir> tmp;
};
const auto *const Environment = ::testing::AddGlobalTestEnvironment(new DialogsEnvironment);

HWND Rec() {
    return Shell.RecordWindow;
}

void RecordCommand(int id, int notification = 0) {
    SendMessage(Rec(), WM_COMMAND, WPARAM(id),
                MAKELONG(HwndToWord(GetDlgItem(Rec(), id)), notification));
    Pump();
}

DBHANDLE RunSelection(const std::function<void(HWND)> &script) {
    return DBHANDLE(
        RunScripted([] { return RunDatabaseSelection(Rec(), Shell.StartupDir); }, script));
}

class DbSelect : public ::testing::Test {
  protected:
    void SetUp() override {
        Messages.clear();
        fs::current_path(P.data);
    }
};

TEST_F(DbSelect, StartupWithoutDatabaseChoosesOneBeforeTheRecordWindow) {
    EXPECT_TRUE(StartupDialogBeforeRecordWindow);
    ASSERT_NE(RecWin.Db, 0);
    EXPECT_EQ(GetProfileStr("DATAPOP", "DATABASE"), (P.data / "ADRESSEN.DBF").string());
    EXPECT_EQ(GetProfileStr("DATAPOP", "DRIVER"), (P.start / "DBFDRV.DBD").string());
    EXPECT_EQ(std::string(GetDbInfo(RecWin.Db)->DataFilePath), (P.data / "ADRESSEN.DBF").string());
}

// The drivers' names in the order of the directory search; each driver lists the files of its
// own mask, and each opens its own sample.
TEST_F(DbSelect, DriversInDirectoryOrderEachListingAndOpeningItsFiles) {
    std::vector<std::string> names;
    for (const DRIVER &d : Drivers)
        if (std::string_view(d.file) != "XLSDRV.DBD" || fs::exists(P.start / d.file))
            names.push_back(d.name); // XLSDRV is left out of a build without libgsf-1
    EXPECT_EQ(StartupDriverNames, names);

    fs::current_path(P.samples);
    for (int i = 0; i < int(std::size(Drivers)); ++i) {
        SCOPED_TRACE(Drivers[i].file);
        if (!Drivers[i].sample)
            continue;
        DBHANDLE db = RunSelection([&](HWND dlg) {
            EXPECT_EQ(ListLines(dlg, IDC_DB_DRIVERS), names);
            ChooseDriver(dlg, i);
            EXPECT_EQ(Text(dlg, IDC_DB_FILENAME), Drivers[i].mask);
            std::vector<std::string> expected;
            for (const auto &entry : fs::directory_iterator(P.samples))
                if (DosMaskMatch(Drivers[i].mask, entry.path().filename().c_str()))
                    expected.push_back(entry.path().filename().string());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(ListLines(dlg, IDC_DB_FILES), expected);
            ChooseLine(dlg, IDC_DB_FILES, Drivers[i].sample);
            EXPECT_EQ(Text(dlg, IDC_DB_FILENAME), Drivers[i].sample);
            Notify(dlg, IDC_DB_FILES, LBN_DBLCLK); // as OK
        });
        ASSERT_NE(db, 0) << (Messages.empty() ? "" : Messages.back());
        EXPECT_GT(GetDbInfo(db)->FieldCount, 0);
        EXPECT_EQ(GetProfileStr("DATAPOP", "DATABASE"), (P.samples / Drivers[i].sample).string());
        EXPECT_EQ(GetProfileStr("DATAPOP", "DRIVER"), (P.start / Drivers[i].file).string());
        ReleaseDatabase(db); // the driver's one open file may be the record window's
    }
}

TEST_F(DbSelect, DamagedDriverFilesAreLeftOutAndTheOthersKeepTheirOwnMasks) {
    fs::path dir = P.root / "damaged";
    fs::create_directories(dir);
    for (const char *file : {"CELLDRV.DBD", "DBFDRV.DBD", "DELI.DBD"})
        fs::create_symlink(fs::path(DATAPOP_DIST_DIR) / file, dir / file);
    std::ofstream(dir / "CRASH.DBD") << "this is no shared library";
    std::ofstream(dir / "EMPTY.DBD");
    std::string saved = Shell.StartupDir;
    snprintf(Shell.StartupDir, sizeof Shell.StartupDir, "%s", dir.c_str());

    DBHANDLE db = RunSelection([&](HWND dlg) {
        EXPECT_EQ(ListLines(dlg, IDC_DB_DRIVERS),
                  (std::vector<std::string>{"SYLK", "dBase III plus", "Comma Delimited"}));
        const char *masks[] = {"*.SLK", "*.DBF", "*.TXT"};
        for (int i = 0; i < 3; ++i) {
            ChooseDriver(dlg, i);
            EXPECT_EQ(Text(dlg, IDC_DB_FILENAME), masks[i]);
        }
        ChooseDriver(dlg, 1);
        ChooseLine(dlg, IDC_DB_FILES, "ADRESSEN.DBF");
        Notify(dlg, IDOK, BN_CLICKED);
    });
    snprintf(Shell.StartupDir, sizeof Shell.StartupDir, "%s", saved.c_str());
    ASSERT_NE(db, 0);
    EXPECT_EQ(GetProfileStr("DATAPOP", "DRIVER"), (dir / "DBFDRV.DBD").string());
    EXPECT_TRUE(Messages.empty());
    ReleaseDatabase(db);
}

TEST_F(DbSelect, NoDriverFileEndsAtOnce) {
    fs::path dir = P.root / "nodrivers";
    fs::create_directories(dir);
    std::string saved = Shell.StartupDir;
    snprintf(Shell.StartupDir, sizeof Shell.StartupDir, "%s", dir.c_str());
    DBHANDLE db =
        DBHANDLE(RunScripted([] { return RunDatabaseSelection(Rec(), Shell.StartupDir); },
                             [](HWND) { ADD_FAILURE() << "the dialog stayed up"; }, false));
    snprintf(Shell.StartupDir, sizeof Shell.StartupDir, "%s", saved.c_str());
    EXPECT_EQ(db, 0);
    Pump();
}

// Patterns and ".." typed into the name field, and the walk through list 259.
TEST_F(DbSelect, TypedPatternsAndDirectoryWalk) {
    const std::string before = ReadFile(P.winIni);
    DBHANDLE db = RunSelection([&](HWND dlg) {
        ChooseDriver(dlg, DBF);
        EXPECT_EQ(Text(dlg, IDC_DB_PATH), P.data.string());
        EXPECT_EQ(ListLines(dlg, IDC_DB_FILES), std::vector<std::string>{"ADRESSEN.DBF"});
        EXPECT_EQ(ListLines(dlg, IDC_DB_DIRS), (std::vector<std::string>{"[..]", "[sub]"}));

        Type(dlg, "*.DAT");
        EXPECT_TRUE(IsWindow(dlg));
        EXPECT_EQ(ListLines(dlg, IDC_DB_FILES), (std::vector<std::string>{"ALT.DAT", "NOTIZ.DAT"}));

        // The empty list's entry is the module's.
        const std::string empty =
            Language() == std::string("GERMAN.DLL") ? "< leer >" : "< empty >";
        Type(dlg, "*.XYZ");
        EXPECT_EQ(ListLines(dlg, IDC_DB_FILES), std::vector<std::string>{empty});

        Type(dlg, "..");
        EXPECT_EQ(Text(dlg, IDC_DB_PATH), P.root.string());
        EXPECT_EQ(Text(dlg, IDC_DB_FILENAME), "*.DBF");
        EXPECT_EQ(ListLines(dlg, IDC_DB_FILES), std::vector<std::string>{empty});
        std::vector<std::string> dirs = ListLines(dlg, IDC_DB_DIRS);
        EXPECT_NE(std::find(dirs.begin(), dirs.end(), "[data]"), dirs.end());

        // A directory typed by its name or its whole path is entered.
        Type(dlg, "data");
        EXPECT_EQ(Text(dlg, IDC_DB_PATH), P.data.string());
        EXPECT_EQ(ListLines(dlg, IDC_DB_FILES), std::vector<std::string>{"ADRESSEN.DBF"});
        Type(dlg, P.root.string());
        EXPECT_EQ(Text(dlg, IDC_DB_PATH), P.root.string());
        EXPECT_TRUE(Messages.empty());

        ChooseLine(dlg, IDC_DB_DIRS, "[data]", LBN_DBLCLK);
        ChooseLine(dlg, IDC_DB_DIRS, "[sub]", LBN_DBLCLK);
        EXPECT_EQ(Text(dlg, IDC_DB_PATH), (P.data / "sub").string());
        EXPECT_EQ(ListLines(dlg, IDC_DB_FILES), std::vector<std::string>{"UNTEN.DBF"});
        EXPECT_EQ(ListLines(dlg, IDC_DB_DIRS), std::vector<std::string>{"[..]"});

        // Choosing the empty list's entry and OK tries a file of that name.
        Type(dlg, "*.XYZ");
        ChooseLine(dlg, IDC_DB_FILES, empty);
        Notify(dlg, IDOK, BN_CLICKED);
        EXPECT_TRUE(IsWindow(dlg));
        ASSERT_EQ(Messages.size(), 1u);
        EXPECT_NE(Messages[0].find(empty), std::string::npos);
        Notify(dlg, IDCANCEL, BN_CLICKED);
    });
    EXPECT_EQ(db, 0);
    EXPECT_EQ(ReadFile(P.winIni), before) << "Cancel writes nothing";
    EXPECT_EQ(fs::current_path(), P.data / "sub")
        << "the walk leaves the current directory where it ended";
}

// A directory whose name has an umlaut, typed as the user sees it: UTF-8 in the dialog as on
// disk, never converted.
TEST_F(DbSelect, TypedDirectoryWithAnUmlaut) {
    fs::create_directory(P.data / "M\xc3\xbcll");
    std::ofstream(P.data / "M\xc3\xbcll" / "KUNDEN.DBF") << "x";
    DBHANDLE db = RunSelection([&](HWND dlg) {
        ChooseDriver(dlg, DBF);
        Type(dlg, "M\xc3\xbcll");
        EXPECT_EQ(ListLines(dlg, IDC_DB_FILES), std::vector<std::string>{"KUNDEN.DBF"});
        Notify(dlg, IDCANCEL, BN_CLICKED);
    });
    EXPECT_EQ(db, 0);
}

// The data file path: the directory, a "/" unless it is the root, and the name.
TEST_F(DbSelect, DataFilePathInTheRootAndInAFolder) {
    DBHANDLE db = RunSelection([&](HWND dlg) {
        ChooseDriver(dlg, DBF);
        Type(dlg, "/*.DBF");
        EXPECT_EQ(Text(dlg, IDC_DB_PATH), "/");
        Type(dlg, "NOSUCH.DBF");
        Type(dlg, (P.data / "*.DBF").string());
        Type(dlg, "NOSUCH.DBF");
        EXPECT_TRUE(IsWindow(dlg));
    });
    EXPECT_EQ(db, 0);
    ASSERT_EQ(Messages.size(), 2u);
    EXPECT_NE(Messages[0].find("</NOSUCH.DBF>"), std::string::npos) << Messages[0];
    EXPECT_NE(Messages[1].find("<" + (P.data / "NOSUCH.DBF").string() + ">"), std::string::npos)
        << Messages[1];
}

TEST_F(DbSelect, TheSelectedDriverIsKeptBetweenOpenings) {
    RunSelection([](HWND dlg) { ChooseDriver(dlg, DELI); });
    RunSelection([](HWND dlg) {
        EXPECT_EQ(SendDlgItemMessage(dlg, IDC_DB_DRIVERS, LB_GETCURSEL, 0, 0), DELI);
        EXPECT_EQ(Text(dlg, IDC_DB_FILENAME), "*.TXT");
        EXPECT_EQ(ListLines(dlg, IDC_DB_FILES), std::vector<std::string>{"LIESMICH.TXT"});
        SavePicture(dlg, "DBSELECT");
    });
}

// The record window's selection by type and the selection: sub/UNTEN.DBF chosen by the dBase
// driver, typed in small letters.
void ChooseUntenFromTheRecordWindow() {
    RunScripted(
        [] {
            RecordCommand(IDM_DBSELECT);
            return 0;
        },
        [](HWND dlg) {
            ChooseDriver(dlg, DBF);
            ChooseLine(dlg, IDC_DB_DIRS, "[sub]", LBN_DBLCLK);
            Type(dlg, "unten.dbf");
        });
    Pump();
}

// Command 268: the new database replaces the record window's; its names and counts show.
// A name typed in small letters opens the file the directory holds.
TEST_F(DbSelect, RecordWindowChangesTheDatabase) {
    SetDlgItemText(Rec(), 256, "MEIER");
    DBHANDLE before = RecWin.Db;
    ChooseUntenFromTheRecordWindow();
    EXPECT_NE(RecWin.Db, before);
    EXPECT_EQ(std::string(GetDbInfo(RecWin.Db)->DataFilePath),
              (P.data / "sub" / "UNTEN.DBF").string());
    EXPECT_EQ(GetProfileStr("DATAPOP", "DATABASE"), (P.data / "sub" / "UNTEN.DBF").string());
    EXPECT_EQ(RecWin.SearchText[0], 0);
    EXPECT_EQ(RecWin.FieldNames.size(), 8u);
    char name[64] = "";
    GetDlgItemText(Rec(), 264, name, sizeof name);
    EXPECT_STREQ(name, "UNTEN.DBF");
}

// The database chosen opens even when the settings cannot take it; the user is told.
TEST_F(DbSelect, AChoiceThatCannotBeSavedIsShown) {
    const std::string before = ReadFile(P.winIni);
    Messages.clear();
    {
        datapop::test::FileSizeLimit full(4); // the new settings file cannot be written whole
        ChooseUntenFromTheRecordWindow();
    }
    EXPECT_EQ(std::string(GetDbInfo(RecWin.Db)->DataFilePath),
              (P.data / "sub" / "UNTEN.DBF").string());
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_NE(Messages[0].find(P.winIni.string()), std::string::npos) << Messages[0];
    EXPECT_EQ(ReadFile(P.winIni), before);
}

// ---- the macro editor ----

class MacroEditor : public ::testing::Test {
  protected:
    void SetUp() override {
        Messages.clear();
        saved = RecWin.FieldNames;
        // Names as a driver may give them: mixed case, with a blank.
        RecWin.FieldNames = {"Name", "Vorname", "Plz Ort"};
    }
    void TearDown() override { RecWin.FieldNames = saved; }

    int Run(int command, const std::function<void(HWND)> &script) {
        int result = 0;
        RunScripted(
            [&] {
                // The record window's command returns after the dialog; its result shows in
                // what the window did with the macro file.
                RecordCommand(command);
                return 0;
            },
            [&](HWND dlg) {
                script(dlg);
                result = IsWindow(dlg) ? 0 : -1;
            });
        return result;
    }

    // A user's choice: the list opens (the macro names are filled then), an entry is taken.
    static void Choose(HWND dlg, int combo, int index) {
        Notify(dlg, combo, CBN_DROPDOWN);
        SendDlgItemMessage(dlg, combo, CB_SETCURSEL, WPARAM(index), 0);
        Notify(dlg, combo, CBN_SELCHANGE);
    }
    static std::pair<int, int> Selection(HWND dlg) {
        DWORD sel = DWORD(SendDlgItemMessage(dlg, IDC_MACROTEXT, EM_GETSEL, 0, 0));
        return {LOWORD(sel), HIWORD(sel)};
    }
    static std::string MacroText(HWND dlg) {
        char buf[1024] = "";
        GetDlgItemText(dlg, IDC_MACROTEXT, buf, sizeof buf);
        return buf;
    }
    std::vector<std::string> saved;
};

// The record window's database file without directory and extension.
std::string DatabaseName() {
    return fs::path(GetDbInfo(RecWin.Db)->DataFilePath).stem().string();
}

// Macros as the list holds them now, for the expected file.
std::vector<std::pair<std::string, std::string>> ListedMacros() {
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; MACRO *m = MacroAtIndex(i); ++i)
        out.push_back({m->Name, m->Text});
    return out;
}

TEST_F(MacroEditor, NewMacroWithFieldNamesIsSavedByteForByte) {
    const int count = MacroCount();
    Run(IDC_NEWMACRO, [&](HWND dlg) {
        EXPECT_EQ(MacroCount(), count + 1);
        EXPECT_EQ(CurrentMacroIndex(), count) << "the new macro is the last";
        EXPECT_EQ(Text(dlg, IDC_MACRONAMES), DatabaseName()) << "named after the database file";
        EXPECT_EQ(MacroText(dlg), "");
        EXPECT_EQ(SendDlgItemMessage(dlg, IDC_FIELDNAMES, CB_GETCOUNT, 0, 0), 3);

        SetDlgItemText(dlg, IDC_MACROTEXT, "\"Herr \"\r\n");
        SendDlgItemMessage(dlg, IDC_MACROTEXT, EM_SETSEL, 0, MAKELONG(7, 7));
        Choose(dlg, IDC_FIELDNAMES, 1);
        EXPECT_EQ(MacroText(dlg), "\"Herr \"VORNAME \r\n");
        EXPECT_EQ(Selection(dlg), std::make_pair(7, 15)) << "the inserted name stays selected";
        // Another choice replaces the selected name; a blank in the name is kept.
        Choose(dlg, IDC_FIELDNAMES, 2);
        EXPECT_EQ(MacroText(dlg), "\"Herr \"PLZ ORT \r\n");
        EXPECT_EQ(Selection(dlg), std::make_pair(7, 15));
        SavePicture(dlg, "MACRO");
        Messages.clear();
        SetDlgItemText(dlg, IDC_MACRONAMES, "Briefkopf mit Anrede");
        Notify(dlg, IDOK, BN_CLICKED);
    });
    ASSERT_EQ(MacroCount(), count + 1);
    // ORT, the second word of the field inserted, names no field: OK asked before saving.
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_NE(Messages[0].find("ORT"), std::string::npos) << Messages[0];
    EXPECT_STREQ(MacroAtIndex(count)->Name, "Briefkopf mit A") << "15 characters";
    EXPECT_STREQ(MacroAtIndex(count)->Text, "\"Herr \"PLZ ORT \r\n");
    auto macros = ListedMacros();
    EXPECT_EQ(ReadFile(P.macroFile), MacroFileBytes(int16_t(count), macros));
    HWND combo = GetDlgItem(Rec(), IDC_MACROS);
    EXPECT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), count + 1);
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), count);
}

// Switching macros takes the edit into the list; Cancel does not undo it and writes nothing,
// and the next save writes it.
TEST_F(MacroEditor, SwitchingKeepsTheEditAndCancelLeavesIt) {
    SetCurrentMacroIndex(0);
    const std::string fileBefore = ReadFile(P.macroFile);
    const std::string otherText = MacroAtIndex(1)->Text;
    Run(IDC_EDITMACRO, [&](HWND dlg) {
        EXPECT_EQ(Text(dlg, IDC_MACRONAMES), MacroAtIndex(0)->Name);
        SetDlgItemText(dlg, IDC_MACROTEXT, "NAME \"geaendert\"");
        Choose(dlg, IDC_MACRONAMES, 1);
        EXPECT_EQ(SendDlgItemMessage(dlg, IDC_MACRONAMES, CB_GETCOUNT, 0, 0), MacroCount());
        EXPECT_EQ(SendDlgItemMessage(dlg, IDC_MACRONAMES, CB_GETCURSEL, 0, 0), 1);
        EXPECT_EQ(MacroText(dlg), otherText);
        Notify(dlg, IDCANCEL, BN_CLICKED);
    });
    EXPECT_STREQ(MacroAtIndex(0)->Text, "NAME \"geaendert\"");
    EXPECT_EQ(CurrentMacroIndex(), 1) << "the macro last selected stays current";
    EXPECT_EQ(ReadFile(P.macroFile), fileBefore);

    Run(IDC_EDITMACRO, [](HWND dlg) { Notify(dlg, IDOK, BN_CLICKED); });
    EXPECT_EQ(ReadFile(P.macroFile), MacroFileBytes(1, ListedMacros()));
    EXPECT_EQ(ListedMacros()[0].second, "NAME \"geaendert\"");
}

// A save that fails after OK is shown; the edit stays in memory and reaches the file with the
// next save that works.
TEST_F(MacroEditor, AFailedSaveIsShownAndTheEditKept) {
    SetCurrentMacroIndex(0);
    const std::string fileBefore = ReadFile(P.macroFile);
    Messages.clear();
    {
        datapop::test::FileSizeLimit full(4); // the new file cannot be written whole
        Run(IDC_EDITMACRO, [](HWND dlg) {
            SetDlgItemText(dlg, IDC_MACROTEXT, "NAME \"kept\"");
            Notify(dlg, IDOK, BN_CLICKED);
        });
    }
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_NE(Messages[0].find(P.macroFile.string()), std::string::npos) << Messages[0];
    EXPECT_EQ(ReadFile(P.macroFile), fileBefore);
    EXPECT_STREQ(MacroAtIndex(0)->Text, "NAME \"kept\"");
    Run(IDC_EDITMACRO, [](HWND dlg) { Notify(dlg, IDOK, BN_CLICKED); });
    EXPECT_EQ(ReadFile(P.macroFile), MacroFileBytes(0, ListedMacros()));
}

// The Tab and line-end buttons write at the caret, a field word typed is completed, the
// preview shows the current record's text, an empty macro is refused and a misspelt field word
// is named and asked about.
TEST_F(MacroEditor, TabLineEndCompletionPreviewAndDoubtfulWords) {
    RecWin.FieldNames.clear();
    for (uint16_t f = 0; f < GetDbInfo(RecWin.Db)->FieldCount; ++f)
        RecWin.FieldNames.push_back(FieldName(RecWin.Db, f)); // NUMMER NAME VORNAME ... ORT
    char name[64] = "", city[64] = "";
    ReadFieldText(RecWin.Db, 1, 0, name, sizeof name, 40);
    ReadFieldText(RecWin.Db, 5, 0, city, sizeof city, 40);
    const int count = MacroCount();
    Run(IDC_NEWMACRO, [&](HWND dlg) {
        Notify(dlg, IDOK, BN_CLICKED);
        EXPECT_TRUE(IsWindow(dlg)) << "an empty macro is refused";
        ASSERT_EQ(Messages.size(), 1u);

        HWND text = GetDlgItem(dlg, IDC_MACROTEXT);
        auto typeChar = [&](const char *c) { SendMessage(text, EM_REPLACESEL, 0, LPARAM(c)); };
        for (const char *c : {"N", "A", "M", "E"})
            typeChar(c);
        Notify(dlg, IDC_INSERTTAB, BN_CLICKED);
        typeChar("o");
        typeChar("r"); // completed to ORT, the rest selected
        EXPECT_EQ(MacroText(dlg), "NAME\tORT");
        EXPECT_EQ(Selection(dlg), std::make_pair(7, 8));
        Notify(dlg, IDC_INSERTLINE, BN_CLICKED); // after the completion, which stays
        EXPECT_EQ(MacroText(dlg), "NAME\tORT\r\n");
        EXPECT_EQ(Selection(dlg), std::make_pair(10, 10));
        EXPECT_EQ(GetFocus(), text);
        EXPECT_EQ(Text(dlg, IDC_MACROPREVIEW), std::string(name) + " \u21e5 " + city + "\n");
        EXPECT_EQ(Text(dlg, IDC_MACROWARN), "");

        for (const char *c : {"N", "A", "M", "E", "E"})
            typeChar(c);
        EXPECT_EQ(MacroText(dlg), "NAME\tORT\r\nNAMEE");
        EXPECT_NE(Text(dlg, IDC_MACROWARN).find("NAMEE"), std::string::npos);
        Messages.clear();
        QuestionAnswer = IDNO;
        Notify(dlg, IDOK, BN_CLICKED);
        QuestionAnswer = IDYES;
        EXPECT_TRUE(IsWindow(dlg)) << "No keeps the editor open";
        ASSERT_EQ(Messages.size(), 1u);
        EXPECT_NE(Messages[0].find("NAMEE"), std::string::npos) << Messages[0];
        EXPECT_NE(Messages[0].find("NAME."), std::string::npos) << "it types NAME";
        Notify(dlg, IDOK, BN_CLICKED);
    });
    ASSERT_EQ(MacroCount(), count + 1);
    EXPECT_STREQ(MacroAtIndex(count)->Text, "NAME\tORT\r\nNAMEE");
}

// Edit without a current macro creates one as New does; Cancel removes it again.
TEST_F(MacroEditor, EditWithoutCurrentMacroCreatesOneThatCancelRemoves) {
    SetCurrentMacroIndex(-1);
    const int count = MacroCount();
    Run(IDC_EDITMACRO, [&](HWND dlg) {
        EXPECT_EQ(MacroCount(), count + 1);
        EXPECT_EQ(Text(dlg, IDC_MACRONAMES), DatabaseName());
        Notify(dlg, IDCANCEL, BN_CLICKED);
    });
    EXPECT_EQ(MacroCount(), count);
    EXPECT_EQ(CurrentMacroIndex(), -1);
}

// The text field holds 255 characters: an insertion near the limit keeps what fits selected.
TEST_F(MacroEditor, TextLimitedTo255) {
    SetCurrentMacroIndex(0);
    Run(IDC_EDITMACRO, [&](HWND dlg) {
        SetDlgItemText(dlg, IDC_MACROTEXT, std::string(250, 'x').c_str());
        SendDlgItemMessage(dlg, IDC_MACROTEXT, EM_SETSEL, 0, MAKELONG(250, 250));
        Choose(dlg, IDC_FIELDNAMES, 1);
        EXPECT_EQ(MacroText(dlg), std::string(250, 'x') + "VORNA");
        EXPECT_EQ(Selection(dlg), std::make_pair(250, 255));
        Notify(dlg, IDCANCEL, BN_CLICKED);
    });
}

// ---- the program information window ----

// Strip copies of one reveal: for each strip row c (0, s, 2s, ... below h) one copy for each
// row b = h, h - 2, ... above c.
unsigned ExpectedCopies(int h, int step) {
    unsigned n = 0;
    for (int c = 0; c < h; c += step)
        n += unsigned((h - c - 1) / 2 + 1);
    return n;
}

// The picture as the metafile alone draws it at w by h.
QImage ReferencePicture(int w, int h) {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(memory, w, h);
    SelectObject(memory, bitmap);
    PatBlt(memory, 0, 0, w, h, WHITENESS);
    HMETAFILE mf = SetMetaFileBitsEx(UINT(InfoMetafileSize), InfoMetafile);
    EXPECT_NE(mf, nullptr);
    SetMapMode(memory, MM_ANISOTROPIC);
    SetWindowExt(memory, 1, 1);
    SetViewportExt(memory, w - 1, h - 1);
    PlayMetaFile(memory, mf);
    DeleteMetaFile(mf);
    QImage image =
        datapop::user::DcImage(memory)->copy(0, 0, w, h).convertToFormat(QImage::Format_RGB32);
    DeleteDC(memory);
    DeleteObject(bitmap);
    ReleaseDC(nullptr, screen);
    return image;
}

TEST(ProgramInfo, RevealsWithStep3ThenStep2AndShowsThePicture) {
    ASSERT_NE(FindProgramResource("INFO", "MF", nullptr), nullptr);
    RunScripted(
        [] {
            RunProgramInfo(Rec());
            return 0;
        },
        [](HWND dlg) {
            for (int i = 0; i < 50 && ProgramInfoState().Displays == 0; ++i)
                Pump();
            // Showing may paint more than once; each paint is a display of its own.
            const unsigned first = ProgramInfoState().Displays;
            ASSERT_GE(first, 1u);
            RECT r;
            GetClientRect(GetDlgItem(dlg, IDC_PICTURE), &r);
            const int w = r.right, h = r.bottom;
            ASSERT_GT(h, 10);
            EXPECT_EQ(ProgramInfoState().LastStep, first % 2 ? 3 : 2);
            EXPECT_EQ(ProgramInfoState().StripCopies, ExpectedCopies(h, first % 2 ? 3 : 2));

            QImage shown = datapop::user::GrabWindow(GetDlgItem(dlg, IDC_PICTURE))
                               .convertToFormat(QImage::Format_RGB32);
            ASSERT_EQ(shown.size(), QSize(w, h));
            QImage reference = ReferencePicture(w, h);
            EXPECT_TRUE(shown == reference) << "the picture shown is the metafile's";
            int coloured = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    coloured += reference.pixel(x, y) != qRgb(255, 255, 255);
            EXPECT_GT(coloured, w * h / 4) << "the metafile draws a picture";
            SavePicture(dlg, "INFO");

            // Uncovered: painted again, revealed again with the other step.
            InvalidateRect(dlg, nullptr, TRUE);
            for (int i = 0; i < 50 && ProgramInfoState().Displays == first; ++i)
                Pump();
            EXPECT_EQ(ProgramInfoState().Displays, first + 1);
            EXPECT_EQ(ProgramInfoState().LastStep, (first + 1) % 2 ? 3 : 2);
            EXPECT_EQ(ProgramInfoState().StripCopies, ExpectedCopies(h, (first + 1) % 2 ? 3 : 2));
            Notify(dlg, IDOK, BN_CLICKED);
        });
}

} // namespace
