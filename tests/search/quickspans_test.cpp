// The highlight of quick search: which bytes of a shown value its words matched.
#include <gtest/gtest.h>

#include <string>

#include "quicksearch.h"

namespace {

// The value with each matched span in brackets.
std::string Marked(const std::string &value, const std::string &words) {
    std::string out;
    size_t at = 0;
    for (auto [b, e] : QuickMatchSpans(value, words)) {
        out += value.substr(at, b - at) + "[" + value.substr(b, e - b) + "]";
        at = e;
    }
    return out + value.substr(at);
}

TEST(QuickSpans, CoverTheCharactersAsStored) {
    struct Case {
        const char *value, *words, *marked;
    } cases[] = {
        {"Hans Meier", "mei", "Hans [Mei]er"},
        {"Meier Meierhof", "meier", "[Meier] [Meier]hof"},
        {"M\u00fcller", "mull", "[M\u00fcll]er"},
        {"Mu\u0308ller", "m\u00fc", "[Mu\u0308]ller"},          // the mark goes with its letter
        {"M\u00fcller", "m\u00fcller muller", "[M\u00fcller]"}, // overlapping spans merge
        {"Stra\u00dfe 12", "strasse", "[Stra\u00dfe] 12"},      // one character folds to two
        {"\u0130stanbul", "ist", "[\u0130st]anbul"},
        {"KAL\u0131P", "kalip", "[KAL\u0131P]"},
        {"Bonn", "k\u00f6ln", "Bonn"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Marked(c.value, c.words), c.marked) << c.value << " / " << c.words;
}

} // namespace
