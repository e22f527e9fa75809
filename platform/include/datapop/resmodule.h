/* resmodule.h - the layout of a language module (US.DLL, GERMAN.DLL).
 *
 * A language module is a shared library of data only. It exports one C symbol,
 * DATAPOP_RESOURCES, a DpResourceModule that lists its string table and its dialog templates
 * by name. All texts are ANSI (CP1252). The dialog template layout is the windowing layer's
 * (dlgtemplate.h); a module built before it has templates lists none.
 */
#ifndef DATAPOP_RESMODULE_H
#define DATAPOP_RESMODULE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DP_RESMODULE_MAGIC 0x44504C4Du /* "DPLM" */
#define DP_RESMODULE_VERSION 1u
#define DP_RESMODULE_SYMBOL "DATAPOP_RESOURCES"

typedef struct DpStringEntry {
    uint16_t id;
    const char *text;
} DpStringEntry;

struct DLGTEMPLATE_; /* defined by the windowing layer */

typedef struct DpDialogEntry {
    const char *name; /* template name, e.g. "CTRLX" */
    const struct DLGTEMPLATE_ *tmpl;
} DpDialogEntry;

typedef struct DpResourceModule {
    uint32_t magic;   /* DP_RESMODULE_MAGIC */
    uint32_t version; /* DP_RESMODULE_VERSION */
    const DpStringEntry *strings;
    uint32_t stringCount;
    const DpDialogEntry *dialogs;
    uint32_t dialogCount;
} DpResourceModule;

#ifdef __cplusplus
}
#endif

#endif
