// Loads a JSON mailbox into an in-memory message store as its text is read.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <sys/stat.h>

#include "platform/mapi/JsonReader.h"
#include "platform/mapi/MemoryStore.h"
#include "platform/mapi/RtfBody.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinTime.h"

namespace qnmapi {

namespace {

using qnjson::Value;

class LoadError : public std::runtime_error {
public:
    LoadError(qnjson::Position at, const std::string& what) : std::runtime_error(what), at(at) {}
    qnjson::Position at;
};

[[noreturn]] void Fail(const Value& v, const std::string& what) {
    throw LoadError(v.at, what);
}

std::string Describe(const Value& v) {
    return Value::KindName(v.kind);
}

const Value& Require(const Value& obj, const char* key, Value::Kind kind) {
    const Value* v = obj.Find(key);
    if (!v) Fail(obj, std::string("\"") + key + "\" is missing");
    if (v->kind != kind)
        Fail(*v, std::string("\"") + key + "\" must be " + Value::KindName(kind) + ", not " + Describe(*v));
    return *v;
}

const Value* Optional(const Value& obj, const char* key, Value::Kind kind) {
    const Value* v = obj.Find(key);
    if (v && v->kind != kind)
        Fail(*v, std::string("\"") + key + "\" must be " + Value::KindName(kind) + ", not " + Describe(*v));
    return v;
}

void OnlyKeys(const Value& obj, std::initializer_list<const char*> keys, const char* what) {
    for (size_t k = 0; k < obj.members.size(); ++k) {
        bool known = false;
        for (const char* key : keys)
            known |= obj.members[k].first == key;
        if (!known)
            throw LoadError(obj.keyAt[k],
                            std::string("unknown key \"") + obj.members[k].first + "\" in " + what);
    }
}

std::string TypeName(ULONG type) {
    static const std::pair<ULONG, const char*> names[] = {{PT_I2, "PT_I2"},
                                                          {PT_LONG, "PT_LONG"},
                                                          {PT_R4, "PT_R4"},
                                                          {PT_DOUBLE, "PT_DOUBLE"},
                                                          {PT_CURRENCY, "PT_CURRENCY"},
                                                          {PT_APPTIME, "PT_APPTIME"},
                                                          {PT_BOOLEAN, "PT_BOOLEAN"},
                                                          {PT_I8, "PT_I8"},
                                                          {PT_STRING8, "PT_STRING8"},
                                                          {PT_UNICODE, "PT_UNICODE"},
                                                          {PT_SYSTIME, "PT_SYSTIME"},
                                                          {PT_CLSID, "PT_CLSID"},
                                                          {PT_BINARY, "PT_BINARY"}};
    std::string prefix = (type & MV_FLAG) ? "PT_MV_" : "";
    for (auto& [t, n] : names)
        if (t == (type & ~MV_FLAG)) return prefix.empty() ? n : prefix + (n + 3);
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", type);
    return buf;
}

int HexDigit(char c) {
    return (c >= '0' && c <= '9')   ? c - '0'
           : (c >= 'a' && c <= 'f') ? c - 'a' + 10
           : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                    : -1;
}

// Pairs of hexadecimal digits, spaces anywhere between digits ignored.
bool ParseHexBytes(const std::string& hex, std::string& out) {
    out.clear();
    out.reserve(hex.size() / 2);
    int high = -1;
    for (char c : hex) {
        if (c == ' ') continue;
        const int d = HexDigit(c);
        if (d < 0) return false;
        if (high < 0) {
            high = d;
        } else {
            out += static_cast<char>(high * 16 + d);
            high = -1;
        }
    }
    return high < 0;
}

bool ParseHexNumber(const std::string& text, std::uint64_t& out) {
    if (text.size() < 3 || text.size() > 18 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return false;
    for (size_t k = 2; k < text.size(); ++k)
        if (!std::isxdigit(static_cast<unsigned char>(text[k]))) return false;
    out = std::stoull(text.substr(2), nullptr, 16);
    return true;
}

// "2026-03-29T00:30:00Z", optionally with fractions of a second.
bool ParseIsoTime(const std::string& text, FILETIME& ft) {
    int y, mo, d, h, mi;
    int used = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%n", &y, &mo, &d, &h, &mi, &used) != 5 || used == 0 ||
        text.size() < static_cast<size_t>(used) + 2 || text.back() != 'Z')
        return false;
    // The seconds with their fraction: from_chars, since sscanf's "%lf" wants the C library's
    // decimal separator (a comma under a Polish locale).
    double s = 0;
    const char* first = text.data() + used;
    const char* last = text.data() + text.size() - 1;
    const auto r = std::from_chars(first, last, s, std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr != last || s < 0 || s >= 60) return false;
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(mo);
    st.wDay = static_cast<WORD>(d);
    st.wHour = static_cast<WORD>(h);
    st.wMinute = static_cast<WORD>(mi);
    st.wSecond = static_cast<WORD>(std::floor(s));
    if (y < 1601 || !SystemTimeToFileTime(&st, &ft)) return false;
    auto extra = static_cast<ULONGLONG>(std::llround((s - std::floor(s)) * 1e7));
    ft = QnTicksToFileTime(QnFileTimeToTicks(ft) + extra);
    return true;
}

// "-12.3456" as a currency value scaled by 10,000.
bool ParseCurrency(const std::string& text, std::int64_t& out) {
    size_t k = 0;
    bool negative = false;
    if (k < text.size() && (text[k] == '-' || text[k] == '+')) negative = text[k++] == '-';
    std::int64_t whole = 0, frac = 0;
    int fracDigits = 0;
    bool digits = false;
    for (; k < text.size() && std::isdigit(static_cast<unsigned char>(text[k])); ++k) {
        if (whole > 922337203685476LL) return false;
        whole = whole * 10 + (text[k] - '0');
        digits = true;
    }
    if (k < text.size() && text[k] == '.') {
        for (++k; k < text.size() && std::isdigit(static_cast<unsigned char>(text[k])); ++k) {
            if (++fracDigits > 4) return false;
            frac = frac * 10 + (text[k] - '0');
            digits = true;
        }
    }
    if (!digits || k != text.size()) return false;
    while (fracDigits++ < 4)
        frac *= 10;
    out = whole * 10000 + frac;
    if (negative) out = -out;
    return true;
}

// Validated UTF-8 as UTF-16, in a buffer reused from one text to the next (valid until the next
// call): the store keeps its own copy of exactly the text's length.
thread_local QnWideString t_widened;

QnWideStringView Widen(std::string_view utf8) {
    QnWideString& wide = t_widened;
    wide.resize(utf8.size()); // never more units than bytes
    WCHAR* out = wide.data();
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            *out++ = static_cast<WCHAR>(b);
            ++p;
            continue;
        }
        const int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : 3;
        std::uint32_t cp = b & (0x3F >> extra);
        for (int j = 1; j <= extra && p + j < end; ++j)
            cp = (cp << 6) | (p[j] & 0x3F);
        p += extra + 1;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            *out++ = static_cast<WCHAR>(0xD800 + (cp >> 10));
            *out++ = static_cast<WCHAR>(0xDC00 + (cp & 0x3FF));
        } else {
            *out++ = static_cast<WCHAR>(cp);
        }
    }
    return QnWideStringView(wide.data(), static_cast<size_t>(out - wide.data()));
}

