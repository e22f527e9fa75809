// Linked into the XLS driver's fuzzers only: libgsf 1.14.50 keeps some of what it allocated
// for a compound document whose directory it refuses (under 200 bytes an opening). The
// driver lets go of every object the library hands it; the rest is the library's. Its frames
// have no frame pointers: the allocations' stacks are unwound in full to name it.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libgsf-1.so\n";
}
extern "C" const char *__asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
