#include "engine/ItemReader.h"

#include <cstring>

#include "catalogue/PropTagsContainer.h"
#include "engine/Exporter.h"
#include "mapi/QnFsPath.h"
#include "platform/win/HtmlCharset.h"
#include "platform/win/WinNls.h"

using Props::FieldRole;
using Props::RecipientSlot;

namespace {

// Owning holders of a table and a stream that the item hands out.
class QnTable : public QnMAPIContainerT<QnTable, IMAPITable> {};
class QnStream : public QnMAPIContainerT<QnStream, IStream> {};

// A tag array for a fixed list of columns.
struct TagArray {
    explicit TagArray(std::initializer_list<ULONG> tags) : storage(1 + tags.size()) {
        storage[0] = static_cast<ULONG>(tags.size());
        std::copy(tags.begin(), tags.end(), storage.begin() + 1);
    }
    LPSPropTagArray Get() { return reinterpret_cast<LPSPropTagArray>(storage.data()); }
    std::vector<ULONG> storage;
};

// Reads all rows of a table with the given columns; an empty row set when anything fails, and
// the failure in `failure`.
QnSRowSet QueryAll(const QnTable& table, std::initializer_list<ULONG> columns, HRESULT* failure) {
    TagArray tags(columns);
    LPSRowSet raw = nullptr;
    HRESULT hr = HrQueryAllRows(table.Get(), tags.Get(), nullptr, nullptr, 0, &raw);
    if (SUCCEEDED(hr)) return QnSRowSet(raw);
    FreeProws(raw);
    if (failure) *failure = hr;
    return QnSRowSet();
}

// A failure that means the value is there but could not be read (not one that it is absent).
void Note(HRESULT* failure, HRESULT hr) {
    if (failure && FAILED(hr) && hr != MAPI_E_NOT_FOUND && hr != MAPI_E_NO_SUPPORT) *failure = hr;
}

std::string TextOf(const SPropValue& v, ULONG tag) {
    return v.ulPropTag == tag && v.Value.lpszA ? std::string(v.Value.lpszA) : std::string();
}

void AppendListed(std::string& text, const std::string& value) {
    if (!text.empty()) text += ';';
    text += value;
}

// Exchange's own address type: its addresses are X.500 names that mail cannot be sent to.
bool IsExchangeType(const std::string& type) {
    return type.size() == 2 && (type[0] == 'E' || type[0] == 'e') && (type[1] == 'X' || type[1] == 'x');
}

// The address and address type that a column shows: the SMTP address, typed "SMTP", where the
// stored address is Exchange's and the item knows the SMTP one too; the stored ones otherwise.
void PreferSmtp(std::string& address, std::string& type, const std::string& smtp) {
    if (!IsExchangeType(type) || smtp.empty()) return;
    address = smtp;
    type = "SMTP";
}

// What an address column of each party reads beside its own property: the address type and
// the SMTP address.
struct AddressTags {
    ULONG type, smtp;
};
AddressTags TagsOf(Props::AddressParty party) {
    if (party == Props::AddressParty::SentRepresenting)
        return {PR_SENT_REPRESENTING_ADDRTYPE, PR_SENT_REPRESENTING_SMTP_ADDRESS};
    return {PR_SENDER_ADDRTYPE, PR_SENDER_SMTP_ADDRESS};
}

// The reader's key for a property that a column reads beside its own: it starts with a zero
// byte, which neither a field id's digits nor a property name (a C string) can hold.
std::string CompanionKey(ULONG tag) {
    return std::string(1, '\0') + std::to_string(tag);
}

std::string StringAt(const CPropsBagReader& values, LONG index) {
    const SPropValue* v = values.ValueAt(index);
    return v && PROP_TYPE(v->ulPropTag) == PT_STRING8 && v->Value.lpszA ? std::string(v->Value.lpszA)
                                                                        : std::string();
}

// Where each kind of recipient goes among the recipient texts.
struct RecipientKind {
    LONG type;
    RecipientSlot names, addresses, addressTypes;
};
constexpr RecipientKind kRecipientKinds[] = {
    {MAPI_TO, RecipientSlot::ToNames, RecipientSlot::ToAddresses, RecipientSlot::ToAddressTypes},
    {MAPI_CC, RecipientSlot::CcNames, RecipientSlot::CcAddresses, RecipientSlot::CcAddressTypes},
    {MAPI_BCC, RecipientSlot::BccNames, RecipientSlot::BccAddresses, RecipientSlot::BccAddressTypes},
};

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

// The code page the item's HTML is written in: PR_INTERNET_CPID, else the one the HTML names
// for itself, else the ANSI code page.
UINT HtmlCodePage(const QnIMessage& item, const std::string& html) {
    QnSPropValue cpid;
    if (SUCCEEDED(item.GetOneProp(PR_INTERNET_CPID, cpid)) && !cpid.IsEmpty() &&
        PROP_TYPE(cpid->ulPropTag) == PT_LONG) {
        const UINT cp = static_cast<UINT>(cpid->Value.l);
        // UTF-16 HTML cannot come through the 8-bit read; its meta tag may still tell.
        if (cp != 1200 && cp != 1201 && IsValidCodePage(cp)) return cp;
    }
    if (UINT cp = QnHtmlCodePage(html)) return cp;
    return GetACP();
}

} // namespace

