// Private to platform/mapi: only its own sources and tests include this file.
// Property values as providers keep them, and their delivery to MAPI callers: the type rules of
// GetProps (PT_UNSPECIFIED, 8-bit and Unicode text, missing values, values too large), the name
// map of a store, and the small COM plumbing that the provider objects share.
#pragma once

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/mapi/MAPIDefs.h"

namespace qnmapi {

// Text or bytes as a store keeps them: one block of memory (length, the units, a terminator) or
// none when empty, so that a value costs one pointer beside its units and hands them out as
// they are. Reads like the standard string it stands for and converts to it.
template <class Char> class StoredText {
public:
    using Std = std::basic_string<Char>;
    using View = std::basic_string_view<Char>;

    StoredText() = default;
    explicit StoredText(View text) { assign(text.data(), text.size()); }
    StoredText(const StoredText& other) { assign(other.data(), other.size()); }
    StoredText(StoredText&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    ~StoredText() { std::free(block_); }
    StoredText& operator=(const StoredText& other) {
        if (this != &other) assign(other.data(), other.size());
        return *this;
    }
    StoredText& operator=(StoredText&& other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    StoredText& operator=(View text) {
        assign(text.data(), text.size());
        return *this;
    }
    StoredText& operator=(const Std& text) { return *this = View(text); }
    StoredText& operator=(const Char* text) { return *this = View(text); }

    void assign(const Char* text, size_t n) {
        if (n == 0) {
            std::free(block_);
            block_ = nullptr;
            return;
        }
        auto* block = static_cast<char*>(std::malloc(kHeader + (n + 1) * sizeof(Char)));
        if (!block) throw std::bad_alloc();
        std::memcpy(block, &n, sizeof n);
        Char* units = reinterpret_cast<Char*>(block + kHeader);
        std::memcpy(units, text, n * sizeof(Char));
        units[n] = Char();
        std::free(block_);
        block_ = block;
    }
    size_t size() const {
        size_t n = 0;
        if (block_) std::memcpy(&n, block_, sizeof n);
        return n;
    }
    size_t length() const { return size(); }
    bool empty() const { return block_ == nullptr; }
    // The units, always followed by a terminator.
    const Char* data() const { return block_ ? reinterpret_cast<const Char*>(block_ + kHeader) : &kEmpty; }
    const Char* c_str() const { return data(); }
    const Char* begin() const { return data(); }
    const Char* end() const { return data() + size(); }
    Char operator[](size_t k) const { return data()[k]; }
    View view() const { return View(data(), size()); }
    Std str() const { return Std(data(), size()); }
    operator Std() const { return str(); }
    operator View() const { return view(); }
    void clear() { assign(nullptr, 0); }
    StoredText& erase(size_t pos, size_t n) {
        Std s = str();
        s.erase(pos, n);
        return *this = s;
    }
    StoredText& operator+=(View more) { return *this = str() + Std(more); }
    StoredText& operator+=(Char c) { return *this = str() + c; }
    friend bool operator==(const StoredText& a, View b) { return a.view() == b; }

private:
    static constexpr size_t kHeader = sizeof(size_t);
    static constexpr Char kEmpty = Char();
    char* block_ = nullptr;
};

struct StoredValue;

// The elements of a multi-valued property: one pointer while there are none, as most values are
// not multi-valued. Reads like the vector it stands for.
class StoredValues {
public:
    StoredValues() = default;
    StoredValues(const StoredValues& other);
    StoredValues(StoredValues&&) noexcept = default;
    StoredValues& operator=(const StoredValues& other);
    StoredValues& operator=(StoredValues&&) noexcept = default;
    ~StoredValues();

    size_t size() const;
    bool empty() const { return size() == 0; }
    const StoredValue& operator[](size_t k) const;
    StoredValue& operator[](size_t k);
    const StoredValue* begin() const;
    const StoredValue* end() const;
    void push_back(StoredValue v);
    void clear() { items_.reset(); }

private:
    std::unique_ptr<std::vector<StoredValue>> items_;
};

struct StoredValue {
    ULONG type = PT_NULL;
    union {
        std::uint64_t raw_[2] = {0, 0};
        std::int64_t integer; // PT_I2, PT_LONG, PT_BOOLEAN, PT_I8, PT_CURRENCY (scaled by 10,000), PT_ERROR
        double real;          // PT_R4, PT_DOUBLE, PT_APPTIME
        FILETIME time;        // PT_SYSTIME
        GUID guid;            // PT_CLSID
    };
    StoredText<char> bytes;          // PT_STRING8 (ANSI), PT_BINARY
    StoredText<WCHAR> wide;          // PT_UNICODE
    StoredValues values;             // multi-valued: one scalar per element

    static StoredValue Long(ULONG type, std::int64_t v);
    static StoredValue Text8(std::string ansi);
    static StoredValue Wide(QnWideStringView w);
    static StoredValue Binary(std::string_view b);
    static StoredValue Time(FILETIME ft);
    static StoredValue Bool(bool b);
};

inline StoredValues::StoredValues(const StoredValues& other)
    : items_(other.items_ ? std::make_unique<std::vector<StoredValue>>(*other.items_) : nullptr) {}
inline StoredValues& StoredValues::operator=(const StoredValues& other) {
    if (this != &other) items_ = other.items_ ? std::make_unique<std::vector<StoredValue>>(*other.items_) : nullptr;
    return *this;
}
inline StoredValues::~StoredValues() = default;
inline size_t StoredValues::size() const {
    return items_ ? items_->size() : 0;
}
inline const StoredValue& StoredValues::operator[](size_t k) const {
    return (*items_)[k];
}
inline StoredValue& StoredValues::operator[](size_t k) {
    return (*items_)[k];
}
inline const StoredValue* StoredValues::begin() const {
    return items_ ? items_->data() : nullptr;
}
inline const StoredValue* StoredValues::end() const {
    return begin() + size();
}
inline void StoredValues::push_back(StoredValue v) {
    if (!items_) items_ = std::make_unique<std::vector<StoredValue>>();
    items_->push_back(std::move(v));
}

struct StoredProp {
    ULONG tag; // the stored type in the low word
    StoredValue value;
};

class PropBag {
public:
    const StoredProp* Find(ULONG propId) const;
    void Set(ULONG tag, StoredValue value); // replaces a value of the same id
    bool Has(ULONG propId) const { return Find(propId) != nullptr; }
    const std::vector<StoredProp>& All() const { return props_; }
    // Holds the properties in a list of their own size and room for `more` (once a bag is
    // filled but for those), giving back what growing it left over.
    void Compact(size_t more = 0);
    // Sets each property of `other`, in its order, moving the values.
    void Merge(PropBag&& other);

private:
    std::vector<StoredProp> props_;
};

// Bytes a value takes in a GetProps answer, as compared with a store's size limit.
size_t ValueSize(const StoredValue& v, ULONG deliveredType);

// Fills `out` for the asked tag from `prop` (nullptr when the item lacks it). Text comes as
// PT_STRING8 in the ANSI code page unless `flags` has MAPI_UNICODE; PT_UNSPECIFIED takes the
// stored type; other mismatches, missing values and values larger than `sizeLimit` come back as
// PT_ERROR. Memory for strings and arrays is taken with MAPIAllocateMore on `parent`. Returns
// false when the value is PT_ERROR (the caller then answers MAPI_W_ERRORS_RETURNED), and throws
// std::bad_alloc when memory runs out.
bool DeliverValue(const StoredProp* prop, ULONG askedTag, ULONG flags, size_t sizeLimit, void* parent,
                  SPropValue& out);
// Memory taken with MAPIAllocateMore on `parent`, and text copied into it with its terminator;
// each throws std::bad_alloc when memory runs out.
void* More(void* parent, size_t size);
LPSTR CopyAnsi(void* parent, std::string_view s);
LPWSTR CopyWide(void* parent, QnWideStringView s);
// The type a stored tag is reported with in GetPropList and in all-properties answers.
ULONG ReportedTag(ULONG storedTag, ULONG flags);
// The raw bytes behind a stream over the value (text without terminator; UTF-16LE for Unicode).
bool StreamBytes(const StoredValue& v, ULONG askedType, std::string& out);

// A store's named-property map: ids from 0x8000 upwards, in order of first use.
struct NamedEntry {
    GUID guid;
    ULONG kind;
    LONG id;
    QnWideString name;
};

class NameMap {
public:
    // The id of the name, adding it when `create` is set; 0 when absent.
    ULONG Lookup(const GUID& guid, ULONG kind, LONG id, const QnWideString& name, bool create);
    const NamedEntry* ById(ULONG propId) const;
    const std::vector<NamedEntry>& All() const { return entries_; }

private:
    std::vector<NamedEntry> entries_;
};

HRESULT GetIDsFromNamesImpl(NameMap& map, ULONG count, LPMAPINAMEID* names, ULONG flags,
                            LPSPropTagArray* tags);
HRESULT GetNamesFromIDsImpl(const NameMap& map, LPSPropTagArray* tags, LPGUID propSet, ULONG flags,
                            ULONG* count, LPMAPINAMEID** names);

// GetProps over a bag: `tags` nullptr asks for every property the bag holds.
HRESULT GetPropsImpl(const PropBag& bag, LPSPropTagArray tags, ULONG flags, size_t sizeLimit, ULONG* count,
                     LPSPropValue* props);
HRESULT GetPropListImpl(const PropBag& bag, ULONG flags, LPSPropTagArray* tags);

// Reference counting and QueryInterface for provider objects.
template <class Interface> class ComObject : public Interface {
public:
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    virtual ~ComObject() = default;

protected:
    // Answers IUnknown and every identifier in `iids` with this object.
    HRESULT Answer(REFIID riid, void** object, std::initializer_list<const IID*> iids) {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (IsEqualIID(riid, IID_IUnknown)) {
            *object = this;
            AddRef();
            return S_OK;
        }
        for (const IID* iid : iids)
            if (IsEqualIID(riid, *iid)) {
                *object = this;
                AddRef();
                return S_OK;
            }
        return E_NOINTERFACE;
    }

private:
    std::atomic<ULONG> refs_{1};
};

// A read-only stream over bytes; `failAfter` (when set) makes a Read fail once that many bytes
// have been handed out.
HRESULT CreateByteStream(std::string bytes, long failAfter, HRESULT failure, IStream** stream);

// Runs a provider call, turning exceptions into result codes: no exception leaves a COM call.
template <class F> HRESULT Guarded(F&& f) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return MAPI_E_NOT_ENOUGH_MEMORY;
    } catch (const std::exception&) {
        return MAPI_E_CALL_FAILED;
    }
}

// Where a table's rows come from. The table keeps the columns and the cursor and asks for a row
// only when QueryRows reaches it.
struct TableSource {
    virtual ~TableSource() = default;
    virtual size_t RowCount() const = 0;
    // Fills `out[c]` for each of `columns` from row `index`, taking memory for strings and arrays
    // with MAPIAllocateMore on `parent`. A failure drops the whole batch; may throw.
    virtual HRESULT Row(size_t index, const std::vector<ULONG>& columns, void* parent, SPropValue* out) = 0;
    // The failure a call must give (0 SetColumns, 1 SeekRow, 2 QueryRows), or S_OK.
    virtual HRESULT Check(int) { return S_OK; }
    // The table's GetLastError.
    virtual HRESULT LastError(HRESULT, ULONG, LPMAPIERROR* error) const {
        if (error) *error = nullptr;
        return S_OK;
    }
};
HRESULT CreateTable(std::shared_ptr<TableSource> source, std::vector<ULONG> defaultColumns,
                    IMAPITable** table);

// A table over rows of property bags. Rows hold shared bags so the table outlives nothing.
struct TableRow {
    std::shared_ptr<const PropBag> bag;
};
struct TableFaults {
    virtual ~TableFaults() = default;
    virtual HRESULT Check(int point) = 0; // 0 SetColumns, 1 SeekRow, 2 QueryRows
};
HRESULT CreateTable(std::vector<TableRow> rows, std::vector<ULONG> defaultColumns, size_t sizeLimit,
                    std::shared_ptr<TableFaults> faults, IMAPITable** table);
HRESULT CreateTable(const std::vector<std::shared_ptr<PropBag>>& bags, std::vector<ULONG> defaultColumns,
                    size_t sizeLimit, std::shared_ptr<TableFaults> faults, IMAPITable** table);
// Every property id that the bags hold, each once, with the type it is reported with: the
// columns of recipient and attachment tables.
std::vector<ULONG> UnionOfTags(const std::vector<std::shared_ptr<PropBag>>& bags);

// Entry identifiers: 4 flag bytes, the store's 16-byte provider UID, then a 32-bit node id.
std::string MakeEntryId(const MAPIUID& uid, ULONG node);
bool ParseEntryId(ULONG size, const ENTRYID* id, MAPIUID& uid, ULONG& node);
// A store UID made from `text` (two FNV-1a hashes): the same text gives the same identifiers.
MAPIUID HashUid(const std::string& text);
// The same hashes taken piece by piece: Add("ab") then Add("c") gives HashUid("abc").
class UidHasher {
public:
    void Add(const char* bytes, size_t size);
    void Add(std::string_view bytes) { Add(bytes.data(), bytes.size()); }
    MAPIUID Uid() const;

private:
    std::uint64_t h1_ = 0xcbf29ce484222325ULL, h2_ = 0x84222325cbf29ce4ULL;
};

// The published names of property types ("PT_LONG") and back.
ULONG PropTypeFromName(const std::string& name); // 0xFFFFFFFF when unknown
// A known PR_ name's tag, 0 when unknown.
ULONG TagFromName(const std::string& name);
const char* NameOfTag(ULONG tag);
// A property set by its published name ("PSETID_Common") or as "{xxxxxxxx-...}".
bool PropSetFromName(const std::string& name, GUID& guid);

} // namespace qnmapi
