// DBINFO handles: binding a driver library, opening a database through it, reading fields.
#include "dbaccess.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "datapop/kernel.h"
#include "hostui.h"
#include "quicksearch.h"

namespace {

std::vector<DBINFO *> g_dbs; // handle h is slot h - 1
std::string g_currentDriver, g_currentDatabase;

// The drivers' turn. A plain mutex starves a waiter: the holder's unlock wakes it, but the holder
// takes the mutex back before the woken thread runs; `waiting` makes GiveWay stand aside.
struct TURN {
    std::mutex mutex;
    std::atomic<std::thread::id> owner{};
    unsigned depth = 0; // written by the owner only
    std::atomic<unsigned> waiting{0};
};
TURN g_turn;

DBHANDLE NewHandle(DBINFO *info) {
    for (size_t i = 0; i < g_dbs.size(); ++i)
        if (!g_dbs[i]) {
            g_dbs[i] = info;
            return static_cast<DBHANDLE>(i + 1);
        }
    if (g_dbs.size() >= 0xFFFF)
        return 0;
    g_dbs.push_back(info);
    return static_cast<DBHANDLE>(g_dbs.size());
}

// The locator table from the index file, or built by a scan and saved. False when the
// database cannot be opened (the user has been told).
bool GetLocatorTable(DBINFO *info) {
    int loaded = LoadIndex(info);
    if (loaded == 1)
        return true;
    if (loaded < 0) {
        ShowMessage(IDS_NOMEMORY, "(db1)");
        return false;
    }
    SERVICEPROC entry = info->ServiceEntry;
    int64_t scanStart = FileClockNow(); // a table handed over was read by the count
    if (info->RecordCount == -1)
        info->RecordCount = static_cast<int32_t>(entry(SVC_COUNTRECORDS, 0, 0, nullptr, 0));
    if (info->RecordCount < 0)
        info->RecordCount = 0; // a count the driver cannot give reads as an empty table
    size_t bytes = (static_cast<size_t>(info->RecordCount) + 1) * info->LocatorSize;
    // The table the count kept, when the driver hands it over: one table in memory, not two.
    SVCTABLE taken{nullptr, 0};
    if (entry(SVC_TAKETABLE, 0, 0, reinterpret_cast<char *>(&taken), 0) == 1 && taken.Table) {
        if (taken.Bytes == bytes)
            info->LocatorTable = taken.Table;
        else
            std::free(taken.Table); // not the table of this count: scanned as always
    }
    bool scan = !info->LocatorTable;
    if (scan)
        info->LocatorTable = NewLocatorTable(bytes); // in huge pages: a few faults, not 1,000
    if (!info->LocatorTable) {
        ShowMessage(IDS_NOMEMORY, "(db2)");
        return false;
    }
    info->LocatorTableSize = bytes;
    const HostUi &ui = GetHostUi();
    if (ui.waitWindowOpen)
        ui.waitWindowOpen(ui.ctx, info->DataFilePath);
    if (scan) {
        scanStart = FileClockNow();
        // The answer (records found) is not used: the table is sized from the count.
        entry(SVC_SCANRECORDS, 0, 0, reinterpret_cast<char *>(info->LocatorTable), 0);
    }
    SaveIndex(info, scanStart);
    if (ui.waitWindowClose)
        ui.waitWindowClose(ui.ctx);
    return true;
}

// "4.5 GB" of a size in bytes (GB of 2^30 bytes, one decimal where it is not whole).
std::string SizeText(uint64_t bytes) {
    uint64_t tenths = (bytes * 10 + (uint64_t(1) << 29)) >> 30;
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10)
        text += "." + std::to_string(tenths % 10);
    return text + " GB";
}

