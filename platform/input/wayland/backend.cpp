/* backend.cpp - the wlroots input backend: typing through the virtual keyboard of keyboard.h,
 * the hotkey through the compositor's own binding and the trigger socket (trigger.cpp), the
 * focus in focus.h. */
#include "backend.h"
#include "focus.h"
#include "keyboard.h"

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace datapop::input {
namespace {

struct WlState {
    std::unique_ptr<wl::Keyboard> kb;
    std::unique_ptr<QSocketNotifier> notifier;
} g_Wl;

bool start(std::string &error) {
    if (!NeedApplication(true, error))
        return false;
    auto kb = std::make_unique<wl::Keyboard>();
    if (!kb->open(nullptr, error))
        return false;
    g_Wl.kb = std::move(kb);
    g_Wl.notifier = std::make_unique<QSocketNotifier>(g_Wl.kb->fd(), QSocketNotifier::Read);
    QObject::connect(g_Wl.notifier.get(), &QSocketNotifier::activated, [] { g_Wl.kb->dispatch(); });
    wl::StartFocus(*g_Wl.kb);
    return true;
}

void stop() {
    wl::StopFocus();
    g_Wl.kb->flush();
    g_Wl = WlState{};
}

// The compositor owns the hotkey: its binding runs `popdb --popup` (trigger.cpp). No Wayland
// client sees the keyboard's state outside its own windows: the key state is the default, up.

void pressKey(unsigned vk) {
    g_Wl.kb->typeVk(vk);
}

void typeChar(uint32_t c) {
    g_Wl.kb->typeChar(c);
}

// Keys leave in lots (keyboard.cpp); what is held back goes once typing pauses.
int flush() {
    return g_Wl.kb->send() ? wl::Keyboard::kSendGapMs : -1;
}

int idle() {
    g_Wl.kb->flush();
    return -1;
}

int prepare(const std::u32string &text) {
    g_Wl.kb->prepare(text);
    return -1;
}

} // namespace

extern const Backend kWlrootsBackend = {
    INPUT_WLROOTS, start, stop, nullptr, nullptr,         wl::Ready,   pressKey,
    typeChar,      flush, idle, prepare, wl::FocusWindow, wl::GiveBack};

std::vector<std::string> WaylandGlobals() {
    return wl::Globals(nullptr);
}

wl::Keyboard *WlKeyboardForTests() {
    return g_Wl.kb.get();
}

} // namespace datapop::input
