// vcard.cpp - the vCard parser and the contact table (vcard.h).
//
// Content lines are unfolded (a line break followed by a blank or tab joins the lines, the
// blank dropped), quoted-printable values of vCard 2.1 joined across their soft line breaks
// ("=" at the end of a line) and decoded, and values converted to UTF-8 from their CHARSET=
// (a value without one is UTF-8 when it is valid UTF-8, Windows-1252 otherwise, as older
// writers left it). Groups ("item1.EMAIL") are passed over; a card nested in another (the
// AGENT of 2.1) adds nothing to the outer one. Binary values (PHOTO, KEY) are skipped unread.
//
// The kept table: a finished table with its values, as the driver keeps it between openings
// (little-endian):
//    0  4  "DPVT"
//    4  4  layout version (1)
//    8  8  data file size
//   16  8  data file modification time, seconds
//   24  4  ... nanoseconds
//   28  4  record count N
//   32  8  data file device
//   40  8  data file inode
//   48  2  numbered EMAIL fields
//   50  2  numbered TEL fields
//   52  4  0
//   56  8  XXH3 (64 bits) of every byte after the header, seeded with the XXH3 of bytes 0-55
//   64     N + 1 record starts (4 bytes each), offsets into the records that follow; the last
//          one is their length
//          a record: its value count K (2 bytes), K times field and length (2 bytes each),
//          then the K values one after another
// A value is kept to 65535 bytes: no service asks for more (Count is 16 bits).
#include "vcard.h"

#include "drvfile.h"
#include "drvmodule.h"

#include <iconv.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

#define XXH_INLINE_ALL // compiled in: no library to load at every opening
#include <xxhash.h>

namespace datapop::vcard {

namespace {

// A part of a large file parsed on a core of its own is at least this long.
constexpr size_t kPartBytes = 1 << 20;

constexpr char kKeptMagic[4] = {'D', 'P', 'V', 'T'};
constexpr uint32_t kKeptVersion = 1;
constexpr size_t kKeptHeader = 64;
constexpr size_t kKeptChecked = 56; // the header bytes that seed the check value
constexpr size_t kKeptMaxValue = 0xFFFF;

uint64_t Get64(const unsigned char *p) {
    return (uint64_t)DrvGet32(p) | (uint64_t)DrvGet32(p + 4) << 32;
}

void Put64(unsigned char *p, uint64_t v) {
    DrvPut32(p, (uint32_t)v);
    DrvPut32(p + 4, (uint32_t)(v >> 32));
}

uint64_t KeptCheck(const unsigned char *block, size_t size) {
    return XXH3_64bits_withSeed(block + kKeptHeader, size - kKeptHeader,
                                XXH3_64bits(block, kKeptChecked));
}

// Kinds of value, in field order. The address parts follow the order people write them in;
// kAdrParts gives the ADR component each comes from.
enum Kind : uint16_t {
    kFn,
    kFamily,
    kGiven,
    kMiddle,
    kPrefix,
    kSuffix,
    kOrg,
    kDepartment,
    kTitle,
    kAdr,                    // 7 parts of the first ADR
    kHomeAdr = kAdr + 7,     // 7 parts of the first ADR of TYPE home
    kWorkAdr = kHomeAdr + 7, // and of TYPE work
    kEmail = kWorkAdr + 7,   // numbered: EMAIL1, EMAIL2, ...
    kHomeEmail,
    kWorkEmail,
    kTel, // numbered
    kHomeTel,
    kWorkTel,
    kCellTel,
    kFaxTel,
    kNote,
    kBday,
    kKinds
};

const char *const kNames[] = {"FN",     "FAMILY", "GIVEN",      "MIDDLE", "PREFIX",
                              "SUFFIX", "ORG",    "DEPARTMENT", "TITLE"};
// ADR components: 0 post office box, 1 extended address, 2 street, 3 locality, 4 region,
// 5 postal code, 6 country.
const int kAdrParts[7] = {2, 1, 0, 5, 3, 4, 6};
const char *const kAdrNames[7] = {"STREET", "EXTENDED", "POBOX",  "ZIP",
                                  "CITY",   "REGION",   "COUNTRY"};
const char *const kAdrSets[3] = {"", "HOME.", "WORK."};

constexpr uint32_t Key(unsigned kind, unsigned number = 0) {
    return (uint32_t)kind << 16 | number;
}

bool IEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if ((a[i] & ~0x20) != (b[i] & ~0x20) && a[i] != b[i])
            return false;
    return true;
}

bool IStartsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && IEquals(s.substr(0, prefix.size()), prefix);
}

