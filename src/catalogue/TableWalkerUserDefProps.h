// The scan behind CAvailPropertiesContainer::ReloadFromMAPI (implemented beside it): walks a
// folder's contents table 200 rows at a time over PR_ENTRYID, opens each item and collects the
// string names of its PS_PUBLIC_STRINGS properties whose values the export writes, each once,
// exactly as stored (case and blanks kept).
#pragma once

#include <set>
#include <string>

#include "engine/MAPITableWalker.h"
#include "mapi/QnMAPIWrappers.h"
#include "platform/win/WinTypes.h"

class IQnProgress;

class CTableWalkerUserDefProps : public CMAPITableWalker {
public:
    static constexpr LONG BatchSize = 200;

    // Reads the folder's item count for the progress range (0 when it cannot be read) and shows
    // the title "Skanowanie folderu..." (string 6015). The progress object is borrowed.
    CTableWalkerUserDefProps(LPMAPITABLE table, const QnIMAPIFolder& folder, IQnProgress* progress);

    // The names found so far, as the store gives them (UTF-16: the ANSI code page may not hold
    // them).
    const std::set<QnWideString>& GetNames() const { return names_; }
    LONG GetExamined() const { return examined_; }
    ULONG GetTotal() const { return total_; }

protected:
    ~CTableWalkerUserDefProps() override;

    // Examines one item and shows the count; false once the user asked to stop. Rows without an
    // entry identifier and items that cannot be opened are passed over and not counted.
    bool OnRow(const SRow& row) override;

private:
    // Adds the item's names; any failure ends the collection for the item quietly.
    void CollectNames(const QnIMessage& item);

    std::set<QnWideString> names_;
    IQnProgress* progress_;
    LONG examined_ = 0;
    ULONG total_ = 0;
};
