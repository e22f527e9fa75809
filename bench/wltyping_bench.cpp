// wltyping_bench: typing throughput into foot (`cat > FILE`) on a private headless sway,
// through the input layer's wlroots backend as insertion posts it (three characters, then
// Yield) and, beside it, with `wtype` given the same 5,000 characters. A run ends when the
// file holds the whole text, or when it has not grown for two seconds (characters were lost).
//
//   wltyping_bench [RUNS]  prints one line per tool: median characters per second, and how
//                          many runs came out byte for byte as typed.
#include "datapop/input.h"
#include "swaysession.h"
#include "typingrun.h"
#include "typingtext.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using typingrun::Clock;
using typingrun::Result;

void Pump() {
    QCoreApplication::processEvents();
}

Result Collect(const std::string &file, const std::string &want, Clock::time_point start) {
    return typingrun::Collect(
        file, want, start, drvtest::ReadFile,
        [](const std::function<bool()> &done) { return swaysession::WaitFor(done, 120, Pump); });
}

Result TypeWithLayer(swaysession::Sway &sway, const std::string &file, const std::string &ansi) {
    if (!sway.StartTarget(file))
        return {};
    HWND target = ForeignWindowHandle(1); // the window that had the focus before ours
    SetFocus(target);
    std::string utf8 = typingtext::ToFile(ansi);
    std::replace(utf8.begin(), utf8.end(), '\n', '\r'); // insertion's Return
    auto start = Clock::now();
    typingtext::PostUtf8(target, utf8);
    return Collect(file, typingtext::ToFile(ansi), start);
}

Result TypeWithWtype(swaysession::Sway &sway, const std::string &file, const std::string &ansi) {
    if (!sway.StartTarget(file))
        return {};
    std::string utf8 = typingtext::ToFile(ansi); // wtype types a line feed as Return
    auto start = Clock::now();
    sway.Spawn({"wtype", utf8});
    return Collect(file, utf8, start);
}

} // namespace

int main(int argc, char **argv) {
    int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    swaysession::Sway sway;
    if (!sway.Start()) {
        std::fprintf(stderr, "wltyping_bench: cannot start sway\n");
        return 1;
    }
    setenv("WAYLAND_DISPLAY", sway.display().c_str(), 1);
    UserInit();
    if (!InputInit(INPUT_WLROOTS)) {
        std::fprintf(stderr, "wltyping_bench: the wlroots backend does not start\n");
        return 1;
    }
    const std::string ansi = typingtext::Make(5000);
    const std::string file = sway.path("typing_target.txt");
    std::printf("%zu characters, %zu bytes of UTF-8 expected in the file, %d runs each\n",
                ansi.size(), typingtext::ToFile(ansi).size(), runs);
    typingrun::PrintTable(
        ansi.size(), runs,
        {{"input layer (3 + Yield)", [&] { return TypeWithLayer(sway, file, ansi); }},
         {"wtype", [&] { return TypeWithWtype(sway, file, ansi); }}});
    InputShutdown();
    return 0;
}