// The header of a content line (before the first ':') names quoted-printable encoding.
bool IsQuotedPrintable(std::string_view line) {
    size_t colon = line.find(':');
    std::string_view head = line.substr(0, colon);
    static constexpr std::string_view kQp = "QUOTED-PRINTABLE";
    for (size_t i = 0; i + kQp.size() <= head.size(); i++)
        if ((head[i] == 'Q' || head[i] == 'q') && IEquals(head.substr(i, kQp.size()), kQp))
            return true;
    return false;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string DecodeQuotedPrintable(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); i++) {
        int hi, lo;
        if (in[i] == '=' && i + 2 < in.size() && (hi = HexDigit(in[i + 1])) >= 0 &&
            (lo = HexDigit(in[i + 2])) >= 0) {
            out += (char)(hi << 4 | lo);
            i += 2;
        } else {
            out += in[i]; // a stray "=" stays as written
        }
    }
    return out;
}

std::vector<size_t> &SplitEnds() {
    thread_local std::vector<size_t> ends;
    return ends;
}

bool ValidUtf8(std::string_view s) {
    size_t i = 0, n = s.size();
    while (i < n) {
        // ASCII eight bytes at a time
        uint64_t word;
        if (i + 8 <= n &&
            (std::memcpy(&word, s.data() + i, 8), (word & 0x8080808080808080ull) == 0)) {
            i += 8;
            continue;
        }
        unsigned char c = (unsigned char)s[i];
        if (c < 0x80) {
            i++;
            continue;
        }
        size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        if (len == 0 || (c >= 0xF0 && len != 4) || i + len > n)
            return false;
        for (size_t k = 1; k < len; k++)
            if (((unsigned char)s[i + k] & 0xC0) != 0x80)
                return false;
        i += len;
    }
    return true;
}

// Unescapes one value (\n, \N, \\, \, \; \:) and splits it at unescaped semicolons when
// structured; CR LF inside a value becomes LF. The parts are views of value itself where it
// needs neither (most values), of scratch otherwise.
void SplitValue(std::string_view value, bool structured, std::string &scratch,
                std::vector<std::string_view> &parts) {
    parts.clear();
    // A plain loop: find_first_of asks memchr once a byte.
    bool plain = true;
    for (char c : value)
        if (c == '\\' || c == '\r' || (c == ';' && structured)) {
            plain = false;
            break;
        }
    if (plain) {
        parts.push_back(value);
        return;
    }
    scratch.clear();
    std::vector<size_t> &ends = SplitEnds();
    ends.clear();
    for (size_t i = 0; i < value.size(); i++) {
        char c = value[i];
        if (c == '\\' && i + 1 < value.size()) {
            char e = value[++i];
            scratch += e == 'n' || e == 'N' ? '\n' : e;
        } else if (c == ';' && structured) {
            ends.push_back(scratch.size());
        } else if (!(c == '\r' && i + 1 < value.size() && value[i + 1] == '\n')) {
            scratch += c;
        }
    }
    ends.push_back(scratch.size());
    size_t from = 0;
    for (size_t e : ends) {
        parts.push_back(std::string_view(scratch).substr(from, e - from));
        from = e;
    }
}

// The property names a field is made of, as the static text AddProperty compares; null for
// the others. Most lines of a card are of these, so the length chooses the candidates.
const char *KnownProperty(std::string_view name) {
    static const char *const kByLength[6][3] = {
        {}, {"N"}, {"FN"}, {"ADR", "ORG", "TEL"}, {"NOTE", "BDAY"}, {"TITLE", "EMAIL"}};
    if (name.size() > 5)
        return nullptr;
    for (const char *k : kByLength[name.size()])
        if (k && IEquals(name, k))
            return k;
    return nullptr;
}

