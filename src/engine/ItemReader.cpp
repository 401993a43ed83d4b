#include "engine/ItemReader.h"

#include <cstring>

#include "catalogue/PropTagsContainer.h"
#include "engine/Exporter.h"
#include "mapi/QnFsPath.h"
#include "platform/com/OleAuto.h"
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

// The text of a column asked for as UTF-16 (`tag` of type PT_UNICODE), in the file's code page;
// empty when the row does not hold it.
std::string TextOf(const SPropValue& v, ULONG tag, const CCsvText& text) {
    std::string out;
    if (v.ulPropTag == tag && v.Value.lpszW) text.AppendWide(out, v.Value.lpszW);
    return out;
}
// The same for a column that is only tested for being there or not.
bool HasText(const SPropValue& v, ULONG tag) {
    return v.ulPropTag == tag && v.Value.lpszW && v.Value.lpszW[0];
}

// The file-name part of a path column.
std::string FileNameOf(const SPropValue& v, ULONG tag, const CCsvText& text) {
    return QnFsPath(TextOf(v, tag, text)).GetFileName().Str();
}

// The tags of the tables' text columns, asked for as UTF-16.
constexpr ULONG W(ULONG tag) {
    return PROP_TAG(PT_UNICODE, PROP_ID(tag));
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
        return {W(PR_SENT_REPRESENTING_ADDRTYPE), W(PR_SENT_REPRESENTING_SMTP_ADDRESS)};
    return {W(PR_SENDER_ADDRTYPE), W(PR_SENDER_SMTP_ADDRESS)};
}

// The reader's key for a property that a column reads beside its own: it starts with a zero
// byte, which neither a field id's digits nor a property name (a C string) can hold.
std::string CompanionKey(ULONG tag) {
    return std::string(1, '\0') + std::to_string(tag);
}

std::string StringAt(const CPropsBagReader& values, LONG index, const CCsvText& text) {
    const SPropValue* v = values.ValueAt(index);
    std::string out;
    if (!v) return out;
    if (PROP_TYPE(v->ulPropTag) == PT_UNICODE && v->Value.lpszW)
        text.AppendWide(out, v->Value.lpszW);
    else if (PROP_TYPE(v->ulPropTag) == PT_STRING8 && v->Value.lpszA)
        text.AppendAnsi(out, v->Value.lpszA);
    return out;
}

// The reader's key of a column's own value: a user-defined field's name, made distinct (after a
// zero byte) by the store's name where the ANSI name alone is "?" marks that two names may share;
// a standard field's id.
std::string ValueKey(const CPropertyDesc& property) {
    if (property.name.empty()) return std::to_string(property.id);
    if (property.wideName.empty()) return property.name;
    return property.name + std::string(1, '\0') + QnWideToUtf8(property.wideName);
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

// The code page the item's HTML is written in: PR_INTERNET_CPID, else the one the HTML names
// for itself, else the ANSI code page.
UINT HtmlCodePage(const SPropValue* cpid, const std::string& html) {
    if (cpid && PROP_TYPE(cpid->ulPropTag) == PT_LONG) {
        const UINT cp = static_cast<UINT>(cpid->Value.l);
        // UTF-16 HTML cannot come through the 8-bit read; its meta tag may still tell.
        if (cp != 1200 && cp != 1201 && IsValidCodePage(cp)) return cp;
    }
    if (UINT cp = QnHtmlCodePage(html)) return cp;
    return GetACP();
}
UINT HtmlCodePage(const QnIMessage& item, const std::string& html) {
    QnSPropValue cpid;
    const bool read = SUCCEEDED(item.GetOneProp(PR_INTERNET_CPID, cpid)) && !cpid.IsEmpty();
    return HtmlCodePage(read ? cpid.Get() : nullptr, html);
}

// Reads a body through a stream: reads of at most 1,023 characters (bytes of the HTML, UTF-16
// units of the text), each taken up to its first zero. The HTML's bytes go to `bytes`, the text
// to `wide`; what could be read when the stream fails, and the failure in `failure`.
void StreamBody(const QnIMessage& item, bool html, std::string& bytes, QnWideString& wide, HRESULT* failure) {
    const ULONG tag = html ? PR_HTML : CHANGE_PROP_TYPE(PR_BODY, PT_UNICODE);
    QnStream stream;
    LPUNKNOWN unknown = nullptr;
    const HRESULT opened = item->OpenProperty(tag, &IID_IStream, STGM_SHARE_EXCLUSIVE, 0, &unknown);
    Note(failure, opened);
    if (FAILED(opened) || !unknown) return;
    stream.Attach(static_cast<IStream*>(unknown));
    char buffer[2048];
    int carried = -1; // the first byte of a unit that a read split, -1 for none
    for (;;) {
        ULONG read = 0;
        const ULONG ask = html ? 1023 : 2046;
        const HRESULT hr = stream->Read(buffer, ask, &read);
        Note(failure, hr);
        if (FAILED(hr) || read == 0) break;
        read = std::min(read, ask);
        if (html) {
            bytes.append(buffer, strnlen(buffer, read));
            continue;
        }
        // Units little-endian, the first byte of one that the read before split carried over.
        size_t k = 0;
        bool zero = false;
        auto take = [&](unsigned char low, unsigned char high) {
            const WCHAR c = static_cast<WCHAR>(low | (high << 8));
            if (c == 0) zero = true;
            if (!zero) wide += c;
        };
        if (carried >= 0) {
            take(static_cast<unsigned char>(carried), static_cast<unsigned char>(buffer[0]));
            carried = -1;
            k = 1;
        }
        wide.reserve(wide.size() + read / 2);
        for (; k + 1 < read && !zero; k += 2)
            take(static_cast<unsigned char>(buffer[k]), static_cast<unsigned char>(buffer[k + 1]));
        if (!zero && k < read) carried = static_cast<unsigned char>(buffer[k]);
    }
}

// The HTML's bytes as the stream's reads take them from a value: in pieces of 1,023 bytes, each
// up to its first zero byte.
void AppendHtmlPieces(std::string& bytes, const SBinary& value) {
    const char* data = reinterpret_cast<const char*>(value.lpb);
    for (size_t at = 0; data && at < value.cb; at += 1023) {
        const size_t piece = std::min<size_t>(1023, value.cb - at);
        bytes.append(data + at, strnlen(data + at, piece));
    }
}

} // namespace

