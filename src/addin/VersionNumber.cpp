#include "addin/VersionNumber.h"

#include <limits>

CVersionNumber::CVersionNumber(std::string_view text, std::string_view separators) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(separators, start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view part = text.substr(start, end - start);
        if (!part.empty()) {
            // Leading digits, as a decimal number; a number too long for 32 bits stops growing.
            long long value = 0;
            for (char c : part) {
                if (c < '0' || c > '9') break;
                if (value <= std::numeric_limits<LONG>::max()) value = value * 10 + (c - '0');
            }
            numbers_.push_back(
                static_cast<LONG>(std::min<long long>(value, std::numeric_limits<LONG>::max())));
        }
        start = end + 1;
    }
}
