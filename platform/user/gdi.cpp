// gdi.cpp - drawing over QImage and QPainter: device contexts of windows and memory bitmaps,
// stock and created pens, brushes and fonts, the mapping modes, lines, fills and block copies.
//
// Every DC draws into an image: a window's surface (frames, pictures, generic windows, a
// dialog's overlay), a memory DC's selected bitmap, or a scratch image. Coordinates are mapped
// to device pixels here, so the pixel rules of Windows hold exactly: a one-pixel line omits its
// last point, a filled rectangle its right column and bottom row.
#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QScreen>

#include <cmath>
#include <cstring>

#include "internal.h"

namespace datapop::user {

// Holds the LOGPEN as given rather than a QPen, because the device width depends on the mapping
// mode of the DC that draws with it. DevPenWidth works it out for each line.
struct PenObj : Obj {
    LOGPEN lp{};
    PenObj() : Obj(ObjType::Pen) {}
};
struct BrushObj : Obj {
    LOGBRUSH lb{};
    BrushObj() : Obj(ObjType::Brush) {}
};
// The pixels of a bitmap handle. PutPixel, RopRect and BitBlt address rows as uint32_t, so img
// must keep a 32-bit format such as the RGB32 used wherever one is created here.
struct BitmapObj : Obj {
    QImage img;
    BitmapObj() : Obj(ObjType::Bitmap) {}
};

// Everything SaveDC and RestoreDC carry, copied as one value. The object slots hold handles, not
// ownership: copying or dropping a state neither creates nor deletes a pen, brush, font or bitmap.
struct DcState {
    HPEN pen = nullptr;
    HBRUSH brush = nullptr;
    HFONT font = nullptr;
    HBITMAP bitmap = nullptr;
    COLORREF bk = RGB(255, 255, 255), text = RGB(0, 0, 0);
    int bkMode = OPAQUE, polyFill = ALTERNATE, rop2 = R2_COPYPEN, mapMode = MM_TEXT;
    POINT wOrg{0, 0}, vOrg{0, 0};
    // Extents begin at 1 by 1, so switching to MM_ISOTROPIC or MM_ANISOTROPIC before setting any
    // extent gives a scale of 1. Scale reads them in those two modes only.
    SIZE wExt{1, 1}, vExt{1, 1};
    POINT pos{0, 0};
};

// A DC stores the window's handle and looks the window up again for each drawing call, so a window
// that has gone away leads Target to the scratch image instead of a dangling pointer.
struct DcObj : Obj {
    HWND hwnd = nullptr;
    bool memory = false, paint = false, desktop = false;
    DcState s;
    // States pushed by SaveDC; the level it returns is the 1-based position in this vector.
    std::vector<DcState> saved;
    // Fallback for Target when there is no bitmap or surface to draw on. It lets drawing calls run
    // without a null check, and being 1 x 1 it clips nearly everything away.
    QImage scratch;
    DcObj() : Obj(ObjType::Dc) {}
};

// Handle numbers indexed by the stock object constants. A slot that CreateStockObjects does not
// fill stays 0, which GetStockObject reports as null.
static WORD g_stock[17];
static WORD g_stockBitmap; // the 1 x 1 bitmap of a new memory DC

static int ScreenDpi() {
    QScreen *s = QApplication::primaryScreen();
    return s ? int(std::lround(s->logicalDotsPerInchX())) : 96;
}

// Turns a LOGFONT into a QFont by choosing a generic family from the face name and pitch bits,
// then settling the pixel size by the sign of lfHeight. Each path sets a pixel size, which
// GetTextMetrics relies on when it reads pixelSize().
static QFont MakeQFont(const LOGFONT &lf) {
    QString face = QString::fromLatin1(lf.lfFaceName).trimmed();
    QString lower = face.toLower();
    QFont f;
    // Pitch sits in the low two bits and the family in the high four, so each is masked before
    // comparing. Either one marks a fixed font, even if the face name is unknown.
    bool fixed =
        (lf.lfPitchAndFamily & 3) == FIXED_PITCH || (lf.lfPitchAndFamily & 0xF0) == FF_MODERN;
    // The faces of Windows 3.0 become the desktop's generic faces.
    if (lower.startsWith("courier") || lower == "terminal" || lower == "fixedsys" || fixed) {
        f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setStyleHint(QFont::Monospace);
    } else if (lower.startsWith("tms") || lower.startsWith("times") ||
               (lf.lfPitchAndFamily & 0xF0) == FF_ROMAN) {
        f = QFont(QStringLiteral("Serif"));
        f.setStyleHint(QFont::Serif);
    } else {
        f = QFont(QStringLiteral("Sans Serif"));
        f.setStyleHint(QFont::SansSerif);
    }
    // The sign selects the meaning: -13 asks for a font size of 13 pixels directly, while 13 asks
    // for a whole line, ascent plus descent, of at most 13 pixels.
    int h = lf.lfHeight;
    if (h < 0) {
        f.setPixelSize(-h);
    } else if (h > 0) {
        // A positive height is the cell height: the largest size whose line fits it.
        int px = h;
        // Starts at the cell height itself and steps down one pixel at a time. If size 16 gives a
        // line of 19, then 15, 14 and so on are tried until the line is 16 or less. The search
        // ends at 4 even if the line is still taller.
        f.setPixelSize(px);
        while (px > 4 && QFontMetrics(f).height() > h)
            f.setPixelSize(--px);
    } else {
        // Height 0 means a default size: 12 pixels at 96 dots per inch, 15 at 120, and not below
        // 8.
        f.setPixelSize(std::max(8, 12 * ScreenDpi() / 96));
    }
    // Weight 0 leaves Qt's default. Other positive values are clamped to 100..900 before the cast
    // to QFont::Weight.
    if (lf.lfWeight > 0)
        f.setWeight(QFont::Weight(std::clamp(int(lf.lfWeight), 100, 900)));
    f.setItalic(lf.lfItalic);
    f.setUnderline(lf.lfUnderline);
    f.setStrikeOut(lf.lfStrikeOut);
    f.setStyleStrategy(lf.lfQuality == PROOF_QUALITY ? QFont::PreferQuality : QFont::PreferDefault);
    return f;
}

// The stock flag is what makes DeleteObject leave the object alone while still reporting success,
// so shared handles survive callers that delete whatever they selected.
static WORD AddStock(Obj *o) {
    o->stock = true;
    return AddObject(o);
}

// Width 0 is drawn one device pixel wide in each mapping mode, because DevPenWidth does not scale
// widths of 1 or less.
static WORD StockPen(int style, COLORREF c) {
    auto *p = new PenObj;
    p->lp.lopnStyle = UINT(style);
    p->lp.lopnWidth = POINT{0, 0};
    p->lp.lopnColor = c;
    return AddStock(p);
}

static WORD StockBrush(int style, COLORREF c) {
    auto *b = new BrushObj;
    b->lb.lbStyle = UINT(style);
    b->lb.lbColor = c;
    return AddStock(b);
}

static WORD StockFont(int height, int weight, BYTE pitch, const char *face) {
    auto *f = new FontObj;
    // Heights are given for 96 dots per inch and scaled with integer division: 16 becomes 20 at
    // 120. The result is positive, so MakeQFont treats it as a cell height.
    f->lf.lfHeight = height * ScreenDpi() / 96;
    f->lf.lfWeight = weight;
    f->lf.lfCharSet = ANSI_CHARSET;
    f->lf.lfPitchAndFamily = pitch;
    // The object's name buffer must already be zeroed, since strncpy writes at most LF_FACESIZE -
    // 1 characters and adds no terminator when it fills them.
    strncpy(f->lf.lfFaceName, face, LF_FACESIZE - 1);
    f->qfont = MakeQFont(f->lf);
    return AddStock(f);
}

// Must run before a DC is created or a default pen or font is looked up: DefaultState, PenOf and
// QFontOf all take their defaults from g_stock. It measures fonts, so the QApplication has to
// exist first.
void CreateStockObjects() {
    g_stock[WHITE_BRUSH] = StockBrush(BS_SOLID, RGB(255, 255, 255));
    g_stock[LTGRAY_BRUSH] = StockBrush(BS_SOLID, RGB(192, 192, 192));
    g_stock[GRAY_BRUSH] = StockBrush(BS_SOLID, RGB(128, 128, 128));
    g_stock[DKGRAY_BRUSH] = StockBrush(BS_SOLID, RGB(64, 64, 64));
    g_stock[BLACK_BRUSH] = StockBrush(BS_SOLID, RGB(0, 0, 0));
    g_stock[NULL_BRUSH] = StockBrush(BS_NULL, 0);
    g_stock[WHITE_PEN] = StockPen(PS_SOLID, RGB(255, 255, 255));
    g_stock[BLACK_PEN] = StockPen(PS_SOLID, RGB(0, 0, 0));
    g_stock[NULL_PEN] = StockPen(PS_NULL, 0);
    // Cell heights at 96 dots per inch, as the display fonts of Windows 3.0 on VGA.
    g_stock[OEM_FIXED_FONT] = StockFont(16, FW_NORMAL, FIXED_PITCH | FF_MODERN, "Terminal");
    g_stock[ANSI_FIXED_FONT] = StockFont(15, FW_NORMAL, FIXED_PITCH | FF_MODERN, "Courier");
    g_stock[ANSI_VAR_FONT] = StockFont(13, FW_NORMAL, VARIABLE_PITCH | FF_SWISS, "Helv");
    g_stock[SYSTEM_FONT] = StockFont(16, FW_BOLD, VARIABLE_PITCH | FF_SWISS, "System");
    g_stock[DEVICE_DEFAULT_FONT] = StockFont(16, FW_BOLD, VARIABLE_PITCH | FF_SWISS, "System");
    g_stock[SYSTEM_FIXED_FONT] = StockFont(16, FW_NORMAL, FIXED_PITCH | FF_MODERN, "Fixedsys");
    auto *b = new BitmapObj;
    b->img = QImage(1, 1, QImage::Format_RGB32);
    b->img.fill(Qt::black);
    g_stockBitmap = AddStock(b);
}

// A handle that names no font falls back to the system font, so text calls on a DC always have
// something to measure and draw with.
QFont QFontOf(HFONT f) {
    auto *fo = static_cast<FontObj *>(GetObj(f, ObjType::Font));
    if (!fo)
        fo = static_cast<FontObj *>(GetObj(Handle<HFONT>(g_stock[SYSTEM_FONT]), ObjType::Font));
    return fo ? fo->qfont : QFont();
}

void BaseUnits(HFONT f, int *x, int *y) {
    // The average width of the 52 letters, rounded, and the line height: dialog base units.
    QFontMetrics fm(QFontOf(f));
    // Dividing by 26 gives twice the average width, and adding 1 before halving rounds it. A total
    // of 390 gives 15, then 16 / 2 = 8, for a true average of 7.5.
    int w = fm.horizontalAdvance(
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    *x = std::max(1, (w / 26 + 1) / 2);
    *y = std::max(1, fm.height());
}

// Answers two questions at once: the colour for pattern operations and whether the brush paints at
// all. A handle that is no brush counts as null and yields white. isNull may be omitted.
COLORREF BrushColor(HBRUSH b, bool *isNull) {
    auto *bo = static_cast<BrushObj *>(GetObj(b, ObjType::Brush));
    if (isNull)
        *isNull = !bo || bo->lb.lbStyle == BS_NULL;
    return bo ? bo->lb.lbColor : RGB(255, 255, 255);
}

static DcObj *Dc(HDC h) {
    return static_cast<DcObj *>(GetObj(h, ObjType::Dc));
}

// Resets the whole state, then selects the stock objects. A bitmap is not among them, so
// CreateCompatibleDC has to set one afterwards.
static void DefaultState(DcState &s) {
    s = DcState();
    s.pen = Handle<HPEN>(g_stock[BLACK_PEN]);
    s.brush = Handle<HBRUSH>(g_stock[WHITE_BRUSH]);
    s.font = Handle<HFONT>(g_stock[SYSTEM_FONT]);
}

// Makes a DC on a window's surface, or a desktop DC when w is null. paintDc marks one whose
// drawing Touched must not push to the screen by itself. The window's own font, if set, replaces
// the system font.
HDC CreatePaintDc(Window *w, bool paintDc) {
    auto *dc = new DcObj;
    DefaultState(dc->s);
    dc->hwnd = Hwnd(w);
    dc->paint = paintDc;
    dc->desktop = !w;
    dc->scratch = QImage(1, 1, QImage::Format_RGB32);
    if (w && w->font)
        dc->s.font = w->font;
    return Handle<HDC>(AddObject(dc));
}

// Leaves the three outputs untouched when hdc is not a DC, so the caller should give them defaults
// first.
void DcTextState(HDC hdc, int *bkMode, COLORREF *text, COLORREF *bk) {
    if (DcObj *dc = Dc(hdc)) {
        *bkMode = dc->s.bkMode;
        *text = dc->s.text;
        *bk = dc->s.bk;
    }
}

// Picks the image to draw into and never returns null. The pointer leads into the bitmap, window
// or DC object, so fetch it anew for each drawing call and do not keep it across code that may
// replace or delete that object.
static QImage *Target(DcObj *dc) {
    if (dc->memory) {
        auto *b = static_cast<BitmapObj *>(GetObj(dc->s.bitmap, ObjType::Bitmap));
        return b ? &b->img : &dc->scratch;
    }
    Window *w = Win(dc->hwnd);
    if (w && !w->surface.isNull())
        return &w->surface;
    return &dc->scratch;
}

void FlushSurface(Window *w, const QRect &r) {
    if (!w || !w->widget || !w->widget->isVisible() || r.isEmpty())
        return;
    // repaint() runs the paint event before it returns, so g_flushDepth is raised for exactly that
    // time. A counter rather than a flag keeps nested flushes balanced.
    g_flushDepth++;
    w->widget->repaint(r);
    g_flushDepth--;
    FlushDisplay();
}

// Pushes what a window DC drew to the screen at once.
static void Touched(DcObj *dc, const QRect &r) {
    // Memory and desktop DCs have no window surface to show, and drawing through a paint DC is
    // left to the painting in progress.
    if (dc->memory || dc->paint || dc->desktop)
        return;
    Window *w = Win(dc->hwnd);
    // Clips to the surface, since callers pass bounds with margins or shapes that lie partly
    // outside. An empty result makes FlushSurface return at once.
    if (w && !w->surface.isNull())
        FlushSurface(w, r.intersected(QRect(QPoint(0, 0), w->surface.size())));
}

// ---- Mapping ----
static void Scale(const DcState &s, double *sx, double *sy) {
    // Gives device pixels per logical unit for each axis. The metric, English and twips modes
    // derive it from the screen's dots per inch and negate y, because their y axis points up. In
    // MM_TWIPS at 96 dots per inch, 720 units right are 720 * 96 / 1440 = 48 pixels, and 720 units
    // up are 48 pixels towards the top.
    double dpi = ScreenDpi();
    switch (s.mapMode) {
    case MM_LOMETRIC:
        *sx = dpi / 254.0, *sy = -dpi / 254.0;
        return;
    case MM_HIMETRIC:
        *sx = dpi / 2540.0, *sy = -dpi / 2540.0;
        return;
    case MM_LOENGLISH:
        *sx = dpi / 100.0, *sy = -dpi / 100.0;
        return;
    case MM_HIENGLISH:
        *sx = dpi / 1000.0, *sy = -dpi / 1000.0;
        return;
    case MM_TWIPS:
        *sx = dpi / 1440.0, *sy = -dpi / 1440.0;
        return;
    case MM_ISOTROPIC:
    case MM_ANISOTROPIC: {
        *sx = s.wExt.cx ? double(s.vExt.cx) / s.wExt.cx : 1.0;
        *sy = s.wExt.cy ? double(s.vExt.cy) / s.wExt.cy : 1.0;
        // Both axes take the smaller magnitude so that shapes keep their proportions, while each
        // keeps its own sign. Window 100 x 100 and viewport 200 x -300 give 2 and -3, which become
        // 2 and -2.
        if (s.mapMode == MM_ISOTROPIC) {
            double m = std::min(std::fabs(*sx), std::fabs(*sy));
            *sx = std::copysign(m, *sx);
            *sy = std::copysign(m, *sy);
        }
        return;
    }
    default:
        *sx = 1.0, *sy = 1.0;
        return;
    }
}

// The window origin is subtracted in logical units before scaling and the viewport origin added in
// pixels after it. With x = 10, wOrg.x = 2, a scale of 2 and vOrg.x = 5, the result is (10 - 2) *
// 2 + 5 = 21.
static QPoint ToDev(const DcState &s, LONG x, LONG y) {
    double sx, sy;
    Scale(s, &sx, &sy);
    return QPoint(int(std::lround((x - s.wOrg.x) * sx + s.vOrg.x)),
                  int(std::lround((y - s.wOrg.y) * sy + s.vOrg.y)));
}

// Maps two opposite corners and sorts them afterwards, since a negative scale or swapped arguments
// can reverse them. QRect's second corner is inclusive, hence the - 1: edges 0 and 10 give pixels
// 0 to 9, and equal edges give an empty rectangle.
static QRect DevRect(const DcState &s, LONG l, LONG t, LONG r, LONG b) {
    QPoint a = ToDev(s, l, t), c = ToDev(s, r, b);
    return QRect(QPoint(std::min(a.x(), c.x()), std::min(a.y(), c.y())),
                 QPoint(std::max(a.x(), c.x()) - 1, std::max(a.y(), c.y()) - 1));
}

static QColor QCol(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// COLORREF keeps red in its low byte while the images keep blue there, so the channels must be
// reordered. RGB(1, 2, 3) is 0x00030201 and becomes 0xFF010203.
static uint32_t Rgb32(COLORREF c) {
    return 0xFF000000u | (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) |
           GetBValue(c);
}

// Writes one pixel with a binary raster operation and ignores points outside the image, so line
// code need not clip. The image must be 32 bits deep.
static void PutPixel(QImage *img, int x, int y, uint32_t color, int rop2) {
    if (x < 0 || y < 0 || x >= img->width() || y >= img->height())
        return;
    auto *p = reinterpret_cast<uint32_t *>(img->scanLine(y)) + x;
    uint32_t d = *p;
    switch (rop2) {
    case R2_BLACK:
        d = 0xFF000000u;
        break;
    case R2_WHITE:
        d = 0xFFFFFFFFu;
        break;
    case R2_NOT:
        // Inverting also flips the alpha byte, so it is set back to 0xFF. XOR needs the same, as
        // two opaque values cancel to alpha 0.
        d = ~d | 0xFF000000u;
        break;
    case R2_XORPEN:
        // Drawing the same colour twice restores the pixel, which lets a caller erase a line by
        // drawing it again.
        d = (d ^ color) | 0xFF000000u;
        break;
    case R2_NOP:
        break;
    default:
        d = color;
        break;
    }
    *p = d;
}

// Callers use the result without a null check, so a handle that names no pen falls back to the
// black stock pen.
static PenObj *PenOf(const DcState &s) {
    auto *p = static_cast<PenObj *>(GetObj(s.pen, ObjType::Pen));
    return p ? p : static_cast<PenObj *>(GetObj(Handle<HPEN>(g_stock[BLACK_PEN]), ObjType::Pen));
}

// Widths of 1 or less stay one pixel whatever the mapping. Wider pens scale with the x axis: 3
// units at a scale of 2 give 6 pixels, and 20 twips at 96 dots per inch round from 1.33 to 1.
static int DevPenWidth(const DcState &s, const PenObj *p) {
    if (p->lp.lopnWidth.x <= 1)
        return 1;
    double sx, sy;
    Scale(s, &sx, &sy);
    return std::max(1, int(std::lround(p->lp.lopnWidth.x * std::fabs(sx))));
}

// One line segment in device pixels with the DC's pen; the end point is not drawn.
static QRect DevLine(DcObj *dc, QPoint a, QPoint b) {
    PenObj *pen = PenOf(dc->s);
    if (pen->lp.lopnStyle == PS_NULL)
        return QRect();
    QImage *img = Target(dc);
    int width = DevPenWidth(dc->s, pen);
    // The pen's width is added on each side because the stroke spreads around the ideal line.
    QRect touched = QRect(a, b).normalized().adjusted(-width, -width, width, width);
    // Thin solid lines are stepped by hand so that the pixels are exact, the last point is left
    // out and rop2 applies.
    if (width == 1 && (pen->lp.lopnStyle == PS_SOLID || pen->lp.lopnStyle == PS_INSIDEFRAME)) {
        uint32_t c = Rgb32(pen->lp.lopnColor);
        int x = a.x(), y = a.y(), dx = std::abs(b.x() - x), dy = -std::abs(b.y() - y);
        int stx = x < b.x() ? 1 : -1, sty = y < b.y() ? 1 : -1, err = dx + dy;
        // Bresenham stepping, with err tracking the distance from the ideal line. From (0,0) to
        // (3,1) it sets (0,0), (1,0) and (2,1), then stops on reaching (3,1). Equal end points
        // draw nothing.
        while (x != b.x() || y != b.y()) {
            PutPixel(img, x, y, c, dc->s.rop2);
            int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x += stx;
            }
            if (e2 <= dx) {
                err += dx;
                y += sty;
            }
        }
        return touched;
    }
    QPainter p(img);
    QPen qp(QCol(pen->lp.lopnColor));
    qp.setWidth(width);
    static const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                          Qt::DashDotDotLine};
    // The table follows the order of the pen styles from PS_SOLID on. PS_NULL has already returned
    // above, and PS_INSIDEFRAME lies past the table, so it is drawn solid.
    qp.setStyle(pen->lp.lopnStyle < 5 ? styles[pen->lp.lopnStyle] : Qt::SolidLine);
    qp.setCapStyle(width == 1 ? Qt::FlatCap : Qt::RoundCap);
    qp.setJoinStyle(Qt::RoundJoin);
    p.setPen(qp);
    p.drawLine(a, b);
    return touched;
}

// Sets *isNull for a hollow brush or a handle that is no brush, and callers then skip the fill.
// The pointer is required.
static QBrush QBrushOf(const DcState &s, HBRUSH h, bool *isNull) {
    auto *b = static_cast<BrushObj *>(GetObj(h, ObjType::Brush));
    *isNull = !b || b->lb.lbStyle == BS_NULL;
    if (*isNull)
        return QBrush();
    if (b->lb.lbStyle == BS_HATCHED) {
        static const Qt::BrushStyle hatch[] = {Qt::HorPattern,   Qt::VerPattern,
                                               Qt::FDiagPattern, Qt::BDiagPattern,
                                               Qt::CrossPattern, Qt::DiagCrossPattern};
        (void)s;
        // The clamp keeps a hatch number from the caller inside the six-entry table.
        return QBrush(QCol(b->lb.lbColor), hatch[std::clamp(int(b->lb.lbHatch), 0, 5)]);
    }
    return QBrush(QCol(b->lb.lbColor));
}

static void FillDev(DcObj *dc, const QRect &r, HBRUSH brush) {
    bool isNull;
    QBrush qb = QBrushOf(dc->s, brush, &isNull);
    if (isNull || r.isEmpty())
        return;
    QPainter p(Target(dc));
    // A hatch pattern paints only its lines. In OPAQUE mode the gaps must show the background
    // colour, so that is laid down first; in transparent mode the old pixels stay visible.
    if (qb.style() != Qt::SolidPattern && dc->s.bkMode == OPAQUE)
        p.fillRect(r, QCol(dc->s.bk));
    p.fillRect(r, qb);
}

static std::vector<QPoint> DevPoints(const DcState &s, const POINT *pts, int count) {
    std::vector<QPoint> out;
    out.reserve(size_t(std::max(0, count)));
    for (int i = 0; i < count; i++)
        out.push_back(ToDev(s, pts[i].x, pts[i].y));
    return out;
}

static void FillPolygonDev(DcObj *dc, const std::vector<QPoint> &pts) {
    bool isNull;
    QBrush qb = QBrushOf(dc->s, dc->s.brush, &isNull);
    // Two points enclose no area, so Polygon draws just its outline for them.
    if (isNull || pts.size() < 3)
        return;
    QPainter p(Target(dc));
    p.setRenderHint(QPainter::Antialiasing, false);
    // The outline is left to DevLine, which follows the pen and raster rules of the DC.
    p.setPen(Qt::NoPen);
    p.setBrush(qb);
    p.drawPolygon(pts.data(), int(pts.size()),
                  dc->s.polyFill == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
}

static QRect Bounds(const std::vector<QPoint> &pts) {
    QRect r;
    for (const QPoint &p : pts)
        r = r.united(QRect(p, QSize(1, 1)));
    // The margin gives room for pen strokes around the points; Touched clips it to the surface.
    return r.adjusted(-8, -8, 8, 8);
}

// Raster operations of block copies on 0xFFRRGGBB pixels.
static uint32_t Rop3(DWORD rop, uint32_t src, uint32_t dst, uint32_t pat) {
    switch (rop) {
    case SRCCOPY:
        return src;
    case SRCPAINT:
        return src | dst;
    case SRCAND:
        return src & dst;
    case SRCINVERT:
        return (src ^ dst) | 0xFF000000u;
    case NOTSRCCOPY:
        return ~src | 0xFF000000u;
    case PATCOPY:
        return pat;
    case PATINVERT:
        return (pat ^ dst) | 0xFF000000u;
    case DSTINVERT:
        return ~dst | 0xFF000000u;
    case BLACKNESS:
        return 0xFF000000u;
    case WHITENESS:
        return 0xFFFFFFFFu;
    default:
        return src;
    }
}

} // namespace datapop::user

using namespace datapop::user;

extern "C" {

HGDIOBJ GetStockObject(int index) {
    EnsureApp();
    // The range check guards the array, and an empty slot gives null rather than a handle numbered
    // 0.
    if (index < 0 || index > SYSTEM_FIXED_FONT || !g_stock[index])
        return nullptr;
    return reinterpret_cast<HGDIOBJ>(uintptr_t(g_stock[index]));
}

static QPalette::ColorRole SysColorRole(int index, bool *known) {
    *known = true;
    switch (index) {
    case COLOR_WINDOW:
        return QPalette::Base;
    case COLOR_WINDOWTEXT:
        return QPalette::Text;
    case COLOR_HIGHLIGHT:
        return QPalette::Highlight;
    case COLOR_HIGHLIGHTTEXT:
        return QPalette::HighlightedText;
    case COLOR_BTNFACE:
        return QPalette::Window;
    case COLOR_BTNTEXT:
        return QPalette::WindowText;
    }
    *known = false;
    return QPalette::Window;
}

COLORREF GetSysColor(int index) {
    EnsureApp();
    bool known;
    QPalette::ColorRole role = SysColorRole(index, &known);
    if (!known)
        return 0;
    QColor c = QApplication::palette().color(QPalette::Active, role);
    return RGB(c.red(), c.green(), c.blue());
}

// Keeps one brush per colour index and reuses it, so repeated calls create no new objects. The
// brushes are stock objects, so a caller's DeleteObject leaves them in place.
HBRUSH GetSysColorBrush(int index) {
    EnsureApp();
    static WORD brushes[COLOR_BTNTEXT + 1];
    bool known;
    SysColorRole(index, &known);
    // This test also guards the array, as only the indexes listed in SysColorRole get past it.
    if (!known)
        return nullptr;
    COLORREF c = GetSysColor(index);
    if (!brushes[index])
        brushes[index] = StockBrush(BS_SOLID, c);
    // The palette may have changed since (another theme): the brush follows it.
    static_cast<BrushObj *>(GetObj(Handle<HBRUSH>(brushes[index]), ObjType::Brush))->lb.lbColor = c;
    return Handle<HBRUSH>(brushes[index]);
}

HDC GetDC(HWND hwnd) {
    EnsureApp();
    Window *w = Win(hwnd);
    // A null hwnd asks for a desktop DC, but a handle that names no window is an error.
    if (hwnd && !w)
        return nullptr;
    return CreatePaintDc(w, false);
}

int ReleaseDC(HWND, HDC hdc) {
    DcObj *dc = Dc(hdc);
    // Memory DCs are refused here; they are freed with DeleteDC.
    if (!dc || dc->memory)
        return 0;
    DeleteObj(hdc);
    return 1;
}

HDC CreateCompatibleDC(HDC) {
    EnsureApp();
    auto *dc = new DcObj;
    DefaultState(dc->s);
    dc->memory = true;
    // A memory DC starts with the shared 1 x 1 bitmap, so drawing shows little until the caller
    // selects a bitmap of its own.
    dc->s.bitmap = Handle<HBITMAP>(g_stockBitmap);
    dc->scratch = QImage(1, 1, QImage::Format_RGB32);
    return Handle<HDC>(AddObject(dc));
}

BOOL DeleteDC(HDC hdc) {
    if (!Dc(hdc))
        return FALSE;
    DeleteObj(hdc);
    return TRUE;
}

HBITMAP CreateCompatibleBitmap(HDC, int w, int h) {
    EnsureApp();
    auto *b = new BitmapObj;
    // Sizes below 1 are raised to 1, because QImage would be null for them. A null image after
    // this means the allocation failed.
    b->img = QImage(std::max(1, w), std::max(1, h), QImage::Format_RGB32);
    if (b->img.isNull()) {
        delete b;
        return nullptr;
    }
    // QImage does not initialise its pixels, so they are cleared to black.
    b->img.fill(Qt::black);
    return Handle<HBITMAP>(AddObject(b));
}

int SaveDC(HDC hdc) {
    DcObj *dc = Dc(hdc);
    if (!dc)
        return 0;
    dc->saved.push_back(dc->s);
    // The depth after the push serves as the level to hand back to RestoreDC.
    return int(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int level) {
    DcObj *dc = Dc(hdc);
    if (!dc || dc->saved.empty() || level == 0)
        return FALSE;
    int n = int(dc->saved.size());
    // Negative levels count back from the newest: with 3 states saved, -1 gives 3 and -3 gives 1,
    // while -4 gives 0 and is refused below.
    int target = level < 0 ? n + level + 1 : level; // the saved state to return to, 1-based
    if (target < 1 || target > n)
        return FALSE;
    dc->s = dc->saved[size_t(target - 1)];
    // Drops the restored state and all those saved after it. Restoring level 2 of 3 leaves one
    // saved state.
    dc->saved.resize(size_t(target - 1));
    return TRUE;
}

int GetDeviceCaps(HDC hdc, int index) {
    EnsureApp();
    (void)hdc;
    QScreen *s = QApplication::primaryScreen();
    QRect g = s ? s->geometry() : QRect(0, 0, 640, 480);
    int dpi = ScreenDpi();
    switch (index) {
    case LOGPIXELSX:
        return dpi;
    case LOGPIXELSY:
        return s ? int(std::lround(s->logicalDotsPerInchY())) : 96;
    case HORZRES:
        return g.width();
    case VERTRES:
        return g.height();
    case HORZSIZE:
        // Millimetres are pixels * 25.4 / dpi, kept in integers by scaling both parts by 10: 640
        // pixels at 96 dots per inch give 162560 / 960 = 169.
        return int(g.width() * 254 / (dpi * 10));
    case VERTSIZE:
        return int(g.height() * 254 / (dpi * 10));
    case BITSPIXEL:
        return 32;
    case PLANES:
        return 1;
    case NUMCOLORS:
        return -1;
    default:
        return 0;
    }
}

// Finds the object's kind by trying each type in turn, stores the handle in the matching slot and
// returns the old one so the caller can put it back. Anything else, including a bitmap offered to
// a DC that is not a memory DC, gives null and changes nothing.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
    DcObj *dc = Dc(hdc);
    if (!dc || !obj)
        return nullptr;
    uintptr_t n = reinterpret_cast<uintptr_t>(obj);
    // The slots have different handle types but hold plain handle numbers, so one generic lambda
    // can serve them all by reinterpreting the value.
    auto swap = [&](auto &slot) {
        HGDIOBJ old = reinterpret_cast<HGDIOBJ>(slot);
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(n);
        return old;
    };
    if (GetObj(obj, ObjType::Pen))
        return swap(dc->s.pen);
    if (GetObj(obj, ObjType::Brush))
        return swap(dc->s.brush);
    if (GetObj(obj, ObjType::Font))
        return swap(dc->s.font);
    if (GetObj(obj, ObjType::Bitmap) && dc->memory)
        return swap(dc->s.bitmap);
    return nullptr;
}

BOOL DeleteObject(HGDIOBJ obj) {
    uintptr_t n = reinterpret_cast<uintptr_t>(obj);
    if (!n)
        return FALSE;
    // DCs are not in this list, so passing one returns FALSE; they go through ReleaseDC or
    // DeleteDC.
    for (ObjType t : {ObjType::Pen, ObjType::Brush, ObjType::Font, ObjType::Bitmap}) {
        if (Obj *o = GetObj(obj, t)) {
            if (!o->stock)
                DeleteObj(obj);
            return TRUE;
        }
    }
    return FALSE;
}

int GetObject(HGDIOBJ obj, int size, LPVOID out) {
    auto copy = [&](const void *src, int n) {
        // With a null out the full size is returned, so a caller can learn how large a buffer it
        // needs. Otherwise at most size bytes are copied and that count is returned.
        if (!out)
            return n;
        int k = std::min(n, size);
        memcpy(out, src, size_t(std::max(0, k)));
        return k;
    };
    if (auto *p = static_cast<PenObj *>(GetObj(obj, ObjType::Pen)))
        return copy(&p->lp, sizeof(LOGPEN));
    if (auto *b = static_cast<BrushObj *>(GetObj(obj, ObjType::Brush)))
        return copy(&b->lb, sizeof(LOGBRUSH));
    if (auto *f = static_cast<FontObj *>(GetObj(obj, ObjType::Font)))
        return copy(&f->lf, sizeof(LOGFONT));
    if (auto *b = static_cast<BitmapObj *>(GetObj(obj, ObjType::Bitmap))) {
        // Describes the image as one plane of 32 bits per pixel. The bits pointer is null, as the
        // pixels are not exposed here.
        BITMAP bm{0, b->img.width(), b->img.height(), LONG(b->img.bytesPerLine()), 1, 32, nullptr};
        return copy(&bm, sizeof(BITMAP));
    }
    return 0;
}

HPEN CreatePenIndirect(const LOGPEN *lp) {
    EnsureApp();
    if (!lp)
        return nullptr;
    auto *p = new PenObj;
    p->lp = *lp;
    // Unknown styles become solid, which keeps the stored style within the range DevLine handles.
    if (p->lp.lopnStyle > PS_INSIDEFRAME)
        p->lp.lopnStyle = PS_SOLID;
    return Handle<HPEN>(AddObject(p));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH *lb) {
    EnsureApp();
    if (!lb)
        return nullptr;
    auto *b = new BrushObj;
    b->lb = *lb;
    if (b->lb.lbStyle > BS_HATCHED)
        b->lb.lbStyle = BS_SOLID; // patterns fall back to their colour
    return Handle<HBRUSH>(AddObject(b));
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                 BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision,
                 BYTE clipPrecision, BYTE quality, BYTE pitchAndFamily, LPCSTR face) {
    // Zeroing the structure also terminates the face name, since strncpy below leaves the last
    // byte alone.
    LOGFONT lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = italic;
    lf.lfUnderline = underline;
    lf.lfStrikeOut = strikeOut;
    lf.lfCharSet = charSet;
    lf.lfOutPrecision = outPrecision;
    lf.lfClipPrecision = clipPrecision;
    lf.lfQuality = quality;
    lf.lfPitchAndFamily = pitchAndFamily;
    if (face)
        strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}

HFONT CreateFontIndirect(const LOGFONT *lf) {
    EnsureApp();
    if (!lf)
        return nullptr;
    auto *f = new FontObj;
    f->lf = *lf;
    // The caller's array may be filled to the end, and MakeQFont reads it as a C string, so the
    // last byte is forced to 0.
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    f->qfont = MakeQFont(f->lf);
    return Handle<HFONT>(AddObject(f));
}

// Generates a setter that returns the previous value and a getter for one DcState field. Both
// return 0 for a bad handle, which for colours looks the same as black. Values are stored
// unchecked: Scale treats an unknown mapping mode as MM_TEXT.
#define DC_ATTR(getter, setter, type, field)                                                       \
    type setter(HDC hdc, type v) {                                                                 \
        DcObj *dc = Dc(hdc);                                                                       \
        if (!dc)                                                                                   \
            return 0;                                                                              \
        type old = dc->s.field;                                                                    \
        dc->s.field = v;                                                                           \
        return old;                                                                                \
    }                                                                                              \
    type getter(HDC hdc) {                                                                         \
        DcObj *dc = Dc(hdc);                                                                       \
        return dc ? dc->s.field : 0;                                                               \
    }

DC_ATTR(GetBkColor, SetBkColor, COLORREF, bk)
DC_ATTR(GetTextColor, SetTextColor, COLORREF, text)
DC_ATTR(GetBkMode, SetBkMode, int, bkMode)
DC_ATTR(GetMapMode, SetMapMode, int, mapMode)

int SetPolyFillMode(HDC hdc, int mode) {
    DcObj *dc = Dc(hdc);
    if (!dc)
        return 0;
    int old = dc->s.polyFill;
    // Stored as given; FillPolygonDev treats anything other than WINDING as the alternate rule.
    dc->s.polyFill = mode;
    return old;
}

int SetROP2(HDC hdc, int rop2) {
    DcObj *dc = Dc(hdc);
    if (!dc)
        return 0;
    int old = dc->s.rop2;
    dc->s.rop2 = rop2;
    return old;
}

static bool ExtentsApply(const DcObj *dc) {
    return dc->s.mapMode == MM_ISOTROPIC || dc->s.mapMode == MM_ANISOTROPIC;
}

// prev receives the old origin before it is overwritten, and may be null.
BOOL SetWindowOrgEx(HDC hdc, int x, int y, POINT *prev) {
    DcObj *dc = Dc(hdc);
    if (!dc)
        return FALSE;
    if (prev)
        *prev = dc->s.wOrg;
    dc->s.wOrg = POINT{x, y};
    return TRUE;
}

BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT *prev) {
    DcObj *dc = Dc(hdc);
    if (!dc)
        return FALSE;
    if (prev)
        *prev = dc->s.vOrg;
    dc->s.vOrg = POINT{x, y};
    return TRUE;
}

BOOL SetWindowExtEx(HDC hdc, int x, int y, SIZE *prev) {
    DcObj *dc = Dc(hdc);
    if (!dc)
        return FALSE;
    if (prev)
        *prev = dc->s.wExt;
    if (ExtentsApply(dc) && x && y) // only the scalable modes take extents; zero is refused
        dc->s.wExt = SIZE{x, y};
    // Returns TRUE even if the extents were ignored, so success does not mean they changed. Set
    // the mapping mode first, then the extents.
    return TRUE;
}

BOOL SetViewportExtEx(HDC hdc, int x, int y, SIZE *prev) {
    DcObj *dc = Dc(hdc);
    if (!dc)
        return FALSE;
    if (prev)
        *prev = dc->s.vExt;
    if (ExtentsApply(dc) && x && y)
        dc->s.vExt = SIZE{x, y};
    return TRUE;
}

// Packs the old origin into one value, x in the low 16 bits and y in the high 16, so larger
// coordinates are cut off. p starts at zero, which makes a bad handle return 0. The other packed
// variants below work the same way.
DWORD SetWindowOrg(HDC hdc, int x, int y) {
    POINT p{0, 0};
    SetWindowOrgEx(hdc, x, y, &p);
    return DWORD(MAKELONG(p.x, p.y));
}

DWORD SetWindowExt(HDC hdc, int x, int y) {
    SIZE s{0, 0};
    SetWindowExtEx(hdc, x, y, &s);
    return DWORD(MAKELONG(s.cx, s.cy));
}

DWORD SetViewportOrg(HDC hdc, int x, int y) {
    POINT p{0, 0};
    SetViewportOrgEx(hdc, x, y, &p);
    return DWORD(MAKELONG(p.x, p.y));
}

DWORD SetViewportExt(HDC hdc, int x, int y) {
    SIZE s{0, 0};
    SetViewportExtEx(hdc, x, y, &s);
    return DWORD(MAKELONG(s.cx, s.cy));
}

// Positions are kept in logical units, so a later change of mapping also moves where the next
// LineTo starts.
BOOL MoveToEx(HDC hdc, int x, int y, POINT *prev) {
    DcObj *dc = Dc(hdc);
    if (!dc)
        return FALSE;
    if (prev)
        *prev = dc->s.pos;
    dc->s.pos = POINT{x, y};
    return TRUE;
}

DWORD MoveTo(HDC hdc, int x, int y) {
    POINT p{0, 0};
    MoveToEx(hdc, x, y, &p);
    return DWORD(MAKELONG(p.x, p.y));
}

BOOL LineTo(HDC hdc, int x, int y) {
    DcObj *dc = Dc(hdc);
    if (!dc)
        return FALSE;
    QRect r = DevLine(dc, ToDev(dc->s, dc->s.pos.x, dc->s.pos.y), ToDev(dc->s, x, y));
    // Stored after drawing, as the line begins at the old position. In a chain of LineTo calls the
    // end point one call omits is drawn as the start of the next.
    dc->s.pos = POINT{x, y};
    Touched(dc, r);
    return TRUE;
}

BOOL Polyline(HDC hdc, const POINT *pts, int count) {
    DcObj *dc = Dc(hdc);
    if (!dc || !pts || count < 2)
        return FALSE;
    std::vector<QPoint> d = DevPoints(dc->s, pts, count);
    for (size_t i = 1; i < d.size(); i++)
        DevLine(dc, d[i - 1], d[i]);
    // One flush for the whole figure instead of one per segment.
    Touched(dc, Bounds(d));
    return TRUE;
}

BOOL Polygon(HDC hdc, const POINT *pts, int count) {
    DcObj *dc = Dc(hdc);
    if (!dc || !pts || count < 2)
        return FALSE;
    std::vector<QPoint> d = DevPoints(dc->s, pts, count);
    FillPolygonDev(dc, d);
    // The modulo joins the last point back to the first, so the corner each segment omits is drawn
    // by the one that follows. The outline comes after the fill so that it stays on top.
    for (size_t i = 0; i < d.size(); i++)
        DevLine(dc, d[i], d[(i + 1) % d.size()]);
    Touched(dc, Bounds(d));
    return TRUE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    DcObj *dc = Dc(hdc);
    if (!dc)
        return FALSE;
    QRect r = DevRect(dc->s, left, top, right, bottom);
    FillDev(dc, r, dc->s.brush);
    // r is inclusive, so its corners are the outermost pixels of the figure. Walking a, b, c, e
    // and back to a lets each side supply the corner the previous one leaves out.
    QPoint a = r.topLeft(), b(r.right(), r.top()), c = r.bottomRight(), e(r.left(), r.bottom());
    DevLine(dc, a, b);
    DevLine(dc, b, c);
    DevLine(dc, c, e);
    DevLine(dc, e, a);
    Touched(dc, r.adjusted(-8, -8, 8, 8));
    return TRUE;
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    DcObj *dc = Dc(hdc);
    if (!dc)
        return FALSE;
    QRect r = DevRect(dc->s, left, top, right, bottom);
    QPainter p(Target(dc));
    bool isNull;
    QBrush qb = QBrushOf(dc->s, dc->s.brush, &isNull);
    PenObj *pen = PenOf(dc->s);
    if (pen->lp.lopnStyle == PS_NULL)
        p.setPen(Qt::NoPen);
    else
        p.setPen(QPen(QCol(pen->lp.lopnColor), DevPenWidth(dc->s, pen)));
    p.setBrush(isNull ? QBrush() : qb);
    // Qt's outline with a one-pixel pen reaches one pixel beyond the rectangle's size at the right
    // and bottom. For pixels 0 to 9 the width passed is 9, so the outline ends on pixel 9.
    p.drawEllipse(r.adjusted(0, 0, -1, -1));
    Touched(dc, r.adjusted(-8, -8, 8, 8));
    return TRUE;
}

int FillRect(HDC hdc, const RECT *rect, HBRUSH brush) {
    DcObj *dc = Dc(hdc);
    if (!dc || !rect)
        return 0;
    QRect r = DevRect(dc->s, rect->left, rect->top, rect->right, rect->bottom);
    FillDev(dc, r, brush);
    Touched(dc, r);
    return 1;
}

// Applies an operation that needs no source, hence the 0 given to Rop3. Clipping to the image
// first keeps the row pointers in range, and an empty intersection runs no loop.
static void RopRect(DcObj *dc, const QRect &r, DWORD rop) {
    QImage *img = Target(dc);
    QRect c = r.intersected(img->rect());
    uint32_t pat = Rgb32(BrushColor(dc->s.brush, nullptr));
    for (int y = c.top(); y <= c.bottom(); y++) {
        auto *line = reinterpret_cast<uint32_t *>(img->scanLine(y));
        for (int x = c.left(); x <= c.right(); x++)
            line[x] = Rop3(rop, 0, line[x], pat);
    }
}

BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
    DcObj *dc = Dc(hdc);
    if (!dc)
        return FALSE;
    QRect r = DevRect(dc->s, x, y, x + w, y + h);
    // A plain pattern copy goes through FillDev so that hatching and null brushes are respected;
    // the others work pixel by pixel with the brush's colour.
    if (rop == PATCOPY) {
        FillDev(dc, r, dc->s.brush);
    } else {
        bool isNull = false;
        BrushColor(dc->s.brush, &isNull);
        // With a null brush there is no pattern to combine. Operations such as DSTINVERT ignore
        // the brush and still run.
        if (!(isNull && (rop == PATINVERT)))
            RopRect(dc, r, rop);
    }
    Touched(dc, r);
    return TRUE;
}

BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, DWORD rop) {
    DcObj *d = Dc(dst);
    if (!d)
        return FALSE;
    // These operations read no source, so src may be null for them.
    if (rop == PATCOPY || rop == PATINVERT || rop == DSTINVERT || rop == BLACKNESS ||
        rop == WHITENESS)
        return PatBlt(dst, x, y, w, h, rop);
    DcObj *s = Dc(src);
    if (!s)
        return FALSE;
    // The size in pixels comes from the destination's mapping alone, and the source supplies only
    // its mapped starting point. Pixels are copied one to one without stretching.
    QRect dr = DevRect(d->s, x, y, x + w, y + h);
    QPoint sp = ToDev(s->s, xSrc, ySrc);
    QImage *di = Target(d), *si = Target(s);
    // A copy of the source first: source and destination may be one image.
    QRect sr(sp, dr.size());
    QImage from = si->copy(sr).convertToFormat(QImage::Format_RGB32);
    uint32_t pat = Rgb32(BrushColor(d->s.brush, nullptr));
    for (int j = 0; j < dr.height(); j++) {
        int ty = dr.top() + j, sy = sp.y() + j;
        // Rows and columns outside either image are skipped, leaving the destination as it was
        // there. Row j of the copy always matches source row sp.y() + j, so the offsets stay
        // aligned when the edges are cut.
        if (ty < 0 || ty >= di->height() || sy < 0 || sy >= si->height())
            continue;
        auto *dl = reinterpret_cast<uint32_t *>(di->scanLine(ty));
        auto *sl = reinterpret_cast<const uint32_t *>(from.constScanLine(j));
        for (int i = 0; i < dr.width(); i++) {
            int tx = dr.left() + i, sx = sp.x() + i;
            if (tx < 0 || tx >= di->width() || sx < 0 || sx >= si->width())
                continue;
            dl[tx] = Rop3(rop, sl[i] | 0xFF000000u, dl[tx], pat);
        }
    }
    Touched(d, dr);
    return TRUE;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    DcObj *dc = Dc(hdc);
    if (!dc)
        return CLR_INVALID;
    QPoint p = ToDev(dc->s, x, y);
    QImage *img = Target(dc);
    if (!img->rect().contains(p))
        return CLR_INVALID;
    // Always a plain copy, whatever rop2 the DC has. The requested colour is returned on success,
    // and CLR_INVALID for a point outside the image.
    PutPixel(img, p.x(), p.y(), Rgb32(color), R2_COPYPEN);
    Touched(dc, QRect(p, QSize(1, 1)));
    return color;
}

BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int length) {
    DcObj *dc = Dc(hdc);
    if (!dc || !text)
        return FALSE;
    QString s = ToQt(text, length);
    QFont f = QFontOf(dc->s.font);
    QFontMetrics fm(f);
    QPoint p = ToDev(dc->s, x, y);
    QRect r(p, QSize(fm.horizontalAdvance(s), fm.height()));
    QPainter pa(Target(dc));
    if (dc->s.bkMode == OPAQUE)
        pa.fillRect(r, QCol(dc->s.bk));
    pa.setFont(f);
    pa.setPen(QCol(dc->s.text));
    // y names the top of the text cell, but drawText expects the baseline, so the ascent is added:
    // a top of 20 with an ascent of 12 draws at 32.
    pa.drawText(QPoint(p.x(), p.y() + fm.ascent()), s);
    // Ends the painter before Touched, which may repaint the window from this same image at once.
    pa.end();
    Touched(dc, r);
    return TRUE;
}

int DrawText(HDC hdc, LPCSTR text, int length, RECT *rect, UINT format) {
    DcObj *dc = Dc(hdc);
    if (!dc || !text || !rect)
        return 0;
    QString s = ToQt(text, length);
    if (!(format & DT_NOPREFIX))
        s.remove(QChar('&'));
    QRect r = DevRect(dc->s, rect->left, rect->top, rect->right, rect->bottom);
    // Horizontal and vertical placement each yield one flag. Centring wins if several are given,
    // and left and top apply if none is.
    int flags = (format & DT_CENTER)  ? Qt::AlignHCenter
                : (format & DT_RIGHT) ? Qt::AlignRight
                                      : Qt::AlignLeft;
    flags |= (format & DT_VCENTER)  ? Qt::AlignVCenter
             : (format & DT_BOTTOM) ? Qt::AlignBottom
                                    : Qt::AlignTop;
    flags |= (format & DT_WORDBREAK) ? Qt::TextWordWrap : 0;
    flags |= (format & DT_SINGLELINE) ? Qt::TextSingleLine : 0;
    flags |= (format & DT_EXPANDTABS) ? Qt::TextExpandTabs : 0;
    QPainter pa(Target(dc));
    pa.setFont(QFontOf(dc->s.font));
    pa.setPen(QCol(dc->s.text));
    QRect used;
    pa.drawText(r, flags, s, &used);
    pa.end();
    Touched(dc, r);
    // The height Qt laid the text out in, which can differ from the height of the rectangle when
    // lines wrap.
    return used.height();
}

