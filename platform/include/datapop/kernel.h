// kernel.h - the system services the program, the database layer and the command-line tool
// take from the platform: files with DOS meaning, directory search with DOS masks, the WIN.INI
// profile, library loading by path and ordinal, the OEM/ANSI character sets and the current
// directory. POSIX only; no Qt, no X11.
//
// Paths are the file system's bytes, passed through unchanged. Texts are ANSI (CP1252) unless
// a function says otherwise. Single-threaded, like everything that calls it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// ---- Files -----------------------------------------------------------------------------------

using HFILE = int;
constexpr HFILE HFILE_ERROR = -1;

// DOS open modes: access in bits 0-2, sharing in bits 4-6.
enum : unsigned {
    OF_READ = 0x00,
    OF_WRITE = 0x01,
    OF_READWRITE = 0x02,
    OF_SHARE_COMPAT = 0x00,
    OF_SHARE_EXCLUSIVE = 0x10,
    OF_SHARE_DENY_WRITE = 0x20,
    OF_SHARE_DENY_READ = 0x30,
    OF_SHARE_DENY_NONE = 0x40,
};

// Opens an existing regular file. The access bits map to O_RDONLY / O_WRONLY / O_RDWR.
// POSIX has no mandatory sharing, so the sharing bits become advisory flock() locks that only
// other users of this function honour: EXCLUSIVE and DENY_READ take LOCK_EX, DENY_WRITE takes
// LOCK_SH, COMPAT and DENY_NONE take none. A lock that cannot be had at once fails the open,
// as DOS fails a sharing violation. Directories and other non-regular files are refused.
HFILE DosOpen(const char *path, unsigned mode);
// Creates the file, or truncates an existing one, open for reading and writing.
HFILE DosCreate(const char *path);
// Bytes actually moved (short at end of file), or -1 on error. Retries on EINTR.
long DosRead(HFILE fd, void *buf, size_t n);
long DosWrite(HFILE fd, const void *buf, size_t n);
// whence 0 = start, 1 = current, 2 = end; answers the position reached, or -1.
int64_t DosSeek(HFILE fd, int64_t offset, int whence);
bool DosClose(HFILE fd);
// True if a regular file is at path; keeps nothing open.
bool DosFileExists(const char *path);
// Replaces the file at path by the pieces, one after another. They go to a temporary file
// created exclusively in the same folder, flushed to disk and renamed over path, so that a
// reader sees the old file or the new one whole and a name planted by someone else is never
// written through: a link at path is replaced, unless it is our own (then the file it names is
// replaced the same way). An existing file of ours keeps its permission bits; a new one gets
// 0666 less the umask. Anything else at path (a FIFO, a device, a folder) is left alone.
// False on failure, errno telling why; path is then as it was.
bool ReplaceFile(const char *path, std::initializer_list<std::string_view> pieces);
// As ReplaceFile, without waiting for the disk: for a file its reader checks whole (size and
// check value) and can make again, which a crash may leave old, new or damaged but never
// trusted. The rename still makes the new file appear whole.
bool ReplaceCacheFile(const char *path, std::initializer_list<std::string_view> pieces);

// As ReplaceFile for a file of the user's own (settings, macros, secrets): a new one is made
// 0600 whatever the umask, an existing one of ours loses any access of group and others.
bool ReplacePrivateFile(const char *path, std::initializer_list<std::string_view> pieces);
// Both: private, and not waited for (index files, whose names tell which files the user reads).
bool ReplacePrivateCacheFile(const char *path, std::initializer_list<std::string_view> pieces);
// A folder only we may enter: ours, not a link, no access for group or others. With create,
// made 0700 with its missing parents (those 0700 too); an existing one of ours that others may
// enter is tightened to 0700 when tighten is set, else refused.
bool PrivateFolder(const std::string &dir, bool create, bool tighten = false);
// The folder for the user's sockets and locks: $XDG_RUNTIME_DIR when it is a private folder of
// ours, else ${XDG_CACHE_HOME:-~/.cache}/datapop-run (made and checked as PrivateFolder does);
// empty when neither can be had.
std::string UserRuntimeFolder();

// ---- Directory search ------------------------------------------------------------------------

// Attributes. A name beginning with "." is hidden; nothing is a system file; read-only means
// this user may not write it.
enum : uint8_t {
    FA_NORMAL = 0x00,
    FA_RDONLY = 0x01,
    FA_HIDDEN = 0x02,
    FA_SYSTEM = 0x04,
    FA_DIREC = 0x10,
    FA_ARCH = 0x20,
};

struct FINDDATA {
    std::string name;  // file name without directory
    uint8_t attrib;    // FA_*
    int64_t size;      // bytes
    int64_t writeTime; // last write, nanoseconds since 1970-01-01 UTC (full precision)
};

