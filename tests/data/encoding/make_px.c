/* make_px.c - writes px1252.db with pxlib (Debian pxlib-dev): code page 1252 in the header,
 * the names given here in UTF-8 and recoded by pxlib (iconv) to CP1252 bytes; then prints the
 * names as pxlib reads them back, in UTF-8, one line each (the .expect, see README.md).
 *
 *   cc -o make_px make_px.c -lpx && ./make_px OUTDIR > OUTDIR/px1252.expect
 */
#include <paradox.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char *const Names[] = {"Aurélie", "Nação", "Šimon Œuvre", "Müller", "€ 5"};
#define NNAMES (int)(sizeof Names / sizeof Names[0])

static void Report(pxdoc_t *p, int level, const char *msg, void *data) {
    (void)p, (void)data;
    fprintf(stderr, "pxlib (%d): %s\n", level, msg);
}

int main(int argc, char **argv) {
    char path[1024];
    snprintf(path, sizeof path, "%s/px1252.db", argc > 1 ? argv[1] : ".");
    PX_boot();
    pxdoc_t *px = PX_new2(Report, NULL, NULL, NULL);
    pxfield_t *field = px->malloc(px, sizeof *field, "field");
    field->px_fname = px->malloc(px, 5, "name");
    strcpy(field->px_fname, "Name");
    field->px_ftype = pxfAlpha;
    field->px_flen = 20;
    field->px_fdc = 0;
    if (PX_create_file(px, field, 1, path, pxfFileTypNonIndexDB) < 0)
        return 1;
    PX_set_value(px, "codepage", 1252);
    /* pxlib recodes what it is given only when a target encoding is set as well */
    if (PX_set_inputencoding(px, "UTF-8") < 0 || PX_set_targetencoding(px, "UTF-8") < 0)
        return 1;
    char rec[20];
    for (int i = 0; i < NNAMES; i++) {
        memset(rec, 0, sizeof rec);
        PX_put_data_alpha(px, rec, 20, (char *)Names[i]);
        if (PX_put_record(px, rec) < 0)
            return 1;
    }
    PX_close(px);
    PX_delete(px);

    px = PX_new2(Report, NULL, NULL, NULL);
    if (PX_open_file(px, path) < 0)
        return 1;
    PX_set_targetencoding(px, "UTF-8");
    printf("Name\n");
    for (int i = 0; i < PX_get_num_records(px); i++) {
        char *value = NULL;
        if (!PX_get_record(px, i, rec) || PX_get_data_alpha(px, rec, 20, &value) < 0)
            return 1;
        printf("%s\n", value ? value : "");
        px->free(px, value);
    }
    PX_close(px);
    PX_delete(px);
    PX_shutdown();
    return 0;
}
