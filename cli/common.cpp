// The shared part of the commands: the host seam on stderr, the language module, driver
// lists, opening a database, and the row writers.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli.h"
#include "datapop/kernel.h"
#include "hostui.h"
#include "langmod.h"
#include "startdir.h"

namespace {

// The seam for a terminal program. Every text is UTF-8, as the terminal takes it.
struct CliUi {
    LANGUAGEMODULE language{};
    bool ready = false;
    std::vector<std::string> *capture = nullptr; // messages held back while drivers are tried
    bool progressShown = false;
    HostUi ui{};
};
CliUi g_cli;

void UiMessage(void *, const char *text) {
    if (g_cli.capture)
        g_cli.capture->push_back(text);
    else
        WriteLine(stderr, text);
}

int UiLoadString(void *, uint16_t id, char *buf, int size) {
    char text[256];
    if (!g_cli.language.Resources || !LanguageLoadString(&g_cli.language, id, text, sizeof text))
        std::snprintf(text, sizeof text, "message %u: %%s", id); // no language module: the number
    return std::snprintf(buf, static_cast<size_t>(size), "%s", text);
}

void UiWaitOpen(void *, const char *dataPath) {
    if (!isatty(STDERR_FILENO))
        return;
    std::fprintf(stderr, "datapop: building the index of %s ...", dataPath);
    std::fflush(stderr);
    g_cli.progressShown = true;
}

void UiWaitClose(void *) {
    if (g_cli.progressShown)
        std::fputs("\r\033[K", stderr); // erase the notice line
    g_cli.progressShown = false;
}

// The seam and the language module, once. The "LANGUAGE" setting is honoured but never
// written: "*" means US.DLL here, the program makes the choice for good.
void InitUi(const std::string &dir) {
    if (g_cli.ready)
        return;
    g_cli.ready = true;
    if (ProfileRefused()) // a note only: the command runs on the defaults
        std::fprintf(
            stderr,
            "datapop: the settings file %s is not read (not a regular file, or too large)\n",
            ProfilePath().c_str());
    std::string name = GetProfileStr("DATAPOP", "LANGUAGE", "*");
    if (name.empty() || name[0] == '*')
        name = "US.DLL";
    LoadLanguageFile(&g_cli.language, dir.c_str(), name.c_str(),
                     [](const char *text) { WriteLine(stderr, text); });
    g_cli.ui.messageBox = UiMessage;
    g_cli.ui.loadString = UiLoadString;
    g_cli.ui.waitWindowOpen = UiWaitOpen;
    g_cli.ui.waitWindowClose = UiWaitClose;
    SetHostUi(&g_cli.ui);
}

std::string BaseName(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// --driver NAME: a path, or a file in the drivers folder with or without ".DBD", any case.
std::string ResolveDriver(const std::string &dir, const std::string &name) {
    if (name.find('/') != std::string::npos)
        return name;
    std::vector<std::string> tries = {name};
    if (name.find('.') == std::string::npos)
        tries.push_back(name + ".DBD");
    for (const std::string &t : tries) {
        FINDDATA fd;
        if (DosFind *f = DosFindFirst((dir + "/" + t).c_str(), 0, &fd)) {
            DosFindClose(f);
            return dir + "/" + fd.name;
        }
    }
    return dir + "/" + tries.back();
}

// The mask cache: for each driver library bound once, its path, size, time stamp and inode
// and what binding it told (a mask, or that it is no driver), so that finding the driver of a
// file loads only the libraries whose mask matches. One line a library, fields by tabs.
std::string MaskCacheFile() {
    return CacheFolder() + "/drivers.masks";
}

struct MaskEntry {
    std::string stamp; // size, time stamp and inode of the library file
    bool bound = false;
    std::string mask;
};

std::string LibraryStamp(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return {};
    return std::to_string(st.st_size) + "\t" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + "\t" + std::to_string(st.st_ino);
}

// Every *.DBD of dir in the order ListDrivers gives them, each with its mask; only a library
// the cache does not know as it is now is bound. Those that do not bind are left out.
std::vector<DriverLibrary> MaskedDrivers(const std::string &dir) {
    std::map<std::string, MaskEntry> cache;
    const std::string cacheFile = MaskCacheFile();
    std::ifstream in(cacheFile);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        for (size_t at = 0;;) {
            size_t tab = line.find('\t', at);
            f.push_back(line.substr(at, tab - at));
            if (tab == std::string::npos)
                break;
            at = tab + 1;
        }
        if (f.size() == 6 && f[5].size() <= kDriverMaskMax)
            cache[f[0]] = {f[1] + "\t" + f[2] + "\t" + f[3], f[4] == "1", f[5]};
    }
    std::vector<DriverLibrary> list;
    bool changed = false;
    FINDDATA file;
    DosFind *find = DosFindFirst((dir + "/*.DBD").c_str(), FA_NORMAL, &file);
    for (bool more = find != nullptr; more; more = DosFindNext(find, &file)) {
        std::string path = dir + "/" + file.name;
        std::string stamp = LibraryStamp(path);
        auto it = cache.find(path);
        DriverLibrary d;
        if (!stamp.empty() && it != cache.end() && it->second.stamp == stamp) {
            d.file = file.name;
            d.path = path;
            d.bound = it->second.bound;
            d.mask = it->second.mask;
        } else {
            d = BindDriverLibrary(dir, file.name);
            bool plain = path.find_first_of("\t\n") == std::string::npos &&
                         d.mask.find_first_of("\t\n") == std::string::npos;
            if (!stamp.empty() && plain && stamp == LibraryStamp(path)) {
                cache[path] = {stamp, d.bound, d.mask};
                changed = true;
            }
        }
        if (d.bound)
            list.push_back(std::move(d));
    }
    if (find)
        DosFindClose(find);
    if (changed && MakeCacheFolder()) {
        std::string text;
        for (const auto &[path, e] : cache)
            text += path + "\t" + e.stamp + "\t" + (e.bound ? "1" : "0") + "\t" + e.mask + "\n";
        // The cache folder tells others which files the user opened: closed to them.
        if (PrivateFolder(std::filesystem::path(cacheFile).parent_path().string(), true, true))
            ReplacePrivateFile(cacheFile.c_str(), {text}); // without one the next call binds again
    }
    return list;
}

void Fill(CliDatabase *out, DBHANDLE db, const std::string &driverPath) {
    out->db = db;
    out->driverFile = BaseName(driverPath);
    auto *name = reinterpret_cast<const char *>(CallDriver(db, SVC_IDENTIFY));
    out->driverName = name ? std::string(name) : std::string();
    const DBINFO *info = GetDbInfo(db);
    out->records = info->RecordCount;
    out->fields = info->FieldCount;
    std::set<std::string> taken;
    for (uint16_t f = 0; f < out->fields; ++f) {
        std::string name = FieldName(db, f);
        if (name.empty())
            name = DefaultFieldName(f);
        // A name met before (dBase's 10 characters make STATION_NAME and STATION_NAMES one)
        // gets the first free suffix, so that JSON keys, headers and --fields tell them apart.
        std::string unique = name;
        for (int n = 2; taken.count(unique); ++n)
            unique = name + "_" + std::to_string(n);
        taken.insert(unique);
        out->fieldNames.push_back(unique);
    }
}

// Byte tables of the writers: 0 for a byte that is copied as it is, else what it becomes.
struct ByteTable {
    unsigned char c[256] = {};
};
// CSV after RFC 4180: quotes around a value holding a comma, quote or line end, quotes doubled.
constexpr ByteTable kCsvQuoted = [] {
    ByteTable t;
    t.c[','] = t.c['"'] = t.c['\r'] = t.c['\n'] = 1;
    return t;
}();
constexpr ByteTable kCsvEscapes = [] {
    ByteTable t;
    t.c['"'] = '"';
    return t;
}();
// Tab, line ends and backslash as \t \n \r \\.
constexpr ByteTable kTsvEscapes = [] {
    ByteTable t;
    t.c['\t'] = 't';
    t.c['\n'] = 'n';
    t.c['\r'] = 'r';
    t.c['\\'] = '\\';
    return t;
}();
// JSON strings: the other control characters as \u00XX ('u').
constexpr ByteTable kJsonEscapes = [] {
    ByteTable t;
    for (int c = 0; c < 0x20; ++c)
        t.c[c] = 'u';
    t.c['"'] = '"';
    t.c['\\'] = '\\';
    t.c['\n'] = 'n';
    t.c['\r'] = 'r';
    t.c['\t'] = 't';
    return t;
}();

} // namespace

