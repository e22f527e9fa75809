// vcard.h - contacts as records, shared by the drivers that read address books: a vCard
// parser (2.1, 3.0 and 4.0) and the one field layout every contact source answers with.
//
// A source feeds properties card by card, either as vCard text (AddCards) or one property at a
// time (BeginCard, AddProperty, EndCard, for address books that keep contacts in columns);
// Finish then numbers the fields. The field names are single words none of which begins with
// another (macro words match field names by prefix and end at a blank), so every field can be
// typed: FN, FAMILY, GIVEN, ..., STREET, CITY, HOME.STREET, EMAIL1, EMAIL2, HOME.EMAIL, TEL1,
// CELL, FAX, NOTE, BDAY. Values are UTF-8.
#pragma once

#include "drvmodule.h"
#include "svcproto.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace datapop::vcard {

// TYPE parameter values that choose a field.
// What a kept table records of the file it was made from: the same file unchanged has all five.
struct FileStamp {
    uint64_t size, sec, nsec, dev, ino;
    bool operator==(const FileStamp &) const = default;
};

enum TypeBits : unsigned {
    kHome = 1,
    kWork = 2,
    kCell = 4,
    kFax = 8,
    kPager = 16,
};

class Contacts {
  public:
    Contacts();
    ~Contacts();
    Contacts(const Contacts &) = delete;
    Contacts &operator=(const Contacts &) = delete;

    void Clear();
    // Frees the values and names; the counts keep their values, nothing more is read.
    void Release();
    // Appends a record for every BEGIN:VCARD ... END:VCARD in text; the cards added.
    uint32_t AddCards(std::string_view text);
    // The same for a whole file's text, which the table keeps: values that need no decoding
    // are not copied (most of them), and a large text is parsed in parts side by side.
    uint32_t AdoptCards(std::unique_ptr<char, void (*)(void *)> text, size_t size);

    void BeginCard();
    // A property by its upper-case vCard name (FN, N, ORG, TITLE, ADR, EMAIL, TEL, NOTE, BDAY;
    // others are passed over), its TypeBits and its components, already unescaped UTF-8.
    void AddProperty(std::string_view name, unsigned types,
                     const std::vector<std::string_view> &components);
    void EndCard();

    // Numbers the fields after the last card; until then Fields() is 0.
    void Finish();

    // The finished table as kept between openings (layout in vcard.cpp): every value copied
    // in, so that opening again reads neither the file nor its cards.
    std::string KeptTable(const FileStamp &stamp) const;
    // Takes a kept table read whole, when it is one made of the file stamp names and passes
    // its check; then Finish. False (and the table empty) otherwise: it is outside input.
    bool AdoptKeptTable(std::unique_ptr<char, void (*)(void *)> block, size_t size,
                        const FileStamp &stamp);

    uint32_t Count() const { return count_; }
    const uint16_t *FieldCount() const { return &fields_; }
    const uint32_t *RecordCount() const { return &count_; }
    size_t Names() const { return names_.size(); }
    const std::string &Name(uint16_t field) const { return names_[field]; }
    // The value of field of record; empty when the card has none; false for no such record
    // (or after Release).
    bool Value(uint32_t record, uint16_t field, std::string_view &value) const;

  private:
    struct Entry {
        uint32_t key; // while building: the kind << 16 | the number; after Finish: the field
        uint32_t offset;
        uint32_t length; // kInSource set: offset is into source_, else into pool_
    };
    static constexpr uint32_t kInSource = 0x80000000u;
    bool Has(uint32_t key) const;
    void Put(uint32_t key, std::string_view value);
    void PutOnce(uint32_t key, std::string_view value);
    void ParseLine(std::string_view line);
    uint32_t AddCardsInOrder(std::string_view text);
    void Renumber(const uint16_t *base);
    std::string_view Text(const Entry &e) const;
    void KeepRecords(std::string &out, std::vector<uint32_t> &starts) const;
    bool KeptValue(uint32_t record, uint16_t field, std::string_view &value) const;

    std::unique_ptr<char, void (*)(void *)> ownedSource_{nullptr, std::free}; // the adopted text
    std::string_view source_; // the text values may point into
    std::string pool_;        // values decoded or joined
    std::vector<Entry> entries_;
    std::vector<uint32_t> starts_; // record r: entries_[starts_[r], starts_[r + 1])
    // The later parts of a large text, each a table of its own, and the first record of each.
    std::vector<std::unique_ptr<Contacts>> later_;
    std::vector<uint32_t> laterFirst_;
    std::vector<std::string> names_;
    // A kept table adopted whole (ownedSource_ holds it): its record starts and records.
    const unsigned char *keptStarts_ = nullptr, *keptRecords_ = nullptr;
    uint32_t count_ = 0;
    uint16_t fields_ = 0;
    uint16_t emails_ = 1, phones_ = 1; // the most a card holds, at least one field each
    bool inCard_ = false;
    uint16_t cardEmails_ = 0, cardPhones_ = 0;
    struct Converters;
    Converters *converters_;
    // Room a line's value is decoded into (kept: a card has many lines).
    std::string decoded_, converted_, split_;
    std::vector<std::string_view> parts_;
};

// The library's one open address book: each driver library links its own copy.
extern Contacts Book;

// Module table slots over Book (drvmodule.h): the values are in memory and never change while
// the book is open, so ranges need no lock.
void Close(); // the values go, the counts stay
int GetName(uint16_t FieldNumber, char *Buffer, uint16_t Count);
int GetField(uint16_t FieldNumber, int32_t Index, char *Buffer, uint16_t Count);
int ReadRange(uint16_t FieldNumber, const SVCRANGE *Range, uint16_t Count);
int32_t CodePage(); // UTF-8, whatever the source held

// The module table of a contact driver: its name, mask, Open and LastError, and the Close,
// Refresh and ReadError of a driver that checks its source at each popup (Close must call
// Close above); every other slot over Book (records numbered, read-only).
DrvModule ContactModule(const char *name, const char *mask, int (*open)(const char *path),
                        const char *(*lastError)(), void (*close)() = Close,
                        int (*refresh)(int Begin) = nullptr, const char *(*readError)() = nullptr);

} // namespace datapop::vcard
