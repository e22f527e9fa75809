// The dialog templates of this language module, by name. None yet.
#include "langmodule.h"

const DpDialogEntry LangDialogs[1] = {{nullptr, nullptr}};
const uint32_t LangDialogCount = 0;
