// One export run: the items of an enumeration, the chosen columns and the CSV options become one
// CSV file, a header line and one line per item. The jobs of the run live beside it: the CSV
// line writer (CsvLineWriter.h), the item reader (ItemReader.h) and the value formatting
// (ValueFormatter.h).
#pragma once

#include <string>
#include <vector>

#include "engine/CsvText.h"
#include "engine/PropertyDesc.h"
#include "engine/ValueFormatter.h"
#include "mapi/QnMAPIWrappers.h"
#include "persist/Settings.h"

class IMessagesEnum;
class IQnProgress;
class CPropsBagReader;
class CItemReader;
class CCsvLineWriter;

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

// One cell that the last run left empty because the store could not read its value: the item's
// number in the run (1 for the first item handed out, whether or not it got a line), its
// subject (ANSI, as the item gives it; empty when it has none), the column's index among the
// run's columns, and the store's code (MAPI_E_CORRUPT_DATA for a damaged value).
struct UnreadableCell {
    LONG item = 0;
    std::string itemSubject;
    size_t column = 0;
    HRESULT code = S_OK;
};

class CExporter {
public:
    // The enumeration and the progress window are borrowed; the settings are copied.
    CExporter(IMessagesEnum* messages, CSettings settings, IQnProgress* progress, ULONG folderKind);
    virtual ~CExporter() = default;

    // The code page of the file: CP_ACP (the ANSI code page, the default) or CP_UTF8; with
    // `byteOrderMark`, a UTF-8 file starts with EF BB BF. The store's text is read as UTF-16 and
    // converted once, into that code page.
    void SetFileEncoding(UINT codePage, bool byteOrderMark = false);
    UINT FileCodePage() const { return fileCodePage_; }

    // Runs the export; errors are thrown as Error::QnException objects.
    void Proceed();
    // The characters of the last Proceed that the file's code page could not hold, each written
    // as "?" (always 0 in UTF-8, but for broken UTF-16 the store gave).
    unsigned long long GetUnwritableCount() const { return text_.Unwritable(); }
    // Item lines written by the last Proceed, also after a cancel or an error.
    LONG GetExportedCount() const { return exportedCount_; }
    // What the last Proceed wrote no line for: items whose every column was empty. And for each
    // column, the number of items that gave it a value.
    LONG GetEmptyCount() const { return emptyCount_; }
    // Whether the last Proceed stopped at a cancel before the enumerator ran out of items.
    bool WasStopped() const { return stopped_; }
    const std::vector<LONG>& GetColumnValueCounts() const { return columnValueCounts_; }

    // What the last Proceed did to the file at the path. A run that ends with an error before
    // its end leaves the earlier file as it was (or none at all); a cancel keeps the lines
    // written so far, and they replace the earlier file.
    enum class FileOutcome {
        Untouched,      // an error came before the file was opened
        Replaced,       // the new file took the earlier one's place
        Created,        // there was no file before
        WrittenInPlace, // no regular file (a device): written as it went
        EarlierKept,    // an error: the earlier file is as it was
        NoneCreated,    // an error: there was no file before, and there is none
    };
    FileOutcome GetFileOutcome() const { return fileOutcome_; }
    // With this set, a run that read no item at all (every one failed to open, or the list of
    // items could not be read) writes nothing: the earlier file stays, or none is made.
    void KeepEarlierFileWhenNoItemIsRead(bool keep) { keepWhenNoneRead_ = keep; }
    // After an error, a sentence for the user on the file (string 6047 or 6048); empty for the
    // other outcomes.
    std::string FileOutcomeText() const;
    // What the last Proceed could not read, each also after a cancel or an error. A value that an
    // item simply does not have is no loss and is not counted.
    // - The cells whose value the item holds but the store could not read (a damaged value):
    //   item and column of each, in the order met. The item's other cells are written.
    const std::vector<UnreadableCell>& GetUnreadableCells() const { return unreadableCells_; }
    // - The items that the folder's list named but that could not be opened: no line at all.
    ULONG GetUnopenedCount() const { return unopenedCount_; }
    // - The items that the folder counts (PR_CONTENT_COUNT) beyond those its list of items
    //   holds: items the store could not list, so that the run never met them.
    ULONG GetUnlistedCount() const { return unlistedCount_; }
    // Whether any of the three is not nothing: the file then holds less than the folder.
    bool LostAnything() const { return !unreadableCells_.empty() || unopenedCount_ || unlistedCount_; }

    // The steps of a run, each on its own. BuildItemLine reads the item afresh: catalogue,
    // property reader and names are built for that one item.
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

    const std::string& RecipientText(int index) const { return lists_.recipientTexts[index]; }
    const std::vector<AttachmentEntry>& Attachments() const { return lists_.attachments; }

private:
    // A column's name in the header line, in the file's code page.
    std::string HeaderText(const CColumnDesc& column) const;
    // One item's line into the writer's line buffer.
    void BuildLine(CItemReader& reader, CCsvLineWriter& writer, const QnIMessage& item, size_t columns);

    IMessagesEnum* messages_;
    IQnProgress* progress_;
    CSettings settings_;
    ItemLists lists_; // the recipient texts and attachments of CollectRecipients and CollectAttachments
    ULONG folderKind_;
    LONG exportedCount_ = 0;
    LONG emptyCount_ = 0;
    bool stopped_ = false;
    FileOutcome fileOutcome_ = FileOutcome::Untouched;
    bool keepWhenNoneRead_ = false;
    std::vector<LONG> columnValueCounts_; // filled while Proceed runs
    std::vector<UnreadableCell> unreadableCells_;
    ULONG unopenedCount_ = 0;
    ULONG unlistedCount_ = 0;
    LONG itemNumber_ = 0; // of the item being read
    UINT fileCodePage_ = CP_ACP;
    bool byteOrderMark_ = false;
    CCsvText text_;     // the file's code page, made afresh by each Proceed
    std::string value_; // one column's text, reused from column to column
};