// A driver that addresses its file with 32-bit offsets reaches 4 GB: a larger file is said to
// be too large, with the sizes, rather than that it cannot be opened.
constexpr uint64_t kLocatorReach = 0xFFFFFFFFu;
void ShowTooLarge(const char *dataPath, uint64_t size) {
    std::string sizes = SizeText(size) + ", at most " + SizeText(kLocatorReach + 1);
    ShowMessageWithReason(IDS_TOOLARGE, dataPath, sizes.c_str());
}

// OpenDatabase with the reason of a failure in *why.
DBHANDLE Open(const char *driverPath, const char *dataPath, OpenFailure *why) {
    WaitCursor wait;
    if (!DosFileExists(driverPath)) {
        ShowMessage(IDS_NODRIVER, driverPath ? driverPath : "");
        *why = OpenFailure::NoDriverFile;
        return 0;
    }
    if (IsFolder(dataPath)) {
        ShowMessage(IDS_ISFOLDER, dataPath);
        *why = OpenFailure::NoDataFile;
        return 0;
    }
    if (dataPath && !DosFileExists(dataPath)) {
        ShowMessage(IDS_NODATABASE, dataPath);
        *why = OpenFailure::NoDataFile;
        return 0;
    }
    size_t dataLen = dataPath ? std::strlen(dataPath) : 0;
    if (dataLen >= DB_PATH_MAX) {
        ShowMessage(IDS_CANTOPEN, dataPath); // exists, but longer than a DBINFO keeps
        *why = OpenFailure::Refused;
        return 0;
    }
    *why = OpenFailure::LoadFailed;
    HLIBRARY lib = LoadLibrary(driverPath);
    if (!lib)
        return 0;
    // The protocol fixes the type of export 2; dlsym answers an object pointer.
    auto entry = reinterpret_cast<SERVICEPROC>(GetProcOrdinal(lib, ORD_SERVICEPROC));
    DBINFO *info = entry ? new DBINFO{} : nullptr;
    DBHANDLE db = info ? NewHandle(info) : 0;
    if (!db) {
        delete info;
        FreeLibrary(lib);
        return 0;
    }
    info->DriverInstance = lib;
    info->ServiceEntry = entry;
    *why = OpenFailure::None;
    entry(SVC_INIT, 0, 0, nullptr, 0);
    if (!dataPath)
        return db;

    // The settings a driver may take before it opens (a server driver's table, say); a driver
    // that knows none of them answers 0 and opens as it always did. The empty value is sent
    // too: the driver's state outlives one database.
    for (const auto &[key, value] : DriverOptions(dataPath)) {
        std::string setting = key + "=" + value;
        if (entry(SVC_OPTION, 0, 0, setting.data(), 0) == 1 && !value.empty())
            info->Settings += setting + '\0';
    }
    char path[DB_PATH_MAX];
    std::memcpy(path, dataPath, dataLen + 1); // the driver gets a copy it may not keep
    // Taken before the driver reads anything: a change while it scans shows afterwards.
    info->DataFileIdentity = FileIdentityOf(dataPath);
    if (static_cast<uint16_t>(entry(SVC_OPEN, 0, 0, path, 0)) == 0) {
        char reason[256] = "";
        if (entry(SVC_LASTERROR, 0, 0, reason, sizeof reason - 1) != 1)
            reason[0] = 0;
        if (!reason[0] && info->DataFileIdentity.known &&
            uint64_t(info->DataFileIdentity.size) > kLocatorReach)
            ShowTooLarge(dataPath, uint64_t(info->DataFileIdentity.size));
        else
            ShowMessageWithReason(IDS_CANTOPEN, dataPath, reason);
        CloseDatabase(db);
        *why = OpenFailure::Refused;
        return 0;
    }
    std::memcpy(info->DataFilePath, dataPath, dataLen + 1);
    g_currentDatabase = dataPath;
    g_currentDriver = driverPath;

    info->RecordCount = static_cast<int32_t>(entry(SVC_RECORDCOUNT, 0, 0, nullptr, 0));
    info->FieldCount = static_cast<uint16_t>(entry(SVC_FIELDCOUNT, 0, 0, nullptr, 0));
    uint16_t flags = static_cast<uint16_t>(entry(SVC_FLAGS, 0, 0, nullptr, 0));
    info->AsWritten = flags & SVCF_ASWRITTEN;
    if (!(flags & SVCF_RECNO)) {
        info->LocatorSize = static_cast<uint16_t>(entry(SVC_LOCATORSIZE, 0, 0, nullptr, 0));
        if (info->LocatorSize != 2 && info->LocatorSize != 4) {
            ShowMessage(IDS_CANTOPEN, dataPath); // no table could be read with such entries
            CloseDatabase(db);
            *why = OpenFailure::Refused;
            return 0;
        }
        if (!LocatorsReachEnd(info)) {
            ShowTooLarge(dataPath, uint64_t(FileIdentityOf(dataPath).size)); // offsets would wrap
            CloseDatabase(db);
            *why = OpenFailure::Refused;
            return 0;
        }
        if (!GetLocatorTable(info)) {
            CloseDatabase(db);
            *why = OpenFailure::NoMemory;
            return 0;
        }
    }
    if (info->RecordCount == -1)
        info->RecordCount = static_cast<int32_t>(entry(SVC_COUNTRECORDS, 0, 0, nullptr, 0));
    if (info->RecordCount < 0)
        info->RecordCount = 0;
    DecideEncoding(info);
    static bool pruned = false; // once a process (and at most once a day)
    if (!std::exchange(pruned, true))
        PruneCacheFolder(false);
    return db;
}

} // namespace

