// starter.cpp - starter macros from field names, and a macro's field words.
#include "starter.h"

#include <cstring>

#include "expand.h"

namespace {

// A field's name reduced for recognition: ASCII letters upper-cased, "ß" as "SS", umlauts as
// their two letters, everything else but letters and digits left out ("E-Mail" is EMAIL,
// "Straße" STRASSE, "first_name" FIRSTNAME).
std::string Reduced(const std::string &name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = (unsigned char)name[i];
        if (c == 0xC3 && i + 1 < name.size()) {
            switch ((unsigned char)name[++i]) {
            case 0x9F: // ß
                out += "SS";
                break;
            case 0x84: // Ä
            case 0xA4: // ä
                out += "AE";
                break;
            case 0x96: // Ö
            case 0xB6:
                out += "OE";
                break;
            case 0x9C: // Ü
            case 0xBC:
                out += "UE";
                break;
            }
        } else if (c >= 'a' && c <= 'z') {
            out += char(c - 'a' + 'A');
        } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out += char(c);
        }
    }
    return out;
}

// The names each part of an address goes by, reduced; the first field that has one of them
// takes the part.
const std::vector<std::string> kCompany = {"FIRMA", "COMPANY", "ORGANIZATION", "ORGANISATION"};
const std::vector<std::string> kFirstName = {"VORNAME", "FIRSTNAME", "GIVENNAME", "FORENAME",
                                             "FIRST"};
const std::vector<std::string> kLastName = {"NAME",     "NACHNAME", "FAMILIENNAME",
                                            "LASTNAME", "SURNAME",  "FAMILYNAME",
                                            "LAST",     "FULLNAME", "NAME1"};
const std::vector<std::string> kStreet = {"STRASSE",      "STR",           "STREET",
                                          "ADDRESS",      "ADRESSE",       "ADDRESS1",
                                          "ADDRESSLINE1", "STREETADDRESS", "ANSCHRIFT"};
const std::vector<std::string> kHouseNumber = {"HAUSNR", "HAUSNUMMER", "NR", "HOUSENUMBER"};
const std::vector<std::string> kPostcode = {"PLZ",     "POSTLEITZAHL", "ZIP",
                                            "ZIPCODE", "POSTCODE",     "POSTALCODE"};
const std::vector<std::string> kCity = {"ORT", "STADT", "WOHNORT", "CITY", "TOWN", "LOCALITY"};
const std::vector<std::string> kEmail = {"EMAIL", "MAIL", "EMAILADRESSE", "EMAILADDRESS"};

// The word that names field `index` in a macro: its name up to the first blank, upper-cased as
// the editor inserts it. Empty when expansion could not reach the field by any word: the name
// does not begin with a letter, or an earlier field answers to the same word.
std::string WordFor(const std::vector<std::string> &names, size_t index) {
    const std::string &name = names[index];
    if (name.empty() || !((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return {};
    std::string word;
    for (char c : name) {
        if ((unsigned char)c <= ' ')
            break;
        word += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    for (size_t f = 0; f < index; ++f)
        if (MacroWordMatches(word.c_str(), word.size(), names[f].c_str()))
            return {};
    return word;
}

// The word of the first field whose reduced name is one of `known`, or empty.
std::string Find(const std::vector<std::string> &names, const std::vector<std::string> &known) {
    for (const std::string &k : known)
        for (size_t f = 0; f < names.size(); ++f)
            if (Reduced(names[f]) == k)
                if (std::string word = WordFor(names, f); !word.empty())
                    return word;
    return {};
}

// Words joined by blanks, the empty ones left out.
std::string Line(std::initializer_list<std::string> words) {
    std::string line;
    for (const std::string &w : words)
        if (!w.empty())
            line += (line.empty() ? "" : " ") + w;
    return line;
}

} // namespace

std::vector<StarterMacro> MakeStarterMacros(const std::vector<std::string> &fieldNames) {
    const std::string first = Find(fieldNames, kFirstName);
    std::string last = Find(fieldNames, kLastName);
    if (last == first)
        last.clear();
    const std::string nameLine = Line({first, last});
    const std::string street = Line({Find(fieldNames, kStreet), Find(fieldNames, kHouseNumber)});
    const std::string city = Line({Find(fieldNames, kPostcode), Find(fieldNames, kCity)});
    const std::string company = Find(fieldNames, kCompany);

    std::vector<StarterMacro> macros;
    if (!nameLine.empty() && (!street.empty() || !city.empty())) {
        std::string block;
        for (const std::string &line : {company, nameLine, street, city})
            if (!line.empty())
                block += line + "\r\n";
        macros.push_back({StarterKind::Address, block});
    }
    if (!nameLine.empty())
        macros.push_back({StarterKind::Name, nameLine});
    if (std::string email = Find(fieldNames, kEmail); !email.empty())
        macros.push_back({StarterKind::Email, email});
    std::string form;
    for (size_t f = 0; f < fieldNames.size(); ++f)
        if (std::string word = WordFor(fieldNames, f); !word.empty())
            form += (form.empty() ? "" : "\t") + word;
    if (!form.empty())
        macros.push_back({StarterKind::Form, form});
    return macros;
}

std::vector<std::string> MacroFieldWords(const char *text) {
    std::vector<std::string> words;
    bool inQuotes = false;
    for (const char *p = text; *p;) {
        unsigned char c = (unsigned char)*p;
        if (c == '"') {
            inQuotes = !inQuotes;
            ++p;
        } else if (!inQuotes && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
            const char *word = p;
            while ((unsigned char)*p > ' ')
                ++p;
            words.emplace_back(word, size_t(p - word));
        } else {
            ++p;
        }
    }
    return words;
}

std::vector<DoubtfulWord> DoubtfulFieldWords(const char *text,
                                             const std::vector<std::string> &fieldNames) {
    std::vector<DoubtfulWord> doubtful;
    for (const std::string &word : MacroFieldWords(text)) {
        const std::string *field = nullptr; // the one expansion takes: the first that matches
        for (const std::string &name : fieldNames)
            if (MacroWordMatches(word.c_str(), word.size(), name.c_str())) {
                field = &name;
                break;
            }
        if (!field)
            doubtful.push_back({word, {}});
        else if (word.size() > field->size())
            doubtful.push_back({word, *field});
    }
    return doubtful;
}

bool MacroFitsFields(const char *text, const std::vector<std::string> &fieldNames) {
    return !MacroFieldWords(text).empty() && DoubtfulFieldWords(text, fieldNames).empty();
}