unsigned TypeBit(std::string_view word) {
    if (IEquals(word, "HOME"))
        return kHome;
    if (IEquals(word, "WORK"))
        return kWork;
    if (IEquals(word, "CELL") || IEquals(word, "MOBILE"))
        return kCell;
    if (IEquals(word, "FAX"))
        return kFax;
    if (IEquals(word, "PAGER"))
        return kPager;
    return 0;
}

// A birthday as a date people read: the basic form 19700131 as 1970-01-31, a time cut off.
std::string Birthday(std::string_view v) {
    std::string s(v.substr(0, v.find('T')));
    if (s.size() == 8 &&
        std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        s = s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2);
    return s;
}

} // namespace

struct Contacts::Converters {
    std::map<std::string, iconv_t> byName;
    ~Converters() {
        for (auto &c : byName)
            if (c.second != (iconv_t)-1)
                iconv_close(c.second);
    }
    // Converts bytes of charset to UTF-8; bytes the charset does not define become U+FFFD.
    // An unknown charset is taken for Windows-1252.
    std::string_view ToUtf8(std::string_view bytes, std::string charset, std::string &out) {
        if (charset.empty() || IEquals(charset, "UTF-8")) {
            if (ValidUtf8(bytes))
                return bytes;
            charset = "WINDOWS-1252";
        }
        for (char &c : charset)
            c = (char)toupper((unsigned char)c);
        auto it = byName.find(charset);
        if (it == byName.end())
            it = byName.emplace(charset, iconv_open("UTF-8", charset.c_str())).first;
        if (it->second == (iconv_t)-1) {
            if (charset == "WINDOWS-1252")
                return bytes;
            return ToUtf8(bytes, "WINDOWS-1252", out);
        }
        iconv_t cd = it->second;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        out.clear();
        char chunk[256];
        char *in = const_cast<char *>(bytes.data());
        size_t left = bytes.size();
        while (left > 0) {
            char *o = chunk;
            size_t room = sizeof chunk;
            size_t r = iconv(cd, &in, &left, &o, &room);
            out.append(chunk, (size_t)(o - chunk));
            if (r == (size_t)-1 && errno != E2BIG) {
                out += "\xEF\xBF\xBD";
                in++;
                left--;
            }
        }
        return out;
    }
};

Contacts::Contacts() : converters_(new Converters) {
    Clear();
}

Contacts::~Contacts() {
    delete converters_;
}

void Contacts::Clear() {
    keptStarts_ = keptRecords_ = nullptr;
    later_.clear();
    laterFirst_.clear();
    ownedSource_.reset();
    source_ = {};
    pool_.clear();
    pool_.shrink_to_fit();
    entries_.clear();
    entries_.shrink_to_fit();
    starts_.assign(1, 0);
    names_.clear();
    count_ = 0;
    fields_ = 0;
    emails_ = phones_ = 1;
    inCard_ = false;
}

void Contacts::Release() {
    uint32_t count = count_;
    uint16_t fields = fields_;
    Clear();
    count_ = count;
    fields_ = fields;
}

bool Contacts::Has(uint32_t key) const {
    for (size_t i = starts_.back(); i < entries_.size(); i++)
        if (entries_[i].key == key)
            return true;
    return false;
}

void Contacts::Put(uint32_t key, std::string_view value) {
    if (value.empty() || value.size() >= kInSource)
        return;
    if (value.data() >= source_.data() &&
        value.data() + value.size() <= source_.data() + source_.size()) {
        entries_.push_back(
            {key, (uint32_t)(value.data() - source_.data()), (uint32_t)value.size() | kInSource});
        return;
    }
    if (pool_.size() + value.size() > UINT32_MAX)
        return;
    entries_.push_back({key, (uint32_t)pool_.size(), (uint32_t)value.size()});
    pool_.append(value);
}

void Contacts::PutOnce(uint32_t key, std::string_view value) {
    if (!value.empty() && !Has(key))
        Put(key, value);
}

void Contacts::BeginCard() {
    inCard_ = true;
    cardEmails_ = cardPhones_ = 0;
}

