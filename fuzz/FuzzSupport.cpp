#include "FuzzSupport.h"

#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/Exporter.h"
#include "platform/com/Unknown.h"

namespace qnfuzz {

namespace fs = std::filesystem;

std::string& SandboxDir() {
    static std::string dir;
    return dir;
}

void Init() {
    if (!SandboxDir().empty()) return;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qnfuzz.XXXXXX";
    if (!mkdtemp(pattern.data())) Fail("cannot create the sandbox folder " + pattern);
    SandboxDir() = pattern;
    const fs::path root(pattern);
    fs::create_directories(root / "machine");
    fs::create_directories(root / "config");
    fs::create_directories(root / "home");
    setenv("QNPLATFORM_ROOT", (root / "machine").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "home").c_str(), 1);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("LANG", "C.UTF-8", 1);
    setenv("TZ", "Europe/Warsaw", 1);
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(SandboxDir(), ec);
    });
}

std::string TempPath(const std::string& name) {
    return (fs::path(SandboxDir()) / name).string();
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) Fail("cannot write " + path);
}

// ---- the store walk ---------------------------------------------------------------------------

namespace {

// Limits of one walk: a damaged file may point a folder back at its parent.
constexpr int kMaxDepth = 12;
constexpr long kMaxObjects = 4000;
constexpr ULONG kMaxRows = 20000;
constexpr ULONG kMaxStreamBytes = 16u << 20;

// Keeps the walk's reads from being optimised away.
volatile uint64_t g_sink = 0;

template <class T> class Ref {
public:
    Ref() = default;
    explicit Ref(T* p) : p_(p) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { Reset(); }
    void Reset() {
        if (p_) p_->Release();
        p_ = nullptr;
    }
    T** Receive() {
        Reset();
        return &p_;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

struct MapiBuffer {
    void* p = nullptr;
    ~MapiBuffer() { MAPIFreeBuffer(p); }
};

struct Rows {
    LPSRowSet p = nullptr;
    ~Rows() { FreeProws(p); }
};

std::vector<BYTE> TagArray(std::initializer_list<ULONG> tags) {
    std::vector<BYTE> storage(CbNewSPropTagArray(static_cast<ULONG>(tags.size())));
    auto* array = reinterpret_cast<SPropTagArray*>(storage.data());
    array->cValues = 0;
    for (ULONG tag : tags)
        array->aulPropTag[array->cValues++] = tag;
    return storage;
}

template <class T> T* OpenAs(IUnknown* unknown) {
    return static_cast<T*>(unknown);
}

} // namespace

bool StoreWalker::Spend() {
    return ++objects_ <= kMaxObjects;
}

void StoreWalker::TouchValue(const SPropValue& value) {
    // Every byte that the value points at is read; the formatter of the export run reads it too.
    auto bytes = [this](const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t k = 0; k < n; ++k)
            sink_ += b[k];
    };
    auto ansi = [&](const char* s) {
        if (s) bytes(s, std::strlen(s));
    };
    auto wide = [&](const WCHAR* s) {
        if (!s) return;
        while (*s)
            sink_ += static_cast<uint16_t>(*s++);
    };
    const _PV& v = value.Value;
    switch (PROP_TYPE(value.ulPropTag)) {
    case PT_STRING8:
        ansi(v.lpszA);
        break;
    case PT_UNICODE:
        wide(v.lpszW);
        break;
    case PT_BINARY:
        if (v.bin.cb) bytes(v.bin.lpb, v.bin.cb);
        break;
    case PT_CLSID:
        if (v.lpguid) bytes(v.lpguid, sizeof(GUID));
        break;
    case PT_MV_I2:
        bytes(v.MVi.lpi, v.MVi.cValues * sizeof(SHORT));
        break;
    case PT_MV_LONG:
        bytes(v.MVl.lpl, v.MVl.cValues * sizeof(LONG));
        break;
    case PT_MV_R4:
        bytes(v.MVflt.lpflt, v.MVflt.cValues * sizeof(float));
        break;
    case PT_MV_DOUBLE:
    case PT_MV_APPTIME:
        bytes(v.MVdbl.lpdbl, v.MVdbl.cValues * sizeof(double));
        break;
    case PT_MV_CURRENCY:
        bytes(v.MVcur.lpcur, v.MVcur.cValues * sizeof(CY));
        break;
    case PT_MV_SYSTIME:
        bytes(v.MVft.lpft, v.MVft.cValues * sizeof(FILETIME));
        break;
    case PT_MV_I8:
        bytes(v.MVli.lpli, v.MVli.cValues * sizeof(LARGE_INTEGER));
        break;
    case PT_MV_CLSID:
        bytes(v.MVguid.lpguid, v.MVguid.cValues * sizeof(GUID));
        break;
    case PT_MV_BINARY:
        for (ULONG k = 0; k < v.MVbin.cValues; ++k)
            if (v.MVbin.lpbin[k].cb) bytes(v.MVbin.lpbin[k].lpb, v.MVbin.lpbin[k].cb);
        break;
    case PT_MV_STRING8:
        for (ULONG k = 0; k < v.MVszA.cValues; ++k)
            ansi(v.MVszA.lppszA[k]);
        break;
    case PT_MV_UNICODE:
        for (ULONG k = 0; k < v.MVszW.cValues; ++k)
            wide(v.MVszW.lppszW[k]);
        break;
    default:
        break;
    }
    // The text the export run would write for it, dates in every variant the catalogue uses.
    sink_ += CExporter::FormatPropValue(value, 0).size();
}

void StoreWalker::TouchRows(const SRowSet* rows) {
    if (!rows) return;
    for (ULONG r = 0; r < rows->cRows; ++r)
        for (ULONG c = 0; c < rows->aRow[r].cValues; ++c)
            TouchValue(rows->aRow[r].lpProps[c]);
}

void StoreWalker::ReadStream(IMAPIProp* object, ULONG tag) {
    Ref<IUnknown> unknown;
    if (FAILED(object->OpenProperty(tag, &IID_IStream, 0, 0, unknown.Receive())) || !unknown) return;
    auto* stream = OpenAs<IStream>(unknown.get());
    STATSTG stat{};
    if (SUCCEEDED(stream->Stat(&stat, 1 /* STATFLAG_NONAME */))) sink_ += stat.cbSize.QuadPart;
    static char buffer[4096];
    ULONG total = 0;
    while (total < kMaxStreamBytes) {
        ULONG read = 0;
        if (FAILED(stream->Read(buffer, sizeof buffer, &read)) || read == 0) break;
        QNFUZZ_CHECK(read <= sizeof buffer, "a stream read more bytes than asked");
        for (ULONG k = 0; k < read; ++k)
            sink_ += static_cast<unsigned char>(buffer[k]);
        total += read;
    }
}

void StoreWalker::TouchObject(IMAPIProp* object, bool streams) {
    // All properties in one call, as the export run's reader does with its own list.
    {
        ULONG count = 0;
        LPSPropValue values = nullptr;
        HRESULT hr = object->GetProps(nullptr, 0, &count, &values);
        MapiBuffer hold{values};
        if (SUCCEEDED(hr) && values) {
            for (ULONG k = 0; k < count; ++k) {
                TouchValue(values[k]);
                // A value too large for GetProps is read through a stream.
                if (streams && PROP_TYPE(values[k].ulPropTag) == PT_ERROR &&
                    values[k].Value.err == MAPI_E_NOT_ENOUGH_MEMORY)
                    ReadStream(object, CHANGE_PROP_TYPE(values[k].ulPropTag, PT_BINARY));
            }
        }
    }
    // The list of tags, then the names of the named ones.
    LPSPropTagArray list = nullptr;
    if (SUCCEEDED(object->GetPropList(0, &list)) && list) {
        MapiBuffer hold{list};
        sink_ += list->cValues;
        LPSPropTagArray tags = list;
        ULONG count = 0;
        LPMAPINAMEID* names = nullptr;
        if (SUCCEEDED(object->GetNamesFromIDs(&tags, nullptr, 0, &count, &names)) && names) {
            MapiBuffer holdNames{names};
            for (ULONG k = 0; k < count; ++k) {
                if (!names[k]) continue;
                if (names[k]->lpguid) sink_ += names[k]->lpguid->Data1;
                if (names[k]->ulKind == MNID_STRING && names[k]->Kind.lpwstrName)
                    for (const WCHAR* s = names[k]->Kind.lpwstrName; *s; ++s)
                        sink_ += static_cast<uint16_t>(*s);
            }
        }
        if (tags != list) MAPIFreeBuffer(tags);
    }
    if (streams) {
        for (ULONG tag : {PR_BODY, PR_HTML, PR_RTF_COMPRESSED})
            ReadStream(object, tag);
    }
}

std::vector<std::string> StoreWalker::WalkTable(IMAPITable* table, std::initializer_list<ULONG> columns,
                                                ULONG keyTag) {
    std::vector<std::string> keys;
    ULONG count = 0;
    if (SUCCEEDED(table->GetRowCount(0, &count))) sink_ += count;
    // The default columns, in pieces.
    ULONG seen = 0;
    while (seen < kMaxRows) {
        Rows rows;
        if (FAILED(table->QueryRows(64, 0, &rows.p)) || !rows.p || rows.p->cRows == 0) break;
        QNFUZZ_CHECK(rows.p->cRows <= 64, "QueryRows gave more rows than asked");
        TouchRows(rows.p);
        seen += rows.p->cRows;
    }
    // The columns a reader asks for, from the start again.
    auto storage = TagArray(columns);
    Rows rows;
    if (FAILED(HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(storage.data()), nullptr, nullptr,
                              static_cast<LONG>(kMaxRows), &rows.p)) ||
        !rows.p)
        return keys;
    TouchRows(rows.p);
    for (ULONG r = 0; r < rows.p->cRows; ++r) {
        const SRow& row = rows.p->aRow[r];
        for (ULONG c = 0; c < row.cValues; ++c) {
            const SPropValue& v = row.lpProps[c];
            if (v.ulPropTag != keyTag) continue;
            if (PROP_TYPE(keyTag) == PT_BINARY)
                keys.emplace_back(reinterpret_cast<const char*>(v.Value.bin.lpb), v.Value.bin.cb);
            else
                keys.emplace_back(reinterpret_cast<const char*>(&v.Value.l), sizeof(LONG));
        }
    }
    return keys;
}