StoredValue ReadScalar(const Value& v, ULONG type) {
    auto mismatch = [&](const char* expected) -> StoredValue {
        Fail(v, "a " + TypeName(type) + " value must be " + expected + ", not " + Describe(v));
    };
    StoredValue s;
    s.type = type;
    switch (type) {
    case PT_I2:
    case PT_LONG:
    case PT_I8: {
        std::int64_t n = 0;
        if (!qnjson::ToInt64(v, n)) return mismatch("a whole number");
        if ((type == PT_I2 && (n < -32768 || n > 65535)) ||
            (type == PT_LONG && (n < INT32_MIN || n > UINT32_MAX)))
            Fail(v, "the number " + v.text + " does not fit " + TypeName(type));
        s.integer = type == PT_I2 ? static_cast<SHORT>(n) : type == PT_LONG ? static_cast<LONG>(n) : n;
        return s;
    }
    case PT_R4:
    case PT_DOUBLE:
    case PT_APPTIME:
        if (!qnjson::ToDouble(v, s.real)) return mismatch("a number");
        return s;
    case PT_BOOLEAN:
        if (!v.IsBool()) return mismatch("true or false");
        s.integer = v.boolean ? 1 : 0;
        return s;
    case PT_CURRENCY:
        if (!v.IsString() || !ParseCurrency(v.text, s.integer))
            return mismatch("a decimal text with at most four decimals, such as \"12.3456\"");
        return s;
    case PT_STRING8:
        // Kept whole and handed out in the ANSI code page in force when it is read, as a store
        // written with another code page does: what the code page lacks is lost only then.
        if (!v.IsString()) return mismatch("a text");
        s.type = PT_UNICODE;
        s.wide = Widen(v.text);
        return s;
    case PT_UNICODE:
        if (!v.IsString()) return mismatch("a text");
        s.wide = Widen(v.text);
        return s;
    case PT_SYSTIME:
        if (v.IsString()) {
            if (!ParseIsoTime(v.text, s.time))
                Fail(v, "\"" + v.text + "\" is not a UTC date such as 2026-03-29T00:30:00Z");
            return s;
        }
        if (v.IsObject()) {
            OnlyKeys(v, {"filetime"}, "a date");
            const Value& raw = Require(v, "filetime", Value::Kind::String);
            std::uint64_t n = 0;
            if (!ParseHexNumber(raw.text, n))
                Fail(raw, "\"filetime\" must be hexadecimal text such as \"0x01D9...\"");
            s.time = QnTicksToFileTime(n);
            return s;
        }
        return mismatch("a UTC date text or {\"filetime\": ...}");
    case PT_BINARY:
        if (v.IsObject()) {
            OnlyKeys(v, {"hex"}, "a binary value");
            const Value& hex = Require(v, "hex", Value::Kind::String);
            std::string bytes;
            if (!ParseHexBytes(hex.text, bytes)) Fail(hex, "\"hex\" must hold pairs of hexadecimal digits");
            s.bytes = bytes;
            return s;
        }
        return mismatch("{\"hex\": \"...\"}");
    case PT_CLSID:
        if (!v.IsString() || !PropSetFromName(v.text, s.guid)) return mismatch("a GUID text in braces");
        return s;
    default:
        Fail(v, "the type " + TypeName(type) + " cannot be given in a mailbox file");
    }
}

