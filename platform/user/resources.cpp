// resources.cpp - the language module's strings and templates, message boxes, cursors and
// icons.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

#include <cstring>
#include <map>

#include "datapop/kernel.h"
#include "datapop/resmodule.h"
#include "internal.h"

namespace datapop::user {

// Modules linked into the program (tests, tools) get handles of their own, kept apart from the
// kernel's library handles by a tag in the low bits that no allocated object carries.
static std::map<uintptr_t, const DpResourceModule *> g_linked;

// Null is refused first, so callers may pass a pointer straight from a failed lookup. Magic and
// version must both match before the tables behind the pointer are read.
static bool ValidModule(const DpResourceModule *m) {
    return m && m->magic == DP_RESMODULE_MAGIC && m->version == DP_RESMODULE_VERSION;
}

// Looks a dialog template up by name, without regard to case, in the module's own table. Resource
// numbers passed as a name are refused before they could be read as a string. The result points
// into the module and is not a copy, so it must not be freed and lasts as long as the module does.
const DLGTEMPLATE_ *FindTemplate(HINSTANCE h, const char *name) {
    const DpResourceModule *m = ResourceModuleOf(h);
    if (!m || !name || IS_INTRESOURCE(name))
        return nullptr;
    // An entry without a name is stepped over here, since strcasecmp must not get a null pointer.
    for (uint32_t i = 0; i < m->dialogCount; i++)
        if (m->dialogs[i].name && strcasecmp(m->dialogs[i].name, name) == 0)
            return m->dialogs[i].tmpl;
    return nullptr;
}

// The type given to Obj is what makes the cast in SetCursor valid: GetObj compares it and returns
// null for a handle of another type.
struct CursorObj : Obj {
    Qt::CursorShape shape;
    explicit CursorObj(Qt::CursorShape s) : Obj(ObjType::Cursor), shape(s) {}
};
struct IconObj : Obj {
    QIcon icon;
    std::string name;
    IconObj() : Obj(ObjType::Icon) {}
};

static MESSAGEBOXHOOK g_boxHook = nullptr;
// The handle last given to SetCursor, null at the start and after SetCursor(nullptr). GetCursor
// then answers with the arrow.
static HCURSOR g_cursor = nullptr;

} // namespace datapop::user

using namespace datapop::user;

