// expand.h - macro expansion: a macro text and one record give the text that is typed.
//
// A macro is read left to right: blanks are held back until the next item is typed, tab and CR
// are typed (dropping held blanks), "quoted text" is typed as written, a word starting with a
// letter types the value of the first field whose name it matches by the shorter of the two
// lengths (letters compared without regard to case); control characters in a value (below 32,
// and 127) are typed as blanks, so only the macro's own tab and CR are keys. An unmatched word is
// dropped with one blank after it; line feeds and other characters outside quotes are ignored; a
// literal without its closing quote is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dbaccess.h"

// What expansion needs of the record: its field names in field order and a way to read a value.
struct MacroFields {
    const char *const *Names; // UTF-8, as FieldName gives them
    uint16_t Count;
    // Reads the whole value of field into *value (UTF-8); answers nonzero when it was stored.
    int (*read)(void *ctx, uint16_t field, std::string *value);
    void *ctx;
};

// The expanded text into *text; false when memory ran out (*text is then empty). A field whose
// value is not delivered types nothing.
bool ExpandMacroText(const char *macro, const MacroFields &fields, std::string *text);
// The same for record `record` of db with the names of its fields in field order, the values
// read whole through ReadWholeField.
bool ExpandMacro(const char *macro, DBHANDLE db, int32_t record,
                 const std::vector<std::string> &names, std::string *text);

// The same as C blocks for C-shaped callers: zero-terminated, allocated with malloc (free it
// with FreeExpandedText); null when memory ran out.
char *ExpandMacroText(const char *macro, const MacroFields &fields, size_t *length = nullptr);
char *ExpandMacro(const char *macro, DBHANDLE db, int32_t record, const char *const *names,
                  uint16_t nameCount, size_t *length = nullptr);
void FreeExpandedText(char *text);

// True if a macro word matches a field name: their first min(length) bytes are equal, letters
// A to Z compared without regard to case.
bool MacroWordMatches(const char *word, size_t wordLength, const char *name);
