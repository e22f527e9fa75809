/* wlbackend.cpp - the wlroots input backend: typing through the virtual keyboard of
 * wlkeyboard.cpp, the hotkey through the compositor's own binding and the trigger socket.
 * Focus: wlfocus.h.
 */
#include "inputbackend.h"
#include "keyposting.h"
#include "wlfocus.h"
#include "wlkeyboard.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>

namespace datapop::input {
namespace {

using wlfocus::kPreviousWindow;

struct WlState {
    std::unique_ptr<wl::Keyboard> kb;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> groupTimer;
    std::unique_ptr<QTimer> sendTimer;
    std::unique_ptr<PostedKeys> keys;
    bool failedShown = false; // the message for the current insertion was shown
} w;

void flushKeys() {
    if (w.kb)
        w.kb->flush(); // the compositor has seen our windows go before the first key
}

// Where the compositor lists every client's toplevels, its word on the focus is waited for.
bool focusStillOurs() {
    static const std::string ours = wlfocus::OurAppId(); // asked every few ms while waiting
    return w.kb && w.kb->focusedWindow(ours) == wl::Keyboard::Focus::Ours;
}

bool ready(uint64_t id) {
    return wlfocus::Ready(id, &w.failedShown, flushKeys, focusStillOurs);
}

bool wlPost(uint64_t id, UINT msg, WPARAM wp, LPARAM) {
    if (!w.kb)
        return false;
    bool ok = w.keys->post(id, msg, wp);
    if (ok)
        w.groupTimer->start(0);
    return ok;
}

uint64_t wlGetFocus() {
    // Asked only while none of our windows is active: the focus is some other program's.
    return w.kb ? kPreviousWindow : 0;
}

bool wlSetFocus(uint64_t id) {
    if (!w.kb || id != kPreviousWindow)
        return false;
    w.failedShown = false;
    bool ok = wlfocus::GiveBack(wlfocus::kTimeoutMs, flushKeys, focusStillOurs);
    // A failure is told when keys come, not on Cancel.
    w.keys->focusGiven(ok ? id : 0, ok);
    return ok;
}

void wlYield() {
    if (!w.kb)
        return;
    w.groupTimer->stop();
    w.keys->typePending();
    // Keys leave in lots (wlkeyboard.cpp); what is held back goes once typing pauses.
    if (w.kb->send())
        w.sendTimer->start(wl::Keyboard::kSendGapMs);
}

const ForeignWindowOps kWlForeign = {wlPost, wlGetFocus, wlSetFocus, wlYield};

bool wlStart(std::string &error) {
    if (!QCoreApplication::instance())
        UserInit();
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        error = "no Qt application";
        return false;
    }
    auto kb = std::make_unique<wl::Keyboard>();
    if (!kb->open(nullptr, error))
        return false;
    w.kb = std::move(kb);
    w.keys = std::make_unique<PostedKeys>(StrokeSink{ready, [](unsigned vk) { w.kb->typeVk(vk); },
                                                     [](uint32_t c) { w.kb->typeChar(c); }});
    w.notifier = std::make_unique<QSocketNotifier>(w.kb->fd(), QSocketNotifier::Read);
    QObject::connect(w.notifier.get(), &QSocketNotifier::activated, [] { w.kb->dispatch(); });
    w.groupTimer = std::make_unique<QTimer>();
    w.groupTimer->setSingleShot(true);
    QObject::connect(w.groupTimer.get(), &QTimer::timeout, [] { wlYield(); });
    w.sendTimer = std::make_unique<QTimer>();
    w.sendTimer->setSingleShot(true);
    QObject::connect(w.sendTimer.get(), &QTimer::timeout, [] { w.kb->flush(); });
    wlfocus::Start();
    return true;
}

void wlStop() {
    wlfocus::Stop();
    if (w.kb) {
        w.keys->typePending();
        w.kb->flush();
    }
    w = WlState{};
}

// The compositor owns the hotkey: its binding runs `popdb --popup` (trigger.cpp).
bool wlSetHotkey(UINT, UINT, std::string &) {
    return true;
}

// No Wayland client sees the keyboard's state outside its own windows.
bool wlKeyDown(UINT) {
    return false;
}

} // namespace

void wlPrepare(const char *utf8) {
    if (w.kb)
        w.kb->prepare(utf8);
}

const BackendOps kWlrootsBackend = {wlStart,   wlStop,      wlSetHotkey,
                                    wlKeyDown, &kWlForeign, wlPrepare};

wl::Keyboard *WlKeyboardForTests() {
    return w.kb.get();
}

} // namespace datapop::input
