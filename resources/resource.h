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
#define IDS_EXPORT_STOPPED 6045         // export dialog: first line of the result of a run stopped early
#define IDS_FILE_EXISTS_REPLACE 6046    // export dialog: the typed or remembered file exists (path)
#define IDS_EARLIER_FILE_KEPT 6047      // export run: after an error, the earlier file is unchanged
#define IDS_NO_FILE_CREATED 6048        // export run: after an error, there is no file
#define IDS_CANNOT_REPLACE_FILE 6049    // export run: the new file cannot take the earlier one's place (path)
#define IDS_OUTPUT_IS_STORE 6050        // export dialog: the path names the open data file (path)
#define IDS_OUTPUT_IS_SETTINGS 6051     // export dialog: the path names the settings file (path)
#define IDS_SETTINGS_NOT_SAVED 6052     // export dialog: the settings file cannot be written (path)
#define IDS_DEFINITION_INCOMPLETE 6053  // export dialog: a definition file that does not read whole (path)
#define IDS_SUMMARY_UNMAPPED 6054       // export dialog: characters the code page lacks (code page, count)
#define IDS_SUMMARY_EMPTY_ITEMS 6055    // export dialog: items left out, every column empty (count)
#define IDS_SUMMARY_UNREADABLE 6056     // export dialog: items that could not be read (count)
#define IDS_SUMMARY_WALK_ENDED 6057     // export dialog: the list of items ended early (reason)
#define IDS_SUMMARY_EMPTY_FIELDS 6058   // export dialog: user-defined columns empty in every item (names)
#define IDS_SUMMARY_UNREADABLE_VALUES 6059 // export dialog: values that could not be read (count)
#define IDS_SUMMARY_UNLISTED 6060       // export dialog: items the folder counts beyond its list (count)
#define IDS_SUMMARY_DAMAGED 6061        // export dialog: the store's account of a damaged folder (text)
#define IDS_SUMMARY_UNMAPPED_HINT 6062 // export dialog: after the count of characters the code page lacks
#define IDS_NAME_NOT_IN_CODE_PAGE 6063 // export dialog: fields whose names a file cannot hold (code page, names)
#define IDS_SUMMARY_BROKEN_PAIRS 6064 // export dialog: a UTF-8 file's "?" for halves of broken UTF-16 pairs (count)
#define IDS_TIME_ZONE_UNKNOWN 6070      // export dialog: the environment's TZ names no zone (its value)
// fernwick-export, the command line. A text with counts (UNMAPPED, NOT_SO_MANY_FOLDERS,
// SELECTED_BEYOND, INTERRUPTED, ALL_WRITTEN, INTERRUPTED_IN_FOLDER, ITEMS_WORD, FOLDERS_WORD, FILES_WORD,
// FOLDERS_FAILED, UNREADABLE, UNLISTED, EMPTY_ITEMS) has its forms for 2-4 and for other counts
// at the next two numbers.
#define IDS_CLI_TRY_HELP 6100
#define IDS_CLI_WARNING 6101
#define IDS_CLI_NOTE 6102
#define IDS_CLI_UNMAPPED 6103
#define IDS_CLI_ARG_NOT_IN_CODE_PAGE 6106
#define IDS_CLI_ONE_CHARACTER 6107
#define IDS_CLI_NO_LINE_BREAK 6108
#define IDS_CLI_SELECTED_POSITIONS 6109
#define IDS_CLI_SELECTED_TWICE 6110
#define IDS_CLI_KIND_NAMES 6111
#define IDS_CLI_NEEDS_VALUE 6112
#define IDS_CLI_PASSWORD_ON_LINE 6113
#define IDS_CLI_UNKNOWN_OPTION 6114
#define IDS_CLI_TAKES_NO_VALUE 6115
#define IDS_CLI_LANGUAGE_VALUES 6116
#define IDS_CLI_ALL_DEFINITION_FORM 6117
#define IDS_CLI_DEFINITION_KIND_TWICE 6118
#define IDS_CLI_DEFINITION_TWICE 6119
#define IDS_CLI_STORE_REQUIRED 6120
#define IDS_CLI_LIST_ALONE 6121
#define IDS_CLI_ALL_NOT_WITH 6122
#define IDS_CLI_ALL_NEEDS_FOLDER 6123
#define IDS_CLI_KIND_NEEDS_FOLDER 6124
#define IDS_CLI_NOTHING_TO_DO 6125
#define IDS_CLI_COLUMNS_AND_DEFINITION 6126
#define IDS_CLI_REMEMBER_STDOUT 6127
#define IDS_CLI_KEEP_AND_REPLACE 6128
#define IDS_CLI_NO_ENGLISH 6129
#define IDS_CLI_AND 6130
#define IDS_CLI_BAD_ENCODING 6131
#define IDS_CLI_REMEMBERED_LINE_BREAK 6132
#define IDS_CLI_SEPARATOR_IS_QUALIFIER 6133
#define IDS_CLI_QUALIFIER_IS_SEPARATOR 6134
#define IDS_CLI_REMEMBERED_SAME 6135
#define IDS_CLI_IS_A_FOLDER 6136
#define IDS_CLI_REMEMBER_ENCODING 6137
#define IDS_CLI_TZ_NO_ZONE 6138
#define IDS_CLI_SETTINGS_TOO_LARGE 6139
#define IDS_CLI_PASSWORD_TOO_LONG 6140
#define IDS_CLI_PASSWORD_EMPTY 6141
#define IDS_CLI_PASSWORD_PROMPT 6142
#define IDS_CLI_OUTPUT_IS_STORE 6143
#define IDS_CLI_OUTPUT_IS_READ 6144
#define IDS_CLI_THE_SETTINGS_FILE 6145
#define IDS_CLI_THE_DEFINITION_READ 6146
#define IDS_CLI_THE_CSV_OF_RUN 6147
#define IDS_CLI_THE_REMEMBERED_PATH 6148
#define IDS_CLI_NOT_A_STORE 6149
#define IDS_CLI_STORE_UNREADABLE 6150
#define IDS_CLI_GIVE_PASSWORD 6151
#define IDS_CLI_FAILED_SESSION 6152
#define IDS_CLI_FAILED_OPEN_STORE 6153
#define IDS_CLI_FOLDERS_BELOW 6154
#define IDS_CLI_NOT_SO_MANY_FOLDERS 6155
#define IDS_CLI_NO_SUCH_FOLDER 6158
#define IDS_CLI_FIRST_OF_FOLDERS 6159
#define IDS_CLI_FAILED_OPEN_FOLDER 6160
#define IDS_CLI_FAILED_STORE_ID 6161
#define IDS_CLI_FAILED_READ_FOLDERS 6162
#define IDS_CLI_DAMAGED_COLUMN 6163
#define IDS_CLI_FAILED_CONTENTS 6164
#define IDS_CLI_FAILED_READ_ITEMS 6165
#define IDS_CLI_SELECTED_BEYOND 6166
#define IDS_CLI_FAILED_SELECTION 6169
#define IDS_CLI_EMPTY_FIELD 6170
#define IDS_CLI_COLUMNS_LINE_BREAK 6171
#define IDS_CLI_NOT_A_STANDARD_FIELD 6172
#define IDS_CLI_COLUMN_NO_NAME 6173
#define IDS_CLI_COLUMN_TWICE 6174
#define IDS_CLI_NO_SUCH_FILE 6175
#define IDS_CLI_DEFINITION_TOO_LARGE 6176
#define IDS_CLI_REMEMBERED_EXISTS 6177
#define IDS_CLI_CANNOT_WRITE_DEFINITION 6178
#define IDS_CLI_INTERRUPTED 6179
#define IDS_CLI_ALL_WRITTEN 6182
#define IDS_CLI_INTERRUPTED_IN_FOLDER 6185
#define IDS_CLI_ITEMS_WORD 6188
#define IDS_CLI_FOLDERS_WORD 6191
#define IDS_CLI_FILES_WORD 6194
#define IDS_CLI_ALL_TOTAL 6197
#define IDS_CLI_FOLDERS_FAILED 6198
#define IDS_CLI_ALL_NOT_A_FOLDER 6201
#define IDS_CLI_ALL_CANNOT_CREATE 6202
#define IDS_CLI_FOLDER_NOT_OPENED 6203
#define IDS_CLI_FILE_NAME_CODE_PAGE 6204
#define IDS_CLI_IN_FOLDER 6205
#define IDS_CLI_NO_ITEM_READ 6206
#define IDS_CLI_EARLIER_KEPT 6207
#define IDS_CLI_NO_FILE_WRITTEN 6208
#define IDS_CLI_UNREADABLE 6209
#define IDS_CLI_WALK_ENDED 6212
#define IDS_CLI_UNLISTED 6213
#define IDS_CLI_UNREADABLE_CELL 6216
#define IDS_CLI_ITEM_SUBJECT 6217
#define IDS_CLI_EMPTY_ITEMS 6218
#define IDS_CLI_NO_ITEM_HAS_FIELD 6221
#define IDS_CLI_HIVE_UNREADABLE 6222
#define IDS_CLI_BOM_NEEDS_UTF8 6223
#define IDS_CLI_HELP_FIRST 6230
#define IDS_CLI_HELP_LAST 6249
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
// Styles of windows, dialogs and controls (the published values).
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_APPWINDOW 0x00040000L
#define WS_EX_CLIENTEDGE 0x00000200L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_FIXEDSYS 0x0008L
#define DS_CENTER 0x0800L
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)
#define SS_LEFT 0x0L
#define SS_CENTER 0x1L
#define SS_RIGHT 0x2L
#define SS_BITMAP 0xEL
#define SS_ETCHEDHORZ 0x10L
#define SS_NOTIFY 0x100L
#define SS_CENTERIMAGE 0x200L
#define SS_REALSIZEIMAGE 0x800L
#define ES_LEFT 0x0L
#define ES_AUTOHSCROLL 0x80L
#define BS_PUSHBUTTON 0x0L
#define BS_DEFPUSHBUTTON 0x1L
#define BS_AUTOCHECKBOX 0x3L
#define CBS_DROPDOWNLIST 0x3L
#define LVS_REPORT 0x0001L
#define LVS_SHOWSELALWAYS 0x0008L
#define LVS_SORTASCENDING 0x0010L
#define LVS_EDITLABELS 0x0200L
#define LVS_NOCOLUMNHEADER 0x4000L
#define LVS_NOSORTHEADER 0x8000L
#define PBS_SMOOTH 0x01L
#define IDOK 1
#define IDCANCEL 2
#define IDC_STATIC (-1)
#define RT_MANIFEST 24
#endif

