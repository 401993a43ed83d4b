// Reading an Outlook data file through libpff: the message store record, the named-property map,
// the folder tree and the items, each turned into property bags with the file's tags and types.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>

// libpff.h includes libbfio.h for calls that take a bfio handle; none is used here, and Debian's
// libpff-dev does not bring that header along, so those declarations are left out.
#include <libpff/features.h>
#undef LIBPFF_HAVE_BFIO
#include <libpff.h>

#include "platform/mapi/PstStore.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinMessage.h"
#include "platform/win/WinNls.h"

namespace qnmapi {

namespace {

// ---- owners of libpff handles -------------------------------------------------------------------

class Error {
public:
    ~Error() { Clear(); }
    libpff_error_t** operator&() {
        Clear();
        return &e_;
    }
    // libpff's account of the failure on one line.
    std::string Text() const {
        if (!e_) return "unknown cause";
        char buffer[1024] = {};
        if (libpff_error_sprint(e_, buffer, sizeof buffer) < 0) return "unknown cause";
        std::string text;
        for (const char* p = buffer; *p; ++p) {
            if (*p == '\n' || *p == '\r') {
                if (!text.empty() && text.back() != ' ') text += "; ";
            } else {
                text += *p;
            }
        }
        while (!text.empty() && (text.back() == ' ' || text.back() == ';'))
            text.pop_back();
        return text.empty() ? "unknown cause" : text;
    }

private:
    void Clear() {
        if (e_) libpff_error_free(&e_);
        e_ = nullptr;
    }
    libpff_error_t* e_ = nullptr;
};

class Item {
public:
    Item() = default;
    Item(Item&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    Item& operator=(Item&& other) noexcept {
        if (this != std::addressof(other)) {
            Reset();
            p_ = other.p_;
            other.p_ = nullptr;
        }
        return *this;
    }
    ~Item() { Reset(); }
    libpff_item_t** operator&() {
        Reset();
        return &p_;
    }
    libpff_item_t* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    void Reset() {
        if (p_) {
            libpff_error_t* e = nullptr;
            libpff_item_free(&p_, &e);
            if (e) libpff_error_free(&e);
        }
        p_ = nullptr;
    }
    libpff_item_t* p_ = nullptr;
};

class RecordSet {
public:
    ~RecordSet() {
        if (p_) {
            libpff_error_t* e = nullptr;
            libpff_record_set_free(&p_, &e);
            if (e) libpff_error_free(&e);
        }
    }
    libpff_record_set_t** operator&() { return &p_; }
    libpff_record_set_t* get() const { return p_; }

private:
    libpff_record_set_t* p_ = nullptr;
};

class RecordEntry {
public:
    ~RecordEntry() {
        if (p_) {
            libpff_error_t* e = nullptr;
            libpff_record_entry_free(&p_, &e);
            if (e) libpff_error_free(&e);
        }
    }
    libpff_record_entry_t** operator&() { return &p_; }
    libpff_record_entry_t* get() const { return p_; }

private:
    libpff_record_entry_t* p_ = nullptr;
};

// ---- values -----------------------------------------------------------------------------------------

// A value larger than this is taken for damage rather than read into memory.
constexpr size_t kMaxValueBytes = size_t{256} << 20;
// Folders nested deeper than this are taken for a damaged tree.
constexpr int kMaxDepth = 256;

constexpr ULONG kMessageCodePage = 0x3FFD; // PR_MESSAGE_CODEPAGE

struct RawEntry {
    ULONG id;
    ULONG type;
    std::string data;
};

std::uint16_t U16(const char* p) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) |
                                      (static_cast<unsigned char>(p[1]) << 8));
}
std::uint32_t U32(const char* p) {
    return static_cast<std::uint32_t>(U16(p)) | (static_cast<std::uint32_t>(U16(p + 2)) << 16);
}
std::uint64_t U64(const char* p) {
    return static_cast<std::uint64_t>(U32(p)) | (static_cast<std::uint64_t>(U32(p + 4)) << 32);
}

std::u16string WideFrom(const std::string& bytes) {
    std::u16string w(bytes.size() / 2, u'\0');
    for (size_t k = 0; k < w.size(); ++k)
        w[k] = static_cast<char16_t>(U16(bytes.data() + 2 * k));
    while (!w.empty() && w.back() == u'\0')
        w.pop_back();
    return w;
}

