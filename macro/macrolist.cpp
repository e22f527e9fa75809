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

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kIndexSize = 2;
constexpr size_t kLengthSize = 2;

std::vector<MACRO *> g_Macros;
int16_t g_Current = -1;

void FreeMacro(MACRO *macro) {
    if (macro != nullptr) {
        std::free(macro->Text);
        std::free(macro);
    }
}

MACRO *AllocMacro() {
    auto *macro = static_cast<MACRO *>(std::calloc(1, sizeof(MACRO)));
    if (macro == nullptr)
        return nullptr;
    macro->Text = static_cast<char *>(std::calloc(1, 1));
    if (macro->Text == nullptr) {
        std::free(macro);
        return nullptr;
    }
    return macro;
}

bool Append(MACRO *macro) {
    try {
        g_Macros.push_back(macro);
    } catch (...) {
        return false;
    }
    return true;
}

void CopyName(char *dest, const char *src, size_t length) {
    size_t n = 0;
    while (n < length && n < MACRO_NAME_SIZE - 1 && src[n] != '\0') {
        dest[n] = src[n];
        ++n;
    }
    std::memset(dest + n, 0, MACRO_NAME_SIZE - n);
}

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
bool ReadRecord(int fd, bool &more) {
    more = false;
    unsigned char header[MACRO_NAME_SIZE + kLengthSize];
    if (ReadFull(fd, header, sizeof header) != sizeof header)
        return false; // the end, or a file that ends inside a record's name or length
    MACRO *macro = AllocMacro();
    if (macro == nullptr)
        return false;
    CopyName(macro->Name, reinterpret_cast<const char *>(header), MACRO_NAME_SIZE);
    uint16_t length = uint16_t(header[MACRO_NAME_SIZE] | (header[MACRO_NAME_SIZE + 1] << 8));

    // L + 1 bytes follow; one more zero keeps a text without its terminator a string.
    size_t stored = size_t(length) + 1;
    char *text = static_cast<char *>(std::calloc(stored + 1, 1));
    if (text == nullptr) {
        FreeMacro(macro);
        return false;
    }
    std::free(macro->Text);
    macro->Text = text;
    size_t got = ReadFull(fd, text, stored);
    // The length decides where the text ends; a text that runs past the end of the file is
    // kept as far as it is there, and loading stops after it.
    more = got == stored;
    if (length == 0)
        text[0] = '\0';
    else if (more)
        text[length - 1] = '\0';
    macro->TextLength = length == 0 ? 0 : uint16_t(std::strlen(text) + 1);
    if (!Append(macro)) {
        FreeMacro(macro);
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
    return g_Macros[size_t(index)];
}

int MacroIndex(const MACRO *macro) {
    for (size_t i = 0; i < g_Macros.size(); ++i)
        if (g_Macros[i] == macro)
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
    MACRO *macro = AllocMacro();
    if (macro == nullptr)
        return nullptr;
    const char *name = databasePath != nullptr ? databasePath : "";
    if (const char *slash = std::strrchr(name, '/'))
        name = slash + 1;
    CopyName(macro->Name, name, std::strcspn(name, "."));
    if (!Append(macro)) {
        FreeMacro(macro);
        return nullptr;
    }
    g_Current = int16_t(g_Macros.size() - 1);
    return macro;
}

void RemoveMacro(MACRO *macro) {
    int index = MacroIndex(macro);
    if (index < 0)
        return;
    g_Macros.erase(g_Macros.begin() + index);
    FreeMacro(macro);
}

void DiscardMacros() {
    for (MACRO *macro : g_Macros)
        FreeMacro(macro);
    g_Macros.clear();
}

void SetMacroName(MACRO *macro, const char *name) {
    CopyName(macro->Name, name, MACRO_NAME_SIZE - 1);
}

bool SetMacroText(MACRO *macro, const char *text) {
    size_t length = std::strlen(text) + 1;
    if (length > UINT16_MAX)
        return false;
    // The block has room for the byte written after the zero in the file.
    char *block = static_cast<char *>(std::calloc(length + 1, 1));
    if (block == nullptr)
        return false;
    std::memcpy(block, text, length);
    std::free(macro->Text);
    macro->Text = block;
    macro->TextLength = uint16_t(length);
    return true;
}

bool LoadMacroFile(const char *path) {
    DiscardMacros();
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    unsigned char index[kIndexSize];
    if (ReadFull(fd, index, kIndexSize) == kIndexSize) {
        g_Current = int16_t(uint16_t(index[0] | (index[1] << 8)));
        bool more = true;
        while (more && ReadRecord(fd, more)) {
        }
    } else {
        g_Current = -1;
    }
    ::close(fd);
    return true;
}

bool SaveMacroFile(const char *path) {
    std::string out;
    uint16_t current = uint16_t(g_Current);
    out.push_back(char(current & 0xFF));
    out.push_back(char(current >> 8));
    for (const MACRO *macro : g_Macros) {
        char name[MACRO_NAME_SIZE] = {};
        CopyName(name, macro->Name, MACRO_NAME_SIZE - 1);
        out.append(name, MACRO_NAME_SIZE);
        uint16_t length = macro->TextLength;
        out.push_back(char(length & 0xFF));
        out.push_back(char(length >> 8));
        if (length == 0) {
            out.push_back('\0');
        } else {
            // Text bytes up to L - 1 and its zero, then the spare zero byte.
            size_t have = std::strlen(macro->Text);
            size_t chars = size_t(length) - 1;
            out.append(macro->Text, have < chars ? have : chars);
            if (have < chars)
                out.append(chars - have, '\0');
            out.append(2, '\0');
        }
    }
    return ReplaceFile(path, {out});
}
