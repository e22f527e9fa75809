/* backend.h - what an input backend supplies and what it may call.
 *
 * One folder per backend (x11/, wayland/, portal/, sim/), each with the same files: backend.cpp
 * (this table), keyboard (typing and key state), focus (other programs' focus, giving it back).
 * A backend supplies a narrow sink of strokes and the focus; typing.cpp owns everything else
 * (the posted keys, the group and idle timers, the foreign-window operations), session.cpp
 * decides which backend runs. A slot may be 0: the wrappers below answer its no-op default, so
 * no caller tests a slot. */
#ifndef DATAPOP_INPUT_BACKEND_H
#define DATAPOP_INPUT_BACKEND_H

#include "datapop/input.h"
#include "keys.h"

#include <string>
#include <vector>

namespace datapop::input {

struct Backend {
    InputBackend kind;
    // Opens the backend's connection; false with `error` saying why.
    bool (*start)(std::string &error);
    void (*stop)();
    // The hotkey, where the backend sees keys itself (X11's grab); default true.
    bool (*setHotkey)(const HotkeyCombo &hotkey, std::string &error);
    // The keyboard's real state of a virtual key; default up.
    bool (*keyDown)(UINT vk);

    // The sink typing.cpp drives. Whether keys typed now reach `id`, activating it where the
    // backend can; default false (keys are lost, as keys posted to a window that went away).
    bool (*ready)(uint64_t id);
    // A key on its own (Backspace, Escape, a Tab or Return without its character).
    void (*pressKey)(unsigned vk);
    // One character (Tab, Return, Backspace and Escape as their keys, 1 ... 26 as Ctrl+A ...
    // Ctrl+Z).
    void (*typeChar)(uint32_t codePoint);
    // Ends a group of keys; answers the milliseconds until idle() is due, -1 for never.
    int (*flush)();
    // The work a flush left for later (spare keys given back, keys held back sent); answers as
    // flush does.
    int (*idle)();
    // The characters of a text about to be typed, for keys the layout lacks to be bound in one
    // go; answers as flush does.
    int (*prepare)(const std::u32string &text);

    // The focus window of whatever program (0 when unknown), and giving it back to `id`,
    // waiting until it has it.
    uint64_t (*focus)();
    bool (*giveBack)(uint64_t id);
};

// The backends this build has (each CMake option its own), 0 for one left out.
const Backend *BackendOf(InputBackend kind);

// For a backend's start: the windowing layer's Qt application, made if there is none yet (with
// widgets: a QApplication, which the Wayland backends' focus needs); false with `error`.
bool NeedApplication(bool widgets, std::string &error);

// The running backend's slots.
bool StartBackend(const Backend &backend, std::string &error);
void StopBackend();
bool BackendSetHotkey(const HotkeyCombo &hotkey, std::string &error);
bool BackendKeyDown(UINT vk);
bool SinkReady(uint64_t id);
void SinkPressKey(unsigned vk);
void SinkTypeChar(uint32_t codePoint);
int SinkFlush();
int SinkIdle();
int SinkPrepare(const std::u32string &text);
uint64_t FocusGet();
bool FocusGiveBack(uint64_t id);

// For a backend that sees the keys: runs the installed filter chain on one key event; answers
// nonzero when it was swallowed.
LRESULT RunKeyboardFilter(UINT vk, LPARAM keyData);
// Key data as a keyboard filter receives it: repeat count 1, scan code, previous state and
// transition bits.
LPARAM MakeKeyData(unsigned scanCode, bool release, bool wasDown);
// Runs the filter chain as a press of the hotkey does, its modifiers down meanwhile.
void PressHotkey();
// A popup from outside (the trigger socket, the portal's shortcut): the activation token the
// desktop gave it ("" for none) for the record window to take the focus with, then the press.
void PopupFromOutside(const std::string &activationToken);
// The hotkey the filter watches.
HotkeyCombo CurrentHotkey();
void SetFilterHotkey(const HotkeyCombo &hotkey);
// Kept for InputLastError and said on stderr.
void SetInputError(const std::string &text);

} // namespace datapop::input

#endif
