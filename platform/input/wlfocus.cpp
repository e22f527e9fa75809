/* wlfocus.cpp - giving the focus back on Wayland (see wlfocus.h). */
#include "wlfocus.h"

#include "datapop/user.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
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

std::string OurAppId() {
    QString name = QGuiApplication::desktopFileName();
    if (name.endsWith(QLatin1String(".desktop")))
        name.chop(8);
    if (name.isEmpty())
        name = QFileInfo(QCoreApplication::applicationFilePath()).baseName();
    return name.toStdString();
}

bool GiveBack(int timeoutMs, const std::function<void()> &flush,
              const std::function<bool()> &compositorSaysOurs) {
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->isMinimized())
            top->hide();
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The toolkit's focus is its own view, and the requests that hide our windows may still
    // wait in its buffer; the keys go wherever the compositor's focus is when they arrive, so
    // where the compositor tells, its word decides too.
    while (ourWindowHasFocus() || (compositorSaysOurs && compositorSaysOurs())) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (flush)
        flush();
    return true;
}

bool Ready(uint64_t id, bool *failedShown, const std::function<void()> &flush,
           const std::function<bool()> &compositorSaysOurs) {
    if (id != kPreviousWindow)
        return false;
    if (GiveBack(kTimeoutMs, flush, compositorSaysOurs))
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
