// typing_bench: typing throughput into a real xterm (`cat > FILE`) on a private Xvfb, through
// the input layer as insertion posts it (three characters, then Yield) and, beside it, with
// `xdotool type --delay 0` on the same 5,000 characters. A run ends when the file holds the
// whole text, or when it has not grown for two seconds (characters were lost).
//
//   typing_bench [RUNS]    prints one line per tool: median characters per second, and
//                          whether the file came out byte for byte as typed.
#include "datapop/input.h"
#include "typingtext.h"
#include "xsession.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Result {
    double seconds = 0;
    size_t bytes = 0;
    bool exact = false;
};

// Waits for `want` to arrive in `file`; the clock stops at the last growth.
Result Collect(const std::string &file, const std::string &want, Clock::time_point start) {
    Result r;
    auto lastGrowth = Clock::now();
    size_t size = 0;
    xsession::WaitFor(
        [&] {
            size_t now = xsession::ReadFile(file).size();
            if (now != size) {
                size = now;
                lastGrowth = Clock::now();
            }
            return size >= want.size() || Clock::now() - lastGrowth > std::chrono::seconds(2);
        },
        120);
    std::string got = xsession::ReadFile(file);
    r.seconds = std::chrono::duration<double>(lastGrowth - start).count();
    r.bytes = got.size();
    r.exact = got == want;
    return r;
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

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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
    std::printf("%-26s %12s %10s %s\n", "tool", "chars/s", "exact", "bytes in file (last run)");
    struct Tool {
        const char *name;
        Result (*fn)(xsession::Server &, const std::string &, const std::string &);
    } tools[] = {{"input layer (3 + Yield)", TypeWithLayer},
                 {"xdotool type --delay 0", TypeWithXdotool}};
    for (const Tool &t : tools) {
        std::vector<double> cps;
        int exact = 0;
        size_t bytes = 0;
        for (int i = 0; i < runs; i++) {
            Result r = t.fn(x, file, ansi);
            cps.push_back(ansi.size() / std::max(r.seconds, 1e-6));
            exact += r.exact;
            bytes = r.bytes;
        }
        std::printf("%-26s %12.0f %7d/%-2d %zu\n", t.name, Median(cps), exact, runs, bytes);
    }
    InputShutdown();
    return 0;
}
