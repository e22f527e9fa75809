// expand.cpp - macro expansion.
#include "expand.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr char kTab = 9;
constexpr char kReturn = 13;
constexpr char kBlank = 32;
constexpr char kQuote = '"';

// Compares ranges instead of calling isalpha, so the result does not depend on the locale and the
// bytes of a multi-byte UTF-8 character never count as letters.
bool IsAsciiLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

unsigned char FoldAscii(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? (unsigned char)(c - 'a' + 'A') : c;
}

// The growing result; no size limit but memory, whose end stops the expansion.
struct Output {
    std::string text;
    bool failed = false;

    // Held blanks and the piece go in together. After a failure further calls do nothing, and
    // ExpandMacroText then discards the partial text.
    void Append(size_t blanks, const char *piece, size_t n) {
        if (failed)
            return;
        try {
            text.append(blanks, kBlank).append(piece, n);
        } catch (const std::bad_alloc &) {
            failed = true;
        }
    }
};

// A value must not press keys: a CR or tab in a data file would otherwise reach the target as
// Return or Tab (a name "x\rrm -rf ~\r" typed into a shell runs it). Only the macro's own tab
// and CR are keys; control characters inside values are typed as blanks.
void BlankControls(char *value) {
    // The casts matter where char is signed: the UTF-8 byte 0xC3 would be -61, below a blank, and
    // accented letters would be wiped out.
    for (char *p = value; *p != '\0'; ++p)
        if ((unsigned char)*p < kBlank || (unsigned char)*p == 127)
            *p = kBlank;
}

struct ReadFieldCtx {
    DBHANDLE db;
    int32_t record;
};

int ReadFromDatabase(void *ctx, uint16_t field, std::string *value) {
    auto *c = static_cast<ReadFieldCtx *>(ctx);
    return ReadWholeField(c->db, field, c->record, value);
}

} // namespace

bool MacroWordMatches(const char *word, size_t wordLength, const char *name) {
    size_t nameLength = std::strlen(name);
    size_t n = wordLength < nameLength ? wordLength : nameLength;
    // With the field "Name", both "na" and "NAMES" match, since 2 and 4 bytes are compared.
    for (size_t i = 0; i < n; ++i)
        if (FoldAscii((unsigned char)word[i]) != FoldAscii((unsigned char)name[i]))
            return false;
    return true;
}

bool ExpandMacroText(const char *macro, const MacroFields &fields, std::string *text) {
    Output out;

    size_t pending = 0;
    bool inQuotes = false;
    const char *literal = nullptr;
    std::string value;

    const char *p = macro;
    while (*p != '\0' && !out.failed) {
        const unsigned char c = (unsigned char)*p;
        if (inQuotes) {
            if (c == kQuote) {
                out.Append(pending, literal, size_t(p - literal));
                pending = 0;
                inQuotes = false;
            }
            ++p;
        } else if (c == kTab || c == kReturn) {
            out.Append(0, p, 1);
            pending = 0;
            ++p;
        } else if (c == kBlank) {
            ++pending;
            ++p;
        } else if (c == kQuote) {
            literal = ++p;
            inQuotes = true;
        } else if (IsAsciiLetter(c)) {
            const char *word = p;
            while ((unsigned char)*p > kBlank)
                ++p;
            size_t wordLength = size_t(p - word);
            int field = -1;
            for (uint16_t f = 0; f < fields.Count; ++f) {
                if (MacroWordMatches(word, wordLength, fields.Names[f])) {
                    field = f;
                    break;
                }
            }
            if (field >= 0) {
                value.clear();
                if (fields.read == nullptr || fields.read(fields.ctx, uint16_t(field), &value) == 0)
                    value.clear(); // not delivered: nothing of what was read is typed
                value.resize(std::strlen(value.c_str())); // a value ends at a zero byte
                BlankControls(value.data());
                out.Append(pending, value.data(), value.size());
                pending = 0;
            } else if (*p == kBlank) {
                ++p;
            }
        } else {
            ++p; // digits, punctuation, line feed, bytes above 127
        }
    }
    // Held blanks and an unclosed literal are dropped: nothing of them was appended.
    if (out.failed) {
        text->clear();
        return false;
    }
    *text = std::move(out.text);
    return true;
}

bool ExpandMacro(const char *macro, DBHANDLE db, int32_t record,
                 const std::vector<std::string> &names, std::string *text) {
    // Borrows the strings of names, which must stay unchanged until the expansion returns.
    std::vector<const char *> pointers;
    try {
        for (const std::string &name : names)
            pointers.push_back(name.c_str());
    } catch (const std::bad_alloc &) {
        text->clear();
        return false;
    }
    ReadFieldCtx ctx{db, record};
    MacroFields fields{pointers.data(), uint16_t(pointers.size()), ReadFromDatabase, &ctx};
    return ExpandMacroText(macro, fields, text);
}

char *ExpandMacroText(const char *macro, const MacroFields &fields, size_t *length) {
    std::string expanded;
    // The std::string pointer selects the other overload, so this is no recursion.
    if (!ExpandMacroText(macro, fields, &expanded))
        return nullptr;
    // One byte more for the zero, so an empty result is still a valid block and null means failure
    // only.
    auto *block = static_cast<char *>(std::malloc(expanded.size() + 1));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, expanded.c_str(), expanded.size() + 1);
    if (length != nullptr)
        *length = expanded.size();
    return block;
}

char *ExpandMacro(const char *macro, DBHANDLE db, int32_t record, const char *const *names,
                  uint16_t nameCount, size_t *length) {
    ReadFieldCtx ctx{db, record};
    MacroFields fields{names, nameCount, ReadFromDatabase, &ctx};
    return ExpandMacroText(macro, fields, length);
}

void FreeExpandedText(char *text) {
    std::free(text);
}