namespace {

// The HTML as UTF-16, from its own code page; the mark of a UTF-8 text dropped.
QnWideString HtmlWide(std::string_view html, UINT cp) {
    if (cp == CP_UTF8 && html.substr(0, 3) == "\xEF\xBB\xBF") html.remove_prefix(3);
    return QnAnsiToWide(html, cp);
}

} // namespace

// One file, one code page: the HTML turned from its own code page into the file's, each
// character the file's code page lacks written as "?" (and counted as such).
std::string HtmlInAnsiCodePage(const QnIMessage& item, const std::string& html, const CCsvText* text) {
    if (html.empty()) return html;
    const CCsvText ansi;
    const CCsvText& target = text ? *text : ansi;
    const UINT cp = HtmlCodePage(item, html);
    if (cp == target.CodePage()) return html;
    std::string out;
    target.AppendWide(out, HtmlWide(html, cp));
    return out;
}

ULONG QnUnicodeTag(ULONG tag) {
    switch (PROP_TYPE(tag)) {
    case PT_STRING8:
        return CHANGE_PROP_TYPE(tag, PT_UNICODE);
    case PT_MV_STRING8:
        return CHANGE_PROP_TYPE(tag, PT_MV_UNICODE);
    default:
        return tag;
    }
}

Props::FieldUse ColumnUse(const CPropertyDesc& property) {
    return property.name.empty() ? Props::FieldUseOf(property.id) : Props::FieldUse{};
}

