// One export run of fernwick-export: progress on the terminal, Ctrl-C, and what the run wrote
// and left out.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "persist/Settings.h"
#include "ui/IQnProgress.h"

class IMessagesEnum;
class QnFolderMessages;

namespace cli {

// Ctrl-C asks the run to stop after the current item (a second one ends the program) while
// catching is on; off, Ctrl-C ends the program.
void CatchInterrupt(bool on);
bool InterruptRequested();

// Progress on standard error: a bar with the "%d/%d" text on a terminal, nothing elsewhere.
class ConsoleProgress : public IQnProgress {
public:
    ConsoleProgress();
    ~ConsoleProgress();

    void SetRange(int lower, int upper) override;
    void SetPos(int position) override;
    void SetTitle(std::string title) override;
    void SetText(std::string text) override;
    bool IsCancelled() override;
    // Shows the last state and ends the line.
    void Finish();

private:
    void Draw(bool force);

    bool tty_;
    bool drawn_ = false;
    int lower_ = 0, upper_ = 0, position_ = 0;
    std::string title_, text_;
    std::chrono::steady_clock::time_point last_{};
};

// What a run wrote, and what it left out.
struct RunReport {
    std::string error; // ANSI; the run ended with this error
    bool interrupted = false;
    LONG written = 0, total = 0, empty = 0;
    ULONG unreadable = 0;
    std::vector<std::string> reasons; // ANSI, the first few
    std::string walkError;            // ANSI; the item list ended early
    std::vector<std::string> fieldsWithoutValues;
    std::vector<std::string> unreadableCells; // ANSI, one per cell the store could not read
    ULONG unlisted = 0;                       // items the folder counts beyond its list
    unsigned long long unmapped = 0;          // characters the code page could not hold
    bool fileWritten = false;                 // the file at the path is this run's
};

// Runs the export of `settings` (path, options, the mappings of `kind`) over `messages`. `walk`
// is the folder walk behind `messages`, when there is one, which tells the items it passed over.
// With `keepWhenNoneRead`, a run that reads no item writes no file (the earlier one stays).
// With `byteOrderMark`, a UTF-8 file starts with its byte-order mark.
RunReport RunExport(IMessagesEnum& messages, QnFolderMessages* walk, const CSettings& settings, ULONG kind,
                    bool keepWhenNoneRead = false, bool byteOrderMark = false);

// Warnings of a run on standard error, `where` naming the folder when there are several; true
// when items could not be read, so that the file lacks some of what was asked.
bool PrintWarnings(const RunReport& r, const std::string& where);

} // namespace cli
