// drive.h - one data file driven through the host's call order, shared by the fuzz harness and
// the test that replays the damaged inputs kept in fuzz/damaged/.
//
// Open, record count, field count, flags, locator size, the count and scan when the driver needs
// them, every field name, field 0 of every record the driver reports (all fields of the first
// ones), close. Besides the sanitizers, what the protocol forbids is a fault: a write behind
// Count + 1 bytes or behind the locator table, a stored text without its zero byte, an answer
// other than 0 from a field beyond the field count, a record count the file's bytes cannot hold,
// a file left open (when the caller can tell).
#pragma once

#include "svcproto.h"

#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace drive {

const long kMaxRecords = 1L << 20; // locator tables beyond this are not worth the memory
const long kAllFields = 50;        // records whose every field is read
const uint16_t kValueCounts[] = {40, 250};
const unsigned char kGuard = 0xA5;

// Formats of two files: the companion is named as the data file with its last character
// replaced; an input for them begins with the companion's length (16-bit little-endian) and
// its bytes.
struct Companion {
    const char *ext;
    char last;
};
const Companion kCompanions[] = {
    {".SBD", 'C'}, // Super DB2 catalog
};

inline bool WriteBytes(const std::string &path, const uint8_t *data, size_t size) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

// Whether this process holds a descriptor on one of paths (looked up by path: the sanitizers'
// symbolizer opens pipes of its own during a run).
inline bool AnyOpen(const std::vector<std::string> &paths) {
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
        if (std::find(paths.begin(), paths.end(), link) != paths.end())
            open = true;
    }
    closedir(d);
    return open;
}

// Fault(what) reports a fault; Drive goes on only where that is safe. FileOpen tells whether the
// data file is still open (may be empty).
struct Checks {
    std::function<void(const char *)> Fault;
    std::function<bool()> FileOpen;
};

inline void CallText(SERVICEPROC proc, const Checks &c, uint16_t message, uint16_t field,
                     int32_t index, uint16_t count, bool beyond) {
    std::vector<unsigned char> buf(count + 2u, kGuard);
    intptr_t r = proc(message, field, index, reinterpret_cast<char *>(buf.data()), count);
    if (buf[count + 1u] != kGuard)
        c.Fault("wrote behind Count + 1 bytes");
    if (r != 0 && r != 1)
        c.Fault("text service answered neither 0 nor 1");
    if (r == 1 && !memchr(buf.data(), 0, count + 1u))
        c.Fault("stored text has no zero byte within Count + 1 bytes");
    if (beyond && r != 0)
        c.Fault("a field beyond the field count answered nonzero");
}

// Drives the file at Path of FileBytes bytes (data file and companion together).
inline void Drive(SERVICEPROC proc, const std::string &Path, size_t FileBytes, const Checks &c) {
    proc(SVC_INIT, 0, 0, nullptr, 0);
    std::string path = Path;
    if ((uint16_t)proc(SVC_OPEN, 0, 0, path.data(), 0) == 0) {
        if (c.FileOpen && c.FileOpen())
            c.Fault("a failed SVC_OPEN left the file open");
        return;
    }
    long records = (int32_t)proc(SVC_RECORDCOUNT, 0, 0, nullptr, 0);
    uint16_t fields = (uint16_t)proc(SVC_FIELDCOUNT, 0, 0, nullptr, 0);
    uint16_t flags = (uint16_t)proc(SVC_FLAGS, 0, 0, nullptr, 0);
    if (records == -1)
        records = (int32_t)proc(SVC_COUNTRECORDS, 0, 0, nullptr, 0);
    // Every record takes at least one byte of the file: a count beyond that outruns the file.
    if (records > (long)FileBytes)
        c.Fault("a record count the file cannot hold");

    std::vector<int32_t> index;
    if (!(flags & SVCF_RECNO)) {
        uint16_t size = (uint16_t)proc(SVC_LOCATORSIZE, 0, 0, nullptr, 0);
        if (size != 2 && size != 4) {
            c.Fault("locator size is neither 2 nor 4");
            size = 4;
        }
        if (records >= 0 && records <= kMaxRecords) {
            size_t bytes = (size_t)(records + 1) * size;
            std::vector<unsigned char> table(bytes + 1, 0);
            table[bytes] = kGuard;
            proc(SVC_SCANRECORDS, 0, 0, reinterpret_cast<char *>(table.data()), 0);
            if (table[bytes] != kGuard)
                c.Fault("SVC_SCANRECORDS wrote behind (records + 1) entries");
            for (long r = 0; r < records; r++) {
                const unsigned char *e = table.data() + r * size;
                uint32_t v = e[0] | e[1] << 8;
                if (size == 4)
                    v |= (uint32_t)e[2] << 16 | (uint32_t)e[3] << 24;
                index.push_back((int32_t)v);
            }
        }
    } else {
        for (long r = 0; r < records && r < kMaxRecords; r++)
            index.push_back((int32_t)r);
    }

    for (uint32_t fn = 0; fn < fields; fn++)
        CallText(proc, c, SVC_GETNAME, (uint16_t)fn, 0, SVC_NAME_COUNT, false);
    for (size_t r = 0; r < index.size(); r++) {
        if ((long)r >= kAllFields) {
            if (fields)
                CallText(proc, c, SVC_GETFIELD, 0, index[r], 40, false);
            continue;
        }
        for (uint16_t count : kValueCounts)
            for (uint32_t fn = 0; fn < fields; fn++)
                CallText(proc, c, SVC_GETFIELD, (uint16_t)fn, index[r], count, false);
        if (fields < 0xFFFF)
            CallText(proc, c, SVC_GETFIELD, fields, index[r], 40, true);
    }
    if (fields < 0xFFFF)
        CallText(proc, c, SVC_GETNAME, fields, 0, SVC_NAME_COUNT, true);

    if (proc(SVC_CLOSE, 0, 0, nullptr, 0) != 0)
        c.Fault("SVC_CLOSE answered nonzero");
    if (c.FileOpen && c.FileOpen())
        c.Fault("SVC_CLOSE left the file open");
}

} // namespace drive