FileIdentity FileIdentityOf(const char *path) {
    FileIdentity id;
    struct stat st;
    if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return id;
    id.known = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.changedNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

bool DataFileChanged(DBHANDLE db) {
    const DBINFO *info = GetDbInfo(db);
    if (info && info->LocatorMap && info->LocatorMap->Cut())
        return true; // its index file was cut short while mapped: the table reads zeros now
    return info && info->DataFileIdentity.known &&
           !(FileIdentityOf(info->DataFilePath) == info->DataFileIdentity);
}

DBINFO *GetDbInfo(DBHANDLE db) {
    return db && db <= g_dbs.size() ? g_dbs[db - 1] : nullptr;
}

const char *CurrentDriverPath() {
    return g_currentDriver.c_str();
}

const char *CurrentDatabasePath() {
    return g_currentDatabase.c_str();
}

namespace {

std::map<std::string, std::string> g_driverOptions; // set by the program, over the settings

} // namespace

void SetDriverOption(const std::string &key, const std::string &value) {
    g_driverOptions[key] = value;
}

namespace {
constexpr const char *kTablesSection = "TABLES";
} // namespace

bool SetFileTable(const char *path, const char *table) {
    return WriteProfileString(kTablesSection, path, table && *table ? table : nullptr);
}

std::string FileTable(const char *path) {
    return path ? GetProfileStr(kTablesSection, path) : std::string();
}

std::vector<std::pair<std::string, std::string>> DriverOptions(const char *dataPath) {
    // The keys the settings file may set too; the program's own value comes first. LANGUAGE
    // is the language module's, for values a driver puts in words (a server's booleans).
    static const char *const kFromSettings[] = {"TABLE", "HEADER", "DELIMITER", "LANGUAGE"};
    std::vector<std::pair<std::string, std::string>> list;
    for (const char *key : kFromSettings) {
        auto set = g_driverOptions.find(key);
        std::string value = set != g_driverOptions.end() ? set->second : std::string();
        if (set == g_driverOptions.end() && std::strcmp(key, "TABLE") == 0)
            value = FileTable(dataPath);
        if (set == g_driverOptions.end() && value.empty())
            value = GetProfileStr("DATAPOP", key);
        list.emplace_back(key, value);
    }
    for (const auto &option : g_driverOptions)
        if (std::none_of(std::begin(kFromSettings), std::end(kFromSettings),
                         [&](const char *k) { return option.first == k; }))
            list.push_back(option);
    return list;
}

DBHANDLE OpenDatabase(const char *driverPath, const char *dataPath, OpenFailure *why) {
    // The library may be the one a quick search reads through: a file opened takes its one
    // open file from the database searched.
    if (dataPath)
        QuickSearchStop();
    DriverTurn turn;
    OpenFailure failure = OpenFailure::None;
    DBHANDLE db = Open(driverPath, dataPath, &failure);
    if (why)
        *why = failure;
    return db;
}

std::string LoadFailureText() {
    return *LibraryError() ? LibraryError() : "no _SERVICEPROC export";
}

DriverTurn::DriverTurn() {
    std::thread::id me = std::this_thread::get_id();
    if (g_turn.owner.load(std::memory_order_relaxed) == me) {
        ++g_turn.depth;
        return;
    }
    if (!g_turn.mutex.try_lock()) {
        g_turn.waiting.fetch_add(1);
        g_turn.mutex.lock();
        g_turn.waiting.fetch_sub(1);
    }
    g_turn.owner.store(me, std::memory_order_relaxed);
    g_turn.depth = 1;
}

DriverTurn::~DriverTurn() {
    if (--g_turn.depth)
        return;
    g_turn.owner.store(std::thread::id(), std::memory_order_relaxed);
    g_turn.mutex.unlock();
}

void DriverTurn::GiveWay() {
    if (!g_turn.waiting.load())
        return;
    unsigned depth = g_turn.depth;
    std::thread::id me = g_turn.owner.load(std::memory_order_relaxed);
    g_turn.owner.store(std::thread::id(), std::memory_order_relaxed);
    g_turn.mutex.unlock();
    while (g_turn.waiting.load())
        std::this_thread::yield();
    g_turn.mutex.lock();
    g_turn.owner.store(me, std::memory_order_relaxed);
    g_turn.depth = depth;
}

namespace {

int Release(DBHANDLE db, bool close) {
    DBINFO *info = GetDbInfo(db);
    if (!info)
        return 1;
    QuickForget(db); // its threads read through the driver
    DriverTurn turn;
    // A database of no fields is open too: its driver holds the file until SVC_CLOSE.
    if (close && info->DataFilePath[0])
        info->ServiceEntry(SVC_CLOSE, 0, 0, nullptr, 0);
    FreeLocatorTable(info);
    ReleaseEncoding(info);
    FreeLibrary(static_cast<HLIBRARY>(info->DriverInstance));
    delete info;
    g_dbs[db - 1] = nullptr;
    return 1;
}

} // namespace

int CloseDatabase(DBHANDLE db) {
    return Release(db, true);
}

int ReleaseDatabase(DBHANDLE db) {
    return Release(db, false);
}

namespace {

// SVC_GETFIELD of a record through the locator table when there is one.
inline int DriverField(const DBINFO *info, uint16_t field, int32_t record, char *buffer,
                       uint16_t count) {
    int32_t index = record;
    if (const uint8_t *t = info->LocatorTable) {
        size_t at = static_cast<size_t>(record) * info->LocatorSize;
        if (record < 0 || at + info->LocatorSize > info->LocatorTableSize)
            return 0; // no entry: the driver would get a locator of some other record
        t += at;
        index = info->LocatorSize == 2
                    ? static_cast<int32_t>(t[0] | t[1] << 8)
                    : static_cast<int32_t>(static_cast<uint32_t>(t[0]) | t[1] << 8 | t[2] << 16 |
                                           static_cast<uint32_t>(t[3]) << 24);
    }
    return static_cast<int>(info->ServiceEntry(SVC_GETFIELD, field, index, buffer, count));
}

} // namespace

int ReadFieldBytes(const DBINFO *info, uint16_t field, int32_t record, char *buffer,
                   uint16_t count) {
    DriverTurn turn;
    return DriverField(info, field, record, buffer, count);
}

// What the program shows of a value: a number padded to its field's width (dBase, Paradox and
// SDF numbers are right-aligned) without the blanks in front, and a date of blanks and points
// only (the empty dBase date "  .  .    ") as an empty text. Every other text stays as the
// driver gave it, leading blanks included.
void PresentValue(char *text) {
    const char *p = text;
    while (*p == ' ')
        ++p;
    const char *q = p;
    if (*q == '+' || *q == '-')
        ++q;
    bool digits = false, point = false;
    for (; *q; ++q) {
        if (*q >= '0' && *q <= '9')
            digits = true;
        else if ((*q == '.' || *q == ',') && !point)
            point = true;
        else
            break;
    }
    if (*q == 'e' || *q == 'E') { // an exponent
        const char *e = q + 1;
        if (*e == '+' || *e == '-')
            ++e;
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9')
                ++e;
            q = e;
        }
    }
    while (*q == ' ')
        ++q;
    if (p != text && digits && !*q) {
        std::memmove(text, p, std::strlen(p) + 1);
        return;
    }
    int points = 0;
    for (q = text; *q == ' ' || *q == '.'; ++q)
        points += *q == '.';
    if (!*q && points == 2)
        text[0] = 0;
}

