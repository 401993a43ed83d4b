#include "host/CliRun.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "engine/Exporter.h"
#include "engine/MessagesEnum.h"
#include "engine/QnFolderMessages.h"
#include "host/CliText.h"
#include "mapi/QnException.h"
#include "platform/win/WinNls.h"
#include "resources/resource.h"

namespace cli {

namespace {

std::atomic<bool> g_cancelRequested{false};

extern "C" void OnInterrupt(int) {
    g_cancelRequested = true;
    std::signal(SIGINT, SIG_DFL); // a second Ctrl-C ends the program
}

// FERNWICK_INTERRUPT_AFTER=N (digits only, N >= 0) raises SIGINT as the run begins item N + 1,
// counting the items of every folder of the process: the tests' Ctrl-C at a known item, through
// the same handler as a user's. Unset or anything else: nothing happens.
long long InterruptAfter() {
    static const long long after = [] {
        const char* text = std::getenv("FERNWICK_INTERRUPT_AFTER");
        if (!text || !*text || std::strlen(text) > 9) return -1LL;
        for (const char* c = text; *c; ++c)
            if (*c < '0' || *c > '9') return -1LL;
        return std::atoll(text);
    }();
    return after;
}

long long g_itemsBegun = 0;

} // namespace

void CatchInterrupt(bool on) {
    std::signal(SIGINT, on ? OnInterrupt : SIG_DFL);
}

bool InterruptRequested() {
    return g_cancelRequested.load();
}

ConsoleProgress::ConsoleProgress() : tty_(isatty(STDERR_FILENO) == 1) {}
ConsoleProgress::~ConsoleProgress() {
    Finish();
}

void ConsoleProgress::SetRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
}
void ConsoleProgress::SetPos(int position) {
    position_ = position;
    // The run reports each item's number as it begins it.
    if (++g_itemsBegun == InterruptAfter() + 1) std::raise(SIGINT);
}
void ConsoleProgress::SetTitle(std::string title) {
    title_ = ForTerminal(title);
    Draw(true);
}
void ConsoleProgress::SetText(std::string text) {
    text_ = ForTerminal(text);
    Draw(false);
}
bool ConsoleProgress::IsCancelled() {
    return g_cancelRequested.load();
}

void ConsoleProgress::Finish() {
    if (!drawn_) return;
    Draw(true);
    std::fputc('\n', stderr);
    drawn_ = false;
}

void ConsoleProgress::Draw(bool force) {
    if (!tty_) return;
    auto now = std::chrono::steady_clock::now();
    if (!force && drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    const int width = 30;
    double share = upper_ > lower_ ? double(position_ - lower_) / (upper_ - lower_) : 0.0;
    int filled = static_cast<int>(std::clamp(share, 0.0, 1.0) * width);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(width, '.');
    std::fprintf(stderr, "\r%s [%s] %s\033[K", title_.c_str(), bar.c_str(), text_.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

RunReport RunExport(IMessagesEnum& messages, QnFolderMessages* walk, const CSettings& settings, ULONG kind,
                    bool keepWhenNoneRead, bool byteOrderMark) {
    RunReport report;
    ConsoleProgress progress;
    CExporter exporter(&messages, settings, &progress, kind);
    // The file is in the run's code page (--encoding), the mark only when that is UTF-8.
    exporter.SetFileEncoding(CP_ACP, byteOrderMark);
    exporter.KeepEarlierFileWhenNoItemIsRead(keepWhenNoneRead);
    try {
        exporter.Proceed();
    } catch (const Error::QnException& e) {
        report.error = e.GetMessage();
        // What became of the file: the earlier one kept, or none made.
        if (const std::string outcome = exporter.FileOutcomeText(); !outcome.empty())
            report.error += "\n" + outcome;
    }
    progress.Finish();
    using Outcome = CExporter::FileOutcome;
    const Outcome outcome = exporter.GetFileOutcome();
    report.fileWritten =
        outcome == Outcome::Replaced || outcome == Outcome::Created || outcome == Outcome::WrittenInPlace;
    report.interrupted = report.error.empty() && InterruptRequested();
    report.unmapped = exporter.GetUnwritableCount();
    report.written = exporter.GetExportedCount();
    report.total = messages.GetCount();
    report.empty = exporter.GetEmptyCount();
    if (walk) {
        report.unreadable = walk->GetPassedOverCount();
        report.reasons = walk->GetPassedOverReasons();
        report.walkError = walk->GetWalkErrorText();
    }
    const CExportedPropsMappings mappings = settings.GetKindMappings(kind);
    report.unlisted = exporter.GetUnlistedCount();
    for (const UnreadableCell& cell : exporter.GetUnreadableCells()) {
        std::string column = "?";
        if (cell.column < mappings.size())
            column = std::next(mappings.begin(), static_cast<long>(cell.column))->second;
        std::string code = Error::MapiErrorText(cell.code); // "NAME (0x...)."
        if (!code.empty() && code.back() == '.') code.pop_back();
        report.unreadableCells.push_back(
            Text(IDS_CLI_UNREADABLE_CELL,
                 {std::to_string(cell.item),
                  cell.itemSubject.empty() ? std::string() : Text(IDS_CLI_ITEM_SUBJECT, {cell.itemSubject}),
                  column, code}));
    }
    const std::vector<LONG>& counts = exporter.GetColumnValueCounts();
    if (report.error.empty() && !report.interrupted && report.written + report.empty > 0) {
        size_t k = 0;
        for (auto it = mappings.begin(); it != mappings.end() && k < counts.size(); ++it, ++k)
            if (counts[k] == 0 && !it->first.name.empty())
                report.fieldsWithoutValues.push_back(it->first.name);
    }
    return report;
}

bool PrintWarnings(const RunReport& r, const std::string& where) {
    auto warn = [&](const std::string& ansi) { PrintWarning(where + ansi); };
    if (r.unreadable) {
        warn(Text(CountId(IDS_CLI_UNREADABLE, r.unreadable), {std::to_string(r.unreadable)}));
        for (const std::string& reason : r.reasons)
            std::fprintf(stderr, "  %s\n", ForTerminal(reason).c_str());
        if (r.reasons.size() < r.unreadable) std::fprintf(stderr, "  ...\n");
    }
    if (!r.walkError.empty()) warn(Text(IDS_CLI_WALK_ENDED, {r.walkError}));
    if (r.unlisted) warn(Text(CountId(IDS_CLI_UNLISTED, r.unlisted), {std::to_string(r.unlisted)}));
    for (const std::string& cell : r.unreadableCells)
        warn(cell);
    if (r.empty) warn(Text(CountId(IDS_CLI_EMPTY_ITEMS, r.empty), {std::to_string(r.empty)}));
    for (const std::string& name : r.fieldsWithoutValues)
        warn(Text(IDS_CLI_NO_ITEM_HAS_FIELD, {name}));
    return r.unreadable || !r.walkError.empty() || r.unlisted || !r.unreadableCells.empty();
}

} // namespace cli
