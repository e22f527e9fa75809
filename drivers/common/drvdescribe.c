/* Description files of the server and query drivers: see drvdescribe.h. */
#include "drvdescribe.h"
#include "drvfile.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

/* Blanks off both ends of [*s, *s + *n). */
static void Trim(const char **s, size_t *n) {
    /* The length is tested before a byte is read, so an empty or all-blank range ends with *n = 0
       and nothing outside it is touched. */
    while (*n && isspace((unsigned char)**s))
        ++*s, --*n;
    while (*n && isspace((unsigned char)(*s)[*n - 1]))
        --*n;
}

/* The length of a value up to its comment: '#' or ';' at its start or after a blank, outside
 * quotes; blanks before the comment are not counted. */
static size_t Uncommented(const char *s, size_t n) {
    char quote = 0;
    for (size_t i = 0; i < n; i++) {
        char c = s[i];
        /* Inside quotes only the same quote character closes, so "it's #1" in double quotes stays
           whole. A quote left open runs to the end and hides any comment mark after it. */
        if (quote)
            quote = c == quote ? 0 : quote;
        else if (c == '\'' || c == '"')
            quote = c;
        else if ((c == '#' || c == ';') && (i == 0 || isspace((unsigned char)s[i - 1]))) {
            /* "a#b" keeps its '#', as no blank comes before it. For "x  # note" n becomes 3 here
               and the loop below takes it down to 1. */
            n = i;
            break;
        }
    }
    while (n && isspace((unsigned char)s[n - 1]))
        n--;
    return n;
}

/* The known key a line "key = value" names, or NULL. */
static const char *LineKey(const char *s, size_t n, const char *const *known) {
    /* The first '=' divides the line, so a value may hold more of them: "query = a=b" has the key
       "query". */
    const char *eq = memchr(s, '=', n);
    if (!eq)
        return NULL;
    size_t k = (size_t)(eq - s);
    Trim(&s, &k);
    /* Lengths are compared first, so that a mere beginning of a known key does not match. The
       answer is the list's own spelling, which DrvDescriptionValue later compares exactly. */
    for (; *known; known++)
        if (strlen(*known) == k && strncasecmp(*known, s, k) == 0)
            return *known;
    return NULL;
}

static int Add(DrvDescription *d, const char *key, const char *value, size_t n) {
    char **keys = realloc(d->Keys, (d->Count + 1) * sizeof *keys);
    /* A successful realloc has already released the old block, so the new pointer is stored at
       once, even if a later allocation fails. Count rises only when all four have succeeded; until
       then the pairs are as they were. */
    if (keys)
        d->Keys = keys;
    char **values = realloc(d->Values, (d->Count + 1) * sizeof *values);
    if (values)
        d->Values = values;
    char *v = malloc(n + 1), *k = strdup(key);
    if (!keys || !values || !v || !k) {
        free(v);
        free(k);
        return 0;
    }
    memcpy(v, value, n);
    v[n] = 0;
    d->Keys[d->Count] = k;
    d->Values[d->Count++] = v;
    return 1;
}

/* Appends " more" to the last value. */
static int Continue(DrvDescription *d, const char *more, size_t n) {
    /* Needs a pair already added: Parse calls this only when Count is not 0. */
    char **last = &d->Values[d->Count - 1];
    size_t had = strlen(*last);
    /* Two bytes more, for the joining blank and the zero: "ab" and "cd" take 2 + 2 + 2 = 6. On
       failure the old value stays in place and is still owned by the description. */
    char *v = realloc(*last, had + n + 2);
    if (!v)
        return 0;
    /* A value that is still empty, as after "query =" alone on its line, gets no blank in front. */
    if (had)
        v[had++] = ' ';
    memcpy(v + had, more, n);
    v[had + n] = 0;
    *last = v;
    return 1;
}

