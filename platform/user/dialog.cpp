// dialog.cpp - dialogs: the dialog's widget, the keyboard of dialogs (Tab, Enter, Escape,
// Alt+Space) and the input blocking of disabled windows, dialogs built from templates (modal
// and modeless) with the control-colour query, and the dialog functions.
#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QUrl>

#include <algorithm>
#include <cstring>

#include "internal.h"

namespace datapop::user {

// Turns Qt's events on a dialog's widget into window messages. It holds the handle and not a
// Window pointer, since a dialog procedure may destroy its window while it handles a message;
// handlers that go on after a message look the window up again.
class DialogWidget : public QWidget {
  public:
    DialogWidget(WORD h, QWidget *parent, Qt::WindowFlags f) : QWidget(parent, f), h_(h) {
        // The handle is also a dynamic property, so that it can be read through a plain QWidget
        // pointer, without this class.
        setProperty("dpHwnd", unsigned(h));
    }

  protected:
    Window *self() const { return Win(reinterpret_cast<HWND>(uintptr_t(h_))); }
    // The procedure gets WM_PAINT first, then the background is filled and the surface laid over
    // it. The other order would show the surface as it was before the procedure drew.
    void paintEvent(QPaintEvent *e) override {
        Window *w = self();
        if (!w)
            return;
        // WM_PAINT only for the dialog's own area: a child repainting itself is no reason.
        QRegion own = e->region();
        // Takes the rectangles of the visible children out of the exposed region. If just a
        // button's rectangle was exposed, nothing is left and no WM_PAINT goes out.
        for (QObject *o : children())
            if (auto *c = qobject_cast<QWidget *>(o); c && c->isVisible() && !c->isWindow())
                own -= c->geometry();
        // Within a flush the message is left out, but the background and the surface are still
        // painted below.
        if (g_flushDepth == 0 && !own.isEmpty())
            CallWindow(w, WM_PAINT, 0, 0);
        w = self();
        if (!w)
            return;
        QPainter p(this);
        const CtlColor &c = w->ctl[CTLCOLOR_DLG];
        bool isNull = false;
        if (c.brush) {
            // A null brush sets isNull and leaves the background unfilled; no brush at all means
            // the palette's window colour.
            COLORREF col = BrushColor(c.brush, &isNull);
            if (!isNull)
                p.fillRect(e->rect(), QColor(GetRValue(col), GetGValue(col), GetBValue(col)));
        } else {
            p.fillRect(e->rect(), palette().color(QPalette::Window));
        }
        if (!w->surface.isNull())
            p.drawImage(e->rect(), w->surface, e->rect());
    }
    void resizeEvent(QResizeEvent *) override {
        if (Window *w = self())
            InitSurface(w);
    }
    // Qt delivers a drop only after the drag was accepted here, and sends drag events only once
    // DragAcceptFiles has switched drops on.
    void dragEnterEvent(QDragEnterEvent *e) override {
        if (e->mimeData()->hasUrls())
            e->acceptProposedAction();
    }
    // Sends one message per local file, so three files dropped together give three WM_DROPFILES.
    // lParam is a plain pointer to the path and dies with this turn of the loop: a procedure that
    // needs the path later must copy it.
    void dropEvent(QDropEvent *e) override {
        for (const QUrl &url : e->mimeData()->urls()) {
            if (!url.isLocalFile())
                continue;
            std::string path = QFile::encodeName(url.toLocalFile()).toStdString();
            Window *w = self();
            // The procedure may have destroyed the dialog while it handled the file before.
            if (!w)
                return;
            SendMessage(Hwnd(w), WM_DROPFILES, 0, LPARAM(path.c_str()));
        }
        e->acceptProposedAction();
    }
    // Ignoring the event keeps the widget open; what happens next is up to the handling of
    // SC_CLOSE.
    void closeEvent(QCloseEvent *e) override {
        // Only the window manager closes our windows this way; DestroyWindow does not.
        e->ignore();
        if (Window *w = self(); w && !w->disabled) // a disabled window takes no commands
            SendMessage(Hwnd(w), WM_SYSCOMMAND, SC_CLOSE, SC_BYMANAGER);
    }
    bool event(QEvent *e) override {
        bool on = e->type() == QEvent::WindowActivate;
        if (on || e->type() == QEvent::WindowDeactivate)
            if (Window *w = self()) {
                // Qt has the window activated instead already (none: another program's).
                QWidget *other = on ? nullptr : QApplication::activeWindow();
                Window *o = other ? TopLevelOf(WindowOfWidget(other)) : nullptr;
                // The low word of lParam names our other window that is active now, or 0. The high
                // word is 0 only when the activation leaves the program's windows.
                SendMessage(Hwnd(w), WM_ACTIVATE, on ? WA_ACTIVE : WA_INACTIVE,
                            MAKELONG(o ? HwndToWord(Hwnd(o)) : 0, on || other != nullptr));
            }
        return QWidget::event(e);
    }
    void changeEvent(QEvent *e) override {
        QWidget::changeEvent(e);
        Window *w = self();
        // State changes made while selfStateChange is set are not reported back as commands.
        if (!w || e->type() != QEvent::WindowStateChange || w->selfStateChange)
            return;
        auto *sc = static_cast<QWindowStateChangeEvent *>(e);
        // Comparing with the old state picks out the step into or out of minimized; going from
        // normal to maximized sends nothing.
        if (isMinimized() && !(sc->oldState() & Qt::WindowMinimized))
            SendMessage(Hwnd(w), WM_SYSCOMMAND, SC_MINIMIZE, 0);
        else if (!isMinimized() && (sc->oldState() & Qt::WindowMinimized))
            SendMessage(Hwnd(w), WM_SYSCOMMAND, SC_RESTORE, 0);
    }
    // Qt passes a context menu event that a child ignores up to its parent, so a right click on
    // such a child ends here too.
    void contextMenuEvent(QContextMenuEvent *e) override {
        if (Window *w = self())
            ShowSystemMenu(w, e->globalPos());
    }

