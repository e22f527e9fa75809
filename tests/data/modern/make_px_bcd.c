/* make_px_bcd.c - writes PXBCD.DB with pxlib: a BCD field (#, 2 decimals) and a bytes field (Y).
 *
 *   cc -o make_px_bcd make_px_bcd.c -lpx && ./make_px_bcd OUTDIR
 */
#include <paradox.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The widths add up to the record layout: Name at offset 0, Price at 10, Raw at 27, 31 bytes in
   all. main repeats these offsets as literals, so a changed width or order must be carried over
   there. */
static const pxfield_t Fields[] = {
    {"Name", pxfAlpha, 10, 0},
    {"Price", pxfBCD, 17, 2},
    {"Raw", pxfBytes, 4, 0},
};
#define NFIELDS (int)(sizeof Fields / sizeof Fields[0])

static const struct {
    const char *Name, *Price, *Raw;
} Rows[] = {
    {"Maier", "12.34", "\x01\x02\xAB\xFF"},
    {"Smith", "-3.25", "\x00\x10\x20\x30"},
    {"Lee", "1000.00", "\x7F\x00\x00\x01"},
};

static void Report(pxdoc_t *p, int level, const char *msg, void *data) {
    (void)p, (void)data;
    fprintf(stderr, "pxlib (%d): %s\n", level, msg);
}

int main(int argc, char **argv) {
    char path[1024];
    snprintf(path, sizeof path, "%s/PXBCD.DB", argc > 1 ? argv[1] : ".");
    PX_boot();
    pxdoc_t *px = PX_new2(Report, NULL, NULL, NULL);
    pxfield_t *fields = px->malloc(px, sizeof Fields, "fields");
    memcpy(fields, Fields, sizeof Fields);
    /* memcpy copied pointers to string literals; pxlib frees the list and its names itself, so
       each name needs its own px->malloc copy. */
    for (int i = 0; i < NFIELDS; i++) {
        fields[i].px_fname = px->malloc(px, strlen(Fields[i].px_fname) + 1, "name");
        strcpy(fields[i].px_fname, Fields[i].px_fname);
    }
    if (PX_create_file(px, fields, NFIELDS, path, pxfFileTypNonIndexDB) < 0)
        return 1;
    int size = PX_get_recordsize(px);
    char *rec = calloc(1, (size_t)size);
    for (size_t i = 0; i < sizeof Rows / sizeof Rows[0]; i++) {
        /* One buffer serves all rows, so it is cleared to carry nothing over from the row before. */
        memset(rec, 0, (size_t)size);
        PX_put_data_alpha(px, rec, 10, (char *)Rows[i].Name);
        PX_put_data_bcd(px, rec + 10, 2, (char *)Rows[i].Price);
        /* Raw needs an explicit length: the second row starts with a zero byte, where strlen would
           give 0. */
        PX_put_data_bytes(px, rec + 27, 4, (char *)Rows[i].Raw);
        if (PX_put_record(px, rec) < 0)
            return 1;
    }
    free(rec);
    PX_close(px);
    PX_delete(px);
    PX_shutdown();
    return 0;
}
