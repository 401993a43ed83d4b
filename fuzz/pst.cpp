// Outlook data files: the input written to a file, opened with QnOpenPstFile, and the whole store
// walked (hierarchy, contents, every item's properties, recipients, attachments, embedded items,
// streams). A file that does not open must give one of the documented results and name the file
// (a personal store whose password property is set is refused with MAPI_E_LOGON_FAILED: no
// password is given); nothing MAPI hands out may be left unfreed.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "platform/mapi/QnMAPIExtras.h"
#include "platform/mapi/QnPstProvider.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qnfuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = qnfuzz::TempPath("fuzz.pst");
    qnfuzz::WriteFile(path, data, size);
    const long buffers = QnMAPILiveBuffers();
    IMsgStore* store = nullptr;
    std::string error;
    const HRESULT hr = QnOpenPstFile(path, &store, &error);
    if (FAILED(hr)) {
        QNFUZZ_CHECK(store == nullptr, "a failed open handed out a store");
        QNFUZZ_CHECK(hr == MAPI_E_CORRUPT_DATA || hr == MAPI_E_CORRUPT_STORE || hr == MAPI_E_NO_ACCESS ||
                         hr == MAPI_E_NOT_FOUND || hr == MAPI_E_LOGON_FAILED,
                     "a file that does not open gave " + std::to_string(hr) + ": " + error);
        QNFUZZ_CHECK(error.find("fuzz.pst") != std::string::npos,
                     "the error does not name the file: \"" + qnfuzz::Printable(error) + "\"");
    } else {
        QNFUZZ_CHECK(store != nullptr, "a successful open handed out no store");
        QnPstSetPropSizeLimit(store, 1024); // larger values go through streams
        qnfuzz::StoreWalker(store).Walk();
        store->Release();
    }
    QNFUZZ_CHECK(QnMAPILiveBuffers() == buffers,
                 "MAPI buffers left unfreed: " + std::to_string(QnMAPILiveBuffers() - buffers));
    return 0;
}
