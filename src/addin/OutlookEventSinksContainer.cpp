#include "addin/OutlookEventSinksContainer.h"

#include <vector>

namespace Outlook {

LONG COutlookEventSinksContainer::Add(IQnOutlookEventSink* sink) {
    std::lock_guard guard(lock_);
    const LONG key = ++lastKey_;
    sinks_[key] = QnComPtr<IQnOutlookEventSink>(sink);
    return key;
}

void COutlookEventSinksContainer::Clear() {
    std::map<LONG, QnComPtr<IQnOutlookEventSink>> sinks;
    {
        std::lock_guard guard(lock_);
        for (auto& [key, sink] : sinks_)
            if (sink) sink->Unadvise();
        sinks.swap(sinks_);
    }
    // Released outside the lock: a sink's last release may reach back into the add-in.
}

size_t COutlookEventSinksContainer::Count() const {
    std::lock_guard guard(lock_);
    return sinks_.size();
}

} // namespace Outlook
