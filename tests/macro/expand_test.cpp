// Macro expansion: the examples over a record NAME = Miller, CITY = Bonn, the layout rules,
// undelivered values, long results, and expansion through a database.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "expand.h"

namespace {

struct Record {
    std::vector<const char *> names;
    std::vector<const char *> values; // null: the driver does not deliver the value
};

int ReadValue(void *ctx, uint16_t field, std::string *value) {
    const auto *r = static_cast<const Record *>(ctx);
    const char *v = r->values[field];
    if (v == nullptr) {
        *value = "leftover"; // what a driver may leave in the buffer
        return 0;
    }
    *value = v;
    return 1;
}

std::string Expand(const std::string &macro, const Record &record) {
    MacroFields fields{record.names.data(), uint16_t(record.names.size()), ReadValue,
                       const_cast<Record *>(&record)};
    size_t length = 0;
    char *text = ExpandMacroText(macro.c_str(), fields, &length);
    EXPECT_NE(text, nullptr);
    std::string out(text, length);
    EXPECT_EQ(std::strlen(text), length);
    FreeExpandedText(text);
    return out;
}

const Record kMiller{{"NAME", "CITY"}, {"Miller", "Bonn"}};

struct Case {
    const char *macro;
    const char *expanded;
};

class Examples : public testing::TestWithParam<Case> {};

TEST_P(Examples, Expand) {
    EXPECT_EQ(Expand(GetParam().macro, kMiller), GetParam().expanded) << GetParam().macro;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, Examples,
    testing::Values(
        // the examples
        Case{"NAME CITY", "Miller Bonn"},
        Case{"\"Dear\" NAME", "Dear Miller"},
        Case{"NAME \", \" CITY", "Miller ,  Bonn"},
        Case{"NAME\r\nCITY", "Miller\rBonn"},
        Case{"NA", "Miller"},
        Case{"NAMES", "Miller"},
        Case{"ZIP CITY", "Bonn"},
        Case{"NAME\",\"", "Miller"},
        // layout
        Case{"", ""},
        Case{"   ", ""},
        Case{"NAME   ", "Miller"},                // trailing blanks dropped
        Case{"  NAME", "  Miller"},               // leading blanks typed before the item
        Case{"NAME \"\"", "Miller "},             // two quotes: only the pending blanks
        Case{"\"a\tb\r\nc\"", "a\tb\r\nc"},       // literal taken as written
        Case{"NAME  \tCITY", "Miller\tBonn"},     // tab drops pending blanks
        Case{"NAME \"unclosed CITY", "Miller"},   // unclosed literal dropped with the rest
        Case{"name city", "Miller Bonn"},         // letters without regard to case
        Case{"NAME\"x\" CITY", "Miller Bonn"},    // a quote glued to a word opens no literal
        Case{"ZIP  CITY", " Bonn"},               // only one blank goes with the dropped word
        Case{"1NAME, 2CITY.", "Miller Bonn"},     // digits outside words ignored
        Case{"NAME\nCITY", "MillerBonn"},         // line feed ignored
        Case{"NAME\xE4 CITY", "Miller Bonn"},     // bytes above 127 belong to the word
        Case{"\xE4NAME", "Miller"},               // ... and are ignored outside words
        Case{"C", "Bonn"},                        // one letter is a prefix of CITY
        Case{"NAME\001CITY", "MillerBonn"}));     // a control character ends a word
// clang-format on

TEST(Expand, FieldNamesMatchByTheShorterLengthInFieldOrder) {
    Record r{{"N", "NAME", "Ort Name"}, {"n-field", "name-field", "ort"}};
    EXPECT_EQ(Expand("NAME", r), "n-field"); // the one-letter name matches first
    EXPECT_EQ(Expand("nobody", r), "n-field");
    EXPECT_EQ(Expand("Ort", r), "ort"); // a name with a blank: its prefix
    EXPECT_EQ(Expand("ORTX", r), "");   // the blank must be equal
    Record punct{{"E-MAIL", "EMAIL"}, {"a@b", "plain"}};
    EXPECT_EQ(Expand("e-mail", punct), "a@b");
    EXPECT_EQ(Expand("EMAIL", punct), "plain"); // "-" compared exactly
}

TEST(Expand, UnmatchedWordsAreDroppedAlsoWithoutFields) {
    Record none{{}, {}};
    EXPECT_EQ(Expand("NAME CITY", none), "");
    EXPECT_EQ(Expand("NAME \"x\"", none), "x");
}

TEST(Expand, AValueNotDeliveredTypesNothing) {
    Record r{{"NAME", "CITY"}, {nullptr, "Bonn"}};
    EXPECT_EQ(Expand("NAME CITY", r), " Bonn");
    EXPECT_EQ(Expand("\"<\" NAME \">\"", r), "<  >"); // the blanks are layout, still typed
}

TEST(Expand, ControlCharactersInValuesAreTypedAsBlanks) {
    Record r{{"NAME", "CITY"}, {"Evil\rtouch /tmp/OWNED\r", "a\tb\nc\x1b[0m\x7f\x01\xE4"}};
    EXPECT_EQ(Expand("NAME", r), "Evil touch /tmp/OWNED ");
    EXPECT_EQ(Expand("CITY", r), "a b c [0m  \xE4"); // bytes above 127 stay
    EXPECT_EQ(Expand("NAME\tCITY\r", r), "Evil touch /tmp/OWNED \ta b c [0m  \xE4\r");
}

TEST(Expand, TextGrowsPastSixtyFourKilobytes) {
    std::string value(250, 'x');
    Record r{{"NAME"}, {value.c_str()}};
    std::string macro;
    for (int i = 0; i < 300; ++i)
        macro += "NAME\r";
    std::string out = Expand(macro, r);
    ASSERT_EQ(out.size(), 300u * 251u);
    EXPECT_EQ(out.substr(0, 252), value + "\r" + "x");
}

TEST(Expand, ThroughADatabaseRecord) {
    char tmpl[] = "/tmp/expandXXXXXX";
    int fd = mkstemp(tmpl);
    // A value of 3,000 bytes is typed whole, not the 250 a first read takes.
    std::string greek;
    for (int i = 0; i < 500; ++i)
        greek += "\xCE\xB1\xCE\xB2\xCE\xB3"; // αβγ
    std::string data = "NAME;CITY\nMiller;Bonn\nSchmidt;Koeln\nLong;" + greek + "\n";
    ASSERT_EQ(write(fd, data.data(), data.size()), ssize_t(data.size()));
    close(fd);
    DBHANDLE db = OpenDatabase(DATAPOP_TESTDRIVER_DIR "/LINEDRV.DBD", tmpl);
    ASSERT_NE(db, 0);
    const char *names[] = {"NAME", "CITY"};
    char *text = ExpandMacro("CITY \"-\" NAME", db, 1, names, 2);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Koeln - Schmidt");
    FreeExpandedText(text);
    text = ExpandMacro("NAME CITY", db, 2, names, 2);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), "Long " + greek);
    FreeExpandedText(text);
    CloseDatabase(db);
    unlink(tmpl);
}

} // namespace
