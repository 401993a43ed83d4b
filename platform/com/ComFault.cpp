// Exceptions out of objects: the handler a host sets, and the report of a fault (ObjBase.h).
#include "platform/com/ObjBase.h"

#include <exception>
#include <mutex>
#include <utility>

#include "platform/win/WinBase.h"
#include "platform/win/WinNls.h"

namespace {
std::mutex g_faultMutex;
QnComFaultHandler& FaultHandler() {
    static QnComFaultHandler handler;
    return handler;
}
} // namespace

QnComFaultHandler QnSetComFaultHandler(QnComFaultHandler handler) {
    std::lock_guard<std::mutex> lock(g_faultMutex);
    return std::exchange(FaultHandler(), std::move(handler));
}

std::string QnCurrentExceptionText() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an exception of an unknown type";
    }
}

void QnReportComFault(const char* where, const void* code, bool isObject) {
    QnComFault fault;
    fault.where = where ? where : "";
    fault.what = QnCurrentExceptionText();
    // An object's first word is its class's table, which lies in the library of its code.
    const void* address = isObject && code ? *static_cast<const void* const*>(code) : code;
    if (HMODULE module = address ? QnModuleFromAddress(address) : nullptr) {
        char path[MAX_PATH * 2];
        const DWORD length = GetModuleFileNameA(module, path, sizeof path);
        if (length > 0 && length < sizeof path) fault.module = QnAnsiToUtf8(std::string(path, length));
    }
    QnComFaultHandler handler;
    {
        std::lock_guard<std::mutex> lock(g_faultMutex);
        handler = FaultHandler();
    }
    if (handler) handler(fault);
}
