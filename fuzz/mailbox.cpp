// JSON mailboxes: QnOpenMailboxText over the input, then a walk of the whole store (hierarchy,
// contents, every item's properties, recipients, attachments, streams). A text that does not open
// must say why and name the file; nothing MAPI hands out may be left unfreed.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "platform/mapi/QnMAPIExtras.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qnfuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const long buffers = QnMAPILiveBuffers();
    const std::string json(reinterpret_cast<const char*>(data), size);
    IMsgStore* store = nullptr;
    std::string error;
    const HRESULT hr = QnOpenMailboxText(json, "fuzz.json", &store, &error);
    if (FAILED(hr)) {
        QNFUZZ_CHECK(store == nullptr, "a failed open handed out a store");
        QNFUZZ_CHECK(hr == MAPI_E_CORRUPT_DATA, "a text that does not open gave " + std::to_string(hr));
        QNFUZZ_CHECK(error.find("fuzz.json") != std::string::npos,
                     "the error does not name the file: \"" + qnfuzz::Printable(error) + "\"");
    } else {
        QNFUZZ_CHECK(store != nullptr, "a successful open handed out no store");
        QnStoreSetPropSizeLimit(store, 256); // larger values go through streams
        qnfuzz::StoreWalker(store).Walk();
        store->Release();
    }
    QNFUZZ_CHECK(QnMAPILiveBuffers() == buffers,
                 "MAPI buffers left unfreed: " + std::to_string(QnMAPILiveBuffers() - buffers));
    return 0;
}
