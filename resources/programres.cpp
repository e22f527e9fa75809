// programres.cpp - the program's own resources by name and type.
#include <cstring>

#include "resources.h"

namespace {

// Finds data built into the program by exact, case-sensitive name and type, walking a fixed table
// whose rows point at the data and its size.
struct PROGRAMRESOURCE {
    const char *Name;
    const char *Type;
    const void *Data;
    const size_t *Size;
};

const PROGRAMRESOURCE Resources[] = {
    {"INFO", "MF", InfoMetafile, &InfoMetafileSize},
};

} // namespace

const void *FindProgramResource(const char *name, const char *type, size_t *size) {
    for (const PROGRAMRESOURCE &r : Resources) {
        if (strcmp(r.Name, name) == 0 && strcmp(r.Type, type) == 0) {
            // A caller that needs no length passes null; a miss leaves *size as it was.
            if (size)
                *size = *r.Size;
            return r.Data;
        }
    }
    return nullptr;
}
