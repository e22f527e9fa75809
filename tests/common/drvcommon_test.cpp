// The pieces every driver links: the shared formatter and the common LIBMAIN.
#include "drvformat.h"
#include "svcproto.h"

#include <gtest/gtest.h>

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

TEST(LibMain, RefusesHeapSizeZero) {
    EXPECT_NE(LIBMAIN(nullptr, 0, DRV_HEAPSIZE, ""), 0);
    EXPECT_EQ(LIBMAIN(nullptr, 0, 0, nullptr), 0);
}

} // namespace
