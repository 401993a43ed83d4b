// The process and thread ids, and activation contexts (one for the whole process).
#include "platform/win/WinBase.h"

#include <cerrno>
#include <csignal>
#include <limits>
#include <unistd.h>

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(::getpid());
}
bool QnProcessRunning(DWORD processId) {
    // To kill, 0 means the caller's own process group, and an id beyond pid_t would turn negative
    // and address a group as well.
    if (processId == 0 || processId > static_cast<DWORD>(std::numeric_limits<pid_t>::max())) return false;
    // Signal 0 delivers nothing and only checks the target. EPERM means the process exists but
    // belongs to another user.
    return ::kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM;
}
DWORD GetCurrentThreadId() {
    return static_cast<DWORD>(::gettid());
}

// ---- activation contexts ------------------------------------------------------------------------
HANDLE CreateActCtxA(const ACTCTXA* context) {
    if (!context || context->cbSize < sizeof(ACTCTXA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // The address of a static serves as a valid, non-null handle shared by all calls, so there is
    // nothing to release.
    static int process;
    return &process;
}
void ReleaseActCtx(HANDLE) {}
BOOL ActivateActCtx(HANDLE, ULONG_PTR* cookie) {
    if (cookie) *cookie = 1;
    return TRUE;
}
BOOL DeactivateActCtx(DWORD, ULONG_PTR) {
    return TRUE;
}
