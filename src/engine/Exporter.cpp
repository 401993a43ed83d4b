#include "engine/Exporter.h"

#include <cstdio>

#include "engine/CsvLineWriter.h"
#include "engine/ItemReader.h"
#include "engine/MessagesEnum.h"
#include "mapi/QnException.h"
#include "platform/com/OleAuto.h"
#include "platform/win/WinBase.h"
#include "resources/resource.h"
#include "ui/IQnProgress.h"
#include "ui/ResourceText.h"

namespace {

std::string Counter(int n, int total) {
    char text[32];
    std::snprintf(text, sizeof text, "%d/%d", n, total);
    return text;
}

[[noreturn]] void ThrowText(UINT id) {
    Error::QnExceptionText error(nullptr, 0);
    error.SetMessage(LoadStringText(id));
    throw error;
}

} // namespace

CExporter::CExporter(IMessagesEnum* messages, CSettings settings, IQnProgress* progress, ULONG folderKind)
    : messages_(messages), progress_(progress), settings_(std::move(settings)), folderKind_(folderKind) {}

void CExporter::SetFileEncoding(UINT codePage, bool byteOrderMark) {
    fileCodePage_ = codePage;
    byteOrderMark_ = byteOrderMark;
    text_ = CCsvText(codePage);
}

void CExporter::Proceed() {
    text_ = CCsvText(fileCodePage_);
    exportedCount_ = 0;
    emptyCount_ = 0;
    stopped_ = false;
    fileOutcome_ = FileOutcome::Untouched;
    columnValueCounts_.clear();
    unreadableCells_.clear();
    unopenedCount_ = 0;
    unlistedCount_ = 0;
    itemNumber_ = 0;
    const std::string path = settings_.csvPath;
    if (path.empty()) ThrowText(IDS_NO_CSV_PATH);
    CExportedPropsMappings mappings = settings_.GetKindMappings(folderKind_);
    if (mappings.empty()) ThrowText(IDS_NO_FIELDS);
    const int total = messages_->GetCount();
    if (total < 1) ThrowText(IDS_NO_ITEMS);

    progress_->SetRange(0, total);
    progress_->SetTitle(LoadStringText(IDS_EXPORTING_DATA));
    progress_->SetText(Counter(1, total).c_str());

    CColumnList columns;
    for (const auto& mapping : mappings)
        columns.emplace_back(mapping.first, mapping.second);
    columnValueCounts_.assign(columns.size(), 0);

    CCsvLineWriter writer(settings_, text_);
    try {
        writer.Create(path);
    } catch (const Error::QnException&) {
        // Refused before anything was written (held by another program, read-only): a file
        // that stands there is as it was.
        if (QnFileKindOf(path.c_str()) == QnFileKind::Regular) fileOutcome_ = FileOutcome::EarlierKept;
        throw;
    }
    // Until the end, an error leaves what was there: the new file is dropped with the writer.
    fileOutcome_ = writer.InPlace()         ? FileOutcome::WrittenInPlace
                   : writer.TargetExisted() ? FileOutcome::EarlierKept
                                            : FileOutcome::NoneCreated;
    if (byteOrderMark_ && text_.IsUtf8()) writer.WriteByteOrderMark();
    writer.StartLine();
    for (const CColumnDesc& column : columns)
        writer.AddField(HeaderText(column));
    writer.WriteLine();

    // What does not change from item to item is prepared once: the catalogue, the registered
    // properties, the columns' roles and the date pictures. Names are still resolved per item.
    CItemReader reader(columns, folderKind_, &text_);
    QnIMessage item;
    messages_->GetFirst(item);
    unopenedCount_ = messages_->GetUnopenedCount();
    unlistedCount_ = messages_->GetUnlistedCount();
    int number = 0;
    while (!item.IsEmpty()) {
        ++number;
        progress_->SetPos(number);
        progress_->SetText(Counter(number, total).c_str());
        if (progress_->IsCancelled()) {
            stopped_ = true;
            break;
        }
        itemNumber_ = number;
        BuildLine(reader, writer, item, columns.size());
        if (!writer.Line().empty()) {
            writer.WriteLine();
            ++exportedCount_;
        } else {
            ++emptyCount_;
        }
        messages_->GetNext(item);
        unopenedCount_ = messages_->GetUnopenedCount();
    }
    unopenedCount_ = messages_->GetUnopenedCount();
    if (keepWhenNoneRead_ && number == 0) {
        writer.Abandon();
        return;
    }
    writer.Commit();
    if (!writer.InPlace())
        fileOutcome_ = writer.TargetExisted() ? FileOutcome::Replaced : FileOutcome::Created;
}