StoredValue ReadValue(const Value& v, ULONG type) {
    if (!(type & MV_FLAG)) return ReadScalar(v, type);
    if (!v.IsArray()) Fail(v, "a " + TypeName(type) + " value must be an array, not " + Describe(v));
    StoredValue s;
    s.type = type;
    for (auto& e : v.items)
        s.values.push_back(ReadScalar(e, type & ~MV_FLAG));
    return s;
}

ULONG ReadTagKey(const std::string& key, const Value& where, qnjson::Position keyAt) {
    if (key.rfind("PR_", 0) == 0) {
        ULONG tag = TagFromName(key);
        if (!tag) throw LoadError(keyAt, "unknown property name \"" + key + "\"");
        return tag;
    }
    std::uint64_t n = 0;
    if (!ParseHexNumber(key, n) || key.size() != 10)
        throw LoadError(keyAt, "\"" + key + "\" is neither a PR_ name nor a tag such as \"0x0037001E\"");
    auto tag = static_cast<ULONG>(n);
    if (PROP_TYPE(tag) == PT_UNSPECIFIED || PROP_TYPE(tag) == PT_ERROR || PROP_TYPE(tag) == PT_OBJECT)
        throw LoadError(keyAt, "the tag " + key + " has a type that a value cannot be given for");
    (void)where;
    return tag;
}

// Reads the members of `obj` as properties, except those named in `skip`.
void ReadProps(const Value& obj, PropBag& bag, std::initializer_list<const char*> skip) {
    for (size_t k = 0; k < obj.members.size(); ++k) {
        const auto& [key, value] = obj.members[k];
        bool skipped = false;
        for (const char* s : skip)
            skipped |= key == s;
        if (skipped) continue;
        ULONG tag = ReadTagKey(key, value, obj.keyAt[k]);
        bag.Set(tag, ReadValue(value, PROP_TYPE(tag)));
    }
}

void ReadNamed(const Value& n, MemStoreData& store, PropBag& bag) {
    {
        if (!n.IsObject()) Fail(n, "a named property must be an object");
        OnlyKeys(n, {"set", "name", "id", "type", "value"}, "a named property");
        const Value& set = Require(n, "set", Value::Kind::String);
        GUID guid{};
        if (!PropSetFromName(set.text, guid)) Fail(set, "unknown property set \"" + set.text + "\"");
        const Value* name = Optional(n, "name", Value::Kind::String);
        const Value* id = n.Find("id");
        if ((name != nullptr) == (id != nullptr)) Fail(n, "a named property needs either \"name\" or \"id\"");
        const Value& typeText = Require(n, "type", Value::Kind::String);
        ULONG type = PropTypeFromName(typeText.text);
        if (type == 0xFFFFFFFFu || type == PT_UNSPECIFIED || type == PT_ERROR || type == PT_NULL ||
            type == PT_OBJECT)
            Fail(typeText, "unknown or unusable property type \"" + typeText.text + "\"");
        const Value* value = n.Find("value");
        if (!value) Fail(n, "\"value\" is missing");
        ULONG propId = 0;
        if (name) {
            if (name->text.empty()) Fail(*name, "a property name cannot be empty");
            propId = store.names.Lookup(guid, MNID_STRING, 0, QnWideString(Widen(name->text)), true);
        } else {
            std::int64_t num = 0;
            std::uint64_t hex = 0;
            if (id->IsString() && ParseHexNumber(id->text, hex) && hex <= 0xFFFFFFFFu)
                num = static_cast<std::int64_t>(hex);
            else if (!qnjson::ToInt64(*id, num) || num < INT32_MIN || num > UINT32_MAX)
                Fail(*id, "\"id\" must be a number or hexadecimal text such as \"0x8535\"");
            propId = store.names.Lookup(guid, MNID_ID, static_cast<LONG>(num), QnWideString(), true);
        }
        if (!propId) Fail(n, "the store's name map is full");
        bag.Set(PROP_TAG(type, propId), ReadValue(*value, type));
    }
}

ULONG RecipientType(const Value& v) {
    if (v.IsString()) {
        if (v.text == "To") return MAPI_TO;
        if (v.text == "Cc") return MAPI_CC;
        if (v.text == "Bcc") return MAPI_BCC;
        Fail(v, "a recipient type must be \"To\", \"Cc\", \"Bcc\" or a number");
    }
    std::int64_t n = 0;
    if (!qnjson::ToInt64(v, n) || n < 0 || n > 0xFFFFFFFFLL)
        Fail(v, "a recipient type must be \"To\", \"Cc\", \"Bcc\" or a number");
    return static_cast<ULONG>(n);
}

QnWideString WideTextOf(const PropBag& bag, ULONG tag) {
    const StoredProp* p = bag.Find(PROP_ID(tag));
    if (!p) return {};
    if (p->value.type == PT_STRING8) return QnAnsiToWide(p->value.bytes.view());
    if (p->value.type == PT_UNICODE) return p->value.wide.str();
    return {};
}

