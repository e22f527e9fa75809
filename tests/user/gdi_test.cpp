// GDI over QImage: lines, fills, block copies, mapping modes and saved states compared pixel by
// pixel with drawings of the expected result, drawing into a window that reaches the screen at
// once, and the metafile player with damaged metafiles refused.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <string>
#include <vector>

#include "userqt.h"

namespace {

// A memory DC on a w x h bitmap, white.
struct MemDc {
    // Both handles belong to this object and are released in its destructor, so a test must not
    // delete them itself.
    HDC dc;
    HBITMAP bmp;
    // The bitmap has to be selected before PatBlt, as the DC draws into whatever bitmap it holds.
    // Whitening gives each test a known background.
    MemDc(int w, int h) {
        UserInit();
        dc = CreateCompatibleDC(nullptr);
        bmp = CreateCompatibleBitmap(dc, w, h);
        SelectObject(dc, bmp);
        PatBlt(dc, 0, 0, w, h, WHITENESS);
    }
    // The DC goes first, because the bitmap is still selected into it.
    ~MemDc() {
        DeleteDC(dc);
        DeleteObject(bmp);
    }
    // One character per pixel: '#' black, '.' white, '+' light grey, '?' anything else.
    std::vector<std::string> Art() const {
        const QImage &img = *datapop::user::BitmapImage(bmp);
        std::vector<std::string> rows;
        for (int y = 0; y < img.height(); y++) {
            std::string row;
            for (int x = 0; x < img.width(); x++) {
                // The alpha byte is masked off, so the comparison rests on the colour alone
                // whatever the image format stores there.
                QRgb c = img.pixel(x, y) & 0xFFFFFF;
                row += c == 0 ? '#' : c == 0xFFFFFF ? '.' : c == 0xC0C0C0 ? '+' : '?';
            }
            rows.push_back(row);
        }
        return rows;
    }
};

using Art = std::vector<std::string>;

// A line covers its start but not its end, so joined lines draw their common corner once. The
// diagonal from (0, 5) to (3, 2) sets (0, 5), (1, 4) and (2, 3).
TEST(Gdi, LinesOmitTheirLastPixel) {
    MemDc m(8, 6);
    MoveTo(m.dc, 1, 1);
    LineTo(m.dc, 5, 1); // (5, 1) is left out here...
    LineTo(m.dc, 5, 4); // ...and is the first point of this one
    MoveTo(m.dc, 0, 5);
    LineTo(m.dc, 3, 2); // a diagonal, up
    EXPECT_EQ(m.Art(),
              (Art{"........", ".#####..", ".....#..", "..#..#..", ".#......", "#......."}));
    // MoveTo returns the previous position with x in the low word and y in the high word. It is
    // (3, 2), the end of the last line, although that pixel was not drawn.
    DWORD prev = MoveTo(m.dc, 7, 7);
    EXPECT_EQ(LOWORD(prev), 3);
    EXPECT_EQ(HIWORD(prev), 2);
}

TEST(Gdi, FillsRectanglesPolygonsAndBlocks) {
    // The drawing functions capture nothing, so they convert to plain function pointers. Each one
    // gets its own white bitmap of 6 x 4 pixels with the DC's default objects.
    struct Case {
        const char *what;
        void (*draw)(HDC);
        Art expected;
    } const cases[] = {
        {"FillRect leaves the right column and bottom row",
         [](HDC dc) {
             // Right and bottom are exclusive: columns 1 to 3 and rows 1 to 2 are filled.
             RECT r{1, 1, 4, 3};
             FillRect(dc, &r, HBRUSH(GetStockObject(BLACK_BRUSH)));
         },
         {"......", ".###..", ".###..", "......"}},
        {"Rectangle: pen border, brush inside",
         [](HDC dc) {
             SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
             // The border lies inside the exclusive bounds, in columns 0 to 4 and rows 0 to 3.
             // Column 5 stays white.
             Rectangle(dc, 0, 0, 5, 4);
         },
         {"#####.", "#+++#.", "#+++#.", "#####."}},
        {"Polygon: filled, outlined, closed",
         [](HDC dc) {
             SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
             // Here the corners themselves are drawn, so the outline reaches column 5 and row 3,
             // one pixel further than a Rectangle with the same numbers.
             POINT p[] = {{0, 0}, {5, 0}, {5, 3}, {0, 3}};
             Polygon(dc, p, 4);
         },
         {"######", "#++++#", "#++++#", "######"}},
        {"Polyline with the null pen draws nothing",
         [](HDC dc) {
             SelectObject(dc, GetStockObject(NULL_PEN));
             POINT p[] = {{0, 0}, {5, 3}};
             Polyline(dc, p, 2);
         },
         {"......", "......", "......", "......"}},
        {"PatBlt with the brush, then inverted",
         [](HDC dc) {
             SelectObject(dc, GetStockObject(BLACK_BRUSH));
             PatBlt(dc, 0, 0, 3, 2, PATCOPY);
             // The two blocks overlap in columns 1 and 2 of row 1, which turn white again. The
             // rest of the second block was white and turns black.
             PatBlt(dc, 1, 1, 4, 2, DSTINVERT);
         },
         {"###...", "#..##.", ".####.", "......"}},
        {"BitBlt copies from one place to another",
         [](HDC dc) {
             SetPixel(dc, 0, 0, RGB(0, 0, 0));
             SetPixel(dc, 1, 1, RGB(0, 0, 0));
             // Source and target are the same DC. The pixel at (0, 0) goes to (3, 1) and the one
             // at (1, 1) to (4, 2).
             BitBlt(dc, 3, 1, 2, 2, dc, 0, 0, SRCCOPY);
             // This copy must follow the first, since row 1 by then holds ".#.#..". Inverted, it
             // gives "#.#.##" in row 3.
             BitBlt(dc, 0, 3, 6, 1, dc, 0, 1, NOTSRCCOPY);
         },
         {"#.....", ".#.#..", "....#.", "#.#.##"}},
        {"Anisotropic mapping scales and moves",
         [](HDC dc) {
             // The mode has to be set before the extents, which have no effect in MM_TEXT. Device
             // x is then (x - 10) * 2 and device y is y - 10.
             SetMapMode(dc, MM_ANISOTROPIC);
             SetWindowOrg(dc, 10, 10);
             SetWindowExt(dc, 1, 1);
             SetViewportExt(dc, 2, 1);
             MoveTo(dc, 10, 11);
             LineTo(dc, 13, 11); // device 0..5 on row 1
             // x from 11 to 12 maps to device 2 to 4 and y from 12 to 14 maps to 2 to 4. The right
             // and bottom edges are left out after scaling, not before.
             RECT r{11, 12, 12, 14};
             FillRect(dc, &r, HBRUSH(GetStockObject(BLACK_BRUSH))); // device columns 2, 3
         },
         {"......", "######", "..##..", "..##.."}},
        {"RestoreDC brings back pen and mapping",
         [](HDC dc) {
             // The changes after this would make the line below white and three times as long.
             // Three black pixels show that both the pen and the mapping came back.
             int level = SaveDC(dc);
             SetMapMode(dc, MM_ANISOTROPIC);
             SetViewportExt(dc, 3, 3);
             SelectObject(dc, GetStockObject(WHITE_PEN));
             RestoreDC(dc, level);
             MoveTo(dc, 0, 0);
             LineTo(dc, 3, 0);
         },
         {"###...", "......", "......", "......"}},
    };
    for (const Case &c : cases) {
        MemDc m(6, 4);
        c.draw(m.dc);
        EXPECT_EQ(m.Art(), c.expected) << c.what;
    }
}

TEST(Gdi, ExtentsOutsideTheScalableModesAreIgnored) {
    MemDc m(4, 2);
    SetViewportExt(m.dc, 9, 9); // MM_TEXT: no effect
    MoveTo(m.dc, 0, 0);
    LineTo(m.dc, 2, 0);
    EXPECT_EQ(m.Art(), (Art{"##..", "...."}));
    // A negative level counts back from the latest saved state. With none saved the call fails.
    EXPECT_FALSE(RestoreDC(m.dc, -1)); // nothing saved
}

TEST(Gdi, StockObjectsSurviveDeleteAndFontsReadBack) {
    UserInit();
    HGDIOBJ pen = GetStockObject(BLACK_PEN);
    // Deleting a stock object reports success but leaves it usable, so code may delete whatever
    // SelectObject returned without checking where it came from.
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_EQ(GetStockObject(BLACK_PEN), pen);
    LOGPEN lp;
    EXPECT_EQ(GetObject(pen, sizeof lp, &lp), int(sizeof lp));
    LOGFONT lf;
    // The stock font is read as a pattern and only the italic flag is changed, so a difference in
    // the metrics below comes from that flag.
    ASSERT_EQ(GetObject(GetStockObject(DEVICE_DEFAULT_FONT), sizeof lf, &lf), int(sizeof lf));
    lf.lfItalic = 1;
    HFONT italic = CreateFontIndirect(&lf);
    LOGFONT back;
    GetObject(italic, sizeof back, &back);
    EXPECT_EQ(back.lfItalic, 1);
    MemDc m(2, 2);
    SelectObject(m.dc, italic);
    TEXTMETRIC tm;
    ASSERT_TRUE(GetTextMetrics(m.dc, &tm));
    EXPECT_EQ(tm.tmItalic, 1);
    // The font is still selected into the DC, so another one takes its place before it is deleted.
    SelectObject(m.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(italic);
    EXPECT_EQ(GetObject(italic, sizeof back, &back), 0); // gone
    EXPECT_GT(GetDeviceCaps(nullptr, LOGPIXELSX), 0);
}

// ---- Window DCs ----
const DLGITEMTEMPLATE_ FrameItems[] = {{DLGCLASS_STATIC, 100, nullptr, 4, 4, 60, 30, SS_WHITERECT}};
// The picture of 60 x 30 units starts at 4, 4, which leaves a margin of 4 on all sides of the 68 x
// 38 dialog.
const DLGTEMPLATE_ FrameDialog = {
    WS_POPUP | WS_CAPTION | DS_SETFONT, 0, 0, 68, 38, "Frame", 8, "Helv", 1, FrameItems};

// The filter returns false, so the widget still receives each event and paints as usual. The
// counter only looks on.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::Paint)
            paints++;
        return false;
    }
};

