/* inputsim.h - the simulated input backend's controls, for tests (InputInit(INPUT_SIMULATED)).
 *
 * The twin keeps a key state table, delivers injected key events as the X11 backend does (the
 * hotkey key while its modifier is down goes through the filter; everything else, and what
 * the filter passes on, goes to the focused test window), and offers test windows that record
 * every message posted to them. Its foreign-window operations are registered with the
 * windowing layer, so PostMessage, GetFocus, SetFocus and Yield work on test windows.
 */
#ifndef DATAPOP_INPUTSIM_H
#define DATAPOP_INPUTSIM_H

#include "datapop/input.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct InputSimMessage {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
} InputSimMessage;

/* A new test window (a foreign application's window); answers its native id. */
uint64_t InputSimCreateWindow(void);
HWND InputSimWindow(uint64_t id);   /* ForeignWindowHandle(id) */
void InputSimSetFocus(uint64_t id); /* 0: no window has the focus */
uint64_t InputSimFocus(void);

/* Messages the window received so far: PostMessage calls, and key events the filter passed
 * on (WM_KEYDOWN/WM_KEYUP). Answers the total count; copies at most max into out. */
size_t InputSimMessages(uint64_t id, InputSimMessage *out, size_t max);
/* The WM_CHAR characters the window received, in order, as ANSI text (at most size - 1). */
size_t InputSimText(uint64_t id, char *buf, size_t size);
void InputSimClearMessages(uint64_t id);

/* Key state table: held keys are negative in GetKeyState. */
void InputSimSetKeyDown(UINT vk, BOOL down);
void InputSimReleaseAll(void);

/* A key event from the keyboard: updates the key state table and delivers it. Answers TRUE
 * when the filter swallowed it. */
BOOL InputSimKeyEvent(UINT vk, BOOL release);

/* How often Yield reached the layer. */
unsigned InputSimYieldCount(void);

#ifdef __cplusplus
}
#endif

#endif
