// The numbers of a version text ("12.0.6423.1000"), in order.
#pragma once

#include <string_view>
#include <vector>

#include "platform/win/WinTypes.h"

class CVersionNumber {
public:
    CVersionNumber() = default;
    // Splits `text` at every character of `separators`; empty parts are skipped; each part is
    // read as a decimal number from its leading digits (none gives 0).
    CVersionNumber(std::string_view text, std::string_view separators = ".,");

    const std::vector<LONG>& Numbers() const { return numbers_; }
    bool IsEmpty() const { return numbers_.empty(); }
    // The first number (the major version); `fallback` when the text held none.
    LONG Major(LONG fallback) const { return numbers_.empty() ? fallback : numbers_.front(); }

private:
    std::vector<LONG> numbers_;
};
