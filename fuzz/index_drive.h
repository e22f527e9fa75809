// index_drive.h - one input of data file and index file driven through the host's database
// layer, shared by the index fuzz harness and the test that replays its damaged inputs.
//
// The input: a mode byte, the index file's length (32-bit little-endian, cut to what follows),
// the index file's bytes, then the data file (for the formats in kCompanions: the companion's
// length, 16-bit, its bytes, then the data file). The index goes beside the data file as
// <data file>.NBX, where the host takes it when it looks up to date (after the cache folder,
// which holds no index of this data file). The mode lets an index
// lie well: its trailer's data file fields can be stamped with the data file as written, its
// record count set from its length, its check value made right; what then reaches the driver
// are locators the host trusts.
//
// The data file is opened with OpenDatabase, every field name is read, field 0 of every record
// the host reports through ReadField (every field of the first ones), and the database closed.
// Besides the sanitizers these are faults: a write behind Count + 1 bytes, a text without its
// zero byte, an answer other than 0 or 1, a record count beyond the input's bytes, a file left
// open after closing or a failed opening.
#pragma once

#include "dbaccess.h"
#include "drive.h"

#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace indexdrive {

enum Mode : uint8_t {
    kStamp = 1, // the trailer's data file size, time, device and inode as the file is now
    kCount = 2, // the record count from the index file's length
    kCheck = 4, // the check value right for the bytes before it
};

const size_t kTrailer = 56; // the index file's trailer (dbaccess/index.cpp)
using drive::AnyOpen;
using drive::Companion;
using drive::kCompanions;
using drive::kGuard;
using drive::kMaxRecords;
using drive::kValueCounts;
using drive::WriteBytes;
const long kAllFields = 8; // records whose every field is read (the plain harness reads more)

inline void Put(uint8_t *p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Reads a text through the host with a cleared buffer of exactly count + 1 bytes (as the
// program's callers hand it) and a guard byte behind.
inline void ReadText(DBHANDLE db, uint16_t field, int32_t record, uint16_t count,
                     const std::function<void(const char *)> &fault) {
    std::vector<char> buf(count + 2u, 0);
    buf[count + 1u] = static_cast<char>(kGuard);
    int r = ReadField(db, field, record, buf.data(), count);
    if (static_cast<unsigned char>(buf[count + 1u]) != kGuard)
        fault("wrote behind Count + 1 bytes");
    if (r != 0 && r != 1)
        fault("a field read answered neither 0 nor 1");
    if (!memchr(buf.data(), 0, count + 1u))
        fault("a field read left no zero byte within Count + 1 bytes");
}

// Drives one input through the driver library at driverPath, its files named dataPath (with
// the driver's extension) and dataPath + ".NBX". Fault(what) reports a fault.
inline void Drive(const char *driverPath, const std::string &dataPath, const uint8_t *data,
                  size_t size, const std::function<void(const char *)> &fault) {
    const size_t total = size;
    uint8_t mode = size ? data[0] : 0;
    size_t skip = std::min<size_t>(size, 5);
    size_t indexLen = size < 5 ? 0 : data[1] | data[2] << 8 | data[3] << 16 | size_t(data[4]) << 24;
    indexLen = std::min(indexLen, size - skip);
    std::vector<uint8_t> index(data + skip, data + skip + indexLen);
    data += skip + indexLen;
    size -= skip + indexLen;

    std::vector<std::string> files = {dataPath, dataPath + ".NBX"};
    for (const Companion &c : kCompanions) {
        size_t n = dataPath.size(), e = strlen(c.ext);
        if (n < e || dataPath.compare(n - e, e, c.ext) != 0)
            continue;
        std::string companion = dataPath;
        companion.back() = c.last;
        size_t len = size < 2 ? 0 : std::min<size_t>(size - 2, data[0] | data[1] << 8);
        WriteBytes(companion, data + std::min<size_t>(size, 2), len);
        size_t used = std::min(size, 2 + len);
        data += used;
        size -= used;
        files.push_back(companion);
    }
    if (!WriteBytes(dataPath, data, size))
        return;

    struct stat st;
    if (index.size() >= 4 + kTrailer && stat(dataPath.c_str(), &st) == 0) {
        uint8_t *t = index.data() + index.size() - kTrailer;
        if (mode & kStamp) {
            Put(t + 8, uint64_t(st.st_size), 8);
            Put(t + 16, uint64_t(st.st_mtim.tv_sec), 8);
            Put(t + 24, uint64_t(st.st_mtim.tv_nsec), 4);
            Put(t + 32, uint64_t(st.st_dev), 8);
            Put(t + 40, uint64_t(st.st_ino), 8);
        }
        unsigned locatorSize = t[6] | t[7] << 8;
        if ((mode & kCount) && locatorSize)
            Put(index.data(), (index.size() - 4 - kTrailer) / locatorSize - 1, 4);
        if (mode & kCheck)
            Put(t + kTrailer - 8, XXH3_64bits(index.data(), index.size() - 8), 8);
    }
    if (index.empty())
        unlink(files[1].c_str());
    else
        WriteBytes(files[1], index.data(), index.size());

    DBHANDLE db = OpenDatabase(driverPath, dataPath.c_str());
    if (!db) {
        if (AnyOpen(files))
            fault("a failed opening left a file open");
        return;
    }
    DBINFO *info = GetDbInfo(db);
    long records = info->RecordCount;
    uint16_t fields = info->FieldCount;
    // Every record takes at least one byte of the data file or one entry of the index.
    if (records > long(total))
        fault("a record count the files cannot hold");
    for (uint32_t f = 0; f < fields; f++)
        FieldName(db, uint16_t(f));
    for (long r = 0; r < records && r < kMaxRecords; r++) {
        if (r >= kAllFields) {
            if (fields)
                ReadText(db, 0, int32_t(r), 40, fault);
            continue;
        }
        for (uint16_t count : kValueCounts)
            for (uint32_t f = 0; f < fields; f++)
                ReadText(db, uint16_t(f), int32_t(r), count, fault);
    }
    CloseDatabase(db);
    if (AnyOpen(files))
        fault("closing left a file open");
}

} // namespace indexdrive