CItemReader::CItemReader(const std::vector<CColumnDesc>& columns, ULONG folderKind, const CCsvText* text)
    : text_(text ? text : &ownText_), dates_(QnGetRegionalFormats(LOCALE_USER_DEFAULT), *text_) {
    // Text comes as UTF-16, and the file's code page is the only one it is converted into.
    values_.AskUnicode(true);
    CRefCountPtr<Props::CPropTagsContainer> catalogue = Props::CreateTagsContainer(folderKind);
    for (const CColumnDesc& column : columns) {
        const CPropertyDesc& property = column.property;
        if (!property.name.empty()) {
            NamedPropId named = NamedPropId::ByName(PS_PUBLIC_STRINGS, property.WideName(), PT_UNSPECIFIED);
            values_.AddProperty(CPropTag(named, 0), ValueKey(property));
        } else if (const CPropTag* tag = catalogue->Lookup(property.id)) {
            CPropTag wide(*tag);
            wide.tag = QnUnicodeTag(wide.tag);
            if (wide.namedId) wide.namedId->type = static_cast<USHORT>(QnUnicodeTag(wide.namedId->type));
            values_.AddProperty(wide);
        }
    }
    for (const CColumnDesc& column : columns) {
        Column c;
        c.use = ColumnUse(column.property);
        c.valueIndex = values_.IndexOf(ValueKey(column.property));
        if (c.use.IsAddress()) {
            const AddressTags tags = TagsOf(c.use.party);
            for (ULONG tag : {tags.type, tags.smtp})
                values_.AddProperty(CPropTag(tag, 0), CompanionKey(tag));
            c.typeIndex = values_.IndexOf(CompanionKey(tags.type));
            c.smtpIndex = values_.IndexOf(CompanionKey(tags.smtp));
        }
        if (c.use.role == FieldRole::Body || c.use.role == FieldRole::Html)
            wholeBody_[c.use.role == FieldRole::Html] = true;
        if ((c.use.role == FieldRole::Html || c.use.role == FieldRole::Html256) && cpidIndex_ < 0) {
            values_.AddProperty(CPropTag(PR_INTERNET_CPID, 0), CompanionKey(PR_INTERNET_CPID));
            cpidIndex_ = values_.IndexOf(CompanionKey(PR_INTERNET_CPID));
        }
        wantsRecipients_ |= c.use.role == FieldRole::Recipients;
        wantsAttachments_ |= c.use.IsAttachments();
        columns_.push_back(c);
    }
    values_.AddProperty(CPropTag(PR_STORE_ENTRYID, 0), CompanionKey(PR_STORE_ENTRYID));
    storeIndex_ = values_.IndexOf(CompanionKey(PR_STORE_ENTRYID));
}

void CItemReader::Read(const QnIMessage& item) {
    lists_.Clear();
    // Named properties have the ids of their store: resolved again for an item of another store
    // than the item before, or when the item before did not name its store.
    if (storeKnown_) {
        values_.ReadValues(item);
        if (!SameStore()) {
            values_.ResolveAgain();
            values_.ReadValues(item);
        }
    } else {
        values_.ResolveAgain();
        values_.ReadValues(item);
    }
    const SPropValue* store = values_.ValueAt(storeIndex_);
    storeKnown_ = store && store->ulPropTag == PR_STORE_ENTRYID && store->Value.bin.lpb;
    if (storeKnown_)
        storeId_.assign(reinterpret_cast<const char*>(store->Value.bin.lpb), store->Value.bin.cb);
    unreadable_.clear();
    recipientsFailure_ = attachmentsFailure_ = S_OK;
    for (Body& body : bodies_)
        if (body.read) body.Clear();
    for (size_t k = 0; k < columns_.size(); ++k) {
        const SPropValue* value = values_.ValueAt(columns_[k].valueIndex);
        if (value && PROP_TYPE(value->ulPropTag) == PT_ERROR && value->Value.err != MAPI_E_NOT_FOUND &&
            value->Value.err != MAPI_E_NOT_ENOUGH_MEMORY)
            unreadable_.emplace_back(k, value->Value.err);
    }
    if (wantsRecipients_) CollectRecipients(item, lists_.recipientTexts, &recipientsFailure_, text_);
    if (wantsAttachments_) CollectAttachments(item, lists_.attachments, &attachmentsFailure_, text_);
}

void CItemReader::AppendColumn(std::string& out, size_t index, const QnIMessage& item) const {
    const Column& column = columns_[index];
    if (column.use.role == FieldRole::Recipients || column.use.IsAttachments()) {
        AppendListColumn(out, column.use, lists_);
        const HRESULT failure = column.use.IsAttachments() ? attachmentsFailure_ : recipientsFailure_;
        if (FAILED(failure)) unreadable_.emplace_back(index, failure);
    } else if (column.use.IsBody()) {
        AppendBody(out, column, index, item);
    } else if (column.use.IsAddress()) {
        AppendAddress(out, column);
    } else if (const SPropValue* value = values_.ValueAt(column.valueIndex)) {
        AppendPropValue(out, *value, column.use.role, dates_, text_);
    }
}

bool CItemReader::SameStore() const {
    const SPropValue* store = values_.ValueAt(storeIndex_);
    return store && store->ulPropTag == PR_STORE_ENTRYID && store->Value.bin.lpb &&
           std::string_view(reinterpret_cast<const char*>(store->Value.bin.lpb), store->Value.bin.cb) ==
               storeId_;
}