  private:
    WORD h_;
};

// ---- Keyboard and input blocking for all our windows ----
static HWND g_focusCtl = nullptr;

// The control's notification of gaining or losing the focus, sent to its dialog.
static void NotifyFocus(HWND h, bool in) {
    Window *c = Win(h);
    // A null or stale handle and a window without a control object both end as kNoNotification, so
    // the focus code can pass its old handle unchecked.
    int code = c && c->control ? c->control->FocusCode(c, in) : Control::kNoNotification;
    if (code != Control::kNoNotification)
        Notify(c, code);
}

// The first child with the default style wins. Without one the control with IDOK stands in,
// whatever its kind, and the result is null if that is missing too.
static Window *DefaultButton(Window *dlg) {
    for (HWND ch : dlg->children) {
        Window *c = Win(ch);
        if (c && c->kind == Kind::Button && (c->style & 0x0F) == BS_DEFPUSHBUTTON)
            return c;
    }
    return Win(GetDlgItem(Hwnd(dlg), IDOK));
}

namespace {

// The virtual-key code of a key event, for the keys accelerators and hotkeys name; 0 for others
// (the modifiers themselves among them).
UINT VirtualKey(const QKeyEvent *ke) {
    auto letterOrDigit = [](int key) {
        return (key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9);
    };
    int k = ke->key();
    // Shift changes the character, not the key: Ctrl+Shift+1 arrives as "!" (on a German layout
    // Ctrl+Shift+2 as '"' and Ctrl+Shift+7 as "/", another key's character). A letter or a
    // digit is its key already (a French layout has its digits on the Shift level).
    if (!letterOrDigit(k) && (ke->modifiers() & Qt::ShiftModifier))
        if (int unshifted = UnshiftedKey(ke->nativeScanCode()))
            k = unshifted;
    if (letterOrDigit(k))
        return UINT(k); // the same codes
    // F5 is four past F1 and gives 0x74.
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24)
        return 0x70 + UINT(k - Qt::Key_F1);
    // The punctuation keys by what they type unshifted on a US layout, as their codes are
    // defined.
    static const struct {
        int key;
        UINT vk;
    } kPunctuation[] = {
        {Qt::Key_Semicolon, 0xBA},    {Qt::Key_Equal, 0xBB},       {Qt::Key_Comma, 0xBC},
        {Qt::Key_Minus, 0xBD},        {Qt::Key_Period, 0xBE},      {Qt::Key_Slash, 0xBF},
        {Qt::Key_QuoteLeft, 0xC0},    {Qt::Key_BracketLeft, 0xDB}, {Qt::Key_Backslash, 0xDC},
        {Qt::Key_BracketRight, 0xDD}, {Qt::Key_Apostrophe, 0xDE}};
    for (const auto &p : kPunctuation)
        if (p.key == k)
            return p.vk;
    switch (k) {
    case Qt::Key_Backspace:
        return 0x08;
    case Qt::Key_Clear:
        return 0x0C;
    case Qt::Key_Pause:
        return 0x13;
    case Qt::Key_Escape:
        return 0x1B;
    case Qt::Key_Space:
        return 0x20;
    case Qt::Key_Print:
        return 0x2C;
    case Qt::Key_Menu:
        return 0x5D;
    case Qt::Key_Left:
        return 0x25;
    case Qt::Key_Up:
        return 0x26;
    case Qt::Key_Right:
        return 0x27;
    case Qt::Key_Down:
        return 0x28;
    case Qt::Key_PageUp:
        return 0x21;
    case Qt::Key_PageDown:
        return 0x22;
    case Qt::Key_End:
        return 0x23;
    case Qt::Key_Home:
        return 0x24;
    case Qt::Key_Insert:
        return 0x2D;
    case Qt::Key_Delete:
        return 0x2E;
    case Qt::Key_Tab:
        return 0x09;
    // The main Return key and the keypad's Enter share one code.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 0x0D;
    default:
        return 0;
    }
}

// The MOD_ flags of the modifiers held with a key event.
UINT ModifierFlags(const QKeyEvent *ke) {
    // The Meta key counts here, whereas AcceleratorCommand leaves it out of its comparison.
    Qt::KeyboardModifiers m = ke->modifiers();
    return ((m & Qt::ShiftModifier) ? MOD_SHIFT : 0) |
           ((m & Qt::ControlModifier) ? MOD_CONTROL : 0) | ((m & Qt::AltModifier) ? MOD_ALT : 0) |
           ((m & Qt::MetaModifier) ? MOD_WIN : 0);
}

// The command of the dialog's accelerator that the key event matches, or -1.
int AcceleratorCommand(const Window *dlg, const QKeyEvent *ke) {
    // Without a table there is no need to work out the key, which for a shifted character may cost
    // a round trip to the X server.
    if (dlg->accels.empty())
        return -1;
    UINT vk = VirtualKey(ke);
    if (!vk)
        return -1;
    Qt::KeyboardModifiers m = ke->modifiers();
    // The three modifiers must match exactly: an entry for S with FCONTROL takes Ctrl+S but not
    // Ctrl+Shift+S. Other bits of fVirt are not looked at, and the first matching entry wins.
    BYTE held =
        BYTE(((m & Qt::ShiftModifier) ? FSHIFT : 0) | ((m & Qt::ControlModifier) ? FCONTROL : 0) |
             ((m & Qt::AltModifier) ? FALT : 0));
    for (const ACCEL &a : dlg->accels)
        if (a.key == vk && (a.fVirt & (FSHIFT | FCONTROL | FALT)) == held)
            return a.cmd;
    return -1;
}

// A character typed in a list box that wants keyboard input goes to its dialog first
// (WM_CHARTOITEM: the character, the list box and its caret); an answer of -2 means the dialog
// has dealt with it. True when the key goes no further.
bool CharToItem(Window *dlg, Window *list, const QKeyEvent *ke) {
    // Shift is let through, as it belongs to typing a capital letter.
    if (ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    QString text = ke->text();
    if (text.size() != 1 || !text[0].isPrint())
        return false;
    std::string ansi = FromQt(text);
    // The message carries one byte, so a character that converts to several goes straight to the
    // list box.
    if (ansi.size() != 1)
        return false;
    auto *view = qobject_cast<QAbstractItemView *>(list->widget);
    int caret = view ? view->currentIndex().row() : 0;
    // A list without a current item has row -1, which is sent as caret 0.
    LRESULT r = SendMessage(Hwnd(dlg), WM_CHARTOITEM, WPARAM(static_cast<unsigned char>(ansi[0])),
                            MAKELONG(HwndToWord(Hwnd(list)), caret < 0 ? 0 : caret));
    return r == -2;
}

} // namespace

// Sees input before the widget does: true swallows an event, false lets Qt deliver it. The order
// of the steps is their precedence. Focus is tracked first, then disabled windows are blocked,
// then a dialog's keys are tried as arrow notification, key recording, accelerator, list box
// character, Alt+Space, Enter and Escape. An accelerator on Escape therefore replaces the cancel
// command.
class EventFilter : public QObject {
  protected:
    bool eventFilter(QObject *obj, QEvent *ev) override {
        if (!obj->isWidgetType())
            return false;
        switch (ev->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::FocusIn:
            break;
        default:
            return false;
        }
        auto *widget = static_cast<QWidget *>(obj);
        Window *c = WindowOfWidget(widget);
        Window *top = TopLevelOf(c);
        // A widget that belongs to none of our windows keeps its events.
        if (!c || !top)
            return false;
        // Runs before the test for disabled windows, so that g_focusCtl stays right for those too.
        if (ev->type() == QEvent::FocusIn) {
            HWND h = Hwnd(c);
            // Focus that arrives again at the same control sends no notification.
            if (h != g_focusCtl) {
                HWND old = g_focusCtl;
                // Set before the notifications: their handlers may move the focus and come back in
                // here, and must then find the new holder.
                g_focusCtl = h;
                NotifyFocus(old, false);
                NotifyFocus(h, true);
            }
            return false;
        }
        if (top->disabled)
            return true; // a modal dialog or box of ours runs: the window takes no input
        // From here on only key presses in dialogs matter; releases and mouse events of an enabled
        // window pass.
        if (ev->type() != QEvent::KeyPress || top->kind != Kind::Dialog)
            return false;
        auto *ke = static_cast<QKeyEvent *>(ev);
        // Plain or shifted Up and Down become notifications and do not reach the edit field. With
        // Ctrl or Alt they go on as ordinary keys.
        if (c->kind == Kind::Edit && (c->style & ES_ARROWNOTIFY) &&
            (ke->key() == Qt::Key_Up || ke->key() == Qt::Key_Down) &&
            !(ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            Notify(c, ke->key() == Qt::Key_Up ? EN_ARROWUP : EN_ARROWDOWN);
            return true;
        }
        // A recording dialog is asked before the accelerators, so it can also record a combination
        // that is one of its own commands. Ctrl+F5 arrives as MOD_CONTROL in the low word and 0x74
        // in the high word; an answer of 0 lets the key go on.
        if (UINT vk = top->recordsKeys ? VirtualKey(ke) : 0;
            vk && SendMessage(Hwnd(top), WM_HOTKEY, 0, MAKELONG(ModifierFlags(ke), vk)))
            return true;
        if (int cmd = AcceleratorCommand(top, ke); cmd >= 0) {
            // No control handle and a 1 in the high word tell the procedure that the command comes
            // from an accelerator and not from a button.
            SendMessage(Hwnd(top), WM_COMMAND, WPARAM(cmd), MAKELONG(0, 1));
            return true;
        }
        if (c->kind == Kind::ListBox && (c->style & LBS_WANTKEYBOARDINPUT) &&
            CharToItem(top, c, ke))
            return true;
        const bool alt = ke->modifiers() & Qt::AltModifier;
        if (ke->key() == Qt::Key_Space && alt) {
            ShowSystemMenu(top, top->widget->mapToGlobal(QPoint(0, 0)));
            return true;
        }
        // Other Alt combinations are left to Qt, which handles the mnemonics that
        // GiveLabelsTheirMnemonics sets up. It also keeps Alt+Enter from pressing a button.
        if (alt)
            return false;
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
            // In a multi-line edit Ctrl+Enter breaks the line in any case, plain Enter only with
            // ES_WANTRETURN; otherwise Enter goes to the button.
            if (c->kind == Kind::Edit && (c->style & ES_MULTILINE) &&
                ((c->style & ES_WANTRETURN) || (ke->modifiers() & Qt::ControlModifier)))
                return false; // a line break
            // A focused button takes Enter for itself, ahead of the default button. With neither,
            // the command is IDOK.
            Window *btn = c->kind == Kind::Button ? c : DefaultButton(top);
            int id = btn ? btn->id : IDOK;
            bool inField = c->kind == Kind::Edit || c->kind == Kind::ComboBox;
            // A disabled default button takes no Enter, unless the focus is in a field: the
            // procedure then decides (a search field acts as Search on command 1).
            if (btn && btn->widget && !btn->widget->isEnabled() && !inField)
                return true;
            SendMessage(Hwnd(top), WM_COMMAND, WPARAM(id),
                        MAKELONG(HwndToWord(Hwnd(btn)), BN_CLICKED));
            return true;
        }
        if (ke->key() == Qt::Key_Escape) {
            // A disabled Cancel button swallows Escape. A dialog without one still gets IDCANCEL,
            // so its procedure must expect the command.
            Window *cancel = Win(GetDlgItem(Hwnd(top), IDCANCEL));
            if (cancel && cancel->widget && !cancel->widget->isEnabled())
                return true;
            SendMessage(Hwnd(top), WM_COMMAND, IDCANCEL,
                        MAKELONG(HwndToWord(Hwnd(cancel)), BN_CLICKED));
            return true;
        }
        return false;
    }
};

// The filter has no parent object, so the caller owns it.
QObject *CreateEventFilter() {
    return new EventFilter;
}

// A handle left behind would be sent a loss notification at the next focus change, and a window
// with the same handle value would miss its gain.
void ForgetFocus(HWND h) {
    if (g_focusCtl == h)
        g_focusCtl = nullptr;
}

LRESULT DefDialogProc(Window *w, UINT msg, WPARAM wp, LPARAM lp) {
    HWND h = Hwnd(w);
    switch (msg) {
    case WM_CLOSE: {
        HWND cancel = GetDlgItem(h, IDCANCEL);
        // Posted and not sent, so the command runs after the handling of WM_CLOSE has returned.
        // While the Cancel control is disabled, closing does nothing.
        if (!cancel || IsWindowEnabled(cancel))
            PostMessage(h, WM_COMMAND, IDCANCEL, MAKELONG(HwndToWord(cancel), BN_CLICKED));
        return 0;
    }
    case WM_INITDIALOG:
        // Zero tells BuildDialog to leave the focus alone.
        return 0;
    default:
        return DefWindowProc(h, msg, wp, lp);
    }
}

static Kind KindOfClass(uint8_t cls) {
    switch (cls) {
    case DLGCLASS_BUTTON:
        return Kind::Button;
    case DLGCLASS_EDIT:
        return Kind::Edit;
    case DLGCLASS_STATIC:
        return Kind::Static;
    case DLGCLASS_LISTBOX:
        return Kind::ListBox;
    case DLGCLASS_SCROLLBAR:
        return Kind::ScrollBar;
    case DLGCLASS_COMBOBOX:
        return Kind::ComboBox;
    default:
        return Kind::Static;
    }
}

// Asks the dialog procedure for the colours of each kind of control present, keeps the answers in
// ctl, then applies them to the children and the dialog. The first child of a kind stands for the
// others of that kind.
static void QueryCtlColors(Window *d) {
    HWND h = Hwnd(d);
    bool present[CTLCOLOR_MAX] = {};
    HWND first[CTLCOLOR_MAX] = {};
    // The dialog's own background is asked for even when it has no children.
    present[CTLCOLOR_DLG] = true;
    first[CTLCOLOR_DLG] = h;
    for (HWND ch : d->children) {
        Window *c = Win(ch);
        int k = c ? CtlColorKind(c) : -1;
        if (k >= 0 && !present[k]) {
            present[k] = true;
            first[k] = ch;
        }
    }
    // Once per kind: the procedures answer by kind alone.
    for (int k = 0; k < CTLCOLOR_MAX; k++) {
        if (!present[k])
            continue;
        HDC dc = GetDC(first[k]);
        LRESULT r = SendMessage(h, WM_CTLCOLOR, WPARAM(dc), MAKELONG(HwndToWord(first[k]), k));
        // The procedure may destroy the dialog while it answers; the device context still has to
        // be given back.
        if (!(d = Win(h))) {
            ReleaseDC(first[k], dc);
            return;
        }
        CtlColor &c = d->ctl[k];
        c.asked = true;
        // The handle is the low word of the answer. Anything that is no brush counts as no brush,
        // and paintEvent then uses the palette.
        c.brush = reinterpret_cast<HBRUSH>(uintptr_t(WORD(r)));
        if (!GetObj(c.brush, ObjType::Brush))
            c.brush = nullptr;
        // The procedure sets its text colours and background mode on the device context, so they
        // must be read before the release.
        DcTextState(dc, &c.bkMode, &c.text, &c.bk);
        ReleaseDC(first[k], dc);
    }
    for (HWND ch : d->children)
        if (Window *c = Win(ch); c && CtlColorKind(c) >= 0)
            ApplyCtlColor(c, d->ctl[CtlColorKind(c)], CtlColorKind(c));
    ApplyCtlColor(d, d->ctl[CTLCOLOR_DLG], CTLCOLOR_DLG);
}

// A text label whose template text holds "&x" gives Alt+x to the control that follows it in
// the template: that control takes the focus (a combo box, a list box has no text of its own).
static void GiveLabelsTheirMnemonics(Window *d, const DLGTEMPLATE_ *t) {
    // Children and template items are paired by position. A control that could not be created
    // would shift the pairs, which the comparison of ids below catches.
    size_t n = std::min(d->children.size(), size_t(t->itemCount));
    for (size_t i = 0; i + 1 < n; i++) {
        const char *text = t->items[i].text;
        Window *c = Win(d->children[i]);
        Window *next = Win(d->children[i + 1]);
        auto *label = c ? qobject_cast<QLabel *>(c->widget) : nullptr;
        if (!label || !next || !next->widget || (c->style & SS_NOPREFIX) || !text ||
            c->id != t->items[i].id)
            continue;
        // "&Name:" gives Alt+N. "A && B" stands for a plain ampersand, and one at the very end
        // marks nothing; both labels stay as they are.
        const char *amp = std::strchr(text, '&');
        if (!amp || !amp[1] || amp[1] == '&')
            continue;
        // A QLabel treats "&" as a mnemonic only while it has a buddy, so the buddy is set before
        // the raw template text.
        label->setBuddy(next->widget);
        label->setText(ToQt(text));
    }
}

// Builds the window, its font and base units, the widget and the children, then sends
// WM_INITDIALOG, asks for the colours, sets the focus and shows the dialog. Returns null without a
// template, or if the procedure destroys the dialog on the way.
static HWND BuildDialog(HINSTANCE, const DLGTEMPLATE_ *t, HWND owner, DLGPROC proc, LPARAM init,
                        bool modal) {
    EnsureApp();
    if (!t)
        return nullptr;
    Window *d = NewWindow(Kind::Dialog);
    if (!d)
        return nullptr;
    HWND h = Hwnd(d);
    d->style = t->style;
    d->dlgProc = proc;
    Window *ow = TopLevelOf(Win(owner));
    // A window of another program has no widget here to serve as parent, so such an owner is
    // dropped.
    d->owner = ow && ow->kind != Kind::Foreign ? Hwnd(ow) : nullptr;
    if ((t->style & DS_SETFONT) && t->faceName) {
        // Points to pixels, rounded by adding half of 72: 8 points at 96 dpi are (768 + 36) / 72 =
        // 11. The negative height asks for the character height, not the cell height.
        int px = (t->pointSize * GetDeviceCaps(nullptr, LOGPIXELSY) + 36) / 72;
        d->ownFont = CreateFont(-px, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0,
                                DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, t->faceName);
        d->font = d->ownFont;
    } else {
        d->font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    }
    // Must follow the choice of font, since all sizes and positions below are scaled by these
    // units.
    BaseUnits(d->font, &d->baseX, &d->baseY);

    QWidget *parent = d->owner ? Win(d->owner)->widget.data() : nullptr;
    // CustomizeWindowHint switches off Qt's default title bar buttons, so that just those named in
    // the template's style appear.
    Qt::WindowFlags f =
        (parent || modal ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (t->style & WS_SYSMENU)
        f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (t->style & WS_MINIMIZEBOX)
        f |= Qt::WindowMinimizeButtonHint;
    if (t->style & WS_MAXIMIZEBOX)
        f |= Qt::WindowMaximizeButtonHint;
    if (!(t->style & WS_CAPTION))
        f = (f & ~Qt::WindowTitleHint) | Qt::FramelessWindowHint;
    if (t->style & DS_SYSMODAL)
        f |= Qt::WindowStaysOnTopHint;
    auto *dw = new DialogWidget(d->handle, parent, f);
    d->widget = dw;
    dw->setAttribute(Qt::WA_DeleteOnClose, false);
    dw->setWindowTitle(ToQt(t->caption ? t->caption : ""));
    dw->setFont(QFontOf(d->font));
    // Dialog units are a quarter of the base width and an eighth of the base height: with units of
    // 8 by 16, 200 by 100 becomes 400 by 200 pixels. Multiplying first keeps the precision.
    QSize size(t->cx * d->baseX / 4, t->cy * d->baseY / 8);
    if (t->style & WS_THICKFRAME)
        dw->resize(size);
    else
        dw->setFixedSize(size);
    QRect screen = QApplication::primaryScreen() ? QApplication::primaryScreen()->geometry()
                                                 : QRect(0, 0, 640, 480);
    // The template's position counts from the primary screen's corner, not from the owner.
    dw->move(screen.left() + t->x * d->baseX / 4, screen.top() + t->y * d->baseY / 8);
    // Qt needs the modality set before the widget is shown.
    if (modal)
        dw->setWindowModality(Qt::ApplicationModal);
    InitSurface(d);
    if (QIcon icon = QApplication::windowIcon(); !icon.isNull())
        dw->setWindowIcon(icon);

    HWND firstTab = nullptr;
    for (uint16_t i = 0; i < t->itemCount; i++) {
        const DLGITEMTEMPLATE_ &it = t->items[i];
        QRect px(it.x * d->baseX / 4, it.y * d->baseY / 8, it.cx * d->baseX / 4,
                 it.cy * d->baseY / 8);
        Window *c = CreateChild(d, KindOfClass(it.cls), it.id, it.style | WS_VISIBLE, it.text, px);
        // Finds the first enabled tab stop in template order, which WM_INITDIALOG gets as wParam.
        if (c && !firstTab && (it.style & WS_TABSTOP) && !(it.style & WS_DISABLED))
            firstTab = Hwnd(c);
    }
    // Before WM_INITDIALOG, because it writes the template's texts again and would undo labels the
    // procedure has changed.
    GiveLabelsTheirMnemonics(d, t);
    LRESULT r = CallWindow(d, WM_INITDIALOG, WPARAM(firstTab), init);
    if (!(d = Win(h)))
        return nullptr;
    // After WM_INITDIALOG, so that the procedure can answer with brushes it creates there.
    QueryCtlColors(d);
    if (!(d = Win(h)))
        return nullptr;
    // A nonzero answer leaves the focus to us; with 0 the procedure has placed it itself.
    if (r && Win(firstTab))
        Win(firstTab)->widget->setFocus(Qt::TabFocusReason);
    // A dialog ended during WM_INITDIALOG is not shown at all. A modal one otherwise appears even
    // without WS_VISIBLE.
    if (!d->ended && (modal || (t->style & WS_VISIBLE)))
        ShowWindow(h, SW_SHOWNORMAL);
    return h;
}

static int RunDialogBox(HINSTANCE hi, const DLGTEMPLATE_ *t, HWND owner, DLGPROC proc,
                        LPARAM init) {
    EnsureApp();
    Window *ow = TopLevelOf(Win(owner));
    HWND ownerTop = ow && ow->kind != Kind::Foreign ? Hwnd(ow) : nullptr;
    // An owner that was disabled already, by an outer dialog for instance, must stay so when this
    // one ends.
    bool ownerWasEnabled = ownerTop && !Win(ownerTop)->disabled;
    if (ownerWasEnabled)
        EnableWindow(ownerTop, FALSE);
    bool done = false;
    // Stays -1 if no dialog comes about.
    int result = -1;
    HWND h = BuildDialog(hi, t, ownerTop, proc, init, true);
    if (Window *d = Win(h)) {
        // EndDialog writes through this pointer into a local variable, so it is cleared after the
        // loop, before this function returns.
        d->doneFlag = &done;
        // EndDialog called during WM_INITDIALOG found no flag to set yet; without this the loop
        // would wait for an end that has already come.
        if (d->ended)
            done = true;
        RunModalLoop(done);
        if ((d = Win(h))) {
            d->doneFlag = nullptr;
            result = d->result;
        } else {
            // The dialog was destroyed without leaving a result to read.
            result = 0;
        }
    }
    // The owner is enabled before the dialog goes, so that it can take the activation; otherwise
    // another program's window might get it.
    if (ownerWasEnabled && Win(ownerTop))
        EnableWindow(ownerTop, TRUE);
    if (Win(h))
        DestroyWindow(h);
    if (Window *o = Win(ownerTop); o && o->widget && o->widget->isVisible()) {
        o->widget->activateWindow();
    }
    return result;
}

} // namespace datapop::user

using namespace datapop::user;

extern "C" {

BOOL DragAcceptFiles(HWND hwnd, BOOL accept) {
    Window *w = Win(hwnd);
    if (!w || !w->widget)
        return FALSE;
    w->widget->setAcceptDrops(accept != FALSE);
    return TRUE;
}

// The table is copied, so the caller may release its own. A count of 0 removes the accelerators,
// and the table may then be null.
BOOL SetDialogAccelerators(HWND dialog, const ACCEL *table, int count) {
    Window *d = Win(dialog);
    if (!d || d->kind != Kind::Dialog || count < 0 || (count > 0 && !table))
        return FALSE;
    d->accels.assign(table, table + count);
    return TRUE;
}

// While this is on, the event filter offers key presses to the dialog as WM_HOTKEY before it tries
// accelerators, Enter or Escape.
BOOL SetDialogKeyRecording(HWND dialog, BOOL on) {
    Window *d = Win(dialog);
    if (!d || d->kind != Kind::Dialog)
        return FALSE;
    d->recordsKeys = on != FALSE;
    return TRUE;
}

// Returns null if no template of that name is found, as BuildDialog refuses a null one.
HWND CreateDialog(HINSTANCE hInstance, LPCSTR name, HWND owner, DLGPROC proc) {
    return BuildDialog(hInstance, FindTemplate(hInstance, name), owner, proc, 0, false);
}

HWND CreateDialogParam(HINSTANCE hInstance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM init) {
    return BuildDialog(hInstance, FindTemplate(hInstance, name), owner, proc, init, false);
}

HWND CreateDialogIndirect(HINSTANCE hInstance, const DLGTEMPLATE_ *tmpl, HWND owner, DLGPROC proc) {
    return BuildDialog(hInstance, tmpl, owner, proc, 0, false);
}

HWND CreateDialogIndirectParam(HINSTANCE hInstance, const DLGTEMPLATE_ *tmpl, HWND owner,
                               DLGPROC proc, LPARAM init) {
    return BuildDialog(hInstance, tmpl, owner, proc, init, false);
}

// A missing template gives -1 before the owner is touched.
int DialogBox(HINSTANCE hInstance, LPCSTR name, HWND owner, DLGPROC proc) {
    const DLGTEMPLATE_ *t = FindTemplate(hInstance, name);
    return t ? RunDialogBox(hInstance, t, owner, proc, 0) : -1;
}

int DialogBoxParam(HINSTANCE hInstance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM init) {
    const DLGTEMPLATE_ *t = FindTemplate(hInstance, name);
    return t ? RunDialogBox(hInstance, t, owner, proc, init) : -1;
}

int DialogBoxIndirect(HINSTANCE hInstance, const DLGTEMPLATE_ *tmpl, HWND owner, DLGPROC proc) {
    return tmpl ? RunDialogBox(hInstance, tmpl, owner, proc, 0) : -1;
}

int DialogBoxIndirectParam(HINSTANCE hInstance, const DLGTEMPLATE_ *tmpl, HWND owner, DLGPROC proc,
                           LPARAM init) {
    return tmpl ? RunDialogBox(hInstance, tmpl, owner, proc, init) : -1;
}

// Hides the dialog but does not destroy it: RunDialogBox does that once its loop has seen the
// flag. A modeless dialog stays alive and hidden until it is destroyed separately.
BOOL EndDialog(HWND hDlg, int result) {
    Window *d = Win(hDlg);
    if (!d || d->kind != Kind::Dialog)
        return FALSE;
    d->result = result;
    d->ended = true;
    if (d->doneFlag)
        *d->doneFlag = true;
    if (d->widget)
        d->widget->hide();
    // The modal loop may be waiting for events and must wake to see the flag.
    WakeQueue();
    return TRUE;
}

// Looks at direct children only and returns the first match, so a duplicate id hides the later
// controls. The id is cut to 16 bits: -1 finds 0xFFFF.
HWND GetDlgItem(HWND hDlg, int id) {
    Window *d = Win(hDlg);
    if (!d)
        return nullptr;
    for (HWND ch : d->children)
        if (Window *c = Win(ch); c && c->id == (id & 0xFFFF))
            return ch;
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    Window *w = Win(hwnd);
    return w ? w->id : 0;
}

BOOL SetDlgItemText(HWND hDlg, int id, LPCSTR text) {
    HWND c = GetDlgItem(hDlg, id);
    return c ? SetWindowText(c, text) : FALSE;
}

int GetDlgItemText(HWND hDlg, int id, LPSTR buf, int size) {
    HWND c = GetDlgItem(hDlg, id);
    if (!c) {
        // Leaves an empty string for a missing control, which GetDlgItemInt relies on to report a
        // failure.
        if (buf && size > 0)
            buf[0] = 0;
        return 0;
    }
    return GetWindowText(c, buf, size);
}

BOOL SetDlgItemInt(HWND hDlg, int id, UINT value, BOOL isSigned) {
    char buf[16];
    // The longest result, "-2147483648", needs 12 bytes with its terminator.
    snprintf(buf, sizeof buf, isSigned ? "%d" : "%u", value);
    return SetDlgItemText(hDlg, id, buf);
}

UINT GetDlgItemInt(HWND hDlg, int id, BOOL *translated, BOOL isSigned) {
    char buf[32];
    GetDlgItemText(hDlg, id, buf, sizeof buf);
    char *p = buf;
    while (*p == ' ')
        p++;
    char *end = nullptr;
    long v = isSigned ? strtol(p, &end, 10) : long(strtoul(p, &end, 10));
    // The number must end the text or be followed by a space: " 42 px" gives 42, while "42px" and
    // an empty text fail.
    bool ok = end != p && end && (*end == 0 || *end == ' ');
    if (translated)
        *translated = ok;
    // Failure returns 0, the same as a real zero; translated tells them apart.
    return ok ? UINT(v) : 0;
}

LRESULT SendDlgItemMessage(HWND hDlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND c = GetDlgItem(hDlg, id);
    // A missing control also answers 0, which the caller cannot tell from the control's own 0.
    return c ? SendMessage(c, msg, wParam, lParam) : 0;
}

// Uses the same scaling as BuildDialog, with the units of this dialog's font: at a base width of
// 8, a left edge of 50 becomes 100.
BOOL MapDialogRect(HWND hDlg, RECT *r) {
    Window *d = Win(hDlg);
    if (!d || !r)
        return FALSE;
    r->left = r->left * d->baseX / 4;
    r->right = r->right * d->baseX / 4;
    r->top = r->top * d->baseY / 8;
    r->bottom = r->bottom * d->baseY / 8;
    return TRUE;
}

// These are the units of the system font, width in the low word and height in the high word. A
// dialog with a font of its own may have others, which MapDialogRect takes into account.
LONG GetDialogBaseUnits(void) {
    EnsureApp();
    int x, y;
    BaseUnits(static_cast<HFONT>(GetStockObject(SYSTEM_FONT)), &x, &y);
    return MAKELONG(x, y);
}
} // extern "C"
