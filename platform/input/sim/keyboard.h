/* keyboard.h - the simulated twin's keyboard and windows: a key state table, and test windows
 * that record the messages typing sends them. */
#ifndef DATAPOP_SIM_KEYBOARD_H
#define DATAPOP_SIM_KEYBOARD_H

#include "datapop/inputsim.h"

#include <map>
#include <string>
#include <vector>

namespace datapop::sim {

struct SimState {
    bool keys[256] = {};
    std::map<uint64_t, std::vector<InputSimMessage>> windows;
    uint64_t nextId = 0x400001; // looks like an X window id, never 0
    uint64_t focus = 0;
    uint64_t typingTo = 0;   // the window typed keys go to (ready)
    bool grabActive = false; // a swallowed press keeps its key's later events, as a grab does
};
extern SimState g_Sim;

bool KeyDown(UINT vk);
bool Ready(uint64_t id);
void PressKey(unsigned vk);
void TypeChar(uint32_t codePoint);

uint64_t FocusWindow();
bool GiveBack(uint64_t id);

} // namespace datapop::sim

#endif