// A recipient (a small object, read whole).
std::shared_ptr<PropBag> ReadRecipient(const Value& r, ULONG row) {
    if (!r.IsObject()) Fail(r, "a recipient must be an object");
    auto rb = std::make_shared<PropBag>();
    ULONG type = MAPI_TO;
    if (const Value* t = r.Find("type")) type = RecipientType(*t);
    rb->Set(PR_ROWID, StoredValue::Long(PT_LONG, row));
    rb->Set(PR_RECIPIENT_TYPE, StoredValue::Long(PT_LONG, type));
    if (const Value* n = Optional(r, "name", Value::Kind::String))
        rb->Set(PR_DISPLAY_NAME, StoredValue::Wide(Widen(n->text)));
    if (const Value* a = Optional(r, "address", Value::Kind::String))
        rb->Set(PR_EMAIL_ADDRESS, StoredValue::Wide(Widen(a->text)));
    if (const Value* a = Optional(r, "addrtype", Value::Kind::String))
        rb->Set(PR_ADDRTYPE, StoredValue::Wide(Widen(a->text)));
    ReadProps(r, *rb, {"type", "name", "address", "addrtype"});
    rb->Compact();
    return rb;
}

// An attachment (a small object, read whole).
std::shared_ptr<PropBag> ReadAttachment(const Value& a, ULONG num) {
    if (!a.IsObject()) Fail(a, "an attachment must be an object");
    auto ab = std::make_shared<PropBag>();
    ab->Set(PR_ATTACH_NUM, StoredValue::Long(PT_LONG, num));
    std::int64_t n = 0;
    if (const Value* m = a.Find("method")) {
        if (!qnjson::ToInt64(*m, n) || n < 0 || n > 0xFFFFFFFFLL) Fail(*m, "\"method\" must be a number");
        ab->Set(PR_ATTACH_METHOD, StoredValue::Long(PT_LONG, n));
    } else {
        ab->Set(PR_ATTACH_METHOD, StoredValue::Long(PT_LONG, ATTACH_BY_VALUE));
    }
    if (const Value* s = a.Find("size")) {
        if (!qnjson::ToInt64(*s, n) || n < 0 || n > 0x7FFFFFFFLL)
            Fail(*s, "\"size\" must be a number of bytes");
        ab->Set(PR_ATTACH_SIZE, StoredValue::Long(PT_LONG, n));
    }
    ReadProps(a, *ab, {"method", "size"});
    ab->Compact();
    return ab;
}

// What a store fills in for an item unless the item has it already (all but its identifiers).
void FinishMemItemProps(const std::shared_ptr<MemMessage>& msg, const std::string& messageClass) {
    PropBag& bag = *msg->props;
    if (!bag.Has(PROP_ID(PR_MESSAGE_CLASS)))
        bag.Set(PR_MESSAGE_CLASS, StoredValue::Text8(QnUtf8ToAnsi(messageClass)));
    if (!bag.Has(PROP_ID(PR_HASATTACH))) bag.Set(PR_HASATTACH, StoredValue::Bool(!msg->attachments.empty()));
    AddBodiesFromRtf(bag);
    QnWideString display[4];
    for (auto& r : msg->recipients) {
        const StoredProp* type = r->Find(PROP_ID(PR_RECIPIENT_TYPE));
        if (!type || type->value.integer < MAPI_TO || type->value.integer > MAPI_BCC) continue;
        QnWideString& text = display[type->value.integer];
        if (!text.empty()) text += OLESTR("; ");
        text += WideTextOf(*r, PR_DISPLAY_NAME);
    }
    const std::pair<ULONG, int> displays[] = {
        {PR_DISPLAY_TO, MAPI_TO}, {PR_DISPLAY_CC, MAPI_CC}, {PR_DISPLAY_BCC, MAPI_BCC}};
    for (auto [tag, type] : displays)
        if (!bag.Has(PROP_ID(tag))) bag.Set(tag, StoredValue::Wide(display[type]));
}

// An item's identifiers, once the store's UID is known.
void SetMemItemIds(const MemStoreData& store, const MemFolder& folder, MemMessage& msg) {
    PropBag& bag = *msg.props;
    bag.Set(PR_ENTRYID, StoredValue::Binary(store.EntryId(msg.node)));
    bag.Set(PR_OBJECT_TYPE, StoredValue::Long(PT_LONG, MAPI_MESSAGE));
    bag.Set(PR_PARENT_ENTRYID, StoredValue::Binary(store.EntryId(folder.node)));
    bag.Set(PR_STORE_ENTRYID, StoredValue::Binary(store.EntryId(0)));
    bag.Set(PR_RECORD_KEY, StoredValue::Binary(store.EntryId(msg.node)));
}

} // namespace

// What a store fills in for an item unless the item has it already; then files the item.
void FinishMemItem(MemStoreData& store, MemFolder& folder, const std::shared_ptr<MemMessage>& msg,
                   const std::string& messageClass) {
    FinishMemItemProps(msg, messageClass);
    SetMemItemIds(store, folder, *msg);
    store.messageByNode[msg->node] = {&folder, msg};
    folder.messages.push_back(msg);
}

