/* backend.cpp - the running backend's slots, each wrapped once with its default. */
#include "backend.h"

#include <QApplication>

namespace datapop::input {
namespace {

// Points at the caller's table rather than a copy, so a Backend handed to StartBackend must
// outlive its run. Null means none runs, and each wrapper then falls back to its default.
const Backend *g_Backend = nullptr;

} // namespace

bool NeedApplication(bool widgets, std::string &error) {
    if (!QCoreApplication::instance())
        UserInit();
    QCoreApplication *app = QCoreApplication::instance();
    // qobject_cast gives null for a plain QCoreApplication. One that already exists is never
    // replaced, so a caller needing widgets fails here.
    if (!app || (widgets && !qobject_cast<QApplication *>(app))) {
        error = "no Qt application";
        return false;
    }
    return true;
}

bool StartBackend(const Backend &backend, std::string &error) {
    // The old backend stops before the new one is tried, so a failed start leaves none running.
    StopBackend();
    if (backend.start && !backend.start(error))
        return false;
    // Set only after start() succeeded: stop() is never called for a failed start, which must
    // clean up after itself.
    g_Backend = &backend;
    return true;
}

void StopBackend() {
    const Backend *b = g_Backend;
    // Cleared before stop() runs, so wrappers called from inside it answer their defaults and a
    // nested StopBackend does nothing.
    g_Backend = nullptr;
    if (b && b->stop)
        b->stop();
}

bool BackendSetHotkey(const HotkeyCombo &hotkey, std::string &error) {
    return !g_Backend || !g_Backend->setHotkey || g_Backend->setHotkey(hotkey, error);
}

bool BackendKeyDown(UINT vk) {
    return g_Backend && g_Backend->keyDown && g_Backend->keyDown(vk);
}

bool SinkReady(uint64_t id) {
    return g_Backend && g_Backend->ready && g_Backend->ready(id);
}

void SinkPressKey(unsigned vk) {
    if (g_Backend && g_Backend->pressKey)
        g_Backend->pressKey(vk);
}

void SinkTypeChar(uint32_t codePoint) {
    if (g_Backend && g_Backend->typeChar)
        g_Backend->typeChar(codePoint);
}

int SinkFlush() {
    return g_Backend && g_Backend->flush ? g_Backend->flush() : -1;
}

int SinkIdle() {
    return g_Backend && g_Backend->idle ? g_Backend->idle() : -1;
}

int SinkPrepare(const std::u32string &text) {
    return g_Backend && g_Backend->prepare ? g_Backend->prepare(text) : -1;
}

uint64_t FocusGet() {
    return g_Backend && g_Backend->focus ? g_Backend->focus() : 0;
}

bool FocusGiveBack(uint64_t id) {
    return g_Backend && g_Backend->giveBack && g_Backend->giveBack(id);
}

} // namespace datapop::input