void Contacts::AddProperty(std::string_view name, unsigned types,
                           const std::vector<std::string_view> &c) {
    if (!inCard_ || c.empty())
        return;
    auto part = [&](size_t i) { return i < c.size() ? c[i] : std::string_view(); };
    if (name == "FN") {
        PutOnce(Key(kFn), c[0]);
    } else if (name == "N") {
        if (!Has(Key(kFamily)) && !Has(Key(kGiven)))
            for (unsigned i = 0; i < 5; i++)
                PutOnce(Key(kFamily + i), part(i));
    } else if (name == "ORG") {
        if (Has(Key(kOrg)))
            return;
        PutOnce(Key(kOrg), c[0]);
        std::string units;
        for (size_t i = 1; i < c.size(); i++)
            if (!c[i].empty())
                units.append(units.empty() ? "" : ", ").append(c[i]);
        PutOnce(Key(kDepartment), units);
    } else if (name == "TITLE") {
        PutOnce(Key(kTitle), c[0]);
    } else if (name == "NOTE") {
        PutOnce(Key(kNote), c[0]);
    } else if (name == "BDAY") {
        PutOnce(Key(kBday), Birthday(c[0]));
    } else if (name == "ADR") {
        unsigned sets[3] = {kAdr, kHomeAdr, kWorkAdr};
        bool wanted[3] = {true, (types & kHome) != 0, (types & kWork) != 0};
        for (int s = 0; s < 3; s++) {
            if (!wanted[s])
                continue;
            bool taken = false;
            for (unsigned p = 0; p < 7; p++)
                taken = taken || Has(Key(sets[s] + p));
            if (!taken)
                for (unsigned p = 0; p < 7; p++)
                    Put(Key(sets[s] + p), part((size_t)kAdrParts[p]));
        }
    } else if (name == "EMAIL") {
        if (c[0].empty() || cardEmails_ == UINT16_MAX)
            return;
        Put(Key(kEmail, cardEmails_++), c[0]);
        if (types & kHome)
            PutOnce(Key(kHomeEmail), c[0]);
        if (types & kWork)
            PutOnce(Key(kWorkEmail), c[0]);
        emails_ = std::max(emails_, cardEmails_);
    } else if (name == "TEL") {
        std::string_view v = c[0];
        if (IStartsWith(v, "tel:")) // vCard 4.0's VALUE=uri
            v.remove_prefix(4);
        if (v.empty() || cardPhones_ == UINT16_MAX)
            return;
        Put(Key(kTel, cardPhones_++), v);
        if (types & kCell)
            PutOnce(Key(kCellTel), v);
        else if (types & kFax)
            PutOnce(Key(kFaxTel), v);
        else if (!(types & kPager)) {
            if (types & kHome)
                PutOnce(Key(kHomeTel), v);
            if (types & kWork)
                PutOnce(Key(kWorkTel), v);
        }
        phones_ = std::max(phones_, cardPhones_);
    }
}

void Contacts::EndCard() {
    if (!inCard_)
        return;
    if (!Has(Key(kFn))) {
        // vCard 2.1 needs no FN: the name people see is made of N, else the organisation.
        std::string fn;
        for (unsigned k : {kPrefix, kGiven, kMiddle, kFamily, kSuffix})
            for (size_t i = starts_.back(); i < entries_.size(); i++)
                if (entries_[i].key == Key(k))
                    fn.append(fn.empty() ? "" : " ").append(Text(entries_[i]));
        for (size_t i = starts_.back(); fn.empty() && i < entries_.size(); i++)
            if (entries_[i].key == Key(kOrg))
                fn.assign(Text(entries_[i]));
        Put(Key(kFn), fn);
    }
    starts_.push_back((uint32_t)entries_.size());
    count_++;
    inCard_ = false;
}

