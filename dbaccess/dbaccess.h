// dbaccess.h - the host's side of the drivers: the database handle and its four operations,
// the locator table and its index file.
//
// Everything in the host reaches a database through these functions and never calls a driver
// directly. A driver serves one call at a time: every call through a handle takes the drivers'
// turn (DriverTurn), so another thread may read a database while the program shows it; the
// range services (RangeReader) are the exception, served to several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "encoding.h"
#include "mapguard.h"
#include "svcproto.h"

using DBHANDLE = uint16_t; // 0 = none

// Longest data file path kept in a DBINFO (longer paths are refused by OpenDatabase).
constexpr size_t DB_PATH_MAX = 1024;

// What tells one state of a data file from another: a file changed in place (written, cut
// short, appended to) or replaced (renamed over) differs in one of these.
struct FileIdentity {
    bool known = false; // false: no regular file there (a server's table: nothing to compare)
    uint64_t device = 0, inode = 0;
    int64_t size = 0, modifiedNs = 0, changedNs = 0;
    bool operator==(const FileIdentity &) const = default;
};
// The identity of the file at path now.
FileIdentity FileIdentityOf(const char *path);

struct DBINFO {
    void *DriverInstance;     // the loaded driver library
    SERVICEPROC ServiceEntry; // its export with ordinal 2
    int32_t RecordCount;      // -1 while the driver cannot tell without a scan
    uint16_t FieldCount;
    uint8_t *LocatorTable;   // null when the database has none
    size_t LocatorTableSize; // bytes allocated for the table
    // The index file mapped when LocatorTable points into it (read only), else null.
    std::unique_ptr<GuardedMap> LocatorMap;
    uint16_t LocatorSize; // 2 or 4
    char DataFilePath[DB_PATH_MAX];
    DBENCODING Encoding; // decided when the database is opened
    // The data file as it was when the driver opened it; DataFileChanged compares with it.
    FileIdentity DataFileIdentity;
    // The settings the driver took for this file ("HEADER=no"), each followed by a zero byte;
    // empty when none had a value. The index file made under other settings is not taken.
    std::string Settings;
    // The first value since the last TakeReadFailure that the driver could not read (a server
    // gone, a read that failed): "record 812 could not be read: ..."; empty when none.
    std::string ReadFailure;
    bool AsWritten; // SVCF_ASWRITTEN: values shown as the driver gives them, blanks included
};

// Why OpenDatabase answered 0. Every failure but LoadFailed has been shown to the user through
// the host seam; a library that exists but does not load is the caller's to report.
enum class OpenFailure : uint8_t {
    None,
    NoDriverFile, // message 4098
    NoDataFile,   // message 4099
    Refused,      // message 4097: SVC_OPEN answered 0, path too long or bad locator size;
                  // message 4105: a file longer than its locators reach
    NoMemory,     // message 4101: no room for the locator table
    LoadFailed,   // no message: not loadable (LibraryError() tells why) or no service entry
};

// Settings handed to every driver before it opens a data file, as SVC_OPTION "KEY=value":
// TABLE (the table of a database file or server), HEADER (whether the first row of a CSV or
// DIF file names its fields: yes, no or auto) and LANGUAGE (the language module, GERMAN.DLL), each
// the setting [DATAPOP] KEY= unless the program set one here, and any other key set here. The
// table chosen for one file (SetFileTable) comes before [DATAPOP] TABLE=, which is for every file.
void SetDriverOption(const std::string &key, const std::string &value);
std::vector<std::pair<std::string, std::string>> DriverOptions(const char *dataPath = nullptr);
// The table or view the user chose for the data file at path: section [TABLES] of the settings,
// keyed by the path. An empty table forgets the choice. False when the settings are not written.
bool SetFileTable(const char *path, const char *table);
std::string FileTable(const char *path);

// Binds the driver at driverPath and, with a data file path, opens that database.
// Answers the handle, or 0 on failure with the reason in *why when why is given.
DBHANDLE OpenDatabase(const char *driverPath, const char *dataPath, OpenFailure *why = nullptr);
// After LoadFailed: the loader's reason, or that the library has no service entry.
std::string LoadFailureText();
// Always 1; a handle of 0 does nothing.
int CloseDatabase(DBHANDLE db);
// As CloseDatabase without SVC_CLOSE: for a handle whose driver's one open file now belongs
// to another handle of the same loaded driver.
int ReleaseDatabase(DBHANDLE db);
// SVC_GETFIELD of a record number (0-based) through the locator table when there is one;
// the buffer (count + 1 bytes) is converted from the database's encoding to the host's
// (UTF-8) in place, cut at a character that no longer fits.
int ReadField(DBHANDLE db, uint16_t field, int32_t record, char *buffer, uint16_t count);
// The same with room for the converted text: the driver stores at most count bytes, the text
// converted from them takes at most bufferSize - 1 bytes (bufferSize > count).
int ReadFieldText(DBHANDLE db, uint16_t field, int32_t record, char *buffer, size_t bufferSize,
                  uint16_t count);
