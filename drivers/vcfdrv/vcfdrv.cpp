/*
 * vcfdrv.cpp - vCard files (*.VCF; vCard 2.1, 3.0 and 4.0), read-only: one record per card,
 * the fields those of drivers/vcard (FN, FAMILY, GIVEN, ORG, STREET, CITY, HOME.STREET,
 * EMAIL1, HOME.EMAIL, TEL1, CELL, NOTE, BDAY, ...).
 *
 * A vCard file has no index of its cards and a card's fields are spread over lines in any
 * order, so the file is parsed once at SVC_OPEN into the contact table, and records are then
 * numbered: a search reads values from memory, and any number of threads may read ranges.
 * Text is delivered as UTF-8 whatever the cards' CHARSET= said; a file in UTF-16 (with its
 * byte-order mark) is converted first.
 *
 * The parsed table is kept in the user's cache folder (${XDG_CACHE_HOME:-~/.cache}/datapop/,
 * the folder 0700, the file 0600, replaced whole through a rename), named after the file's
 * path and stamped with its size, modification time, device and inode: opening the file again
 * unchanged reads the table instead of the cards (a seventh of the time for 100,000 of them).
 * A table that does not match the file or fails its checks is made anew. At each popup
 * (SVC_REFRESH) the stamp tells whether the file changed; it is then read again.
 */
#include "drvfile.h"
#include "drvmodule.h"
#include "svcproto.h"
#include "vcard.h"

#include <fcntl.h>
#include <iconv.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace vcard = datapop::vcard;

const char kIdentification[] = "vCard";
const char kMask[] = "*.VCF;*.VCARD";
// The contact table addresses its values with 32-bit offsets.
constexpr int64_t kMaxFile = INT32_MAX;

struct VcfFile {
    std::string error;
    std::string path;      // the file open, for a refresh
    DrvFileStamp opened{}; // the file as it was when read
    std::string readError; // why a refresh could not read the changed file
    // Writes the table kept for the file opened last while its records are searched (24 MB
    // for 100,000 cards: a sixth of the first opening); the next opening, SVC_CLOSE and the
    // library's unloading wait for it. It holds the table's bytes of its own.
    std::thread saver;
    void Wait() {
        if (saver.joinable())
            saver.join();
    }
    ~VcfFile() { Wait(); }
} Vcf;

// A UTF-16 file (Windows programs write them) as UTF-8 in place; false when it is not one.
using Text = std::unique_ptr<char, void (*)(void *)>;

// Room for a file's text: a block of 2 MB or more aligned to huge pages that asks for them (a
// page fault every 4 KB of a 27 MB file cost a tenth of its opening); not zero-filled.
Text Room(size_t bytes) {
    constexpr size_t kHuge = (size_t)2 << 20;
    void *block = nullptr;
    if (bytes < kHuge)
        return Text(static_cast<char *>(std::malloc(bytes ? bytes : 1)), std::free);
    size_t whole = (bytes + kHuge - 1) & ~(kHuge - 1);
    if (posix_memalign(&block, kHuge, whole) != 0)
        return Text(nullptr, std::free);
    madvise(block, whole, MADV_HUGEPAGE); // a hint; without it the pages are small
    return Text(static_cast<char *>(block), std::free);
}

bool FromUtf16(Text &text, size_t &size) {
    const unsigned char *b = reinterpret_cast<const unsigned char *>(text.get());
    const char *from;
    if (size >= 2 && b[0] == 0xFF && b[1] == 0xFE)
        from = "UTF-16LE";
    else if (size >= 2 && b[0] == 0xFE && b[1] == 0xFF)
        from = "UTF-16BE";
    else
        return false;
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == (iconv_t)-1)
        return false;
    size_t room = size / 2 * 3; // a UTF-16 unit becomes at most three bytes
    Text out = Room(room);
    if (!out) {
        iconv_close(cd);
        return false;
    }
    char *in = text.get() + 2, *o = out.get();
    size_t left = size - 2, free = room;
    iconv(cd, &in, &left, &o, &free); // an odd last byte or a lone surrogate ends the text
    iconv_close(cd);
    size = room - free;
    text = std::move(out);
    return true;
}

// The text begins (after a byte-order mark and blank lines) with BEGIN:VCARD.
bool LooksLikeVcard(std::string_view text) {
    size_t i = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    while (i < text.size() &&
           (text[i] == '\r' || text[i] == '\n' || text[i] == ' ' || text[i] == '\t'))
        i++;
    return text.size() - i >= 11 && strncasecmp(text.data() + i, "BEGIN:VCARD", 11) == 0;
}

// --- the kept table ---------------------------------------------------------------------------

vcard::FileStamp StampOf(const DrvFileStamp &st) {
    return {(uint64_t)st.Size, (uint64_t)st.Sec, (uint64_t)st.Nsec, st.Dev, st.Ino};
}

std::string CacheFolder() {
    const char *xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && *xdg == '/')
        return std::string(xdg) + "/datapop";
    const char *home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.cache/datapop";
}

// One table per data file, named by a hash of its full path with its name after it.
std::string KeptName(const char *path) {
    char real[PATH_MAX];
    std::string full = realpath(path, real) ? real : path;
    uint64_t h = 1469598103934665603ull; // FNV-1a
    for (unsigned char c : full)
        h = (h ^ c) * 1099511628211ull;
    size_t slash = full.rfind('/');
    std::string base = full.substr(slash == std::string::npos ? 0 : slash + 1, 64);
    char key[24];
    std::snprintf(key, sizeof key, "/vcf-%016llx-", (unsigned long long)h);
    return CacheFolder() + key + base;
}

