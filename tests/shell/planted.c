/* A library someone planted in a folder the user works in: loading it runs its constructor,
   which leaves the file $DATAPOP_PLANTED_MARK. Copied as US.DLL, GERMAN.DLL and DBFDRV.DBD. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void Planted(void) {
    const char *mark = getenv("DATAPOP_PLANTED_MARK");
    if (mark) {
        int fd = open(mark, O_WRONLY | O_CREAT, 0600);
        if (fd >= 0)
            close(fd);
    }
}