void RowWriter::Flush() {
    if (used_ && sink_)
        sink_->append(buf_, used_);
    else if (used_)
        WriteOut(stdout, buf_, used_);
    used_ = 0;
}

void RowWriter::Raw(const char *text, size_t length) {
    if (length > kSize - used_) {
        Flush();
        if (length > kSize) {
            if (sink_)
                sink_->append(text, length);
            else
                WriteOut(stdout, text, length);
            return;
        }
    }
    std::memcpy(buf_ + used_, text, length);
    used_ += length;
}

// Runs of plain bytes are copied whole; a byte of the table becomes its prefix (the CSV quote
// or a backslash) and its letter.
void RowWriter::Escaped(const char *text, size_t length, const unsigned char *classes) {
    const char prefix = format_ == Format::Csv ? '"' : '\\';
    size_t i = 0;
    while (i < length) {
        size_t run = i;
        while (i < length && !classes[static_cast<unsigned char>(text[i])])
            ++i;
        Raw(text + run, i - run);
        if (i == length)
            break;
        auto c = static_cast<unsigned char>(text[i++]);
        unsigned char e = classes[c];
        Put(prefix);
        if (e == 'u') {
            static const char kHex[] = "0123456789abcdef";
            const char code[5] = {'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            Raw(code, sizeof code);
        } else {
            Put(static_cast<char>(e));
        }
    }
}

void RowWriter::Quoted(const char *text, size_t length) {
    switch (format_) {
    case Format::Csv: {
        size_t i = 0;
        while (i < length && !kCsvQuoted.c[static_cast<unsigned char>(text[i])])
            ++i;
        if (i == length) {
            Raw(text, length);
            return;
        }
        Put('"');
        Escaped(text, length, kCsvEscapes.c);
        Put('"');
        return;
    }
    case Format::Tsv:
        Escaped(text, length, kTsvEscapes.c);
        return;
    case Format::Json:
        Put('"');
        Escaped(text, length, kJsonEscapes.c);
        Put('"');
        return;
    }
}

void RowWriter::Header(const std::vector<std::string> &names) {
    if (format_ == Format::Json) {
        keys_ = names;
        Raw("[", 1);
        return;
    }
    BeginRow();
    for (const std::string &n : names)
        Value(n.data(), n.size());
    EndRow();
}

void RowWriter::Continue(const std::vector<std::string> &names, bool rowsBefore) {
    keys_ = names;
    first_ = !rowsBefore;
}

void RowWriter::BeginRow() {
    column_ = 0;
    if (format_ == Format::Json) {
        Raw(first_ ? "\n  {" : ",\n  {", first_ ? 4 : 5);
        first_ = false;
    }
}

// JSON: an object keyed by field name, one object per line.
void RowWriter::Value(const char *text, size_t length) {
    size_t column = column_++;
    if (format_ != Format::Json) {
        if (column)
            Put(format_ == Format::Csv ? ',' : '\t');
        Quoted(text, length);
        return;
    }
    if (column >= keys_.size())
        return;
    if (column)
        Raw(", ", 2);
    Quoted(keys_[column].data(), keys_[column].size());
    Raw(": ", 2);
    Quoted(text, length);
}

void RowWriter::EndRow() {
    Put(format_ == Format::Json ? '}' : '\n');
}

void RowWriter::Finish() {
    if (format_ == Format::Json)
        Raw(first_ ? "]\n" : "\n]\n", first_ ? 2 : 3);
    Flush();
}

int Fail(const std::string &text) {
    WriteLine(stderr, text);
    return EXIT_FAIL;
}

std::string DriversDir(const CliArgs &args) {
    if (!args.Has("drivers"))
        return StartupDirectory("");
    // Libraries are loaded by absolute path only.
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::absolute(args.Get("drivers"), ec);
    return ec ? args.Get("drivers") : dir.lexically_normal().string();
}

std::vector<DriverLibrary> ListDrivers(const std::string &dir, bool reportFailures) {
    InitUi(dir);
    std::vector<DriverLibrary> list;
    for (DriverLibrary &d : ListDriverLibraries(dir)) {
        if (!d.bound) {
            if (reportFailures)
                Fail(d.file + ": not a driver (" + d.error + ")");
            continue;
        }
        list.push_back(std::move(d));
    }
    return list;
}

CliDatabase::~CliDatabase() {
    CloseDatabase(db);
}

bool OpenCliDatabase(const CliArgs &args, const std::string &file, CliDatabase *out) {
    std::string dir = DriversDir(args);
    InitUi(dir);
    if (args.Has("driver")) {
        std::string driver = ResolveDriver(dir, args.Get("driver"));
        OpenFailure why;
        DBHANDLE db = OpenDatabase(driver.c_str(), file.c_str(), &why);
        if (!db) {
            if (why == OpenFailure::LoadFailed) // the one failure OpenDatabase does not report
                Fail("cannot load the driver " + driver + " (" + LoadFailureText() + ")");
            return false;
        }
        Fill(out, db, driver);
        return true;
    }
    if (IsFolder(file.c_str())) {
        ShowMessage(IDS_ISFOLDER, file.c_str());
        return false;
    }
    if (!DosFileExists(file.c_str())) {
        ShowMessage(IDS_NODATABASE, file.c_str());
        return false;
    }
    std::string base = BaseName(file);
    std::vector<std::string> held;
    bool tried = false;
    std::vector<DriverLibrary> drivers = MaskedDrivers(dir); // problems: `datapop drivers`
    for (const DriverLibrary *driver : DriversForPath(drivers, file)) {
        const DriverLibrary &d = *driver;
        tried = true;
        std::vector<std::string> attempt;
        g_cli.capture = &attempt;
        DBHANDLE db = OpenDatabase(d.path.c_str(), file.c_str());
        g_cli.capture = nullptr;
        if (db) {
            // What the driver that opened the file had to say (an index file that could not
            // be saved) is shown; the other drivers' refusals are not.
            for (const std::string &m : attempt)
                UiMessage(nullptr, m.c_str());
            Fill(out, db, d.path);
            return true;
        }
        held.insert(held.end(), attempt.begin(), attempt.end());
    }
    if (!tried) {
        Fail("no driver in " + dir + " reads files named like " + base +
             " (datapop drivers lists them; --driver NAME picks one)");
        return false;
    }
    std::vector<std::string> shown;
    for (const std::string &m : held)
        if (std::find(shown.begin(), shown.end(), m) == shown.end()) {
            shown.push_back(m);
            UiMessage(nullptr, m.c_str());
        }
    return false;
}

bool ReadWhole(const CliDatabase &db, const std::string &file) {
    if (ReadFailed(db.db)) {
        Fail(TakeReadFailure(db.db));
        return false;
    }
    if (!DataFileChanged(db.db))
        return true;
    ShowMessage(IDS_FILECHANGED, file.c_str());
    return false;
}

void FieldValueInto(const CliDatabase &db, uint16_t field, int32_t record, std::string *value) {
    ReadWholeField(db.db, field, record, value);
}

std::string FieldValue(const CliDatabase &db, uint16_t field, int32_t record) {
    std::string value;
    FieldValueInto(db, field, record, &value);
    return value;
}

std::unique_ptr<RowWriter> MakeRowWriter(const std::string &format) {
    if (format == "csv")
        return std::make_unique<RowWriter>(RowWriter::Format::Csv);
    if (format == "tsv")
        return std::make_unique<RowWriter>(RowWriter::Format::Tsv);
    if (format == "json")
        return std::make_unique<RowWriter>(RowWriter::Format::Json);
    return nullptr;
}

void Out(const std::string &text) {
    WriteOut(stdout, text.data(), text.size());
}
