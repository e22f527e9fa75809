// The index file: a data file's locator table kept in the user's cache folder, or beside the
// data file with INDEXDIR=beside (then in the cache where the data file's folder cannot be
// written). Index files are 0600 in a 0700 folder: their names tell which files the user reads.
//
// Layout (little-endian): offset 0, 4 bytes, the record count (signed); offset 4, the locator
// table, (record count + 1) entries of the driver's locator size; then a trailer of our own
// that ties the file to its data file (readers of the plain layout ignore what follows the
// table):
//    0  4  "DPIX"
//    4  2  trailer version (1)
//    6  2  locator size
//    8  8  data file size
//   16  8  data file modification time, seconds
//   24  4  ... nanoseconds
//   28  4  flags: bit 0, the data file was written while it was scanned (never up to date)
//   32  8  data file device
//   40  8  data file inode
//   48  8  XXH3 (64 bits) of every byte of the file before it, seeded with the XXH3 of the
//          settings the driver took for the file (DBINFO::Settings), 0 when it took none
// A file is up to date only when its size is exactly that of this layout, its trailer matches
// the data file as it is now, its check value is right and it belongs to us or to the data
// file's owner.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
// The hash compiled in (no library to load at every start) and inlined into its loop, with its
// AVX2 steps beside the SSE2 ones for processors that have them.
#define XXH_INLINE_ALL
#if defined(__x86_64__)
#define XXH_DISPATCH_AVX2 1
#define XXH_TARGET_AVX2 __attribute__((target("avx2")))
#include <immintrin.h>
#endif
#include <xxhash.h>
// (The C library's header spells its answer _Bool, which only g++ takes in C++.)
#if defined(__x86_64__) && defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33) &&       \
    !defined(__clang__)
#include <sys/platform/x86.h>
#define HAS_AVX2() CPU_FEATURE_ACTIVE(AVX2) // what the C library found out at start
#elif defined(__x86_64__)
#define HAS_AVX2() __builtin_cpu_supports("avx2") // runs CPUID once more
#endif

#include "datapop/kernel.h"
#include "dbaccess.h"
#include "hostui.h"

