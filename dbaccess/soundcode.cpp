// soundcode.cpp - the phonetic code of "#" searches.
//
// Letters are coded by sound group; the first character is never coded (the search compares it
// as it stands), vowels and a repeated digit are skipped, and three digits are kept. The code
// is computed over the text's Latin-1 projection, one byte a character, so that it is the one
// the Windows ANSI text always gave for the letters the table knows.
#include <string>

#include "search.h"
#include "text.h"

namespace {

// Digit of each letter A to Z; 0 letters are not coded.
constexpr uint8_t kLetterDigit[26] = {
    0, 1, 2, 3, 0, 1, 2, 0, 0, 2, 2, 4, 5, // A B C D E F G H I J K L M
    5, 0, 1, 2, 6, 2, 3, 0, 1, 0, 2, 0, 2, // N O P Q R S T U V W X Y Z
};

constexpr unsigned kCodeFull = 0x200;   // the leading 1 shifted past three 3-bit digits
constexpr unsigned char kSharpS = 0xE1; // coded as S (2)

} // namespace

uint16_t SoundCode(const char *utf8) {
    // ASCII is its own projection: the text is projected only from its first other byte on
    // (most values are coded before one comes, if ever).
    std::string latin1;
    const char *text = utf8;
    if (static_cast<unsigned char>(text[0]) >= 0x80) {
        latin1 = Latin1Projection(text);
        text = latin1.c_str();
    }
    if (text[0] == '\0' || text[1] == '\0')
        return kCodeFull;
    unsigned code = 1;
    int previous = -1;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text) + 1;
         *p != '\0' && code < kCodeFull; ++p) {
        if (*p >= 0x80 && latin1.empty()) {
            latin1 = Latin1Projection(reinterpret_cast<const char *>(p));
            p = reinterpret_cast<const unsigned char *>(latin1.c_str());
            if (!*p)
                break;
        }
        int digit;
        if (*p == kSharpS) {
            digit = 2;
        } else if (*p < 'A') {
            continue;
        } else {
            // Clearing 0x20 folds lower case, clearing 0x80 folds the upper half onto ASCII.
            unsigned letter = *p & ~0xA0u;
            if (letter < 'A' || letter > 'Z')
                continue;
            digit = kLetterDigit[letter - 'A'];
        }
        if (digit == 0 || digit == previous)
            continue;
        code = code * 8 + unsigned(digit);
        previous = digit;
    }
    while (code < kCodeFull)
        code *= 8;
    return uint16_t(code);
}
