// vcard_table_fuzzer.cpp - the vCard driver's kept table as the driver reads it back from the
// cache folder (drivers/vcard): an input is a table; its first byte's bit 1 makes the check
// value right, so that damaged starts, counts and lengths reach the bounds checks behind it.
// The table is taken for the file its header names, and every value of every record is read.
#include "vcard.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

constexpr size_t kHeader = 64, kChecked = 56;

uint64_t Get64(const unsigned char *p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--)
        v = v << 8 | p[i];
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    bool fix = data[0] & 1;
    data++, size--;
    using Block = std::unique_ptr<char, void (*)(void *)>;
    Block block(static_cast<char *>(std::malloc(size ? size : 1)), std::free);
    std::memcpy(block.get(), data, size);
    auto *b = reinterpret_cast<unsigned char *>(block.get());
    datapop::vcard::FileStamp stamp{};
    if (size >= kHeader) {
        if (fix) {
            uint64_t v =
                XXH3_64bits_withSeed(b + kHeader, size - kHeader, XXH3_64bits(b, kChecked));
            for (int i = 0; i < 8; i++)
                b[kChecked + i] = (unsigned char)(v >> (8 * i));
        }
        uint32_t nsec = (uint32_t)(b[24] | b[25] << 8 | b[26] << 16 | (uint32_t)b[27] << 24);
        stamp = {Get64(b + 8), Get64(b + 16), nsec, Get64(b + 32), Get64(b + 40)};
    }
    static datapop::vcard::Contacts table;
    if (!table.AdoptKeptTable(std::move(block), size, stamp))
        return 0;
    uint16_t fields = *table.FieldCount();
    if (table.Names() != fields)
        abort();
    for (uint32_t r = 0; r <= table.Count(); r++)
        for (uint16_t f = 0; f < fields; f++) {
            std::string_view v;
            bool read = table.Value(r, f, v);
            if (read != (r < table.Count()) || v.size() > 0xFFFF)
                abort();
            volatile char sink = 0; // every byte read, for AddressSanitizer to see
            for (char c : v)
                sink = sink ^ c;
        }
    table.Clear();
    return 0;
}
