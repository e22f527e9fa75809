// German message texts (ANSI, CP1252 umlauts as escapes). Each takes at most one argument,
// a text for %s.
#include "langmodule.h"

const DpStringEntry LangStrings[] = {
    {4097, "Die Datei <%s> kann nicht ge\xF6"
           "ffnet oder angelegt werden !"},
    {4098, "Der Treiber <%s> wurde nicht gefunden !"},
    {4099, "Die Datenbank <%s> wurde nicht gefunden !"},
    {4101, "Nicht gen\xFCgend Speicher %s !"},
    {4102, "DATAPOP l\xE4uft bereits !"},
};
const uint32_t LangStringCount = sizeof LangStrings / sizeof LangStrings[0];
