// starter.cpp - the record window's offer of starter macros: when no macro of the list fits the
// open database (the first run, another database), the macros made from its field names are
// shown, and kept when the user says so.
#include <cstring>
#include <set>
#include <string>

#include "datapop/kernel.h"
#include "hostui.h"
#include "macrocombo.h"
#include "macrolist.h"
#include "shell.h"
#include "starter.h"

namespace {

// The databases offered this run, so that "No" is not asked again at every pop-up.
std::set<std::string> OfferedDatabases;

std::vector<std::string> Split(const std::string &text, char separator) {
    std::vector<std::string> parts(1);
    for (char c : text)
        if (c == separator)
            parts.emplace_back();
        else
            parts.back() += c;
    return parts;
}

// "%s" in format replaced by the arguments in turn.
std::string Format(const std::string &format, const std::vector<std::string> &args) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i)
        if (format.compare(i, 2, "%s") == 0 && next < args.size()) {
            out += args[next++];
            ++i;
        } else {
            out += format[i];
        }
    return out;
}

// A macro's text on one line of the offer: line ends as " / ", tabs as " ⇥ ".
std::string Shown(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            if (i + 1 < text.size())
                out += " / ";
        } else if (text[i] == '\t') {
            out += " \u21e5 ";
        } else {
            out += text[i];
        }
    return out;
}

bool NameTaken(const std::string &name) {
    for (int i = 0; const MACRO *m = MacroAtIndex(i); ++i)
        if (name == m->Name)
            return true;
    return false;
}

// The name, or with " 2", " 3"... when a macro of another database has it already.
std::string FreeName(const std::string &name) {
    std::string candidate = name.substr(0, MACRO_NAME_CHARS);
    for (int n = 2; NameTaken(candidate) && n < 100; ++n) {
        std::string suffix = " " + std::to_string(n);
        candidate = name.substr(0, MACRO_NAME_CHARS - suffix.size()) + suffix;
    }
    return candidate;
}

bool AnyMacroFits() {
    for (int i = 0; const MACRO *m = MacroAtIndex(i); ++i)
        if (MacroFitsFields(m->Text, RecWin.FieldNames))
            return true;
    return false;
}

} // namespace

bool OfferStarterMacros(HWND recordWindow) {
    const char *path = CurrentDatabasePath();
    if (!RecWin.Db || !OfferedDatabases.insert(path).second || AnyMacroFits())
        return false;
    std::vector<StarterMacro> macros = MakeStarterMacros(RecWin.FieldNames);
    if (macros.empty())
        return false;
    std::vector<std::string> names = Split(DialogString(IDS_STARTER_NAMES, ""), '|');
    auto nameOf = [&](StarterKind kind) {
        size_t k = size_t(kind);
        return k < names.size() && !names[k].empty() ? names[k] : std::to_string(k + 1);
    };
    std::string list;
    for (const StarterMacro &m : macros)
        list += nameOf(m.Kind) + ": " + Shown(m.Text) + "\n";
    const char *slash = std::strrchr(path, '/');
    std::string text =
        Format(DialogString(IDS_STARTER_OFFER, "%s\n\n%s"), {slash ? slash + 1 : path, list});
    if (MessageBox(recordWindow, text.c_str(), "DATAPOP", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;
    int first = MacroCount();
    for (const StarterMacro &m : macros) {
        MACRO *macro = NewMacro(path);
        if (!macro)
            break;
        SetMacroName(macro, FreeName(nameOf(m.Kind)).c_str());
        SetMacroText(macro, m.Text.c_str());
    }
    SetCurrentMacroIndex(int16_t(first));
    if (!SaveMacroFile(Shell.MacroFilePath))
        ShowMessage(IDS_CANTOPEN, Shell.MacroFilePath);
    FillMacroNames(GetDlgItem(recordWindow, IDC_MACROS));
    return true;
}

void ShowMacroHint(HWND recordWindow) {
    if (!CurrentMacro())
        SetDlgItemText(recordWindow, IDC_MACROS,
                       DialogString(IDS_NOMACRO, "(New macro...)").c_str());
}

// ---- the macro last used over each application ----

namespace {

constexpr const char *kAppMacrosSection = "APPMACROS"; // window class = macro name

std::string TargetClass() {
    char cls[256] = "";
    ForeignWindowClass(Hotkey.Target, cls, sizeof cls);
    return cls;
}

} // namespace

void ChooseMacroForTarget(HWND recordWindow) {
    std::string cls = TargetClass();
    if (cls.empty())
        return;
    std::string name = GetProfileStr(kAppMacrosSection, cls.c_str());
    for (int i = 0; const MACRO *m = MacroAtIndex(i); ++i)
        if (!name.empty() && name == m->Name) {
            SetCurrentMacroIndex(int16_t(i));
            SendDlgItemMessage(recordWindow, IDC_MACROS, CB_SETCURSEL, WPARAM(i), 0);
            return;
        }
}

void RememberMacroForTarget() {
    std::string cls = TargetClass();
    const MACRO *current = CurrentMacro();
    if (!cls.empty() && current && GetProfileStr(kAppMacrosSection, cls.c_str()) != current->Name)
        WriteProfileString(kAppMacrosSection, cls.c_str(), current->Name);
}
