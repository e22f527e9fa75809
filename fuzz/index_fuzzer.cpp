// index_fuzzer.cpp - a driver library opened through the host's database layer with an index
// file beside its data file, both taken from the input (index_drive.h tells the layout).
//
// Built per driver as fuzz_<lib>_index; the driver is loaded from the start-up directory of the
// fuzz build (DRIVER_PATH) once, so that its static state lives as long as the run, as it does
// in the program. Its files live in a folder of their own under $TMPDIR (scripts/fuzz.sh puts
// that on /dev/shm: the host syncs every index file it writes).
#include "index_drive.h"

#include "datapop/kernel.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

std::string g_path;
HLIBRARY g_driver; // held for the run

[[noreturn]] void Fault(const char *what) {
    fprintf(stderr, "driver fault: %s\n", what);
    abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    g_driver = LoadLibrary(DRIVER_PATH);
    if (!g_driver)
        Fault(LibraryError());
    auto entry = reinterpret_cast<SERVICEPROC>(GetProcOrdinal(g_driver, ORD_SERVICEPROC));
    const char *mask =
        entry ? reinterpret_cast<const char *>(entry(SVC_EXTENSION, 0, 0, nullptr, 0)) : nullptr;
    const char *ext = mask ? strchr(mask, '.') : nullptr;
    std::string e = ext ? std::string(ext, strcspn(ext, ";")) : "";
    const char *tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/indexfuzz-XXXXXX";
    if (!mkdtemp(dir.data()))
        Fault("cannot create a temporary folder");
    if (char *real = realpath(dir.c_str(), nullptr)) { // as /proc/self/fd names it
        dir = real;
        free(real);
    }
    // No settings or cached index files of the user's.
    std::string ini = dir + "/WIN.INI";
    indexdrive::WriteBytes(ini, nullptr, 0);
    setenv("DATAPOP_WININI", ini.c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
    g_path = dir + "/FUZZ" + e;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    indexdrive::Drive(DRIVER_PATH, g_path, data, size, Fault);
    return 0;
}
