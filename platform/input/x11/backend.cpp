/* backend.cpp - the X11 input backend: the Keyboard of keyboard.h tied into Qt's event loop,
 * its strokes and focus as the sink typing.cpp drives. */
#include "backend.h"
#include "keyboard.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>

#include <memory>

namespace datapop::input {
namespace {

constexpr int kFocusTimeoutMs = 1500; // a closing popup takes a moment to give the focus back

struct X11State {
    std::unique_ptr<x11::Keyboard> kb;
    std::unique_ptr<QSocketNotifier> notifier;
    QMetaObject::Connection aboutToBlock;
    bool dispatching = false;
} g_X11;

// Events Xlib read while answering a request sit in its queue, where the socket notifier
// cannot see them; each entry point drains the queue before it returns.
void drain() {
    if (g_X11.dispatching)
        return;
    g_X11.dispatching = true;
    g_X11.kb->dispatch();
    g_X11.dispatching = false;
}

// Every slot below runs while the keyboard is open (StartBackend to StopBackend).
template <typename F> auto drained(F f) {
    auto result = f();
    drain();
    return result;
}

bool onKey(const x11::KeyEvent &k) {
    return RunKeyboardFilter(k.vk, MakeKeyData(k.keycode - 8, k.release, k.repeat || k.release)) !=
           0;
}

bool start(std::string &error) {
    if (!NeedApplication(false, error))
        return false;
    auto kb = std::make_unique<x11::Keyboard>();
    if (!kb->open(nullptr, error))
        return false;
    g_X11.kb = std::move(kb);
    g_X11.kb->onKey = onKey;
    g_X11.kb->pump = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
    g_X11.notifier = std::make_unique<QSocketNotifier>(g_X11.kb->fd(), QSocketNotifier::Read);
    QObject::connect(g_X11.notifier.get(), &QSocketNotifier::activated, [] { drain(); });
    if (auto *dispatcher = QAbstractEventDispatcher::instance())
        g_X11.aboutToBlock =
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [] { drain(); });
    return true;
}

void stop() {
    QObject::disconnect(g_X11.aboutToBlock);
    g_X11.notifier.reset();
    g_X11.kb->close();
    g_X11 = X11State{};
}

bool setHotkey(const HotkeyCombo &hotkey, std::string &error) {
    return drained([&] { return g_X11.kb->grab(hotkey, error); });
}

bool keyDown(UINT vk) {
    return drained([&] { return g_X11.kb->keyDown(vk); });
}

bool ready(uint64_t id) {
    return drained(
        [&] { return g_X11.kb->focus() == id || g_X11.kb->activate(id, kFocusTimeoutMs); });
}

void pressKey(unsigned vk) {
    g_X11.kb->typeVk(vk);
}

void typeChar(uint32_t c) {
    g_X11.kb->typeChar(c);
}

int flush() {
    return drained([] {
        g_X11.kb->flush();
        return g_X11.kb->idle();
    });
}

int idle() {
    return drained([] { return g_X11.kb->idle(); });
}

int prepare(const std::u32string &text) {
    return drained([&] {
        g_X11.kb->prepare(text);
        return g_X11.kb->idle();
    });
}

uint64_t focus() {
    return drained([] { return g_X11.kb->focus(); });
}

bool giveBack(uint64_t id) {
    return drained([&] { return g_X11.kb->activate(id, kFocusTimeoutMs); });
}

} // namespace

extern const Backend kX11Backend = {INPUT_X11, start, stop, setHotkey, keyDown, ready,   pressKey,
                                    typeChar,  flush, idle, prepare,   focus,   giveBack};

// For the Xvfb tests and the benchmark, which need the spare-keycode figures.
x11::Keyboard *X11KeyboardForTests() {
    return g_X11.kb.get();
}

} // namespace datapop::input
