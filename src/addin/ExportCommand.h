// What a click on "Export" does: the active Explorer's folder and selection, opened through the
// extension's MAPI session, shown in the export dialog.
#pragma once

#include "platform/com/Dispatch.h"

enum class ExportEntryPoint {
    Ribbon,     // any selection, also none, goes to the dialog
    CommandBar, // no selection ends the command with a message
};

// Runs the command with `application`, Outlook's Application called by name (none fails with
// E_POINTER). Errors are raised as Error::QnException (named after `file` and `function`) or
// QnComError; QnExportCommand shows them.
void QnRunExportCommand(IDispatch* application, ExportEntryPoint entry, const char* file,
                        const char* function);

// Runs the command and shows whatever escapes it, as both entry points do.
void QnExportCommand(IDispatch* application, ExportEntryPoint entry, const char* file, const char* function);
