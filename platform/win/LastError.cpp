// The last error of each thread, and the errors of POSIX told as Windows errors.
#include "platform/win/BaseInternal.h"

#include <cerrno>

namespace qnbase {

thread_local DWORD g_lastError = 0;

BOOL Fail(DWORD code) {
    g_lastError = code;
    return FALSE;
}

// Whether the folder that holds `native` exists; picks ERROR_PATH_NOT_FOUND over FILE_NOT_FOUND.
bool ParentMissing(const std::string& native) {
    auto slash = native.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return false;
    struct stat st {};
    return ::stat(native.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

DWORD ErrnoToError(int err, const std::string& native) {
    return QnWin32ErrorFromErrno(err, err == ENOENT && ParentMissing(native));
}

} // namespace qnbase

using namespace qnbase;

DWORD GetLastError() {
    return g_lastError;
}
void SetLastError(DWORD code) {
    g_lastError = code;
}

DWORD QnWin32ErrorFromErrno(int err, bool pathFault) {
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return pathFault ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ERROR_DISK_FULL;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case EIO:
        return ERROR_IO_DEVICE;
    case ELOOP:
        return ERROR_CANT_RESOLVE_FILENAME;
    case EPIPE:
        return ERROR_BROKEN_PIPE;
    case ENOSYS:
    case EOPNOTSUPP:
        return ERROR_NOT_SUPPORTED;
    case EAGAIN:
        return ERROR_LOCK_VIOLATION;
    default:
        return ERROR_GEN_FAILURE;
    }
}
