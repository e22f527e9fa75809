// text.h - UTF-8 text: checks, Windows ANSI (CP1252) at the edges, and the folded form that
// searches compare.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// True when text is valid UTF-8; *wide (when given) tells whether it holds a character beyond
// ASCII.
bool IsUtf8(std::string_view text, bool *wide = nullptr);

// CP1252 bytes as UTF-8 (iconv's table); the five bytes CP1252 leaves undefined stand for the
// C1 control characters of the same number, so that every byte comes back by Utf8ToCp1252.
std::string Cp1252ToUtf8(std::string_view bytes);
// UTF-8 as CP1252; false (out unspecified) when a character has no CP1252 byte or the text is
// not UTF-8.
bool Utf8ToCp1252(std::string_view text, std::string *out);

// Case-folded and NFC-normalised (utf8proc), for comparing: "MÜLLER", "müller" and a
// decomposed "mu\u0308ller" all give "müller". Bytes that are not UTF-8 are kept as they are.
std::string FoldText(std::string_view text);
// The same into out, reusing its memory; texts of ASCII and the Latin letters below U+0300
// (the most of what a search compares) are folded without utf8proc's general path.
void FoldInto(std::string_view text, std::string &out);
// As FoldInto, with the marks of accented letters dropped (utf8proc's canonical decomposition,
// then STRIPMARK, composed again) and the few Latin letters that carry their mark in the letter
// itself taken as their base letter (ı ł ø đ ħ): "muller" is compared with what "Müller",
// "MULLER" and "Mu\u0308ller" give alike. Quick search compares a word typed without accents
// with this form.
void FoldPlainInto(std::string_view text, std::string &out);
std::string FoldPlain(std::string_view text);
// Unicode capitals in place (utf8proc's upper case of each character): a letter whose capital
// takes more bytes stays as it is, so the text never grows; "ß" has no one-letter capital and
// stays; bytes that are not UTF-8 stay as they are.
void UpperInPlace(char *text);
// The same after the Turkish rule where `turkish`: i's capital is İ (one byte more, within the
// buffer's `size` bytes: a character that no longer fits and those after it are cut), ı's I.
void UpperInPlace(char *text, size_t size, bool turkish);
// The bytes of the first character of text with the combining marks that follow it.
size_t FirstCharacterLength(const char *text);

// One byte per character: characters up to U+00FF as their Latin-1 byte, others dropped
// (accents of a decomposed text are dropped, its base letters kept).
std::string Latin1Projection(std::string_view text);
