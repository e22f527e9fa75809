// Prints the processor time the message loop uses while it waits one second for a message
// (getrusage, user + system), offscreen. An idle program must block, not poll.
#include <sys/resource.h>

#include <QTimer>

#include <cstdio>

#include "userqt.h"

static double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int main() {
    UserInit();
    static const DLGITEMTEMPLATE_ items[] = {
        {DLGCLASS_BUTTON, 1, "OK", 4, 4, 40, 14, BS_DEFPUSHBUTTON}};
    static const DLGTEMPLATE_ t = {
        WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_SETFONT, 0, 0, 60, 24, "Idle", 8, "Helv", 1, items};
    HWND dlg = CreateDialogIndirect(nullptr, &t, nullptr, nullptr);
    QTimer::singleShot(1000, [] { PostQuitMessage(0); });
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) // settle the start-up events first
        DispatchMessage(&m);
    double before = CpuSeconds();
    while (GetMessage(&m, nullptr, 0, 0))
        DispatchMessage(&m);
    double used = CpuSeconds() - before;
    printf("idle message loop: %.4f s of processor time in 1 s\n", used);
    DestroyWindow(dlg);
    return 0;
}
