// Output that reaches a terminal: values are outside input, and a terminal acts on the control
// characters in them (ESC sequences set the window title, clear the screen or make the terminal
// answer a query as if typed; BEL rings). Those are shown as visible escapes there; a pipe or a
// file gets the bytes as they are.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli.h"

namespace {

bool IsTerminal(FILE *to) {
    static const bool out = isatty(STDOUT_FILENO) == 1;
    static const bool err = isatty(STDERR_FILENO) == 1;
    return to == stdout ? out : to == stderr ? err : false;
}

// The escape of one control byte; tab and line feed are the formats' own and stay.
void AppendEscape(std::string *out, unsigned char c) {
    static const char kHex[] = "0123456789abcdef";
    static const char kLetters[] = "a\x07"
                                   "b\x08"
                                   "v\x0b"
                                   "f\x0c"
                                   "r\x0d"
                                   "e\x1b"; // letter, byte
    for (const char *l = kLetters; *l; l += 2)
        if (static_cast<unsigned char>(l[1]) == c) {
            *out += '\\';
            *out += l[0];
            return;
        }
    *out += "\\x";
    *out += kHex[c >> 4];
    *out += kHex[c & 15];
}

bool IsControl(unsigned char c) {
    return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F;
}

} // namespace

std::string TerminalText(const char *text, size_t length) {
    std::string out;
    out.reserve(length + 16);
    for (size_t i = 0; i < length; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (IsControl(c)) {
            AppendEscape(&out, c);
        } else if (c == 0xC2 && i + 1 < length &&
                   (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) {
            // U+0080..U+009F, the C1 controls (CSI is U+009B), which some terminals obey too.
            static const char kHex[] = "0123456789abcdef";
            auto d = static_cast<unsigned char>(text[++i]);
            out += "\\u00";
            out += kHex[d >> 4];
            out += kHex[d & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void WriteOut(FILE *to, const char *text, size_t length) {
    if (!IsTerminal(to)) {
        std::fwrite(text, 1, length, to);
        return;
    }
    size_t i = 0;
    while (i < length) {
        auto c = static_cast<unsigned char>(text[i]);
        if (IsControl(c) || c == 0xC2)
            break;
        ++i;
    }
    if (i == length) {
        std::fwrite(text, 1, length, to);
        return;
    }
    std::fwrite(text, 1, i, to);
    std::string shown = TerminalText(text + i, length - i);
    std::fwrite(shown.data(), 1, shown.size(), to);
}

void WriteLine(FILE *to, const std::string &text) {
    std::string line = "datapop: " + text;
    WriteOut(to, line.data(), line.size());
    std::fputc('\n', to);
}