namespace {

constexpr size_t kCountSize = 4;
constexpr size_t kTrailerSize = 56;
constexpr size_t kCheckedTrailer = kTrailerSize - 8; // the part the check value covers
constexpr char kMagic[4] = {'D', 'P', 'I', 'X'};
constexpr uint16_t kVersion = 1;
constexpr uint32_t kUnsettled = 1;
constexpr uint32_t kEndMarker = 0xFFFFFFFFu; // an end entry some drivers store as -1
// Tables from this size on are mapped (below it reading costs less than a mapping).
constexpr uint64_t kMapFrom = uint64_t(1) << 20;

void Put(uint8_t *p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t Get(const uint8_t *p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

uint32_t Get32(const uint8_t *p) {
    return static_cast<uint32_t>(Get(p, 4));
}

// What the trailer records of the data file.
struct DataStamp {
    uint64_t size, sec, nsec, dev, ino;
    bool operator==(const DataStamp &) const = default;
};

DataStamp StampOf(const struct stat &st) {
    return {static_cast<uint64_t>(st.st_size), static_cast<uint64_t>(st.st_mtim.tv_sec),
            static_cast<uint64_t>(st.st_mtim.tv_nsec), static_cast<uint64_t>(st.st_dev),
            static_cast<uint64_t>(st.st_ino)};
}

void MakeTrailer(uint8_t *t, uint16_t locatorSize, const DataStamp &s, uint32_t flags) {
    std::memcpy(t, kMagic, 4);
    Put(t + 4, kVersion, 2);
    Put(t + 6, locatorSize, 2);
    Put(t + 8, s.size, 8);
    Put(t + 16, s.sec, 8);
    Put(t + 24, s.nsec, 4);
    Put(t + 28, flags, 4);
    Put(t + 32, s.dev, 8);
    Put(t + 40, s.ino, 8);
}

// Whether every 4-byte entry is the end marker or an offset within the data file (limit, below
// the end marker). One more than the end marker wraps to 0, one more than a good offset stays
// at most limit + 1: the largest entry plus one tells, eight entries a step (AVX2) or four
// (SSE2), one compare each.
__attribute__((always_inline)) inline bool Within(const uint8_t *table, size_t bytes,
                                                  uint32_t limit) {
    uint32_t top = 0;
    size_t at = 0;
    if constexpr (std::endian::native == std::endian::little) {
        typedef uint32_t Entries __attribute__((vector_size(32)));
        Entries most = {}, one = most + 1;
        for (; at + 32 <= bytes; at += 32) {
            Entries v;
            std::memcpy(&v, table + at, sizeof v);
            v += one;
            most = v > most ? v : most;
        }
        for (int i = 0; i < 8; ++i)
            top = std::max(top, most[i]);
    }
    for (; at + 4 <= bytes; at += 4)
        top = std::max(top, Get32(table + at) + 1);
    return top <= limit + 1;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) bool WithinAvx2(const uint8_t *table, size_t bytes,
                                                uint32_t limit) {
    return Within(table, bytes, limit);
}
#endif

bool EntriesWithin(const uint8_t *table, size_t bytes, uint32_t limit) {
#if defined(__x86_64__)
    if (HAS_AVX2())
        return WithinAvx2(table, bytes, limit);
#endif
    return Within(table, bytes, limit);
}

// The check value: XXH3 of the count, the table and the trailer up to the value itself (a
// fraction of the time the table takes to read). Begun with the count, fed the table, ended
// with the trailer.
class Check {
  public:
    // Seeded with the settings the driver took (DBINFO::Settings), so that an index made under
    // others fails the check; without settings the seed is 0, the plain XXH3.
    Check(const uint8_t *head, const std::string &settings) {
        XXH3_INITSTATE(&state_);
        XXH3_64bits_reset_withSeed(
            &state_, settings.empty() ? 0 : XXH3_64bits(settings.data(), settings.size()));
        XXH3_64bits_update(&state_, head, kCountSize);
    }
    void Add(const uint8_t *bytes, size_t n) {
#if defined(__x86_64__) && XXH_VERSION_NUMBER == 801 // the steps' names are this version's
        if (HAS_AVX2()) {
            AddAvx2(&state_, bytes, n);
            return;
        }
#endif
        XXH3_64bits_update(&state_, bytes, n);
    }
    uint64_t Value(const uint8_t *trailer) {
        XXH3_64bits_update(&state_, trailer, kCheckedTrailer);
        return XXH3_64bits_digest(&state_);
    }

  private:
#if defined(__x86_64__) && XXH_VERSION_NUMBER == 801
    __attribute__((target("avx2"))) static void AddAvx2(XXH3_state_t *state, const uint8_t *bytes,
                                                        size_t n) {
        XXH3_update(state, bytes, n, XXH3_accumulate_512_avx2, XXH3_scrambleAcc_avx2);
    }
#endif
    XXH3_state_t state_;
};

uint64_t CheckValue(const uint8_t *head, const uint8_t *table, size_t bytes, const uint8_t *trailer,
                    const std::string &settings) {
    Check check(head, settings);
    check.Add(table, bytes);
    return check.Value(trailer);
}

// A block for a table read from its file, freed with free(). A large one is aligned to huge
// pages and asks for them: reading 4 MB then faults twice instead of a thousand times.
void *AllocTable(size_t bytes) {
    constexpr size_t kHuge = size_t(2) << 20;
    if (bytes < kHuge)
        return std::malloc(bytes);
    size_t whole = (bytes + kHuge - 1) & ~(kHuge - 1);
    void *block = nullptr;
    if (posix_memalign(&block, kHuge, whole) != 0)
        return nullptr;
    madvise(block, whole, MADV_HUGEPAGE); // a hint; without it the pages are small
    return block;
}

bool ReadAt(int fd, void *buf, size_t n, off_t at) {
    size_t done = 0;
    while (done < n) {
        ssize_t r = pread(fd, static_cast<char *>(buf) + done, n - done, at + off_t(done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false; // an error, or a file cut short while it is read
        done += size_t(r);
    }
    return true;
}

// The index file at name, if it is up to date for the data file: 1 loaded, 0 not, -1 no memory.
// *unreadable tells that a file stands there but could not be opened.
int LoadFrom(DBINFO *info, const char *name, const struct stat &data, bool *unreadable) {
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    *unreadable = fd < 0 && errno != ENOENT && errno != ENOTDIR;
    if (fd < 0)
        return 0;
    struct stat st;
    uint8_t head[kCountSize] = {}, trailer[kTrailerSize] = {};
    // One an earlier version left readable to others is made private.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077))
        fchmod(fd, st.st_mode & 0700);
    bool usable = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                  (st.st_uid == geteuid() || st.st_uid == data.st_uid) &&
                  !(st.st_dev == data.st_dev && st.st_ino == data.st_ino) &&
                  st.st_size >= off_t(kCountSize + kTrailerSize) && ReadAt(fd, head, kCountSize, 0);
    auto count = static_cast<int32_t>(Get32(head));
    // A driver that tells its count has made the table of that many records; another count was
    // made by another reading of the file (another setting, another version of the driver).
    usable = usable && (info->RecordCount < 0 || count == info->RecordCount);
    uint64_t need = usable && count >= 0 ? (uint64_t(count) + 1) * info->LocatorSize : 0;
    usable = usable && count >= 0 && uint64_t(st.st_size) == kCountSize + need + kTrailerSize &&
             ReadAt(fd, trailer, kTrailerSize, off_t(kCountSize + need));
    uint8_t expected[kTrailerSize];
    MakeTrailer(expected, info->LocatorSize, StampOf(data), 0);
    // Everything but the check value is known before the table is read.
    if (!usable || std::memcmp(trailer, expected, kCheckedTrailer) != 0) {
        close(fd);
        return 0;
    }
    // File offsets past the data file's end would belong to another data file.
    bool within = info->LocatorSize == 4 && uint64_t(data.st_size) < kEndMarker;
    // The table in steps the caches hold, each hashed and checked while it is fresh there: one
    // pass over memory instead of three. Read answers false where the bytes could not be had.
    constexpr size_t kStep = size_t(256) << 10; // a multiple of the entries' size
    auto checked = [&](uint8_t *table, auto read) {
        Check check(head, info->Settings);
        bool ok = true;
        for (size_t at = 0; ok && at < need; at += kStep) {
            size_t n = std::min(kStep, size_t(need) - at);
            ok = read(at, n);
            if (ok)
                check.Add(table + at, n);
            ok = ok && (!within || EntriesWithin(table + at, n, uint32_t(data.st_size)));
        }
        return ok && Get(trailer + kCheckedTrailer, 8) == check.Value(trailer);
    };
    // A large table of our own file (no one else may cut it short) is mapped, not read: fresh
    // memory for it is what costs (its zeroed pages took 15-100 ms for 40 MB, the mapping of the
    // cached file 0.1 ms). A cut while mapped reads zeros, fails the check or, after it, tells
    // through DataFileChanged.
    if (st.st_uid == geteuid() && need >= kMapFrom) {
        auto map = std::make_unique<GuardedMap>();
        if (map->Map(fd, size_t(kCountSize + need))) {
            auto *table = const_cast<uint8_t *>(map->Bytes()) + kCountSize;
            // A cut within the last page reads zeros without a fault: the size tells.
            struct stat now;
            bool ok = checked(table, [](size_t, size_t) { return true; }) && !map->Cut() &&
                      fstat(fd, &now) == 0 && now.st_size == st.st_size;
            if (ok)
                MarkCacheFileUsed(fd);
            close(fd);
            if (!ok)
                return 0;
            FreeLocatorTable(info);
            info->LocatorTable = table;
            info->LocatorTableSize = need;
            info->LocatorMap = std::move(map);
            info->RecordCount = count;
            return 1;
        }
    }
    auto *table = static_cast<uint8_t *>(AllocTable(need)); // not cleared: every byte is read
    if (!table) {
        close(fd);
        return -1;
    }
    bool ok = checked(table, [&](size_t at, size_t n) {
        return ReadAt(fd, table + at, n, off_t(kCountSize + at));
    });
    if (ok)
        MarkCacheFileUsed(fd); // what is read is kept by the pruning
    close(fd);
    if (!ok) {
        std::free(table);
        return 0;
    }
    FreeLocatorTable(info);
    info->LocatorTable = table;
    info->LocatorTableSize = need;
    info->RecordCount = count;
    return 1;
}

// INDEXDIR=beside: index files beside their data files; anything else, the cache folder.
bool IndexBeside() {
    return strcasecmp(GetProfileStr("DATAPOP", "INDEXDIR").c_str(), "beside") == 0;
}

} // namespace

std::string CacheFolder() {
    const char *cache = std::getenv("XDG_CACHE_HOME");
    const char *home = std::getenv("HOME");
    std::string dir = cache && cache[0] == '/'
                          ? std::string(cache)
                          : std::string(home && *home ? home : ".") + "/.cache";
    return dir + "/datapop";
}

bool MakeCacheFolder() {
    // Someone else's folder at that name is not written into; ours made by an earlier version
    // (0755) is tightened.
    return PrivateFolder(CacheFolder(), true, true);
}

bool IndexFileName(char *dest, size_t destSize, const char *dataPath) {
    if (!dest || !destSize)
        return false;
    dest[0] = 0;
    if (!dataPath || !*dataPath)
        return false;
    // The whole file name stays: data files that differ only after a dot keep an index each.
    int n = std::snprintf(dest, destSize, "%s.NBX", dataPath);
    if (n < 0 || size_t(n) >= destSize) {
        dest[0] = 0;
        return false;
    }
    return true;
}

std::string CacheIndexFileName(const char *dataPath) {
    char real[PATH_MAX];
    std::string path = dataPath && realpath(dataPath, real) ? real : dataPath ? dataPath : "";
    // FNV-1a of the full path keys the file; its name follows for whoever looks.
    uint64_t hash = 0xcbf29ce484222325u;
    for (unsigned char c : path)
        hash = (hash ^ c) * 0x100000001b3u;
    size_t slash = path.rfind('/');
    // At most 64 bytes of it: with the key and ".NBX" the name stays far below NAME_MAX.
    std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1, 64);
    char key[17];
    std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(hash));
    return CacheFolder() + "/" + key + "-" + base + ".NBX";
}

int64_t FileClockNow() {
    timespec t;
    clock_gettime(CLOCK_REALTIME_COARSE, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool LocatorsReachEnd(const DBINFO *info) {
    struct stat st;
    if (!info || info->LocatorSize != 4 || stat(info->DataFilePath, &st) != 0)
        return true;
    return uint64_t(st.st_size) <= 0xFFFFFFFFu; // the end offset must fit an entry
}

int LoadIndex(DBINFO *info) {
    char name[DB_PATH_MAX + 8];
    struct stat data;
    if (!info || !IndexFileName(name, sizeof name, info->DataFilePath) ||
        stat(info->DataFilePath, &data) != 0 || !S_ISREG(data.st_mode))
        return 0;
    // The place the setting names first, then the other: an index made beside the data file
    // (by INDEXDIR=beside, or before the cache was the default) still serves when it is its own.
    std::string cached = CacheIndexFileName(info->DataFilePath);
    bool beside = IndexBeside();
    const char *first = beside ? name : cached.c_str(), *second = beside ? cached.c_str() : name;
    bool unreadable = false, otherUnreadable = false;
    int loaded = LoadFrom(info, first, data, &unreadable);
    if (loaded == 0)
        loaded = LoadFrom(info, second, data, &otherUnreadable);
    if (loaded == 0 && unreadable)
        ShowMessage(IDS_CANTOPEN, first);
    return loaded;
}

uint8_t *NewLocatorTable(size_t bytes) {
    auto *table = static_cast<uint8_t *>(AllocTable(bytes ? bytes : 1));
    if (table)
        std::memset(table, 0, bytes);
    return table;
}

void FreeLocatorTable(DBINFO *info) {
    if (info->LocatorMap)
        info->LocatorMap.reset();
    else
        std::free(info->LocatorTable);
    info->LocatorTable = nullptr;
    info->LocatorTableSize = 0;
}

void SaveIndex(DBINFO *info, int64_t scanStart) {
    char name[DB_PATH_MAX + 8];
    if (!info || !info->LocatorTable)
        return;
    struct stat data, index;
    bool beside = IndexBeside();
    // Never the data file itself, whatever link may stand at the index file's name.
    if (!IndexFileName(name, sizeof name, info->DataFilePath) ||
        stat(info->DataFilePath, &data) != 0 ||
        (beside && stat(name, &index) == 0 && index.st_dev == data.st_dev &&
         index.st_ino == data.st_ino)) {
        ShowMessage(IDS_CANTOPEN, name);
        return;
    }
    // A data file stamped at or after the scan began may have changed after the scan read it
    // within one tick of the clock, keeping its time stamp: its index is never taken as up to
    // date, and the next opening scans again.
    int64_t stamp = int64_t(data.st_mtim.tv_sec) * 1000000000 + data.st_mtim.tv_nsec;
    uint32_t flags = stamp >= scanStart ? kUnsettled : 0;
    auto count = static_cast<uint32_t>(info->RecordCount);
    uint8_t head[kCountSize], trailer[kTrailerSize];
    Put(head, count, 4);
    MakeTrailer(trailer, info->LocatorSize, StampOf(data), flags);
    Put(trailer + kCheckedTrailer,
        CheckValue(head, info->LocatorTable, info->LocatorTableSize, trailer, info->Settings), 8);
    auto bytes = [](const uint8_t *p, size_t n) {
        return std::string_view(reinterpret_cast<const char *>(p), n);
    };
    std::initializer_list<std::string_view> pieces = {
        bytes(head, kCountSize), bytes(info->LocatorTable, info->LocatorTableSize),
        bytes(trailer, kTrailerSize)};
    // In the cache folder, or beside the data file with INDEXDIR=beside and in the cache when
    // that folder cannot be written. Not flushed to disk: a file a crash cut short or left
    // unwritten fails its size or check value and is made again.
    if (beside && ReplacePrivateCacheFile(name, pieces))
        return;
    std::string cached = CacheIndexFileName(info->DataFilePath);
    if (MakeCacheFolder() && ReplacePrivateCacheFile(cached.c_str(), pieces))
        return;
    ShowMessage(IDS_CANTOPEN, beside ? name : cached.c_str());
}
