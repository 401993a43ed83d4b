// Reading an Outlook data file through libpff: the message store record, the named-property map,
// the folder tree and the items, each turned into property bags with the file's tags and types.
// This file opens the file and reads the store record and the named-property map.
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>

#include "platform/mapi/PstInternal.h"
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

} // namespace qnmapi
