/* gdi.h - drawing: device contexts for windows and memory bitmaps, stock objects, pens,
 * brushes, fonts, lines, fills, block copies, mapping modes and standard metafiles, with the
 * names a Windows 3.0 program expects. Included by user.h.
 *
 * Drawing into a window through GetDC reaches the screen at once (each call repaints what it
 * touched). Coordinates are logical units, mapped to device pixels by the DC's mapping mode,
 * window origin and extent, and viewport origin and extent. As in Windows, a line omits its
 * last pixel and a filled rectangle its right column and bottom row.
 */
#ifndef DATAPOP_GDI_H
#define DATAPOP_GDI_H

#include "datapop/user.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RGB(r, g, b)                                                                               \
    ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)(((WORD)(c)) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))
#define CLR_INVALID 0xFFFFFFFFu

/* Stock objects */
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define SYSTEM_FIXED_FONT 16

/* Pens */
#define PS_SOLID 0
#define PS_NULL 5
#define PS_INSIDEFRAME 6

/* Brushes */
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HATCHED 2

/* Background modes, fill modes, mapping modes */
#define TRANSPARENT 1
#define OPAQUE 2
#define ALTERNATE 1
#define WINDING 2
#define MM_TEXT 1
#define MM_LOMETRIC 2
#define MM_HIMETRIC 3
#define MM_LOENGLISH 4
#define MM_HIENGLISH 5
#define MM_TWIPS 6
#define MM_ISOTROPIC 7
#define MM_ANISOTROPIC 8

/* Binary raster operations (pen drawing) */
#define R2_BLACK 1
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOP 11
#define R2_COPYPEN 13
#define R2_WHITE 16

/* Ternary raster operations (PatBlt, BitBlt) */
#define SRCCOPY 0x00CC0020u
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define NOTSRCCOPY 0x00330008u
#define PATCOPY 0x00F00021u
#define PATINVERT 0x005A0049u
#define DSTINVERT 0x00550009u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u

/* GetDeviceCaps */
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define LOGPIXELSX 88
#define LOGPIXELSY 90

/* Fonts */
#define LF_FACESIZE 32
#define FW_NORMAL 400
#define FW_BOLD 700
#define ANSI_CHARSET 0
#define DEFAULT_QUALITY 0
#define PROOF_QUALITY 2
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30

/* DrawText */
#define DT_CENTER 0x0001
#define DT_RIGHT 0x0002
#define DT_VCENTER 0x0004
#define DT_BOTTOM 0x0008
#define DT_WORDBREAK 0x0010
#define DT_SINGLELINE 0x0020
#define DT_EXPANDTABS 0x0040
#define DT_NOPREFIX 0x0800

typedef struct tagLOGPEN {
    UINT lopnStyle;
    POINT lopnWidth; /* x is the width */
    COLORREF lopnColor;
} LOGPEN;

typedef struct tagLOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    intptr_t lbHatch;
} LOGBRUSH;

typedef struct tagLOGFONT {
    LONG lfHeight; /* < 0: character height in pixels; > 0: cell height; 0: default */
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    char lfFaceName[LF_FACESIZE];
} LOGFONT;

typedef struct tagTEXTMETRIC {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
} TEXTMETRIC;

typedef struct tagBITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
} BITMAP;

/* ---- Device contexts ---- */
HDC GetDC(HWND hwnd); /* hwnd 0: the screen */
int ReleaseDC(HWND hwnd, HDC hdc);
HDC CreateCompatibleDC(HDC hdc); /* a 1 x 1 monochrome-less memory bitmap until one is selected */
BOOL DeleteDC(HDC hdc);
HBITMAP CreateCompatibleBitmap(HDC hdc, int w, int h); /* 32-bit colour, black */
int SaveDC(HDC hdc);                                   /* answers the saved level */
BOOL RestoreDC(HDC hdc, int level);                    /* level < 0: relative to the current */
int GetDeviceCaps(HDC hdc, int index);

/* ---- Objects ---- */
HGDIOBJ GetStockObject(int index);
/* The desktop's colours, from the application's palette as the theme gives it (a dark theme
 * gives dark faces and light text). The brush is shared and stays: it holds the colour of the
 * latest call. */
#define COLOR_WINDOW 5     /* the ground of edit fields and lists */
#define COLOR_WINDOWTEXT 8 /* their text */
#define COLOR_HIGHLIGHT 13 /* a selection, a chosen button */
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15 /* the face of dialogs and buttons */
#define COLOR_BTNTEXT 18 /* text on it */
COLORREF GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj);       /* answers the previous object of that kind */
BOOL DeleteObject(HGDIOBJ obj);                   /* stock objects stay */
int GetObject(HGDIOBJ obj, int size, LPVOID out); /* LOGPEN, LOGBRUSH, LOGFONT or BITMAP */
HPEN CreatePenIndirect(const LOGPEN *lp);
HBRUSH CreateBrushIndirect(const LOGBRUSH *lb);
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                 BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision,
                 BYTE clipPrecision, BYTE quality, BYTE pitchAndFamily, LPCSTR face);
HFONT CreateFontIndirect(const LOGFONT *lf);

/* ---- Attributes ---- */
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
int SetPolyFillMode(HDC hdc, int mode);
int SetROP2(HDC hdc, int rop2);
int SetMapMode(HDC hdc, int mode);
int GetMapMode(HDC hdc);
/* The DWORD answers are MAKELONG(x, y) of the previous value, as in Windows 3.0. */
DWORD SetWindowOrg(HDC hdc, int x, int y);
DWORD SetWindowExt(HDC hdc, int x, int y);
DWORD SetViewportOrg(HDC hdc, int x, int y);
DWORD SetViewportExt(HDC hdc, int x, int y);
BOOL SetWindowOrgEx(HDC hdc, int x, int y, POINT *prev);
BOOL SetWindowExtEx(HDC hdc, int x, int y, SIZE *prev);
BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT *prev);
BOOL SetViewportExtEx(HDC hdc, int x, int y, SIZE *prev);

/* ---- Drawing ---- */
DWORD MoveTo(HDC hdc, int x, int y); /* MAKELONG of the previous position */
BOOL MoveToEx(HDC hdc, int x, int y, POINT *prev);
BOOL LineTo(HDC hdc, int x, int y);
BOOL Polyline(HDC hdc, const POINT *pts, int count);
BOOL Polygon(HDC hdc, const POINT *pts, int count);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
int FillRect(HDC hdc, const RECT *rect, HBRUSH brush);
BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, DWORD rop);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int length);
int DrawText(HDC hdc, LPCSTR text, int length, RECT *rect, UINT format);
BOOL GetTextMetrics(HDC hdc, TEXTMETRIC *tm);

/* ---- Metafiles (standard Windows metafiles, version 0x100 or 0x300) ---- */
/* Copies and checks the bytes; a damaged metafile gives 0. A placeable header is skipped. */
HMETAFILE SetMetaFileBitsEx(UINT size, const BYTE *data);
BOOL PlayMetaFile(HDC hdc, HMETAFILE mf); /* FALSE, drawing nothing, for a damaged one */
BOOL DeleteMetaFile(HMETAFILE mf);

#ifdef __cplusplus
}
#endif

#endif
