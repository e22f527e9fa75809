// The pieces every driver links: the shared formatter, the common LIBMAIN, the read-ahead
// window with the line reader on it, and the growable array.
#include "drvahead.h"
#include "drvarray.h"
#include "drvcodepage.h"
#include "drvfile.h"
#include "drvformat.h"
#include "drvline.h"
#include "drvscan.h"
#include "drvtest.h"
#include "svcproto.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

DrvArg N(uint16_t n) {
    DrvArg a;
    a.n = n;
    return a;
}
DrvArg S(const char *s) {
    DrvArg a;
    a.s = s;
    return a;
}

struct FormatCase {
    const char *format;
    std::vector<DrvArg> args;
    const char *out;
};

class Formatter : public testing::TestWithParam<FormatCase> {};

TEST_P(Formatter, ProducesTextAndCount) {
    const FormatCase &c = GetParam();
    char buf[64];
    memset(buf, 'Z', sizeof buf);
    size_t n = DrvFormat(buf, sizeof buf, c.format, c.args.data(), c.args.size());
    EXPECT_STREQ(buf, c.out) << '"' << c.format << '"';
    EXPECT_EQ(n, strlen(c.out)) << '"' << c.format << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Formatter,
    testing::Values(
        // The default field name of the DIF driver.
        FormatCase{"Feld %u", {N(12)}, "Feld 12"}, FormatCase{"%04x", {N(31)}, "001f"},
        FormatCase{"%4X", {N(31)}, "  1F"}, FormatCase{"%-5s|", {S("ab")}, "ab   |"},
        FormatCase{"%5s|", {S("ab")}, "   ab|"}, FormatCase{"%3s", {S("abcd")}, "abcd"},
        FormatCase{"%-3s", {S("abcd")}, "abcd"}, FormatCase{"100%%", {}, "100%"},
        FormatCase{"%u", {N(65535)}, "65535"}, FormatCase{"%x", {N(0)}, "0"},
        FormatCase{"%2u", {N(12345)}, "12345"}, FormatCase{"% 4u", {N(7)}, "   7"},
        FormatCase{"%+3u", {N(7)}, "  7"}, FormatCase{"%\t3u", {N(7)}, "  7"},
        // An unknown conversion prints nothing but still takes its argument.
        FormatCase{"%q%u", {N(1), N(2)}, "2"}, FormatCase{"a%!b%u", {N(1), N(2)}, "ab2"},
        FormatCase{"%s-%s", {S("x"), S("")}, "x-"},
        // A format that ends right after "%" or inside a conversion stops there.
        FormatCase{"ab%", {}, "ab"}, FormatCase{"ab%-4", {N(1)}, "ab"}));

TEST(FormatterBuffer, StopsAtTheDestinationSize) {
    char buf[8];
    memset(buf, 'Z', sizeof buf);
    DrvArg a[] = {S("abcdefghij")};
    EXPECT_EQ(DrvFormat(buf, 5, "%s", a, 1), 4u);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(buf[5], 'Z');

    DrvArg w[] = {N(1)};
    EXPECT_EQ(DrvFormat(buf, 4, "%30u", w, 1), 3u);
    EXPECT_STREQ(buf, "   ");
}

TEST(FormatterBuffer, MissingArgumentsReadAsNothing) {
    char buf[16];
    EXPECT_EQ(DrvFormat(buf, sizeof buf, "[%s][%u]", nullptr, 0), 5u);
    EXPECT_STREQ(buf, "[][0]");
}

// A file of Size bytes, byte i being i % 251, opened for reading.
class PatternFile {
  public:
    explicit PatternFile(size_t size) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; i++)
            bytes[i] = (char)(i % 251);
        drvtest::WriteFile(dir_ / "DATA", bytes);
        fd = DrvOpenRead((dir_ / "DATA").c_str());
    }
    ~PatternFile() { DrvClose(fd); }
    int fd;

  private:
    drvtest::TempDir dir_;
};

