// driver_fuzzer.cpp - one libFuzzer harness for every driver library.
//
// Linked with one driver's objects (add_driver builds fuzz_<lib> in the fuzz build). Each input
// is written to a temporary file named with the driver's extension (two files for the formats
// in kCompanions) and driven through the host's call order by drive.h, which also names the
// protocol faults the harness stops on.
#include "drive.h"
#include "svcproto.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::string g_path;
std::string g_companion; // set for formats whose data file needs a second file beside it
#ifdef DRIVE_MEMO
// The dBase memo harness: every input carries the table's memo file, named .DBT (dBase III and
// IV blocks) or, with the top bit of its length set, .FPT (FoxPro's), which the driver tells
// apart by the name alone.
std::string g_foxMemo;
constexpr uint16_t kFoxMemoBit = 0x8000;
#endif

// Whether the data file or its companion is still open.
bool DataFileOpen() {
    std::vector<std::string> files{g_path};
    if (!g_companion.empty())
        files.push_back(g_companion);
#ifdef DRIVE_MEMO
    files.push_back(g_foxMemo);
#endif
    return drive::AnyOpen(files);
}

[[noreturn]] void Fault(const char *what) {
    fprintf(stderr, "driver fault: %s\n", what);
    abort();
}

intptr_t Call(uint16_t message, uint16_t field = 0, int32_t index = 0, char *buffer = nullptr,
              uint16_t count = 0) {
    return _SERVICEPROC(message, field, index, buffer, count);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (!LIBMAIN(nullptr, 0, DRV_HEAPSIZE, ""))
        Fault("LIBMAIN refused HeapSize 4096");
    Call(SVC_INIT);
    const char *mask = reinterpret_cast<const char *>(Call(SVC_EXTENSION));
    const char *dot = mask ? strchr(mask, '.') : nullptr;
    std::string ext = dot ? std::string(dot, strcspn(dot, ";")) : ""; // the first of a list
    const char *tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/driverfuzz-XXXXXX";
    if (!mkdtemp(dir.data()))
        Fault("cannot create a temporary folder");
    if (char *real = realpath(dir.c_str(), nullptr)) { // as /proc/self/fd names it
        dir = real;
        free(real);
    }
    g_path = dir + "/FUZZ" + ext;
    for (const drive::Companion &c : drive::kCompanions)
        if (ext == c.ext) {
            g_companion = g_path;
            g_companion.back() = c.last;
        }
#ifdef DRIVE_MEMO
    g_companion = dir + "/FUZZ.DBT";
    g_foxMemo = dir + "/FUZZ.FPT";
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const size_t total = size; // the data file and its companion
    if (!g_companion.empty()) {
        size_t word = size < 2 ? 0 : data[0] | data[1] << 8;
        std::string companion = g_companion;
#ifdef DRIVE_MEMO
        if (word & kFoxMemoBit)
            companion = g_foxMemo;
        unlink((companion == g_foxMemo ? g_companion : g_foxMemo).c_str());
        word &= ~size_t(kFoxMemoBit);
#endif
        size_t n = std::min<size_t>(size < 2 ? 0 : size - 2, word);
        drive::WriteBytes(companion, data + (size < 2 ? size : 2), n);
        size_t skip = size < 2 ? size : 2 + n;
        data += skip;
        size -= skip;
    }
    drive::WriteBytes(g_path, data, size);
    drive::Checks checks{[](const char *what) { Fault(what); }, DataFileOpen};
    drive::Drive(_SERVICEPROC, g_path, total, checks);
    return 0;
}
