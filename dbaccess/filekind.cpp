// filekind.cpp - a data file's kind from its first bytes, for choosing its driver before its
// name does: an SQLite file named contacts.db is no Paradox table.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "datapop/kernel.h"
#include "dbaccess.h"

namespace {

constexpr size_t kHeadBytes = 100;

// "SQLite format 3" and its zero: the first 16 bytes of every SQLite 3 database.
constexpr char kSqliteMagic[] = "SQLite format 3";

// dBase: the version byte, then the date of the last update (year since 1900, month, day), the
// record count, the header length and the record length (16-bit each, little-endian) at 8
// and 10. The version bytes of dBase II to 7, FoxPro and Visual FoxPro.
constexpr unsigned char kDbfVersions[] = {0x02, 0x03, 0x04, 0x05, 0x30, 0x31, 0x32, 0x43, 0x63,
                                          0x7B, 0x83, 0x8B, 0x8C, 0xCB, 0xE5, 0xF5, 0xFB};
constexpr size_t kDbfHeaderLength = 8, kDbfRecordLength = 10;

// Paradox: the header length at 2 is a whole number of 2 KB blocks, the file type at 4 is a
// table (0 keyed, 2 unkeyed), the block size at 5 is 1 to 32 KB, the file version at 0x39 is 3
// (Paradox 3.0) to 12 (Paradox 7).
constexpr size_t kPxHeaderLength = 2, kPxFileType = 4, kPxBlockKb = 5, kPxVersion = 0x39;

// A compound document (the container of Excel 97-2003 workbooks): its 8-byte signature. Word
// and PowerPoint files share it; their drivers by name follow when the workbook's refuses one.
constexpr unsigned char kCompoundMagic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

unsigned Word(const unsigned char *p) {
    return unsigned(p[0]) | unsigned(p[1]) << 8;
}

} // namespace

bool IsFolder(const char *path) {
    FINDDATA found;
    return path && DosGetFileInfo(path, &found) && (found.attrib & FA_DIREC);
}

const char *FileKindMask(const char *path) {
    unsigned char head[kHeadBytes] = {};
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return nullptr;
    size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (got >= sizeof kSqliteMagic && std::memcmp(head, kSqliteMagic, sizeof kSqliteMagic) == 0)
        return "*.SQLITE";
    if (got >= sizeof kCompoundMagic &&
        std::memcmp(head, kCompoundMagic, sizeof kCompoundMagic) == 0)
        return "*.XLS";
    if (got >= 32 && std::find(std::begin(kDbfVersions), std::end(kDbfVersions), head[0]) !=
                         std::end(kDbfVersions)) {
        unsigned month = head[2], day = head[3];
        unsigned headerLength = Word(head + kDbfHeaderLength);
        if (month >= 1 && month <= 12 && day >= 1 && day <= 31 && headerLength >= 65 &&
            Word(head + kDbfRecordLength) >= 1)
            return "*.DBF";
    }
    if (got > kPxVersion) {
        unsigned headerLength = Word(head + kPxHeaderLength);
        if (headerLength && headerLength % 2048 == 0 &&
            (head[kPxFileType] == 0 || head[kPxFileType] == 2) && head[kPxBlockKb] >= 1 &&
            head[kPxBlockKb] <= 32 && head[kPxVersion] >= 3 && head[kPxVersion] <= 12)
            return "*.DB";
    }
    return nullptr;
}

std::vector<const DriverLibrary *> DriversForPath(const std::vector<DriverLibrary> &list,
                                                  const std::string &path) {
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::vector<const DriverLibrary *> order;
    // The kind's drivers first: those whose mask lists the kind's extension.
    if (const char *kind = FileKindMask(path.c_str())) {
        std::string sample = std::string("file") + (kind + 1); // "*.DB" -> "file.DB"
        order = DriversForFile(list, sample);
    }
    for (const DriverLibrary *d : DriversForFile(list, name))
        if (std::find(order.begin(), order.end(), d) == order.end())
            order.push_back(d);
    return order;
}