BOOL GetTextMetrics(HDC hdc, TEXTMETRIC *tm) {
    DcObj *dc = Dc(hdc);
    if (!dc || !tm)
        return FALSE;
    QFont f = QFontOf(dc->s.font);
    QFontMetrics fm(f);
    *tm = TEXTMETRIC{};
    tm->tmHeight = fm.height();
    tm->tmAscent = fm.ascent();
    tm->tmDescent = fm.descent();
    // The part of the line height beyond the font's pixel size: a line of 16 with size 13 gives 3.
    tm->tmInternalLeading = std::max(0, fm.height() - f.pixelSize());
    tm->tmExternalLeading = fm.leading();
    tm->tmAveCharWidth = fm.averageCharWidth();
    tm->tmMaxCharWidth = fm.maxWidth();
    tm->tmWeight = f.weight();
    tm->tmItalic = f.italic();
    tm->tmUnderlined = f.underline();
    tm->tmStruckOut = f.strikeOut();
    tm->tmPitchAndFamily = f.fixedPitch() ? FIXED_PITCH : VARIABLE_PITCH;
    tm->tmCharSet = ANSI_CHARSET;
    return TRUE;
}

} // extern "C"

namespace datapop::user {
// For the metafile player and the tests: the image a DC draws into.
QImage *DcImage(HDC hdc) {
    DcObj *dc = Dc(hdc);
    return dc ? Target(dc) : nullptr;
}
QImage *BitmapImage(HBITMAP b) {
    auto *bo = static_cast<BitmapObj *>(GetObj(b, ObjType::Bitmap));
    return bo ? &bo->img : nullptr;
}
} // namespace datapop::user
