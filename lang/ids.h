/* ids.h - the numbers the program and its language modules share: the control IDs of each
   dialog template, the string numbers of the message texts, and the record window's system
   menu entries. A template places a control by its ID; the program finds it by the same one.
   Plain C, like a resource header. */
#pragma once

/* "CTRLX": the record window. */
#define IDC_SEARCHTEXT 256  /* edit field: the search text */
#define IDC_RECORDS 257     /* list box: hits (list view) or one record's fields (structure view) */
#define IDC_SEARCH 258      /* button */
#define IDC_VIEW 259        /* button "Liste"/"Struktur": switches the view */
#define IDC_PREVIOUS 260    /* button: previous hit */
#define IDC_NEXT 261        /* button: next hit */
#define IDC_HITCOUNT 262    /* static: hits found */
#define IDC_RECORDCOUNT 263 /* static: records of the database */
#define IDC_DATAFILE 264    /* static: the data file's path */
#define IDC_NEWMACRO 265    /* button */
#define IDC_EDITMACRO 266   /* button */
#define IDC_MACROS 267      /* combo box: macro names */
#define IDC_DATABASE 268    /* button: the database selection */
#define IDC_LABEL1 269      /* labels "Found:", "Records:", "Database:" */
#define IDC_LABEL2 270
#define IDC_LABEL3 271
#define IDC_FIELDSCROLL 273 /* scroll bar: the current field */
#define IDC_FIELDNAME 274   /* static: the current field's name */
#define IDC_COPY 275        /* button: the expanded record to the clipboard instead of typed */
/* Quick search: every field searched as the text is typed. */
#define IDC_QUICKTEXT 280   /* edit: the words */
#define IDC_QUICKHITS 281   /* list box: the hits, some fields as columns */
#define IDC_PREVIEW 282     /* static: what OK types with the current macro and hit */
#define IDC_QUICKSTATUS 283 /* static: "No record holds ..." */
#define IDC_QUICKLABEL 284

/* "SETHOTKEY": the hotkey. */
#define IDC_HOTKEYTEXT 256     /* static: the hotkey's name */
#define IDC_HOTKEYBUTTON 20480 /* + index of the hotkey key table */

/* "INFO": the program information. */
#define IDC_PICTURE 100 /* the picture's frame */

/* "MACRO": the macro editor. */
#define IDC_MACRONAMES 256   /* combo box with edit field: the current macro's name */
#define IDC_MACROTEXT 257    /* multi-line edit field: the current macro's text */
#define IDC_FIELDNAMES 258   /* combo box: field names of the open database */
#define IDC_INSERTTAB 259    /* button: a Tab at the caret (Ctrl+Tab) */
#define IDC_INSERTLINE 260   /* button: a line end at the caret */
#define IDC_MACROPREVIEW 261 /* static: the text typed for the current record */
#define IDC_MACROWARN 262    /* static: field words that match no field */

/* "DBSELECT": the database selection. */
#define IDC_DB_DRIVERS 256  /* list box: display names, in directory order (not sorted) */
#define IDC_DB_FILENAME 257 /* edit field: data file name or pattern */
#define IDC_DB_FILES 258    /* list box: data files matching the pattern */
#define IDC_DB_DIRS 259     /* list box: subdirectories and the way up */
#define IDC_DB_PATH 260     /* static: the current directory */

/* "TABLES": the table or view of a database file. */
#define IDC_TABLELIST 256 /* list box: the file's tables and views, in the driver's order */

/* "SEARCH": a search's progress. */
#define IDC_SW_FILENAME 256
#define IDC_SW_RECORDCOUNT 257
#define IDC_SW_FRAME 258 /* the progress bar is drawn into this frame */
#define IDC_SW_TEXT 259
#define IDC_SW_HITS 260

/* Labels nobody addresses. */
#define IDC_NONE 0xFFFF

/* The record window's system menu entries. */
#define IDM_HOTKEY 8192
#define IDM_INFO 8193
/* The tray icon's menu (besides IDC_DATABASE, IDM_HOTKEY and IDM_INFO). */
#define IDM_AUTOSTART 8194    /* "start with the desktop", checked while the entry exists */
#define IDM_QUIT 8195         /* ends the program */
#define IDM_TRAYDATABASE 8196 /* the database's file name, greyed */
#define IDM_DBSELECT 8197     /* the database selection by type and folder, for every type */

/* String numbers of the message texts (printf style, at most one argument). */
#define IDS_CANTOPEN 4097      /* file path: index file cannot be opened/created; driver refused */
#define IDS_NODRIVER 4098      /* driver path: no such file */
#define IDS_NODATABASE 4099    /* database path: no such file */
#define IDS_NOMEMORY 4101      /* "(db1)", "(db2)", "(ST1)" */
#define IDS_RUNNING 4102       /* second instance */
#define IDS_EMPTYLIST 4103     /* the entry of an empty file list in "DBSELECT" */
#define IDS_FIELDLIST 4104     /* the text of the field-name box in "MACRO" */
#define IDS_TOOLARGE 4105      /* file path: longer than its driver's locators reach */
#define IDS_DEFAULTFIELD 4106  /* field number: the name of a field its file does not name */
#define IDS_TRAY_DATABASE 4110 /* tray menu entries */
#define IDS_TRAY_HOTKEY 4111
#define IDS_TRAY_AUTOSTART 4112
#define IDS_TRAY_QUIT 4113
#define IDS_FIRSTRUN 4114      /* hotkey name: how to call the program up, shown at the first run */
#define IDS_FIRSTRUN_TRAY 4115 /* the same where a tray icon is shown */
#define IDS_NORECORD 4132      /* search text: quick search found nothing */
#define IDS_BESTHITS 4135      /* hits listed, hits found: quick search lists the best */
#define IDS_KEYNAMES 4116      /* the 21 keys of the hotkey table, separated by "|" */
#define IDS_VIEW_LIST 4117     /* the record window's view button: to the list view */
#define IDS_VIEW_STRUCTURE 4118 /* and back to the structure view */
#define IDS_STARTER_OFFER 4119  /* database name, then the macros made: keep them? */
#define IDS_STARTER_NAMES 4120  /* the starter macros' names: address|name|e-mail|form */
#define IDS_NOMACRO 4121        /* the macro box while no macro is chosen: why OK is disabled */
#define IDS_EMPTYMACRO 4122     /* the macro editor's OK with an empty text */
#define IDS_DOUBTFUL 4123       /* the doubtful field words, one a line: save anyway? */
#define IDS_NOFIELD 4124        /* a field word: it matches no field, nothing is typed */
#define IDS_SHORTFIELD 4125     /* a field word, the field it types: only its first letters match */
#define IDS_CHOOSEFILE 4126     /* the file chooser's title */
#define IDS_ALLDATABASES 4127   /* its filter of every type the drivers read */
#define IDS_ALLFILES 4128       /* its filter of every file */
#define IDS_NODRIVERFOR 4129    /* file path: no driver reads files of its kind or name */
#define IDS_ISFOLDER 4130       /* path: a folder where a data file was wanted */
#define IDS_DBSELECT 4131       /* the record window's menu entry for the selection by type */
#define IDS_FILECHANGED 4133    /* file path: the data file changed while it was read */
#define IDS_REASON 4134         /* the heading of a driver's or server's reason in a message */
