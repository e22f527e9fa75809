// langmodule.h - what a language module's sources define; module.cpp gathers them into the
// exported DATAPOP_RESOURCES table.
//
// Every module is built from the same sources: strings.cpp defines LangStrings /
// LangStringCount (texts in UTF-8, printf-style with one %s), layout.cpp LangDialogs /
// LangDialogCount (templates by name). Each text stands once with all its translations; a
// module takes the column DATAPOP_LANGUAGE (lang/CMakeLists.txt).
#pragma once

#include <cstdint>

#include "datapop/resmodule.h"

extern const DpStringEntry LangStrings[];
extern const uint32_t LangStringCount;
extern const DpDialogEntry LangDialogs[];
extern const uint32_t LangDialogCount;

// The columns of the translation tables: US English, German (UTF-8).
constexpr int kLanguageCount = 2;
constexpr int kLanguage = DATAPOP_LANGUAGE;
static_assert(kLanguage >= 0 && kLanguage < kLanguageCount);

// The module's own of one text or one width, given in every language.
template <typename T> constexpr T Tr(const T (&each)[kLanguageCount]) {
    return each[kLanguage];
}
