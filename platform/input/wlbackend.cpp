/* wlbackend.cpp - the wlroots input backend: typing through the virtual keyboard of
 * wlkeyboard.cpp, the hotkey through the compositor's own binding and the trigger socket.
 *
 * No Wayland client sees another program's window, so the target is "the window that had
 * the focus before ours", and giving the focus back means taking our windows away: a window
 * put away (minimised) is hidden, since a compositor without minimising (sway) would keep it
 * in front with the focus, and typing starts only once our windows have lost the keyboard
 * focus. */
#include "inputbackend.h"
#include "keyposting.h"
#include "wlkeyboard.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <memory>
#include <thread>

namespace datapop::input {
namespace {

constexpr uint64_t kPreviousWindow = 1; // the one foreign window a Wayland client can name
constexpr int kFocusTimeoutMs = 3000;

// Hides a top-level window of ours once it is minimised.
class HideMinimised : public QObject {
  protected:
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::WindowStateChange)
            if (auto *w = qobject_cast<QWidget *>(o); w && w->isWindow() && w->isMinimized())
                QTimer::singleShot(0, w, [w] {
                    if (w->isMinimized())
                        w->hide();
                });
        return false;
    }
};

struct WlState {
    std::unique_ptr<wl::Keyboard> kb;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> groupTimer;
    std::unique_ptr<PostedKeys> keys;
    std::unique_ptr<HideMinimised> hider;
    bool failedShown = false; // the message for the current insertion was shown
} w;

bool ourWindowHasFocus() {
    return QGuiApplication::focusWindow() != nullptr ||
           QGuiApplication::applicationState() == Qt::ApplicationActive;
}

// Puts our minimised windows away and waits, at most timeoutMs, until none of ours has the
// keyboard focus.
bool giveFocusBack(int timeoutMs) {
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->isMinimized())
            top->hide();
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (ourWindowHasFocus()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (w.kb)
        w.kb->flush(); // the compositor has seen our windows go before the first key
    return true;
}

bool ready(uint64_t id) {
    if (id != kPreviousWindow)
        return false;
    if (giveFocusBack(kFocusTimeoutMs))
        return true;
    if (!w.failedShown) {
        w.failedShown = true;
        MessageBox(nullptr,
                   "The text was not typed: the DATAPOP window kept the keyboard focus, so the "
                   "keys would have gone to it instead of the program you were working in.",
                   "DATAPOP", MB_OK | MB_ICONSTOP);
    }
    return false;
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
    bool ok = giveFocusBack(kFocusTimeoutMs);
    // A failure is told when keys come, not on Cancel.
    w.keys->focusGiven(ok ? id : 0, ok);
    return ok;
}

void wlYield() {
    if (!w.kb)
        return;
    w.groupTimer->stop();
    w.keys->typePending();
    w.kb->flush();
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
    w.hider = std::make_unique<HideMinimised>();
    qApp->installEventFilter(w.hider.get());
    return true;
}

void wlStop() {
    if (w.hider && qApp)
        qApp->removeEventFilter(w.hider.get());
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
