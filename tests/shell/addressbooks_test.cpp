// Address books where they live, as a user has them: popdb under a private Xvfb and openbox over
// an xterm running cat, driven by keys alone (scripts/run-popdb.sh --quick). At the popup the
// keyboard is in the quick search: "meier" and Enter type the best hit through the address
// macro. Each source as users have it: a workbook openpyxl wrote, Thunderbird's address book,
// a slapd and a Radicale started here on 127.0.0.1 in a scratch folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "radicale.h"
#include "slapd.h"
#include "testfiles.h"
#include "xdesktop.h"

namespace fs = std::filesystem;

namespace {

using datapop::test::Radicale;
using datapop::test::ReadFile;
using datapop::test::Slapd;
using datapop::test::TempDir;
using datapop::test::WriteFile;

// What a case's database needs while popdb runs: a scratch folder and its servers.
struct Place {
    TempDir dir;
    Slapd slapd;
    Radicale radicale;
};

// Makes the database in place; answers its path, or "" with why when it cannot.
using Prepare = std::string (*)(Place &place, std::string &why);

std::string Fixture(Place &place, const char *from, const char *name) {
    std::string path = place.dir / name;
    fs::copy_file(fs::path(DATAPOP_SOURCE_DIR) / "tests/data" / from, path);
    return path;
}

std::string Workbook(Place &place, std::string &) {
    return Fixture(place, "workbooks/addresses.xlsx", "ADRESSEN.XLSX");
}

std::string OldWorkbook(Place &place, std::string &why) {
    if (!fs::exists(fs::path(DATAPOP_DIST_DIR) / "XLSDRV.DBD")) {
        why = "XLSDRV not built (no libgsf-1)";
        return "";
    }
    return Fixture(place, "workbooks/addresses.xls", "ADRESSEN.XLS");
}

std::string Thunderbird(Place &place, std::string &) {
    return Fixture(place, "abook/abook.sqlite", "abook.sqlite");
}

// "meier" begins Hans Meier's name alone: the others hold it inside a word and at a word of
// the street, which rank below, so the best hit does not hang on the order the server sends.
const char *const kPeople[][5] = {{"Jürgen", "Obermeier", "Schlossallee 7", "93047", "Regensburg"},
                                  {"Anna", "Schmidt", "Am Meierweg 1", "50677", "Köln"},
                                  {"Hans", "Meier", "Hauptstraße 12", "80331", "München"}};

std::string Directory(Place &place, std::string &why) {
    std::string ldif;
    for (const auto &p : kPeople)
        ldif += "dn: cn=" + std::string(p[0]) + " " + p[1] + "," + Slapd::People() +
                "\nobjectClass: inetOrgPerson\ncn: " + p[0] + " " + p[1] + "\ngivenName: " + p[0] +
                "\nsn: " + p[1] + "\nstreet: " + p[2] + "\npostalCode: " + p[3] + "\nl: " + p[4] +
                "\n\n";
    if (!place.slapd.Start(ldif, why))
        return "";
    std::string pw = place.dir / "pw", path = place.dir / "firma.ldap";
    WriteFile(pw, std::string(Slapd::kPassword) + "\n");
    chmod(pw.c_str(), 0600);
    WriteFile(path, "uri = " + place.slapd.Uri() + "\nbase = " + Slapd::People() +
                        "\nfilter = (objectClass=inetOrgPerson)\n"
                        "attributes = givenName, sn, street, postalCode, l\nbind = " +
                        Slapd::kAdmin + "\npassword_file = " + pw + "\n");
    return path;
}

std::string CardDav(Place &place, std::string &why) {
    if (!place.radicale.Start(why))
        return "";
    int n = 0;
    for (const auto &p : kPeople) {
        std::string uid = "p" + std::to_string(++n);
        std::string status = place.radicale.Put(
            uid + ".vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + p[0] + " " +
                              p[1] + "\r\nN:" + p[1] + ";" + p[0] + ";;;\r\nADR;TYPE=HOME:;;" +
                              p[2] + ";" + p[4] + ";;" + p[3] + ";\r\nEND:VCARD\r\n");
        if (status != "201") {
            why = "Radicale did not take a card (HTTP " + status + ")";
            return "";
        }
    }
    std::string netrc = place.dir / "netrc", path = place.dir / "kontakte.carddav";
    WriteFile(netrc, "machine 127.0.0.1 login anna password geheim\n");
    chmod(netrc.c_str(), 0600);
    WriteFile(path,
              "url = " + place.radicale.Book() + "\nuser = anna\npassword_file = " + netrc + "\n");
    return path;
}

struct Book {
    const char *name;
    const char *driver; // "" where the name tells it
    Prepare prepare;
    const char *typed;
};

class AddressBooks : public ::testing::TestWithParam<Book> {};

TEST_P(AddressBooks, MeierAndEnterTypeTheAddressBlock) {
    std::string missing =
        datapop::test::Missing({"Xvfb", "xterm", "xdotool", "import", "xprop", "openbox"});
    if (!missing.empty())
        GTEST_SKIP() << missing << " is not installed";
    const Book &book = GetParam();
    Place place;
    std::string why, database = book.prepare(place, why);
    if (database.empty())
        GTEST_SKIP() << why;
    // The password from its file alone, no secret store of the machine's; the CardDAV cards
    // kept in the scratch folder.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_CACHE_HOME", (place.dir / "cache").c_str(), 1);
    std::string steps = place.dir / "steps", typed = place.dir / "typed.txt";
    WriteFile(steps, "popup\ntype meier\nkey Return\nlines 3\n");
    std::string command = std::string(DATAPOP_SOURCE_DIR) +
                          "/scripts/run-popdb.sh " DATAPOP_BINARY_DIR
                          " --headless --wm openbox --language US.DLL --database " +
                          database + (*book.driver ? std::string(" --driver ") + book.driver : "") +
                          " --quick " + steps + " --typed " + typed;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(ReadFile(typed), book.typed);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, AddressBooks,
    ::testing::Values(Book{"xlsx", "", Workbook, "Hans Meier\nHauptstraße 12\n80331 München\n"},
                      Book{"xls", "", OldWorkbook, "Hans Meier\nHauptstraße 12\n80331 München\n"},
                      // Its Hans Meier has a work address only: the first ADR.
                      Book{"thunderbird", "MAILBOOK", Thunderbird,
                           "Hans Meier\nDomstraße 1\n50667 Köln\n"},
                      Book{"ldap", "", Directory, "Hans Meier\nHauptstraße 12\n80331 München\n"},
                      Book{"carddav", "", CardDav, "Hans Meier\nHauptstraße 12\n80331 München\n"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