// 8-bit text: converted from the item's code page when it names one other than the ANSI code
// page, else kept as it stands (a file written on Windows holds ANSI text).
StoredValue Text8From(std::string bytes, UINT codePage) {
    while (!bytes.empty() && bytes.back() == '\0')
        bytes.pop_back();
    if (codePage != 0 && codePage != 1200 && codePage != 1201 && codePage != GetACP() &&
        IsValidCodePage(codePage))
        return StoredValue::Wide(QnAnsiToWide(bytes, codePage));
    return StoredValue::Text8(std::move(bytes));
}

size_t FixedSize(ULONG base) {
    switch (base) {
    case PT_I2:
        return 2;
    case PT_LONG:
    case PT_R4:
    case PT_ERROR:
        return 4;
    case PT_DOUBLE:
    case PT_APPTIME:
    case PT_CURRENCY:
    case PT_I8:
    case PT_SYSTIME:
        return 8;
    case PT_CLSID:
        return 16;
    default:
        return 0;
    }
}

StoredValue FixedValue(ULONG base, const char* p) {
    StoredValue v;
    v.type = base;
    switch (base) {
    case PT_I2:
        v.integer = static_cast<std::int16_t>(U16(p));
        break;
    case PT_LONG:
    case PT_ERROR:
        v.integer = static_cast<std::int32_t>(U32(p));
        break;
    case PT_R4: {
        std::uint32_t bits = U32(p);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        v.real = f;
        break;
    }
    case PT_DOUBLE:
    case PT_APPTIME: {
        std::uint64_t bits = U64(p);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        v.real = d;
        break;
    }
    case PT_CURRENCY:
    case PT_I8:
        v.integer = static_cast<std::int64_t>(U64(p));
        break;
    case PT_SYSTIME:
        v.time.dwLowDateTime = U32(p);
        v.time.dwHighDateTime = U32(p + 4);
        break;
    case PT_CLSID:
        v.guid.Data1 = U32(p);
        v.guid.Data2 = U16(p + 4);
        v.guid.Data3 = U16(p + 6);
        std::memcpy(v.guid.Data4, p + 8, 8);
        break;
    }
    return v;
}

StoredValue Damaged() {
    return StoredValue::Long(PT_ERROR, MAPI_E_CORRUPT_DATA);
}

// The value of one entry; nullopt for types that are not served (objects, restrictions, server
// entry identifiers). A value too short for its type is kept as PT_ERROR MAPI_E_CORRUPT_DATA.
std::optional<StoredValue> Convert(ULONG type, const std::string& data, UINT codePage) {
    const ULONG base = type & ~MV_FLAG;
    if (!(type & MV_FLAG)) {
        switch (type) {
        case PT_BOOLEAN:
            if (data.empty()) return Damaged();
            return StoredValue::Bool(data[0] != 0 || (data.size() > 1 && data[1] != 0));
        case PT_STRING8:
            return Text8From(data, codePage);
        case PT_UNICODE:
            return StoredValue::Wide(WideFrom(data));
        case PT_BINARY:
            return StoredValue::Binary(data);
        default:
            if (size_t n = FixedSize(type)) {
                if (data.size() < n) return Damaged();
                return FixedValue(type, data.data());
            }
            return std::nullopt;
        }
    }
    StoredValue mv;
    mv.type = type;
    if (size_t n = FixedSize(base); n && base != PT_ERROR) {
        if (data.size() % n != 0) return Damaged();
        for (size_t at = 0; at < data.size(); at += n)
            mv.values.push_back(FixedValue(base, data.data() + at));
        return mv;
    }
    if (base != PT_STRING8 && base != PT_UNICODE && base != PT_BINARY) return std::nullopt;
    // A count, an offset per value, then the values one after another.
    if (data.size() < 4) return data.empty() ? std::optional<StoredValue>(mv) : Damaged();
    const std::uint32_t count = U32(data.data());
    if (count > (data.size() - 4) / 4) return Damaged();
    std::vector<std::uint32_t> offsets(count);
    for (std::uint32_t k = 0; k < count; ++k)
        offsets[k] = U32(data.data() + 4 + 4 * k);
    for (std::uint32_t k = 0; k < count; ++k) {
        std::uint32_t end = k + 1 < count ? offsets[k + 1] : static_cast<std::uint32_t>(data.size());
        if (offsets[k] > end || end > data.size() || offsets[k] < 4 + 4 * size_t{count}) return Damaged();
        std::string one = data.substr(offsets[k], end - offsets[k]);
        if (base == PT_STRING8)
            mv.values.push_back(Text8From(std::move(one), codePage));
        else if (base == PT_UNICODE)
            mv.values.push_back(StoredValue::Wide(WideFrom(one)));
        else
            mv.values.push_back(StoredValue::Binary(std::move(one)));
    }
    return mv;
}

