// pictures.cpp - renders every dialog template of the given language modules to PNG files
// OUTDIR/<MODULE>_<TEMPLATE>.png, with the colours the program's procedures answer and a few
// sample entries, so that layouts can be looked at without running the program.
//
//   dp_pictures OUTDIR MODULE.DLL...
#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <string>

#include "datapop/kernel.h"
#include "datapop/resmodule.h"
#include "userqt.h"

namespace {

// Renders one picture per dialog template: main loads each module named on the command line,
// builds every dialog in its table, shows it, grabs it into a PNG and destroys it. The dialogs
// share DemoProc, which fills in sample entries through Sample when a dialog is created and
// answers colour requests through BrushFor. Both choose by template name, which reaches them only
// through g_template. It must therefore be set before CreateDialog and stay unchanged until that
// dialog is destroyed.
const char *g_template = "";

// The brushes each dialog's procedure answers, by kind of control (0: the system's default).
int BrushFor(const char *name, int kind) {
    bool info = strcmp(name, "INFO") == 0;
    switch (kind) {
    case CTLCOLOR_EDIT:
        return strcmp(name, "SETHOTKEY") == 0 || strcmp(name, "DBSELECT") == 0 ? LTGRAY_BRUSH
                                                                               : WHITE_BRUSH;
    case CTLCOLOR_LISTBOX:
        return WHITE_BRUSH;
    case CTLCOLOR_BTN:
        return info ? WHITE_BRUSH : LTGRAY_BRUSH;
    case CTLCOLOR_DLG:
        return info ? WHITE_BRUSH : strcmp(name, "SETHOTKEY") == 0 ? WHITE_BRUSH : LTGRAY_BRUSH;
    case CTLCOLOR_STATIC:
        return info ? WHITE_BRUSH : LTGRAY_BRUSH;
    case CTLCOLOR_SCROLLBAR:
        return strcmp(name, "CTRLX") == 0 ? LTGRAY_BRUSH : -1;
    default:
        return -1;
    }
}

// The numbers are control ids inside the named template, so they must follow the module's
// templates. A template without a branch here is pictured with only the texts it was built with.
void Sample(HWND dlg, const char *name) {
    if (strcmp(name, "CTRLX") == 0) {
        int tab = 65;
        // The count of 1 sets a single tab stop, which lines up the values after the tab in each
        // entry. SendMessage finishes before it returns, so passing the address of a local is
        // enough.
        SendDlgItemMessage(dlg, 257, LB_SETTABSTOPS, 1, LPARAM(&tab));
        for (const char *line : {"NAME\tMüller", "VORNAME\tJürgen",
                                 "STRASSE\tHauptstraß"
                                 "e 5",
                                 "PLZ\t53111", "ORT\tBonn"})
            SendDlgItemMessage(dlg, 257, LB_ADDSTRING, 0, LPARAM(line));
        SendDlgItemMessage(dlg, 257, LB_SETCURSEL, 0, 0);
        SetDlgItemText(dlg, 256, "meier");
        SetDlgItemText(dlg, 274, "NAME");
        SetDlgItemText(dlg, 264, "ADRESSEN.DBF");
        SetDlgItemText(dlg, 262, "3");
        SetDlgItemText(dlg, 263, "42");
        SendDlgItemMessage(dlg, 267, CB_ADDSTRING, 0, LPARAM("Address"));
        SendDlgItemMessage(dlg, 267, CB_SETCURSEL, 0, 0);
        SetScrollRange(GetDlgItem(dlg, 273), SB_CTL, 0, 6, FALSE);
        SendDlgItemMessage(dlg, 269, WM_SETFONT, WPARAM(GetStockObject(ANSI_VAR_FONT)), 0);
        SendDlgItemMessage(dlg, 270, WM_SETFONT, WPARAM(GetStockObject(ANSI_VAR_FONT)), 0);
        SendDlgItemMessage(dlg, 271, WM_SETFONT, WPARAM(GetStockObject(ANSI_VAR_FONT)), 0);
        LOGFONT lf;
        // Starts from the default font's description and changes only the slant, so size and face
        // stay those of the other controls.
        GetObject(GetStockObject(DEVICE_DEFAULT_FONT), sizeof lf, &lf);
        lf.lfItalic = 1;
        SendDlgItemMessage(dlg, 274, WM_SETFONT, WPARAM(CreateFontIndirect(&lf)), 0);
    } else if (strcmp(name, "SETHOTKEY") == 0) {
        // The height is a sixth of an inch in pixels: at 96 dots per inch, 2 * 96 / 12 = 16.
        HFONT f = CreateFont(2 * GetDeviceCaps(nullptr, LOGPIXELSX) / 12, 0, 0, 0, FW_BOLD, 0, 0, 0,
                             ANSI_CHARSET, 0, 0, PROOF_QUALITY, VARIABLE_PITCH, "Helv");
        SendDlgItemMessage(dlg, 256, WM_SETFONT, WPARAM(f), 1);
    } else if (strcmp(name, "DBSELECT") == 0) {
        for (const char *d : {"dBase III plus", "Comma delimited", "SDF fixed width", "SYLK"})
            SendDlgItemMessage(dlg, 256, LB_ADDSTRING, 0, LPARAM(d));
        SendDlgItemMessage(dlg, 256, LB_SETCURSEL, 0, 0);
        SetDlgItemText(dlg, 257, "*.DBF");
        SetDlgItemText(dlg, 260, "/home/user/data");
        SendDlgItemMessage(dlg, 260, WM_SETFONT, WPARAM(GetStockObject(ANSI_VAR_FONT)), 0);
        SendDlgItemMessage(dlg, 258, LB_ADDSTRING, 0, LPARAM("ADRESSEN.DBF"));
        SendDlgItemMessage(dlg, 259, LB_ADDSTRING, 0, LPARAM("[..]"));
        SendDlgItemMessage(dlg, 259, LB_ADDSTRING, 0, LPARAM("[archive]"));
    } else if (strcmp(name, "MACRO") == 0) {
        SetDlgItemText(dlg, 256, "ADRESSEN");
        SetDlgItemText(dlg, 257, "VORNAME \" \" NAME\r\nSTRASSE\r\nPLZ \" \" ORT");
        SendDlgItemMessage(dlg, 258, WM_SETTEXT, 0, LPARAM("Feldnamen"));
    } else if (strcmp(name, "SEARCH") == 0) {
        SetDlgItemText(dlg, 256, "ADRESSEN.DBF");
        SetDlgItemText(dlg, 257, "42");
        SetDlgItemText(dlg, 259, "MEIER");
        SetDlgItemText(dlg, 260, "3");
        // These four controls carry negative ids, -4 to -1, unlike the others filled above.
        for (int i = -4; i <= -1; i++)
            SendDlgItemMessage(dlg, i, WM_SETFONT, WPARAM(GetStockObject(ANSI_VAR_FONT)), 0);
    }
}

// Serves all templates but the one main builds without a procedure. For WM_CTLCOLOR, wp is the
// device context and the high word of lp the kind of control; the brush handle itself is the
// answer, squeezed into a BOOL.
BOOL DemoProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG:
        Sample(dlg, g_template);
        return TRUE;
    case WM_CTLCOLOR: {
        int b = BrushFor(g_template, HIWORD(lp));
        // The test is for a negative number, not for zero, because zero can be a valid stock
        // object number.
        if (b < 0)
            return FALSE;
        // Without this, label text would paint its own background colour over the brush.
        if (HIWORD(lp) == CTLCOLOR_STATIC)
            SetBkMode(HDC(wp), TRANSPARENT);
        return BOOL(intptr_t(GetStockObject(b)));
    }
    default:
        return FALSE;
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: dp_pictures OUTDIR MODULE.DLL...\n");
        return 2;
    }
    // Creates the Qt application and the stock fonts and brushes, which the dialogs below depend
    // on.
    UserInit();
    QDir().mkpath(QString::fromLocal8Bit(argv[1]));
    int failures = 0;
    for (int m = 2; m < argc; m++) {
        HLIBRARY lib = LoadLibrary(argv[m]);
        HINSTANCE inst = reinterpret_cast<HINSTANCE>(lib);
        const DpResourceModule *res = ResourceModuleOf(inst);
        // A null handle from loading ends here too, as does a library whose resource table is
        // absent or of another version. The remaining modules are still processed.
        if (!res) {
            fprintf(stderr, "%s: not a language module (%s)\n", argv[m], LibraryError());
            failures++;
            continue;
        }
        // Drops the folder and the last suffix: "lang/GERMAN.DLL" becomes "GERMAN". Modules with
        // equal base names write to the same files.
        std::string module =
            QFileInfo(QString::fromLocal8Bit(argv[m])).completeBaseName().toStdString();
        for (uint32_t i = 0; i < res->dialogCount; i++) {
            g_template = res->dialogs[i].name;
            bool noProc = strcmp(g_template, "WAITINDEX") == 0;
            HWND dlg = CreateDialog(inst, g_template, nullptr, noProc ? nullptr : DemoProc);
            if (!dlg) {
                fprintf(stderr, "%s: template %s does not build\n", argv[m], g_template);
                failures++;
                continue;
            }
            // The dialog is shown and pending Qt events are handled before the grab, so that
            // layout and painting have had their turn.
            ShowWindow(dlg, SW_SHOWNORMAL);
            UpdateWindow(dlg);
            QApplication::processEvents();
            QString path = QString("%1/%2_%3.png")
                               .arg(QString::fromLocal8Bit(argv[1]), QString::fromStdString(module),
                                    g_template);
            if (!datapop::user::GrabWindow(dlg).save(path)) {
                fprintf(stderr, "%s: cannot write\n", path.toLocal8Bit().constData());
                failures++;
            } else {
                printf("%s\n", path.toLocal8Bit().constData());
            }
            // Destroyed before the next round changes g_template, or late colour requests would be
            // answered for the wrong template.
            DestroyWindow(dlg);
        }
    }
    // 1 means at least one module, template or picture failed; 2, above, is kept for wrong usage.
    return failures ? 1 : 0;
}
