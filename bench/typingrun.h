// typingrun.h - what the two typing benchmarks share: a run's result, collecting the typed
// file until it is complete or stops growing, and the table of medians and exact runs.
#ifndef DATAPOP_BENCH_TYPINGRUN_H
#define DATAPOP_BENCH_TYPINGRUN_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace typingrun {

using Clock = std::chrono::steady_clock;

struct Result {
    double seconds = 0;
    size_t bytes = 0;
    bool exact = false;
};

// Waits for `want` to arrive in `file` (read through `read`, waiting through `waitFor`, which
// keeps the caller's event loop running); the clock stops at the last growth, and two seconds
// without growth end the run (characters were lost).
inline Result Collect(const std::string &file, const std::string &want, Clock::time_point start,
                      const std::function<std::string(const std::string &)> &read,
                      const std::function<bool(const std::function<bool()> &)> &waitFor) {
    Result r;
    auto lastGrowth = Clock::now();
    size_t size = 0;
    waitFor([&] {
        size_t now = read(file).size();
        if (now != size) {
            size = now;
            lastGrowth = Clock::now();
        }
        return size >= want.size() || Clock::now() - lastGrowth > std::chrono::seconds(2);
    });
    std::string got = read(file);
    r.seconds = std::chrono::duration<double>(lastGrowth - start).count();
    r.bytes = got.size();
    r.exact = got == want;
    return r;
}

// Runs each tool `runs` times on `chars` characters and prints its line of the table.
inline void PrintTable(size_t chars, int runs,
                       const std::vector<std::pair<const char *, std::function<Result()>>> &tools) {
    std::printf("%-26s %12s %10s %s\n", "tool", "chars/s", "exact", "bytes in file (last run)");
    for (const auto &t : tools) {
        std::vector<double> cps;
        int exact = 0;
        size_t bytes = 0;
        for (int i = 0; i < runs; i++) {
            Result r = t.second();
            cps.push_back(double(chars) / std::max(r.seconds, 1e-6));
            exact += r.exact;
            bytes = r.bytes;
        }
        std::sort(cps.begin(), cps.end());
        std::printf("%-26s %12.0f %7d/%-2d %zu\n", t.first, cps[cps.size() / 2], exact, runs,
                    bytes);
    }
}

} // namespace typingrun

#endif