// ---- dialog templates and their controls ---------------------------------------------------------
#define IDD_EXPORT 6001        // the export dialog
#define IDD_AVAIL_FIELDS 6002  // the field chooser
#define IDD_PROGRESS 6003      // the progress window (in QnRes.dll and QnResEN.dll)
#define IDD_OPTIONS 6021       // the options dialog
#define IDD_ABOUT 6024         // the about box

// the progress window
#define IDC_PROGRESS_BAR 6010
#define IDC_PROGRESS_STATUS 6011
#define IDC_PROGRESS_TITLE 6012
// the options dialog
#define IDC_SEPARATOR 6002
#define IDC_QUALIFIER 6003
#define IDC_REPLACE_LINE_BREAKS 6026
#define IDC_LINE_BREAK_REPLACEMENT 6027
#define IDC_FILE_ENCODING 6032
// the about box
#define IDC_ABOUT_LINK 6019
#define IDC_ABOUT_VERSION 6020
// the export dialog
#define IDC_FIELD_LIST 6004
#define IDC_ADD_FIELDS 6005
#define IDC_REMOVE_FIELDS 6006
#define IDC_CSV_PATH 6013
#define IDC_BROWSE 6014
#define IDC_SCOPE 6015
#define IDC_MAKER_LINK 6019
#define IDC_VERSION 6020
#define IDC_MOVE_UP 6021
#define IDC_MOVE_DOWN 6022
#define IDC_ITEM_COUNT 6024
#define IDC_OPTIONS 6025
#define IDC_SAVE_DEFINITION 6028
#define IDC_LOAD_DEFINITION 6029
#define IDC_SHARING_LINK 6030
#define IDC_DOWNLOADS_LINK 6031
// the field chooser
#define IDC_ADD_USER_FIELD 6005
#define IDC_AVAIL_LIST 6008
#define IDC_RESCAN 6009
#define IDC_USER_FIELD_NAME 6017
#define IDC_HIDE_CHOOSER 6023

// ---- pictures --------------------------------------------------------------------------------------
#define IDB_MAPPING_ROW 6005   // a row of the export dialog's field list
#define IDB_STANDARD_FIELD 6006
#define IDI_EXPORT_DIALOG 6007 // the export dialog's large icon
#define IDB_USER_FIELD 6010
#define IDB_REMOVE 6015
#define IDB_MOVE_UP 6017
#define IDB_MOVE_DOWN 6018
#define IDB_EXPORT 6019
#define IDB_ABOUT 6020
#define IDB_OPTIONS 6023
#define IDI_ADD_FIELDS 6029
#define IDB_COMMAND_BAR 6035   // the command-bar button face (always from the add-in's own file)
#define IDI_RIBBON_EXPORT 6036

// ---- the add-in's COM server -------------------------------------------------------------------
#define IDR_QNFERNWICKEXT 6035   // REGISTRY: the application identifier
#define IDR_QNFERNWICKADDIN 6036 // REGISTRY: the add-in class and its program identifiers
#define IDR_RIBBON_XML 4         // XML: the Explorer ribbon's custom UI
