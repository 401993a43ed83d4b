// Reading an Outlook data file through libpff: the message store record, the named-property map,
// the folder tree and the items, each turned into property bags with the file's tags and types.
// This file opens the file and reads the store record and the named-property map.
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>

#include "platform/mapi/PstInternal.h"
#include "platform/mapi/PstRaw.h"
#include "platform/win/WinMessage.h"
#include "platform/win/WinNls.h"

namespace qnmapi {

using namespace pst;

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
    // The kind of file, from the header: "SM" a personal store, "SO" an offline one, "AB" an
    // address book.
    char client[2] = {};
    if (SetFilePointer(impl->hold, 8, nullptr, FILE_BEGIN) == 8 &&
        ReadFile(impl->hold, client, sizeof client, &got, nullptr) && got == sizeof client) {
        if (std::memcmp(client, "AB", 2) == 0) {
            error = path + ": a personal address book (.pab), not a message store";
            return MAPI_E_CORRUPT_DATA;
        }
        impl->offline = std::memcmp(client, "SO", 2) == 0;
    }
    // The file's own index serves a sound file whole; libpff is opened only where it cannot (a
    // format it does not read, or a damaged part), since libpff's open alone grows with the
    // square of the number of items.
    if (!impl->Raw()) {
        std::string why;
        if (HRESULT hr = impl->OpenLibrary(why)) {
            error = why;
            return hr;
        }
        uint8_t content = 0;
        Error e;
        if (libpff_file_get_content_type(impl->file, &content, &e) == 1) {
            if (content == LIBPFF_FILE_CONTENT_TYPE_PAB) {
                error = path + ": a personal address book (.pab), not a message store";
                return MAPI_E_CORRUPT_DATA;
            }
            impl->offline = content == LIBPFF_FILE_CONTENT_TYPE_OST;
        }
    }
    out.reset(new PstFile(std::move(impl)));
    return S_OK;
}

bool PstFile::LibraryOpened() const {
    return impl_->file != nullptr || impl_->libraryFailed;
}

bool PstFile::IsOffline() const {
    return impl_->offline;
}

HRESULT PstFile::Impl::OpenLibrary(std::string& error) {
    if (file) return S_OK;
    if (libraryFailed) {
        error = libraryWhy;
        return libraryResult;
    }
    Error e;
    if (libpff_file_initialize(&file, &e) != 1) {
        file = nullptr;
        libraryFailed = true;
        libraryResult = MAPI_E_NOT_ENOUGH_MEMORY;
        libraryWhy = error = path + ": the file cannot be opened (" + e.Text() + ")";
        return libraryResult;
    }
    if (libpff_file_open(file, path.c_str(), LIBPFF_OPEN_READ, &e) != 1) {
        libraryFailed = true;
        libraryResult = MAPI_E_CORRUPT_DATA;
        libraryWhy = error =
            path + ": the Outlook data file is damaged and cannot be opened (" + e.Text() + ")";
        Error ignored;
        libpff_file_free(&file, &ignored);
        file = nullptr;
        return libraryResult;
    }
    return S_OK;
}

HRESULT PstFile::ReadStore(PropBag& bag, std::string& error) {
    // The store's properties are node 0x21's.
    if (impl_->Raw() && impl_->Raw()->HasNode(0x21) && impl_->RawPropsWhole(0x21, bag)) return S_OK;
    bag = PropBag();
    if (HRESULT hr = impl_->OpenLibrary(error)) return hr;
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
    // The map is node 0x61's property context.
    if (RawIndex* raw = impl_->Raw(); raw && raw->HasNode(0x61)) {
        PropBag bag;
        if (impl_->RawPropsWhole(0x61, bag)) {
            bool any = false;
            auto take = [&](ULONG id, std::string& out) {
                if (const StoredProp* p = bag.Find(id); p && PROP_TYPE(p->tag) == PT_BINARY) {
                    out.assign(reinterpret_cast<const char*>(p->value.bytes.data()), p->value.bytes.size());
                    any = true;
                }
            };
            take(0x0002, guids);
            take(0x0003, entries);
            take(0x0004, names);
            return any ? S_OK : S_FALSE;
        }
    }
    if (HRESULT hr = impl_->OpenLibrary(error)) return hr;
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

} // namespace qnmapi
