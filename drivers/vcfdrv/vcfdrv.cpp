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
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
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
    // Not a std::string: its zero fill of a large file cost a tenth of the opening.
    Text text(nullptr, std::free);
    if (size >= 0 && size <= kMaxFile) {
        text = Room((size_t)size + 1);
        if (!text || DrvReadAt(fd, text.get(), (size_t)size, 0) != (long)size)
            size = -1;
    }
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
    return 1;
}

const char *LastError() {
    return Vcf.error.c_str();
}

const DrvModule Module = vcard::ContactModule(kIdentification, kMask, Open, LastError);

} // namespace

DRV_ENTRY(Module)
