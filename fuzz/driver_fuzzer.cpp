// driver_fuzzer.cpp - one libFuzzer harness for every driver library.
//
// Linked with one driver's objects (add_driver builds fuzz_<lib> in the fuzz build). Each input
// is written to a temporary file named with the driver's extension (two files for the formats
// in kCompanions) and the driver is driven through the host's call order: open, record count,
// field count, flags, locator size, the record count or scan when the driver needs one, every
// field name, every field of the first records, close. Besides the sanitizers, the harness stops on
// what the protocol forbids: a write behind Count + 1 bytes or behind the locator table, a stored
// text without its zero byte, an answer other than 0 from a field beyond the field count, a file
// left open.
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

const long kMaxRecords = 1L << 20; // locator tables beyond this are not worth the memory
const long kFirstRecords = 50;
const uint16_t kValueCounts[] = {40, 250};
const unsigned char kGuard = 0xA5;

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

// A text service with a buffer of exactly Count + 1 bytes and one guard byte behind it.
void CallText(uint16_t message, uint16_t field, int32_t index, uint16_t count, bool beyond) {
    std::vector<unsigned char> buf(count + 2u, kGuard);
    intptr_t r = Call(message, field, index, reinterpret_cast<char *>(buf.data()), count);
    if (buf[count + 1u] != kGuard)
        Fault("wrote behind Count + 1 bytes");
    if (r != 0 && r != 1)
        Fault("text service answered neither 0 nor 1");
    if (r == 1 && !memchr(buf.data(), 0, count + 1u))
        Fault("stored text has no zero byte within Count + 1 bytes");
    if (beyond && r != 0)
        Fault("a field beyond the field count answered nonzero");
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
    if (!g_companion.empty()) {
        size_t n = size < 2 ? 0 : std::min<size_t>(size - 2, data[0] | data[1] << 8);
        WriteFile(g_companion, data + (size < 2 ? size : 2), n);
        size_t skip = size < 2 ? size : 2 + n;
        data += skip;
        size -= skip;
    }
    WriteFile(g_path, data, size);

    Call(SVC_INIT);
    std::string path = g_path;
    if ((uint16_t)Call(SVC_OPEN, 0, 0, path.data()) == 0) {
        if (DataFileOpen())
            Fault("a failed SVC_OPEN left the file open");
        return 0;
    }
    long records = (int32_t)Call(SVC_RECORDCOUNT);
    uint16_t fields = (uint16_t)Call(SVC_FIELDCOUNT);
    uint16_t flags = (uint16_t)Call(SVC_FLAGS);

    std::vector<int32_t> index;
    if (!(flags & SVCF_RECNO)) {
        uint16_t size = (uint16_t)Call(SVC_LOCATORSIZE);
        if (size != 2 && size != 4)
            Fault("locator size is neither 2 nor 4");
        if (records == -1)
            records = (int32_t)Call(SVC_COUNTRECORDS);
        if (records >= 0 && records <= kMaxRecords) {
            size_t bytes = (size_t)(records + 1) * size;
            std::vector<unsigned char> table(bytes + 1, 0);
            table[bytes] = kGuard;
            Call(SVC_SCANRECORDS, 0, 0, reinterpret_cast<char *>(table.data()));
            if (table[bytes] != kGuard)
                Fault("SVC_SCANRECORDS wrote behind (records + 1) entries");
            for (long r = 0; r < records && r < kFirstRecords; r++) {
                const unsigned char *e = table.data() + r * size;
                uint32_t v = e[0] | e[1] << 8;
                if (size == 4)
                    v |= (uint32_t)e[2] << 16 | (uint32_t)e[3] << 24;
                index.push_back((int32_t)v);
            }
        }
    } else {
        if (records == -1)
            records = (int32_t)Call(SVC_COUNTRECORDS);
        for (long r = 0; r < records && r < kFirstRecords; r++)
            index.push_back((int32_t)r);
    }

    for (uint32_t fn = 0; fn < fields; fn++)
        CallText(SVC_GETNAME, (uint16_t)fn, 0, SVC_NAME_COUNT, false);
    for (int32_t i : index) {
        for (uint16_t count : kValueCounts) {
            for (uint32_t fn = 0; fn < fields; fn++)
                CallText(SVC_GETFIELD, (uint16_t)fn, i, count, false);
        }
        if (fields < 0xFFFF)
            CallText(SVC_GETFIELD, fields, i, 40, true);
    }
    if (fields < 0xFFFF)
        CallText(SVC_GETNAME, fields, 0, SVC_NAME_COUNT, true);

    if (Call(SVC_CLOSE) != 0)
        Fault("SVC_CLOSE answered nonzero");
    if (DataFileOpen())
        Fault("SVC_CLOSE left the file open");
    return 0;
}
