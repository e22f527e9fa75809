/*
 * Expands a format and its arguments into a bounded buffer, and separately reads a number out of
 * text. Every character DrvFormat produces goes through Put, which drops what no longer fits, so a
 * full buffer cuts the text while the format is still read to its end.
 */
#include "drvformat.h"

typedef struct Out {
    char *p;
    size_t left; /* room for characters, the final zero byte excluded */
    size_t n;
} Out;

static void Put(Out *o, char c) {
    if (o->left) {
        *o->p++ = c;
        o->left--;
        o->n++;
    }
}

static void PutRepeat(Out *o, char c, long times) {
    while (times-- > 0)
        Put(o, c);
}

static int IsFlag(char c) {
    return c == ' ' || c == '-' || c == '+' || c == '\t';
}
static int IsDigit(char c) {
    return c >= '0' && c <= '9';
}

/* Digits come out lowest first and are written back in reverse; the do loop makes 0 print as "0".
   With base 16, width 4 and fill '0', 255 becomes "00FF". Eight places suffice because the
   arguments are 16-bit values, five digits at most. */
static void PutNumber(Out *o, unsigned v, unsigned base, const char *digits, long width,
                      char fill) {
    char tmp[8];
    int len = 0;
    do {
        tmp[len++] = digits[v % base];
        v /= base;
    } while (v);
    if (width > len)
        PutRepeat(o, fill, width - len);
    while (len)
        Put(o, tmp[--len]);
}

size_t DrvFormat(char *Dest, size_t DestSize, const char *Format, const DrvArg *Args,
                 size_t ArgCount) {
    Out o = {Dest, DestSize ? DestSize - 1 : 0, 0};
    size_t next = 0;
    const char *p = Format;

    if (!DestSize)
        return 0;
    for (;;) {
        char c = *p++;
        if (c == '\0')
            break;
        if (c != '%') {
            Put(&o, c);
            continue;
        }
        if (*p == '%') {
            Put(&o, '%');
            p++;
            continue;
        }

        /* Only a zero directly after the percent sign selects zero fill; in "%-05u" the minus
           comes first and the fill stays blank. */
        char fill = *p == '0' ? '0' : ' ';
        const char *w = p;
        while (*w == ' ' || *w == '\t')
            w++;
        int negative = 0;
        if (*w == '-') {
            negative = 1;
            w++;
        } else if (*w == '+') {
            w++;
        }
        long width = 0;
        /* The bound stops the value before it can overflow; digits left over are passed by the
           loop over p below. */
        while (IsDigit(*w) && width < 100000)
            width = width * 10 + (*w++ - '0');
        if (negative)
            width = -width;
        while (IsFlag(*p) || IsDigit(*p))
            p++;

        char conv = *p;
        if (conv == '\0') /* a format never ends inside a conversion; stop cleanly if one does */
            break;
        p++;
        DrvArg arg;
        if (next < ArgCount)
            arg = Args[next];
        else
            arg.s = 0;
        next++;

        switch (conv) {
        case 's': {
            const char *s = arg.s ? arg.s : "";
            long len = 0;
            while (s[len])
                len++;
            if (width > len)
                PutRepeat(&o, ' ', width - len);
            for (long i = 0; i < len; i++)
                Put(&o, s[i]);
            if (width < 0 && -width > len)
                PutRepeat(&o, ' ', -width - len);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            /* The argument was already counted, so next <= ArgCount means that it was present. */
            unsigned v = next <= ArgCount ? arg.n : 0;
            unsigned base = conv == 'u' ? 10 : 16;
            const char *digits = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
            size_t before = o.n;
            PutNumber(&o, v, base, digits, width, fill);
            /* A negative width left-aligns a number in blanks. */
            if (width < 0 && (long)(o.n - before) < -width)
                PutRepeat(&o, ' ', -width - (long)(o.n - before));
            break;
        }
        default: /* an unknown conversion produces nothing */
            break;
        }
    }
    *o.p = '\0';
    return o.n;
}

uint32_t DrvDigits(const char *P, const char *End) {
    uint64_t v = 0;
    while (P < End && (*P < '0' || *P > '9'))
        P++;
    while (P < End && *P >= '0' && *P <= '9') {
        v = v * 10 + (uint64_t)(*P++ - '0');
        /* Capping after each digit keeps the next multiplication far from overflow, and further
           digits leave the value at the cap. */
        if (v > 0x7FFFFFFF)
            v = 0x7FFFFFFF;
    }
    return (uint32_t)v;
}