// Whether a read of db failed since the last TakeReadFailure (the value was not read, and must
// not be shown or used as an empty one), and the reason, taken: the caller reports it.
bool ReadFailed(DBHANDLE db);
std::string TakeReadFailure(DBHANDLE db);
// Tells the driver the host is about to read afresh (begin, at a popup or a command) or is done
// for now (it lets go of what it holds on a server). True when the data changed and the counts
// were read again; the hits of an earlier search no longer apply then.
bool RefreshDatabase(DBHANDLE db, bool begin);
// The most of the file's bytes a driver can store of one value (Count is 16 bits).
constexpr uint16_t kWholeValueCount = 65535;
// A value whole in the host's encoding, however long (up to kWholeValueCount of the file's
// bytes): read with a Count of 250 first, and again with more room while the driver fills
// what it was given. *value is reused (its memory kept). Answers the driver's answer; *value is
// empty after 0.
int ReadWholeField(DBHANDLE db, uint16_t field, int32_t record, std::string *value);
// The same cut after `chars` characters (a control's limit counts characters, not bytes): no
// more is read than that many characters can take.
int ReadFieldChars(DBHANDLE db, uint16_t field, int32_t record, size_t chars, std::string *value);
// What the program shows of a value, in place: a number without the blanks that pad it to its
// field's width, an empty date ("  .  .    ") as an empty text; ReadField and ReadFieldText
// apply it, the drivers' own answers stay as they are.
void PresentValue(char *text);
// What ReadFieldText does with the driver's bytes (answer as the driver answered) in enc;
// PresentValue unless asWritten.
void FieldText(const DBENCODING &enc, int answer, char *buffer, size_t bufferSize, uint16_t count,
               bool asWritten = false);
// The driver's bytes, unconverted (SVC_GETFIELD through the locator table).
int ReadFieldBytes(const DBINFO *info, uint16_t field, int32_t record, char *buffer,
                   uint16_t count);
// One thread's reader of ranges of records (SVC_READRANGE): several may read one database at
// once, each converting with an encoding of its own, beside ReadField on the program's thread.
class RangeReader {
  public:
    explicit RangeReader(const DBINFO *info);
    ~RangeReader();
    RangeReader(const RangeReader &) = delete;
    RangeReader &operator=(const RangeReader &) = delete;
    // Field `field` of `records` records from `first` into slots of `stride` bytes (> count),
    // each as ReadFieldText(..., slot, stride, count) leaves it when it answers 1, and the
    // answers into answers[]: 2 for a value that filled the count (there may be more of it,
    // which ReadWholeField reads). False when the driver reads no ranges (nothing is promised).
    bool Read(uint16_t field, uint32_t first, uint32_t records, char *slots, size_t stride,
              uint16_t count, unsigned char *answers);

    // As Read, through SVC_SCANRANGE: a record whose bytes hold none of the needles is passed
    // over, answer kRangePassed and its slot untouched. False when the driver does not scan
    // this field for these needles (nothing is promised; Read serves).
    bool Scan(uint16_t field, uint32_t first, uint32_t records, char *slots, size_t stride,
              uint16_t count, unsigned char *answers, const SVCNEEDLE *needles,
              uint32_t needleCount);
    static constexpr unsigned char kRangePassed = 3;

  private:
    bool Serve(uint16_t message, SVCRANGE &range, char *buffer, uint16_t field, uint16_t count);
    const DBINFO *info_;
    DBENCODING enc_;
    bool ready_;
};
// The drivers' turn: held for every call of a driver's services other than the range services.
// The functions above take it themselves; a thread that reads many records through them (quick
// search of a driver without the range service) holds it over a run of calls and gives way
// between records where another thread waits, so the program's reads of the records it shows
// wait for one record, not for the run. Taken again by the thread that holds it, it nests.
class DriverTurn {
  public:
    DriverTurn();
    ~DriverTurn();
    DriverTurn(const DriverTurn &) = delete;
    DriverTurn &operator=(const DriverTurn &) = delete;
    // Lets a thread that waits for the turn have it, then takes it back; only while held.
    static void GiveWay();
};
// The first of bytes[from, end) other than b, end where there is none: most records of a
// scanned range are passed over, and a byte at a time over them was a tenth of a search.
inline size_t RunEnd(const unsigned char *bytes, size_t from, size_t end, unsigned char b) {
    const uint64_t word = 0x0101010101010101u * b;
    for (; from + 8 <= end; from += 8) {
        uint64_t w;
        std::memcpy(&w, bytes + from, 8);
        if (w != word)
            break;
    }
    while (from < end && bytes[from] == b)
        ++from;
    return from;
}
// Threads to read ranges on: the cores the process may run on, at most THREADS= of [DATAPOP] when
// set.
unsigned RangeThreads();
// Whether the driver of info reads ranges of field `field` and its encoding can be copied for
// other threads.
bool ReadsRanges(const DBINFO *info, uint16_t field);

