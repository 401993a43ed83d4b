// The ANSI code page, kept in the registry (1250 when it names none), and the user's locale.
#include "platform/win/WinNls.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <mutex>

#include "platform/win/NlsInternal.h"
#include "platform/win/WinReg.h"
#include "platform/win/WinResource.h"

using namespace qnnls;

namespace {

constexpr UINT kDefaultAnsiCodePage = 1250;

std::atomic<UINT> g_acp{0};

} // namespace

// ---- the ANSI code page -------------------------------------------------------------------------

UINT GetACP() {
    UINT acp = g_acp.load(std::memory_order_acquire);
    if (acp) return acp;
    acp = kDefaultAnsiCodePage;
    std::string text;
    if (QnRegistryReadStoredText(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage",
                                 "ACP", text)) {
        size_t begin = text.find_first_not_of(" \t");
        size_t end = text.find_last_not_of(" \t");
        unsigned value = 0;
        if (begin != std::string::npos) {
            const char* first = text.data() + begin;
            const char* last = text.data() + end + 1;
            auto [ptr, ec] = std::from_chars(first, last, value);
            if (ec == std::errc() && ptr == last && value > CP_THREAD_ACP && FindCodePage(value)) acp = value;
        }
    }
    g_acp.store(acp, std::memory_order_release);
    return acp;
}

void QnResetCodePage() {
    g_acp.store(0, std::memory_order_release);
}

BOOL QnSetAnsiCodePage(UINT codePage) {
    if (codePage <= CP_THREAD_ACP || !FindCodePage(codePage)) return FALSE;
    g_acp.store(codePage, std::memory_order_release);
    return TRUE;
}

// Read again only when the registry changed: sorting asks for every comparison.
LCID GetUserDefaultLCID() {
    static std::mutex mutex;
    static bool filled = false;
    static unsigned long generation = 0;
    static std::string name;
    std::string current;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const unsigned long now = QnRegistryGeneration(HKEY_CURRENT_USER);
        if (!filled || now != generation) {
            std::string read;
            name = QnRegistryReadStoredText(HKEY_CURRENT_USER, "Control Panel\\International", "LocaleName", read)
                       ? read
                       : std::string();
            generation = now;
            filled = true;
        }
        current = name;
    }
    if (current.empty()) {
        const char* lang = std::getenv("LANG");
        current = lang ? lang : "";
    }
    if (current.size() >= 2 && (current[0] == 'p' || current[0] == 'P') && (current[1] == 'l' || current[1] == 'L'))
        return QN_LCID_PL_PL;
    return QN_LCID_EN_US;
}