CItemReader::Body& CItemReader::BodyOf(bool html, LONG valueIndex, const QnIMessage& item) const {
    Body& body = bodies_[html];
    if (body.read) return body;
    body.read = true;
    const SPropValue* v = values_.ValueAt(valueIndex);
    const ULONG type = v ? PROP_TYPE(v->ulPropTag) : PT_NULL;
    if (type == PT_ERROR && v->Value.err != MAPI_E_NOT_ENOUGH_MEMORY) {
        // Not there (no body), or held but unreadable: Read has told that already.
    } else if (html && type == PT_BINARY) {
        AppendHtmlPieces(body.html, v->Value.bin);
    } else if (!html && type == PT_UNICODE) {
        if (v->Value.lpszW) body.text = v->Value.lpszW;
    } else if (!html && type == PT_STRING8) {
        if (v->Value.lpszA) body.text = body.textStore = QnAnsiToWide(v->Value.lpszA);
    } else if (!item.IsEmpty()) {
        // Too large for GetProps (or never asked for): the stream.
        StreamBody(item, html, body.html, body.textStore, &body.failure);
        body.text = body.textStore;
    }
    if (html) body.htmlCodePage = HtmlCodePage(values_.ValueAt(cpidIndex_), body.html);
    return body;
}

void CItemReader::AppendBody(std::string& out, const Column& column, size_t index,
                             const QnIMessage& item) const {
    const bool html = column.use.role == FieldRole::Html || column.use.role == FieldRole::Html256;
    const bool cut = column.use.role == FieldRole::Body256 || column.use.role == FieldRole::Html256;
    Body& body = BodyOf(html, column.valueIndex, item);
    if (FAILED(body.failure)) unreadable_.emplace_back(index, body.failure);
    if (html && !cut && body.htmlCodePage == text_->CodePage()) {
        out += body.html;
        return;
    }
    if (html && !body.textMade) {
        body.textStore = HtmlWide(body.html, body.htmlCodePage);
        body.text = body.textStore;
        body.textMade = true;
    }
    // A character that the code page lacks counts once for the item, however many of its
    // columns show it: the whole body counts it where a column shows the whole body.
    bool counted;
    if (cut) {
        counted = !wholeBody_[html] && !body.countedCut;
        body.countedCut = true;
    } else {
        counted = !body.countedWhole;
        body.countedWhole = true;
    }
    // The first 256 characters: a UTF-16 pair is one, never cut in two.
    const QnWideStringView text = cut ? body.text.substr(0, QnFirstCharacters(body.text, 256)) : body.text;
    text_->AppendWide(out, text, counted);
}

void CItemReader::AppendAddress(std::string& out, const Column& column) const {
    const bool typeColumn = column.use.role == FieldRole::AddressType;
    std::string type = StringAt(values_, typeColumn ? column.valueIndex : column.typeIndex, *text_);
    std::string address = typeColumn ? std::string() : StringAt(values_, column.valueIndex, *text_);
    PreferSmtp(address, type, StringAt(values_, column.smtpIndex, *text_));
    out += typeColumn ? type : address;
}

void CollectRecipients(const QnIMessage& item, std::string (&texts)[Props::kRecipientSlots], HRESULT* failure,
                       const CCsvText* text) {
    for (auto& t : texts)
        t.clear();
    if (item.IsEmpty()) return;
    const CCsvText ansi;
    const CCsvText& target = text ? *text : ansi;
    QnTable table;
    if (HRESULT hr = item->GetRecipientTable(MAPI_UNICODE, table.Receive()); FAILED(hr) || table.IsEmpty()) {
        Note(failure, hr);
        return;
    }
    QnSRowSet rows = QueryAll(
        table,
        {PR_RECIPIENT_TYPE, W(PR_DISPLAY_NAME), W(PR_ADDRTYPE), W(PR_EMAIL_ADDRESS), W(PR_SMTP_ADDRESS)},
        failure);
    for (ULONG r = 0; rows.Get() && r < rows->cRows; ++r) {
        const SPropValue* p = rows->aRow[r].lpProps;
        if (rows->aRow[r].cValues < 5 || p[0].ulPropTag != PR_RECIPIENT_TYPE) continue;
        std::string address = TextOf(p[3], W(PR_EMAIL_ADDRESS), target),
                    type = TextOf(p[2], W(PR_ADDRTYPE), target);
        PreferSmtp(address, type, TextOf(p[4], W(PR_SMTP_ADDRESS), target));
        for (const RecipientKind& kind : kRecipientKinds) {
            if (p[0].Value.l != kind.type) continue;
            AppendListed(texts[static_cast<int>(kind.names)], TextOf(p[1], W(PR_DISPLAY_NAME), target));
            AppendListed(texts[static_cast<int>(kind.addresses)], address);
            AppendListed(texts[static_cast<int>(kind.addressTypes)], type);
        }
    }
}

