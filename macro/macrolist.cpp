// macrolist.cpp - the macro list and the macro file.
//
// File layout, little-endian, no signature or count:
//   offset 0, 2 bytes: current macro index, signed (-1 = none)
//   then records up to the end of the file:
//     16 bytes  name, zero-terminated (bytes after the zero ignored, written as zero)
//      2 bytes  L, text length with its zero (0 for a text never set)
//  L + 1 bytes  the text and its zero; for L > 0 one more byte (written as zero)
#include "macrolist.h"

#include "datapop/kernel.h"
#include "text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kIndexSize = 2;
constexpr size_t kLengthSize = 2;

std::vector<std::unique_ptr<MACRO>> g_Macros;
int16_t g_Current = -1;

// A record with no name and an empty text never set; null without memory.
std::unique_ptr<MACRO> MakeMacro() {
    std::unique_ptr<MACRO> macro(new (std::nothrow) MACRO{});
    if (macro)
        macro->Text = macro->Storage.data();
    return macro;
}

// The record's text becomes text (the caller's copy: the one place memory can run out).
void StoreText(MACRO *macro, std::string text) {
    macro->Storage.swap(text);
    macro->Text = macro->Storage.data();
}

// The record joins the end of the list; false without memory (the record goes).
bool Append(std::unique_ptr<MACRO> macro) {
    try {
        g_Macros.push_back(std::move(macro));
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// A text of the file in UTF-8 (the rule in macrolist.h).
std::string FromFile(std::string_view bytes) {
    bool wide = false;
    if (IsUtf8(bytes, &wide) && wide)
        return std::string(bytes);
    return Cp1252ToUtf8(bytes);
}

// A text as the file holds it (the rule in macrolist.h).
std::string ToFile(std::string_view text) {
    std::string ansi;
    bool wide = false;
    if (Utf8ToCp1252(text, &ansi) && !(IsUtf8(ansi, &wide) && wide))
        return ansi;
    return std::string(text);
}

// The first 15 characters of the first `length` bytes of src, up to a zero byte, and fewer
// when the name would not fit the file's 15 bytes (in UTF-8): it always comes back whole.
void CopyName(char *dest, const char *src, size_t length) {
    size_t n = 0, chars = 0;
    while (n < length && src[n] != '\0') {
        size_t next = n + 1;
        while (next < length && (static_cast<unsigned char>(src[next]) & 0xC0) == 0x80)
            ++next;
        if (chars == MACRO_NAME_CHARS || next >= MACRO_NAME_BYTES)
            break;
        ++chars;
        n = next;
    }
    while (n && ToFile(std::string_view(src, n)).size() > MACRO_NAME_SIZE - 1) {
        do
            --n;
        while (n && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80);
    }
    std::memcpy(dest, src, n);
    std::memset(dest + n, 0, MACRO_NAME_BYTES - n);
}

// The file's bytes, read once; records are taken from them front to back.
struct Input {
    const unsigned char *at;
    size_t left;
    // Copies up to n bytes; answers the bytes copied (less only at the end).
    size_t Take(void *dest, size_t n) {
        size_t got = n < left ? n : left;
        std::memcpy(dest, at, got);
        at += got;
        left -= got;
        return got;
    }
};

// Reads up to n bytes, retrying short reads; answers the bytes read (less only at the end).
size_t ReadFull(int fd, void *buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t got = ::read(fd, static_cast<char *>(buf) + done, n - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += size_t(got);
    }
    return done;
}

// One record of the file: false at the end of the file or of its sound part.
bool ReadRecord(Input &in, bool &more) {
    more = false;
    unsigned char header[MACRO_NAME_SIZE + kLengthSize];
    if (in.Take(header, sizeof header) != sizeof header)
        return false; // the end, or a file that ends inside a record's name or length
    std::unique_ptr<MACRO> macro = MakeMacro();
    if (!macro)
        return false;
    const char *raw = reinterpret_cast<const char *>(header);
    std::string name = FromFile(std::string_view(raw, strnlen(raw, MACRO_NAME_SIZE - 1)));
    CopyName(macro->Name, name.c_str(), name.size());
    uint16_t length = uint16_t(header[MACRO_NAME_SIZE] | (header[MACRO_NAME_SIZE + 1] << 8));

    // L + 1 bytes follow; the string's own terminator keeps a text without its zero a string.
    size_t stored = size_t(length) + 1;
    try {
        std::string text(stored, '\0');
        size_t got = in.Take(text.data(), stored);
        // The length decides where the text ends; a text that runs past the end of the file is
        // kept as far as it is there, and loading stops after it.
        more = got == stored;
        if (length == 0)
            text[0] = '\0';
        else if (more)
            text[length - 1] = '\0';
        text.resize(std::strlen(text.c_str()));
        if (!text.empty())
            text = FromFile(text);
        StoreText(macro.get(), std::move(text));
    } catch (const std::bad_alloc &) {
        more = false;
        return false;
    }
    macro->TextLength = length == 0 ? 0 : uint16_t(std::strlen(macro->Text) + 1);
    if (!Append(std::move(macro))) {
        more = false;
        return false;
    }
    return true;
}

} // namespace

int MacroCount() {
    return int(g_Macros.size());
}

MACRO *MacroAtIndex(int index) {
    if (index < 0 || size_t(index) >= g_Macros.size())
        return nullptr;
    return g_Macros[size_t(index)].get();
}

int MacroIndex(const MACRO *macro) {
    for (size_t i = 0; i < g_Macros.size(); ++i)
        if (g_Macros[i].get() == macro)
            return int(i);
    return -1;
}

int16_t CurrentMacroIndex() {
    return g_Current;
}

void SetCurrentMacroIndex(int16_t index) {
    g_Current = index;
}

MACRO *CurrentMacro() {
    return MacroAtIndex(g_Current);
}

MACRO *NewMacro(const char *databasePath) {
    std::unique_ptr<MACRO> owned = MakeMacro();
    MACRO *macro = owned.get();
    if (macro == nullptr)
        return nullptr;
    const char *name = databasePath != nullptr ? databasePath : "";
    if (const char *slash = std::strrchr(name, '/'))
        name = slash + 1;
    CopyName(macro->Name, name, std::strcspn(name, "."));
    if (!Append(std::move(owned)))
        return nullptr;
    g_Current = int16_t(g_Macros.size() - 1);
    return macro;
}

void RemoveMacro(MACRO *macro) {
    int index = MacroIndex(macro);
    if (index < 0)
        return;
    g_Macros.erase(g_Macros.begin() + index);
}

void DiscardMacros() {
    g_Macros.clear();
}

void SetMacroName(MACRO *macro, const char *name) {
    CopyName(macro->Name, name, std::strlen(name));
}

bool SetMacroText(MACRO *macro, const char *text) {
    size_t length = std::strlen(text) + 1;
    if (length > UINT16_MAX)
        return false;
    try {
        StoreText(macro, text);
    } catch (const std::bad_alloc &) {
        return false;
    }
    macro->TextLength = uint16_t(length);
    return true;
}

bool LoadMacroFile(const char *path, bool *refused) {
    if (refused != nullptr)
        *refused = false;
    DiscardMacros();
    // Without O_NONBLOCK a FIFO at the name would hold the program here.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (refused != nullptr)
            *refused = errno != ENOENT && errno != ENOTDIR;
        return false;
    }
    struct stat st;
    std::string bytes;
    bool regular =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= MACRO_FILE_MAX;
    if (regular) {
        bytes.resize(size_t(st.st_size));
        bytes.resize(ReadFull(fd, bytes.data(), bytes.size()));
    }
    ::close(fd);
    if (!regular) {
        if (refused != nullptr)
            *refused = true;
        return false;
    }
    Input in{reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()};
    unsigned char index[kIndexSize];
    if (in.Take(index, kIndexSize) == kIndexSize) {
        g_Current = int16_t(uint16_t(index[0] | (index[1] << 8)));
        bool more = true;
        while (more && g_Macros.size() < MACRO_COUNT_MAX && ReadRecord(in, more)) {
        }
    } else {
        g_Current = -1;
    }
    return true;
}

bool SaveMacroFile(const char *path) {
    std::string out;
    uint16_t current = uint16_t(g_Current);
    out.push_back(char(current & 0xFF));
    out.push_back(char(current >> 8));
    for (const std::unique_ptr<MACRO> &macro : g_Macros) {
        char name[MACRO_NAME_SIZE] = {};
        std::string stored = ToFile(macro->Name);
        size_t n = std::min(stored.size(), MACRO_NAME_SIZE - 1);
        while (n < stored.size() && n && (static_cast<unsigned char>(stored[n]) & 0xC0) == 0x80)
            --n; // a UTF-8 name cut before a character that does not fit
        std::memcpy(name, stored.data(), n);
        out.append(name, MACRO_NAME_SIZE);
        if (macro->TextLength == 0) {
            out.append(3, '\0'); // L = 0 and one zero byte
            continue;
        }
        std::string text = ToFile(macro->Text);
        size_t length = std::min(text.size() + 1, size_t(UINT16_MAX));
        out.push_back(char(length & 0xFF));
        out.push_back(char(length >> 8));
        // Text bytes up to L - 1 and its zero, then the spare zero byte.
        out.append(text, 0, length - 1);
        out.append(2, '\0');
    }
    return ReplacePrivateFile(path, {out});
}
