// main.cpp - popdb: starts the windowing and input layers and runs the program.
#include "datapop/input.h"
#include "datapop/kernel.h"
#include "datapop/user.h"
#include "resources.h"
#include "shell.h"

int main() {
    UserInit();
    if (!InputInit(INPUT_AUTO)) {
        // Said on stderr already; a program started from a menu has none to show it.
        MessageBox(nullptr, Utf8ToAnsi(InputLastError()).c_str(), "DATAPOP", MB_OK | MB_ICONSTOP);
        return 1;
    }
    RegisterIconResource("DATAPOP", DatapopIconXpm, DatapopIconXpmSize);
    int result = 0;
    if (StartShell(nullptr)) {
        result = RunMessageLoop();
        StopShell();
    }
    InputShutdown();
    return result;
}