void FieldText(const DBENCODING &enc, int answer, char *buffer, size_t bufferSize, uint16_t count,
               bool asWritten) {
    answer = asWritten ? 0 : answer; // PresentValue only for a value stored
    // The hot path: ASCII reads the same in every single-byte encoding the host takes.
    if (enc.Unit == 1) {
        size_t n = 0;
        while (n < count && buffer[n] && static_cast<unsigned char>(buffer[n]) < 0x80)
            ++n;
        if (n == count || !buffer[n]) {
            buffer[n < bufferSize ? n : bufferSize - 1] = 0;
            if (answer == 1 && buffer[0] == ' ')
                PresentValue(buffer);
            return;
        }
    }
    ConvertText(enc, buffer, bufferSize, count);
    if (answer == 1 && buffer[0] == ' ')
        PresentValue(buffer);
}

namespace {

// A value the driver answered 0 for: kept as the database's read failure when the driver says
// it failed (the first one counts: later ones are mostly its consequence).
void NoteReadFailure(DBINFO *info, int32_t record) {
    char why[256];
    if (!info->ReadFailure.empty() ||
        info->ServiceEntry(SVC_READERROR, 0, record, why, sizeof why - 1) != 1)
        return;
    why[sizeof why - 1] = 0;
    info->ReadFailure = "record " + std::to_string(record) + " could not be read: " + why;
}

} // namespace