MemFolder& NewMemFolder(MemStoreData& store, const std::string& path, const std::string& name,
                        const std::string& cls) {
    store.folders.push_back(std::make_unique<MemFolder>());
    MemFolder& f = *store.folders.back();
    f.node = store.nextNode++;
    f.path = path;
    f.props->Set(PR_DISPLAY_NAME, StoredValue::Wide(QnUtf8ToWide(name)));
    if (!cls.empty()) f.props->Set(PR_CONTAINER_CLASS, StoredValue::Wide(QnUtf8ToWide(cls)));
    f.props->Set(PR_ENTRYID, StoredValue::Binary(store.EntryId(f.node)));
    f.props->Set(PR_RECORD_KEY, StoredValue::Binary(store.EntryId(f.node)));
    f.props->Set(PR_OBJECT_TYPE, StoredValue::Long(PT_LONG, MAPI_FOLDER));
    f.props->Set(PR_STORE_ENTRYID, StoredValue::Binary(store.EntryId(0)));
    store.folderByNode[f.node] = &f;
    return f;
}

void FinishMemFolder(MemFolder& f, const MemStoreData& store, ULONG parentNode) {
    if (!f.props->Has(PROP_ID(PR_CONTENT_COUNT)))
        f.props->Set(PR_CONTENT_COUNT,
                     StoredValue::Long(PT_LONG, static_cast<std::int64_t>(f.messages.size())));
    f.props->Set(PR_CONTENT_UNREAD, StoredValue::Long(PT_LONG, 0));
    f.props->Set(PR_SUBFOLDERS, StoredValue::Bool(!f.children.empty()));
    f.props->Set(PR_FOLDER_TYPE, StoredValue::Long(PT_LONG, parentNode ? FOLDER_GENERIC : FOLDER_ROOT));
    f.props->Set(PR_PARENT_ENTRYID, StoredValue::Binary(store.EntryId(parentNode ? parentNode : f.node)));
}

namespace {

// A read of the file failed (not a fault of its text).
class ReadFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The mailbox's bytes and the hash of the store's identity over them: HashUid of the store's name,
// a zero byte and the whole text, taken while the text is read. The name is known only once the
// "store" member is read; the bytes read before that wait (a few at most, as files put "store"
// first) and a file that names its store after a large part of its text is hashed again at the end.
class MailboxText {
public:
    virtual ~MailboxText() = default;
    virtual qnjson::Reader& Reader() = 0;
    // The store's name is known (or taken to be the default); hashing goes on from here.
    virtual void NameKnown(const std::string& name) = 0;
    // The UID once the whole text is read and the store's name is `name`.
    virtual MAPIUID Uid(const std::string& name) = 0;
};

// A mailbox in memory: hashed at the end, as nothing needs to wait.
class TextInMemory final : public MailboxText {
public:
    explicit TextInMemory(std::string_view text) : text_(text), reader_(text) {}
    qnjson::Reader& Reader() override { return reader_; }
    void NameKnown(const std::string&) override {}
    MAPIUID Uid(const std::string& name) override {
        UidHasher h;
        h.Add(name);
        h.Add("\0", 1);
        h.Add(text_);
        return h.Uid();
    }

private:
    std::string_view text_;
    qnjson::Reader reader_;
};

// A mailbox file read in pieces.
class TextInFile final : public MailboxText, private qnjson::Source {
public:
    TextInFile(std::FILE* file, long start)
        : file_(file), start_(start), reader_(static_cast<qnjson::Source&>(*this)) {}
    qnjson::Reader& Reader() override { return reader_; }
    void NameKnown(const std::string& name) override {
        if (named_) return;
        named_ = true;
        name_ = name;
        hash_.Add(name);
        hash_.Add("\0", 1);
        if (!overflow_) hash_.Add(waiting_);
        waiting_.clear();
        waiting_.shrink_to_fit();
    }
    MAPIUID Uid(const std::string& name) override {
        if (!named_) NameKnown(name);
        if (!overflow_ && name == name_) return hash_.Uid();
        // The bytes that waited were dropped, or the name taken ahead was not the file's: read it again.
        UidHasher h;
        h.Add(name);
        h.Add("\0", 1);
        if (std::fseek(file_, start_, SEEK_SET) != 0) throw ReadFailure("the file cannot be read");
        std::vector<char> piece(256 * 1024);
        size_t n;
        while ((n = std::fread(piece.data(), 1, piece.size(), file_)) > 0)
            h.Add(piece.data(), n);
        if (std::ferror(file_)) throw ReadFailure("the file cannot be read");
        return h.Uid();
    }

private:
    static constexpr size_t kMostWaiting = 4 << 20;

    size_t Read(char* buffer, size_t size) override {
        const size_t n = std::fread(buffer, 1, size, file_);
        if (n == 0 && std::ferror(file_)) throw ReadFailure("the file cannot be read");
        if (named_) {
            hash_.Add(buffer, n);
        } else if (!overflow_) {
            if (waiting_.size() + n > kMostWaiting) {
                overflow_ = true;
                waiting_.clear();
                waiting_.shrink_to_fit();
            } else {
                waiting_.append(buffer, n);
            }
        }
        return n;
    }

    std::FILE* file_;
    long start_;
    qnjson::Reader reader_;
    UidHasher hash_;
    bool named_ = false, overflow_ = false;
    std::string name_;
    std::string waiting_;
};

using qnjson::Token;

// Reads the mailbox's text into the store as the text goes: the structure (store, folders, items,
// their properties) token by token, and one value at a time whole (a property's value, a named
// property, a recipient, an attachment). Identifiers name the store's UID, known only at the end,
// so they are filled in last.
class StreamLoader {
public:
    StreamLoader(MailboxText& text, MemStoreData& store) : text_(text), r_(text.Reader()), store_(store) {}

