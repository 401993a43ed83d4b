#include "platform/com/ComError.h"

#include <utility>

#include "platform/com/ComPtr.h"
#include "platform/win/WinNls.h"

QnComError::QnComError(HRESULT code) : code_(code) {}

QnComError::QnComError(HRESULT code, IErrorInfo* info) : code_(code) {
    if (!info) return;
    QnBstr text;
    if (SUCCEEDED(info->GetDescription(text.Receive()))) description_ = text.ToWide();
    if (SUCCEEDED(info->GetSource(text.Receive()))) source_ = text.ToWide();
}

QnComError::QnComError(HRESULT code, QnWideString description, QnWideString source)
    : code_(code), description_(std::move(description)), source_(std::move(source)) {}

std::string QnComError::Description() const {
    return QnWideToAnsi(description_);
}

std::string QnComError::Source() const {
    return QnWideToAnsi(source_);
}

void QnComIssueError(HRESULT code) {
    throw QnComError(code);
}

void QnComIssueErrorEx(HRESULT code, IUnknown* object, REFIID iid) {
    QnComPtr<IErrorInfo> info;
    GetErrorInfo(0, info.Receive());
    QnComPtr<ISupportErrorInfo> support;
    if (info && object && SUCCEEDED(support.QueryFrom(object, IID_ISupportErrorInfo)) && support &&
        support->InterfaceSupportsErrorInfo(iid) == S_OK)
        throw QnComError(code, info.Get());
    throw QnComError(code);
}
