// langmodule.h - what each language module's sources define; module.cpp gathers them into
// the exported DATAPOP_RESOURCES table.
//
// strings.cpp defines LangStrings / LangStringCount (texts in ANSI, printf-style with one %s),
// dialogs.cpp defines LangDialogs / LangDialogCount (templates by name).
#pragma once

#include <cstdint>

#include "datapop/resmodule.h"

extern const DpStringEntry LangStrings[];
extern const uint32_t LangStringCount;
extern const DpDialogEntry LangDialogs[];
extern const uint32_t LangDialogCount;
