// Library loading by path over dlopen, with reference counts and the LIBMAIN handshake.
#include "datapop/kernel.h"

#include <dlfcn.h>
#include <string>
#include <vector>

struct KLIBRARY_ {
    void *dl;
    int refs;
};

namespace {

using LibMainProc = int (*)(void *Instance, uint16_t DataSeg, uint16_t HeapSize,
                            const char *CmdLine);

std::vector<KLIBRARY_ *> g_libs; // the loaded libraries, one record per dlopen handle
std::string g_error;

KLIBRARY_ *Find(void *dl) {
    for (KLIBRARY_ *l : g_libs)
        if (l->dl == dl)
            return l;
    return nullptr;
}

bool Known(HLIBRARY lib) {
    for (KLIBRARY_ *l : g_libs)
        if (l == lib)
            return true;
    return false;
}

} // namespace

HLIBRARY LoadLibraryHeap(const char *path, uint16_t heapSize) {
    g_error.clear();
    if (!path || !*path) {
        g_error = "no library path";
        return nullptr;
    }
    // Only an absolute path: a bare name would make dlopen search the system's library path,
    // a relative one would take code from whatever the current directory is.
    std::string p = path;
    if (p[0] != '/') {
        g_error = "not an absolute path: " + p;
        return nullptr;
    }
    dlerror();
    void *dl = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        const char *e = dlerror();
        g_error = e ? e : "cannot load library";
        return nullptr;
    }
    if (KLIBRARY_ *known = Find(dl)) {
        dlclose(dl); // the record holds one dlopen reference for all its users
        ++known->refs;
        return known;
    }
    auto *lib = new KLIBRARY_{dl, 1};
    // The export's type is fixed by the driver protocol; dlsym hands back an object pointer.
    if (auto libMain = reinterpret_cast<LibMainProc>(dlsym(dl, "LIBMAIN"))) {
        if (libMain(lib, 0, heapSize, "") == 0) {
            g_error = "LIBMAIN refused the load";
            dlclose(dl);
            delete lib;
            return nullptr;
        }
    }
    g_libs.push_back(lib);
    return lib;
}

HLIBRARY LoadLibrary(const char *path) {
    return LoadLibraryHeap(path, 4096); // the heap size every driver declares (DRV_HEAPSIZE)
}

void *GetProcOrdinal(HLIBRARY lib, uint16_t ordinal) {
    switch (ordinal) {
    case ORD_LIBMAIN:
        return GetProcAddress(lib, "LIBMAIN");
    case ORD_SERVICEPROC:
        return GetProcAddress(lib, "_SERVICEPROC");
    default:
        return nullptr;
    }
}

void *GetProcAddress(HLIBRARY lib, const char *name) {
    if (!Known(lib) || !name)
        return nullptr;
    if (reinterpret_cast<uintptr_t>(name) < 0x10000)
        return GetProcOrdinal(lib, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name)));
    return dlsym(lib->dl, name);
}

bool FreeLibrary(HLIBRARY lib) {
    if (!Known(lib))
        return false;
    if (--lib->refs > 0)
        return true;
    for (auto it = g_libs.begin(); it != g_libs.end(); ++it)
        if (*it == lib) {
            g_libs.erase(it);
            break;
        }
    dlclose(lib->dl);
    delete lib;
    return true;
}

const char *LibraryError() {
    return g_error.c_str();
}