static int Refuse(DrvDescription *d, const char *what, const char *s, size_t n) {
    /* The text is a piece of the file without a zero byte, hence the precision; 120 characters of
       it leave room for the reason before it. */
    snprintf(d->Error, sizeof d->Error, "%s%.*s", what, (int)(n > 120 ? 120 : n), s);
    return 0;
}

static int Parse(DrvDescription *d, const char *text, size_t size, const char *const *known) {
    const char *end = text + size;
    for (const char *line = text; line < end;) {
        const char *nl = memchr(line, '\n', (size_t)(end - line));
        const char *stop = nl ? nl : end;
        const char *s = line;
        size_t n = (size_t)(stop - line);
        /* Noted before Trim, which removes the very blanks that mark a continuation. */
        int indented = n && isspace((unsigned char)line[0]);
        line = nl ? nl + 1 : end;
        Trim(&s, &n);
        if (!n || *s == '#' || *s == ';' || *s == '[')
            continue;
        const char *key = LineKey(s, n, known);
        /* Known keys were looked for first, so an indented known key starts a new pair. This comes
           before the test for '=', so that "  where id = 5" continues a query instead of being
           refused as an unknown key. Before the first pair there is nothing to continue, and the
           line is checked like any other. */
        if (!key && indented && d->Count) {
            size_t more = Uncommented(s, n);
            if (more && !Continue(d, s, more))
                return Refuse(d, "out of memory", "", 0);
            continue;
        }
        const char *eq = memchr(s, '=', n);
        if (!eq)
            return Refuse(d, "the description has a line without '=': ", s, n);
        if (!key) {
            const char *k = s;
            size_t kn = (size_t)(eq - s);
            Trim(&k, &kn);
            char lower[128];
            size_t i = 0;
            for (; i < kn && i < sizeof lower - 1; i++)
                lower[i] = (char)tolower((unsigned char)k[i]);
            return Refuse(d, "the description has an unknown key: ", lower, i);
        }
        const char *v = eq + 1;
        size_t vn = (size_t)(s + n - v);
        Trim(&v, &vn);
        /* "key =" and "key = # note" both store an empty value, which DrvDescriptionValue answers
           as "" and not as NULL. */
        if (!Add(d, key, v, Uncommented(v, vn)))
            return Refuse(d, "out of memory", "", 0);
    }
    return 1;
}

int DrvReadDescription(const char *Path, const char *const *Known, DrvDescription *Out) {
    memset(Out, 0, sizeof *Out);
    int fd = DrvOpenRead(Path);
    if (fd < 0)
        return Refuse(Out, "cannot read the description file", "", 0);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > DRV_DESCRIPTION_MAX) {
        DrvClose(fd);
        return Refuse(Out, "the description is not a small regular file", "", 0);
    }
    /* The extra byte keeps an empty file from asking malloc for 0 bytes, which may answer NULL;
       such a file is read as a description without pairs. */
    char *text = malloc((size_t)st.st_size + 1);
    long n = text ? DrvReadAt(fd, text, (size_t)st.st_size, 0) : -1;
    DrvClose(fd);
    /* A file that shrank since fstat gives a short count and is refused. Without memory n is -1,
       which no size equals, so Parse never sees a null text. */
    int ok = n == (long)st.st_size ? Parse(Out, text, (size_t)n, Known)
                                   : Refuse(Out, "cannot read the description file", "", 0);
    free(text);
    return ok;
}

void DrvFreeDescription(DrvDescription *d) {
    for (size_t i = 0; i < d->Count; i++) {
        free(d->Keys[i]);
        free(d->Values[i]);
    }
    free(d->Keys);
    free(d->Values);
    /* With the arrays null and Count 0, a second call does nothing. Error is left readable. */
    d->Keys = d->Values = NULL;
    d->Count = 0;
}

const char *DrvDescriptionValue(const DrvDescription *d, const char *Key) {
    /* Searched from the end, so the last of several equal keys wins. */
    for (size_t i = d->Count; i-- > 0;)
        if (strcmp(d->Keys[i], Key) == 0)
            return d->Values[i];
    return NULL;
}