void StoreWalker::WalkMessage(IMessage* message, int depth) {
    TouchObject(message, true);
    Ref<IMAPITable> recipients;
    if (SUCCEEDED(message->GetRecipientTable(0, recipients.Receive())) && recipients)
        WalkTable(recipients.get(), {PR_DISPLAY_NAME, PR_EMAIL_ADDRESS, PR_ADDRTYPE, PR_RECIPIENT_TYPE},
                  PR_RECIPIENT_TYPE);
    Ref<IMAPITable> attachments;
    if (FAILED(message->GetAttachmentTable(0, attachments.Receive())) || !attachments) return;
    auto numbers = WalkTable(attachments.get(),
                             {PR_ATTACH_NUM, PR_ATTACH_METHOD, PR_ATTACH_SIZE, PR_DISPLAY_NAME,
                              PR_ATTACH_LONG_FILENAME, PR_ATTACH_FILENAME},
                             PR_ATTACH_NUM);
    for (const std::string& key : numbers) {
        if (!Spend()) return;
        LONG number = 0;
        std::memcpy(&number, key.data(), sizeof number);
        Ref<IAttach> attach;
        if (FAILED(message->OpenAttach(static_cast<ULONG>(number), nullptr, 0, attach.Receive())) || !attach)
            continue;
        TouchObject(attach.get(), false);
        ReadStream(attach.get(), PR_ATTACH_DATA_BIN);
        if (depth >= kMaxDepth) continue;
        Ref<IUnknown> embedded;
        if (SUCCEEDED(attach->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, 0, embedded.Receive())) &&
            embedded)
            WalkMessage(OpenAs<IMessage>(embedded.get()), depth + 1);
    }
}

