// For the test programs that show windows: runs Qt and the message queue until what a test waits
// for has happened, rather than for a guessed while.
#pragma once

#include <chrono>
#include <functional>

#include "platform/gui/Automation.h"

namespace qntest {

// Lets Qt and the message queue run until `done` holds; false when it still does not after
// `limitMs` (a fault: the event never came).
inline bool ProcessUntil(const std::function<bool()>& done, int limitMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        QnAuto::Process(1);
    }
    return true;
}

} // namespace qntest
