// QnStoreSetPropSizeLimit reaches the stores of every provider, the Outlook data file's included.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/mapi/MAPIDefs.h"
#include "platform/mapi/QnMAPIExtras.h"
#include "platform/mapi/QnPstProvider.h"
#include "support/TestSupport.h"

namespace {

// The store's PR_DISPLAY_NAME as GetProps answers it: the text, or "error <code>".
std::string DisplayName(IMAPIProp* prop) {
    SPropTagArray tags{1, {PR_DISPLAY_NAME}};
    ULONG count = 0;
    LPSPropValue v = nullptr;
    HRESULT hr = prop->GetProps(&tags, 0, &count, &v);
    std::string out = "failed " + std::to_string(hr);
    if (v && PROP_TYPE(v->ulPropTag) == PT_STRING8) out = v->Value.lpszA;
    if (v && PROP_TYPE(v->ulPropTag) == PT_ERROR) out = "error " + std::to_string(v->Value.err);
    MAPIFreeBuffer(v);
    return out;
}

TEST(StoreSizeLimit, ReachesOutlookDataFileStores) {
    const std::string dir = qntest::SharedDataDir();
    const std::filesystem::path sample = std::filesystem::path(dir) / "pst" / "dist-list.pst";
    if (dir.empty() || !std::filesystem::exists(sample))
        GTEST_SKIP() << "the shared data folder with Outlook data files (../shared/data/pst) is absent";
    IMsgStore* store = nullptr;
    std::string error;
    ASSERT_EQ(QnOpenPstFile(sample.string(), &store, &error), S_OK) << error;

    const std::string name = DisplayName(store);
    ASSERT_GT(name.size(), 4u);
    QnStoreSetPropSizeLimit(store, 4);
    EXPECT_EQ(DisplayName(store), "error " + std::to_string(MAPI_E_NOT_ENOUGH_MEMORY));
    QnStoreSetPropSizeLimit(store, 32768);
    EXPECT_EQ(DisplayName(store), name);

    QnStoreSetPropSizeLimit(nullptr, 4); // not a store of ours: nothing happens
    store->Release();
}

} // namespace
