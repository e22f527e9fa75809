/* typing.h - typing into other programs, the same for every backend: the keys insertion posts
 * (WM_KEYDOWN and WM_CHAR to a foreign window) and the text it hands over directly become
 * strokes of the backend's sink; a group of keys ends at Yield or, when none comes, once the
 * event loop runs; the work a backend leaves for later runs on one timer. The foreign-window
 * operations of the windowing layer are installed here while a backend runs. */
#ifndef DATAPOP_INPUT_TYPING_H
#define DATAPOP_INPUT_TYPING_H

#include "datapop/user.h"

#include <cstdint>

namespace datapop::input {

void StartTyping();
// Types what is still pending and ends the group.
void StopTyping();

// A posted key message for `id`. False when it is no key message or the target cannot have
// the keys: then they are lost, as a message posted to a window that no longer exists is.
bool PostKey(uint64_t id, UINT msg, WPARAM wp);
// One character for `id`, as WM_KEYDOWN (Tab, Return) and WM_CHAR would bring it.
bool TypeCharTo(uint64_t id, uint32_t codePoint);
// The backend's answer of when its idle work is due (flush, idle, prepare): starts the timer.
void IdleIn(int ms);

// Yield calls seen since StartTyping (for the simulated twin's tests).
unsigned YieldsSeen();

} // namespace datapop::input

#endif