    void Root() {
        Token t = r_.Next();
        if (t != Token::ObjectStart) throw LoadError(r_.At(), "a mailbox file must hold one object");
        store_.name = "Mailbox";
        MemFolder& top = NewFolder(nullptr, "Top of Information Store", "");
        bool first = true;
        while ((t = r_.Next()) != Token::ObjectEnd) {
            const std::string key = r_.Text();
            const qnjson::Position keyAt = r_.At();
            if (key == "store") {
                StoreMember(Expect(r_.Next(), Token::ObjectStart, "store"));
                text_.NameKnown(store_.name);
            } else if (key == "folders") {
                // Most files name their store first; one that does not is taken to keep the
                // default name (the text is hashed again at the end should it name one).
                if (first) text_.NameKnown(store_.name);
                FolderList(Expect(r_.Next(), Token::ArrayStart, "folders"), top, 0);
            } else {
                throw LoadError(keyAt, "unknown key \"" + key + "\" in the mailbox");
            }
            first = false;
        }
        r_.Finish();
        store_.uid = text_.Uid(store_.name);
        for (Pending& p : pending_)
            SetFolderIds(p);
        FinishMemFolder(top, store_, 0);
        FinishMemStore(store_, top);
    }

private:
    // A folder's own identifiers, set before its "props" (which may give them) and filled in at
    // the end; `parent` its parent's node (0 for the top).
    struct Pending {
        MemFolder* folder;
        ULONG parent;
        bool entryId = true, recordKey = true, storeEntryId = true;
    };

    // Checks the kind of a member's value; gives back its token.
    Token Expect(Token t, Token kind, const char* key) {
        if (t != kind)
            throw LoadError(r_.At(), std::string("\"") + key + "\" must be " + qnjson::KindName(kind) +
                                         ", not " + qnjson::KindName(t));
        return t;
    }

    // The value of a member read whole into `value_`.
    const Value& Whole(Token t) {
        qnjson::ReadWhole(r_, t, value_);
        return value_;
    }

    void StoreMember(Token) {
        while (r_.Next() != Token::ObjectEnd) {
            const std::string key = r_.Text();
            if (key != "name") throw LoadError(r_.At(), "unknown key \"" + key + "\" in \"store\"");
            Expect(r_.Next(), Token::String, "name");
            store_.name = r_.Text();
        }
    }

    MemFolder& NewFolder(MemFolder* parent, const std::string& name, const std::string& cls) {
        store_.folders.push_back(std::make_unique<MemFolder>());
        MemFolder& f = *store_.folders.back();
        f.node = store_.nextNode++;
        store_.folderByNode[f.node] = &f;
        if (parent) parent->children.push_back(&f);
        if (!parent) FolderProps(f, name, cls, pending_.emplace_back(Pending{&f, 0}));
        return f;
    }

    // A folder's first properties, as NewMemFolder sets them (identifiers filled in later).
    void FolderProps(MemFolder& f, const std::string& name, const std::string& cls, Pending&) {
        f.props->Set(PR_DISPLAY_NAME, StoredValue::Wide(Widen(name)));
        if (!cls.empty()) f.props->Set(PR_CONTAINER_CLASS, StoredValue::Wide(Widen(cls)));
        f.props->Set(PR_ENTRYID, StoredValue::Binary({}));
        f.props->Set(PR_RECORD_KEY, StoredValue::Binary({}));
        f.props->Set(PR_OBJECT_TYPE, StoredValue::Long(PT_LONG, MAPI_FOLDER));
        f.props->Set(PR_STORE_ENTRYID, StoredValue::Binary({}));
    }

    void SetFolderIds(const Pending& p) {
        MemFolder& f = *p.folder;
        if (p.entryId) f.props->Set(PR_ENTRYID, StoredValue::Binary(store_.EntryId(f.node)));
        if (p.recordKey) f.props->Set(PR_RECORD_KEY, StoredValue::Binary(store_.EntryId(f.node)));
        if (p.storeEntryId) f.props->Set(PR_STORE_ENTRYID, StoredValue::Binary(store_.EntryId(0)));
        if (p.parent) f.props->Set(PR_PARENT_ENTRYID, StoredValue::Binary(store_.EntryId(p.parent)));
        f.props->Compact();
        for (auto& msg : f.messages)
            SetMemItemIds(store_, f, *msg);
    }

    // Sets the path of `f` and of everything below it (for a folder whose name came after its
    // items or subfolders).
    void SetPath(MemFolder& f, const std::string& path) {
        f.path = path;
        for (size_t k = 0; k < f.messages.size(); ++k)
            f.messages[k]->target = path + "#" + std::to_string(k + 1);
        for (MemFolder* c : f.children)
            SetPath(*c, path + "/" + names_[c]);
    }

    void FolderList(Token, MemFolder& parent, int depth) {
        if (depth > 64) throw LoadError(r_.At(), "folders are nested too deep");
        std::set<std::string> seen;
        for (Token t = r_.Next(); t != Token::ArrayEnd; t = r_.Next())
            Folder(t, parent, depth, seen);
    }

