// One export run: the items of an enumeration, the chosen columns and the CSV options become one
// CSV file, a header line and one line per item.
#pragma once

#include <string>
#include <vector>

#include "engine/PropertyDesc.h"
#include "mapi/QnMAPIWrappers.h"
#include "persist/QnFile.h"
#include "persist/Settings.h"

class IMessagesEnum;
class IQnProgress;
class CPropsBagReader;

// One output column.
class CColumnDesc {
public:
    CColumnDesc() = default;
    CColumnDesc(CPropertyDesc property, std::string columnName)
        : property(std::move(property)), columnName(std::move(columnName)) {}
    virtual ~CColumnDesc() = default;

    CPropertyDesc property;
    std::string columnName;
};

using CColumnList = std::vector<CColumnDesc>;

// One row of an item's attachment table, as the attachment columns show it.
struct AttachmentEntry {
    std::string name;
    ULONG size = 0;
    LONG method = 0;
};

class CExporter {
public:
    // The enumeration and the progress window are borrowed; the settings are copied.
    CExporter(IMessagesEnum* messages, CSettings settings, IQnProgress* progress, ULONG folderKind);
    virtual ~CExporter() = default;

    // Runs the export; errors are thrown as Error::QnException objects.
    void Proceed();
    // Item lines written by the last Proceed, also after a cancel or an error.
    LONG GetExportedCount() const { return exportedCount_; }
    // What the last Proceed wrote no line for: items whose every column was empty. And for each
    // column, the number of items that gave it a value.
    LONG GetEmptyCount() const { return emptyCount_; }
    const std::vector<LONG>& GetColumnValueCounts() const { return columnValueCounts_; }

    std::string BuildHeaderLine(const CColumnList& columns) const;
    std::string BuildItemLine(const QnIMessage& item, const CColumnList& columns);
    std::string QuoteField(const std::string& text) const;

    std::string FormatValue(const CPropertyDesc& property, const CPropsBagReader& reader,
                            const QnIMessage& item);
    void CollectRecipients(const QnIMessage& item, const CColumnList& columns);
    void CollectAttachments(const QnIMessage& item, const CColumnList& columns);
    static std::string FormatBody(const QnIMessage& item, LONG fieldId);
    // The text of one property value by its type (dates with `fieldId` choosing the variant).
    static std::string FormatPropValue(const SPropValue& value, LONG fieldId);

    const std::string& RecipientText(int index) const { return recipientTexts_[index]; }
    const std::vector<AttachmentEntry>& Attachments() const { return attachments_; }

private:
    void WriteLine(QnFileWrite& file, const std::string& line, const std::string& path);

    IMessagesEnum* messages_;
    IQnProgress* progress_;
    CSettings settings_;
    std::string recipientTexts_[9];
    std::vector<AttachmentEntry> attachments_;
    ULONG folderKind_;
    LONG exportedCount_ = 0;
    LONG emptyCount_ = 0;
    std::vector<LONG> columnValueCounts_; // filled while Proceed runs
    ULONGLONG fileSize_ = 0;              // bytes of whole lines in the file
};
