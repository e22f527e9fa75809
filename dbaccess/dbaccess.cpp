// DBINFO handles: binding a driver library, opening a database through it, reading fields.
#include "dbaccess.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "datapop/kernel.h"
#include "hostui.h"

namespace {

std::vector<DBINFO *> g_dbs; // handle h is slot h - 1
std::string g_currentDriver, g_currentDatabase;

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

// OpenDatabase with the reason of a failure in *why.
DBHANDLE Open(const char *driverPath, const char *dataPath, OpenFailure *why) {
    WaitCursor wait;
    if (!DosFileExists(driverPath)) {
        ShowMessage(IDS_NODRIVER, driverPath ? driverPath : "");
        *why = OpenFailure::NoDriverFile;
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
    if (static_cast<uint16_t>(entry(SVC_OPEN, 0, 0, path, 0)) == 0) {
        char reason[256] = "";
        if (entry(SVC_LASTERROR, 0, 0, reason, sizeof reason - 1) != 1)
            reason[0] = 0;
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
    if (!(flags & SVCF_RECNO)) {
        info->LocatorSize = static_cast<uint16_t>(entry(SVC_LOCATORSIZE, 0, 0, nullptr, 0));
        if (info->LocatorSize != 2 && info->LocatorSize != 4) {
            ShowMessage(IDS_CANTOPEN, dataPath); // no table could be read with such entries
            CloseDatabase(db);
            *why = OpenFailure::Refused;
            return 0;
        }
        if (!LocatorsReachEnd(info)) {
            ShowMessage(IDS_TOOLARGE, dataPath); // its offsets would wrap to the file's start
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
    return db;
}

} // namespace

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
    // The keys the settings file may set too; the program's own value comes first.
    static const char *const kFromSettings[] = {"TABLE", "HEADER"};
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
    OpenFailure failure = OpenFailure::None;
    DBHANDLE db = Open(driverPath, dataPath, &failure);
    if (why)
        *why = failure;
    return db;
}

std::string LoadFailureText() {
    return *LibraryError() ? LibraryError() : "no _SERVICEPROC export";
}

namespace {

int Release(DBHANDLE db, bool close) {
    DBINFO *info = GetDbInfo(db);
    if (!info)
        return 1;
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

void FieldText(const DBENCODING &enc, int answer, char *buffer, size_t bufferSize, uint16_t count) {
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

int ReadFieldText(DBHANDLE db, uint16_t field, int32_t record, char *buffer, size_t bufferSize,
                  uint16_t count) {
    DBINFO *info = GetDbInfo(db);
    if (!info)
        return 0;
    int answer = DriverField(info, field, record, buffer, count);
    if (!buffer) // whatever the driver answered, the buffer is converted: it may hold a part
        return answer;
    FieldText(info->Encoding, answer, buffer, bufferSize, count);
    return answer;
}

int ReadField(DBHANDLE db, uint16_t field, int32_t record, char *buffer, uint16_t count) {
    return ReadFieldText(db, field, record, buffer, size_t(count) + 1, count);
}

RangeReader::RangeReader(const DBINFO *info)
    : info_(info), enc_{}, ready_(CopyEncoding(info->Encoding, &enc_)) {}

RangeReader::~RangeReader() {
    if (ready_)
        ReleaseEncodingCopy(&enc_);
}

bool RangeReader::Read(uint16_t field, uint32_t first, uint32_t records, char *slots, size_t stride,
                       uint16_t count, unsigned char *answers) {
    if (!ready_ || stride <= count || stride > UINT32_MAX)
        return false;
    std::memset(answers, 0, records);
    // Records past the table's entries are not read, as by ReadField.
    uint32_t readable = records;
    if (info_->LocatorTable) {
        size_t entries = info_->LocatorTableSize / info_->LocatorSize;
        readable = first >= entries ? 0 : uint32_t(std::min<size_t>(records, entries - first));
    }
    if (!readable)
        return true;
    SVCRANGE range{first, readable, nullptr, slots, uint32_t(stride), answers};
    if (info_->LocatorTable)
        range.Locators = info_->LocatorTable + size_t(first) * info_->LocatorSize;
    if (info_->ServiceEntry(SVC_READRANGE, field, 0, reinterpret_cast<char *>(&range), count) != 1)
        return false;
    for (uint32_t i = 0; i < readable; ++i)
        if (answers[i])
            FieldText(enc_, 1, slots + size_t(i) * stride, stride, count);
    return true;
}

unsigned RangeThreads() {
    unsigned n = std::max(1u, std::thread::hardware_concurrency());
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
    DBINFO *info = GetDbInfo(db);
    char name[SVC_NAME_COUNT * 4 + 1] = "";
    if (!info)
        return std::string();
    if (!info->ServiceEntry(SVC_GETNAME, field, 0, name, SVC_NAME_COUNT))
        return field < info->FieldCount ? DefaultFieldName(field) : std::string();
    name[SVC_NAME_COUNT] = 0;
    ConvertText(info->Encoding, name, sizeof name, SVC_NAME_COUNT);
    return name;
}

intptr_t CallDriver(DBHANDLE db, uint16_t message, uint16_t field, int32_t index, char *buffer,
                    uint16_t count) {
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