    void Folder(Token t, MemFolder& parent, int depth, std::set<std::string>& seen) {
        if (t != Token::ObjectStart) throw LoadError(r_.At(), "a folder must be an object");
        const qnjson::Position at = r_.At();
        MemFolder& f = NewFolder(&parent, "", "");
        bool named = false, late = false;
        std::string name, cls;
        PropBag props;
        size_t position = 0;
        while (r_.Next() != Token::ObjectEnd) {
            const std::string key = r_.Text();
            const qnjson::Position keyAt = r_.At();
            if (key == "name") {
                Expect(r_.Next(), Token::String, "name");
                name = r_.Text();
                if (name.empty()) throw LoadError(r_.At(), "a folder name cannot be empty");
                if (name.find('/') != std::string::npos)
                    throw LoadError(r_.At(), "a folder name cannot hold \"/\"");
                if (!seen.insert(QnLowerAnsi(QnUtf8ToAnsi(name))).second)
                    throw LoadError(r_.At(), "duplicate folder name \"" + name + "\"");
                named = true;
                f.path = parent.path.empty() ? name : parent.path + "/" + name;
            } else if (key == "class") {
                Expect(r_.Next(), Token::String, "class");
                cls = r_.Text();
            } else if (key == "props") {
                Props(Expect(r_.Next(), Token::ObjectStart, "props"), props);
            } else if (key == "items") {
                late |= !named;
                Expect(r_.Next(), Token::ArrayStart, "items");
                for (Token i = r_.Next(); i != Token::ArrayEnd; i = r_.Next())
                    Item(i, f, ++position);
            } else if (key == "folders") {
                late |= !named;
                FolderList(Expect(r_.Next(), Token::ArrayStart, "folders"), f, depth + 1);
            } else {
                throw LoadError(keyAt, "unknown key \"" + key + "\" in a folder");
            }
        }
        if (!named) throw LoadError(at, "\"name\" is missing");
        names_[&f] = name;
        if (late) SetPath(f, parent.path.empty() ? name : parent.path + "/" + name);
        Pending& p = pending_.emplace_back(Pending{&f, parent.node});
        FolderProps(f, name, cls, p);
        for (const StoredProp& prop : props.All()) {
            p.entryId &= PROP_ID(prop.tag) != PROP_ID(PR_ENTRYID);
            p.recordKey &= PROP_ID(prop.tag) != PROP_ID(PR_RECORD_KEY);
            p.storeEntryId &= PROP_ID(prop.tag) != PROP_ID(PR_STORE_ENTRYID);
            f.props->Set(prop.tag, prop.value);
        }
        if (!f.props->Has(PROP_ID(PR_CONTENT_COUNT)))
            f.props->Set(PR_CONTENT_COUNT,
                         StoredValue::Long(PT_LONG, static_cast<std::int64_t>(f.messages.size())));
        f.props->Set(PR_CONTENT_UNREAD, StoredValue::Long(PT_LONG, 0));
        f.props->Set(PR_SUBFOLDERS, StoredValue::Bool(!f.children.empty()));
        f.props->Set(PR_FOLDER_TYPE, StoredValue::Long(PT_LONG, FOLDER_GENERIC));
        f.props->Set(PR_PARENT_ENTRYID, StoredValue::Binary({}));
    }

    // The members of a "props" object, each a property named by its key.
    void Props(Token, PropBag& bag) {
        while (r_.Next() != Token::ObjectEnd) {
            const std::string key = r_.Text();
            const qnjson::Position keyAt = r_.At();
            const ULONG tag = ReadTagKey(key, value_, keyAt);
            bag.Set(tag, ReadValue(Whole(r_.Next()), PROP_TYPE(tag)));
        }
    }

    void Item(Token t, MemFolder& folder, size_t position) {
        if (t != Token::ObjectStart) throw LoadError(r_.At(), "an item must be an object");
        auto msg = std::make_shared<MemMessage>();
        msg->node = store_.nextNode++;
        msg->target = folder.path + "#" + std::to_string(position);
        std::string cls = "IPM.Note";
        PropBag named;
        while (r_.Next() != Token::ObjectEnd) {
            const std::string key = r_.Text();
            const qnjson::Position keyAt = r_.At();
            if (key == "class") {
                Expect(r_.Next(), Token::String, "class");
                cls = r_.Text();
            } else if (key == "props") {
                Props(Expect(r_.Next(), Token::ObjectStart, "props"), *msg->props);
            } else if (key == "named") {
                Expect(r_.Next(), Token::ArrayStart, "named");
                for (Token n = r_.Next(); n != Token::ArrayEnd; n = r_.Next())
                    ReadNamed(Whole(n), store_, named);
            } else if (key == "recipients") {
                Expect(r_.Next(), Token::ArrayStart, "recipients");
                ULONG row = 0;
                for (Token n = r_.Next(); n != Token::ArrayEnd; n = r_.Next())
                    msg->recipients.push_back(ReadRecipient(Whole(n), row++));
            } else if (key == "attachments") {
                Expect(r_.Next(), Token::ArrayStart, "attachments");
                ULONG num = 0;
                for (Token n = r_.Next(); n != Token::ArrayEnd; n = r_.Next())
                    msg->attachments.push_back(ReadAttachment(Whole(n), num++));
            } else {
                throw LoadError(keyAt, "unknown key \"" + key + "\" in an item");
            }
        }
        // The named properties after the others, whatever their order in the file.
        msg->props->Merge(std::move(named));
        msg->recipients.shrink_to_fit();
        msg->attachments.shrink_to_fit();
        FinishMemItemProps(msg, cls);
        msg->props->Compact(5); // room for the identifiers, set at the end
        store_.messageByNode[msg->node] = {&folder, msg};
        folder.messages.push_back(std::move(msg));
    }