TEST(ReadAhead, AnswersTheBytesAskedForAndGrowsForMore) {
    PatternFile f(200000);
    ASSERT_GE(f.fd, 0);
    DrvWindow w = DRV_WINDOW_INIT;
    DrvWindowReset(&w, f.fd);
    size_t avail = 0;
    const unsigned char *p = DrvAhead(&w, 10, 4, &avail);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(avail, 4u);
    EXPECT_EQ(p[3], 13);
    // More than one window's worth, running past the end of the file: what there is.
    p = DrvAhead(&w, 100000, 150000, &avail);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(avail, 100000u) << "the bytes up to the end of the file";
    EXPECT_EQ(p[99999], 199999 % 251);
    EXPECT_EQ(DrvAheadByte(&w, 65536), 65536 % 251);
    EXPECT_EQ(DrvAhead(&w, 200000, 1, &avail), nullptr);
    EXPECT_EQ(avail, 0u);
    EXPECT_EQ(DrvAhead(&w, -1, 1, nullptr), nullptr);
    EXPECT_EQ(DrvAheadByte(&w, 200000), -1);
    DrvWindowReset(&w, -1);
    EXPECT_EQ(DrvAhead(&w, 0, 1, nullptr), nullptr) << "no file";
    DrvWindowFree(&w);
}

// Line ends CR, CR LF and LF, also where the window ends between the CR and the LF, a line
// longer than the window, and a last line without a line end.
TEST(LineReader, LinesAcrossTheWindow) {
    std::string longLine(100000, 'x');
    std::string first(DRV_WINDOW_SIZE - 1, 'a'); // its CR is the window's last byte
    std::string text = first + "\r\n" + "b\rc\n" + longLine + "\r\n" + "last";
    drvtest::TempDir dir;
    drvtest::WriteFile(dir / "T", text);
    int fd = DrvOpenRead((dir / "T").c_str());
    ASSERT_GE(fd, 0);
    DrvLines r;
    DrvLinesInit(&r, fd);
    struct Want {
        std::string line;
        int ended;
    } wants[] = {{first, 1}, {"b", 1}, {"c", 1}, {longLine, 1}, {"last", 0}};
    int64_t at = 0, next = 0;
    for (const Want &want : wants) {
        const char *line = nullptr;
        int ended = -1;
        long n = DrvLinesRead(&r, at, &line, &next, &ended);
        ASSERT_EQ(n, (long)want.line.size()) << "at " << at;
        EXPECT_EQ(std::string(line, (size_t)n), want.line);
        EXPECT_EQ(ended, want.ended);
        at = next;
    }
    EXPECT_EQ(at, (int64_t)text.size());
    const char *line;
    int ended;
    EXPECT_EQ(DrvLinesRead(&r, at, &line, &next, &ended), -1) << "nothing after the last line";
    DrvLinesFree(&r);
    DrvClose(fd);
}

TEST(Array, GrowsAndKeepsItsItems) {
    DrvArray a = DRV_ARRAY_INIT(int64_t);
    for (int64_t i = 0; i < 1000; i++)
        ASSERT_NE(DrvArrayPush(&a, &i), nullptr);
    ASSERT_EQ(a.Count, 1000u);
    EXPECT_GE(a.Capacity, 1000u);
    EXPECT_EQ(DrvArrayReserve(&a, SIZE_MAX / 4), 0) << "beyond what a size can hold";
    ASSERT_EQ(a.Count, 1000u);
    for (int64_t i = 0; i < 1000; i++)
        ASSERT_EQ(((const int64_t *)a.Items)[i], i);
    DrvArrayFree(&a);
    EXPECT_EQ(a.Items, nullptr);
    EXPECT_EQ(a.Count, 0u);
}

TEST(LibMain, RefusesHeapSizeZero) {
    EXPECT_NE(LIBMAIN(nullptr, 0, DRV_HEAPSIZE, ""), 0);
    EXPECT_EQ(LIBMAIN(nullptr, 0, 0, nullptr), 0);
}

} // namespace

