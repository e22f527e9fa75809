// The host seam and the message function.
#include "hostui.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const HostUi kSilent{};
const HostUi *g_ui = &kSilent;

// The message box text holds at most 127 characters and a zero byte.
constexpr size_t kMessageMax = 127;
constexpr size_t kReasonMax = 255; // a driver's reason, e.g. a server's error message
// A string of the language module holds at most 254 characters.
constexpr int kStringMax = 254;

// printf-style, but the string comes from a file on disk: only the first "%s" (text) or
// "%d"/"%i"/"%u"/"%ld"... (number) takes the argument, "%%" gives one percent sign, and every
// other conversion is copied as it stands, so that no string can read beyond its argument.
std::string Format(const char *fmt, const char *text, long number) {
    std::string out;
    bool used = false;
    for (const char *p = fmt; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            ++p;
            continue;
        }
        const char *q = p + 1;
        while (*q == '-' || *q == '+' || *q == ' ' || *q == '0' || *q == '#')
            ++q;
        int width = 0;
        while (*q >= '0' && *q <= '9' && width < 1000)
            width = width * 10 + (*q++ - '0');
        while (*q >= '0' && *q <= '9')
            ++q;
        while (*q == 'l' || *q == 'h')
            ++q;
        bool isText = *q == 's', isNum = *q == 'd' || *q == 'i' || *q == 'u';
        if (used || !(isText || isNum)) {
            out += *p;
            continue;
        }
        used = true;
        std::string arg;
        if (isText) {
            arg = text ? text : "";
        } else {
            char num[32];
            if (*q == 'u')
                std::snprintf(num, sizeof num, "%lu", static_cast<unsigned long>(number));
            else
                std::snprintf(num, sizeof num, "%ld", number);
            arg = num;
        }
        bool left = std::memchr(p + 1, '-', static_cast<size_t>(q - p - 1)) != nullptr;
        size_t pad =
            arg.size() < static_cast<size_t>(width) ? static_cast<size_t>(width) - arg.size() : 0;
        if (!left)
            out.append(pad, ' ');
        out += arg;
        if (left)
            out.append(pad, ' ');
        if (out.size() > 4 * kMessageMax)
            break; // far past the cut already
        p = q;
    }
    return out;
}

void Show(uint16_t id, const char *text, long number, const char *reason = nullptr) {
    const HostUi &ui = GetHostUi();
    char fmt[kStringMax + 1] = "";
    if (ui.loadString)
        ui.loadString(ui.ctx, id, fmt, sizeof fmt);
    fmt[kStringMax] = 0;
    std::string msg = Format(fmt, text, number);
    if (msg.size() > kMessageMax)
        msg.resize(kMessageMax);
    // The driver's or server's own words (in theirs), under a heading in the user's language.
    if (reason && *reason) {
        char heading[kStringMax + 1] = "";
        if (ui.loadString)
            ui.loadString(ui.ctx, IDS_REASON, heading, sizeof heading);
        msg += "\n\n" + std::string(*heading ? heading : "Reason:") + "\n" +
               std::string(reason).substr(0, kReasonMax);
    }
    if (ui.messageBox)
        ui.messageBox(ui.ctx, msg.c_str());
}

} // namespace

const HostUi &GetHostUi() {
    return *g_ui;
}

void SetHostUi(const HostUi *ui) {
    g_ui = ui ? ui : &kSilent;
}

std::string DefaultFieldName(uint16_t field) {
    const HostUi &ui = GetHostUi();
    char fmt[kStringMax + 1] = "";
    if (ui.loadString)
        ui.loadString(ui.ctx, IDS_DEFAULTFIELD, fmt, sizeof fmt);
    fmt[kStringMax] = 0;
    std::string number = std::to_string(unsigned(field) + 1);
    return Format(*fmt ? fmt : "Field %s", number.c_str(), 0);
}

void ShowMessage(uint16_t id, const char *arg) {
    Show(id, arg, 0);
}

void ShowMessageWithReason(uint16_t id, const char *arg, const char *reason) {
    Show(id, arg, 0, reason);
}

void ShowMessageNumber(uint16_t id, long number) {
    Show(id, nullptr, number);
}

WaitCursor::WaitCursor() {
    const HostUi &ui = GetHostUi();
    if (ui.waitCursorBegin)
        ui.waitCursorBegin(ui.ctx);
}

WaitCursor::~WaitCursor() {
    const HostUi &ui = GetHostUi();
    if (ui.waitCursorEnd)
        ui.waitCursorEnd(ui.ctx);
}
