// encoding.h - the character encoding of an open database and the conversion of its texts.
//
// Drivers deliver the file's bytes; the host keeps every text in one encoding of its own
// (kHostEncoding). A database's encoding is decided once, when it is opened, in this order:
//   1. a setting: the override of SetEncodingOverride (datapop --encoding), else CODEPAGE= of
//      [DATAPOP] when the database is the configured one (empty or "auto": go on);
//   2. what the file says: the driver's SVC_CODEPAGE answer, unless the bytes plainly
//      disagree (a sampled text the code page cannot convert, or one that converts to C1
//      control characters: pxlib stamps 1252 on tables of any bytes);
//   3. a look at the data: the first 64 KB of field names and values, all valid UTF-8 and
//      some of it not ASCII, make UTF-8;
//   4. a guess from the same text: the candidate code page whose bytes beyond ASCII read most
//      like letters in words, a tie to CP1252 for a text file and to CP437 for a DOS format;
//   5. nothing beyond ASCII: CP1252 for a text file, CP437 for the DOS formats.
// Conversion is glibc's iconv; bytes a code page does not define become U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The encoding of every text inside the host.
constexpr const char *kHostEncoding = "UTF-8";
// The encoding a file that says nothing and does not look like UTF-8 is read in.
constexpr const char *kDefaultEncoding = "CP437";

enum class EncodingOrigin : uint8_t { Default, Setting, File, Data };

struct DBENCODING {
    char Name[32];     // iconv's name: "CP437", "UTF-8", "UTF-16LE"
    char Detail[96];   // where it came from, for the user: "language driver 0x57"
    uint16_t Declared; // the driver's SVC_CODEPAGE answer, 0 none
    EncodingOrigin Origin;
    void *Converter; // iconv_t from Name to kHostEncoding; null while undecided
    uint8_t Unit;    // bytes of a code unit: 2 for UTF-16, else 1
    // For a code page of one byte a character: each byte's UTF-8 (length, then up to 3
    // bytes), made from iconv when the encoding is taken; null for the others.
    uint8_t (*Single)[4];
};

struct DBINFO;

// The encoding every database opened from now on is read in ("" or null: decide as usual).
// False, and nothing changed, for a name iconv does not know.
bool SetEncodingOverride(const char *name);
// True when iconv converts name to the host's encoding ("auto" and "" are not names).
bool EncodingKnown(const char *name);
// iconv's name of a code page number: 65001 "UTF-8", 1200 "UTF-16LE", 28591 "ISO-8859-1",
// 437 "CP437"; empty for 0.
std::string CodePageName(uint16_t codePage);

// Decides the encoding of an open database (rules above) and prepares its conversion.
void DecideEncoding(DBINFO *info);
void ReleaseEncoding(DBINFO *info);
// "UTF-8 (byte-order mark)", "CP1252 (language driver 0x57)", "CP437 (DOS default)".
std::string EncodingDescription(const DBINFO *info);
// Whether the database is in a Turkish code page (CP1254, CP857, ISO-8859-9): the one sign of
// its language there is, so its capitals follow the Turkish rule (i İ, ı I).
bool TurkishCapitals(const DBENCODING &enc);

// A copy of an encoding with a converter of its own, for another thread (a converter serves
// one thread at a time); it shares the original's byte table and must not outlive it.
bool CopyEncoding(const DBENCODING &from, DBENCODING *to);
void ReleaseEncodingCopy(DBENCODING *copy);

// Converts the text in buffer (what a driver stored: at most `stored` bytes, ending at a zero
// byte, or a zero unit in UTF-16) in place into the host's encoding, at most bufferSize - 1
// bytes and a zero byte, cut before a character that does not fit. Answers the length.
size_t ConvertText(const DBENCODING &enc, char *buffer, size_t bufferSize, size_t stored);