void Contacts::ParseLine(std::string_view line) {
    size_t nameEnd = 0;
    while (nameEnd < line.size() && line[nameEnd] != ';' && line[nameEnd] != ':')
        nameEnd++;
    if (nameEnd == line.size())
        return;
    std::string_view name = line.substr(0, nameEnd);
    if (size_t dot = name.rfind('.'); dot != std::string_view::npos)
        name.remove_prefix(dot + 1);
    const char *known = KnownProperty(name);
    if (!known)
        return;

    unsigned types = 0;
    bool qp = false;
    std::string charset;
    size_t i = nameEnd;
    while (i < line.size() && line[i] == ';') {
        size_t start = ++i;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ';' && line[i] != ':'))) {
            if (line[i] == '"')
                quoted = !quoted;
            i++;
        }
        std::string_view param = line.substr(start, i - start);
        size_t eq = param.find('=');
        std::string_view key = eq == std::string_view::npos ? "TYPE" : param.substr(0, eq);
        std::string_view val = eq == std::string_view::npos ? param : param.substr(eq + 1);
        if (IEquals(key, "TYPE")) {
            // TYPE=home,voice; TYPE="home,voice" (4.0); bare HOME (2.1)
            for (size_t p = 0; p <= val.size();) {
                size_t q = val.find(',', p);
                std::string_view word =
                    val.substr(p, q == std::string_view::npos ? val.npos : q - p);
                while (!word.empty() && word.front() == '"')
                    word.remove_prefix(1);
                while (!word.empty() && word.back() == '"')
                    word.remove_suffix(1);
                if (IEquals(word, "QUOTED-PRINTABLE"))
                    qp = true;
                else if (IEquals(word, "BASE64"))
                    return;
                types |= TypeBit(word);
                if (q == std::string_view::npos)
                    break;
                p = q + 1;
            }
        } else if (IEquals(key, "ENCODING")) {
            if (IEquals(val, "QUOTED-PRINTABLE"))
                qp = true;
            else if (IEquals(val, "B") || IEquals(val, "BASE64"))
                return;
        } else if (IEquals(key, "CHARSET")) {
            charset.assign(val);
        }
    }
    if (i >= line.size() || line[i] != ':')
        return;
    std::string_view raw = line.substr(i + 1);
    if (qp)
        raw = decoded_ = DecodeQuotedPrintable(raw);
    std::string_view text = converters_->ToUtf8(raw, charset, converted_);
    bool structured = known[0] == 'N' || known[0] == 'A' || known[0] == 'O';
    SplitValue(text, structured, split_, parts_);
    AddProperty(known, types, parts_);
}

namespace {

// Where the card after offset `from` begins: a BEGIN:VCARD line right after an END:VCARD line
// (so never inside a nested card); text.size() when there is none.
size_t NextCardAfter(std::string_view text, size_t from) {
    static constexpr std::string_view kBegin = "\nBEGIN:VCARD";
    for (size_t at = text.find(kBegin, from); at != std::string_view::npos;
         at = text.find(kBegin, at + 1)) {
        size_t end = at;
        if (end > 0 && text[end - 1] == '\r')
            end--;
        size_t line = text.rfind('\n', end ? end - 1 : 0);
        line = line == std::string_view::npos ? 0 : line + 1;
        if (IEquals(text.substr(line, end - line), "END:VCARD"))
            return at + 1;
    }
    return text.size();
}

size_t UsableCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return (size_t)CPU_COUNT(&set);
    return 1;
}

} // namespace

uint32_t Contacts::AddCards(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    return AddCardsInOrder(text);
}