// PR_SUBJECT is kept with a marker of its prefix length (U+0001 and one character) that MAPI
// callers never see.
void StripSubjectMarker(StoredValue& v) {
    if (v.type == PT_UNICODE && !v.wide.empty() && v.wide[0] == u'\x01')
        v.wide.erase(0, std::min<size_t>(2, v.wide.size()));
    else if (v.type == PT_STRING8 && !v.bytes.empty() && v.bytes[0] == '\x01')
        v.bytes.erase(0, std::min<size_t>(2, v.bytes.size()));
}

// Every entry of a record set. False (with `why`) when the set cannot be read.
bool ReadEntries(libpff_record_set_t* set, std::vector<RawEntry>& out, std::string& why) {
    Error e;
    int count = 0;
    if (libpff_record_set_get_number_of_entries(set, &count, &e) != 1 || count < 0) {
        why = e.Text();
        return false;
    }
    out.reserve(out.size() + static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
        RecordEntry entry;
        if (libpff_record_set_get_entry_by_index(set, k, &entry, &e) != 1) {
            why = e.Text();
            return false;
        }
        uint32_t id = 0, type = 0;
        size_t size = 0;
        if (libpff_record_entry_get_entry_type(entry.get(), &id, &e) != 1 ||
            libpff_record_entry_get_value_type(entry.get(), &type, &e) != 1 ||
            libpff_record_entry_get_data_size(entry.get(), &size, &e) != 1) {
            why = e.Text();
            return false;
        }
        if (size > kMaxValueBytes) {
            why = "a value of " + std::to_string(size) + " bytes";
            return false;
        }
        RawEntry raw{id, type, std::string(size, '\0')};
        if (size && libpff_record_entry_get_data(entry.get(), reinterpret_cast<uint8_t*>(raw.data.data()),
                                                 size, &e) != 1) {
            why = e.Text();
            return false;
        }
        if (id > 0xFFFF || type > 0xFFFF) continue; // not a MAPI property
        out.push_back(std::move(raw));
    }
    return true;
}

void ToBag(const std::vector<RawEntry>& entries, UINT codePage, PropBag& bag) {
    for (const RawEntry& raw : entries) {
        std::optional<StoredValue> v = Convert(raw.type, raw.data, codePage);
        if (!v) continue;
        if (raw.id == PROP_ID(PR_SUBJECT)) StripSubjectMarker(*v);
        ULONG type = v->type == PT_ERROR && raw.type != PT_ERROR ? PT_ERROR : raw.type;
        if (v->type == PT_UNICODE && raw.type == PT_STRING8) type = PT_UNICODE;
        if ((v->type & MV_FLAG) && (raw.type & ~MV_FLAG) == PT_STRING8)
            for (auto& e : v->values)
                if (e.type == PT_UNICODE) type = PT_MV_UNICODE;
        bag.Set(PROP_TAG(type, raw.id), std::move(*v));
    }
}

UINT CodePageOf(const std::vector<RawEntry>& entries) {
    for (const RawEntry& raw : entries)
        if (raw.id == kMessageCodePage && raw.type == PT_LONG && raw.data.size() >= 4)
            return U32(raw.data.data());
    return 0;
}

// The record sets of an item: `first` only, or all of them (the rows of a table item).
bool ReadSets(libpff_item_t* item, UINT codePage, bool firstOnly, std::vector<PropBag>& out,
              std::string& why) {
    Error e;
    int sets = 0;
    if (libpff_item_get_number_of_record_sets(item, &sets, &e) != 1 || sets < 0) {
        why = e.Text();
        return false;
    }
    if (firstOnly && sets > 1) sets = 1;
    for (int k = 0; k < sets; ++k) {
        RecordSet set;
        if (libpff_item_get_record_set_by_index(item, k, &set, &e) != 1) {
            why = e.Text();
            return false;
        }
        std::vector<RawEntry> entries;
        if (!ReadEntries(set.get(), entries, why)) return false;
        UINT cp = codePage ? codePage : CodePageOf(entries);
        out.emplace_back();
        ToBag(entries, cp, out.back());
    }
    return true;
}

