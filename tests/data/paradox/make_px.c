/* make_px.c - writes the Paradox cross-check tables with pxlib.
 *
 *   cc -o make_px make_px.c -lpx && ./make_px OUTDIR
 *
 * PEOPLE7.DB: the four people below in pxlib's only file version (7.0, 2 KB blocks);
 * MANY7.DB: the people 50 times over (200 records, five blocks); HOLES7.DB: as MANY7.DB with
 * record 10 deleted, which leaves its block one record short of full.
 */
#include <paradox.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const pxfield_t Fields[] = {
    {"Name", pxfAlpha, 20, 0},    {"Birth", pxfDate, 4, 0},      {"Kids", pxfShort, 2, 0},
    {"Zip", pxfLong, 4, 0},       {"Salary", pxfCurrency, 8, 0}, {"Height", pxfNumber, 8, 0},
    {"Member", pxfLogical, 1, 0},
};
#define NFIELDS (int)(sizeof Fields / sizeof Fields[0])

struct Person {
    const char *Name;     /* CP437 bytes, written unconverted */
    int Year, Month, Day; /* 0: no date */
    int Kids, Zip;
    double Salary, Height;
    int Member; /* -1: empty */
};

static const struct Person People[] = {
    {"Maier", 1961, 3, 7, 2, 80331, 4321.5, 1.82, 1},
    {"M\x81ller", 1999, 12, 31, -3, 10115, -17.25, -0.5, 0},
    {"ABCDEFGHIJKLMNOPQRST", 1, 1, 1, 32767, -2147483647, 0.0, 1234567.125, -1},
    {"Zoe", 0, 0, 0, 0, 0, 1e6, 3.0, 1},
};

static void Report(pxdoc_t *p, int level, const char *msg, void *data) {
    (void)p, (void)data;
    fprintf(stderr, "pxlib (%d): %s\n", level, msg);
}

static long ParadoxDate(int y, int m, int d) {
    return PX_GregorianToSdn(y, m, d) - 1721425L; /* day 1 is 1 January of year 1 */
}

static int Write(const char *dir, const char *name, int copies, int deleted) {
    char path[1024];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    pxdoc_t *px = PX_new2(Report, NULL, NULL, NULL);
    /* pxlib takes the field list and its names and frees them itself */
    pxfield_t *fields = px->malloc(px, sizeof Fields, "fields");
    memcpy(fields, Fields, sizeof Fields);
    for (int i = 0; i < NFIELDS; i++) {
        fields[i].px_fname = px->malloc(px, strlen(Fields[i].px_fname) + 1, "name");
        strcpy(fields[i].px_fname, Fields[i].px_fname);
    }
    if (PX_create_file(px, fields, NFIELDS, path, pxfFileTypNonIndexDB) < 0)
        return -1;
    int size = PX_get_recordsize(px);
    char *rec = calloc(1, (size_t)size);
    for (int n = 0; n < copies; n++) {
        for (size_t i = 0; i < sizeof People / sizeof People[0]; i++) {
            const struct Person *p = &People[i];
            char name20[32];
            int off = 0;
            memset(rec, 0, (size_t)size);
            if (copies > 1)
                snprintf(name20, sizeof name20, "%s %d", p->Name, n);
            else
                snprintf(name20, sizeof name20, "%s", p->Name);
            PX_put_data_alpha(px, rec + off, 20, name20), off += 20;
            if (p->Year)
                PX_put_data_long(px, rec + off, 4, (int)ParadoxDate(p->Year, p->Month, p->Day));
            off += 4;
            PX_put_data_short(px, rec + off, 2, (short)p->Kids), off += 2;
            if (p->Zip)
                PX_put_data_long(px, rec + off, 4, p->Zip);
            off += 4;
            PX_put_data_double(px, rec + off, 8, p->Salary), off += 8;
            PX_put_data_double(px, rec + off, 8, p->Height + n), off += 8;
            if (p->Member >= 0)
                PX_put_data_byte(px, rec + off, 1, (char)(p->Member ? 1 : 0));
            if (PX_put_record(px, rec) < 0)
                return -1;
        }
    }
    free(rec);
    if (deleted >= 0 && PX_delete_record(px, deleted) < 0)
        return -1;
    PX_close(px);
    PX_delete(px);
    return 0;
}

int main(int argc, char **argv) {
    const char *dir = argc > 1 ? argv[1] : ".";
    PX_boot();
    int rc = Write(dir, "PEOPLE7.DB", 1, -1) | Write(dir, "MANY7.DB", 50, -1) |
             Write(dir, "HOLES7.DB", 50, 10);
    PX_shutdown();
    return rc ? 1 : 0;
}
