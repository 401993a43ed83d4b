// Resource identifiers of the add-in, shared by its resource scripts (the Polish resources in
// QnFernwickExt.rc, the English ones in ResEN.rc) and by the code that loads them.
// The numbers are fixed: the English module must use the same ones.
#pragma once

// ---- string table -------------------------------------------------------------------------------
#define IDS_FIELD_NAME_COLUMN 6008      // field chooser: title of its only column
#define IDS_EXPORTED_MANY 6010          // export dialog: result for n items, "elementów" form
#define IDS_EXPORT_UNKNOWN_ERROR 6011   // export dialog: an unexpected error of the export run
#define IDS_EXPORTING_DATA 6012         // export run: progress title
#define IDS_OUTLOOK_FIELD_NAME 6013     // mapping list: heading of column 0
#define IDS_CSV_FIELD_NAME 6014         // mapping list: heading of column 1
#define IDS_SCANNING_FOLDER 6015        // folder scan for user-defined fields: progress title
#define IDS_NO_CSV_PATH 6016            // export run: the CSV path is empty
#define IDS_NO_FIELDS 6017              // export run: no fields chosen for the folder kind
#define IDS_FIELD_EXISTS 6018           // field chooser: the typed user-defined field is listed
#define IDS_NO_ITEMS 6019               // export run: fewer than one item to export
#define IDS_CSV_NAME_EXISTS 6020        // mapping list: duplicate CSV column name
#define IDS_ABOUT_MENU 6021             // export dialog: system menu item of the about box
#define IDS_HOME_URL 6022               // export and about dialogs: the maker's home page
#define IDS_SCOPE_ALL 6023              // export dialog: scope combo, index 0
#define IDS_SCOPE_SELECTED 6024         // export dialog: scope combo, index 1
#define IDS_SEPARATOR_SEMICOLON 6025    // options dialog: separator combo, index 0
#define IDS_SEPARATOR_COMMA 6026        // options dialog: separator combo, index 1
#define IDS_SEPARATOR_TAB 6027          // options dialog: separator combo, index 3
#define IDS_QUALIFIER_APOSTROPHE 6028   // options dialog: qualifier combo, index 0
#define IDS_QUALIFIER_QUOTE 6029        // options dialog: qualifier combo, index 1
#define IDS_CANNOT_OPEN_FILE 6032       // export run: the CSV file cannot be opened (path)
#define IDS_ITEM_ONE 6033               // export dialog: item count word for 1
#define IDS_ITEM_MANY 6034              // export dialog: item count word, "elementów" form
#define IDS_DEFINITION_WRONG_KIND 6035  // export dialog: definition file of another folder kind
#define IDS_DEFINITION_INVALID 6036     // export dialog: unreadable definition file
#define IDS_CANNOT_EXPORT_FOLDER 6037   // export command: the Explorer offers no selection
#define IDS_SHARING_URL 6038            // export dialog: page about sharing Outlook folders
#define IDS_DOWNLOADS_URL 6039          // export dialog: page of free programs
#define IDS_ITEM_FEW 6041               // export dialog: item count word, "elementy" form
#define IDS_EXPORTED_ONE 6042           // export dialog: result for 1 item
#define IDS_EXPORTED_FEW 6043           // export dialog: result for n items, "elementy" form
#define IDS_CANNOT_WRITE_FILE 6044      // export run: a write to the CSV file failed (path)
#ifndef AFX_IDS_APP_TITLE
#define AFX_IDS_APP_TITLE 57344 // the application's title, the caption of its message boxes
#endif

// ---- version ------------------------------------------------------------------------------------
#define QN_VERSION_MAJOR 1
#define QN_VERSION_MINOR 0
#define QN_VERSION_BUILD 0
#define QN_VERSION_REVISION 0
#define QN_VERSION_TEXT "1.0.0.0"

// ---- for the resource compiler only ---------------------------------------------------------------
#ifdef RC_INVOKED
#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define LANG_POLISH 0x15
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_ENGLISH_US 0x01
#define VS_FFI_FILEFLAGSMASK 0x3FL
#define VOS_NT_WINDOWS32 0x40004L
#define VFT_DLL 0x2L
#define VFT2_UNKNOWN 0x0L
#endif