std::string NodeText(ULONG node) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(node));
    return text;
}

std::string Quoted(const std::string& path) {
    return "\"" + (path.empty() ? std::string("(root)") : path) + "\"";
}

} // namespace

// ---- the file ---------------------------------------------------------------------------------------

struct PstFile::Impl {
    std::string path;
    libpff_file_t* file = nullptr;
    bool offline = false; // an Exchange cache (.ost) rather than a personal store (.pst)
    std::vector<Item> folders; // the folder items, by index in the folder list
    // Held while the store is open, as Outlook holds its data files: others may read the file,
    // nobody may write, replace or delete it.
    HANDLE hold = INVALID_HANDLE_VALUE;

    ~Impl() {
        folders.clear(); // items go before their file
        if (file) {
            libpff_error_t* e = nullptr;
            libpff_file_close(file, &e);
            if (e) libpff_error_free(&e);
            libpff_file_free(&file, &e);
            if (e) libpff_error_free(&e);
        }
        if (hold != INVALID_HANDLE_VALUE) CloseHandle(hold);
    }

    std::string Where() const { return path + ": "; }

    void Walk(Item folder, long parent, int depth, std::set<ULONG>& seen, std::vector<PstFolder>& out) {
        Error e;
        const size_t index = out.size();
        out.emplace_back();
        folders.emplace_back();
        PstFolder& f = out.back();
        f.parent = parent;
        uint32_t node = 0;
        libpff_item_get_identifier(folder.get(), &node, &e);
        f.node = node;
        seen.insert(node);

        std::vector<PropBag> sets;
        std::string why;
        if (!ReadSets(folder.get(), 0, true, sets, why)) {
            f.error = MAPI_E_CORRUPT_DATA;
            f.errorText = "the properties of a folder cannot be read (" + why + ")";
        } else if (!sets.empty()) {
            f.props = std::move(sets.front());
        }
        std::string name;
        if (const StoredProp* n = f.props.Find(PROP_ID(PR_DISPLAY_NAME)))
            name = n->value.type == PT_UNICODE ? QnWideToUtf8(n->value.wide) : QnAnsiToUtf8(n->value.bytes);
        if (parent >= 0) {
            const std::string& above = out[static_cast<size_t>(parent)].path;
            std::string own = name.empty() ? "(unnamed " + NodeText(node) + ")" : name;
            f.path = above.empty() ? own : above + "/" + own;
        }
        if (f.error) f.errorText = Where() + "folder " + Quoted(f.path) + ": " + f.errorText;

        auto list = [&](bool associated, std::vector<ULONG>& ids, HRESULT& failure, std::string& text) {
            int count = 0;
            int rc = associated
                         ? libpff_folder_get_number_of_sub_associated_contents(folder.get(), &count, &e)
                         : libpff_folder_get_number_of_sub_messages(folder.get(), &count, &e);
            std::string what = associated ? "associated contents" : "items";
            if (rc != 1 || count < 0) {
                failure = MAPI_E_CORRUPT_DATA;
                text = Where() + "folder " + Quoted(f.path) + ": the list of its " + what +
                       " cannot be read (" + e.Text() + ")";
                return;
            }
            for (int k = 0; k < count; ++k) {
                Item item;
                uint32_t id = 0;
                int got = associated ? libpff_folder_get_sub_associated_content(folder.get(), k, &item, &e)
                                     : libpff_folder_get_sub_message(folder.get(), k, &item, &e);
                if (got != 1 || libpff_item_get_identifier(item.get(), &id, &e) != 1) {
                    failure = MAPI_E_CORRUPT_DATA;
                    text = Where() + "folder " + Quoted(f.path) + ": " + what + " number " +
                           std::to_string(k + 1) + " cannot be listed (" + e.Text() + ")";
                    return;
                }
                ids.push_back(id);
            }
        };
        list(false, out[index].messages, out[index].listError, out[index].listErrorText);
        list(true, out[index].associated, out[index].associatedError, out[index].associatedErrorText);

        int count = 0;
        if (libpff_folder_get_number_of_sub_folders(folder.get(), &count, &e) != 1 || count < 0) {
            out[index].childError = MAPI_E_CORRUPT_DATA;
            out[index].childErrorText = Where() + "folder " + Quoted(out[index].path) +
                                        ": the list of its folders cannot be read (" + e.Text() + ")";
            count = 0;
        }
        for (int k = 0; k < count; ++k) {
            Item child;
            uint32_t id = 0;
            if (libpff_folder_get_sub_folder(folder.get(), k, &child, &e) != 1 ||
                libpff_item_get_identifier(child.get(), &id, &e) != 1) {
                out[index].childError = MAPI_E_CORRUPT_DATA;
                out[index].childErrorText = Where() + "folder " + Quoted(out[index].path) +
                                            ": folder number " + std::to_string(k + 1) + " cannot be read (" +
                                            e.Text() + ")";
                continue;
            }
            if (seen.count(id)) continue; // a loop in a damaged tree
            if (depth + 1 > kMaxDepth) {
                out[index].childError = MAPI_E_CORRUPT_DATA;
                out[index].childErrorText =
                    Where() + "folder " + Quoted(out[index].path) + ": folders are nested too deep";
                break;
            }
            out[index].children.push_back(out.size());
            Walk(std::move(child), static_cast<long>(index), depth + 1, seen, out);
        }
        folders[index] = std::move(folder);
    }

