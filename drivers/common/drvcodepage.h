/* drvcodepage.h - what a data file says about its code page, for SVC_CODEPAGE.
 *
 * Code page numbers as Windows numbers them: 437, 850, 1252, 28591 (ISO-8859-1), 65001
 * (UTF-8), 1200 (UTF-16LE), 1201 (UTF-16BE); 0 = the file does not say.
 */
#ifndef DATAPOP_DRVCODEPAGE_H
#define DATAPOP_DRVCODEPAGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { DRV_CP_UTF8 = 65001, DRV_CP_UTF16LE = 1200, DRV_CP_UTF16BE = 1201 };

/* The code page of a dBase language driver byte (header offset 29); 0 for 0 and unknown bytes. */
uint16_t DrvLanguageDriverCodePage(unsigned char Ldid);
/* The code page a code page file names ("UTF-8", "CP850", "1252", "ISO-8859-1", "ANSI 1251",
 * "88591"); 0 when the text names none. */
uint16_t DrvCodePageFromName(const char *Text);
/* The code page of the ".cpg" file beside DataPath (same name, extension .cpg or .CPG);
 * 0 when there is none or it names no code page. */
uint16_t DrvCodePageFile(const char *DataPath);
/* A byte-order mark at the start of Bytes: its code page, and its length in *MarkLength;
 * 0 when there is none. */
uint16_t DrvByteOrderMark(const unsigned char *Bytes, size_t Length, size_t *MarkLength);

#ifdef __cplusplus
}
#endif

#endif
