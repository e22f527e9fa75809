// macrolist.h - the macro list, the current macro and the macro file DATAPOP.MCR.
//
// The list keeps the file order; positions in it are the macro indices every combo box of
// macro names uses (0 is the first). Single-threaded, program-wide state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A macro name is at most 15 characters: 16 bytes with the terminator on disk, its UTF-8 in
// memory.
constexpr size_t MACRO_NAME_SIZE = 16;
constexpr size_t MACRO_NAME_CHARS = MACRO_NAME_SIZE - 1;
constexpr size_t MACRO_NAME_BYTES = 4 * MACRO_NAME_CHARS + 1;
// The editor's field holds at most this many characters; longer texts (from a file) are kept.
constexpr size_t MACRO_TEXT_MAX = 255;

// Records live in the list, each in a place of its own, and are never copied or moved: Text
// points into Storage.
struct MACRO {
    char Name[MACRO_NAME_BYTES]; // UTF-8, zero-terminated
    uint16_t TextLength;         // length of Text including its zero; 0 for a text never set
    char *Text;                  // UTF-8, zero-terminated, never null
    std::string Storage;         // owns Text
};

// File name of the macro file in the start-up directory.
constexpr const char *MACRO_FILE_NAME = "DATAPOP.MCR";

// Number of macros in the list.
int MacroCount();
// The record at a 0-based index, or null for a negative index or one at or beyond the count.
MACRO *MacroAtIndex(int index);
// Position of a record in the list, -1 if it is not in it.
int MacroIndex(const MACRO *macro);

// The current macro index as stored (-1 = none); an index at or beyond the count counts as none.
int16_t CurrentMacroIndex();
void SetCurrentMacroIndex(int16_t index);
// The current macro, or null.
MACRO *CurrentMacro();

// Appends a macro with the database file's name (after the last "/", cut before the first ".",
// at most 15 characters) and a text never set, and makes it current. Null without memory.
MACRO *NewMacro(const char *databasePath);
// Takes the record out of the list and frees it. The current index is left as it is.
void RemoveMacro(MACRO *macro);
// Frees every record and empties the list; the current index is left as it is.
void DiscardMacros();

// The macro's name becomes the first 15 characters of name, or as many as the file's 15 bytes
// hold in UTF-8 when the name has characters beyond CP1252.
void SetMacroName(MACRO *macro, const char *name);
// The macro's text becomes a copy of text; its length is stored with the zero. False without
// memory (the old text stays).
bool SetMacroText(MACRO *macro, const char *text);

// The macro file is read whole, and only when it is a regular file of at most this size (a
// file of 32767 macros of 255 characters takes 9 MB).
constexpr uint64_t MACRO_FILE_MAX = 16u << 20;
// The most macros loaded: the current macro index is signed 16-bit, so no macro past this
// could ever be chosen. Records after it are ignored.
constexpr size_t MACRO_COUNT_MAX = 32767;

// Texts in the file (names and macro texts, each on its own): written in Windows ANSI (CP1252)
// when every character has a CP1252 byte and those bytes could not be taken for UTF-8, in UTF-8
// otherwise; read as UTF-8 when they are valid UTF-8 holding a non-ASCII character, as CP1252
// otherwise. Files of ANSI texts thus load, and save again, byte for byte as before.
//
// Replaces the list by the file's records, in file order, and the current index by the file's.
// False when the file cannot be read: the list is then empty and the current index unchanged;
// *refused (when given) is then set unless the file does not exist (it is not a regular file,
// it is larger than MACRO_FILE_MAX, or it cannot be opened).
// A damaged file is loaded as far as its records are whole; a text that runs past the end of
// the file is kept up to its first zero byte, and loading stops there.
bool LoadMacroFile(const char *path, bool *refused = nullptr);
// Writes the current index and every record in list order to a new file next to path and
// renames it over path, so that a failed write leaves the old file as it was. False then.
bool SaveMacroFile(const char *path);
