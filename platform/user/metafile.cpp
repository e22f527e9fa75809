// metafile.cpp - the player for standard Windows metafiles (version 0x100 or 0x300): the
// records a line picture uses (pens, brushes, polygons, polylines, lines, rectangles, window
// and viewport origin and extent, object selection and deletion, saved states). A metafile is
// checked whole before anything is drawn; a damaged one is refused.
//
// Layout, little-endian: an optional 22-byte placeable header (key 0x9AC6CDD7), then the
// 18-byte header (type 1 or 2, header size 9 words, version, total size in words, object
// count, largest record, 0) and records of (size in words: 4 bytes, function: 2 bytes,
// parameters: 2 bytes each). The record with function 0 ends the file. Points are 16-bit and,
// in most records, stored y before x.
#include <cstring>
#include <vector>

#include "internal.h"

namespace datapop::user {

// Plays a metafile by walking its records and turning each into the matching GDI call. Loading
// copies the data from the standard header on, walks it once with a callback that does nothing,
// and keeps it only if that walk succeeds. Playing walks the same bytes again, first dry and then
// drawing. Walk does the size checks and hands out the object slots for both; the drawing callback
// makes no checks of its own and keeps the created handles in a table indexed by slot.
enum : uint16_t {
    META_EOF = 0x0000,
    META_SAVEDC = 0x001E,
    META_SETBKMODE = 0x0102,
    META_SETMAPMODE = 0x0103,
    META_SETROP2 = 0x0104,
    META_SETPOLYFILLMODE = 0x0106,
    META_SETSTRETCHBLTMODE = 0x0107,
    META_RESTOREDC = 0x0127,
    META_SELECTOBJECT = 0x012D,
    META_DELETEOBJECT = 0x01F0,
    META_SETBKCOLOR = 0x0201,
    META_SETTEXTCOLOR = 0x0209,
    META_SETWINDOWORG = 0x020B,
    META_SETWINDOWEXT = 0x020C,
    META_SETVIEWPORTORG = 0x020D,
    META_SETVIEWPORTEXT = 0x020E,
    META_LINETO = 0x0213,
    META_MOVETO = 0x0214,
    META_CREATEPENINDIRECT = 0x02FA,
    META_CREATEFONTINDIRECT = 0x02FB,
    META_CREATEBRUSHINDIRECT = 0x02FC,
    META_POLYGON = 0x0324,
    META_POLYLINE = 0x0325,
    META_ELLIPSE = 0x0418,
    META_RECTANGLE = 0x041B,
    META_SETPIXEL = 0x041F,
    META_TEXTOUT = 0x0521,
    META_POLYPOLYGON = 0x0538,
    META_PATBLT = 0x061D,
    META_CREATEPALETTE = 0x00F7,
    META_CREATEPATTERNBRUSH = 0x01F9,
    META_DIBCREATEPATTERNBRUSH = 0x0142,
    META_CREATEREGION = 0x06FF,
};

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7u;
constexpr size_t kPlaceableSize = 22;
constexpr size_t kHeaderSize = 18;

struct MetafileObj : Obj {
    std::vector<uint8_t> bytes; // from the standard header on
    // The header's object count: how many objects may be alive at once, and so the number of slots
    // in Walk and PlayMetaFile.
    uint16_t objects = 0;
    MetafileObj() : Obj(ObjType::Metafile) {}
};

// Put together from single bytes, so neither the alignment of the data nor the byte order of the
// machine matters.
static uint16_t W16(const uint8_t *p) {
    return uint16_t(p[0] | (p[1] << 8));
}

static uint32_t W32(const uint8_t *p) {
    return uint32_t(W16(p)) | (uint32_t(W16(p + 2)) << 16);
}

// A view into the metafile's bytes, which must outlive it. The accessors do not compare i with
// count; that is left to ParamsFit, which has to run first.
struct Record {
    uint16_t function;
    const uint8_t *params;
    uint32_t count; // parameter words
    // Signed, for coordinates and sizes; U reads the same word unsigned, for counts and slot
    // numbers.
    int16_t P(uint32_t i) const { return int16_t(W16(params + 2 * i)); }
    uint16_t U(uint32_t i) const { return W16(params + 2 * i); }
    // The low word comes first: the words 0x00FF and 0x0000 make 0x000000FF, pure red.
    COLORREF Color(uint32_t i) const { return COLORREF(U(i)) | (COLORREF(U(i + 1)) << 16); }
};

// Also lists kinds that are never drawn with. They still take a slot, and leaving one out would
// shift the numbers by which later records name their objects.
static bool CreatesObject(uint16_t f) {
    return f == META_CREATEPENINDIRECT || f == META_CREATEBRUSHINDIRECT ||
           f == META_CREATEFONTINDIRECT || f == META_CREATEPALETTE ||
           f == META_CREATEPATTERNBRUSH || f == META_DIBCREATEPATTERNBRUSH ||
           f == META_CREATEREGION;
}

// The parameter words a record needs; false when it cannot hold them.
static bool ParamsFit(const Record &r) {
    auto need = [&](uint32_t n) { return r.count >= n; };
    switch (r.function) {
    case META_SETBKMODE:
    case META_SETMAPMODE:
    case META_SETROP2:
    case META_SETPOLYFILLMODE:
    case META_SETSTRETCHBLTMODE:
    case META_RESTOREDC:
    case META_SELECTOBJECT:
    case META_DELETEOBJECT:
        return need(1);
    case META_SETBKCOLOR:
    case META_SETTEXTCOLOR:
    case META_SETWINDOWORG:
    case META_SETWINDOWEXT:
    case META_SETVIEWPORTORG:
    case META_SETVIEWPORTEXT:
    case META_LINETO:
    case META_MOVETO:
        return need(2);
    case META_CREATEPENINDIRECT:
        return need(5);
    case META_CREATEBRUSHINDIRECT:
        return need(4);
    case META_CREATEFONTINDIRECT:
        return need(9);
    case META_RECTANGLE:
    case META_ELLIPSE:
    case META_SETPIXEL:
        return need(4);
    case META_PATBLT:
        return need(6);
    case META_POLYGON:
    case META_POLYLINE:
        // After the count come two words a point: 7 parameter words hold at most (7 - 1) / 2 = 3
        // points. need(1) has to come first, as count - 1 would wrap around for an empty record.
        return need(1) && r.U(0) <= (r.count - 1) / 2;
    case META_POLYPOLYGON: {
        if (!need(1) || r.U(0) > r.count - 1)
            return false;
        uint32_t points = 0;
        for (uint32_t i = 0; i < r.U(0); i++)
            points += r.U(1 + i);
        return 1 + uint32_t(r.U(0)) + 2 * points <= r.count;
    }
    case META_TEXTOUT:
        // A length word, the text padded to whole words, then y and x: 5 characters need 1 + 3 + 2
        // = 6 words.
        return need(1) && 1 + (uint32_t(r.U(0)) + 1) / 2 + 2 <= r.count;
    default:
        return true; // records the picture does not use are passed over
    }
}

// Walks the records; calls play for each when given. False for a damaged metafile.
template <typename F> static bool Walk(const std::vector<uint8_t> &b, uint16_t objects, F play) {
    // Reads the size field at once, so b must hold a full header; Check makes sure of that. The
    // size is in words and includes the header.
    const uint32_t words = W32(&b[6]);
    const size_t end = size_t(words) * 2;
    std::vector<bool> live(objects, false);
    size_t o = kHeaderSize;
    while (o + 6 <= end) {
        uint32_t size = W32(&b[o]);
        // The size counts the record's own three leading words, so a record of size 5 has 2
        // parameter words.
        Record r{W16(&b[o + 4]), &b[o + 6], size >= 3 ? size - 3 : 0};
        // A size below 3 cannot cover the record's own start, and 0 would keep the loop in place.
        // Dividing what is left, instead of doubling the size, avoids overflow.
        if (size < 3 || size > (end - o) / 2)
            return false;
        // The only way to succeed. Whatever follows the end record is not looked at.
        if (r.function == META_EOF)
            return true;
        if (!ParamsFit(r))
            return false;
        int slot = -1;
        if (CreatesObject(r.function)) {
            // A new object takes the lowest free slot, which is the number later records use for
            // it. With slots 0 and 1 in use, deleting 0 makes the next object 0 again.
            for (size_t i = 0; i < live.size() && slot < 0; i++)
                if (!live[i])
                    slot = int(i);
            if (slot < 0)
                return false; // more live objects than the header announced
            live[size_t(slot)] = true;
        } else if (r.function == META_SELECTOBJECT || r.function == META_DELETEOBJECT) {
            // A record may only name a slot that is in use at this point of the file.
            if (r.U(0) >= live.size() || !live[r.U(0)])
                return false;
            if (r.function == META_DELETEOBJECT)
                live[r.U(0)] = false;
        }
        // slot is -1 except for records that create an object.
        play(r, slot);
        o += size_t(size) * 2;
    }
    return false; // no end record
}

// Writes to out and objects only when everything has passed, so a refused metafile leaves them as
// they were.
static bool Check(const uint8_t *data, size_t size, std::vector<uint8_t> *out, uint16_t *objects) {
    if (!data)
        return false;
    // The placeable header is recognised by its key and then skipped; none of its other fields is
    // read.
    if (size >= kPlaceableSize && W32(data) == kPlaceableKey) {
        data += kPlaceableSize;
        size -= kPlaceableSize;
    }
    if (size < kHeaderSize)
        return false;
    uint16_t type = W16(data), headerWords = W16(data + 2), version = W16(data + 4);
    uint32_t words = W32(data + 6);
    if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x0100 && version != 0x0300))
        return false;
    // The announced size must cover the header and fit in the data given. Extra bytes at the end
    // are left out of the copy.
    if (words < kHeaderSize / 2 || size_t(words) * 2 > size)
        return false;
    std::vector<uint8_t> bytes(data, data + size_t(words) * 2);
    uint16_t n = W16(data + 10);
    if (!Walk(bytes, n, [](const Record &, int) {}))
        return false;
    *out = std::move(bytes);
    *objects = n;
    return true;
}

} // namespace datapop::user