bool ReadFailed(DBHANDLE db) {
    DriverTurn turn; // a reader of another thread may note one
    const DBINFO *info = GetDbInfo(db);
    return info && !info->ReadFailure.empty();
}

std::string TakeReadFailure(DBHANDLE db) {
    DriverTurn turn;
    DBINFO *info = GetDbInfo(db);
    return info ? std::exchange(info->ReadFailure, std::string()) : std::string();
}

bool RefreshDatabase(DBHANDLE db, bool begin) {
    DBINFO *info = GetDbInfo(db);
    if (!info || !info->DataFilePath[0] || info->LocatorTable)
        return false;
    // A quick search still running reads through the driver, which may open its data anew or
    // let go of it (a server's connection).
    QuickSearchStop();
    DriverTurn turn;
    // Taken before the driver reads again, as at the opening: the file the records are of now.
    FileIdentity now = begin ? FileIdentityOf(info->DataFilePath) : FileIdentity();
    intptr_t answer = info->ServiceEntry(SVC_REFRESH, 0, begin ? 1 : 0, nullptr, 0);
    if (answer != 2 && answer != 3)
        return false;
    info->DataFileIdentity = now;
    QuickForget(db); // its cache holds the text of the records as they were
    char why[256];
    if (answer == 3 && info->ServiceEntry(SVC_READERROR, 0, 0, why, sizeof why - 1) == 1) {
        why[sizeof why - 1] = 0;
        info->ReadFailure = std::string("the database could not be read again: ") + why;
    }
    // A database without a locator table: nothing to build again but the counts.
    info->RecordCount = static_cast<int32_t>(info->ServiceEntry(SVC_RECORDCOUNT, 0, 0, nullptr, 0));
    info->FieldCount = static_cast<uint16_t>(info->ServiceEntry(SVC_FIELDCOUNT, 0, 0, nullptr, 0));
    if (info->RecordCount < 0)
        info->RecordCount = 0;
    return true;
}

