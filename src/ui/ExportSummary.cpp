/*
 * Turns the counters and errors left by an export into lines of text. SummaryOfRun copies the
 * figures from the exporter, the folder walk and the field mappings into a plain struct, which
 * ExportSummaryText renders without going back to them. The folder's damage text is read
 * separately by FolderDamageText, since SummaryOfRun does not set it. A problem that did not occur
 * adds no line, so a run with nothing to tell gives an empty string.
 */
#include "ui/ExportSummary.h"

#include <cstdio>

#include "catalogue/ExportedPropsMappings.h"
#include "engine/Exporter.h"
#include "engine/QnFolderMessages.h"
#include "mapi/QnMAPIWrappers.h"
#include "mapi/QnException.h"
#include "platform/mapi/QnPstProvider.h"
#include "platform/win/WinNls.h"
#include "resources/resource.h"
#include "ui/ResourceText.h"

namespace {

// Measures first, then prints: a text of 5 characters gets a buffer of 6 for the terminating null,
// cut back to 5 afterwards. The arguments go to snprintf as they are, so their types and order
// must match the conversions in the resource string.
template <class... Args> std::string Formatted(UINT id, Args... args) {
    const std::string pattern = LoadStringText(id);
    const int size = std::snprintf(nullptr, 0, pattern.c_str(), args...);
    if (size <= 0) return pattern;
    std::string out(static_cast<size_t>(size) + 1, '\0');
    std::snprintf(out.data(), out.size(), pattern.c_str(), args...);
    out.resize(static_cast<size_t>(size));
    return out;
}

} // namespace

ExportSummary SummaryOfRun(const CExporter& exporter, const QnFolderMessages* walk,
                           const CExportedPropsMappings& mappings, unsigned long long unmapped) {
    ExportSummary summary;
    summary.unmapped = unmapped;
    const UINT page = exporter.FileCodePage();
    // CP_ACP is resolved to its real number, so the text can name it, and a system whose ANSI code
    // page is UTF-8 takes the UTF-8 branch in ExportSummaryText.
    summary.codePage = page == CP_ACP ? GetACP() : page;
    summary.emptyItems = exporter.GetEmptyCount();
    summary.unreadableItems = exporter.GetUnopenedCount();
    summary.unreadableValues = static_cast<ULONG>(exporter.GetUnreadableCells().size());
    summary.unlistedItems = exporter.GetUnlistedCount();
    if (walk) summary.walkError = walk->GetWalkErrorText();
    // Only a run that wrote or weighed items can say that none had a field.
    const std::vector<LONG>& counts = exporter.GetColumnValueCounts();
    if (exporter.GetExportedCount() + exporter.GetEmptyCount() > 0 && !exporter.WasStopped()) {
        size_t k = 0;
        // Counts are paired with mappings by position, so both must be in the same order; the
        // shorter one ends the loop.
        for (auto it = mappings.begin(); it != mappings.end() && k < counts.size(); ++it, ++k)
            if (counts[k] == 0 && it->first.IsUserDefined()) summary.emptyUserFields.push_back(it->second);
    }
    return summary;
}

std::string FolderDamageText(const QnIMAPIFolder& folder) {
    QnSPropValue v;
    // A success code is not enough: the tag also carries the value's type, and lpszW may be read
    // only when that matches.
    if (folder.IsEmpty() || FAILED(folder.GetOneProp(PR_QN_DAMAGE, v)) || !v.Get() ||
        v->ulPropTag != PR_QN_DAMAGE || !v->Value.lpszW)
        return {};
    return QnWideToAnsi(QnWideStringView(v->Value.lpszW));
}

std::string ExportSummaryText(const ExportSummary& s) {
    std::vector<std::string> lines;
    if (!s.damage.empty())
        lines.push_back(Formatted(IDS_SUMMARY_DAMAGED, Error::TrimBlanks(s.damage).c_str()));
    if (s.unreadableItems)
        lines.push_back(Formatted(IDS_SUMMARY_UNREADABLE, static_cast<long>(s.unreadableItems)));
    if (s.unlistedItems) lines.push_back(Formatted(IDS_SUMMARY_UNLISTED, static_cast<long>(s.unlistedItems)));
    if (!s.walkError.empty())
        lines.push_back(Formatted(IDS_SUMMARY_WALK_ENDED, Error::TrimBlanks(s.walkError).c_str()));
    if (s.unreadableValues)
        lines.push_back(Formatted(IDS_SUMMARY_UNREADABLE_VALUES, static_cast<long>(s.unreadableValues)));
    if (s.emptyItems) lines.push_back(Formatted(IDS_SUMMARY_EMPTY_ITEMS, static_cast<long>(s.emptyItems)));
    if (!s.emptyUserFields.empty()) {
        std::string names;
        // Fields A and B give "A", "B", with each name in its own quotes.
        for (const std::string& name : s.emptyUserFields)
            names += (names.empty() ? "" : ", ") + ("\"" + name + "\"");
        lines.push_back(Formatted(IDS_SUMMARY_EMPTY_FIELDS, names.c_str()));
    }
    if (s.unmapped && s.codePage == CP_UTF8) {
        // UTF-8 has every character: only a half of a broken UTF-16 pair, no character at all, is "?".
        lines.push_back(Formatted(IDS_SUMMARY_BROKEN_PAIRS, s.unmapped));
    } else if (s.unmapped) {
        lines.push_back(Formatted(IDS_SUMMARY_UNMAPPED, s.codePage, s.unmapped));
        lines.push_back(LoadStringText(IDS_SUMMARY_UNMAPPED_HINT));
    }
    std::string text;
    // The break goes before each line but the first, so none trails.
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}
