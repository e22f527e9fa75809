/* x11backend.cpp - the X11 input backend: the Keyboard of x11keyboard.cpp tied into Qt's event
 * loop, and the foreign-window operations that turn posted WM_KEYDOWN/WM_CHAR into typing. */
#include "inputbackend.h"
#include "keyposting.h"
#include "x11keyboard.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>

namespace datapop::input {
namespace {

constexpr int kFocusTimeoutMs = 1500; // a closing popup takes a moment to give the focus back

struct X11State {
    std::unique_ptr<x11::Keyboard> kb;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> restoreTimer;
    std::unique_ptr<QTimer> groupTimer; // ends a group of typed keys that no Yield ended
    QMetaObject::Connection aboutToBlock;
    bool dispatching = false;
    std::unique_ptr<PostedKeys> keys;
} x;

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

bool x11Post(uint64_t id, UINT msg, WPARAM wp, LPARAM) {
    if (!x.kb)
        return false;
    bool ok = x.keys->post(id, msg, wp);
    if (ok)
        x.groupTimer->start(0);
    drain();
    return ok;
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
    x.keys->focusGiven(id, ok);
    drain();
    return ok;
}

void x11Yield() {
    if (!x.kb)
        return;
    x.groupTimer->stop();
    x.keys->typePending();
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
    x.keys = std::make_unique<PostedKeys>(StrokeSink{
        [](uint64_t id) { return x.kb->focus() == id || x.kb->activate(id, kFocusTimeoutMs); },
        [](unsigned vk) { x.kb->typeVk(vk); }, [](uint32_t c) { x.kb->typeChar(c); }});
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
        x.keys->typePending();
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

void x11Prepare(const char *utf8) {
    if (!x.kb)
        return;
    x.kb->prepare(utf8);
    scheduleRestore();
    drain();
}

} // namespace

const BackendOps kX11Backend = {x11Start,   x11Stop,      x11SetHotkey,
                                x11KeyDown, &kX11Foreign, x11Prepare};

// For the Xvfb tests and the benchmark, which need the spare-keycode figures.
x11::Keyboard *X11KeyboardForTests() {
    return x.kb.get();
}

} // namespace datapop::input
