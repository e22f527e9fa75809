/* The common library initialisation of every driver. There is no private heap to set up on
 * this platform; a HeapSize of 0 still refuses the load, as callers rely on. */
#include "svcproto.h"

int LIBMAIN(void *Instance, uint16_t DataSeg, uint16_t HeapSize, const char *CmdLine) {
    (void)Instance;
    (void)DataSeg;
    (void)CmdLine;
    return HeapSize != 0;
}
