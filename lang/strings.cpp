// The message texts. Each takes at most one argument, a text for %s.
#include "ids.h"
#include "langmodule.h"

// Pairs each message ID with its English text and then its German one, joined by Tr, for the
// export table in module.cpp to hand out by address and count. Both texts of an entry need the
// same number of %s in the same order, because a plain %s carries no position: "The best %s of %s
// hits" and "Die besten %s von %s Treffern" both take the shown number first, then the total.
// Texts divided by | are lists whose parts correspond by place, so IDS_KEYNAMES has 21 names in
// either language, and dropping or moving one in a single language would shift the names after it.
const DpStringEntry LangStrings[] = {
    {IDS_CANTOPEN, Tr({"Can't open or create the file <%s> !", "Die Datei <%s> kann nicht geö"
                                                               "ffnet oder angelegt werden !"})},
    {IDS_NODRIVER, Tr({"Can't find the driver <%s> !", "Der Treiber <%s> wurde nicht gefunden !"})},
    {IDS_NODATABASE,
     Tr({"Can't find the database <%s> !", "Die Datenbank <%s> wurde nicht gefunden !"})},
    {IDS_NOMEMORY, Tr({"Not enough memory %s !", "Nicht genügend Speicher %s !"})},
    {IDS_RUNNING, Tr({"DATAPOP is already running !", "DATAPOP läuft bereits !"})},
    {IDS_TOOLARGE, Tr({"The file <%s> is too large for this format !",
                       "Die Datei <%s> ist zu groß für dieses Format !"})},
    {IDS_FILECHANGED, Tr({"The file <%s> changed while it was read: what was found may be "
                          "incomplete. Search again.",
                          "Die Datei <%s> hat sich beim Lesen geändert: das Gefundene ist "
                          "womöglich unvollständig. Bitte erneut suchen."})},
    {IDS_DEFAULTFIELD, Tr({"Field %s", "Feld %s"})},
    {IDS_NORECORD, Tr({"No record holds \u201c%s\u201d", "Kein Datensatz enthält \u201e%s\u201c"})},
    {IDS_BESTHITS, Tr({"The best %s of %s hits", "Die besten %s von %s Treffern"})},
    {IDS_TRAY_DATABASE, Tr({"&Database...", "&Datenbank..."})},
    {IDS_TRAY_HOTKEY, Tr({"&Hotkey...", "&Hotkey..."})},
    {IDS_TRAY_AUTOSTART, Tr({"&Start with the desktop", "Mit dem Desktop &starten"})},
    {IDS_TRAY_QUIT, Tr({"&Quit", "&Beenden"})},
    {IDS_FIRSTRUN, Tr({"DATAPOP now runs in the background. Press %s in any application to "
                       "call up the record window.",
                       "DATAPOP läuft jetzt im Hintergrund. Drücken Sie"
                       " %s in einem beliebigen Programm, um das Datensatzfenster "
                       "aufzurufen."})},
    {IDS_FIRSTRUN_TRAY,
     Tr({"DATAPOP now runs in the background. Press %s in any application, or click its icon "
         "in the panel, to call up the record window.",
         "DATAPOP läuft jetzt im Hintergrund. Drücken Sie"
         " %s in einem beliebigen Programm oder klicken Sie auf sein Symbol in der "
         "Leiste, um das Datensatzfenster aufzurufen."})},
    {IDS_KEYNAMES, Tr({"F1|F2|F3|F4|F5|F6|F7|F8|F9|F10|F11|F12|Insert|Home|Page Up|Clear|End|"
                       "Page Down|Shift|Alt|Ctrl",
                       "F1|F2|F3|F4|F5|F6|F7|F8|F9|F10|F11|F12|Einfg|Pos1|Bild auf|Clear|Ende|"
                       "Bild ab|Umschalt|Alt|Strg"})},
    {IDS_EMPTYLIST, Tr({"< empty >", "< leer >"})},
    {IDS_FIELDLIST, Tr({"Field names", "Feldnamen"})},
    {IDS_VIEW_LIST, Tr({"List", "Liste"})},
    {IDS_VIEW_STRUCTURE, Tr({"Fields", "Struktur"})},
    // Two arguments: the database's file name, then the macros, one a line.
    {IDS_STARTER_OFFER,
     Tr({"None of your macros fits the fields of %s yet. DATAPOP has made these from them:\n\n"
         "%s\nKeep them? You can change them with \"Edit macro...\" at any time.",
         "Keines Ihrer Makros passt zu den Feldern von %s. DATAPOP hat daraus diese gemacht:\n\n"
         "%s\nBehalten? Mit \"Makro ändern...\" können Sie sie jederzeit anpassen."})},
    {IDS_STARTER_NAMES,
     Tr({"Address|Name|E-mail|Form (Tab)", "Anschrift|Name|E-Mail|Formular (Tab)"})},
    {IDS_EMPTYMACRO, Tr({"The macro has no text yet: choose fields from \"Field names\" or type "
                         "them, with \"literal text\" in quotes.",
                         "Das Makro hat noch keinen Text: Felder aus \"Feldnamen\" wählen oder "
                         "eintippen, \"festen Text\" in Anführungszeichen."})},
    {IDS_DOUBTFUL, Tr({"%s\nSave the macro anyway?", "%s\nDas Makro trotzdem speichern?"})},
    {IDS_NOFIELD, Tr({"%s is no field: nothing is typed for it.",
                      "%s ist kein Feld: dafür wird nichts getippt."})},
    {IDS_SHORTFIELD, Tr({"%s is no field: it types %s.", "%s ist kein Feld: es tippt %s."})},
    {IDS_CHOOSEFILE, Tr({"Open database", "Datenbank öffnen"})},
    {IDS_ALLDATABASES, Tr({"All databases", "Alle Datenbanken"})},
    {IDS_ALLFILES, Tr({"All files", "Alle Dateien"})},
    {IDS_NODRIVERFOR,
     Tr({"No driver reads the file <%s> !", "Kein Treiber liest die Datei <%s> !"})},
    {IDS_ISFOLDER,
     Tr({"<%s> is a folder, not a database !", "<%s> ist ein Ordner, keine Datenbank !"})},
    {IDS_DBSELECT, Tr({"Database by &type...", "Datenbank nach &Typ..."})},
    {IDS_REASON, Tr({"The driver says:", "Der Treiber meldet:"})},
    {IDS_NOMACRO, Tr({"(no macro yet: New macro...)", "(noch kein Makro: Neues Makro...)"})},
};
const uint32_t LangStringCount = sizeof LangStrings / sizeof LangStrings[0];