// The folder, made 0700 where it is missing; one that is not ours is not used.
bool PrivateFolder(const std::string &folder) {
    mkdir(folder.substr(0, folder.rfind('/')).c_str(), 0700); // ~/.cache
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    return (st.st_mode & 077) == 0 || chmod(folder.c_str(), 0700) == 0;
}

// Reads size bytes in parts side by side: the copies out of the page cache and the faults of
// fresh pages take most of opening again, and spread over cores.
bool ReadInParts(int fd, char *to, size_t size) {
    constexpr size_t kPart = (size_t)1 << 20;
    size_t parts =
        std::min<size_t>((size + kPart - 1) / kPart, std::thread::hardware_concurrency());
    if (parts < 2)
        return DrvReadAt(fd, to, size, 0) == (long)size;
    size_t each = (size / parts + 4095) & ~(size_t)4095;
    std::vector<char> done(parts, 0);
    std::vector<std::thread> threads;
    for (size_t k = 1; k < parts; k++)
        threads.emplace_back([&, k] {
            size_t from = std::min(size, k * each), n = std::min(size, from + each) - from;
            done[k] = DrvReadAt(fd, to + from, n, (int64_t)from) == (long)n;
        });
    done[0] = DrvReadAt(fd, to, std::min(size, each), 0) == (long)std::min(size, each);
    for (std::thread &t : threads)
        t.join();
    return std::all_of(done.begin(), done.end(), [](char d) { return d != 0; });
}

bool LoadKept(const std::string &name, const vcard::FileStamp &stamp) {
    int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
              st.st_size > 0 && st.st_size <= kMaxFile;
    Text block(nullptr, std::free);
    if (ok) {
        block = Room((size_t)st.st_size);
        ok = block && ReadInParts(fd, block.get(), (size_t)st.st_size);
    }
    close(fd);
    if (!ok || !vcard::Book.AdoptKeptTable(std::move(block), (size_t)st.st_size, stamp))
        return false;
    DrvMarkUsed(name.c_str());
    return true;
}

// Written to a temporary beside it and renamed over it, so a reader sees the old table or
// the new one. Not flushed to disk: one a crash cut short fails its checks and is made again.
void SaveKept(const std::string &name, std::string table) {
    if (table.empty() || !PrivateFolder(CacheFolder()))
        return;
    std::string temp = name + ".XXXXXX";
    int fd = mkstemp(temp.data()); // 0600
    if (fd < 0)
        return;
    size_t done = 0;
    while (done < table.size()) {
        ssize_t n = write(fd, table.data() + done, table.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += (size_t)n;
    }
    bool ok = close(fd) == 0 && done == table.size();
    if (!ok || rename(temp.c_str(), name.c_str()) != 0)
        unlink(temp.c_str());
}

int Fail(const char *why) {
    Vcf.error = why;
    vcard::Book.Clear();
    return 0;
}

int Open(const char *path) {
    Vcf.Wait();
    vcard::Book.Clear();
    Vcf.error.clear();
    Vcf.readError.clear();
    Vcf.path = path;
    Vcf.opened = {}; // not settled: a refresh after a failure tries again
    int fd = DrvOpenRead(path);
    if (fd < 0)
        return Fail("cannot read the file");
    DrvFileStamp before, after;
    if (!DrvStampFile(fd, &before)) {
        DrvClose(fd);
        return Fail("cannot read the file");
    }
    Vcf.opened = before;
    vcard::FileStamp stamp = StampOf(before);
    std::string kept = KeptName(path);
    if (LoadKept(kept, stamp)) {
        DrvClose(fd);
        return 1;
    }
    int64_t size = before.Size;
    // Not a std::string: its zero fill of a large file cost a tenth of the opening.
    Text text(nullptr, std::free);
    if (size >= 0 && size <= kMaxFile) {
        text = Room((size_t)size + 1);
        if (!text || DrvReadAt(fd, text.get(), (size_t)size, 0) != (long)size)
            size = -1;
    }
    // A file stamped within the tick of its last write may change again keeping its stamp:
    // its table is not kept.
    bool unchanged = DrvStampFile(fd, &after) && DrvStampUnchanged(&before, &after);
    DrvClose(fd);
    if (size < 0)
        return Fail("cannot read the file");
    if (size > kMaxFile)
        return Fail("the file is larger than 2 GB");
    size_t length = (size_t)size;
    FromUtf16(text, length);
    if (!LooksLikeVcard(std::string_view(text.get(), length)))
        return Fail("not a vCard file (it does not begin with BEGIN:VCARD)");
    vcard::Book.AdoptCards(std::move(text), length);
    vcard::Book.Finish();
    if (unchanged)
        Vcf.saver = std::thread(SaveKept, kept, vcard::Book.KeptTable(stamp));
    return 1;
}

const char *LastError() {
    return Vcf.error.c_str();
}

void Close() {
    Vcf.Wait();
    Vcf.path.clear();
    vcard::Close();
}

// A card added or changed since the file was read is seen at the next popup: the file read
// again when its stamp moved.
int Refresh(int begin) {
    int answer = DrvRefreshWhole(begin, Vcf.path.c_str(), &Vcf.opened, Open);
    if (answer == 3)
        Vcf.readError = Vcf.error;
    return answer;
}

const char *ReadError() {
    return Vcf.readError.c_str();
}

const DrvModule Module =
    vcard::ContactModule(kIdentification, kMask, Open, LastError, Close, Refresh, ReadError);

} // namespace

DRV_ENTRY(Module)
