/* grabkey.c - another X client holding a key combination: grabs KEYSYM under MASK (the X
 * modifier bits) on the root window, says "grabbed" on stdout and keeps it until killed. */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: grabkey KEYSYM MASK\n");
        return 2;
    }
    Display *d = XOpenDisplay(NULL);
    if (!d)
        return 1;
    KeyCode code = XKeysymToKeycode(d, XStringToKeysym(argv[1]));
    if (!code)
        return 1;
    XGrabKey(d, code, (unsigned)strtoul(argv[2], NULL, 0), DefaultRootWindow(d), False,
             GrabModeAsync, GrabModeAsync);
    XSync(d, False);
    puts("grabbed");
    fflush(stdout);
    for (;;)
        pause();
}