uint32_t Contacts::AdoptCards(std::unique_ptr<char, void (*)(void *)> text, size_t size) {
    if (count_ != 0 || inCard_ || size >= kInSource)
        return AddCards(std::string_view(text.get(), size));
    ownedSource_ = std::move(text);
    source_ = std::string_view(ownedSource_.get(), size);
    if (source_.substr(0, 3) == "\xEF\xBB\xBF")
        source_.remove_prefix(3);
    // A large file is parsed in parts side by side, each into a table of its own that is kept
    // as it is (a copy into one table cost more than the parse): 100,000 cards (27 MB) take
    // about 90 ms on one core, most of it in page faults for the values' memory.
    size_t parts = std::min(UsableCores(), source_.size() / kPartBytes);
    if (parts < 2)
        return AddCardsInOrder(source_);
    std::vector<size_t> cuts{0};
    for (size_t k = 1; k < parts; k++)
        cuts.push_back(std::max(cuts.back(), NextCardAfter(source_, source_.size() / parts * k)));
    cuts.push_back(source_.size());
    std::vector<std::thread> threads;
    for (size_t k = 1; k + 1 < cuts.size(); k++) {
        later_.push_back(std::make_unique<Contacts>());
        later_.back()->source_ = source_;
        threads.emplace_back([this, k, table = later_.back().get(), &cuts] {
            table->AddCardsInOrder(source_.substr(cuts[k], cuts[k + 1] - cuts[k]));
        });
    }
    AddCardsInOrder(source_.substr(0, cuts[1]));
    for (size_t k = 0; k < threads.size(); k++) {
        threads[k].join();
        laterFirst_.push_back(count_);
        count_ += later_[k]->count_;
        emails_ = std::max(emails_, later_[k]->emails_);
        phones_ = std::max(phones_, later_[k]->phones_);
    }
    return count_;
}

std::string_view Contacts::Text(const Entry &e) const {
    return (e.length & kInSource ? source_ : std::string_view(pool_))
        .substr(e.offset, e.length & ~kInSource);
}

uint32_t Contacts::AddCardsInOrder(std::string_view text) {
    uint32_t before = count_;
    unsigned depth = 0;
    size_t pos = 0, size = text.size();
    auto physical = [&]() {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = size;
        std::string_view l = text.substr(pos, end - pos);
        pos = end < size ? end + 1 : size;
        if (!l.empty() && l.back() == '\r')
            l.remove_suffix(1);
        return l;
    };
    std::string joined;
    while (pos < size) {
        std::string_view line = physical();
        bool copied = false;
        for (;;) {
            bool folded = pos < size && (text[pos] == ' ' || text[pos] == '\t');
            bool soft = !folded && pos < size && !line.empty() && line.back() == '=' &&
                        IsQuotedPrintable(line);
            if (!folded && !soft)
                break;
            if (!copied) {
                joined.assign(line);
                copied = true;
            }
            std::string_view next = physical();
            if (folded) {
                joined.append(next.substr(1));
            } else {
                joined.pop_back();
                joined.append(next);
            }
            line = joined;
        }
        if (line.empty())
            continue;
        if (IStartsWith(line, "BEGIN:") && IEquals(line.substr(6), "VCARD")) {
            if (depth++ == 0)
                BeginCard();
        } else if (IStartsWith(line, "END:") && IEquals(line.substr(4), "VCARD")) {
            if (depth > 0 && --depth == 0)
                EndCard();
        } else if (depth == 1) {
            ParseLine(line);
        }
    }
    if (depth > 0)
        EndCard(); // a last card cut off before its END keeps what it holds
    return count_ - before;
}

void Contacts::Finish() {
    names_.clear();
    uint16_t base[kKinds];
    for (unsigned k = 0; k < kKinds; k++) {
        base[k] = (uint16_t)names_.size();
        if (k < kAdr) {
            names_.emplace_back(kNames[k]);
        } else if (k < kEmail) {
            unsigned set = (k - kAdr) / 7, p = (k - kAdr) % 7;
            names_.push_back(std::string(kAdrSets[set]) + kAdrNames[p]);
        } else if (k == kEmail || k == kTel) {
            unsigned n = k == kEmail ? emails_ : phones_;
            for (unsigned i = 1; i <= n && names_.size() < 0x7FFF; i++)
                names_.push_back((k == kEmail ? "EMAIL" : "TEL") + std::to_string(i));
        } else {
            static const char *const kRest[] = {"HOME.EMAIL", "WORK.EMAIL", "TEL",
                                                "HOME.TEL",   "WORK.TEL",   "CELL",
                                                "FAX",        "NOTE",       "BDAY"};
            names_.emplace_back(kRest[k - kHomeEmail]);
        }
    }
    fields_ = (uint16_t)names_.size();
    Renumber(base);
    for (auto &part : later_) {
        part->fields_ = fields_;
        part->Renumber(base);
    }
}

