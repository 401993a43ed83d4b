// The error that a failing member of the host's automation interfaces raises (the _com_error
// role): the failure code and, when the object left one, the host's description and source.
#pragma once

#include <string>

#include "platform/com/ErrorInfo.h"
#include "platform/win/WinTypes.h"

class QnComError {
public:
    explicit QnComError(HRESULT code);
    // The description and source are copied from `info` (which may be null).
    QnComError(HRESULT code, IErrorInfo* info);
    QnComError(HRESULT code, QnWideString description, QnWideString source = {});

    HRESULT Error() const { return code_; }
    // The host's description in the ANSI code page; empty when the host left none.
    std::string Description() const;
    const QnWideString& DescriptionW() const { return description_; }
    std::string Source() const;
    const QnWideString& SourceW() const { return source_; }
    bool HasDescription() const { return !description_.empty(); }

private:
    HRESULT code_;
    QnWideString description_;
    QnWideString source_;
};

// Raises QnComError for `code` without a description.
[[noreturn]] void QnComIssueError(HRESULT code);
// Raises QnComError for `code`, with the thread's error information when `object` says that
// `iid` leaves some (ISupportErrorInfo). The thread's error information is taken either way.
[[noreturn]] void QnComIssueErrorEx(HRESULT code, IUnknown* object, REFIID iid);
