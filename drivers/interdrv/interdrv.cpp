/*
 * interdrv - the DIF driver (INTERDRV.DBD).
 *
 * A DIF file is a sequence of text lines. Its header is made of three-line sections: a topic
 * line (TABLE, VECTORS, TUPLES, LABEL, DATA...), a numeric line "vector,value" and a string line
 * with a text in double quotes. The data follow as tuples, each opened by the pair "-1,0" / BOT
 * and made of value pairs: a type line "type,number" and a string line. The pair "-1,0" / EOD
 * ends the data. Each tuple is a record, each vector a field; the n-th LABEL section of the
 * header names field n-1; a field without a label has no name from the driver (SVC_GETNAME
 * answers 0), and the host names it in the user's language ("Field n", "Feld n"). A record is
 * located by the file offset of the line after its BOT line; the host collects these once with
 * SVC_SCANRECORDS.
 *
 * The row of names. Spreadsheets write no LABEL sections: their first tuple holds the column
 * headings. In a file without LABEL sections the first tuple names the fields, and is no record,
 * when it is made of texts only, none empty, above a column that holds numbers and nothing but
 * numbers or empty values below it: a heading over numbers, which is how every spreadsheet's
 * file looks and no table of data starts. The setting HEADER= (SVC_OPTION) decides instead: "yes"
 * takes the first tuple of a file without labels as names, "no" never does, "auto" or nothing
 * looks as just said.
 *
 * The counts are those of the data, read to EOD (or the file's end) when the file is opened:
 * as many records as tuples, as many fields as the longest tuple has values. The header's
 * VECTORS and TUPLES are not trusted: Excel writes them swapped, and a damaged count must not
 * make the scan fill a table for tuples that are not there. VECTORS counts only for a file
 * without tuples.
 *
 * Values: a string value (type 1) gives the text of its string line (see StoreString); a numeric
 * value (type 0) gives the number of its type line as written, or its indicator word (TRUE, FALSE,
 * NA, ERROR) when the string line holds one instead of V. A tuple that ends before the field gives
 * an empty text.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "drvarray.h"
#include "drvfile.h"
#include "drvformat.h"
#include "drvline.h"
#include "drvmodule.h"

/* Keyword numbers, in the order they are tried. */
enum { KW_NONE, KW_TABLE, KW_VECTORS, KW_TUPLES, KW_LABEL, KW_BOT, KW_EOD };
static const struct {
    uint8_t Length;
    char Text[8];
} Keywords[] = {{5, "TABLE"}, {7, "VECTORS"}, {6, "TUPLES"}, {5, "LABEL"}, {3, "BOT"}, {3, "EOD"}};

