// What the benchmark programs share: a sandbox for the platform's state, the export's own peak
// memory, a progress window that shows nothing, generated mail items, the folders of a store and
// the columns exported per folder kind.
#pragma once

#include <chrono>
#include <initializer_list>
#include <string>
#include <vector>

#include "catalogue/ExportedPropsMappings.h"
#include "engine/QnSBinary.h"
#include "mapi/QnMAPIWrappers.h"
#include "platform/mapi/MAPIDefs.h"
#include "ui/IQnProgress.h"

class QnMailboxBuilder;

namespace qnbench {

// A temporary folder that holds the platform's registry hives and configuration (so that a run
// never touches the user's), and the CSV files; pins the time zone and the locale. Removed when
// destroyed.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::string& Path() const { return path_; }
    // Leaves the folder in place when destroyed (to look at the files written).
    void Keep() { keep_ = true; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    bool keep_ = false;
};

// ---- memory ---------------------------------------------------------------------------------
struct MemoryStatus {
    long rssKb = 0; // VmRSS
    long hwmKb = 0; // VmHWM: the high-water mark of the resident set
};
MemoryStatus ReadMemoryStatus();
// Hands free heap memory back to the system, so that a later peak is not hidden by reused pages.
void TrimHeap();
// Resets the high-water mark to the current resident set ("5" into /proc/self/clear_refs).
bool ResetPeak();

// ---- progress -------------------------------------------------------------------------------
class NullProgress : public IQnProgress {
public:
    void SetRange(int, int) override {}
    void SetPos(int) override {}
    void SetTitle(std::string) override {}
    void SetText(std::string) override {}
    bool IsCancelled() override { return false; }
};

// ---- generated mail -------------------------------------------------------------------------
// The user-defined fields that generated items carry (string names of PS_PUBLIC_STRINGS).
inline constexpr const char* kAmountField = "Kwota";          // PT_DOUBLE
inline constexpr const char* kApprovedField = "Zatwierdzone"; // PT_BOOLEAN
inline constexpr const char* kMailFolder = "Skrzynka odbiorcza";

// The named tags of one store that generated items use.
struct MailNamedTags {
    ULONG categories; // "Keywords", PT_MV_STRING8
    ULONG amount;     // PT_DOUBLE
    ULONG approved;   // PT_BOOLEAN
};
MailNamedTags DefineMailNames(QnMailboxBuilder& builder);
// One mail item, its values varied by `index`: Polish texts in Windows-1250, three dates, three
// numbers, categories, both user-defined fields, two To and one Cc recipient, two attachments and
// a body of a few lines.
void AddMailItem(QnMailboxBuilder& builder, const MailNamedTags& names, long index);
// A store with one mail folder (kMailFolder, "IPF.Note") of `count` items numbered from `first`.
// One reference for the caller.
IMsgStore* BuildMailStore(long count, long first = 0);

// The 20 columns of the generated mail export: 18 standard fields of the Mail catalogue and the
// two user-defined fields, under their Polish display names.
CExportedPropsMappings MailColumns();

// ---- folders --------------------------------------------------------------------------------
struct FolderInfo {
    std::string path; // names joined by "/"
    QnSBinary entryId;
    ULONG kind = 1;
    LONG count = 0; // PR_CONTENT_COUNT
};
// Every folder below the store's PR_IPM_SUBTREE_ENTRYID, depth first; false when the hierarchy
// cannot be read.
bool ListFolders(const QnIMsgStore& store, std::vector<FolderInfo>& out);
// The folder of `entryId`; empty when it cannot be opened.
QnIMAPIFolder OpenFolder(const QnIMsgStore& store, const QnSBinary& entryId);
// A fixed set of 20 standard fields per folder kind (sticky notes have 16 fields in all and get
// each of them), under their Polish display names.
CExportedPropsMappings ColumnsForKind(ULONG kind);

// ---- small things ---------------------------------------------------------------------------
// A property tag array for MAPI calls: the count, then the tags.
class TagArray {
public:
    TagArray(std::initializer_list<ULONG> tags) : words_{static_cast<ULONG>(tags.size())} {
        words_.insert(words_.end(), tags.begin(), tags.end());
    }
    LPSPropTagArray Get() { return reinterpret_cast<LPSPropTagArray>(words_.data()); }

private:
    std::vector<ULONG> words_;
};

FILETIME FileTimeFromUnix(long long seconds);
std::string ToAnsi(const char* utf8); // UTF-8 source text to Windows-1250 bytes
double SecondsSince(std::chrono::steady_clock::time_point start);
std::string Thousands(long long n); // 1234567 -> "1,234,567"
// The program's own file, for running itself in a fresh process.
std::string SelfPath();
// Runs `command` through the shell and returns its standard output; rc in `status`.
std::string RunAndRead(const std::string& command, int* status = nullptr);

} // namespace qnbench