// Code page files as GDAL, ArcGIS and QGIS write them, and the language driver bytes.
TEST(CodePage, NamesAndLanguageDrivers) {
    struct {
        const char *text;
        uint16_t cp;
    } names[] = {
        {"UTF-8", 65001},       {" utf8\r\n", 65001},
        {"CP850", 850},         {"1252", 1252},
        {"ISO-8859-1", 28591},  {"88591", 28591},
        {"8859_15", 28605},     {"ANSI 1251", 1251},
        {"windows-1250", 1250}, {"OEM 866", 866},
        {"LATIN1", 28591},      {"", 0},
        {"SYSTEM", 0},          {"CP", 0},
        {"1252x", 0},           {"8859-17", 0},
    };
    for (const auto &n : names)
        EXPECT_EQ(DrvCodePageFromName(n.text), n.cp) << n.text;
    EXPECT_EQ(DrvLanguageDriverCodePage(0x00), 0);
    EXPECT_EQ(DrvLanguageDriverCodePage(0x03), 1252);
    EXPECT_EQ(DrvLanguageDriverCodePage(0x64), 852);
    EXPECT_EQ(DrvLanguageDriverCodePage(0xC9), 1251);
    EXPECT_EQ(DrvLanguageDriverCodePage(0xCA), 1254);
    EXPECT_EQ(DrvLanguageDriverCodePage(0xFF), 0);

    size_t mark = 9;
    const unsigned char utf16be[] = {0xFE, 0xFF, 0, 'A'};
    EXPECT_EQ(DrvByteOrderMark(utf16be, sizeof utf16be, &mark), DRV_CP_UTF16BE);
    EXPECT_EQ(mark, 2u);
    EXPECT_EQ(DrvByteOrderMark((const unsigned char *)"\xEF\xBB", 2, &mark), 0);
    EXPECT_EQ(mark, 0u);
}

// The 16-byte steps of the needle scan against a byte-by-byte look: needles at every offset of
// a step, across its end and at the buffer's end, letters in either case, bytes beyond ASCII,
// and a quote that may vanish between two bytes of text (beside a separator, a line end or a
// quote it stays).
TEST(NeedleScan, FindsWhatALookAtEachByteFinds) {
    auto folds = [](unsigned char a, unsigned char b) {
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c | 0x20 : c; };
        return lower(a) == lower(b);
    };
    auto naive = [&](const DrvScan &s, const std::string &b, size_t from) {
        for (size_t p = from; p < b.size(); ++p) {
            for (uint32_t k = 0; k < s.Count; ++k) {
                const SVCNEEDLE &n = s.Needles[k];
                bool all = n.Length <= b.size() - p;
                for (uint32_t i = 0; all && i < n.Length; ++i)
                    all = n.Fold ? folds(b[p + i], n.Bytes[i])
                                 : (unsigned char)b[p + i] == n.Bytes[i];
                if (all)
                    return p;
            }
            auto bound = [&](char c) { return c == '"' || c == s.Sep || c == '\r' || c == '\n'; };
            if (s.Vanish >= 0 && b[p] == '"' && p > 0 && p + 1 < b.size() && !bound(b[p - 1]) &&
                !bound(b[p + 1]))
                return p;
        }
        return b.size();
    };
    const unsigned char meier[] = "mEi", ss[] = "\xc3\x9f", x[] = "x";
    const SVCNEEDLE needles[] = {{meier, 3, 1}, {ss, 2, 0}, {x, 1, 0}};
    const char alphabet[] = "meiMEIx\"\",;\r\n \xc3\x9f";
    std::mt19937 rnd(7);
    for (int round = 0; round < 4000; ++round) {
        std::string b(rnd() % 160, ' ');
        for (char &c : b) // mostly blanks, so that most steps hold nothing
            c = rnd() % 4 ? ' ' : alphabet[rnd() % (sizeof alphabet - 1)];
        DrvScan s = {needles, 1 + uint32_t(rnd() % 3), rnd() % 2 ? '"' : -1, ','};
        size_t from = b.empty() ? 0 : rnd() % (b.size() + 1);
        auto bytes = reinterpret_cast<const unsigned char *>(b.data());
        ASSERT_EQ(DrvScanFind(&s, bytes, b.size(), from), naive(s, b, from))
            << "round " << round << " from " << from << " needles " << s.Count;
    }
}
