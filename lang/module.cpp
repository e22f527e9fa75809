// The one export of a language module.
#include "langmodule.h"

// Filled when the library is loaded (the counts live in the other sources), before dlopen
// returns and anyone can look the table up.
extern "C" __attribute__((visibility("default"))) const DpResourceModule DATAPOP_RESOURCES = {
    DP_RESMODULE_MAGIC, DP_RESMODULE_VERSION, LangStrings,
    LangStringCount,    LangDialogs,          LangDialogCount,
};
