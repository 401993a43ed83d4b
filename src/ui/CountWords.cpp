#include "ui/CountWords.h"

#include <cstdio>
#include <vector>

#include "resources/resource.h"
#include "ui/ResourceText.h"

namespace {
enum class Form { One, Few, Many };

Form FormOf(long long n) {
    if (n == 1) return Form::One;
    long long last = (n < 0 ? -n : n) % 10;
    long long lastTwo = (n < 0 ? -n : n) % 100;
    // 12, 13, 14 (and 112, 212, ...) take the "many" form, as Polish says.
    if (last >= 2 && last <= 4 && !(lastTwo >= 12 && lastTwo <= 14)) return Form::Few;
    return Form::Many;
}
} // namespace

UINT ItemCountWordId(long long n) {
    switch (FormOf(n)) {
    case Form::One:
        return IDS_ITEM_ONE;
    case Form::Few:
        return IDS_ITEM_FEW;
    default:
        return IDS_ITEM_MANY;
    }
}

UINT ExportedTextId(long long n) {
    switch (FormOf(n)) {
    case Form::One:
        return IDS_EXPORTED_ONE;
    case Form::Few:
        return IDS_EXPORTED_FEW;
    default:
        return IDS_EXPORTED_MANY;
    }
}

std::string ExportedText(long long n, const std::string& path) {
    std::string pattern = LoadStringText(ExportedTextId(n));
    std::vector<char> text(pattern.size() + path.size() + 32);
    std::snprintf(text.data(), text.size(), pattern.c_str(), int(n), path.c_str());
    return text.data();
}