void StoreWalker::WalkFolder(IMAPIFolder* folder, int depth) {
    TouchObject(folder, false);
    for (ULONG flags : {0u, MAPI_ASSOCIATED}) {
        Ref<IMAPITable> contents;
        if (FAILED(folder->GetContentsTable(flags, contents.Receive())) || !contents) continue;
        auto ids = WalkTable(
            contents.get(),
            {PR_ENTRYID, PR_SUBJECT, PR_MESSAGE_CLASS, PR_CLIENT_SUBMIT_TIME, PR_MESSAGE_SIZE}, PR_ENTRYID);
        for (const std::string& id : ids) {
            if (!Spend()) return;
            Ref<IUnknown> unknown;
            ULONG type = 0;
            if (FAILED(folder->OpenEntry(static_cast<ULONG>(id.size()),
                                         reinterpret_cast<LPENTRYID>(const_cast<char*>(id.data())),
                                         &IID_IMessage, MAPI_BEST_ACCESS, &type, unknown.Receive())) ||
                !unknown)
                continue;
            QNFUZZ_CHECK(type == MAPI_MESSAGE,
                         "an item of a contents table opened as object type " + std::to_string(type));
            WalkMessage(OpenAs<IMessage>(unknown.get()), 0);
        }
    }
    if (depth >= kMaxDepth) return;
    Ref<IMAPITable> hierarchy;
    if (FAILED(folder->GetHierarchyTable(0, hierarchy.Receive())) || !hierarchy) return;
    auto ids = WalkTable(hierarchy.get(), {PR_ENTRYID, PR_DISPLAY_NAME, PR_CONTENT_COUNT, PR_CONTAINER_CLASS},
                         PR_ENTRYID);
    for (const std::string& id : ids) {
        if (!Spend()) return;
        Ref<IUnknown> unknown;
        ULONG type = 0;
        if (FAILED(folder->OpenEntry(static_cast<ULONG>(id.size()),
                                     reinterpret_cast<LPENTRYID>(const_cast<char*>(id.data())),
                                     &IID_IMAPIFolder, MAPI_BEST_ACCESS, &type, unknown.Receive())) ||
            !unknown)
            continue;
        QNFUZZ_CHECK(type == MAPI_FOLDER, "a subfolder opened as object type " + std::to_string(type));
        WalkFolder(OpenAs<IMAPIFolder>(unknown.get()), depth + 1);
    }
}