int ReadFieldText(DBHANDLE db, uint16_t field, int32_t record, char *buffer, size_t bufferSize,
                  uint16_t count) {
    DriverTurn turn;
    DBINFO *info = GetDbInfo(db);
    if (!info)
        return 0;
    int answer = DriverField(info, field, record, buffer, count);
    if (answer == 0)
        NoteReadFailure(info, record);
    if (!buffer) // whatever the driver answered, the buffer is converted: it may hold a part
        return answer;
    FieldText(info->Encoding, answer, buffer, bufferSize, count, info->AsWritten);
    return answer;
}

int ReadField(DBHANDLE db, uint16_t field, int32_t record, char *buffer, uint16_t count) {
    return ReadFieldText(db, field, record, buffer, size_t(count) + 1, count);
}

namespace {

// Bytes the driver stored of a value it was lent count bytes for (count + 1 with the zero).
size_t StoredBytes(const char *buffer, uint32_t count, unsigned unit) {
    if (unit != 2)
        return strnlen(buffer, count);
    size_t n = 0;
    while (n + 1 < count && (buffer[n] || buffer[n + 1]))
        n += 2;
    return n + 1 < count ? n : count;
}

// The whole value, or (chars > 0) no more than chars characters can take, cut after them.
int ReadValue(DBHANDLE db, uint16_t field, int32_t record, size_t chars, std::string *value) {
    value->clear();
    DriverTurn turn;
    DBINFO *info = GetDbInfo(db);
    if (!info)
        return 0;
    unsigned unit = info->Encoding.Unit ? info->Encoding.Unit : 1;
    // A character of UTF-8 takes up to 4 bytes, of UTF-16 up to 4, of a code page 1.
    size_t perChar = info->Encoding.Single ? 1 : 4;
    uint32_t most =
        chars ? uint32_t(std::min<size_t>(chars * perChar, kWholeValueCount)) : kWholeValueCount;
    for (uint32_t count = std::min<uint32_t>(250, most);; count = std::min(count * 16, most)) {
        // Room for the text converted (4 bytes a byte at most) and a zero unit.
        size_t size = size_t(count) * 4 + 3;
        value->resize(size);
        char *buf = value->data();
        buf[0] = buf[1] = 0;
        int answer = DriverField(info, field, record, buf, uint16_t(count));
        if (answer == 0)
            NoteReadFailure(info, record);
        if (answer && count < most && StoredBytes(buf, count, unit) >= count - (unit - 1))
            continue; // the driver filled what it was lent: there may be more
        FieldText(info->Encoding, answer, buf, size, uint16_t(count), info->AsWritten);
        size_t n = answer ? std::strlen(buf) : 0;
        if (chars) { // after `chars` characters (lead bytes counted)
            size_t seen = 0, at = 0;
            for (; at < n; ++at)
                if ((static_cast<unsigned char>(buf[at]) & 0xC0) != 0x80 && seen++ == chars)
                    break;
            n = at;
        }
        value->resize(n);
        return answer;
    }
}

} // namespace

int ReadWholeField(DBHANDLE db, uint16_t field, int32_t record, std::string *value) {
    return ReadValue(db, field, record, 0, value);
}

int ReadFieldChars(DBHANDLE db, uint16_t field, int32_t record, size_t chars, std::string *value) {
    return ReadValue(db, field, record, chars ? chars : 1, value);
}

