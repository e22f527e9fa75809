// The message texts. Each takes at most one argument, a text for %s.
#include "ids.h"
#include "langmodule.h"

const DpStringEntry LangStrings[] = {
    {IDS_CANTOPEN, Tr({"Can't open or create the file <%s> !", "Die Datei <%s> kann nicht geö"
                                                               "ffnet oder angelegt werden !"})},
    {IDS_NODRIVER, Tr({"Can't find the driver <%s> !", "Der Treiber <%s> wurde nicht gefunden !"})},
    {IDS_NODATABASE,
     Tr({"Can't find the database <%s> !", "Die Datenbank <%s> wurde nicht gefunden !"})},
    {IDS_NOMEMORY, Tr({"Not enough memory %s !", "Nicht genügend Speicher %s !"})},
    {IDS_RUNNING, Tr({"DATAPOP is already running !", "DATAPOP läuft bereits !"})},
    {IDS_TOOLARGE, Tr({"The file <%s> is too large for its driver !",
                       "Die Datei <%s> ist zu groß für ihren Treiber !"})},
    {IDS_DEFAULTFIELD, Tr({"Field %s", "Feld %s"})},
    // The empty file list's entry and the field-name box's text are the program's own in
    // every language.
    {IDS_EMPTYLIST, "< leer >"},
    {IDS_FIELDLIST, "Feldnamen"},
};
const uint32_t LangStringCount = sizeof LangStrings / sizeof LangStrings[0];
