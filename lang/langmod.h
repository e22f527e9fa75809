// langmod.h - the language module (US.DLL, GERMAN.DLL): choosing it, loading it, and its
// string table for the message function. No windowing here: boxes go through a callback.
#pragma once

#include <cstdint>
#include <string>

#include "datapop/kernel.h"
#include "datapop/resmodule.h"

// The loaded module, held for the whole run.
struct LANGUAGEMODULE {
    HLIBRARY Library;
    const DpResourceModule *Resources;
    std::string Path;
};

// Where a language module is looked for: dir, then the program's own directory. The name is
// matched exactly first, then case-insensitively. Empty when there is none.
std::string FindLanguageFile(const char *dir, const char *name);

// The file name the "LANGUAGE" key of section "DATAPOP" asks for (127 bytes, default "*").
// "*" follows the locale (LC_ALL, LC_MESSAGES, LANG): "GERMAN.DLL" for a German one, "US.DLL"
// for any other, the other module when that one is not found; the choice is written back when
// writeChoice is set.
std::string ChooseLanguageFile(const char *dir, bool writeChoice);

// Loads the module named (a file name looked up as above, or a path). A module that cannot
// be found shows missingBox("Can't find languagefile <name> !"); one that cannot be loaded,
// or holds no resource table, fails without a message. False on failure.
bool LoadLanguageFile(LANGUAGEMODULE *module, const char *dir, const char *name,
                      void (*missingBox)(const char *text));

// ChooseLanguageFile and LoadLanguageFile: the program's start-up step.
bool LoadLanguageModule(LANGUAGEMODULE *module, const char *dir, bool writeChoice,
                        void (*missingBox)(const char *text));

void FreeLanguageModule(LANGUAGEMODULE *module);

// String number id of the module, at most size - 1 characters; answers the characters stored
// (0 and an empty text when there is no such string). The shape of HostUi::loadString, with
// the module as ctx.
int LanguageLoadString(void *module, uint16_t id, char *buf, int size);