// One file, one code page: the HTML turned from its own code page into the ANSI code page, each
// character the ANSI code page lacks written as its default character (and counted as such).
std::string HtmlInAnsiCodePage(const QnIMessage& item, const std::string& html) {
    if (html.empty()) return html;
    const UINT cp = HtmlCodePage(item, html);
    if (cp == GetACP()) return html;
    std::string_view text = html;
    if (cp == CP_UTF8 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return QnWideToAnsi(QnAnsiToWide(text, cp));
}

Props::FieldUse ColumnUse(const CPropertyDesc& property) {
    return property.name.empty() ? Props::FieldUseOf(property.id) : Props::FieldUse{};
}

CItemReader::CItemReader(const std::vector<CColumnDesc>& columns, ULONG folderKind) {
    CRefCountPtr<Props::CPropTagsContainer> catalogue = Props::CreateTagsContainer(folderKind);
    for (const CColumnDesc& column : columns) {
        const CPropertyDesc& property = column.property;
        if (!property.name.empty()) {
            NamedPropId named =
                NamedPropId::ByName(PS_PUBLIC_STRINGS, QnAnsiToWide(property.name), PT_UNSPECIFIED);
            values_.AddProperty(CPropTag(named, 0), property.name);
        } else if (const CPropTag* tag = catalogue->Lookup(property.id)) {
            values_.AddProperty(*tag);
        }
    }
    for (const CColumnDesc& column : columns) {
        Column c;
        c.use = ColumnUse(column.property);
        c.valueIndex = values_.IndexOf(column.property.name.empty() ? std::to_string(column.property.id)
                                                                    : column.property.name);
        if (c.use.IsAddress()) {
            const AddressTags tags = TagsOf(c.use.party);
            for (ULONG tag : {tags.type, tags.smtp})
                values_.AddProperty(CPropTag(tag, 0), CompanionKey(tag));
            c.typeIndex = values_.IndexOf(CompanionKey(tags.type));
            c.smtpIndex = values_.IndexOf(CompanionKey(tags.smtp));
        }
        wantsRecipients_ |= c.use.role == FieldRole::Recipients;
        wantsAttachments_ |= c.use.IsAttachments();
        columns_.push_back(c);
    }
}

void CItemReader::Read(const QnIMessage& item) {
    lists_.Clear();
    values_.ResolveAgain();
    values_.ReadValues(item);
    unreadable_.clear();
    recipientsFailure_ = attachmentsFailure_ = S_OK;
    for (size_t k = 0; k < columns_.size(); ++k) {
        const SPropValue* value = values_.ValueAt(columns_[k].valueIndex);
        if (value && PROP_TYPE(value->ulPropTag) == PT_ERROR && value->Value.err != MAPI_E_NOT_FOUND &&
            value->Value.err != MAPI_E_NOT_ENOUGH_MEMORY)
            unreadable_.emplace_back(k, value->Value.err);
    }
    if (wantsRecipients_) CollectRecipients(item, lists_.recipientTexts, &recipientsFailure_);
    if (wantsAttachments_) CollectAttachments(item, lists_.attachments, &attachmentsFailure_);
}

void CItemReader::AppendColumn(std::string& out, size_t index, const QnIMessage& item) const {
    const Column& column = columns_[index];
    if (column.use.role == FieldRole::Recipients || column.use.IsAttachments()) {
        AppendListColumn(out, column.use, lists_);
        const HRESULT failure = column.use.IsAttachments() ? attachmentsFailure_ : recipientsFailure_;
        if (FAILED(failure)) unreadable_.emplace_back(index, failure);
    } else if (column.use.IsBody()) {
        HRESULT failure = S_OK;
        out += ReadBody(item, column.use.role, &failure);
        if (FAILED(failure)) unreadable_.emplace_back(index, failure);
    } else if (column.use.IsAddress()) {
        AppendAddress(out, column);
    } else if (const SPropValue* value = values_.ValueAt(column.valueIndex)) {
        AppendPropValue(out, *value, column.use.role, dates_);
    }
}

void CItemReader::AppendAddress(std::string& out, const Column& column) const {
    const bool typeColumn = column.use.role == FieldRole::AddressType;
    std::string type = StringAt(values_, typeColumn ? column.valueIndex : column.typeIndex);
    std::string address = typeColumn ? std::string() : StringAt(values_, column.valueIndex);
    PreferSmtp(address, type, StringAt(values_, column.smtpIndex));
    out += typeColumn ? type : address;
}

void CollectRecipients(const QnIMessage& item, std::string (&texts)[Props::kRecipientSlots],
                       HRESULT* failure) {
    for (auto& text : texts)
        text.clear();
    if (item.IsEmpty()) return;
    QnTable table;
    if (HRESULT hr = item->GetRecipientTable(0, table.Receive()); FAILED(hr) || table.IsEmpty()) {
        Note(failure, hr);
        return;
    }
    QnSRowSet rows =
        QueryAll(table, {PR_RECIPIENT_TYPE, PR_DISPLAY_NAME, PR_ADDRTYPE, PR_EMAIL_ADDRESS, PR_SMTP_ADDRESS},
                 failure);
    for (ULONG r = 0; rows.Get() && r < rows->cRows; ++r) {
        const SPropValue* p = rows->aRow[r].lpProps;
        if (rows->aRow[r].cValues < 5 || p[0].ulPropTag != PR_RECIPIENT_TYPE) continue;
        std::string address = TextOf(p[3], PR_EMAIL_ADDRESS), type = TextOf(p[2], PR_ADDRTYPE);
        PreferSmtp(address, type, TextOf(p[4], PR_SMTP_ADDRESS));
        for (const RecipientKind& kind : kRecipientKinds) {
            if (p[0].Value.l != kind.type) continue;
            AppendListed(texts[static_cast<int>(kind.names)], TextOf(p[1], PR_DISPLAY_NAME));
            AppendListed(texts[static_cast<int>(kind.addresses)], address);
            AppendListed(texts[static_cast<int>(kind.addressTypes)], type);
        }
    }
}

void CollectAttachments(const QnIMessage& item, std::vector<AttachmentEntry>& entries, HRESULT* failure) {
    entries.clear();
    if (item.IsEmpty()) return;
    bool hasAttach = false;
    if (SUCCEEDED(item.GetBoolProp(PR_HASATTACH, hasAttach)) && !hasAttach) return;
    QnTable table;
    if (HRESULT hr = item->GetAttachmentTable(0, table.Receive()); FAILED(hr) || table.IsEmpty()) {
        Note(failure, hr);
        return;
    }
    enum {
        Method,
        Size,
        DisplayName,
        FileName,
        LongFileName,
        PathName,
        LongPathName,
        Hidden,
        ContentId,
        ContentLocation
    };
    QnSRowSet rows = QueryAll(table,
                              {PR_ATTACH_METHOD, PR_ATTACH_SIZE, PR_DISPLAY_NAME, PR_ATTACH_FILENAME,
                               PR_ATTACH_LONG_FILENAME, PR_ATTACH_PATHNAME, PR_ATTACH_LONG_PATHNAME,
                               PR_ATTACHMENT_HIDDEN, PR_ATTACH_CONTENT_ID, PR_ATTACH_CONTENT_LOCATION},
                              failure);
    for (ULONG r = 0; rows.Get() && r < rows->cRows; ++r) {
        if (rows->aRow[r].cValues <= ContentLocation) continue;
        const SPropValue* p = rows->aRow[r].lpProps;
        if (p[Method].ulPropTag != PR_ATTACH_METHOD || p[Method].Value.l == 0) continue;
        if (p[Hidden].ulPropTag == PR_ATTACHMENT_HIDDEN && p[Hidden].Value.b) continue;
        if (!TextOf(p[ContentId], PR_ATTACH_CONTENT_ID).empty() ||
            !TextOf(p[ContentLocation], PR_ATTACH_CONTENT_LOCATION).empty())
            continue;
        AttachmentEntry entry;
        entry.method = p[Method].Value.l;
        entry.size = p[Size].ulPropTag == PR_ATTACH_SIZE ? p[Size].Value.ul : 0;
        switch (entry.method) {
        case ATTACH_BY_VALUE:
        case ATTACH_BY_REFERENCE:
        case ATTACH_BY_REF_ONLY:
            for (std::string candidate :
                 {TextOf(p[DisplayName], PR_DISPLAY_NAME), TextOf(p[LongFileName], PR_ATTACH_LONG_FILENAME),
                  TextOf(p[FileName], PR_ATTACH_FILENAME),
                  QnFsPath(TextOf(p[LongPathName], PR_ATTACH_LONG_PATHNAME)).GetFileName().Str(),
                  QnFsPath(TextOf(p[PathName], PR_ATTACH_PATHNAME)).GetFileName().Str()})
                if (!candidate.empty()) {
                    entry.name = candidate;
                    break;
                }
            break;
        case ATTACH_EMBEDDED_MSG:
            // An attached item: its display name, which the store gives as the item's subject,
            // else the path-name column taken whole.
            entry.name = TextOf(p[DisplayName], PR_DISPLAY_NAME);
            if (entry.name.empty()) entry.name = TextOf(p[PathName], PR_ATTACH_PATHNAME);
            break;
        default:
            continue;
        }
        entries.push_back(std::move(entry));
    }
}

std::string ReadBody(const QnIMessage& item, FieldRole role, HRESULT* failure) {
    if (item.IsEmpty()) return {};
    const bool html = role == FieldRole::Html || role == FieldRole::Html256;
    QnStream stream;
    std::string text;
    LPUNKNOWN unknown = nullptr;
    const HRESULT opened =
        item->OpenProperty(html ? PR_HTML : PR_BODY, &IID_IStream, STGM_SHARE_EXCLUSIVE, 0, &unknown);
    Note(failure, opened);
    if (SUCCEEDED(opened) && unknown) {
        stream.Attach(static_cast<IStream*>(unknown));
        char buffer[1024];
        for (;;) {
            std::memset(buffer, 0, sizeof buffer);
            ULONG read = 0;
            const HRESULT hr = stream->Read(buffer, 1023, &read);
            Note(failure, hr);
            if (FAILED(hr) || read == 0) break;
            text += buffer; // up to the first zero byte
        }
    }
    if (html) text = HtmlInAnsiCodePage(item, text);
    // The first 256 bytes, less the start of a character that they would cut in two under a
    // multibyte code page.
    if ((role == FieldRole::Body256 || role == FieldRole::Html256) && text.size() > 256)
        text.resize(WholeCharacters(text, 256));
    return text;
}
