// queue.cpp - the application object, the window and object tables, the message queue inside
// Qt's event loop, and the UTF-8/QString boundary.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QStyleFactory>
#include <malloc.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "datapop/kernel.h"
#include "internal.h"

namespace datapop::user {

// ---- Text ----
// Every text of the program is UTF-8; bytes that are not become U+FFFD.
QString ToQt(const char *text, int length) {
    if (!text)
        return QString();
    return QString::fromUtf8(text, length < 0 ? qsizetype(strlen(text)) : qsizetype(length));
}

std::string FromQt(const QString &text) {
    return text.toStdString();
}

// At most size - 1 bytes and a zero byte, cut before a character that does not fit.
int CopyOut(const std::string &text, char *buf, int size) {
    if (!buf || size <= 0)
        return 0;
    size_t n = std::min(text.size(), size_t(size - 1));
    while (n < text.size() && n && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    memcpy(buf, text.data(), n);
    buf[n] = 0;
    return n;
}

// ---- Tables: handles are 16-bit numbers, 0 is none ----
static std::vector<Window *> g_windows(65536, nullptr);
static unsigned g_nextWindow = 1;
static std::vector<std::unique_ptr<Obj>> g_objects(65536);
static unsigned g_nextObject = 0x100; // below: stock objects

Window *Win(HWND h) {
    uintptr_t n = reinterpret_cast<uintptr_t>(h);
    return n && n < g_windows.size() ? g_windows[n] : nullptr;
}

Window *NewWindow(Kind kind) {
    // Numbers are handed out round the table so that a stale handle rarely meets a new window.
    for (unsigned i = 0; i < 65535; i++) {
        unsigned n = g_nextWindow;
        g_nextWindow = g_nextWindow % 65535 + 1;
        if (!g_windows[n]) {
            Window *w = new Window;
            w->handle = WORD(n);
            w->kind = kind;
            g_windows[n] = w;
            return w;
        }
    }
    return nullptr;
}

void FreeWindow(Window *w) {
    g_windows[w->handle] = nullptr;
    delete w;
}

Window *WindowOfWidget(const QWidget *widget) {
    for (const QWidget *p = widget; p; p = p->parentWidget()) {
        QVariant v = p->property("dpHwnd");
        if (v.isValid())
            return Win(reinterpret_cast<HWND>(uintptr_t(v.toUInt())));
        if (p->isWindow())
            break;
    }
    return nullptr;
}

Window *TopLevelOf(Window *w) {
    while (w && w->parent)
        w = Win(w->parent);
    return w;
}

WORD AddObject(Obj *obj) {
    unsigned first = obj->stock ? 1 : 0x100;
    unsigned &next = obj->stock ? first : g_nextObject;
    for (unsigned i = 0; i < 65535; i++) {
        unsigned n = next;
        next = next >= 65535 ? 0x100 : next + 1;
        if (!g_objects[n]) {
            g_objects[n].reset(obj);
            return WORD(n);
        }
    }
    delete obj;
    return 0;
}

Obj *GetObj(const void *handle, ObjType type) {
    uintptr_t n = reinterpret_cast<uintptr_t>(handle);
    if (!n || n >= g_objects.size() || !g_objects[n] || g_objects[n]->type != type)
        return nullptr;
    return g_objects[n].get();
}

void DeleteObj(const void *handle) {
    uintptr_t n = reinterpret_cast<uintptr_t>(handle);
    if (n && n < g_objects.size() && g_objects[n] && !g_objects[n]->stock)
        g_objects[n].reset();
}

// ---- Application ----
class KeyFilter;
QObject *CreateEventFilter(); // dialog.cpp
void CreateStockObjects();    // gdi.cpp

namespace {
struct APPARGUMENTS {
    int Count = 1;
    char Name[8] = "datapop";
    std::vector<char *> Values; // argv as QApplication keeps it: ends with a null
    bool StyleGiven = false;
};
APPARGUMENTS AppArguments;
} // namespace

void EnsureApp() {
    static bool done = false;
    if (done)
        return;
    done = true;
    if (!QApplication::instance()) {
        APPARGUMENTS &a = AppArguments;
        if (a.Values.empty())
            a.Values = {a.Name, nullptr};
        new QApplication(a.Count, a.Values.data());
    }
#ifdef __GLIBC__
    // Blocks from 256 KB on are mapped, always: glibc otherwise raises that bound to the size
    // of the last mapped block freed, and a list that grows geometrically (the hit list, a
    // list view's table of line positions) then grows in the heap by copying, leaving the old
    // copies behind as resident holes; mapped, it grows by moving pages.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    // One look on every desktop unless the user asked for another style.
    if (!AppArguments.StyleGiven && qEnvironmentVariableIsEmpty("QT_STYLE_OVERRIDE"))
        QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setQuitOnLastWindowClosed(false);
    qApp->installEventFilter(CreateEventFilter());
    FollowServerFocus();
    CreateStockObjects();
}

// ---- Message queue ----
static std::deque<MSG> g_queue;

void WakeQueue() {
    if (auto *d = QAbstractEventDispatcher::instance())
        d->wakeUp();
}

void PurgeQueue(HWND h) {
    for (auto it = g_queue.begin(); it != g_queue.end();)
        it = it->hwnd == h ? g_queue.erase(it) : it + 1;
}

static bool Matches(const MSG &m, HWND h, UINT lo, UINT hi) {
    if (h && m.hwnd != h && m.message != WM_QUIT &&
        !IsChild(h, m.hwnd)) // a window and its controls
        return false;
    if ((lo || hi) && m.message != WM_QUIT && (m.message < lo || m.message > hi))
        return false;
    return true;
}

static bool Take(MSG *out, HWND h, UINT lo, UINT hi, bool remove) {
    for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
        if (Matches(*it, h, lo, hi)) {
            if (out)
                *out = *it;
            if (remove)
                g_queue.erase(it);
            return true;
        }
    }
    return false;
}

// Widgets of destroyed windows go with deleteLater; processEvents alone never runs those
// deletions at the outermost level, so the loops here do.
static void DeleteDestroyed() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool RunModalLoop(const bool &done) {
    // As GetMessage, but done is looked at after every Qt event too: a click that ends the
    // dialog posts nothing.
    while (!done) {
        MSG m;
        if (Take(&m, nullptr, 0, 0, true)) {
            if (m.message == WM_QUIT) {
                g_queue.push_front(m); // the outer loop ends too
                return false;
            }
            DispatchMessage(&m);
            continue;
        }
        DeleteDestroyed();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace datapop::user

using namespace datapop::user;

extern "C" {

void UserSetArguments(int argc, char **argv) {
    APPARGUMENTS &a = AppArguments;
    a.Values.assign(argv, argv + argc);
    // Qt names the windows' class after argv[0]; the desktop knows ours as "datapop".
    if (!a.Values.empty())
        a.Values[0] = a.Name;
    a.Values.push_back(nullptr);
    a.Count = argc;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "-style", 6) == 0 || std::strncmp(argv[i], "--style", 7) == 0)
            a.StyleGiven = true;
}

BOOL UserInit(void) {
    EnsureApp();
    return TRUE;
}

void SetApplicationId(const char *id) {
    QGuiApplication::setDesktopFileName(QString::fromUtf8(id ? id : ""));
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    EnsureApp();
    Window *w = Win(hwnd);
    if (hwnd && !w)
        return FALSE;
    if (w && w->kind == Kind::Foreign)
        return ForeignOps().postMessage(w->foreignId, msg, wParam, lParam);
    MSG m{};
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    g_queue.push_back(m);
    WakeQueue();
    return TRUE;
}

BOOL PostMessageFromThread(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return FALSE;
    // Qt queues the call for the thread the application lives in, which owns the queue.
    return QMetaObject::invokeMethod(
        app, [=] { PostMessage(hwnd, msg, wParam, lParam); }, Qt::QueuedConnection);
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    EnsureApp();
    Window *w = Win(hwnd);
    if (!w)
        return 0;
    if (w->kind == Kind::Foreign) {
        ForeignOps().postMessage(w->foreignId, msg, wParam, lParam);
        return 0;
    }
    return CallWindow(w, msg, wParam, lParam);
}

BOOL GetMessage(MSG *msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    EnsureApp();
    MSG m{};
    for (;;) {
        if (Take(&m, hwnd, filterMin, filterMax, true))
            break;
        DeleteDestroyed();
        // Blocks in the event dispatcher (poll) until Qt has an event or a message is posted.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    if (msg)
        *msg = m;
    return m.message != WM_QUIT;
}

BOOL PeekMessage(MSG *msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    EnsureApp();
    if (!(removeFlags & PM_NOYIELD)) {
        DeleteDestroyed();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return Take(msg, hwnd, filterMin, filterMax, removeFlags & PM_REMOVE) ? TRUE : FALSE;
}

BOOL WaitMessage(void) {
    EnsureApp();
    if (g_queue.empty())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return TRUE;
}

BOOL TranslateMessage(const MSG *) {
    return FALSE; // key presses in our windows reach the widgets directly
}

BOOL IsDialogMessage(HWND, MSG *) {
    return FALSE;
}

LRESULT DispatchMessage(const MSG *msg) {
    if (!msg)
        return 0;
    Window *w = Win(msg->hwnd);
    if (!w)
        return 0;
    return CallWindow(w, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode) {
    MSG m{};
    m.message = WM_QUIT;
    m.wParam = WPARAM(exitCode);
    g_queue.push_back(m);
    WakeQueue();
}

void Yield(void) {
    EnsureApp();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    ForeignOps().yield();
}

WORD HwndToWord(HWND hwnd) {
    return WORD(reinterpret_cast<uintptr_t>(hwnd));
}

HWND HwndFromWord(WORD w) {
    return Win(reinterpret_cast<HWND>(uintptr_t(w))) ? reinterpret_cast<HWND>(uintptr_t(w))
                                                     : nullptr;
}

// ---- Strings ----
int wsprintf(LPSTR buf, LPCSTR format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buf, 1024, format, ap);
    va_end(ap);
    return n < 0 ? 0 : std::min(n, 1023);
}

// Case mapping of UTF-8 text in place, one character at a time (the simple mappings): a
// character whose other case takes more bytes stays as it is, so the text never grows.
static UINT MapCase(LPSTR text, size_t length, bool upper) {
    if (!text)
        return 0;
    QString in = QString::fromUtf8(text, qsizetype(length));
    std::string out;
    out.reserve(length);
    for (qsizetype i = 0; i < in.size(); ++i) {
        char32_t c = in.at(i).unicode();
        qsizetype n = 1;
        if (in.at(i).isHighSurrogate() && i + 1 < in.size() && in.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(in.at(i), in.at(i + 1));
            n = 2;
        }
        char32_t m = upper ? QChar::toUpper(c) : QChar::toLower(c);
        QByteArray a = QString::fromUcs4(&c, 1).toUtf8(), b = QString::fromUcs4(&m, 1).toUtf8();
        out += (b.size() <= a.size() ? b : a).toStdString();
        i += n - 1;
    }
    if (out.size() > length) // bytes that were not UTF-8: leave the text as it was
        return UINT(length);
    memcpy(text, out.data(), out.size());
    memset(text + out.size(), 0, length - out.size());
    return UINT(out.size());
}

LPSTR AnsiUpper(LPSTR text) {
    if (text)
        MapCase(text, strlen(text), true);
    return text;
}

LPSTR AnsiLower(LPSTR text) {
    if (text)
        MapCase(text, strlen(text), false);
    return text;
}

UINT AnsiUpperBuff(LPSTR text, UINT length) {
    return MapCase(text, length, true);
}

} // extern "C"