// The driver's name of a field (SVC_GETNAME, SVC_NAME_COUNT characters, counted as characters
// whatever bytes they take) in the host's encoding. A field below the field count that the driver
// gives no name (a worksheet or DIF file without labels) is named by the language module's
// IDS_DEFAULTFIELD ("Field 1", "Feld 1"); empty for a field beyond the count or without a database.
std::string FieldName(DBHANDLE db, uint16_t field);
// Any other service; -1 without calling anything when db is 0.
intptr_t CallDriver(DBHANDLE db, uint16_t message, uint16_t field = 0, int32_t index = 0,
                    char *buffer = nullptr, uint16_t count = 0);
// The record behind a handle, or null.
DBINFO *GetDbInfo(DBHANDLE db);

// A driver library of a folder, bound without a data file and released again. Texts are the
// driver's own (ANSI); mask is at most kDriverMaskMax characters ("*.DBF", or a list such as
// "*.SQLITE;*.SQLITE3;*.DB3"), empty when it gives none.
constexpr size_t kDriverMaskMax = 63;
struct DriverLibrary {
    std::string file;   // as the directory search found it, e.g. DELI.DBD
    std::string path;   // dir + "/" + file
    std::string name;   // SVC_IDENTIFY
    std::string mask;   // SVC_EXTENSION, e.g. "*.TXT"
    bool bound = false; // false: not a driver; name and mask are empty, error tells why
    std::string error;
};
// The library file of dir, bound and released again.
DriverLibrary BindDriverLibrary(const std::string &dir, const std::string &file);
// Every *.DBD of dir in the order of the directory search, the ones that do not bind included.
std::vector<DriverLibrary> ListDriverLibraries(const std::string &dir);
// The bound drivers of list whose mask matches the file name, in the order to try them: one
// whose mask names the file's kind first before one that lists it later (the comma driver's
// *.TXT before the CSV driver's), else in the list's order.
std::vector<const DriverLibrary *> DriversForFile(const std::vector<DriverLibrary> &list,
                                                  const std::string &name);

// Whether the data file of db is no longer the file the driver opened: what was read from it
// since may be partly the old file's and partly the new one's (a search, a dump), so the
// result is not shown as complete. False for a database without a file of its own.
bool DataFileChanged(DBHANDLE db);
// True when path names a folder (where a data file was wanted: message IDS_ISFOLDER).
bool IsFolder(const char *path);

// The kind of data file the first bytes say, as the mask its drivers give ("*.SQLITE",
// "*.DBF", "*.DB"), or null when they say nothing (a text file) or the file cannot be read.
const char *FileKindMask(const char *path);
// The drivers to try for the file at path: those of its kind by content first, then those its
// name calls for (DriversForFile), each once.
std::vector<const DriverLibrary *> DriversForPath(const std::vector<DriverLibrary> &list,
                                                  const std::string &path);

// The database opened last (set after a successful SVC_OPEN, not cleared by CloseDatabase).
const char *CurrentDriverPath();
const char *CurrentDatabasePath();

// Index file beside the data file (INDEXDIR=beside): the data file path with ".NBX" appended
// (CUSTOMER.TXT.NBX). False if it does not fit destSize.
bool IndexFileName(char *dest, size_t destSize, const char *dataPath);
// The program's cache folder, ${XDG_CACHE_HOME:-~/.cache}/datapop.
std::string CacheFolder();
// Makes the cache folder 0700 (and missing folders above it), or tightens ours to 0700; false
// when it cannot be made or belongs to someone else.
bool MakeCacheFolder();
// Removes the cache folder's files of ours (index files, the drivers' kept tables and cards)
// that were not used for 90 days, and temporaries left a day ago; at most once a day unless
// always (cacheprune.cpp). Files of others, links and folders stay.
void PruneCacheFolder(bool always);
// Marks a cache file as used now (its access time), so that pruning keeps it.
void MarkCacheFileUsed(int fd);
// Where index files go unless INDEXDIR=beside: the cache folder, named by a hash of the data
// file's full path and its name.
std::string CacheIndexFileName(const char *dataPath);
// 1: table and record count loaded from an index file that is up to date (in the cache folder
// or beside the data file, the one INDEXDIR names first); 0: no usable index file; -1: no
// memory for the table.
int LoadIndex(DBINFO *info);
// The clock that stamps files (coarse real time), in nanoseconds since 1970.
int64_t FileClockNow();
// Writes the index file of a table scanned from scanStart (FileClockNow before the scan), 0600:
// in the cache folder, or beside the data file with INDEXDIR=beside (else in the cache); a
// failure is reported to the user and otherwise ignored.
void SaveIndex(DBINFO *info, int64_t scanStart);
// False when the data file is longer than the 4-byte locators of its table can address.
bool LocatorsReachEnd(const DBINFO *info);
// Releases the locator table.
void FreeLocatorTable(DBINFO *info);
// A cleared block of bytes for a locator table, freed with free() (FreeLocatorTable); a large one
// in huge pages. Null without memory.
uint8_t *NewLocatorTable(size_t bytes);
