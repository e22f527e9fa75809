// US English message texts (ANSI). Each takes at most one argument, a text for %s.
#include "langmodule.h"

const DpStringEntry LangStrings[] = {
    {4097, "Can't open or create the file <%s> !"}, {4098, "Can't find the driver <%s> !"},
    {4099, "Can't find the database <%s> !"},       {4101, "Not enough memory %s !"},
    {4102, "DATAPOP is already running !"},
};
const uint32_t LangStringCount = sizeof LangStrings / sizeof LangStrings[0];
