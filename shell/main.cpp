// main.cpp - popdb: starts the windowing and input layers and runs the program.
#include <cstdio>

#include "datapop/input.h"
#include "datapop/user.h"
#include "resources.h"
#include "shell.h"

int main()
{
    UserInit();
    if (!InputInit(INPUT_AUTO))
        return 1; // the input layer has said why
    RegisterIconResource("DATAPOP", DatapopIconXpm, DatapopIconXpmSize);
    int result = 0;
    if (StartShell(nullptr)) {
        result = RunMessageLoop();
        StopShell();
    }
    InputShutdown();
    return result;
}
