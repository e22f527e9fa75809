/* drvcodepage.c - code page numbers from language driver bytes, code page files and
 * byte-order marks. */
#include "drvcodepage.h"

#include "drvfile.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

/* The dBase language driver IDs and their code pages. */
static const struct {
    /* No byte is listed twice, so the order of the rows does not matter to the lookup; 0 has no
       row and therefore gets the answer for unknown bytes. */
    unsigned char Ldid;
    uint16_t CodePage;
} LanguageDrivers[] = {
    {0x01, 437},  {0x02, 850},  {0x03, 1252}, {0x04, 10000}, {0x08, 865},   {0x09, 437},
    {0x0A, 850},  {0x0B, 437},  {0x0D, 437},  {0x0E, 850},   {0x0F, 437},   {0x10, 850},
    {0x11, 437},  {0x12, 850},  {0x13, 932},  {0x14, 850},   {0x15, 437},   {0x16, 850},
    {0x17, 865},  {0x18, 437},  {0x19, 437},  {0x1A, 850},   {0x1B, 437},   {0x1C, 863},
    {0x1D, 850},  {0x1F, 852},  {0x22, 852},  {0x23, 852},   {0x24, 860},   {0x25, 850},
    {0x26, 866},  {0x37, 850},  {0x40, 852},  {0x4D, 936},   {0x4E, 949},   {0x4F, 950},
    {0x50, 874},  {0x57, 1252}, {0x58, 1252}, {0x59, 1252},  {0x64, 852},   {0x65, 866},
    {0x66, 865},  {0x67, 861},  {0x6A, 737},  {0x6B, 857},   {0x6C, 863},   {0x78, 950},
    {0x79, 949},  {0x7A, 936},  {0x7B, 932},  {0x7C, 874},   {0x7D, 1255},  {0x7E, 1256},
    {0x86, 737},  {0x87, 852},  {0x88, 857},  {0x96, 10007}, {0x97, 10029}, {0x98, 10006},
    {0xC8, 1250}, {0xC9, 1251}, {0xCA, 1254}, {0xCB, 1253},  {0xCC, 1257},
};

uint16_t DrvLanguageDriverCodePage(unsigned char Ldid) {
    for (size_t i = 0; i < sizeof LanguageDrivers / sizeof LanguageDrivers[0]; i++)
        if (LanguageDrivers[i].Ldid == Ldid)
            return LanguageDrivers[i].CodePage;
    return 0;
}

/* A whole decimal number from P on (up to 5 digits, then nothing but the end); -1 if not. */
static long Number(const char *P) {
    /* The run of digits must reach the end of the text: "850" gives 850, while "850A" and an empty
       text give -1. Five digits at most keep the value at or below 99999, which any long holds. */
    size_t n = strspn(P, "0123456789");
    if (n == 0 || n > 5 || P[n] != '\0')
        return -1;
    return strtol(P, NULL, 10);
}

/* Reduces the text to capitals without blanks, hyphens or underscores, so one comparison covers
   every spelling. "iso-8859-1" becomes "ISO88591"; past "ISO" and "8859" the rest is "1", and
   28590 + 1 gives 28591. */
uint16_t DrvCodePageFromName(const char *Text) {
    char t[32];
    size_t n = 0;
    while (*Text && isspace((unsigned char)*Text))
        Text++;
    /* One byte stays free for the zero byte, so at most 31 characters are kept. Blanks go wherever
       they stand, which also removes the line break that may end a code page file. */
    for (; *Text && n + 1 < sizeof t; Text++)
        if (!isspace((unsigned char)*Text) && *Text != '-' && *Text != '_')
            t[n++] = (char)toupper((unsigned char)*Text);
    t[n] = '\0';
    if (!strcmp(t, "UTF8"))
        return DRV_CP_UTF8;
    if (!strcmp(t, "UTF16") || !strcmp(t, "UTF16LE") || !strcmp(t, "UCS2LE"))
        return DRV_CP_UTF16LE;
    if (!strcmp(t, "UTF16BE"))
        return DRV_CP_UTF16BE;
    if (!strcmp(t, "LATIN1"))
        return 28591;
    const char *p = t;
    if (!strncmp(p, "ISO", 3))
        p += 3;
    if (!strncmp(p, "8859", 4)) { /* ISO-8859-n, ESRI's "88591" */
        long part = Number(p + 4);
        /* The part is added to 28590, so it must be bounded first: "885915" gives 28605, but
           "88590" and a bare "8859" give 0 and never reach the prefixes below. */
        return part >= 1 && part <= 16 ? (uint16_t)(28590 + part) : 0;
    }
    /* The empty prefix matches every text and comes last, so that a bare "1252" is read as a
       number too. */
    static const char *const Prefixes[] = {"WINDOWS", "ANSI", "OEM", "IBM", "CP", ""};
    for (size_t i = 0; i < sizeof Prefixes / sizeof Prefixes[0]; i++) {
        size_t len = strlen(Prefixes[i]);
        if (strncmp(t, Prefixes[i], len) != 0)
            continue;
        long cp = Number(t + len);
        /* Five digits can exceed 65535; without this bound the cast would wrap to an unrelated
           code page. */
        if (cp > 0 && cp <= 65535)
            return (uint16_t)cp;
    }
    return 0;
}

uint16_t DrvCodePageFile(const char *DataPath) {
    size_t len = DataPath ? strlen(DataPath) : 0;
    const char *slash = DataPath ? strrchr(DataPath, '/') : NULL;
    const char *dot = DataPath ? strrchr(DataPath, '.') : NULL;
    /* A dot before the last slash belongs to a directory, not to an extension: "maps/roads.dbf"
       has a stem of 10 characters, while "v1.2/roads" is kept whole. */
    size_t stem = dot && (!slash || dot > slash) ? (size_t)(dot - DataPath) : len;
    char *path = malloc(stem + 5);
    if (!path)
        return 0;
    memcpy(path, DataPath, stem);
    uint16_t cp = 0;
    static const char *const Extensions[] = {".cpg", ".CPG"};
    for (size_t i = 0; i < 2 && !cp; i++) {
        /* Five bytes are the four characters of the extension and its zero byte, for which the
           allocation left room. The second spelling is tried when the first file cannot be opened
           or names no code page. */
        memcpy(path + stem, Extensions[i], 5);
        int fd = DrvOpenRead(path);
        if (fd < 0)
            continue;
        char text[64];
        long got = DrvRead(fd, text, sizeof text - 1);
        DrvClose(fd);
        /* A failed read answers -1 and is turned into an empty text, which names no code page. */
        text[got > 0 ? got : 0] = '\0';
        cp = DrvCodePageFromName(text);
    }
    free(path);
    return cp;
}

uint16_t DrvByteOrderMark(const unsigned char *Bytes, size_t Length, size_t *MarkLength) {
    size_t mark = 0;
    uint16_t cp = 0;
    if (Length >= 3 && Bytes[0] == 0xEF && Bytes[1] == 0xBB && Bytes[2] == 0xBF)
        mark = 3, cp = DRV_CP_UTF8;
    else if (Length >= 2 && Bytes[0] == 0xFF && Bytes[1] == 0xFE)
        mark = 2, cp = DRV_CP_UTF16LE;
    else if (Length >= 2 && Bytes[0] == 0xFE && Bytes[1] == 0xFF)
        mark = 2, cp = DRV_CP_UTF16BE;
    /* The length is stored as 0 when there is no mark, so a caller can skip that many bytes
       without testing the answer. */
    if (MarkLength)
        *MarkLength = mark;
    return cp;
}