void CollectAttachments(const QnIMessage& item, std::vector<AttachmentEntry>& entries, HRESULT* failure,
                        const CCsvText* text) {
    entries.clear();
    if (item.IsEmpty()) return;
    const CCsvText ansi;
    const CCsvText& target = text ? *text : ansi;
    bool hasAttach = false;
    if (SUCCEEDED(item.GetBoolProp(PR_HASATTACH, hasAttach)) && !hasAttach) return;
    QnTable table;
    if (HRESULT hr = item->GetAttachmentTable(MAPI_UNICODE, table.Receive()); FAILED(hr) || table.IsEmpty()) {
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
                              {PR_ATTACH_METHOD, PR_ATTACH_SIZE, W(PR_DISPLAY_NAME), W(PR_ATTACH_FILENAME),
                               W(PR_ATTACH_LONG_FILENAME), W(PR_ATTACH_PATHNAME), W(PR_ATTACH_LONG_PATHNAME),
                               PR_ATTACHMENT_HIDDEN, W(PR_ATTACH_CONTENT_ID), W(PR_ATTACH_CONTENT_LOCATION)},
                              failure);
    for (ULONG r = 0; rows.Get() && r < rows->cRows; ++r) {
        if (rows->aRow[r].cValues <= ContentLocation) continue;
        const SPropValue* p = rows->aRow[r].lpProps;
        if (p[Method].ulPropTag != PR_ATTACH_METHOD || p[Method].Value.l == 0) continue;
        if (p[Hidden].ulPropTag == PR_ATTACHMENT_HIDDEN && p[Hidden].Value.b) continue;
        if (HasText(p[ContentId], W(PR_ATTACH_CONTENT_ID)) ||
            HasText(p[ContentLocation], W(PR_ATTACH_CONTENT_LOCATION)))
            continue;
        AttachmentEntry entry;
        entry.method = p[Method].Value.l;
        entry.size = p[Size].ulPropTag == PR_ATTACH_SIZE ? p[Size].Value.ul : 0;
        switch (entry.method) {
        case ATTACH_BY_VALUE:
        case ATTACH_BY_REFERENCE:
        case ATTACH_BY_REF_ONLY:
            for (std::string candidate : {TextOf(p[DisplayName], W(PR_DISPLAY_NAME), target),
                                          TextOf(p[LongFileName], W(PR_ATTACH_LONG_FILENAME), target),
                                          TextOf(p[FileName], W(PR_ATTACH_FILENAME), target),
                                          FileNameOf(p[LongPathName], W(PR_ATTACH_LONG_PATHNAME), target),
                                          FileNameOf(p[PathName], W(PR_ATTACH_PATHNAME), target)})
                if (!candidate.empty()) {
                    entry.name = candidate;
                    break;
                }
            break;
        case ATTACH_EMBEDDED_MSG:
            // An attached item: its display name, which the store gives as the item's subject,
            // else the path-name column taken whole.
            entry.name = TextOf(p[DisplayName], W(PR_DISPLAY_NAME), target);
            if (entry.name.empty()) entry.name = TextOf(p[PathName], W(PR_ATTACH_PATHNAME), target);
            break;
        default:
            continue;
        }
        entries.push_back(std::move(entry));
    }
}

std::string ReadBody(const QnIMessage& item, FieldRole role, HRESULT* failure, const CCsvText* text) {
    if (item.IsEmpty()) return {};
    const bool html = role == FieldRole::Html || role == FieldRole::Html256;
    const bool cut = role == FieldRole::Body256 || role == FieldRole::Html256;
    std::string bytes; // the HTML
    QnWideString wide; // the plain text, or the HTML once converted
    StreamBody(item, html, bytes, wide, failure);
    const CCsvText ansi;
    const CCsvText& target = text ? *text : ansi;
    if (html) {
        const UINT cp = HtmlCodePage(item, bytes);
        if (!cut && cp == target.CodePage()) return bytes;
        wide = HtmlWide(bytes, cp);
    }
    // The first 256 characters: a UTF-16 pair is one, never cut in two.
    if (cut) wide.resize(QnFirstCharacters(wide, 256));
    std::string out;
    target.AppendWide(out, wide);
    return out;
}