TEST(Gdi, WindowDrawingReachesTheScreenAtOnce) {
    UserInit();
    HWND dlg = CreateDialogIndirect(nullptr, &FrameDialog, nullptr, nullptr);
    ShowWindow(dlg, SW_SHOWNORMAL);
    QWidget *top = datapop::user::WidgetOf(dlg);
    // The paints of the first exposure have to be over before the counter goes in, or they would
    // mix with those the drawing calls cause.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(top));
    HWND pic = GetDlgItem(dlg, 100);
    PaintCounter counter;
    datapop::user::WidgetOf(pic)->installEventFilter(&counter);
    HDC dc = GetDC(pic);
    RECT r;
    GetClientRect(pic, &r);
    int before = counter.paints;
    RECT strip{0, 0, r.right, 2};
    FillRect(dc, &strip, HBRUSH(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(counter.paints, before + 1); // painted inside the call, no event loop needed
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bmp = CreateCompatibleBitmap(dc, r.right, 2);
    SelectObject(mem, bmp);
    // The strip is copied from the window itself, rows 0 and 1 to rows 10 and 11, so the source
    // must already hold what FillRect drew.
    BitBlt(dc, 0, 10, r.right, 2, dc, 0, 0, SRCCOPY);
    EXPECT_EQ(counter.paints, before + 2);
    ReleaseDC(pic, dc);
    QImage img = datapop::user::GrabWindow(pic);
    // Row 11 belongs to the copied strip. Row 5 lies between the strips and shows that nothing
    // else was painted over.
    EXPECT_EQ(QColor(img.pixel(5, 11)), QColor(Qt::black));
    EXPECT_EQ(QColor(img.pixel(5, 5)), QColor(Qt::white));
    DeleteDC(mem);
    DeleteObject(bmp);
    datapop::user::WidgetOf(pic)->removeEventFilter(&counter);
    DestroyWindow(dlg);
}

// A procedure that paints as the information window does: WM_PAINT posts WM_USER, which
// draws strips into the picture through GetDC. Its own drawing must not ask for WM_PAINT again.
int g_paints, g_reveals;
BOOL RevealProc(HWND h, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_PAINT) {
        g_paints++;
        // The drawing is put off to a posted message, so it happens outside the handling of
        // WM_PAINT and each paint leads to one reveal.
        PostMessage(h, WM_USER, 0, 0);
        return TRUE;
    }
    if (msg == WM_USER) {
        g_reveals++;
        HWND pic = GetDlgItem(h, 100);
        RECT r;
        GetClientRect(pic, &r);
        HDC dc = GetDC(pic);
        // The strips go upwards in steps of 2 pixels. With a height of 60 they start at 58 and end
        // at 2, so the top two rows are left out.
        for (int b = r.bottom - 2; b > 0; b -= 2)
            PatBlt(dc, 0, b, r.right, 2, BLACKNESS);
        ReleaseDC(pic, dc);
        // With the whole dialog marked valid after the drawing, no pending update is left that
        // could bring another WM_PAINT.
        ValidateRect(h, nullptr);
        return TRUE;
    }
    return FALSE;
}

TEST(Gdi, PaintingThroughGetDcAsksForNoFurtherPaint) {
    UserInit();
    // The counters are shared with RevealProc, which can capture nothing, so they are reset before
    // the dialog exists.
    g_paints = g_reveals = 0;
    HWND dlg = CreateDialogIndirect(nullptr, &FrameDialog, nullptr, RevealProc);
    ShowWindow(dlg, SW_SHOWNORMAL);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(datapop::user::WidgetOf(dlg)));
    // One round: our messages, then the events Qt has posted (update requests paint).
    auto round = [] {
        bool any = false;
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessage(&m);
            any = true;
        }
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return any;
    };
    // Rounds until one runs no message and causes no paint; false if that never comes.
    auto settle = [&round] {
        // The limit turns an endless cycle of paints into a failed test instead of a hang.
        for (int i = 0; i < 1000; i++) {
            int paints = g_paints;
            // round() runs first, so the comparison after it sees the paints this very round
            // caused. A round that ran no message but painted does not count as quiet.
            if (!round() && paints == g_paints)
                return true;
        }
        return false;
    };
    // The comma expression runs a round at each poll and then tests the counter. Waiting alone
    // would not dispatch our messages.
    ASSERT_TRUE(QTest::qWaitFor([&round] { return round(), g_paints >= 1; }));
    ASSERT_TRUE(settle());
    EXPECT_GE(g_paints, 1);
    EXPECT_EQ(g_reveals, g_paints);
    int settled = g_paints;
    ASSERT_TRUE(settle());
    EXPECT_EQ(g_paints, settled);       // no loop of paint, reveal, paint
    InvalidateRect(dlg, nullptr, TRUE); // uncovered: the picture is revealed again
    // After one invalidation the count must rise by exactly one. The second settle gives a surplus
    // paint the time to appear.
    ASSERT_TRUE(QTest::qWaitFor([&] { return round(), g_paints > settled; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(g_paints, settled + 1);
    EXPECT_EQ(g_reveals, g_paints);
    DestroyWindow(dlg);
}

// ---- Metafiles ----
struct MetaWriter {
    std::vector<uint16_t> words;
    uint16_t objects;
    explicit MetaWriter(uint16_t objs) : objects(objs) {}
    // The size counts words and includes the three words of size and function, low word first. A
    // record with one parameter, such as SELECTOBJECT 0, becomes 4, 0, 0x012D, 0.
    MetaWriter &Rec(uint16_t fn, std::vector<int> params) {
        uint32_t size = uint32_t(3 + params.size());
        words.push_back(uint16_t(size & 0xFFFF));
        words.push_back(uint16_t(size >> 16));
        words.push_back(fn);
        for (int p : params)
            words.push_back(uint16_t(p));
        return *this;
    }
    std::vector<uint8_t> Bytes(bool eof = true) const {
        // The nine header words: type, header size, version, total size in two words, number of
        // objects, largest record in two words, and a last one.
        std::vector<uint16_t> all = {1, 9, 0x300, 0, 0, objects, 0, 0, 0};
        all.insert(all.end(), words.begin(), words.end());
        if (eof)
            all.insert(all.end(), {3, 0, 0});
        // The total can only be set once the end record is in, because it counts that too. Its
        // upper word stays 0, which is enough for pictures below 65536 words.
        all[3] = uint16_t(all.size());
        std::vector<uint8_t> out;
        // Words go out low byte first, so header word n is at byte 2n and the first record starts
        // at byte 18. The damage cases below rely on these offsets.
        for (uint16_t w : all) {
            out.push_back(uint8_t(w & 0xFF));
            out.push_back(uint8_t(w >> 8));
        }
        return out;
    }
};

// A square filled grey with a black border, and a white cross line, in a window of 8 x 8.
MetaWriter Picture() {
    // Three slots are announced, for two pens and a brush. Records name an object by the slot it
    // received, in order of creation.
    MetaWriter w(3);
    w.Rec(0x020B, {0, 0})                  // SETWINDOWORG y, x
        .Rec(0x020C, {8, 8})               // SETWINDOWEXT y, x
        .Rec(0x02FA, {0, 0, 0, 0, 0})      // CREATEPENINDIRECT solid, width 0, black -> slot 0
        .Rec(0x02FC, {0, 0xC0C0, 0xC0, 0}) // CREATEBRUSHINDIRECT solid light grey -> slot 1
        .Rec(0x012D, {0})                  // SELECTOBJECT pen
        .Rec(0x012D, {1})                  // SELECTOBJECT brush
        .Rec(0x0324, {4, 1, 1, 6, 1, 6, 6, 1, 6}) // POLYGON
        .Rec(0x02FA, {0, 0, 0, 0xFFFF, 0xFF})     // a white pen -> slot 2
        .Rec(0x012D, {2})
        .Rec(0x0325, {2, 0, 7, 8, 7}) // POLYLINE along the bottom row
        .Rec(0x01F0, {0});            // DELETEOBJECT the black pen
    return w;
}

TEST(Metafile, PlaysIntoABitmapThroughTheMapping) {
    std::vector<uint8_t> bytes = Picture().Bytes();
    HMETAFILE mf = SetMetaFileBitsEx(UINT(bytes.size()), bytes.data());
    ASSERT_TRUE(mf);
    MemDc played(16, 16), drawn(16, 16);
    // The picture's own window extent against the viewport: twice the size.
    SaveDC(played.dc);
    SetMapMode(played.dc, MM_ANISOTROPIC);
    // The picture sets its own window extent of 8 x 8 while it plays. Against the viewport of 16 x
    // 16 each unit becomes two pixels.
    SetWindowExt(played.dc, 1, 1);
    SetViewportExt(played.dc, 16, 16);
    EXPECT_TRUE(PlayMetaFile(played.dc, mf));
    // The mapping goes back to one pixel per unit, which the line drawn after the play depends on.
    RestoreDC(played.dc, -1);

    SelectObject(drawn.dc, GetStockObject(LTGRAY_BRUSH));
    // The polygon's corners doubled: (1, 1) becomes (2, 2) and (6, 6) becomes (12, 12). The white
    // line at y = 7 from 0 to 8 is at 14 from 0 to 16.
    POINT sq[] = {{2, 2}, {12, 2}, {12, 12}, {2, 12}};
    Polygon(drawn.dc, sq, 4);
    SelectObject(drawn.dc, GetStockObject(WHITE_PEN));
    MoveTo(drawn.dc, 0, 14);
    LineTo(drawn.dc, 16, 14);
    EXPECT_EQ(played.Art(), drawn.Art());
    EXPECT_EQ(played.Art()[5][5], '+');
    // The DC keeps its own objects: the metafile's are gone after the play.
    MoveTo(played.dc, 0, 0);
    LineTo(played.dc, 3, 0);
    // The last pen the picture selected was white. A black line of three pixels shows that the DC
    // has its own pen again.
    EXPECT_EQ(played.Art()[0].substr(0, 4), "###.");
    DeleteMetaFile(mf);
}

TEST(Metafile, DamagedMetafilesAreRefused) {
    std::vector<uint8_t> good = Picture().Bytes();
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Each case changes its own copy of the good picture, so one kind of damage is tested at a
    // time.
    auto with = [&](const char *what, auto change) {
        std::vector<uint8_t> b = good;
        change(b);
        cases.push_back({what, b});
    };
    // Ten bytes are more than the end record's six, so the cut reaches into the record before it.
    with("cut inside a record", [](auto &b) { b.resize(b.size() - 10); });
    with("shorter than a header", [](auto &b) { b.resize(12); });
    with("header size not 9 words", [](auto &b) { b[2] = 8; });
    with("unknown version", [](auto &b) { b[5] = 0x02; });
    // Bytes 6 and 7 are the low word of the total size, which now claims 0x7FFF words.
    with("size beyond the data", [](auto &b) {
        b[6] = 0xFF;
        b[7] = 0x7F;
    });
    // The size of the first record becomes 0. A player that stepped by it would stay on the same
    // record for ever.
    with("a record of size 0", [](auto &b) { b[18] = 0; });
    with("a record running past the end", [](auto &b) {
        b[18] = 0xFF;
        b[19] = 0x7F;
    });
    cases.push_back({"no end record", Picture().Bytes(false)});
    cases.push_back({"selecting an object never created", MetaWriter(1).Rec(0x012D, {0}).Bytes()});
    // One slot is announced and two pens are created without a deletion between them, so the
    // second finds no free slot.
    cases.push_back(
        {"more objects than announced",
         MetaWriter(1).Rec(0x02FA, {0, 0, 0, 0, 0}).Rec(0x02FA, {0, 0, 0, 0, 0}).Bytes()});
    // The count promises nine points, which need 18 coordinates, but the record carries four.
    cases.push_back(
        {"a polygon longer than its record", MetaWriter(0).Rec(0x0324, {9, 1, 1, 2, 2}).Bytes()});
    cases.push_back({"a pen record without its colour", MetaWriter(1).Rec(0x02FA, {0, 0}).Bytes()});
    for (const Case &c : cases) {
        EXPECT_EQ(SetMetaFileBitsEx(UINT(c.bytes.size()), c.bytes.data()), nullptr) << c.what;
    }
    EXPECT_EQ(SetMetaFileBitsEx(0, nullptr), nullptr);
    MemDc m(4, 4);
    EXPECT_FALSE(PlayMetaFile(m.dc, nullptr));
    // Unknown records are passed over; a placeable header in front is accepted.
    std::vector<uint8_t> placeable = {0xD7, 0xCD, 0xC6, 0x9A};
    // The front header is 22 bytes long. Apart from its four identifying bytes it is left at zero
    // here.
    placeable.resize(22, 0);
    std::vector<uint8_t> extra = MetaWriter(0).Rec(0x0999, {1, 2, 3}).Bytes();
    placeable.insert(placeable.end(), extra.begin(), extra.end());
    HMETAFILE mf = SetMetaFileBitsEx(UINT(placeable.size()), placeable.data());
    EXPECT_TRUE(mf);
    EXPECT_TRUE(PlayMetaFile(m.dc, mf));
    DeleteMetaFile(mf);
}

} // namespace
