// An Outlook event sink as the sinks container sees it.
#pragma once

#include "platform/com/Unknown.h"

struct IQnOutlookEventSink : IUnknown {
    // Connects the sink to `source` (after dropping a connection it had); `connected` tells
    // whether the source took it. A source that refuses is not an error.
    STDMETHOD(Advise)(IUnknown* source, bool* connected) = 0;
    // Drops the connection, when there is one.
    STDMETHOD(Unadvise)() = 0;
    // True while the sink holds a source.
    STDMETHOD(IsAdvised)(bool* connected) = 0;

protected:
    ~IQnOutlookEventSink() = default;
};
