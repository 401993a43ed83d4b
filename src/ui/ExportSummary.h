// What an export's file lacks, told after the run: characters the code page could not hold,
// items left out because every column was empty, items and values that could not be read, the
// list of items ending early, and user-defined columns that no item filled. The export dialog
// shows it under the count, in the user's language; the command line tells the same as
// warnings.
#pragma once

#include <string>
#include <vector>

#include "platform/win/WinTypes.h"

class CExporter;
class CExportedPropsMappings;
class QnFolderMessages;
class QnIMAPIFolder;

struct ExportSummary {
    unsigned long long unmapped = 0; // characters written as the default character
    UINT codePage = 0;               // the file's code page (CP_UTF8: "?" only for broken UTF-16 pairs)
    LONG emptyItems = 0;
    ULONG unreadableItems = 0;
    ULONG unreadableValues = 0;
    ULONG unlistedItems = 0; // the folder's own count beyond the items its list holds
    std::string walkError;   // ANSI; why the list of items ended early
    std::string damage;      // ANSI; the store's account of what it could not read of the folder
    std::vector<std::string> emptyUserFields;

    bool Lacks() const {
        return unmapped || emptyItems || unreadableItems || unreadableValues || unlistedItems ||
               !walkError.empty() || !damage.empty() || !emptyUserFields.empty();
    }
};

// The summary of a run that ended normally (a cancel included): the exporter's counts, the walk
// behind its enumeration (when there is one), the run's mappings and the characters counted.
ExportSummary SummaryOfRun(const CExporter& exporter, const QnFolderMessages* walk,
                           const CExportedPropsMappings& mappings, unsigned long long unmapped);

// The store's account of what it could not read of `folder` (an Outlook data file's damaged list
// of items, and what stood in for it); empty when it gives none, as Outlook's own stores do.
std::string FolderDamageText(const QnIMAPIFolder& folder);

// One line per thing the file lacks, from the resources in use; empty when it lacks nothing.
std::string ExportSummaryText(const ExportSummary& summary);
