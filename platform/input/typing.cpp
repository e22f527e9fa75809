/* typing.cpp - posted keys as strokes, the group and idle timers, the foreign-window
 * operations (see typing.h). */
#include "typing.h"

#include "backend.h"
#include "keys.h"

#include <QCoreApplication>
#include <QTimer>

#include <memory>

namespace datapop::input {
namespace {

constexpr int kBurstGapMs = 200; // typing that pauses this long checks the target again

struct TypingState {
    unsigned pendingVk = 0; // a WM_KEYDOWN still waiting for its WM_CHAR
    uint64_t checkedTarget = 0;
    bool targetReady = false;
    int64_t lastPost = 0;
    unsigned yields = 0;
    bool running = false;               // between StartTyping and StopTyping
    std::unique_ptr<QTimer> groupTimer; // ends a group of typed keys that no Yield ended
    std::unique_ptr<QTimer> idleTimer;
} g_Typing;

bool isTypedKey(unsigned vk) {
    return vk == VK_TAB || vk == VK_RETURN || vk == VK_BACK || vk == VK_ESCAPE;
}

void typePending() {
    if (g_Typing.pendingVk)
        SinkPressKey(g_Typing.pendingVk);
    g_Typing.pendingVk = 0;
}

// The timers are made when first needed, once there is an event loop to run them (the
// simulated twin runs without one).
QTimer *timer(std::unique_ptr<QTimer> &t, void (*fire)()) {
    if (!t && QCoreApplication::instance()) {
        t = std::make_unique<QTimer>();
        t->setSingleShot(true);
        QObject::connect(t.get(), &QTimer::timeout, fire);
    }
    return t.get();
}

void endGroup();

void groupGoesOn() {
    if (QTimer *t = timer(g_Typing.groupTimer, endGroup))
        t->start(0);
}

void endGroup() {
    if (g_Typing.groupTimer)
        g_Typing.groupTimer->stop();
    typePending();
    IdleIn(SinkFlush());
}

// Keys go wherever the focus is: make sure it is the window they are meant for; they never
// land in another program.
bool targetReady(uint64_t id) {
    int64_t now = NowMs();
    if (id != g_Typing.checkedTarget || now - g_Typing.lastPost > kBurstGapMs) {
        g_Typing.targetReady = SinkReady(id);
        g_Typing.checkedTarget = id;
        now = NowMs();
    }
    g_Typing.lastPost = now;
    if (!g_Typing.targetReady)
        g_Typing.pendingVk = 0;
    return g_Typing.targetReady;
}

bool post(uint64_t id, UINT msg, WPARAM wp, LPARAM) {
    return PostKey(id, msg, wp);
}

bool setFocus(uint64_t id) {
    bool ok = FocusGiveBack(id);
    // A failure is told when keys come, not on Cancel.
    g_Typing.checkedTarget = ok ? id : 0;
    g_Typing.targetReady = ok;
    g_Typing.lastPost = NowMs();
    return ok;
}

void yield() {
    g_Typing.yields++;
    endGroup();
}

const ForeignWindowOps kForeign = {post, FocusGet, setFocus, yield};

} // namespace

void StartTyping() {
    g_Typing = TypingState{};
    g_Typing.running = true;
    SetForeignWindowOps(&kForeign);
}

void StopTyping() {
    SetForeignWindowOps(nullptr);
    if (!g_Typing.running)
        return;
    typePending();
    SinkFlush();
    g_Typing = TypingState{};
}

void IdleIn(int ms) {
    if (ms < 0 || !g_Typing.running)
        return;
    if (QTimer *t = timer(g_Typing.idleTimer, [] { IdleIn(SinkIdle()); }))
        t->start(ms + 1);
}

bool PostKey(uint64_t id, UINT msg, WPARAM wp) {
    if (msg != WM_KEYDOWN && msg != WM_CHAR && msg != WM_KEYUP)
        return false;
    if (!g_Typing.running || !targetReady(id))
        return false;
    if (msg == WM_KEYDOWN) {
        typePending();
        g_Typing.pendingVk = static_cast<unsigned>(wp);
    } else if (msg == WM_CHAR) {
        uint32_t c = CharOfWParam(wp);
        if (g_Typing.pendingVk && !(g_Typing.pendingVk == c && isTypedKey(c)))
            typePending();
        g_Typing.pendingVk = 0;
        SinkTypeChar(c);
    }
    // WM_KEYUP: every typed key is released already.
    groupGoesOn();
    return true;
}

bool TypeCharTo(uint64_t id, uint32_t codePoint) {
    if (!g_Typing.running || !targetReady(id))
        return false;
    typePending();
    SinkTypeChar(codePoint);
    groupGoesOn();
    return true;
}

unsigned YieldsSeen() {
    return g_Typing.yields;
}

} // namespace datapop::input

using namespace datapop::input;

extern "C" {

void InputPrepareText(const char *utf8) {
    std::u32string text;
    for (const char *p = utf8; p && *p;) {
        uint32_t cp;
        p = NextChar(p, cp);
        text.push_back(cp);
    }
    // A new text checks its target before its first key, however soon it follows the last.
    g_Typing.checkedTarget = 0;
    if (!text.empty())
        IdleIn(SinkPrepare(text));
}

size_t InputPostUtf8(HWND target, const char *utf8, size_t maxChars) {
    // Another program's window gets the characters straight from here; one of ours (tests)
    // gets the messages insertion has always posted.
    uint64_t id = ForeignWindowId(target);
    const char *p = utf8;
    for (size_t n = 0; p && *p && n < maxChars; n++) {
        uint32_t cp;
        const char *next = NextChar(p, cp);
        if (id) {
            TypeCharTo(id, cp);
        } else {
            // VK_TAB and VK_RETURN have the values of the characters.
            if (cp == '\t' || cp == '\r')
                PostMessage(target, WM_KEYDOWN, cp, static_cast<LPARAM>(0xC0000001u));
            PostMessage(target, WM_CHAR, cp, 1);
        }
        p = next;
    }
    return static_cast<size_t>(p - utf8);
}

} // extern "C"
