// Private to platform/mapi: only its own sources and tests include this file.
// Property values as providers keep them, and their delivery to MAPI callers: the type rules of
// GetProps (PT_UNSPECIFIED, 8-bit and Unicode text, missing values, values too large), the name
// map of a store, and the small COM plumbing that the provider objects share.
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/mapi/MAPIDefs.h"

namespace qnmapi {

struct StoredValue {
    ULONG type = PT_NULL;
    std::int64_t integer = 0; // PT_I2, PT_LONG, PT_BOOLEAN, PT_I8, PT_CURRENCY (scaled by 10,000), PT_ERROR
    double real = 0;          // PT_R4, PT_DOUBLE, PT_APPTIME
    FILETIME time{};          // PT_SYSTIME
    std::string bytes;        // PT_STRING8 (ANSI), PT_BINARY
    QnWideString wide;      // PT_UNICODE
    GUID guid{};              // PT_CLSID
    std::vector<StoredValue> values; // multi-valued: one scalar per element

    static StoredValue Long(ULONG type, std::int64_t v);
    static StoredValue Text8(std::string ansi);
    static StoredValue Wide(QnWideString w);
    static StoredValue Binary(std::string b);
    static StoredValue Time(FILETIME ft);
    static StoredValue Bool(bool b);
};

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
LPSTR CopyAnsi(void* parent, const std::string& s);
LPWSTR CopyWide(void* parent, const QnWideString& s);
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

// The published names of property types ("PT_LONG") and back.
ULONG PropTypeFromName(const std::string& name); // 0xFFFFFFFF when unknown
// A known PR_ name's tag, 0 when unknown.
ULONG TagFromName(const std::string& name);
const char* NameOfTag(ULONG tag);
// A property set by its published name ("PSETID_Common") or as "{xxxxxxxx-...}".
bool PropSetFromName(const std::string& name, GUID& guid);

} // namespace qnmapi