void Contacts::Renumber(const uint16_t *base) {
    for (Entry &e : entries_) {
        unsigned kind = e.key >> 16, number = e.key & 0xFFFF;
        e.key = (uint32_t)base[kind] + number;
        if (e.key >= fields_)
            e.key = UINT32_MAX; // beyond the field count: never asked for
    }
}

bool Contacts::Value(uint32_t record, uint16_t field, std::string_view &value) const {
    if (keptRecords_)
        return KeptValue(record, field, value);
    if ((size_t)record + 1 >= starts_.size()) {
        if (laterFirst_.empty() || record < laterFirst_[0] || record >= count_)
            return false;
        size_t k = (size_t)(std::upper_bound(laterFirst_.begin(), laterFirst_.end(), record) -
                            laterFirst_.begin()) -
                   1;
        return later_[k]->Value(record - laterFirst_[k], field, value);
    }
    value = {};
    for (uint32_t i = starts_[record]; i < starts_[record + 1]; i++)
        if (entries_[i].key == field) {
            value = Text(entries_[i]);
            break;
        }
    return true;
}

// Appends the records of this part (record starts relative to out's first record).
void Contacts::KeepRecords(std::string &out, std::vector<uint32_t> &starts) const {
    auto put16 = [&out](size_t at, uint16_t v) {
        DrvPut16(reinterpret_cast<unsigned char *>(out.data()) + at, v);
    };
    for (size_t r = 0; r + 1 < starts_.size(); r++) {
        starts.push_back((uint32_t)out.size());
        uint16_t k = 0;
        for (uint32_t i = starts_[r]; i < starts_[r + 1]; i++)
            k += entries_[i].key < fields_;
        size_t slot = out.size();
        out.append(2 + 4 * (size_t)k, '\0');
        put16(slot, k);
        slot += 2;
        for (uint32_t i = starts_[r]; i < starts_[r + 1]; i++) {
            const Entry &e = entries_[i];
            if (e.key >= fields_)
                continue;
            std::string_view v = Text(e).substr(0, kKeptMaxValue);
            put16(slot, (uint16_t)e.key);
            put16(slot + 2, (uint16_t)v.size());
            slot += 4;
            out.append(v);
        }
    }
}

std::string Contacts::KeptTable(const FileStamp &stamp) const {
    std::string records;
    std::vector<uint32_t> starts;
    starts.reserve((size_t)count_ + 1);
    size_t guess = source_.size() ? source_.size() : pool_.size();
    records.reserve(guess);
    KeepRecords(records, starts);
    for (const auto &part : later_)
        part->KeepRecords(records, starts);
    if (starts.size() != (size_t)count_ || records.size() > UINT32_MAX)
        return {};
    starts.push_back((uint32_t)records.size());
    std::string out(kKeptHeader + 4 * starts.size(), '\0');
    auto *b = reinterpret_cast<unsigned char *>(out.data());
    std::memcpy(b, kKeptMagic, 4);
    DrvPut32(b + 4, kKeptVersion);
    Put64(b + 8, stamp.size);
    Put64(b + 16, stamp.sec);
    DrvPut32(b + 24, (uint32_t)stamp.nsec);
    DrvPut32(b + 28, count_);
    Put64(b + 32, stamp.dev);
    Put64(b + 40, stamp.ino);
    DrvPut16(b + 48, emails_);
    DrvPut16(b + 50, phones_);
    for (size_t r = 0; r < starts.size(); r++)
        DrvPut32(b + kKeptHeader + 4 * r, starts[r]);
    out.append(records);
    b = reinterpret_cast<unsigned char *>(out.data());
    Put64(b + kKeptChecked, KeptCheck(b, out.size()));
    return out;
}

