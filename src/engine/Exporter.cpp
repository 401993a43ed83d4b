#include "engine/Exporter.h"

#include <cmath>
#include <cstdio>

#include "catalogue/PropTagsContainer.h"
#include "engine/MessagesEnum.h"
#include "engine/PropsBagReader.h"
#include "engine/QnMAPIDateTime.h"
#include "engine/QnSBinary.h"
#include "mapi/QnException.h"
#include "mapi/QnFsPath.h"
#include "persist/QnFile.h"
#include "platform/com/OleAuto.h"
#include "platform/com/OleDateTime.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinNls.h"
#include "ui/IQnProgress.h"
#include "ui/ResourceText.h"

namespace {

// String resources of the run.
constexpr UINT IDS_NO_CSV_PATH = 6016;  // "Proszę podać scieżkę do pliku CSV!"
constexpr UINT IDS_NO_FIELDS = 6017;    // "Nie wybrano żadnych pól do eksportu."
constexpr UINT IDS_NO_ITEMS = 6019;     // "Nie wybrano żadnych elementów do eksportowania!"
constexpr UINT IDS_EXPORTING = 6012;    // "Eksportowanie danych..."
constexpr UINT IDS_CANNOT_OPEN = 6032;  // "Nie można otworzyć pliku:\n%s"
constexpr UINT IDS_CANNOT_WRITE = 6044; // "Nie można zapisać pliku:\n%s"

std::string Format(const std::string& pattern, const std::string& arg) {
    std::string out;
    for (size_t k = 0; k < pattern.size(); ++k) {
        if (pattern[k] == '%' && k + 1 < pattern.size() && pattern[k + 1] == 's') {
            out += arg;
            ++k;
        } else if (pattern[k] == '%' && k + 1 < pattern.size() && pattern[k + 1] == '%') {
            out += '%';
            ++k;
        } else {
            out += pattern[k];
        }
    }
    return out;
}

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

bool InRange(LONG id, LONG first, LONG last) {
    return id >= first && id <= last;
}

bool IsOneOf(LONG id, std::initializer_list<LONG> ids) {
    for (LONG x : ids)
        if (x == id) return true;
    return false;
}

bool IsRecipientId(LONG id) {
    return InRange(id, 54, 62);
}
bool IsAttachmentCountId(LONG id) {
    return IsOneOf(id, {46, 86, 199, 249, 279});
}
bool IsAttachmentNamesId(LONG id) {
    return IsOneOf(id, {47, 87, 200, 250, 280});
}
bool IsAttachmentSizesId(LONG id) {
    return IsOneOf(id, {48, 88, 201, 251, 281});
}
bool IsAttachmentId(LONG id) {
    return IsAttachmentCountId(id) || IsAttachmentNamesId(id) || IsAttachmentSizesId(id);
}
bool IsBodyId(LONG id) {
    return IsOneOf(id, {19, 80, 152, 206, 258, 284});
}
bool IsBody256Id(LONG id) {
    return IsOneOf(id, {20, 81, 153, 207, 259, 285});
}
bool IsHtmlId(LONG id) {
    return IsOneOf(id, {21, 82, 154, 208, 260});
}
bool IsHtml256Id(LONG id) {
    return IsOneOf(id, {22, 83, 155, 209, 261});
}
bool IsAnyBodyId(LONG id) {
    return IsBodyId(id) || IsBody256Id(id) || IsHtmlId(id) || IsHtml256Id(id);
}
bool IsDateOnlyId(LONG id) {
    return IsOneOf(
        id, {12, 17, 28, 34, 37, 40, 67, 70, 73, 113, 133, 216, 220, 230, 237, 244, 263, 266, 270, 287, 290});
}
bool IsTimeOnlyId(LONG id) {
    return IsOneOf(
        id, {13, 18, 29, 35, 38, 41, 68, 71, 74, 114, 134, 217, 221, 231, 238, 245, 264, 267, 271, 288, 291});
}

std::string FormatDate(const FILETIME& ft, LONG fieldId) {
    QnMAPIDateTime local(ft);
    SYSTEMTIME st{};
    if (!local.GetAsSystemTime(st)) st = SYSTEMTIME{}; // an invalid value: all fields 0
    QnOleDateTime date(st);
    if (date.GetStatus() != QnOleDateTime::valid) return QnOleDateTimeInvalidText();
    if (IsDateOnlyId(fieldId)) return date.Format(VAR_DATEVALUEONLY, LOCALE_USER_DEFAULT);
    if (IsTimeOnlyId(fieldId)) return date.Format(VAR_TIMEVALUEONLY, LOCALE_USER_DEFAULT);
    return date.Format(VAR_DATEVALUEONLY, LOCALE_USER_DEFAULT) + " " +
           date.Format(VAR_TIMEVALUEONLY, LOCALE_USER_DEFAULT);
}

std::string FormatCurrency(const CY& cy) {
    BSTR text = nullptr;
    if (FAILED(VarBstrFromCy(cy, LOCALE_USER_DEFAULT, 0, &text)) || !text) return {};
    std::string out = QnWideToAnsi(std::u16string_view(text, SysStringLen(text)));
    SysFreeString(text);
    return out;
}

std::string TextOf(const SPropValue& v, ULONG tag) {
    return v.ulPropTag == tag && v.Value.lpszA ? std::string(v.Value.lpszA) : std::string();
}

// Appends `value` to `text`, with ";" before it when `text` already holds something.
void AppendListed(std::string& text, const std::string& value) {
    if (!text.empty()) text += ';';
    text += value;
}

struct TagArray {
    explicit TagArray(std::initializer_list<ULONG> tags) : storage(CbNewSPropTagArray(ULONG(tags.size()))) {
        auto* a = Get();
        a->cValues = static_cast<ULONG>(tags.size());
        ULONG k = 0;
        for (ULONG t : tags)
            a->aulPropTag[k++] = t;
    }
    LPSPropTagArray Get() { return reinterpret_cast<LPSPropTagArray>(storage.data()); }
    std::vector<BYTE> storage;
};

// Reads all rows of a table with the given columns; an empty row set when anything fails.
void QueryAll(LPMAPITABLE table, std::initializer_list<ULONG> columns, QnSRowSet& rows) {
    TagArray tags(columns);
    LPSRowSet raw = nullptr;
    if (SUCCEEDED(HrQueryAllRows(table, tags.Get(), nullptr, nullptr, 0, &raw)))
        rows = QnSRowSet(raw);
    else
        FreeProws(raw);
}

// The length of the longest start of `text`, at most `limit` bytes, that ends between two
// characters of the ANSI code page.
size_t WholeCharacters(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text.size();
    CPINFO info{};
    if (!GetCPInfo(CP_ACP, &info) || info.MaxCharSize == 1) return limit;
    if (info.MaxCharSize == 2) {
        size_t k = 0;
        while (k < limit) {
            size_t step = IsDBCSLeadByte(static_cast<BYTE>(text[k])) ? 2 : 1;
            if (k + step > limit) break;
            k += step;
        }
        return k;
    }
    // UTF-8: a character goes on in at most three bytes of the form 10xxxxxx; text that is no
    // UTF-8 at all is cut where it is.
    size_t cut = limit;
    while (cut > 0 && limit - cut < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80 ? limit : cut;
}

} // namespace

CExporter::CExporter(IMessagesEnum* messages, CSettings settings, IQnProgress* progress, ULONG folderKind)
    : messages_(messages), progress_(progress), settings_(std::move(settings)), folderKind_(folderKind) {}

void CExporter::Proceed() {
    exportedCount_ = 0;
    emptyCount_ = 0;
    columnValueCounts_.clear();
    const std::string path = settings_.csvPath;
    if (path.empty()) ThrowText(IDS_NO_CSV_PATH);
    CExportedPropsMappings mappings = settings_.GetKindMappings(folderKind_);
    if (mappings.empty()) ThrowText(IDS_NO_FIELDS);
    const int total = messages_->GetCount();
    if (total < 1) ThrowText(IDS_NO_ITEMS);

    progress_->SetRange(0, total);
    progress_->SetTitle(LoadStringText(IDS_EXPORTING));
    progress_->SetText(Counter(1, total).c_str());

    CColumnList columns;
    for (const auto& mapping : mappings)
        columns.emplace_back(mapping.first, mapping.second);
    columnValueCounts_.assign(columns.size(), 0);

    QnFileWrite file;
    fileSize_ = 0;
    if (!file.Create(path.c_str())) {
        DWORD code = GetLastError();
        Error::QnExceptionCommon error(QN_ERROR_SITE_NAMED("Exporter", "CExporter::Proceed"));
        error.SetCode(static_cast<HRESULT>(code));
        error.SetMessage(Format(LoadStringText(IDS_CANNOT_OPEN), path));
        throw error;
    }
    WriteLine(file, BuildHeaderLine(columns), path);

    QnIMessage item;
    messages_->GetFirst(item);
    int number = 0;
    while (!item.IsEmpty()) {
        ++number;
        progress_->SetPos(number);
        progress_->SetText(Counter(number, total).c_str());
        if (progress_->IsCancelled()) break;
        std::string line = BuildItemLine(item, columns);
        if (!line.empty()) {
            WriteLine(file, line, path);
            ++exportedCount_;
        } else {
            ++emptyCount_;
        }
        messages_->GetNext(item);
    }
    file.Close();
}

// One write call per line. A write that fails or writes short (a full disk) ends the run with the
// system's error; the line is not counted, and what it left of itself is cut off again, so the
// file ends with the last whole line.
void CExporter::WriteLine(QnFileWrite& file, const std::string& line, const std::string& path) {
    std::string bytes = line + "\r\n";
    if (file.Write(bytes.data(), static_cast<DWORD>(bytes.size()))) {
        fileSize_ += bytes.size();
        return;
    }
    DWORD code = GetLastError();
    LONG high = static_cast<LONG>(fileSize_ >> 32);
    if (SetFilePointer(file.Get(), static_cast<LONG>(fileSize_ & 0xFFFFFFFF), &high, FILE_BEGIN) !=
        INVALID_FILE_SIZE)
        SetEndOfFile(file.Get());
    Error::QnExceptionCommon error(QN_ERROR_SITE_NAMED("Exporter", "CExporter::Proceed"));
    error.SetCode(static_cast<HRESULT>(code ? code : ERROR_WRITE_FAULT));
    error.SetMessage(Format(LoadStringText(IDS_CANNOT_WRITE), path));
    throw error;
}

std::string CExporter::BuildHeaderLine(const CColumnList& columns) const {
    std::string line;
    for (size_t k = 0; k < columns.size(); ++k) {
        if (k) line += settings_.separator;
        line += QuoteField(columns[k].columnName);
    }
    return line;
}

std::string CExporter::BuildItemLine(const QnIMessage& item, const CColumnList& columns) {
    CRefCountPtr<Props::CPropTagsContainer> catalogue = Props::CreateTagsContainer(folderKind_);
    CPropsBagReader reader;
    for (const CColumnDesc& column : columns) {
        const CPropertyDesc& property = column.property;
        if (!property.name.empty()) {
            NamedPropId named =
                NamedPropId::ByName(PS_PUBLIC_STRINGS, QnAnsiToWide(property.name), PT_UNSPECIFIED);
            reader.AddProperty(CPropTag(named, 0), property.name);
        } else if (const CPropTag* tag = catalogue->Lookup(property.id)) {
            reader.AddProperty(*tag);
        }
    }
    reader.ReadValues(item);
    CollectRecipients(item, columns);
    CollectAttachments(item, columns);

    std::string line;
    for (size_t k = 0; k < columns.size(); ++k) {
        std::string value = FormatValue(columns[k].property, reader, item);
        if (!value.empty() && k < columnValueCounts_.size()) ++columnValueCounts_[k];
        std::string text = QuoteField(value);
        if (k) line += settings_.separator;
        line += text;
    }
    for (auto& text : recipientTexts_)
        text.clear();
    attachments_.clear();
    return line;
}

std::string CExporter::QuoteField(const std::string& text) const {
    if (text.empty()) return {};
    const char qualifier = settings_.qualifier;
    // Walks a text character by character (one or two bytes), so that a trail byte of a
    // double-byte character is never taken for a line break or a qualifier.
    CPINFO info{};
    const bool doubleByte = GetCPInfo(CP_ACP, &info) && info.MaxCharSize == 2;
    auto forEachChar = [doubleByte](const std::string& s, auto&& visit) {
        for (size_t k = 0; k < s.size(); ++k) {
            const bool pair = doubleByte && IsDBCSLeadByte(static_cast<BYTE>(s[k])) && k + 1 < s.size();
            visit(s.data() + k, pair ? 2u : 1u);
            if (pair) ++k;
        }
    };
    // Line breaks first: carriage returns go, line feeds become the replacement.
    std::string replaced;
    if (settings_.replaceLineBreaks) {
        replaced.reserve(text.size());
        forEachChar(text, [&](const char* c, size_t n) {
            if (n == 1 && *c == '\r') return;
            if (n == 1 && *c == '\n')
                replaced += settings_.lineBreakReplacement;
            else
                replaced.append(c, n);
        });
    }
    const std::string& body = settings_.replaceLineBreaks ? replaced : text;
    // Then every qualifier is doubled, those that the replacement brought included.
    std::string out;
    out.reserve(body.size() + 2);
    out += qualifier;
    forEachChar(body, [&](const char* c, size_t n) {
        out.append(c, n);
        if (n == 1 && *c == qualifier) out += qualifier;
    });
    out += qualifier;
    return out;
}

std::string CExporter::FormatValue(const CPropertyDesc& property, const CPropsBagReader& reader,
                                   const QnIMessage& item) {
    const LONG id = property.id;
    if (property.name.empty()) {
        if (IsRecipientId(id)) return recipientTexts_[id - 54];
        if (IsAttachmentCountId(id)) return std::to_string(attachments_.size());
        if (IsAttachmentNamesId(id)) {
            std::string text;
            for (const auto& a : attachments_)
                if (!a.name.empty()) AppendListed(text, a.name);
            return text;
        }
        if (IsAttachmentSizesId(id)) {
            std::string text;
            for (size_t k = 0; k < attachments_.size(); ++k) {
                const auto& a = attachments_[k];
                double kb = std::floor(std::max(1.0, a.size / 1024.0 + 0.5));
                char size[32];
                std::snprintf(size, sizeof size, " (%dKB)", static_cast<int>(kb));
                if (k) text += ';';
                text += a.name + size;
            }
            return text;
        }
        if (IsAnyBodyId(id)) return FormatBody(item, id);
    }
    SPropValue value{};
    std::string key = property.name.empty() ? std::to_string(id) : property.name;
    if (!reader.GetValue(key, value)) return {};
    return FormatPropValue(value, id);
}

std::string CExporter::FormatPropValue(const SPropValue& v, LONG fieldId) {
    char text[64];
    switch (PROP_TYPE(v.ulPropTag)) {
    case PT_I2:
        return std::to_string(static_cast<int>(v.Value.i));
    case PT_LONG:
        return std::to_string(static_cast<int>(v.Value.l));
    case PT_R4:
        std::snprintf(text, sizeof text, "%.4f", static_cast<double>(v.Value.flt));
        return text;
    case PT_DOUBLE:
        std::snprintf(text, sizeof text, "%.4f", v.Value.dbl);
        return text;
    case PT_CURRENCY:
        return FormatCurrency(v.Value.cur);
    case PT_BOOLEAN:
        return v.Value.b ? "1" : "0";
    case PT_STRING8:
        return v.Value.lpszA ? std::string(v.Value.lpszA) : std::string();
    case PT_UNICODE:
        return v.Value.lpszW ? QnWideToAnsi(v.Value.lpszW) : std::string();
    case PT_SYSTIME:
        return FormatDate(v.Value.ft, fieldId);
    case PT_BINARY:
        return QnSBinary(v.Value.bin).ToHex();
    case PT_MV_STRING8: {
        std::string out;
        for (ULONG k = 0; k < v.Value.MVszA.cValues; ++k) {
            if (k) out += ';';
            if (v.Value.MVszA.lppszA[k]) out += v.Value.MVszA.lppszA[k];
        }
        return out;
    }
    default:
        return {};
    }
}

void CExporter::CollectRecipients(const QnIMessage& item, const CColumnList& columns) {
    for (auto& text : recipientTexts_)
        text.clear();
    bool wanted = false;
    for (const auto& c : columns)
        wanted |= c.property.name.empty() && IsRecipientId(c.property.id);
    if (!wanted || item.IsEmpty()) return;
    LPMAPITABLE table = nullptr;
    if (FAILED(item.Get()->GetRecipientTable(0, &table)) || !table) return;
    QnSRowSet rows;
    QueryAll(table, {PR_RECIPIENT_TYPE, PR_DISPLAY_NAME, PR_ADDRTYPE, PR_EMAIL_ADDRESS}, rows);
    table->Release();
    for (ULONG r = 0; rows.Get() && r < rows->cRows; ++r) {
        const SPropValue* p = rows->aRow[r].lpProps;
        if (rows->aRow[r].cValues < 4 || p[0].ulPropTag != PR_RECIPIENT_TYPE) continue;
        LONG type = p[0].Value.l;
        if (type < 1 || type > 3) continue;
        std::string* texts = &recipientTexts_[(type - 1) * 3];
        AppendListed(texts[0], TextOf(p[1], PR_DISPLAY_NAME));
        AppendListed(texts[1], TextOf(p[3], PR_EMAIL_ADDRESS));
        AppendListed(texts[2], TextOf(p[2], PR_ADDRTYPE));
    }
}

void CExporter::CollectAttachments(const QnIMessage& item, const CColumnList& columns) {
    attachments_.clear();
    bool wanted = false;
    for (const auto& c : columns)
        wanted |= c.property.name.empty() && IsAttachmentId(c.property.id);
    if (!wanted || item.IsEmpty()) return;
    bool hasAttach = false;
    if (SUCCEEDED(item.GetBoolProp(PR_HASATTACH, hasAttach)) && !hasAttach) return;
    LPMAPITABLE table = nullptr;
    if (FAILED(item.Get()->GetAttachmentTable(0, &table)) || !table) return;
    QnSRowSet rows;
    QueryAll(table,
             {PR_ATTACH_METHOD, PR_ATTACH_SIZE, PR_DISPLAY_NAME, PR_ATTACH_FILENAME, PR_ATTACH_LONG_FILENAME,
              PR_ATTACH_PATHNAME, PR_ATTACH_LONG_PATHNAME, PR_ATTACHMENT_HIDDEN, PR_ATTACH_CONTENT_ID,
              PR_ATTACH_CONTENT_LOCATION},
             rows);
    table->Release();
    for (ULONG r = 0; rows.Get() && r < rows->cRows; ++r) {
        if (rows->aRow[r].cValues < 10) continue;
        const SPropValue* p = rows->aRow[r].lpProps;
        if (p[0].ulPropTag != PR_ATTACH_METHOD || p[0].Value.l == 0) continue;
        if (p[7].ulPropTag == PR_ATTACHMENT_HIDDEN && p[7].Value.b) continue;
        if (!TextOf(p[8], PR_ATTACH_CONTENT_ID).empty() || !TextOf(p[9], PR_ATTACH_CONTENT_LOCATION).empty())
            continue;
        AttachmentEntry entry;
        entry.method = p[0].Value.l;
        entry.size = p[1].ulPropTag == PR_ATTACH_SIZE ? p[1].Value.ul : 0;
        switch (entry.method) {
        case ATTACH_BY_VALUE:
        case ATTACH_BY_REFERENCE:
        case ATTACH_BY_REF_ONLY:
            for (std::string candidate :
                 {TextOf(p[2], PR_DISPLAY_NAME), TextOf(p[4], PR_ATTACH_LONG_FILENAME),
                  TextOf(p[3], PR_ATTACH_FILENAME),
                  QnFsPath(TextOf(p[6], PR_ATTACH_LONG_PATHNAME)).GetFileName().Str(),
                  QnFsPath(TextOf(p[5], PR_ATTACH_PATHNAME)).GetFileName().Str()})
                if (!candidate.empty()) {
                    entry.name = candidate;
                    break;
                }
            break;
        case ATTACH_EMBEDDED_MSG:
            // An attached item: the path-name column taken whole (usually empty).
            entry.name = TextOf(p[5], PR_ATTACH_PATHNAME);
            break;
        default:
            continue;
        }
        attachments_.push_back(std::move(entry));
    }
}

std::string CExporter::FormatBody(const QnIMessage& item, LONG fieldId) {
    if (item.IsEmpty()) return {};
    const bool html = IsHtmlId(fieldId) || IsHtml256Id(fieldId);
    const ULONG tag = html ? PR_HTML : PR_BODY;
    LPUNKNOWN unknown = nullptr;
    std::string text;
    if (SUCCEEDED(item.Get()->OpenProperty(tag, &IID_IStream, STGM_SHARE_EXCLUSIVE, 0, &unknown)) &&
        unknown) {
        auto* stream = static_cast<IStream*>(unknown);
        char buffer[1024];
        for (;;) {
            std::memset(buffer, 0, sizeof buffer);
            ULONG read = 0;
            if (FAILED(stream->Read(buffer, 1023, &read)) || read == 0) break;
            text += buffer; // up to the first zero byte
        }
        stream->Release();
    }
    // The first 256 bytes, less the start of a character that they would cut in two under a
    // multibyte code page.
    if ((IsBody256Id(fieldId) || IsHtml256Id(fieldId)) && text.size() > 256)
        text.resize(WholeCharacters(text, 256));
    return text;
}