    // The item at `ref`, checked against the node id it was listed with.
    HRESULT OpenItem(const PstItemRef& ref, ULONG node, Item& item, std::string& error) {
        if (ref.folder >= folders.size() || !folders[ref.folder]) {
            error = Where() + "item " + NodeText(node) + " has no readable folder";
            return MAPI_E_CORRUPT_DATA;
        }
        Error e;
        libpff_item_t* folder = folders[ref.folder].get();
        int got = ref.associated ? libpff_folder_get_sub_associated_content(folder, ref.index, &item, &e)
                                 : libpff_folder_get_sub_message(folder, ref.index, &item, &e);
        uint32_t id = 0;
        if (got != 1 || libpff_item_get_identifier(item.get(), &id, &e) != 1) {
            error = Where() + "item " + NodeText(node) + " cannot be read (" + e.Text() + ")";
            return MAPI_E_CORRUPT_DATA;
        }
        if (id != node) {
            error = Where() + "item " + NodeText(node) + " is no longer where it was listed";
            return MAPI_E_CORRUPT_DATA;
        }
        return S_OK;
    }
};

PstFile::PstFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PstFile::~PstFile() = default;

HRESULT PstFile::Open(const std::string& path, std::unique_ptr<PstFile>& out, std::string& error) {
    out.reset();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        int code = errno;
        error = path + ": " +
                (code == ENOENT || code == ENOTDIR
                     ? std::string("no such file")
                     : "the file cannot be read (" + std::string(std::strerror(code)) + ")");
        return code == ENOENT || code == ENOTDIR ? MAPI_E_NOT_FOUND : MAPI_E_NO_ACCESS;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + ": not a file";
        return MAPI_E_NOT_FOUND;
    }
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->hold = QnCreateFileNative(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (impl->hold == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        std::string text = QnSystemMessageText(code);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        error = path + ": the file cannot be opened (" + QnAnsiToUtf8(text) + ")";
        return code == ERROR_SHARING_VIOLATION ? MAPI_E_BUSY : MAPI_E_NO_ACCESS;
    }
    // Every Outlook data file starts with "!BDN".
    char magic[4] = {};
    DWORD got = 0;
    if (!ReadFile(impl->hold, magic, sizeof magic, &got, nullptr) || got != sizeof magic ||
        std::memcmp(magic, "!BDN", 4) != 0) {
        error = path + ": not an Outlook data file (.pst, .ost)";
        return MAPI_E_CORRUPT_DATA;
    }
    Error e;
    if (libpff_file_initialize(&impl->file, &e) != 1) {
        error = path + ": the file cannot be opened (" + e.Text() + ")";
        return MAPI_E_NOT_ENOUGH_MEMORY;
    }
    if (libpff_file_open(impl->file, path.c_str(), LIBPFF_OPEN_READ, &e) != 1) {
        error = path + ": the Outlook data file is damaged and cannot be opened (" + e.Text() + ")";
        libpff_file_free(&impl->file, &e);
        return MAPI_E_CORRUPT_DATA;
    }
    uint8_t content = 0;
    if (libpff_file_get_content_type(impl->file, &content, &e) == 1) {
        if (content == LIBPFF_FILE_CONTENT_TYPE_PAB) {
            error = path + ": a personal address book (.pab), not a message store";
            return MAPI_E_CORRUPT_DATA;
        }
        impl->offline = content == LIBPFF_FILE_CONTENT_TYPE_OST;
    }
    out.reset(new PstFile(std::move(impl)));
    return S_OK;
}

