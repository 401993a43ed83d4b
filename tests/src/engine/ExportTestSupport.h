// What the export tests share: a progress window that records its calls, and pinned regional
// formats so that dates do not depend on the machine.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/win/WinReg.h"
#include "ui/IQnProgress.h"

namespace qntest {

class FakeProgress : public IQnProgress {
public:
    void SetRange(int lower, int upper) override {
        calls.push_back("range " + std::to_string(lower) + "-" + std::to_string(upper));
    }
    void SetPos(int position) override { calls.push_back("pos " + std::to_string(position)); }
    void SetTitle(std::string title) override { calls.push_back("title " + title); }
    void SetText(std::string text) override { calls.push_back("text " + text); }
    bool IsCancelled() override { return ++asked > cancelAfter; }

    std::vector<std::string> calls;
    int asked = 0;
    int cancelAfter = 1 << 30;
};

// Pins the regional formats, so dates do not depend on the machine.
class RegionalFormats {
public:
    RegionalFormats(const char* shortDate, const char* timeFormat, const char* decimal) {
        HKEY key = nullptr;
        RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\International", 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr);
        auto set = [&](const char* name, const char* value) {
            RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                           DWORD(std::strlen(value) + 1));
        };
        set("sShortDate", shortDate);
        set("sTimeFormat", timeFormat);
        set("sDecimal", decimal);
        RegCloseKey(key);
    }
    ~RegionalFormats() { RegDeleteTreeA(HKEY_CURRENT_USER, "Control Panel\\International"); }
    RegionalFormats(const RegionalFormats&) = delete;
    RegionalFormats& operator=(const RegionalFormats&) = delete;
};

} // namespace qntest
