// The macro list and the macro file: the layout byte for byte, round trips, damaged files, and
// a save that fails without touching the old file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "macrolist.h"
#include "testfiles.h"

namespace {

using Bytes = std::string;

// Pads with zeros to the 16 bytes of the name slot. A name of 16 or more bytes would fill it
// without a terminator.
Bytes Name(const char *name) {
    Bytes b(name);
    b.resize(16, '\0');
    return b;
}

// Low byte first: 60000 (0xEA60) becomes 60 EA. Bits above the sixteenth are lost.
Bytes U16(unsigned v) {
    return Bytes{char(v & 0xFF), char(v >> 8)};
}

// A record as the file stores it: 16 name bytes, L, and L + 1 text bytes.
Bytes Record(const char *name, const char *text) {
    // A null pointer means a text never set: L is 0 and one byte follows. An empty string is a
    // text that was set, with L 1 and two zero bytes.
    if (text == nullptr)
        return Name(name) + U16(0) + Bytes(1, '\0');
    Bytes t(text);
    // L counts the text and its zero, and one spare byte follows that L does not count. "xy" gives
    // L 3 and the four bytes 78 79 00 00.
    return Name(name) + U16(unsigned(t.size() + 1)) + t + Bytes(2, '\0');
}

// Gives each test its own directory and an empty macro list with no current macro, since list and
// index are global and would carry over from the test before.
class MacroFile : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(tmp_.path().empty());
        dir_ = tmp_.path();
        path_ = dir_ + "/" + MACRO_FILE_NAME;
        DiscardMacros();
        SetCurrentMacroIndex(-1);
    }
    void TearDown() override { DiscardMacros(); }
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // test loads it.
    void Write(const Bytes &b) { std::ofstream(path_, std::ios::binary) << b; }
    Bytes Read() {
        std::ifstream in(path_, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    datapop::test::TempDir tmp_;
    std::string dir_, path_;
};

TEST_F(MacroFile, LayoutByteForByte) {
    // By hand from the layout: a text A is 16 name bytes, 2, then 0x41 0x00 0x00; a text never
    // set is 16 name bytes, 0 and one zero byte.
    Bytes file = U16(1) + Name("Letter") + U16(2) + Bytes("\x41\x00\x00", 3) + Name("Fresh") +
                 U16(0) + Bytes(1, '\0') + Record("Address", "NAME\r\nCITY");

    // The name comes from the path without directory and extension, so this must be stored as
    // "Letter".
    MACRO *a = NewMacro("/data/Letter.TXT");
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(SetMacroText(a, "A"));
    EXPECT_EQ(a->TextLength, 2);
    MACRO *fresh = NewMacro("Fresh");
    // A text never set has length 0 but can still be read as an empty string. A set text counts
    // its zero, as the 2 for "A" above shows.
    EXPECT_EQ(fresh->TextLength, 0);
    EXPECT_STREQ(fresh->Text, "");
    MACRO *address = NewMacro("/x/Address.DBF");
    SetMacroText(address, "NAME\r\nCITY");
    // NewMacro makes the new macro current, so the index has to be set after the last one to get
    // the 1 the file begins with.
    SetCurrentMacroIndex(1);
    ASSERT_TRUE(SaveMacroFile(path_.c_str()));
    EXPECT_EQ(Read(), file);

    // Loading the hand-made file and saving it again gives the same bytes.
    DiscardMacros();
    // With the index cleared, the 1 expected below can only come from the file.
    SetCurrentMacroIndex(-1);
    ASSERT_TRUE(LoadMacroFile(path_.c_str()));
    ASSERT_EQ(MacroCount(), 3);
    EXPECT_EQ(CurrentMacroIndex(), 1);
    EXPECT_EQ(CurrentMacro(), MacroAtIndex(1));
    EXPECT_STREQ(MacroAtIndex(0)->Name, "Letter");
    EXPECT_STREQ(MacroAtIndex(0)->Text, "A");
    EXPECT_STREQ(MacroAtIndex(1)->Name, "Fresh");
    EXPECT_EQ(MacroAtIndex(1)->TextLength, 0);
    EXPECT_STREQ(MacroAtIndex(2)->Text, "NAME\r\nCITY");
    // Removed so that the bytes compared next must come from the second save, not the first.
    std::remove(path_.c_str());
    ASSERT_TRUE(SaveMacroFile(path_.c_str()));
    EXPECT_EQ(Read(), file);
}

// Texts in the file: ANSI (CP1252) bytes as ever, UTF-8 only where ANSI cannot hold them.
TEST_F(MacroFile, AnsiFilesLoadAndSaveByteForByteAndOtherScriptsComeBackExactly) {
    // An old file: umlauts, the euro sign, a quote mark and a byte CP1252 leaves undefined.
    Bytes old = U16(0) +
                Record("Gr\xFC\xDF"
                       "e",
                       "\"Sehr geehrte Frau \" NAME\r\n\x80 \x84ok\x93") +
                Record("Odd", "\x81\x8D\x9D");
    Write(old);
    ASSERT_TRUE(LoadMacroFile(path_.c_str()));
    ASSERT_EQ(MacroCount(), 2);
    EXPECT_STREQ(MacroAtIndex(0)->Name, "Grüße");
    // In memory texts are UTF-8: the stored bytes 80, 84 and 93 come back as the euro sign and the
    // two quote marks.
    EXPECT_STREQ(MacroAtIndex(0)->Text, "\"Sehr geehrte Frau \" NAME\r\n€ „ok“");
    ASSERT_TRUE(SaveMacroFile(path_.c_str()));
    // The second record holds 81, 8D and 9D, which CP1252 leaves undefined. They too must survive
    // loading and saving unchanged.
    EXPECT_EQ(Read(), old);

    // Beyond CP1252, and an ANSI text that would read as UTF-8: both stored in UTF-8.
    struct {
        const char *name, *text;
    } kept[] = {
        {"Yılmaz Şahin", "\"Dvořák, Łukasz, Ωμέγα, Жанна\" NAME"},
        {"Plain", "\xC3\xBC"}, // "Ã¼" in CP1252 would be C3 BC, which is UTF-8 for "ü"
        {"ÅÄÖ fits", "ü"},
    };
    DiscardMacros();
    for (const auto &k : kept) {
        MACRO *m = NewMacro(k.name);
        ASSERT_NE(m, nullptr);
        // "Yılmaz Şahin" has 12 characters but 14 bytes in UTF-8, so it still fits the 15 bytes of
        // a name uncut.
        SetMacroName(m, k.name);
        SetMacroText(m, k.text);
    }
    // Replaces the "ü" set in the loop. In CP1252 this text would be the bytes C3 BC, which a load
    // would take for "ü", so it has to be stored as UTF-8, C3 83 C2 BC.
    SetMacroText(MacroAtIndex(1), "Ã¼");
    ASSERT_TRUE(SaveMacroFile(path_.c_str()));
    Bytes saved = Read();
    EXPECT_NE(saved.find("Yılmaz Şahin"), Bytes::npos);
    // Ten bytes are eight of the name, the written zero and the literal's own terminator; the
    // padding of the name slot supplies both zeros.
    EXPECT_NE(saved.find(Bytes("\xC5\xC4\xD6 fits\0", 10)), Bytes::npos); // ANSI where it fits
    EXPECT_NE(saved.find(Bytes("\xFC\0", 2)), Bytes::npos);
    DiscardMacros();
    ASSERT_TRUE(LoadMacroFile(path_.c_str()));
    ASSERT_EQ(MacroCount(), 3);
    EXPECT_STREQ(MacroAtIndex(0)->Name, "Yılmaz Şahin");
    EXPECT_STREQ(MacroAtIndex(0)->Text, kept[0].text);
    EXPECT_STREQ(MacroAtIndex(1)->Text, "Ã¼");
    EXPECT_STREQ(MacroAtIndex(2)->Name, "ÅÄÖ fits");
    EXPECT_STREQ(MacroAtIndex(2)->Text, "ü");
}

// 15 characters where CP1252 holds them, else as many whole characters as 15 UTF-8 bytes hold.
TEST(MacroList, NamesFitTheFile) {
    MACRO *m = NewMacro("x");
    SetMacroName(m, "Äöüß Äöüß Äöüß Äöüß");
    // The cut falls after the third group: three times four letters and a space.
    EXPECT_STREQ(m->Name, "Äöüß Äöüß Äöüß "); // 15 characters, 15 bytes in CP1252
    SetMacroName(m, "Ωμέγα Ωμέγα Ωμέγα");
    // The first word takes 10 bytes, the space 1 and the two letters 4, which makes exactly 15.
    EXPECT_STREQ(m->Name, "Ωμέγα Ωμ");
    RemoveMacro(m);
}

TEST_F(MacroFile, BytesAfterTheTerminatorsAreIgnoredAndWrittenAsZero) {
    // The name slot has 13 bytes after its zero, and the text's spare byte is 7F instead of zero.
    Write(U16(0) + Bytes("Ab\0junkjunkjunk!", 16) + U16(3) + Bytes("xy\0\x7F", 4));
    ASSERT_TRUE(LoadMacroFile(path_.c_str()));
    ASSERT_EQ(MacroCount(), 1);
    EXPECT_STREQ(MacroAtIndex(0)->Name, "Ab");
    EXPECT_STREQ(MacroAtIndex(0)->Text, "xy");
    ASSERT_TRUE(SaveMacroFile(path_.c_str()));
    EXPECT_EQ(Read(), U16(0) + Record("Ab", "xy"));
}

TEST_F(MacroFile, NoFileKeepsTheCurrentIndexAndLeavesTheListEmpty) {
    // The load must empty the list even though it fails, so there has to be something in it.
    NewMacro("a.txt");
    SetCurrentMacroIndex(4);
    EXPECT_FALSE(LoadMacroFile(path_.c_str()));
    EXPECT_EQ(MacroCount(), 0);
    EXPECT_EQ(CurrentMacroIndex(), 4);
    EXPECT_EQ(CurrentMacro(), nullptr);
}

// One row of the table below: the bytes of a file and what a load must still get out of it.
// TextLength is not listed, as the test derives it from the text.
struct Damaged {
    const char *what;
    Bytes file;
    std::vector<std::pair<std::string, std::string>> macros; // name, text
    bool current;                                            // does a current macro exist
};

class DamagedFiles : public MacroFile, public testing::WithParamInterface<Damaged> {};

TEST_P(DamagedFiles, LoadAsFarAsSound) {
    const Damaged &d = GetParam();
    Write(d.file);
    // A damaged file still counts as loaded, even an empty one. Only the missing file in the test
    // above returns false.
    ASSERT_TRUE(LoadMacroFile(path_.c_str()));
    ASSERT_EQ(size_t(MacroCount()), d.macros.size());
    for (size_t i = 0; i < d.macros.size(); ++i) {
        EXPECT_EQ(MacroAtIndex(int(i))->Name, d.macros[i].first);
        EXPECT_EQ(MacroAtIndex(int(i))->Text, d.macros[i].second);
        EXPECT_EQ(MacroAtIndex(int(i))->TextLength,
                  d.macros[i].second.empty() ? 0 : d.macros[i].second.size() + 1);
    }
    // An index equal to the count gives no current macro: index 1 with one macro loaded is already
    // beyond the last.
    EXPECT_EQ(CurrentMacro() != nullptr, d.current);
}

// A sound record of 24 bytes: 16 for the name, 2 for L, and 6 for "NAME" with its two zeros.
const Bytes kOne = Record("One", "NAME");

// A record that ends inside its name or length is dropped, while one that ends inside its text
// keeps the characters present up to the first zero. A full text without a zero is cut to L - 1
// characters, so L 3 with "abcd" gives "ab", and the next record still starts after L + 1 bytes.
// The single byte after L 0 is skipped whatever its value.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedFiles,
    testing::Values(
        Damaged{"empty", "", {}, false}, Damaged{"half an index", Bytes(1, '\0'), {}, false},
        Damaged{"only the index", U16(0), {}, false},
        Damaged{"index beyond the last", U16(1) + kOne, {{"One", "NAME"}}, false},
        Damaged{"index 0", U16(0) + kOne, {{"One", "NAME"}}, true},
        Damaged{"ends inside a name", U16(0) + kOne + Bytes("Tw", 2), {{"One", "NAME"}}, true},
        Damaged{"ends inside a length",
                U16(0) + kOne + Name("Two") + Bytes(1, '\x05'),
                {{"One", "NAME"}},
                true},
        Damaged{"text past the end",
                U16(0) + kOne + Name("Two") + U16(60000) + Bytes("CITY\0", 5) + Name("X"),
                {{"One", "NAME"}, {"Two", "CITY"}},
                true},
        Damaged{"text past the end, no zero",
                U16(0) + Name("Two") + U16(9) + Bytes("CI", 2),
                {{"Two", "CI"}},
                true},
        Damaged{"missing spare byte",
                U16(0) + Name("Two") + U16(2) + Bytes("A", 2),
                {{"Two", "A"}},
                true},
        Damaged{"name without a zero",
                U16(0) + Bytes("ABCDEFGHIJKLMNOP", 16) + U16(0) + Bytes(1, '\0'),
                {{"ABCDEFGHIJKLMNO", ""}},
                true},
        Damaged{"text without its zero",
                U16(0) + Name("T") + U16(3) + Bytes("abcd", 4) + kOne,
                {{"T", "ab"}, {"One", "NAME"}},
                true},
        Damaged{"never set with a stray byte",
                U16(0) + Name("T") + U16(0) + Bytes("z", 1) + kOne,
                {{"T", ""}, {"One", "NAME"}},
                true}),
    [](const testing::TestParamInfo<Damaged> &i) { return datapop::test::TestName(i.param.what); });

