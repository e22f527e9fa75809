/* focus.cpp - the twin's focus: any of its windows can have it. */
#include "keyboard.h"

namespace datapop::sim {

uint64_t FocusWindow() {
    return g_Sim.focus;
}

bool GiveBack(uint64_t id) {
    if (!g_Sim.windows.count(id))
        return false;
    g_Sim.focus = id;
    return true;
}

} // namespace datapop::sim
