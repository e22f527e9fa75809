/* A library with the common LIBMAIN but no _SERVICEPROC. */
int NoServiceHere(void);
int NoServiceHere(void) {
    return 0;
}