TEST_F(MacroFile, FailedSaveKeepsTheOldFile) {
    Bytes old = U16(0) + kOne;
    Write(old);
    // Saving this list takes 21 bytes: 2 for the index and 19 for a macro without text.
    NewMacro("lost.txt");
    {
        datapop::test::FileSizeLimit full(4); // the new file cannot be written whole
        EXPECT_FALSE(SaveMacroFile(path_.c_str()));
    }
    EXPECT_EQ(Read(), old);
    EXPECT_EQ(MacroCount(), 1);
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator()),
              1);
}

// The name is the last path component up to its first dot, cut to 15 characters. Dots in a
// directory name do not count ("/srv/v1.2/kunden"), and a leading dot leaves an empty name, which
// still makes a valid macro.
TEST(MacroList, NewMacroIsNamedAfterTheDatabaseFile) {
    struct {
        const char *path, *name;
    } cases[] = {
        {"/data/ADRESSEN.DBF", "ADRESSEN"},
        {"ADRESSEN.DBF", "ADRESSEN"},
        {"/srv/v1.2/kunden", "kunden"},
        {"/x/archive.tar.gz", "archive"},
        {"/x/verylongdatabasename.dbf", "verylongdatabas"},
        {"/x/.hidden", ""},
        {"", ""},
    };
    DiscardMacros();
    for (const auto &c : cases) {
        MACRO *m = NewMacro(c.path);
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(m->Name, c.name) << c.path;
        // A new macro goes to the end of the list and becomes the current one.
        EXPECT_EQ(MacroAtIndex(MacroCount() - 1), m);
        EXPECT_EQ(CurrentMacro(), m);
        EXPECT_EQ(m->TextLength, 0);
    }
    DiscardMacros();
}

TEST(MacroList, IndexRemoveAndNames) {
    DiscardMacros();
    MACRO *a = NewMacro("a");
    MACRO *b = NewMacro("b");
    MACRO *c = NewMacro("c");
    EXPECT_EQ(MacroAtIndex(-1), nullptr);
    EXPECT_EQ(MacroAtIndex(3), nullptr);
    EXPECT_EQ(MacroAtIndex(1), b);
    RemoveMacro(b);
    EXPECT_EQ(MacroCount(), 2);
    // Removing closes the gap: "c" moves from index 2 to 1, so an index kept across a removal may
    // mean another macro.
    EXPECT_EQ(MacroAtIndex(1), c);
    EXPECT_EQ(MacroIndex(a), 0);
    SetMacroName(a, "a name longer than fifteen");
    EXPECT_STREQ(a->Name, "a name longer t");
    SetCurrentMacroIndex(2);
    EXPECT_EQ(CurrentMacro(), nullptr); // at the count: none
    DiscardMacros();
}

} // namespace