extern "C" {

// Gives a linked module a handle that ResourceModuleOf can turn back into the pointer. Registering
// the same module again returns its first handle. The pointer is kept, not the contents, so the
// module has to stay in place while its handle is used.
HINSTANCE RegisterResourceModule(const DpResourceModule *module) {
    if (!ValidModule(module))
        return nullptr;
    for (auto &[h, m] : g_linked)
        if (m == module)
            return reinterpret_cast<HINSTANCE>(h);
    // The first module gets 0x1001, the second 0x1011, the third 0x1021. The numbers stay unique
    // because entries are never taken out of the map.
    uintptr_t h = 0x1001 + 0x10 * g_linked.size(); // odd: never a heap address
    g_linked[h] = module;
    return reinterpret_cast<HINSTANCE>(h);
}

// Linked modules are tried first, and they were checked when they were registered. A handle that
// is not in the map is taken for a kernel library, and its exported symbol is checked on each
// call.
const DpResourceModule *ResourceModuleOf(HINSTANCE hInstance) {
    if (!hInstance)
        return nullptr;
    auto it = g_linked.find(reinterpret_cast<uintptr_t>(hInstance));
    if (it != g_linked.end())
        return it->second;
    // Otherwise a language module loaded by the kernel's LoadLibrary.
    auto *m = static_cast<const DpResourceModule *>(
        GetProcAddress(reinterpret_cast<HLIBRARY>(hInstance), DP_RESMODULE_SYMBOL));
    return ValidModule(m) ? m : nullptr;
}

// Returns the number of bytes copied, without the closing zero, and 0 when the module or the
// string is not found. A text that is too long is cut between characters: "é" takes two bytes, so
// with size 2 CopyOut steps back from 1 to 0 and leaves an empty string.
int LoadString(HINSTANCE hInstance, UINT id, LPSTR buf, int size) {
    if (!buf || size <= 0)
        return 0;
    // Emptied before the lookup, so that every later failure leaves a valid empty string in the
    // buffer.
    buf[0] = 0;
    const DpResourceModule *m = ResourceModuleOf(hInstance);
    if (!m)
        return 0;
    for (uint32_t i = 0; i < m->stringCount; i++)
        if (m->strings[i].id == id && m->strings[i].text)
            return CopyOut(m->strings[i].text, buf, size);
    return 0;
}

// The old hook is returned so that a caller can put it back afterwards; null brings the real box
// back.
MESSAGEBOXHOOK SetMessageBoxHook(MESSAGEBOXHOOK hook) {
    MESSAGEBOXHOOK old = g_boxHook;
    g_boxHook = hook;
    return old;
}

// Shows the box and runs the program's own message loop until it is finished, then returns the ID
// of the chosen button. Posted messages are still dispatched meanwhile, so windows, the owner
// included, can change while this call waits.
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT flags) {
    // Set before the hook is called, so a hook sees the default caption too. The hook also runs
    // before EnsureApp and needs no application object from here.
    if (!caption)
        caption = "Error";
    if (g_boxHook)
        return g_boxHook(owner, text, caption, flags);
    EnsureApp();
    // The owner may be a control inside a dialog; the box is attached to the top-level window
    // around it. An unknown or null handle gives a box without a parent.
    Window *ow = TopLevelOf(Win(owner));
    QWidget *parent = ow && ow->widget ? ow->widget->window() : nullptr;
    auto *box = new QMessageBox(parent);
    // The box must outlive its closing: the code after the loop still hides it and then deletes it
    // itself.
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->setWindowTitle(ToQt(caption));
    box->setText(ToQt(text));
    switch (flags & MB_ICONMASK) {
    case MB_ICONHAND:
        box->setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box->setIcon(QMessageBox::Question);
        break;
    case MB_ICONEXCLAMATION:
        box->setIcon(QMessageBox::Warning);
        break;
    case MB_ICONASTERISK:
        box->setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    struct B {
        QMessageBox::StandardButton qt;
        int id;
    };
    // The order counts: the default button is picked by its index here, the first entry is the
    // fallback answer, and the last one is tested for Cancel.
    std::vector<B> buttons;
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
        buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_ABORTRETRYIGNORE:
        buttons = {{QMessageBox::Abort, IDABORT},
                   {QMessageBox::Retry, IDRETRY},
                   {QMessageBox::Ignore, IDIGNORE}};
        break;
    case MB_YESNOCANCEL:
        buttons = {
            {QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNO:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
        break;
    case MB_RETRYCANCEL:
        buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    default:
        buttons = {{QMessageBox::Ok, IDOK}};
        break;
    }
    QMessageBox::StandardButtons all;
    for (auto &b : buttons)
        all |= b.qt;
    box->setStandardButtons(all);
    // Turns the default-button bits into an index: 0x100 gives 1, which is No in a Yes/No box. An
    // index past the end sets no default and leaves the choice to Qt.
    size_t def = (flags & MB_DEFMASK) >> 8;
    if (def < buttons.size())
        box->setDefaultButton(buttons[def].qt);
    if (flags & (MB_SYSTEMMODAL | MB_TASKMODAL) || !parent) {
        box->setWindowModality(Qt::ApplicationModal);
        if (flags & MB_SYSTEMMODAL)
            box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    } else {
        box->setWindowModality(Qt::WindowModal);
    }
    bool done = false;
    // The answer if no button is recorded, for instance when WM_QUIT ends the loop early: Cancel
    // where it is the last button, otherwise the first one, so OK for a plain box.
    int answer = buttons.back().id == IDCANCEL ? IDCANCEL : buttons.front().id;
    // Clicked buttons are compared by pointer with the box's standard buttons to find the ID. The
    // flag, the answer and the list are locals captured by reference, so they have to live as long
    // as the loop below runs. WakeQueue brings a waiting loop back to look at the flag.
    QObject::connect(box, &QMessageBox::finished, [&](int) {
        done = true;
        QAbstractButton *clicked = box->clickedButton();
        for (auto &b : buttons)
            if (clicked && clicked == box->button(b.qt))
                answer = b.id;
        WakeQueue();
    });
    // open() returns at once, where exec() would run Qt's own loop and leave the messages in our
    // queue undelivered.
    box->open();
    box->raise();
    box->activateWindow();
    QPointer<QWidget> owner = parent;
    RunModalLoop(done);
    box->hide();
    box->deleteLater();
    // The owner takes the keyboard back, as after a dialog: the window manager may give the
    // focus to another program's window when the box goes.
    if (owner && owner->isVisible() && !owner->isMinimized())
        owner->activateWindow();
    return answer;
}

static FILECHOOSERHOOK g_chooserHook = nullptr;

FILECHOOSERHOOK SetFileChooserHook(FILECHOOSERHOOK hook) {
    FILECHOOSERHOOK old = g_chooserHook;
    g_chooserHook = hook;
    return old;
}

// Asks for one existing file and writes its path to buf. FALSE means cancelled, ended by WM_QUIT
// or a path that does not fit; buf is then an empty string, since a path is never cut short. A
// hook replaces the whole dialog and gets neither the title nor the folder.
BOOL ChooseOpenFile(HWND owner, LPCSTR title, LPCSTR filters, LPCSTR folder, LPSTR buf, int size) {
    if (!buf || size <= 0)
        return FALSE;
    buf[0] = 0;
    if (g_chooserHook)
        return g_chooserHook(owner, filters, buf, size);
    EnsureApp();
    Window *ow = TopLevelOf(Win(owner));
    QWidget *parent = ow && ow->widget ? ow->widget->window() : nullptr;
    // Qt's own chooser, or the desktop's through its platform theme (the portal's on Wayland and
    // in sandboxes), run in our message loop as a message box is.
    auto *chooser = new QFileDialog(parent, ToQt(title), ToQt(folder), ToQt(filters));
    chooser->setFileMode(QFileDialog::ExistingFile);
    chooser->setAcceptMode(QFileDialog::AcceptOpen);
    chooser->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    bool done = false;
    QString chosen;
    // The name is taken over only on acceptance, so an empty string after the loop stands for
    // every other way out.
    QObject::connect(chooser, &QFileDialog::finished, [&](int result) {
        done = true;
        if (result == QDialog::Accepted && !chooser->selectedFiles().isEmpty())
            chosen = chooser->selectedFiles().first();
        WakeQueue();
    });
    chooser->open();
    RunModalLoop(done);
    chooser->hide();
    chooser->deleteLater();
    if (chosen.isEmpty())
        return FALSE;
    std::string path = QFile::encodeName(chosen).toStdString(); // the file system's own bytes
    // The closing zero needs a byte as well: with size 256 a path of 255 bytes fits and one of 256
    // is refused.
    if (path.size() >= size_t(size))
        return FALSE;
    std::memcpy(buf, path.c_str(), path.size() + 1);
    return TRUE;
}

// Null is refused and leaves the clipboard as it was; an empty string is passed on to it.
BOOL SetClipboardText(LPCSTR text) {
    EnsureApp();
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard || !text)
        return FALSE;
    clipboard->setText(ToQt(text));
    return TRUE;
}

BOOL MessageBeep(UINT) {
    EnsureApp();
    QApplication::beep();
    return TRUE;
}

// Knows the system cursors only, which are asked for by number and without a module. Each is made
// at its first request and then shared, so callers get the same handle every time.
HCURSOR LoadCursor(HINSTANCE hInstance, LPCSTR name) {
    EnsureApp();
    static std::map<uintptr_t, WORD> stock;
    if (hInstance || !IS_INTRESOURCE(name))
        return nullptr;
    uintptr_t id = reinterpret_cast<uintptr_t>(name);
    Qt::CursorShape shape;
    switch (id) {
    case 32512:
        shape = Qt::ArrowCursor;
        break;
    case 32513:
        shape = Qt::IBeamCursor;
        break;
    case 32514:
        shape = Qt::WaitCursor;
        break;
    case 32515:
        shape = Qt::CrossCursor;
        break;
    default:
        return nullptr;
    }
    // A new entry starts as 0, meaning not made yet. If AddObject finds no free number it also
    // returns 0, and the next call tries again.
    WORD &h = stock[id];
    if (!h) {
        auto *c = new CursorObj(shape);
        // Stock objects are numbered from the low end of the table, and DeleteObj leaves them
        // alone, so the cached number stays valid.
        c->stock = true;
        h = AddObject(c);
    }
    return Handle<HCURSOR>(h);
}

// Sets the pointer for the whole application and returns the previous handle. Qt keeps override
// cursors on a stack, and this code holds it to one entry: a wait cursor is pushed, a text cursor
// after it replaces it, and the arrow empties the stack so that widgets show their own cursors
// again.
HCURSOR SetCursor(HCURSOR cursor) {
    EnsureApp();
    HCURSOR old = g_cursor;
    g_cursor = cursor;
    auto *c = static_cast<CursorObj *>(GetObj(cursor, ObjType::Cursor));
    // Null hides the pointer, while a handle that is no cursor object falls back to the arrow.
    Qt::CursorShape shape = c ? c->shape : (cursor ? Qt::ArrowCursor : Qt::BlankCursor);
    if (shape == Qt::ArrowCursor) {
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    } else if (QApplication::overrideCursor()) {
        QApplication::changeOverrideCursor(QCursor(shape));
    } else {
        QApplication::setOverrideCursor(QCursor(shape));
    }
    FlushDisplay(); // seen at once, also when no events are handled for a while
    return old;
}

HCURSOR GetCursor(void) {
    return g_cursor ? g_cursor : LoadCursor(nullptr, IDC_ARROW);
}

// Keyed by the upper-cased name. The values are object numbers, which Handle turns back into
// handles.
static std::map<std::string, WORD> g_icons;

// Decodes the image, files it as a stock object and returns its handle, or null if the data cannot
// be read as an image. Registering a name again redirects later LoadIcon calls, while the earlier
// object stays in the table and its handle keeps working.
HICON RegisterIconResource(LPCSTR name, const void *data, size_t size) {
    EnsureApp();
    if (!name || !data)
        return nullptr;
    QImage img;
    if (!img.loadFromData(static_cast<const uchar *>(data), int(size)))
        return nullptr;
    auto *ic = new IconObj;
    ic->icon = QIcon(QPixmap::fromImage(img));
    ic->name = name;
    ic->stock = true;
    std::string key = name;
    for (auto &ch : key)
        ch = char(toupper((unsigned char)ch));
    WORD h = AddObject(ic);
    g_icons[key] = h;
    return Handle<HICON>(h);
}

// Numbers select the style's standard icons and strings select icons registered by name; the
// module is ignored in both cases. An unknown name gives null.
HICON LoadIcon(HINSTANCE, LPCSTR name) {
    EnsureApp();
    if (!name)
        return nullptr;
    if (IS_INTRESOURCE(name)) {
        static std::map<uintptr_t, WORD> stock;
        uintptr_t id = reinterpret_cast<uintptr_t>(name);
        QStyle::StandardPixmap sp;
        switch (id) {
        case 32512:
            sp = QStyle::SP_ComputerIcon;
            break;
        case 32513:
            sp = QStyle::SP_MessageBoxCritical;
            break;
        case 32514:
            sp = QStyle::SP_MessageBoxQuestion;
            break;
        case 32515:
            sp = QStyle::SP_MessageBoxWarning;
            break;
        case 32516:
            sp = QStyle::SP_MessageBoxInformation;
            break;
        default:
            return nullptr;
        }
        WORD &h = stock[id];
        if (!h) {
            auto *ic = new IconObj;
            // Taken from the style in use at the first request and kept; a later change of style
            // does not alter it.
            ic->icon = QApplication::style()->standardIcon(sp);
            ic->stock = true;
            h = AddObject(ic);
        }
        return Handle<HICON>(h);
    }
    std::string key = name;
    // The same folding as in RegisterIconResource; if the two differed, registered names would no
    // longer be found.
    for (auto &ch : key)
        ch = char(toupper((unsigned char)ch));
    auto it = g_icons.find(key);
    return it == g_icons.end() ? nullptr : Handle<HICON>(it->second);
}

} // extern "C"

namespace datapop::user {
// Gives an empty QIcon for null, unknown or wrongly typed handles, so callers can hand the result
// to Qt without a test.
QIcon IconOf(HICON h) {
    auto *ic = static_cast<IconObj *>(GetObj(h, ObjType::Icon));
    return ic ? ic->icon : QIcon();
}
} // namespace datapop::user
