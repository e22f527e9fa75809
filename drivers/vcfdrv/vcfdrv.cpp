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
 */
#include "drvfile.h"
#include "drvmodule.h"
#include "svcproto.h"
#include "vcard.h"

#include <iconv.h>

#include <cstring>
#include <string>

namespace {

namespace vcard = datapop::vcard;

const char kIdentification[] = "vCard";
const char kMask[] = "*.VCF;*.VCARD";
// The contact table addresses its values with 32-bit offsets.
constexpr int64_t kMaxFile = INT32_MAX;

struct VcfFile {
    std::string error;
} Vcf;

// A UTF-16 file (Windows programs write them) as UTF-8; false when it is not one.
bool FromUtf16(std::string &text) {
    if (text.size() < 2)
        return false;
    const char *from;
    if ((unsigned char)text[0] == 0xFF && (unsigned char)text[1] == 0xFE)
        from = "UTF-16LE";
    else if ((unsigned char)text[0] == 0xFE && (unsigned char)text[1] == 0xFF)
        from = "UTF-16BE";
    else
        return false;
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == (iconv_t)-1)
        return false;
    std::string out(text.size() * 2, '\0');
    char *in = text.data() + 2, *o = out.data();
    size_t left = text.size() - 2, room = out.size();
    iconv(cd, &in, &left, &o, &room); // an odd last byte or a lone surrogate ends the text
    iconv_close(cd);
    out.resize(out.size() - room);
    text.swap(out);
    return true;
}

// The text begins (after a byte-order mark and blank lines) with BEGIN:VCARD.
bool LooksLikeVcard(const std::string &text) {
    size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < text.size() &&
           (text[i] == '\r' || text[i] == '\n' || text[i] == ' ' || text[i] == '\t'))
        i++;
    return text.size() - i >= 11 && strncasecmp(text.c_str() + i, "BEGIN:VCARD", 11) == 0;
}

int Fail(const char *why) {
    Vcf.error = why;
    vcard::Book.Clear();
    return 0;
}

int Open(const char *path) {
    vcard::Book.Clear();
    Vcf.error.clear();
    int fd = DrvOpenRead(path);
    if (fd < 0)
        return Fail("cannot read the file");
    int64_t size = DrvFileSize(fd);
    std::string text;
    if (size >= 0 && size <= kMaxFile) {
        text.resize((size_t)size);
        if (DrvReadAt(fd, text.data(), text.size(), 0) != (long)size)
            size = -1;
    }
    DrvClose(fd);
    if (size < 0)
        return Fail("cannot read the file");
    if (size > kMaxFile)
        return Fail("the file is larger than 2 GB");
    FromUtf16(text);
    if (!LooksLikeVcard(text))
        return Fail("not a vCard file (it does not begin with BEGIN:VCARD)");
    vcard::Book.AddCards(text);
    vcard::Book.Finish();
    return 1;
}

// The file was closed when it had been read; the values go, the counts stay.
const char *LastError() {
    return Vcf.error.c_str();
}

// clang-format off
const DrvModule Module = {
    .Name = kIdentification, .Mask = kMask, .Flags = SVCF_FOREIGN | SVCF_RECNO, .LocatorSize = 4,
    .Open = Open, .Close = vcard::Close, .RecordCount = vcard::Book.RecordCount(),
    .FieldCount = vcard::Book.FieldCount(), .GetName = vcard::GetName,
    .GetField = vcard::GetField, .CodePage = vcard::CodePage, .LastError = LastError,
    .ReadRange = vcard::ReadRange};
// clang-format on

} // namespace

DRV_ENTRY(Module)
