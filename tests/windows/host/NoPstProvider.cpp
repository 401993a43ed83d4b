// The Windows test host reads the in-memory mailbox only: the libpff provider is Linux's.
#include "platform/mapi/QnPstProvider.h"

HRESULT QnOpenPstFile(const std::string& path, const std::string&, IMsgStore** store, std::string* error) {
    if (store) *store = nullptr;
    if (error) *error = path + ": Outlook data files are not read by this test host (only mailbox files)";
    return MAPI_E_NO_SUPPORT;
}