std::string CExporter::FileOutcomeText() const {
    switch (fileOutcome_) {
    case FileOutcome::EarlierKept:
        return LoadStringText(IDS_EARLIER_FILE_KEPT);
    case FileOutcome::NoneCreated:
        return LoadStringText(IDS_NO_FILE_CREATED);
    default:
        return {};
    }
}

void CExporter::BuildLine(CItemReader& reader, CCsvLineWriter& writer, const QnIMessage& item,
                          size_t columns) {
    reader.Read(item);
    writer.StartLine();
    for (size_t k = 0; k < columns; ++k) {
        value_.clear();
        reader.AppendColumn(value_, k, item);
        if (!value_.empty() && k < columnValueCounts_.size()) ++columnValueCounts_[k];
        writer.AddField(value_);
    }
    if (!reader.UnreadableColumns().empty()) {
        std::string subject;
        QnSPropValue value;
        if (SUCCEEDED(item.GetOneProp(PR_SUBJECT, value)) && value.Get() &&
            PROP_TYPE(value->ulPropTag) == PT_STRING8 && value->Value.lpszA)
            subject = value->Value.lpszA;
        for (const auto& [column, code] : reader.UnreadableColumns())
            unreadableCells_.push_back({itemNumber_, subject, column, code});
    }
}

// ---- the steps on their own -------------------------------------------------------------------

std::string CExporter::HeaderText(const CColumnDesc& column) const {
    const CPropertyDesc& property = column.property;
    // A user-defined field's column still named as the field is named by the field's own name,
    // which the ANSI code page may not hold whole.
    if (property.IsUserDefined() && !property.wideName.empty() && column.columnName == property.name) {
        std::string text;
        text_.AppendWide(text, property.wideName);
        return text;
    }
    return text_.FromAnsi(column.columnName);
}

std::string CExporter::BuildHeaderLine(const CColumnList& columns) const {
    CCsvLineWriter writer(settings_, text_);
    writer.StartLine();
    for (const CColumnDesc& column : columns)
        writer.AddField(HeaderText(column));
    return writer.Line();
}

std::string CExporter::BuildItemLine(const QnIMessage& item, const CColumnList& columns) {
    CItemReader reader(columns, folderKind_, &text_);
    CCsvLineWriter writer(settings_, text_);
    BuildLine(reader, writer, item, columns.size());
    return writer.Line();
}

std::string CExporter::QuoteField(const std::string& text) const {
    return CCsvLineWriter(settings_, text_).Quote(text);
}

std::string CExporter::FormatValue(const CPropertyDesc& property, const CPropsBagReader& reader,
                                   const QnIMessage& item) {
    const Props::FieldUse use = ColumnUse(property);
    if (use.role == Props::FieldRole::Recipients || use.IsAttachments()) {
        std::string text;
        AppendListColumn(text, use, lists_);
        return text;
    }
    if (use.IsBody()) return ReadBody(item, use.role, nullptr, &text_);
    SPropValue value{};
    if (!reader.GetValue(property.name.empty() ? std::to_string(property.id) : property.name, value))
        return {};
    std::string text;
    AppendPropValue(text, value, use.role, CDateFormat(QnGetRegionalFormats(LOCALE_USER_DEFAULT), text_),
                    &text_);
    return text;
}

void CExporter::CollectRecipients(const QnIMessage& item, const CColumnList& columns) {
    for (auto& text : lists_.recipientTexts)
        text.clear();
    for (const CColumnDesc& column : columns)
        if (ColumnUse(column.property).role == Props::FieldRole::Recipients) {
            ::CollectRecipients(item, lists_.recipientTexts, nullptr, &text_);
            return;
        }
}

void CExporter::CollectAttachments(const QnIMessage& item, const CColumnList& columns) {
    lists_.attachments.clear();
    for (const CColumnDesc& column : columns)
        if (ColumnUse(column.property).IsAttachments()) {
            ::CollectAttachments(item, lists_.attachments, nullptr, &text_);
            return;
        }
}

std::string CExporter::FormatBody(const QnIMessage& item, LONG fieldId) {
    return ReadBody(item, Props::FieldUseOf(fieldId).role);
}

std::string CExporter::FormatPropValue(const SPropValue& value, LONG fieldId) {
    std::string text;
    AppendPropValue(text, value, Props::FieldUseOf(fieldId).role, CDateFormat());
    return text;
}