void StoreWalker::Walk() {
    TouchObject(store_, false);
    // Every name of the store's name map.
    {
        LPSPropTagArray tags = nullptr;
        ULONG count = 0;
        LPMAPINAMEID* names = nullptr;
        if (SUCCEEDED(store_->GetNamesFromIDs(&tags, nullptr, 0, &count, &names))) {
            for (ULONG k = 0; names && k < count; ++k)
                if (names[k] && names[k]->ulKind == MNID_STRING && names[k]->Kind.lpwstrName)
                    sink_ += names[k]->Kind.lpwstrName[0];
        }
        MAPIFreeBuffer(names);
        MAPIFreeBuffer(tags);
    }
    LPSPropValue top = nullptr;
    if (FAILED(HrGetOneProp(store_, PR_IPM_SUBTREE_ENTRYID, &top)) || !top) return;
    MapiBuffer hold{top};
    if (PROP_TYPE(top->ulPropTag) != PT_BINARY) return;
    Ref<IUnknown> unknown;
    ULONG type = 0;
    if (FAILED(store_->OpenEntry(top->Value.bin.cb, reinterpret_cast<LPENTRYID>(top->Value.bin.lpb),
                                 &IID_IMAPIFolder, MAPI_BEST_ACCESS, &type, unknown.Receive())) ||
        !unknown)
        return;
    WalkFolder(OpenAs<IMAPIFolder>(unknown.get()), 0);
    g_sink = sink_;
    if (std::getenv("QNFUZZ_VERBOSE"))
        std::fprintf(stderr, "qnfuzz: walked %ld folders, items and attachments\n", objects_);
}

} // namespace qnfuzz