using namespace datapop::user;

extern "C" {

// The data is copied, so the caller keeps its buffer. On refusal the new object is deleted and the
// answer is null.
HMETAFILE SetMetaFileBitsEx(UINT size, const BYTE *data) {
    EnsureApp();
    auto *mf = new MetafileObj;
    if (!Check(data, size, &mf->bytes, &mf->objects)) {
        delete mf;
        return nullptr;
    }
    return Handle<HMETAFILE>(AddObject(mf));
}

BOOL DeleteMetaFile(HMETAFILE mf) {
    // Checks the type first, as DeleteObj is not told which kind of object it is to delete.
    if (!GetObj(mf, ObjType::Metafile))
        return FALSE;
    DeleteObj(mf);
    return TRUE;
}

BOOL PlayMetaFile(HDC hdc, HMETAFILE h) {
    auto *mf = static_cast<MetafileObj *>(GetObj(h, ObjType::Metafile));
    if (!mf || !hdc)
        return FALSE;
    // A dry walk before the DC is touched, so that a failure cannot leave half a picture and
    // changed settings behind.
    if (!Walk(mf->bytes, mf->objects, [](const Record &, int) {}))
        return FALSE;
    // Null marks a slot that is empty or whose object is of a kind not created here.
    std::vector<HGDIOBJ> table(mf->objects, nullptr);
    // What the DC had selected comes back at the end; the metafile's own objects are deleted.
    HGDIOBJ pen0 = SelectObject(hdc, GetStockObject(BLACK_PEN));
    HGDIOBJ brush0 = SelectObject(hdc, GetStockObject(WHITE_BRUSH));
    HGDIOBJ font0 = SelectObject(hdc, GetStockObject(SYSTEM_FONT));
    // The stock objects were selected only because SelectObject answers what was there before.
    // Undoing that at once lets the picture start with the DC's own pen, brush and font.
    SelectObject(hdc, pen0);
    SelectObject(hdc, brush0);
    SelectObject(hdc, font0);
    std::vector<POINT> pts;
    Walk(mf->bytes, mf->objects, [&](const Record &r, int slot) {
        switch (r.function) {
        case META_SETWINDOWORG:
            SetWindowOrg(hdc, r.P(1), r.P(0));
            break;
        case META_SETWINDOWEXT:
            SetWindowExt(hdc, r.P(1), r.P(0));
            break;
        case META_SETVIEWPORTORG:
            SetViewportOrg(hdc, r.P(1), r.P(0));
            break;
        case META_SETVIEWPORTEXT:
            SetViewportExt(hdc, r.P(1), r.P(0));
            break;
        case META_SETMAPMODE:
            SetMapMode(hdc, r.P(0));
            break;
        case META_SETBKMODE:
            SetBkMode(hdc, r.P(0));
            break;
        case META_SETPOLYFILLMODE:
            SetPolyFillMode(hdc, r.P(0));
            break;
        case META_SETROP2:
            SetROP2(hdc, r.P(0));
            break;
        case META_SETBKCOLOR:
            SetBkColor(hdc, r.Color(0));
            break;
        case META_SETTEXTCOLOR:
            SetTextColor(hdc, r.Color(0));
            break;
        case META_MOVETO:
            MoveTo(hdc, r.P(1), r.P(0));
            break;
        case META_LINETO:
            LineTo(hdc, r.P(1), r.P(0));
            break;
        case META_RECTANGLE:
            // Stored in reverse order, bottom, right, top, left, so the words are read from the
            // last to the first.
            Rectangle(hdc, r.P(3), r.P(2), r.P(1), r.P(0));
            break;
        case META_ELLIPSE:
            Ellipse(hdc, r.P(3), r.P(2), r.P(1), r.P(0));
            break;
        case META_SETPIXEL:
            SetPixel(hdc, r.P(3), r.P(2), r.Color(0));
            break;
        case META_PATBLT:
            // The raster operation fills words 0 and 1, low word first; height, width, y and x
            // follow.
            PatBlt(hdc, r.P(5), r.P(4), r.P(3), r.P(2), DWORD(r.U(0)) | (DWORD(r.U(1)) << 16));
            break;
        case META_POLYGON:
        case META_POLYLINE:
            pts.clear();
            // Points in polygon records are stored x before y, unlike the single coordinates
            // above. Word 0 is the count, so point i starts at word 1 + 2 * i.
            for (uint32_t i = 0; i < r.U(0); i++)
                pts.push_back(POINT{r.P(1 + 2 * i), r.P(2 + 2 * i)});
            if (r.function == META_POLYGON)
                Polygon(hdc, pts.data(), int(pts.size()));
            else
                Polyline(hdc, pts.data(), int(pts.size()));
            break;
        case META_POLYPOLYGON: {
            // The point counts of all polygons come first, then all points. With 2 polygons the
            // points start at word 3, and at runs on from one polygon to the next without being
            // reset.
            uint32_t at = 1 + r.U(0);
            for (uint32_t k = 0; k < r.U(0); k++) {
                pts.clear();
                for (uint32_t i = 0; i < r.U(1 + k); i++, at += 2)
                    pts.push_back(POINT{r.P(at), r.P(at + 1)});
                Polygon(hdc, pts.data(), int(pts.size()));
            }
            break;
        }
        case META_TEXTOUT: {
            uint16_t n = r.U(0);
            // The text starts at word 1 and is padded to whole words: 5 characters fill words 1 to
            // 3, so y is word 4 and x is word 5.
            uint32_t after = 1 + (uint32_t(n) + 1) / 2;
            TextOut(hdc, r.P(after + 1), r.P(after), reinterpret_cast<const char *>(r.params + 2),
                    n);
            break;
        }
        case META_SAVEDC:
            SaveDC(hdc);
            break;
        case META_RESTOREDC:
            RestoreDC(hdc, r.P(0));
            break;
        case META_CREATEPENINDIRECT: {
            // The width is stored as a point of two words, which puts the colour at word 3.
            LOGPEN lp{r.U(0), POINT{r.P(1), r.P(2)}, r.Color(3)};
            table[size_t(slot)] = CreatePenIndirect(&lp);
            break;
        }
        case META_CREATEBRUSHINDIRECT: {
            LOGBRUSH lb{r.U(0), r.Color(1), r.P(3)};
            table[size_t(slot)] = CreateBrushIndirect(&lb);
            break;
        }
        case META_CREATEFONTINDIRECT: {
            LOGFONT lf{};
            lf.lfHeight = r.P(0);
            lf.lfWidth = r.P(1);
            lf.lfEscapement = r.P(2);
            lf.lfOrientation = r.P(3);
            lf.lfWeight = r.P(4);
            const uint8_t *b = r.params + 10;
            // What remains after five words of size, angles and weight: eight one-byte fields,
            // then the face name. The smallest record ParamsFit accepts has 9 words, which leaves
            // 8 bytes and an empty name.
            size_t rest = (r.count - 5) * 2;
            if (rest >= 8) {
                lf.lfItalic = b[0], lf.lfUnderline = b[1], lf.lfStrikeOut = b[2],
                lf.lfCharSet = b[3];
                lf.lfOutPrecision = b[4], lf.lfClipPrecision = b[5], lf.lfQuality = b[6],
                lf.lfPitchAndFamily = b[7];
                // The name may fill the record without a zero byte or be longer than the field, so
                // it is cut to LF_FACESIZE - 1 and ended here.
                size_t n = std::min(rest - 8, size_t(LF_FACESIZE - 1));
                memcpy(lf.lfFaceName, b + 8, n);
                lf.lfFaceName[n] = 0;
            }
            table[size_t(slot)] = CreateFontIndirect(&lf);
            break;
        }
        case META_SELECTOBJECT:
            // Null for a palette, region or pattern slot; the DC then keeps what it has selected.
            if (HGDIOBJ o = table[r.U(0)])
                SelectObject(hdc, o);
            break;
        case META_DELETEOBJECT:
            if (HGDIOBJ o = table[r.U(0)]) {
                // Not while selected: the DC falls back to what it had before the play.
                HGDIOBJ dflt = GetObj(o, ObjType::Pen)     ? pen0
                               : GetObj(o, ObjType::Brush) ? brush0
                                                           : font0;
                // Selecting the default shows whether the object was in use: if it was, the
                // default stays, and otherwise whatever was selected goes back.
                HGDIOBJ prev = SelectObject(hdc, dflt);
                if (prev != o)
                    SelectObject(hdc, prev);
                DeleteObject(o);
                // Keeps the cleanup after the walk from deleting it a second time.
                table[r.U(0)] = nullptr;
            }
            break;
        default:
            if (CreatesObject(r.function))
                table[size_t(slot)] =
                    nullptr; // palettes, regions, patterns: a slot and nothing more
            break;
        }
    });
    // Has to come before the cleanup below, so that no object is deleted while this DC still has
    // it selected.
    SelectObject(hdc, pen0);
    SelectObject(hdc, brush0);
    SelectObject(hdc, font0);
    // Deletes what the metafile created and did not delete itself.
    for (HGDIOBJ o : table)
        if (o)
            DeleteObject(o);
    return TRUE;
}

} // extern "C"
