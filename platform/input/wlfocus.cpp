/* wlfocus.cpp - giving the focus back on Wayland (see wlfocus.h). */
#include "wlfocus.h"

#include "datapop/user.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <memory>
#include <thread>

namespace datapop::input::wlfocus {
namespace {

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

std::unique_ptr<HideMinimised> g_hider;

bool ourWindowHasFocus() {
    return QGuiApplication::focusWindow() != nullptr ||
           QGuiApplication::applicationState() == Qt::ApplicationActive;
}

} // namespace

void Start() {
    g_hider = std::make_unique<HideMinimised>();
    qApp->installEventFilter(g_hider.get());
}

void Stop() {
    if (g_hider && qApp)
        qApp->removeEventFilter(g_hider.get());
    g_hider.reset();
}

bool GiveBack(int timeoutMs, const std::function<void()> &flush) {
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
    if (flush)
        flush();
    return true;
}

bool Ready(uint64_t id, bool *failedShown, const std::function<void()> &flush) {
    if (id != kPreviousWindow)
        return false;
    if (GiveBack(kTimeoutMs, flush))
        return true;
    if (!*failedShown) {
        *failedShown = true;
        MessageBox(nullptr,
                   "The text was not typed: the DATAPOP window kept the keyboard focus, so the "
                   "keys would have gone to it instead of the program you were working in.",
                   "DATAPOP", MB_OK | MB_ICONSTOP);
    }
    return false;
}

} // namespace datapop::input::wlfocus