    MailboxText& text_;
    qnjson::Reader& r_;
    MemStoreData& store_;
    Value value_;
    std::vector<Pending> pending_;
    std::map<const MemFolder*, std::string> names_;
};

std::shared_ptr<MemStoreData> Load(MailboxText& text) {
    auto store = std::make_shared<MemStoreData>();
    // The buffer of the longest text read goes with the load.
    struct Release {
        ~Release() { QnWideString().swap(t_widened); }
    } release;
    StreamLoader(text, *store).Root();
    return store;
}

} // namespace

void FinishMemStore(MemStoreData& store, MemFolder& top) {
    FinishMemFolder(top, store, 0);
    PropBag& sp = *store.props;
    std::string uid(reinterpret_cast<const char*>(store.uid.ab), 16);
    sp.Set(PR_DISPLAY_NAME, StoredValue::Wide(QnUtf8ToWide(store.name)));
    sp.Set(PR_ENTRYID, StoredValue::Binary(store.EntryId(0)));
    sp.Set(PR_STORE_ENTRYID, StoredValue::Binary(store.EntryId(0)));
    sp.Set(PR_STORE_RECORD_KEY, StoredValue::Binary(uid));
    sp.Set(PR_RECORD_KEY, StoredValue::Binary(uid));
    sp.Set(PR_MDB_PROVIDER, StoredValue::Binary(uid));
    sp.Set(PR_IPM_SUBTREE_ENTRYID, StoredValue::Binary(store.EntryId(top.node)));
    sp.Set(PR_OBJECT_TYPE, StoredValue::Long(PT_LONG, MAPI_STORE));
}

} // namespace qnmapi

namespace {

// `file`, when given, is the mailbox's file: the store answers it as its data file's path, so
// that a writer can tell the open store from its output.
HRESULT OpenMailbox(qnmapi::MailboxText& text, const std::string& name, const std::string& file,
                    IMsgStore** store, std::string* error) {
    if (!store) return MAPI_E_INVALID_PARAMETER;
    *store = nullptr;
    auto report = [&](qnjson::Position at, const std::string& what) {
        if (error)
            *error = name + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": " + what;
        return MAPI_E_CORRUPT_DATA;
    };
    try {
        auto data = qnmapi::Load(text);
        // A path as the file system takes it: UTF-8 here, the ANSI code page on Windows.
#if defined(_WIN32)
        if (!file.empty()) data->props->Set(PR_PST_PATH, qnmapi::StoredValue::Wide(QnAnsiToWide(file)));
#else
        if (!file.empty()) data->props->Set(PR_PST_PATH, qnmapi::StoredValue::Wide(QnUtf8ToWide(file)));
#endif
        *store = qnmapi::CreateMemoryStore(std::move(data));
        return *store ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
    } catch (const qnjson::Error& e) {
        return report(e.at(), e.what());
    } catch (const qnmapi::LoadError& e) {
        return report(e.at, e.what());
    } catch (const qnmapi::ReadFailure& e) {
        if (error) *error = name + ": " + e.what();
        return MAPI_E_DISK_ERROR;
    } catch (const std::bad_alloc&) {
        if (error) *error = name + ": not enough memory to load the mailbox";
        return MAPI_E_NOT_ENOUGH_MEMORY;
    }
}

// A byte-order mark, as some editors write one, is no part of the text.
bool StartsWithBom(std::string_view text) {
    return text.substr(0, 3) == "\xEF\xBB\xBF";
}

} // namespace

HRESULT QnOpenMailboxText(const std::string& json, const std::string& name, IMsgStore** store,
                          std::string* error) {
    std::string_view text(json);
    if (StartsWithBom(text)) text.remove_prefix(3);
    qnmapi::TextInMemory source(text);
    return OpenMailbox(source, name, std::string(), store, error);
}

HRESULT QnOpenMailboxFile(const std::string& path, IMsgStore** store, std::string* error) {
    if (store) *store = nullptr;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (error) *error = path + ": a folder, not a file";
        return MAPI_E_NOT_FOUND;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        if (error) *error = path + ": the file cannot be read (" + std::strerror(errno) + ")";
        return MAPI_E_NOT_FOUND;
    }
    char first[3];
    const size_t got = std::fread(first, 1, sizeof first, file.get());
    const long start = StartsWithBom(std::string_view(first, got)) ? 3 : 0;
    if (std::ferror(file.get()) || std::fseek(file.get(), start, SEEK_SET) != 0) {
        if (error) *error = path + ": the file cannot be read";
        return MAPI_E_DISK_ERROR;
    }
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
    qnmapi::TextInFile source(file.get(), start);
    return OpenMailbox(source, path, failed ? path : absolute.string(), store, error);
}
