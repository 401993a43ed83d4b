// The Outlook event sinks that the add-in keeps connected, by the key they were added under.
#pragma once

#include <map>
#include <mutex>

#include "addin/IQnOutlookEventSink.h"
#include "base/RefCounted.h"
#include "platform/com/ComPtr.h"

namespace Outlook {

class COutlookEventSinksContainer : public CRefCountedT<FreeThreadedModel> {
public:
    // Keeps `sink` under a new key (the previous key plus one) and returns the key.
    LONG Add(IQnOutlookEventSink* sink);
    // Disconnects every sink, in key order, then drops them all.
    void Clear();

    size_t Count() const;

private:
    mutable std::mutex lock_;
    std::map<LONG, QnComPtr<IQnOutlookEventSink>> sinks_;
    LONG lastKey_ = 0;
};

} // namespace Outlook
