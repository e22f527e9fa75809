/* x11backend.cpp - the X11 input backend: the Keyboard of x11keyboard.cpp tied into Qt's event
 * loop, and the foreign-window operations that turn posted WM_KEYDOWN/WM_CHAR into typing. */
#include "inputbackend.h"
#include "textinput.h"
#include "x11keyboard.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <memory>

namespace datapop::input {
namespace {

constexpr int kFocusTimeoutMs = 1500; // a closing popup takes a moment to give the focus back
constexpr int kBurstGapMs = 200;      // typing that pauses this long checks the target again

struct X11State {
    std::unique_ptr<x11::Keyboard> kb;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> restoreTimer;
    std::unique_ptr<QTimer> groupTimer; // ends a group of typed keys that no Yield ended
    QMetaObject::Connection aboutToBlock;
    bool dispatching = false;
    unsigned pendingVk = 0; // a WM_KEYDOWN waiting for the WM_CHAR of the same key
    uint64_t checkedTarget = 0;
    bool targetReady = false;
    int64_t lastPost = 0;
} x;

int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Events Xlib read while answering a request sit in its queue, where the socket notifier
// cannot see them; each entry point drains the queue before it returns.
void drain() {
    if (!x.kb || x.dispatching)
        return;
    x.dispatching = true;
    x.kb->dispatch();
    x.dispatching = false;
}

void scheduleRestore() {
    int ms = x.kb->idle();
    if (ms >= 0)
        x.restoreTimer->start(ms + 1);
}

bool onKey(const x11::KeyEvent &k) {
    return RunKeyboardFilter(k.vk, MakeKeyData(k.keycode - 8, k.release, k.repeat || k.release)) !=
           0;
}

void typePending() {
    if (x.pendingVk)
        x.kb->typeVk(x.pendingVk);
    x.pendingVk = 0;
}

bool isTypedKey(unsigned vk) {
    return vk == VK_TAB || vk == VK_RETURN || vk == VK_BACK || vk == VK_ESCAPE;
}

bool x11Post(uint64_t id, UINT msg, WPARAM wp, LPARAM) {
    if (!x.kb || (msg != WM_KEYDOWN && msg != WM_CHAR && msg != WM_KEYUP))
        return false;
    int64_t now = nowMs();
    // Keys go wherever the focus is: make sure it is the window they are meant for. A
    // target that cannot get the focus (it was closed) loses its keys, as a message posted
    // to a window that no longer exists is lost; they never land in another program.
    if (id != x.checkedTarget || now - x.lastPost > kBurstGapMs) {
        x.targetReady = x.kb->focus() == id || x.kb->activate(id, kFocusTimeoutMs);
        x.checkedTarget = id;
        now = nowMs();
    }
    x.lastPost = now;
    if (!x.targetReady) {
        x.pendingVk = 0;
        drain();
        return false;
    }
    if (msg == WM_KEYDOWN) {
        typePending();
        x.pendingVk = static_cast<unsigned>(wp);
    } else if (msg == WM_CHAR) {
        uint32_t c = CharOfWParam(wp);
        // WM_KEYDOWN of Tab or Return and its WM_CHAR are one keystroke.
        if (x.pendingVk && !(x.pendingVk == c && isTypedKey(c)))
            typePending();
        x.pendingVk = 0;
        x.kb->typeChar(c);
    }
    // WM_KEYUP: every typed key is released already.
    x.groupTimer->start(0);
    drain();
    return true;
}

uint64_t x11GetFocus() {
    if (!x.kb)
        return 0;
    uint64_t w = x.kb->focus();
    drain();
    return w;
}

bool x11SetFocus(uint64_t id) {
    if (!x.kb)
        return false;
    bool ok = x.kb->activate(id, kFocusTimeoutMs);
    x.checkedTarget = id;
    x.targetReady = ok;
    x.lastPost = nowMs();
    drain();
    return ok;
}

void x11Yield() {
    if (!x.kb)
        return;
    x.groupTimer->stop();
    typePending();
    x.kb->flush();
    scheduleRestore();
    drain();
}

const ForeignWindowOps kX11Foreign = {x11Post, x11GetFocus, x11SetFocus, x11Yield};

bool x11Start(std::string &error) {
    if (!QCoreApplication::instance())
        UserInit();
    if (!QCoreApplication::instance()) {
        error = "no Qt application";
        return false;
    }
    auto kb = std::make_unique<x11::Keyboard>();
    if (!kb->open(nullptr, error))
        return false;
    x.kb = std::move(kb);
    x.kb->onKey = onKey;
    x.kb->pump = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
    x.notifier = std::make_unique<QSocketNotifier>(x.kb->fd(), QSocketNotifier::Read);
    QObject::connect(x.notifier.get(), &QSocketNotifier::activated, [] { drain(); });
    x.restoreTimer = std::make_unique<QTimer>();
    x.restoreTimer->setSingleShot(true);
    QObject::connect(x.restoreTimer.get(), &QTimer::timeout, [] {
        if (x.kb)
            scheduleRestore();
    });
    x.groupTimer = std::make_unique<QTimer>();
    x.groupTimer->setSingleShot(true);
    QObject::connect(x.groupTimer.get(), &QTimer::timeout, [] { x11Yield(); });
    if (auto *dispatcher = QAbstractEventDispatcher::instance())
        x.aboutToBlock =
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [] { drain(); });
    return true;
}

void x11Stop() {
    QObject::disconnect(x.aboutToBlock);
    x.notifier.reset();
    x.restoreTimer.reset();
    x.groupTimer.reset();
    if (x.kb) {
        typePending();
        x.kb->flush();
        x.kb->close();
    }
    x = X11State{};
}

bool x11SetHotkey(UINT modifierVk, UINT keyVk, std::string &error) {
    if (!x.kb)
        return false;
    bool ok = x.kb->grab(modifierVk, keyVk, error);
    drain();
    return ok;
}

bool x11KeyDown(UINT vk) {
    bool down = x.kb && x.kb->keyDown(vk);
    drain();
    return down;
}

} // namespace

const BackendOps kX11Backend = {x11Start, x11Stop, x11SetHotkey, x11KeyDown, &kX11Foreign};

// For the Xvfb tests and the benchmark, which need the spare-keycode figures.
x11::Keyboard *X11KeyboardForTests() {
    return x.kb.get();
}

} // namespace datapop::input
