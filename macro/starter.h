// starter.h - macros made from a database's field names, for a user who has none that fits:
// an address block, the name alone, the e-mail address and every field separated by Tab (for
// forms, where Tab moves to the next input). Also the reading of a macro's field words that
// the editor warns with.
#pragma once

#include <string>
#include <vector>

enum class StarterKind { Address, Name, Email, Form };

struct StarterMacro {
    StarterKind Kind;
    std::string Text; // macro text: field words, blanks, tabs and CR LF line ends
};

// The macros the fields allow, in the order of StarterKind: an address block when a name and a
// street or a city are recognised (German and English names: NAME, VORNAME, FIRSTNAME,
// STRASSE, STREET, PLZ, ZIP, ORT, CITY...), the name line when there is one, EMAIL when there
// is such a field, and the form when any field can be named by a word.
std::vector<StarterMacro> MakeStarterMacros(const std::vector<std::string> &fieldNames);

// The field words of a macro text as expansion reads them (outside quotes, from a letter to the
// next blank or control character), in order.
std::vector<std::string> MacroFieldWords(const char *text);
// A field word the user most likely did not mean: it matches no field (expansion drops it), or
// only a field whose name is shorter than the word (NAMEE types NAME: expansion compares the
// shorter length). Field is the name it types, empty for none.
struct DoubtfulWord {
    std::string Word;
    std::string Field;
};
std::vector<DoubtfulWord> DoubtfulFieldWords(const char *text,
                                             const std::vector<std::string> &fieldNames);
// True when the text names at least one field and has no doubtful word.
bool MacroFitsFields(const char *text, const std::vector<std::string> &fieldNames);
