// The index file: a data file's locator table kept next to it.
//
// Layout (little-endian): offset 0, 4 bytes, the record count (signed); offset 4, the locator
// table, (record count + 1) entries of the driver's locator size; readers ignore anything
// after it. No signature: the file is trusted only when it is not older than the data file
// (modification times at full precision) and its size and entries fit that data file.
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "datapop/kernel.h"
#include "dbaccess.h"
#include "hostui.h"

namespace {

constexpr size_t kCountSize = 4;
constexpr uint32_t kEndMarker = 0xFFFFFFFFu; // an end entry some drivers store as -1

// Room for any index file name: the data path (< DB_PATH_MAX) plus ".NBX".
constexpr size_t kIndexNameMax = DB_PATH_MAX + 8;

uint32_t Get32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Whether every 4-byte entry is the end marker or an offset within the data file: four entries
// at a time, so that checking a table of millions costs less than reading it.
bool EntriesWithin(const uint8_t *table, size_t bytes, uint32_t limit) {
    size_t at = 0;
    if constexpr (std::endian::native == std::endian::little) {
        typedef uint32_t Entries __attribute__((vector_size(16)));
        typedef int32_t Lanes __attribute__((vector_size(16)));
        Lanes bad = {0, 0, 0, 0};
        for (; at + 16 <= bytes; at += 16) {
            Entries v;
            std::memcpy(&v, table + at, sizeof v);
            bad |= (v != kEndMarker) & (v > limit);
        }
        if (bad[0] | bad[1] | bad[2] | bad[3])
            return false;
    }
    for (; at + 4 <= bytes; at += 4) {
        uint32_t v = Get32(table + at);
        if (v != kEndMarker && v > limit)
            return false;
    }
    return true;
}

// The index file must never be the data file itself (a data file named *.NBX, or a link).
bool SameFile(const char *a, const char *b) {
    struct stat sa, sb;
    if (std::strcmp(a, b) == 0)
        return true;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool Visible(const FINDDATA &f) {
    return !(f.attrib & (FA_HIDDEN | FA_SYSTEM | FA_DIREC));
}

} // namespace

bool IndexFileName(char *dest, size_t destSize, const char *dataPath) {
    if (!dest || !destSize)
        return false;
    dest[0] = 0;
    if (!dataPath)
        return false;
    std::string name = dataPath;
    size_t base = name.rfind('/');
    base = base == std::string::npos ? 0 : base + 1;
    // Cut at the first "." of the file name, past its leading dots (".notes.txt" keeps its name).
    size_t from = base;
    while (from < name.size() && name[from] == '.')
        ++from;
    size_t dot = name.find('.', from);
    if (dot == std::string::npos)
        name += ".NBX";
    else
        name.replace(dot + 1, std::string::npos, "NBX");
    if (name.size() + 1 > destSize)
        return false;
    std::memcpy(dest, name.c_str(), name.size() + 1);
    return true;
}

int LoadIndex(DBINFO *info) {
    char name[kIndexNameMax];
    if (!info || !IndexFileName(name, sizeof name, info->DataFilePath))
        return 0;
    FINDDATA index, data;
    if (!DosGetFileInfo(name, &index) || !Visible(index))
        return 0;
    if (!DosGetFileInfo(info->DataFilePath, &data) || !Visible(data))
        return 0;
    if (index.writeTime < data.writeTime || SameFile(name, info->DataFilePath))
        return 0;

    HFILE f = DosOpen(name, OF_READ | OF_SHARE_DENY_NONE);
    if (f == HFILE_ERROR) {
        ShowMessage(IDS_CANTOPEN, name);
        return 0;
    }
    int64_t size = DosSeek(f, 0, 2);
    uint8_t head[kCountSize];
    if (size < static_cast<int64_t>(kCountSize) || DosSeek(f, 0, 0) != 0 ||
        DosRead(f, head, kCountSize) != static_cast<long>(kCountSize)) {
        DosClose(f);
        return 0;
    }
    auto count = static_cast<int32_t>(Get32(head));
    // A count that the file cannot hold (truncated, or written for another table) is no index.
    uint64_t need = (static_cast<uint64_t>(count) + 1) * info->LocatorSize;
    if (count < 0 || need > static_cast<uint64_t>(size) - kCountSize) {
        DosClose(f);
        return 0;
    }
    DosClose(f);
    // The table is used where it lies: the index file mapped read-only costs no copy and no
    // zeroing, so reopening a large table is one look at the page cache. Index files are
    // replaced by renaming, never rewritten in place, so the mapping stays valid.
    void *map = MAP_FAILED;
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        map =
            mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        close(fd);
    }
    uint8_t *table = nullptr;
    if (map != MAP_FAILED) {
        table = static_cast<uint8_t *>(map) + kCountSize;
    } else {
        table = static_cast<uint8_t *>(std::malloc(need));
        if (!table)
            return -1;
        HFILE g = DosOpen(name, OF_READ | OF_SHARE_DENY_NONE);
        bool read = g != HFILE_ERROR &&
                    DosSeek(g, kCountSize, 0) == static_cast<int64_t>(kCountSize) &&
                    DosRead(g, table, need) == static_cast<long>(need);
        if (g != HFILE_ERROR)
            DosClose(g);
        if (!read) {
            std::free(table);
            return 0;
        }
    }
    // File offsets past the data file's end belong to another (larger or older) data file.
    bool ok = true;
    if (info->LocatorSize == 4 && data.size < kEndMarker)
        ok = EntriesWithin(table, need, static_cast<uint32_t>(data.size));
    if (!ok) {
        if (map != MAP_FAILED)
            munmap(map, static_cast<size_t>(size));
        else
            std::free(table);
        return 0;
    }
    FreeLocatorTable(info);
    info->LocatorTable = table;
    info->LocatorTableSize = need;
    if (map != MAP_FAILED) {
        info->IndexMapping = map;
        info->IndexMappingSize = static_cast<size_t>(size);
    }
    info->RecordCount = count;
    return 1;
}

void FreeLocatorTable(DBINFO *info) {
    if (info->IndexMapping)
        munmap(info->IndexMapping, info->IndexMappingSize);
    else
        std::free(info->LocatorTable);
    info->IndexMapping = nullptr;
    info->IndexMappingSize = 0;
    info->LocatorTable = nullptr;
    info->LocatorTableSize = 0;
}

void SaveIndex(DBINFO *info) {
    char name[kIndexNameMax];
    if (!info || !info->LocatorTable)
        return;
    if (!IndexFileName(name, sizeof name, info->DataFilePath) ||
        SameFile(name, info->DataFilePath)) {
        ShowMessage(IDS_CANTOPEN, name);
        return;
    }
    // Written beside and renamed over the old file: a reader that has the old one open keeps
    // it whole, and a failed write never leaves half a table.
    auto count = static_cast<uint32_t>(info->RecordCount);
    char head[kCountSize] = {static_cast<char>(count), static_cast<char>(count >> 8),
                             static_cast<char>(count >> 16), static_cast<char>(count >> 24)};
    if (!ReplaceFile(
            name, {{head, kCountSize},
                   {reinterpret_cast<const char *>(info->LocatorTable), info->LocatorTableSize}}))
        ShowMessage(IDS_CANTOPEN, name);
}