RangeReader::RangeReader(const DBINFO *info)
    : info_(info), enc_{}, ready_(CopyEncoding(info->Encoding, &enc_)) {}

RangeReader::~RangeReader() {
    if (ready_)
        ReleaseEncodingCopy(&enc_);
}

bool RangeReader::Read(uint16_t field, uint32_t first, uint32_t records, char *slots, size_t stride,
                       uint16_t count, unsigned char *answers) {
    if (stride > UINT32_MAX)
        return false;
    SVCRANGE range{first, records, nullptr, slots, uint32_t(stride), answers};
    return Serve(SVC_READRANGE, range, reinterpret_cast<char *>(&range), field, count);
}

bool RangeReader::Scan(uint16_t field, uint32_t first, uint32_t records, char *slots, size_t stride,
                       uint16_t count, unsigned char *answers, const SVCNEEDLE *needles,
                       uint32_t needleCount) {
    if (stride > UINT32_MAX)
        return false;
    SVCSCAN scan{{first, records, nullptr, slots, uint32_t(stride), answers}, needles, needleCount};
    return Serve(SVC_SCANRANGE, scan.Range, reinterpret_cast<char *>(&scan), field, count);
}

// Sends SVC_READRANGE or SVC_SCANRANGE (buffer holds range) and converts what was stored.
bool RangeReader::Serve(uint16_t message, SVCRANGE &range, char *buffer, uint16_t field,
                        uint16_t count) {
    size_t stride = range.Stride;
    if (!ready_ || stride <= count)
        return false;
    std::memset(range.Stored, 0, range.Records);
    // Records past the table's entries are not read, as by ReadField.
    uint32_t readable = range.Records;
    if (info_->LocatorTable) {
        size_t entries = info_->LocatorTableSize / info_->LocatorSize;
        readable = range.First >= entries
                       ? 0
                       : uint32_t(std::min<size_t>(range.Records, entries - range.First));
    }
    if (!readable)
        return true;
    range.Records = readable;
    if (info_->LocatorTable)
        range.Locators = info_->LocatorTable + size_t(range.First) * info_->LocatorSize;
    if (info_->ServiceEntry(message, field, 0, buffer, count) != 1)
        return false;
    unsigned unit = enc_.Unit ? enc_.Unit : 1;
    for (uint32_t i = 0; i < readable; ++i) {
        unsigned char &answer = range.Stored[i];
        if (message == SVC_SCANRANGE && answer == SVC_PASSED) {
            uint32_t end = uint32_t(RunEnd(range.Stored, i, readable, SVC_PASSED));
            std::memset(range.Stored + i, kRangePassed, end - i);
            i = end - 1;
        } else if (answer) {
            answer = 1; // what SVC_GETFIELD answers
            char *slot = range.Values + size_t(i) * stride;
            if (StoredBytes(slot, count, unit) >= count - (unit - 1u))
                answer = 2;
            FieldText(enc_, 1, slot, stride, count, info_->AsWritten);
        }
    }
    return true;
}

unsigned RangeThreads() {
    // The cores the process may run on, not the machine's: pinned to two (taskset), fifteen
    // workers took turns on them and a search took 1.5 times as long as on two threads.
    cpu_set_t set;
    unsigned n = sched_getaffinity(0, sizeof set, &set) == 0 ? unsigned(CPU_COUNT(&set))
                                                             : std::thread::hardware_concurrency();
    n = std::max(1u, n);
    std::string cap = GetProfileStr("DATAPOP", "THREADS");
    char *end = nullptr;
    unsigned long c = std::strtoul(cap.c_str(), &end, 10);
    if (!cap.empty() && end && *end == '\0' && c >= 1)
        n = unsigned(std::min<unsigned long>(n, c));
    return n;
}