bool PstFile::IsOffline() const {
    return impl_->offline;
}

HRESULT PstFile::ReadStore(PropBag& bag, std::string& error) {
    Error e;
    Item store;
    int rc = libpff_file_get_message_store(impl_->file, &store, &e);
    if (rc == 0) return S_FALSE;
    std::vector<PropBag> sets;
    std::string why;
    if (rc != 1) why = e.Text();
    if (rc != 1 || !ReadSets(store.get(), 0, true, sets, why)) {
        error = impl_->Where() + "the message store record cannot be read (" + why + ")";
        return MAPI_E_CORRUPT_STORE;
    }
    if (!sets.empty()) bag = std::move(sets.front());
    return S_OK;
}

HRESULT PstFile::ReadNameMap(std::string& guids, std::string& entries, std::string& names,
                             std::string& error) {
    Error e;
    Item map;
    int rc = libpff_file_get_name_to_id_map(impl_->file, &map, &e);
    if (rc == 0) return S_FALSE;
    std::string why;
    auto fail = [&](const std::string& cause) {
        error = impl_->Where() + "the named-property map cannot be read (" + cause + ")";
        return MAPI_E_CORRUPT_STORE;
    };
    if (rc != 1) return fail(e.Text());
    int sets = 0;
    if (libpff_item_get_number_of_record_sets(map.get(), &sets, &e) != 1) return fail(e.Text());
    if (sets < 1) return S_FALSE;
    RecordSet set;
    if (libpff_item_get_record_set_by_index(map.get(), 0, &set, &e) != 1) return fail(e.Text());
    std::vector<RawEntry> raw;
    if (!ReadEntries(set.get(), raw, why)) return fail(why);
    bool any = false;
    for (RawEntry& r : raw) {
        if (r.type != PT_BINARY) continue;
        if (r.id == 0x0002) guids = std::move(r.data), any = true;
        if (r.id == 0x0003) entries = std::move(r.data), any = true;
        if (r.id == 0x0004) names = std::move(r.data), any = true;
    }
    return any ? S_OK : S_FALSE;
}

HRESULT PstFile::ReadFolders(std::vector<PstFolder>& out, std::string& error) {
    out.clear();
    impl_->folders.clear();
    Error e;
    Item root;
    int rc = libpff_file_get_root_folder(impl_->file, &root, &e);
    if (rc != 1) {
        error = impl_->Where() + "the Outlook data file is damaged: it has no readable root folder" +
                (rc < 0 ? " (" + e.Text() + ")" : "");
        return MAPI_E_CORRUPT_STORE;
    }
    std::set<ULONG> seen;
    impl_->Walk(std::move(root), -1, 0, seen, out);
    if (out.front().error) {
        error = out.front().errorText;
        return MAPI_E_CORRUPT_STORE;
    }
    return S_OK;
}

HRESULT PstFile::ReadItem(const PstItemRef& ref, ULONG node, PropBag& props, std::string& error) {
    Item item;
    if (HRESULT hr = impl_->OpenItem(ref, node, item, error)) return hr;
    std::vector<PropBag> sets;
    std::string why;
    if (!ReadSets(item.get(), 0, true, sets, why)) {
        error = impl_->Where() + "item " + NodeText(node) + ": its properties cannot be read (" + why + ")";
        return MAPI_E_CORRUPT_DATA;
    }
    if (!sets.empty()) props = std::move(sets.front());
    return S_OK;
}

namespace {

// The code page of an item's 8-bit text (PR_MESSAGE_CODEPAGE), 0 when it names none.
UINT ItemCodePage(libpff_item_t* item) {
    Error e;
    RecordSet set;
    RecordEntry entry;
    size_t size = 0;
    uint8_t data[4] = {};
    if (libpff_item_get_record_set_by_index(item, 0, &set, &e) != 1 ||
        libpff_record_set_get_entry_by_type(set.get(), kMessageCodePage, PT_LONG, &entry, 0, &e) != 1 ||
        libpff_record_entry_get_data_size(entry.get(), &size, &e) != 1 || size != sizeof data ||
        libpff_record_entry_get_data(entry.get(), data, sizeof data, &e) != 1)
        return 0;
    return U32(reinterpret_cast<const char*>(data));
}

} // namespace

