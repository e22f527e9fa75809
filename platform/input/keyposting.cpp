/* keyposting.cpp - posted key messages as keystrokes (see keyposting.h). */
#include "keyposting.h"

#include "datapop/input.h"
#include "textinput.h"

#include <chrono>

namespace datapop::input {
namespace {

constexpr int kBurstGapMs = 200; // typing that pauses this long checks the target again

int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool isTypedKey(unsigned vk) {
    return vk == VK_TAB || vk == VK_RETURN || vk == VK_BACK || vk == VK_ESCAPE;
}

} // namespace

void PostedKeys::typePending() {
    if (pendingVk_)
        sink_.typeVk(pendingVk_);
    pendingVk_ = 0;
}

void PostedKeys::focusGiven(uint64_t id, bool ready) {
    checkedTarget_ = id;
    targetReady_ = ready;
    lastPost_ = nowMs();
}

bool PostedKeys::post(uint64_t id, UINT msg, WPARAM wp) {
    if (msg != WM_KEYDOWN && msg != WM_CHAR && msg != WM_KEYUP)
        return false;
    int64_t now = nowMs();
    // Keys go wherever the focus is: make sure it is the window they are meant for; they
    // never land in another program.
    if (id != checkedTarget_ || now - lastPost_ > kBurstGapMs) {
        targetReady_ = sink_.ready(id);
        checkedTarget_ = id;
        now = nowMs();
    }
    lastPost_ = now;
    if (!targetReady_) {
        pendingVk_ = 0;
        return false;
    }
    if (msg == WM_KEYDOWN) {
        typePending();
        pendingVk_ = static_cast<unsigned>(wp);
    } else if (msg == WM_CHAR) {
        uint32_t c = CharOfWParam(wp);
        if (pendingVk_ && !(pendingVk_ == c && isTypedKey(c)))
            typePending();
        pendingVk_ = 0;
        sink_.typeChar(c);
    }
    // WM_KEYUP: every typed key is released already.
    return true;
}

} // namespace datapop::input