bool ReadsRanges(const DBINFO *info, uint16_t field) {
    if (!info)
        return false;
    DriverTurn turn;
    constexpr uint16_t kCount = 40;
    SVCRANGE probe{0, 0, info->LocatorTable, nullptr, kCount + 1, nullptr};
    if (info->ServiceEntry(SVC_READRANGE, field, 0, reinterpret_cast<char *>(&probe), kCount) != 1)
        return false;
    DBENCODING enc; // each thread converts with a converter of its own
    if (!CopyEncoding(info->Encoding, &enc))
        return false;
    ReleaseEncodingCopy(&enc);
    return true;
}

std::string FieldName(DBHANDLE db, uint16_t field) {
    DriverTurn turn;
    DBINFO *info = GetDbInfo(db);
    // 31 characters, however many bytes they take: up to 4 each but in a code page of one byte.
    constexpr uint16_t kWide = SVC_NAME_COUNT * 4;
    char name[kWide * 4 + 3] = "";
    if (!info)
        return std::string();
    uint16_t count = info->Encoding.Single ? SVC_NAME_COUNT : kWide;
    if (!info->ServiceEntry(SVC_GETNAME, field, 0, name, count))
        return field < info->FieldCount ? DefaultFieldName(field) : std::string();
    name[count] = name[count + 1] = 0;
    size_t n = ConvertText(info->Encoding, name, sizeof name, count), at = 0;
    if (!n && field < info->FieldCount) // a blank cell where names stand
        return DefaultFieldName(field);
    for (size_t seen = 0; at < n; ++at)
        if ((static_cast<unsigned char>(name[at]) & 0xC0) != 0x80 && seen++ == SVC_NAME_COUNT)
            break;
    return std::string(name, at);
}

intptr_t CallDriver(DBHANDLE db, uint16_t message, uint16_t field, int32_t index, char *buffer,
                    uint16_t count) {
    DriverTurn turn;
    DBINFO *info = GetDbInfo(db);
    if (!info)
        return -1;
    return info->ServiceEntry(message, field, index, buffer, count);
}

namespace {

// A text a service answers as a pointer into the driver's data, copied at once (the driver
// may be released next).
std::string DriverText(DBHANDLE db, uint16_t message, size_t max) {
    auto *p = reinterpret_cast<const char *>(CallDriver(db, message));
    return p ? std::string(p, strnlen(p, max)) : std::string();
}

constexpr size_t kDisplayNameMax = 1024; // a guard against a text without its zero byte

} // namespace

DriverLibrary BindDriverLibrary(const std::string &dir, const std::string &file) {
    DriverLibrary d;
    d.file = file;
    d.path = dir + "/" + file;
    if (DBHANDLE db = OpenDatabase(d.path.c_str(), nullptr)) {
        d.bound = true;
        d.name = DriverText(db, SVC_IDENTIFY, kDisplayNameMax);
        d.mask = DriverText(db, SVC_EXTENSION, kDriverMaskMax);
        CloseDatabase(db);
    } else {
        d.error = LoadFailureText();
    }
    return d;
}

std::vector<DriverLibrary> ListDriverLibraries(const std::string &dir) {
    std::vector<DriverLibrary> list;
    FINDDATA file;
    DosFind *find = DosFindFirst((dir + "/*.DBD").c_str(), FA_NORMAL, &file);
    for (bool more = find != nullptr; more; more = DosFindNext(find, &file))
        list.push_back(BindDriverLibrary(dir, file.name));
    if (find)
        DosFindClose(find);
    return list;
}

std::vector<const DriverLibrary *> DriversForFile(const std::vector<DriverLibrary> &list,
                                                  const std::string &name) {
    std::vector<std::pair<int, const DriverLibrary *>> found;
    for (const DriverLibrary &d : list)
        if (d.bound)
            if (int place = DosMaskPlace(d.mask.c_str(), name.c_str()); place >= 0)
                found.emplace_back(place, &d);
    std::stable_sort(found.begin(), found.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<const DriverLibrary *> order;
    for (const auto &f : found)
        order.push_back(f.second);
    return order;
}