HRESULT PstFile::ReadRecipients(const PstItemRef& ref, ULONG node, std::vector<PropBag>& rows,
                                std::string& error) {
    rows.clear();
    Item item;
    if (HRESULT hr = impl_->OpenItem(ref, node, item, error)) return hr;
    Error e;
    Item recipients;
    int rc = libpff_message_get_recipients(item.get(), &recipients, &e);
    if (rc == 0) return S_OK;
    std::string why = rc < 0 ? e.Text() : "";
    if (rc < 0 || !ReadSets(recipients.get(), ItemCodePage(item.get()), false, rows, why)) {
        rows.clear();
        error = impl_->Where() + "item " + NodeText(node) + ": its recipients cannot be read (" + why + ")";
        return MAPI_E_CORRUPT_DATA;
    }
    return S_OK;
}

HRESULT PstFile::ReadAttachmentRows(const PstItemRef& ref, ULONG node, std::vector<PropBag>& rows,
                                    std::string& error) {
    rows.clear();
    Item item;
    if (HRESULT hr = impl_->OpenItem(ref, node, item, error)) return hr;
    Error e;
    std::string why;
    int count = 0;
    if (libpff_message_get_number_of_attachments(item.get(), &count, &e) != 1 || count < 0) {
        error =
            impl_->Where() + "item " + NodeText(node) + ": its attachments cannot be read (" + e.Text() + ")";
        return MAPI_E_CORRUPT_DATA;
    }
    if (count == 0) return S_OK;
    const UINT cp = ItemCodePage(item.get());
    // The file's attachment table holds a row per attachment; without it, each attachment's own
    // properties stand in, less the data.
    Item table;
    int rc = libpff_message_get_attachments(item.get(), &table, &e);
    if (rc == 1 && ReadSets(table.get(), cp, false, rows, why) && rows.size() == static_cast<size_t>(count))
        return S_OK;
    rows.clear();
    for (int k = 0; k < count; ++k) {
        Item attachment;
        std::vector<PropBag> sets;
        if (libpff_message_get_attachment(item.get(), k, &attachment, &e) != 1) {
            why = e.Text();
        } else if (ReadSets(attachment.get(), cp, true, sets, why)) {
            PropBag row;
            if (!sets.empty())
                for (const StoredProp& p : sets.front().All())
                    if (PROP_ID(p.tag) != PROP_ID(PR_ATTACH_DATA_BIN)) row.Set(p.tag, p.value);
            rows.push_back(std::move(row));
            continue;
        }
        rows.clear();
        error = impl_->Where() + "item " + NodeText(node) + ": attachment number " + std::to_string(k + 1) +
                " cannot be read (" + why + ")";
        return MAPI_E_CORRUPT_DATA;
    }
    return S_OK;
}

HRESULT PstFile::ReadAttachment(const PstItemRef& ref, ULONG node, ULONG number, PropBag& props,
                                std::string& error) {
    Item item;
    if (HRESULT hr = impl_->OpenItem(ref, node, item, error)) return hr;
    Error e;
    int count = 0;
    if (libpff_message_get_number_of_attachments(item.get(), &count, &e) != 1 || count < 0) {
        error =
            impl_->Where() + "item " + NodeText(node) + ": its attachments cannot be read (" + e.Text() + ")";
        return MAPI_E_CORRUPT_DATA;
    }
    if (number >= static_cast<ULONG>(count)) return MAPI_E_NOT_FOUND;
    Item attachment;
    std::vector<PropBag> sets;
    std::string why;
    if (libpff_message_get_attachment(item.get(), static_cast<int>(number), &attachment, &e) != 1)
        why = e.Text();
    if (!attachment || !ReadSets(attachment.get(), ItemCodePage(item.get()), true, sets, why)) {
        error = impl_->Where() + "item " + NodeText(node) + ": attachment number " +
                std::to_string(number + 1) + " cannot be read (" + why + ")";
        return MAPI_E_CORRUPT_DATA;
    }
    if (!sets.empty()) props = std::move(sets.front());
    return S_OK;
}

} // namespace qnmapi