bool Contacts::AdoptKeptTable(std::unique_ptr<char, void (*)(void *)> block, size_t size,
                              const FileStamp &stamp) {
    Clear();
    const auto *b = reinterpret_cast<const unsigned char *>(block.get());
    if (!b || size < kKeptHeader + 4 || std::memcmp(b, kKeptMagic, 4) != 0 ||
        DrvGet32(b + 4) != kKeptVersion || DrvGet32(b + 52) != 0)
        return false;
    FileStamp kept{Get64(b + 8), Get64(b + 16), DrvGet32(b + 24), Get64(b + 32), Get64(b + 40)};
    uint32_t count = DrvGet32(b + 28);
    uint16_t emails = DrvGet16(b + 48), phones = DrvGet16(b + 50);
    if (!(kept == stamp) || (uint64_t)count + 1 > (size - kKeptHeader) / 4 || emails == 0 ||
        phones == 0 || Get64(b + kKeptChecked) != KeptCheck(b, size))
        return false;
    const unsigned char *starts = b + kKeptHeader, *records = starts + 4 * ((size_t)count + 1);
    size_t length = size - (size_t)(records - b);
    emails_ = emails;
    phones_ = phones;
    Finish();
    // The check value only tells the file is whole; every start and length is checked too, so
    // that reading a record never leaves it.
    bool ok = DrvGet32(starts) == 0 && DrvGet32(starts + 4 * (size_t)count) == length;
    for (uint32_t r = 0; ok && r < count; r++) {
        uint32_t from = DrvGet32(starts + 4 * (size_t)r), to = DrvGet32(starts + 4 * (size_t)r + 4);
        ok = from <= to && to <= length && to - from >= 2;
        if (!ok)
            break;
        const unsigned char *rec = records + from;
        size_t k = DrvGet16(rec), room = to - from;
        ok = 2 + 4 * k <= room;
        size_t sum = 2 + 4 * k;
        for (size_t i = 0; ok && i < k; i++) {
            ok = DrvGet16(rec + 2 + 4 * i) < fields_;
            sum += DrvGet16(rec + 4 + 4 * i);
        }
        ok = ok && sum == room;
    }
    if (!ok) {
        Clear();
        return false;
    }
    ownedSource_ = std::move(block);
    keptStarts_ = starts;
    keptRecords_ = records;
    count_ = count;
    return true;
}

bool Contacts::KeptValue(uint32_t record, uint16_t field, std::string_view &value) const {
    if (record >= count_)
        return false;
    const unsigned char *rec = keptRecords_ + DrvGet32(keptStarts_ + 4 * (size_t)record);
    size_t k = DrvGet16(rec);
    const char *v = reinterpret_cast<const char *>(rec + 2 + 4 * k);
    value = {};
    for (size_t i = 0; i < k; i++) {
        uint16_t length = DrvGet16(rec + 4 + 4 * i);
        if (DrvGet16(rec + 2 + 4 * i) == field) {
            value = std::string_view(v, length);
            break;
        }
        v += length;
    }
    return true;
}

Contacts Book;

void Close() {
    Book.Release();
}

int GetName(uint16_t field, char *buffer, uint16_t count) {
    if (field >= Book.Names())
        return 0;
    const std::string &name = Book.Name(field);
    DrvStoreText(buffer, count, name.data(), name.size());
    return 1;
}

int GetField(uint16_t field, int32_t index, char *buffer, uint16_t count) {
    std::string_view v;
    if (index < 0 || !Book.Value((uint32_t)index, field, v))
        return 0;
    DrvStoreText(buffer, count, v.data(), v.size());
    return 1;
}

int ReadRange(uint16_t field, const SVCRANGE *range, uint16_t count) {
    return DrvReadRangeEach(field, range, count, GetField);
}

int32_t CodePage() {
    return 65001;
}

DrvModule ContactModule(const char *name, const char *mask, int (*open)(const char *),
                        const char *(*lastError)(), void (*close)(), int (*refresh)(int),
                        const char *(*readError)()) {
    DrvModule m{};
    m.Name = name;
    m.Mask = mask;
    m.Flags = SVCF_FOREIGN | SVCF_RECNO;
    m.LocatorSize = 4;
    m.Open = open;
    m.Close = close;
    m.Refresh = refresh;
    m.ReadError = readError;
    m.RecordCount = Book.RecordCount();
    m.FieldCount = Book.FieldCount();
    m.GetName = GetName;
    m.GetField = GetField;
    m.CodePage = CodePage;
    m.LastError = lastError;
    m.ReadRange = ReadRange;
    return m;
}

} // namespace datapop::vcard
