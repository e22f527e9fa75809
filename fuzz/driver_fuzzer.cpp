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

// Formats of two files: the input then begins with the companion's length (16-bit little-
// endian) and its bytes, and the rest is the data file. The companion is named as the data
// file with its last character replaced.
struct Companion {
    const char *ext;
    char last;
};
const Companion kCompanions[] = {
    {".SBD", 'C'}, // Super DB2 catalog
};

void WriteFile(const std::string &path, const uint8_t *data, size_t size) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return;
    fwrite(data, 1, size, f);
    fclose(f);
}

// Whether this process holds a descriptor on the data file or its companion. The descriptors
// are looked up by path: the sanitizers' symbolizer opens pipes of its own during a run.
bool DataFileOpen() {
    DIR *d = opendir("/proc/self/fd");
    if (!d)
        return false;
    bool open = false;
    char link[4096];
    while (dirent *e = readdir(d)) {
        std::string fd = std::string("/proc/self/fd/") + e->d_name;
        ssize_t n = readlink(fd.c_str(), link, sizeof link - 1);
        if (n <= 0)
            continue;
        link[n] = 0;
        if (g_path == link || (!g_companion.empty() && g_companion == link))
            open = true;
    }
    closedir(d);
    return open;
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
    const char *ext = mask ? strchr(mask, '.') : nullptr;
    const char *tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/driverfuzz-XXXXXX";
    if (!mkdtemp(dir.data()))
        Fault("cannot create a temporary folder");
    if (char *real = realpath(dir.c_str(), nullptr)) { // as /proc/self/fd names it
        dir = real;
        free(real);
    }
    g_path = dir + "/FUZZ" + (ext ? ext : "");
    for (const Companion &c : kCompanions)
        if (ext && strcmp(ext, c.ext) == 0) {
            g_companion = g_path;
            g_companion.back() = c.last;
        }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const size_t total = size; // the data file and its companion
    if (!g_companion.empty()) {
        size_t n = size < 2 ? 0 : std::min<size_t>(size - 2, data[0] | data[1] << 8);
        WriteFile(g_companion, data + (size < 2 ? size : 2), n);
        size_t skip = size < 2 ? size : 2 + n;
        data += skip;
        size -= skip;
    }
    WriteFile(g_path, data, size);
    drive::Checks checks{[](const char *what) { Fault(what); }, DataFileOpen};
    drive::Drive(_SERVICEPROC, g_path, total, checks);
    return 0;
}
