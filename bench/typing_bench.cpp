// typing_bench: typing throughput into a real xterm (`cat > FILE`) on a private Xvfb, through
// the input layer as insertion posts it (three characters, then Yield) and, beside it, with
// `xdotool type --delay 0` on the same 5,000 characters. A run ends when the file holds the
// whole text, or when it has not grown for two seconds (characters were lost).
//
//   typing_bench [RUNS]    prints one line per tool: median characters per second, and
//                          whether the file came out byte for byte as typed.
#include "datapop/input.h"
#include "typingrun.h"
#include "typingtext.h"
#include "xsession.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using typingrun::Clock;
using typingrun::Result;

Result Collect(const std::string &file, const std::string &want, Clock::time_point start) {
    return typingrun::Collect(
        file, want, start, xsession::ReadFile,
        [](const std::function<bool()> &done) { return xsession::WaitFor(done, 120); });
}

Result TypeWithLayer(xsession::Server &x, const std::string &file, const std::string &ansi) {
    Window w = x.StartTarget(file);
    HWND target = ForeignWindowHandle(w);
    SetFocus(target);
    auto start = Clock::now();
    for (size_t i = 0; i < ansi.size(); i += 3) {
        for (size_t j = i; j < ansi.size() && j < i + 3; j++) {
            unsigned char c = ansi[j];
            if (c == '\t' || c == '\r')
                PostMessage(target, WM_KEYDOWN, c, static_cast<LPARAM>(0xC0000001));
            PostMessage(target, WM_CHAR, c, 1);
        }
        Yield();
    }
    return Collect(file, typingtext::ToFile(ansi), start);
}

Result TypeWithXdotool(xsession::Server &x, const std::string &file, const std::string &ansi) {
    Window w = x.StartTarget(file);
    SetFocus(ForeignWindowHandle(w));
    std::string utf8 =
        typingtext::ToFile(ansi); // Return as a line feed: xdotool types it as Return
    auto start = Clock::now();
    xsession::Run({"xdotool", "type", "--delay", "0", utf8});
    return Collect(file, utf8, start);
}

} // namespace

int main(int argc, char **argv) {
    int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    UserInit();
    xsession::Server x;
    if (!x.Start() || !InputInit(INPUT_X11)) {
        std::fprintf(stderr, "typing_bench: cannot start Xvfb and the input layer\n");
        return 1;
    }
    const std::string ansi = typingtext::Make(5000);
    const std::string file = std::string(DATAPOP_BENCH_OUT) + "/typing_target.txt";
    std::printf("%zu characters, %zu bytes of UTF-8 expected in the file, %d runs each\n",
                ansi.size(), typingtext::ToFile(ansi).size(), runs);
    typingrun::PrintTable(
        ansi.size(), runs,
        {{"input layer (3 + Yield)", [&] { return TypeWithLayer(x, file, ansi); }},
         {"xdotool type --delay 0", [&] { return TypeWithXdotool(x, file, ansi); }}});
    InputShutdown();
    return 0;
}
