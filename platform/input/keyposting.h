/* keyposting.h - the WM_KEYDOWN and WM_CHAR messages insertion posts to a foreign window,
 * turned into keystrokes for a backend's typer: a WM_KEYDOWN of Tab or Return and the WM_CHAR
 * of the same key are one stroke, and the target is checked before each burst of typing. */
#ifndef DATAPOP_KEYPOSTING_H
#define DATAPOP_KEYPOSTING_H

#include "datapop/user.h"

#include <cstdint>
#include <functional>

namespace datapop::input {

struct StrokeSink {
    // Whether the keys typed now reach `id` (activating it first where the backend can).
    std::function<bool(uint64_t id)> ready;
    std::function<void(unsigned vk)> typeVk;
    std::function<void(uint32_t codePoint)> typeChar;
};

class PostedKeys {
  public:
    explicit PostedKeys(StrokeSink sink) : sink_(std::move(sink)) {}
    // False when the message is no key message or the target cannot have the keys: then
    // they are lost, as a message posted to a window that no longer exists is.
    bool post(uint64_t id, UINT msg, WPARAM wp);
    // Types a WM_KEYDOWN still waiting for its WM_CHAR.
    void typePending();
    // The focus was given to `id` just now (`ready` says whether it took it).
    void focusGiven(uint64_t id, bool ready);

  private:
    StrokeSink sink_;
    unsigned pendingVk_ = 0;
    uint64_t checkedTarget_ = 0;
    bool targetReady_ = false;
    int64_t lastPost_ = 0;
};

} // namespace datapop::input

#endif
