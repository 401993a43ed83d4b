// Loads a JSON mailbox file into an in-memory message store.
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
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

bool ParseHexBytes(const std::string& hex, std::string& out) {
    std::string clean;
    for (char c : hex)
        if (c != ' ') clean += c;
    if (clean.size() % 2) return false;
    out.clear();
    for (size_t k = 0; k < clean.size(); k += 2) {
        int hi = std::isxdigit(static_cast<unsigned char>(clean[k]))
                     ? std::stoi(clean.substr(k, 1), nullptr, 16)
                     : -1;
        int lo = std::isxdigit(static_cast<unsigned char>(clean[k + 1]))
                     ? std::stoi(clean.substr(k + 1, 1), nullptr, 16)
                     : -1;
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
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
        s.wide = QnUtf8ToWide(v.text);
        return s;
    case PT_UNICODE:
        if (!v.IsString()) return mismatch("a text");
        s.wide = QnUtf8ToWide(v.text);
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
            if (!ParseHexBytes(hex.text, s.bytes)) Fail(hex, "\"hex\" must hold pairs of hexadecimal digits");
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

void ReadNamed(const Value& list, MemStoreData& store, PropBag& bag) {
    for (auto& n : list.items) {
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
            propId = store.names.Lookup(guid, MNID_STRING, 0, QnUtf8ToWide(name->text), true);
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
    if (p->value.type == PT_STRING8) return QnAnsiToWide(p->value.bytes);
    if (p->value.type == PT_UNICODE) return p->value.wide;
    return {};
}

void ReadItem(const Value& item, MemStoreData& store, MemFolder& folder, size_t position) {
    if (!item.IsObject()) Fail(item, "an item must be an object");
    OnlyKeys(item, {"class", "props", "named", "recipients", "attachments"}, "an item");
    auto msg = std::make_shared<MemMessage>();
    msg->node = store.nextNode++;
    msg->target = folder.path + "#" + std::to_string(position);
    PropBag& bag = *msg->props;
    std::string cls = "IPM.Note";
    if (const Value* c = Optional(item, "class", Value::Kind::String)) cls = c->text;
    if (const Value* props = Optional(item, "props", Value::Kind::Object)) ReadProps(*props, bag, {});
    if (const Value* named = Optional(item, "named", Value::Kind::Array)) ReadNamed(*named, store, bag);

    if (const Value* recips = Optional(item, "recipients", Value::Kind::Array)) {
        ULONG row = 0;
        for (auto& r : recips->items) {
            if (!r.IsObject()) Fail(r, "a recipient must be an object");
            auto rb = std::make_shared<PropBag>();
            ULONG type = MAPI_TO;
            if (const Value* t = r.Find("type")) type = RecipientType(*t);
            rb->Set(PR_ROWID, StoredValue::Long(PT_LONG, row++));
            rb->Set(PR_RECIPIENT_TYPE, StoredValue::Long(PT_LONG, type));
            if (const Value* n = Optional(r, "name", Value::Kind::String))
                rb->Set(PR_DISPLAY_NAME, StoredValue::Wide(QnUtf8ToWide(n->text)));
            if (const Value* a = Optional(r, "address", Value::Kind::String))
                rb->Set(PR_EMAIL_ADDRESS, StoredValue::Wide(QnUtf8ToWide(a->text)));
            if (const Value* a = Optional(r, "addrtype", Value::Kind::String))
                rb->Set(PR_ADDRTYPE, StoredValue::Wide(QnUtf8ToWide(a->text)));
            ReadProps(r, *rb, {"type", "name", "address", "addrtype"});
            msg->recipients.push_back(std::move(rb));
        }
    }
    if (const Value* atts = Optional(item, "attachments", Value::Kind::Array)) {
        ULONG num = 0;
        for (auto& a : atts->items) {
            if (!a.IsObject()) Fail(a, "an attachment must be an object");
            auto ab = std::make_shared<PropBag>();
            ab->Set(PR_ATTACH_NUM, StoredValue::Long(PT_LONG, num++));
            std::int64_t n = 0;
            if (const Value* m = a.Find("method")) {
                if (!qnjson::ToInt64(*m, n) || n < 0 || n > 0xFFFFFFFFLL)
                    Fail(*m, "\"method\" must be a number");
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
            msg->attachments.push_back(std::move(ab));
        }
    }
    FinishMemItem(store, folder, msg, cls);
}

} // namespace

// What a store fills in for an item unless the item has it already; then files the item.
void FinishMemItem(MemStoreData& store, MemFolder& folder, const std::shared_ptr<MemMessage>& msg,
                   const std::string& messageClass) {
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
    bag.Set(PR_ENTRYID, StoredValue::Binary(store.EntryId(msg->node)));
    bag.Set(PR_OBJECT_TYPE, StoredValue::Long(PT_LONG, MAPI_MESSAGE));
    bag.Set(PR_PARENT_ENTRYID, StoredValue::Binary(store.EntryId(folder.node)));
    bag.Set(PR_STORE_ENTRYID, StoredValue::Binary(store.EntryId(0)));
    bag.Set(PR_RECORD_KEY, StoredValue::Binary(store.EntryId(msg->node)));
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

void ReadFolders(const Value& list, MemStoreData& store, MemFolder& parent, int depth) {
    if (depth > 64) Fail(list, "folders are nested too deep");
    std::set<std::string> seen;
    for (auto& fv : list.items) {
        if (!fv.IsObject()) Fail(fv, "a folder must be an object");
        OnlyKeys(fv, {"name", "class", "items", "folders", "props"}, "a folder");
        const Value& name = Require(fv, "name", Value::Kind::String);
        if (name.text.empty()) Fail(name, "a folder name cannot be empty");
        if (name.text.find('/') != std::string::npos) Fail(name, "a folder name cannot hold \"/\"");
        if (!seen.insert(QnLowerAnsi(QnUtf8ToAnsi(name.text))).second)
            Fail(name, "duplicate folder name \"" + name.text + "\"");
        std::string cls;
        if (const Value* c = Optional(fv, "class", Value::Kind::String)) cls = c->text;
        std::string path = parent.path.empty() ? name.text : parent.path + "/" + name.text;
        MemFolder& f = NewMemFolder(store, path, name.text, cls);
        parent.children.push_back(&f);
        if (const Value* props = Optional(fv, "props", Value::Kind::Object)) ReadProps(*props, *f.props, {});
        if (const Value* items = Optional(fv, "items", Value::Kind::Array)) {
            size_t position = 0;
            for (auto& it : items->items)
                ReadItem(it, store, f, ++position);
        }
        if (const Value* sub = Optional(fv, "folders", Value::Kind::Array))
            ReadFolders(*sub, store, f, depth + 1);
        FinishMemFolder(f, store, parent.node);
    }
}

// The same file gives the same identifiers.
MAPIUID UidFor(const std::string& name, const std::string& text) {
    return HashUid(name + '\0' + text);
}

std::shared_ptr<MemStoreData> Load(const std::string& text) {
    Value root = qnjson::Parse(text);
    if (!root.IsObject()) Fail(root, "a mailbox file must hold one object");
    OnlyKeys(root, {"store", "folders"}, "the mailbox");
    auto store = std::make_shared<MemStoreData>();
    store->name = "Mailbox";
    if (const Value* s = Optional(root, "store", Value::Kind::Object)) {
        OnlyKeys(*s, {"name"}, "\"store\"");
        if (const Value* n = Optional(*s, "name", Value::Kind::String)) store->name = n->text;
    }
    store->uid = UidFor(store->name, text);
    MemFolder& top = NewMemFolder(*store, "", "Top of Information Store", "");
    if (const Value* folders = Optional(root, "folders", Value::Kind::Array))
        ReadFolders(*folders, *store, top, 0);
    FinishMemStore(*store, top);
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
HRESULT OpenMailbox(const std::string& json, const std::string& name, const std::string& file,
                    IMsgStore** store, std::string* error) {
    if (!store) return MAPI_E_INVALID_PARAMETER;
    *store = nullptr;
    auto report = [&](qnjson::Position at, const std::string& what) {
        if (error)
            *error = name + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": " + what;
        return MAPI_E_CORRUPT_DATA;
    };
    // A byte-order mark, as some editors write one, is no part of the text.
    const bool bom = json.compare(0, 3, "\xEF\xBB\xBF") == 0;
    try {
        auto data = qnmapi::Load(bom ? json.substr(3) : json);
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
    } catch (const std::bad_alloc&) {
        if (error) *error = name + ": not enough memory to load the mailbox";
        return MAPI_E_NOT_ENOUGH_MEMORY;
    }
}

} // namespace

HRESULT QnOpenMailboxText(const std::string& json, const std::string& name, IMsgStore** store,
                          std::string* error) {
    return OpenMailbox(json, name, std::string(), store, error);
}

HRESULT QnOpenMailboxFile(const std::string& path, IMsgStore** store, std::string* error) {
    if (store) *store = nullptr;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (error) *error = path + ": a folder, not a file";
        return MAPI_E_NOT_FOUND;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = path + ": the file cannot be read (" + std::strerror(errno) + ")";
        return MAPI_E_NOT_FOUND;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        if (error) *error = path + ": the file cannot be read";
        return MAPI_E_DISK_ERROR;
    }
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
    return OpenMailbox(text.str(), path, failed ? path : absolute.string(), store, error);
}