// True if name matches the DOS mask ("*", "?", case-insensitive); "*.*" matches every name, a
// list of masks separated by ";" what any of them matches.
bool DosMaskMatch(const char *mask, const char *name);
// Which mask of such a list matches name first, counted from 0; -1 when none does.
int DosMaskPlace(const char *mask, const char *name);

// Searches the directory part of pathMask for names matching its last component. As in DOS,
// plain files are always found; hidden files and directories only when attrs asks for
// FA_HIDDEN / FA_DIREC ("." is never listed, ".." is a directory and not hidden). Results come
// sorted by name, case-insensitively. First answers null when nothing matches.
struct DosFind;
DosFind *DosFindFirst(const char *pathMask, unsigned attrs, FINDDATA *out);
bool DosFindNext(DosFind *find, FINDDATA *out);
void DosFindClose(DosFind *find);

// The directory entry of one path (regular file or directory), as the search gives it.
bool DosGetFileInfo(const char *path, FINDDATA *out);

// ---- Current directory -----------------------------------------------------------------------

std::string DosGetCurrentDir();
bool DosSetCurrentDir(const char *path);
// The directory holding the running executable (from /proc/self/exe); empty if unknown.
std::string ProgramDirectory();

// ---- Profile (WIN.INI) -----------------------------------------------------------------------

// The settings file: the one SetProfilePath named (a command-line option), else
// $DATAPOP_WININI when set and not empty, else ${XDG_CONFIG_HOME:-$HOME/.config}/datapop/win.ini.
std::string ProfilePath();
// ${XDG_CONFIG_HOME:-~/.config}/datapop, where the settings, the macro file beside them and the
// user's secrets live.
std::string UserConfigFolder();
// Makes ready the folder of a file of the user's (settings, macros) before it is written: our own
// folder (UserConfigFolder) made 0700 or tightened to it, another one made 0700 when missing.
bool PrepareUserFileFolder(const std::string &path);
// Names the settings file for the rest of the run; an empty path restores the default.
void SetProfilePath(const std::string &path);

// As Windows: copies the value of key in section app (names case-insensitive, value trimmed
// of blanks) or def into buf, at most size - 1 characters and a zero byte; answers the
// characters copied. A null key lists the section's keys, a null app the section names, each
// zero-terminated, the list ended by a second zero byte.
int GetProfileString(const char *app, const char *key, const char *def, char *buf, int size);
std::string GetProfileStr(const char *app, const char *key, const char *def = "");
// A missing or empty value gives def; otherwise leading blanks and tabs are skipped, an
// optional sign and the decimal digits up to the first other character are read (no digits: 0).
int GetProfileInt(const char *app, const char *key, int def);
// True when something stands at ProfilePath() that is not read: not a regular file, larger
// than 1 MiB or unreadable. Its settings read as missing, and writing them fails.
bool ProfileRefused();
// Sets key in section app to value (a null value removes the key, a null key the section).
// Every other line, comments included, stays as it was; the folder is created when missing,
// and the file is replaced atomically (temporary file, fsync, rename). False on failure.
bool WriteProfileString(const char *app, const char *key, const char *value);

// ---- Libraries -------------------------------------------------------------------------------

struct KLIBRARY_;
using HLIBRARY = KLIBRARY_ *;

// Ordinals of the driver exports.
enum : uint16_t { ORD_LIBMAIN = 1, ORD_SERVICEPROC = 2 };
#define MAKEORDINAL(n) (reinterpret_cast<const char *>(static_cast<uintptr_t>(n)))

// Loads the shared library at path, which must be absolute (dlopen RTLD_NOW | RTLD_LOCAL). Two
// loads of one file share one copy of its static data and count references. At the first load a
// LIBMAIN export is called with the instance, data segment 0, the heap size and an empty command
// line; an answer of 0 refuses the load. Libraries without LIBMAIN (language modules) load as they
// are. Null on failure; LibraryError() tells why.
HLIBRARY LoadLibrary(const char *path);
HLIBRARY LoadLibraryHeap(const char *path, uint16_t heapSize);
// An export by name, or by ordinal through MAKEORDINAL (1 LIBMAIN, 2 _SERVICEPROC).
void *GetProcAddress(HLIBRARY lib, const char *name);
void *GetProcOrdinal(HLIBRARY lib, uint16_t ordinal);
// Drops one reference; the library is unloaded with the last. False for an unknown handle.
bool FreeLibrary(HLIBRARY lib);
// Why the last load failed; empty after a load that succeeded.
const char *LibraryError();

// ---- Windows ANSI (CP1252), from iconv's table ---------------------------------------------
// A byte's code point; the five bytes CP1252 leaves undefined give the C1 control of their
// number, so that every byte comes back through Cp1252Byte.
uint32_t Cp1252CodePoint(unsigned char byte);
// A code point's byte, -1 when CP1252 has none.
int Cp1252Byte(uint32_t codePoint);