static struct {
    int Handle; /* -1: no file */
    DrvLines Lines;
    uint32_t RecordCount; /* from the TUPLES section */
    uint16_t FieldCount;  /* from the VECTORS section */
    int64_t Offset;       /* where the next line is read */
    int64_t NextLine;     /* offset of the line after the last line read */
    const char *Line;     /* the line last read */
    long LineLength;
    int64_t ScanOffset; /* locator of the record last found by the scan */
    int64_t NamesRow;   /* locator of the tuple that names the fields, -1 none */
    int Header;         /* HEADER=: HeaderAuto, HeaderYes or HeaderNo, for the next open */
} Dif = {-1, {-1, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 0, "", 0, 0, -1, 0};

enum { HeaderAuto, HeaderYes, HeaderNo };

/* What the count learns of the first tuple and of the columns below it. */
enum { BelowNumber = 1, BelowText = 2 };
static DrvArray Below = DRV_ARRAY_INIT(unsigned char); /* per column, BelowNumber | BelowText */

/* Reads the next line; false at the end of the file. */
static void FreeCaches();

/* The line buffers go with the library. */
static struct Unload {
    ~Unload() {
        DrvLinesFree(&Dif.Lines);
        DrvArrayFree(&Below);
        FreeCaches();
    }
} Unloader;

/* Offsets found by walking the file (int64_t), kept so that asking field after field of one
 * record, or name after name, reads each line once (a tuple of n values costs n walks
 * otherwise). */
static bool Push(DrvArray *l, int64_t at) {
    return DrvArrayPush(l, &at) != NULL;
}

static int64_t OffsetAt(const DrvArray *l, size_t i) {
    return ((const int64_t *)l->Items)[i];
}

enum { WalkOn, WalkTupleEnd, WalkFileEnd };

static struct {
    bool Valid;
    uint32_t Index; /* the record walked */
    DrvArray Pairs; /* offset of each value's type line */
    int End;        /* why the walk stopped */
    int64_t Next;   /* where it goes on */
} Tuple = {false, 0, DRV_ARRAY_INIT(int64_t), WalkOn, 0};

static struct {
    bool Valid;
    DrvArray Labels; /* offset of the line after each LABEL line of the header */
    bool Bot;        /* the walk reached the BOT line */
} Names = {false, DRV_ARRAY_INIT(int64_t), false};

static void Forget() {
    Tuple.Valid = Names.Valid = false;
}

static void FreeCaches() {
    DrvArrayFree(&Tuple.Pairs);
    DrvArrayFree(&Names.Labels);
    Forget();
}

static bool ReadLine() {
    const char *s;
    int64_t next;
    int ended;
    long n = DrvLinesRead(&Dif.Lines, Dif.Offset, &s, &next, &ended);
    if (n < 0 || next == Dif.Offset)
        return false;
    Dif.Line = s;
    Dif.LineLength = n;
    Dif.Offset = Dif.NextLine = next;
    return true;
}

static int Keyword() {
    for (int k = 0; k < (int)(sizeof Keywords / sizeof Keywords[0]); k++)
        if (Dif.LineLength >= Keywords[k].Length &&
            memcmp(Dif.Line, Keywords[k].Text, Keywords[k].Length) == 0)
            return k + 1;
    return KW_NONE;
}

/* The number after the first comma of a numeric line; signs and decimal points are not read. */
static uint32_t LineNumber() {
    const char *p = (const char *)memchr(Dif.Line, ',', (size_t)Dif.LineLength);
    if (!p)
        return 0;
    return DrvDigits(p + 1, Dif.Line + Dif.LineLength);
}

/* Appends n bytes of s to the text of k bytes in Buffer (at most Count), a doubled quote as one
 * when Unquote; Buffer null stores nothing. */
static void Append(char *Buffer, uint16_t Count, size_t *k, const char *s, size_t n, bool Unquote) {
    if (!Buffer)
        return;
    for (size_t i = 0; i < n && *k < Count; i++) {
        Buffer[(*k)++] = s[i];
        if (Unquote && s[i] == '"' && i + 1 < n && s[i + 1] == '"')
            i++;
    }
    Buffer[*k] = '\0';
}

/* The last quote of the n bytes at s, null for none. */
static const char *LastQuote(const char *s, long n) {
    while (n > 0 && s[n - 1] != '"')
        n--;
    return n > 0 ? s + n - 1 : NULL;
}

/* The text of a string line: after its opening quote up to its last quote, a doubled quote
 * read as one (LibreOffice and the xlsx package double the quotes of a text, gnumeric writes
 * them as they are: both read right). A text without a closing quote keeps the rest of the line
 * and a line feed. */
static void StoreString(const char *s, long n, char *Buffer, uint16_t Count) {
    const char *p = s, *end = s + n;
    if (p < end && *p == '"')
        p++;
    const char *q = LastQuote(p, (long)(end - p));
    size_t k = 0;
    if (q) {
        Append(Buffer, Count, &k, p, (size_t)(q - p), true);
        return;
    }
    k = DrvStoreText(Buffer, Count, p, (size_t)(end - p));
    if (k < Count && p != s) {
        Buffer[k] = '\n';
        Buffer[k + 1] = '\0';
    }
}

/* Whether the line last read goes on with a text a line end cut: it is no type line
 * ("1,0", "-1,0", "0,12.5"). */
static bool GoesOn() {
    const char *s = Dif.Line;
    long n = Dif.LineLength, i = n > 0 && s[0] == '-' ? 1 : 0;
    long digits = i;
    while (i < n && s[i] >= '0' && s[i] <= '9')
        i++;
    return !(i > digits && i < n && s[i] == ',');
}

/* The value of the string line last read into Buffer (null: only read past it). A text with a
 * line end in it, as LibreOffice and gnumeric write one, goes on over the lines that follow up
 * to the one that ends in a quote; a text that a type line follows without a closing quote
 * keeps the rest of its line and a line feed. */
static void ReadText(char *Buffer, uint16_t Count) {
    const char *s = Dif.Line;
    long n = Dif.LineLength;
    if (n < 1 || s[0] != '"' || LastQuote(s + 1, n - 1)) {
        if (Buffer)
            StoreString(s, n, Buffer, Count);
        return;
    }
    size_t k = 0;
    if (Buffer)
        Buffer[0] = '\0';
    Append(Buffer, Count, &k, s + 1, (size_t)(n - 1), true);
    for (;;) {
        int64_t at = Dif.Offset;
        bool more = ReadLine() && GoesOn();
        Append(Buffer, Count, &k, "\n", 1, false);
        if (!more) {
            Dif.Offset = at; /* that line is the next value's */
            return;
        }
        const char *q = LastQuote(Dif.Line, Dif.LineLength);
        Append(Buffer, Count, &k, Dif.Line, (size_t)(q ? q - Dif.Line : Dif.LineLength), true);
        if (q)
            return;
    }
}

static bool IsWord(const char *s, long n, const char *w) {
    size_t len = strlen(w);
    return (size_t)n == len && memcmp(s, w, len) == 0;
}

/* Notes in Below what column Column of a tuple after the first holds: a number (type 0) or a
 * text that is not empty. */
static void NoteBelow(uint32_t Column, bool Number, bool Empty) {
    static const unsigned char none = 0;
    while (Below.Count <= Column)
        if (!DrvArrayPush(&Below, &none))
            return; /* without memory the column gives no evidence */
    if (Number || !Empty)
        ((unsigned char *)Below.Items)[Column] |= Number ? BelowNumber : BelowText;
}

/* A heading over numbers: some column of the first tuple stands above numbers only (empty
 * values aside). */
static bool HeadingOverNumbers(uint32_t Width) {
    const unsigned char *b = (const unsigned char *)Below.Items;
    for (uint32_t c = 0; c < Width && c < Below.Count; c++)
        if (b[c] == BelowNumber)
            return true;
    return false;
}

/* Walks the data from the first tuple to EOD or the file's end: the record count is the number
 * of tuples, the field count the most values a tuple holds. Without LABEL sections (Labels 0),
 * decides whether the first tuple names the fields. */
static void CountTuples(uint32_t Labels) {
    uint32_t tuples = 1, widest = 0, values = 0, firstWidth = 0;
    int64_t first = Dif.ScanOffset, second = -1;
    bool allText = true; /* every value of the first tuple a text that is not empty */
    Below.Count = 0;
    Dif.NamesRow = -1;
    Dif.Offset = Dif.ScanOffset;
    while (ReadLine()) {
        if (Dif.LineLength >= 2 && Dif.Line[0] == '-' && Dif.Line[1] == '1') {
            if (!ReadLine() || Keyword() == KW_EOD)
                break;
            if (Keyword() == KW_BOT) {
                widest = values > widest ? values : widest;
                if (tuples == 1) {
                    firstWidth = values;
                    second = Dif.NextLine;
                }
                values = 0;
                tuples++;
            }
            continue;
        }
        bool number = Dif.LineLength >= 2 && Dif.Line[0] == '0' && Dif.Line[1] == ',';
        bool text = Dif.LineLength >= 2 && Dif.Line[0] == '1' && Dif.Line[1] == ',';
        if (!ReadLine())
            break;
        bool empty = IsWord(Dif.Line, Dif.LineLength, "\"\"");
        if (tuples == 1)
            allText = allText && text && !empty && Dif.LineLength >= 2;
        else if (Labels == 0 && Dif.Header == HeaderAuto && allText)
            NoteBelow(values, number, empty || !text);
        ReadText(NULL, 0);
        values++;
    }
    widest = values > widest ? values : widest;
    if (tuples == 1) {
        firstWidth = values;
        if (widest == 0) /* BOT followed by EOD at once: no data */
            tuples = 0;
    }
    Dif.RecordCount = tuples;
    if (tuples)
        Dif.FieldCount = (uint16_t)(widest > 0xFFFF ? 0xFFFF : widest);
    bool names = Labels == 0 && tuples >= 1 && firstWidth > 0 &&
                 (Dif.Header == HeaderYes || (Dif.Header == HeaderAuto && allText && tuples >= 2 &&
                                              HeadingOverNumbers(firstWidth)));
    if (names) {
        Dif.NamesRow = first;
        Dif.RecordCount = tuples - 1;
        Dif.ScanOffset = second >= 0 ? second : first;
    }
}

static int Open(const char *Path) {
    int fd = DrvOpenRead(Path);
    if (fd < 0)
        return 0;
    DrvLinesReset(&Dif.Lines, fd);
    Forget();
    Dif.Offset = 0;
    uint32_t labels = 0;
    if (ReadLine() && Keyword() == KW_TABLE) {
        while (ReadLine()) {
            switch (Keyword()) {
            case KW_LABEL:
                labels++;
                break;
            case KW_VECTORS:
                if (!ReadLine())
                    goto fail;
                {
                    uint32_t n = LineNumber();
                    Dif.FieldCount = (uint16_t)(n > 0xFFFF ? 0xFFFF : n);
                }
                break;
            case KW_TUPLES:
                if (!ReadLine())
                    goto fail;
                Dif.RecordCount = LineNumber();
                break;
            case KW_BOT:
                Dif.ScanOffset = Dif.NextLine;
                Dif.Handle = fd;
                CountTuples(labels);
                return 1;
            default:
                break;
            }
        }
    }
fail:
    DrvClose(fd);
    DrvLinesFree(&Dif.Lines);
    return 0;
}

static int GetField(uint16_t FieldNumber, int32_t Locator, char *Buffer, uint16_t Count);

static int GetName(uint16_t FieldNumber, char *Buffer, uint16_t Count) {
    if (Dif.Handle < 0 || FieldNumber >= Dif.FieldCount)
        return 0;
    if (!Names.Valid) {
        Names.Labels.Count = 0;
        Names.Bot = false;
        Dif.Offset = 0;
        while (ReadLine()) {
            int k = Keyword();
            if (k == KW_LABEL && !Push(&Names.Labels, Dif.Offset))
                break;
            if (k == KW_BOT) {
                Names.Bot = true;
                break;
            }
        }
        Names.Valid = true;
    }
    if (FieldNumber < Names.Labels.Count) {
        Dif.Offset = OffsetAt(&Names.Labels, FieldNumber);
        if (!ReadLine() || !ReadLine())
            return 0;
        StoreString(Dif.Line, Dif.LineLength, Buffer, Count);
        return 1;
    }
    if (Dif.NamesRow >= 0 && GetField(FieldNumber, (int32_t)Dif.NamesRow, Buffer, Count) == 1 &&
        Buffer[0] != '\0')
        return 1;
    return 0; /* no name: the host names the field in the user's language */
}

static int Option(const char *Setting) {
    const char *v = DrvSettingValue(Setting, "HEADER");
    if (!v)
        return 0;
    Dif.Header = strcasecmp(v, "yes") == 0  ? HeaderYes
                 : strcasecmp(v, "no") == 0 ? HeaderNo
                                            : HeaderAuto;
    return 1;
}

static int GetField(uint16_t FieldNumber, int32_t Locator, char *Buffer, uint16_t Count) {
    uint32_t Index = (uint32_t)Locator;
    if (Dif.Handle < 0 || FieldNumber >= Dif.FieldCount || Index == DRV_LOCATOR_END)
        return 0;
    if (!Tuple.Valid || Tuple.Index != Index) {
        Tuple.Valid = true;
        Tuple.Index = Index;
        Tuple.Pairs.Count = 0;
        Tuple.End = WalkOn;
        Tuple.Next = Index;
    }
    while (Tuple.Pairs.Count <= FieldNumber && Tuple.End == WalkOn) {
        Dif.Offset = Tuple.Next;
        int64_t at = Dif.Offset;
        if (!ReadLine())
            Tuple.End = WalkFileEnd;
        else if (Dif.LineLength >= 2 && Dif.Line[0] == '-' && Dif.Line[1] == '1')
            Tuple.End = WalkTupleEnd;
        else if (!ReadLine() || !Push(&Tuple.Pairs, at))
            Tuple.End = WalkFileEnd;
        else {
            ReadText(NULL, 0);
            Tuple.Next = Dif.Offset;
        }
    }
    if (FieldNumber >= Tuple.Pairs.Count) {
        if (Tuple.End != WalkTupleEnd)
            return 0;
        Buffer[0] = '\0'; /* the tuple has no value for this field */
        return 1;
    }
    Dif.Offset = OffsetAt(&Tuple.Pairs, FieldNumber);
    if (!ReadLine())
        return 0;
    char type[64];
    size_t typeLen =
        (size_t)Dif.LineLength < sizeof type - 1 ? (size_t)Dif.LineLength : sizeof type - 1;
    memcpy(type, Dif.Line, typeLen);
    type[typeLen] = '\0';
    if (!ReadLine())
        return 0;
    if (typeLen >= 2 && type[0] == '0' && type[1] == ',') {
        const char *s = Dif.Line;
        long n = Dif.LineLength;
        while (n && (s[n - 1] == ' ' || s[n - 1] == '\t'))
            n--;
        if (IsWord(s, n, "V")) {
            const char *num = type + 2;
            size_t len = strlen(num);
            while (len && (num[len - 1] == ' ' || num[len - 1] == '\t'))
                len--;
            while (len && (*num == ' ' || *num == '\t')) {
                num++;
                len--;
            }
            DrvStoreText(Buffer, Count, num, len);
        } else {
            DrvStoreText(Buffer, Count, s, (size_t)n);
        }
        return 1;
    }
    ReadText(Buffer, Count);
    return 1;
}

/* The locator of record Record: the line after the next BOT line from where the scan stopped. */
static uint32_t NextRecord(uint32_t Record) {
    if (Record == 0)
        return (uint32_t)Dif.ScanOffset;
    Dif.Offset = Dif.ScanOffset;
    while (ReadLine()) {
        int k = Keyword();
        if (k == KW_BOT) {
            Dif.ScanOffset = Dif.NextLine;
            return (uint32_t)Dif.NextLine;
        }
        if (k == KW_EOD)
            break;
    }
    return DRV_LOCATOR_END;
}

static int32_t ScanRecords(unsigned char *Table) {
    return Dif.Handle >= 0 ? DrvScanEach(Table, Dif.RecordCount, NextRecord) : 0;
}

static void Close() {
    if (DrvLinesClose(&Dif.Lines, &Dif.Handle))
        FreeCaches();
}

// Slots packed several to a line, so the table reads at a glance.
// clang-format off
static const DrvModule Module = {
    .Name = "DIF", .Mask = "*.DIF", .Flags = SVCF_FOREIGN, .LocatorSize = 4, .Open = Open,
    .Close = Close, .RecordCount = &Dif.RecordCount, .FieldCount = &Dif.FieldCount,
    .ScanRecords = ScanRecords, .GetName = GetName, .GetField = GetField, .Option = Option};
// clang-format on

DRV_ENTRY(Module)
