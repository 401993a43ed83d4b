#include "engine/QnFolderMessages.h"

#include "mapi/QnException.h"

#include <cstdio>

namespace {
constexpr LONG kBatchRows = 10;
constexpr size_t kReasonsKept = 10;
} // namespace

QnFolderMessages::QnFolderMessages(const QnIMAPIFolder& folder, bool associated) : folder_(folder) {
    if (folder_.IsEmpty()) return;
    HRESULT hr = folder_->GetContentsTable(associated ? MAPI_ASSOCIATED : 0, contents_.Receive());
    if (FAILED(hr) || !contents_) {
        // The store's own account (which folder, which file, what is damaged) goes first.
        LPMAPIERROR error = nullptr;
        std::string text;
        if (FAILED(hr) && SUCCEEDED(folder_->GetLastError(hr, 0, &error)) && error && error->lpszError)
            text = std::string(error->lpszError) + ". ";
        MAPIFreeBuffer(error);
        throw Error::QnExceptionMAPI(
            hr, text + "Failed to obtain contents table from folder.",
            QN_ERROR_SITE_NAMED("QnFolderMessages", "QnFolderMessages::QnFolderMessages"));
    }
}

QnFolderMessages::~QnFolderMessages() = default;

ULONG QnFolderMessages::GetListedCount() const {
    ULONG rows = 0;
    if (!contents_ || FAILED(contents_->GetRowCount(0, &rows))) return 0;
    return rows;
}

void QnFolderMessages::GetFirst(QnIMessage& out) {
    out.Reset();
    passedOver_ = 0;
    reasons_.clear();
    walkError_ = S_OK;
    walkErrorText_.clear();
    if (!contents_) return;
    SPropTagArray columns{1, {PR_ENTRYID}};
    if (HRESULT hr = contents_->SetColumns(&columns, 0); FAILED(hr)) {
        walkError_ = hr;
        walkErrorText_ = Reason(nullptr, contents_.Get(), hr);
        return;
    }
    rows_.Free();
    contents_->SeekRow(BOOKMARK_BEGINNING, 0, nullptr);
    if (!ReadBatch()) return;
    if (OpenCurrent(out)) return;
    GetNext(out);
}

void QnFolderMessages::GetNext(QnIMessage& out) {
    out.Reset();
    if (!contents_) return;
    ++position_;
    if (!ReadBatch()) return;
    while (!OpenCurrent(out)) {
        ++position_;
        if (!ReadBatch()) return;
    }
}

bool QnFolderMessages::ReadBatch() {
    if (position_ < rows_.Count()) return true;
    rows_.Free();
    position_ = 0;
    HRESULT hr = contents_->QueryRows(kBatchRows, 0, rows_.Receive());
    if (FAILED(hr)) {
        walkError_ = hr;
        walkErrorText_ = Reason(nullptr, contents_.Get(), hr);
    }
    return SUCCEEDED(hr) && rows_.Count() > 0;
}

std::string QnFolderMessages::Reason(IMAPIProp* folder, IMAPITable* table, HRESULT hr) const {
    LPMAPIERROR error = nullptr;
    std::string text;
    if (SUCCEEDED(folder ? folder->GetLastError(hr, 0, &error) : table->GetLastError(hr, 0, &error)) &&
        error && error->lpszError)
        text = error->lpszError;
    MAPIFreeBuffer(error);
    if (text.empty()) {
        char code[32];
        std::snprintf(code, sizeof code, "error 0x%08X", static_cast<unsigned>(hr));
        text = code;
    }
    return text;
}

bool QnFolderMessages::OpenCurrent(QnIMessage& out) {
    const SRow& row = rows_[position_];
    // A row without an entry identifier (an error value in its column) names no item to open.
    if (row.cValues < 1 || !row.lpProps || row.lpProps[0].ulPropTag != PR_ENTRYID) {
        ++passedOver_;
        if (reasons_.size() < kReasonsKept) {
            HRESULT hr = row.cValues >= 1 && row.lpProps && PROP_TYPE(row.lpProps[0].ulPropTag) == PT_ERROR
                             ? row.lpProps[0].Value.err
                             : MAPI_E_NOT_FOUND;
            reasons_.push_back(Reason(nullptr, contents_.Get(), hr));
        }
        return false;
    }
    const SBinary& entryId = row.lpProps[0].Value.bin;
    ULONG type = 0;
    LPUNKNOWN object = nullptr;
    HRESULT hr = folder_->OpenEntry(entryId.cb, reinterpret_cast<LPENTRYID>(entryId.lpb), &IID_IMessage,
                                    MAPI_BEST_ACCESS, &type, &object);
    if (FAILED(hr) || !object) {
        ++passedOver_;
        if (reasons_.size() < kReasonsKept) reasons_.push_back(Reason(folder_.Get(), nullptr, hr));
        return false;
    }
    out = QnIMessage(object);
    object->Release();
    // An object that does not answer IID_IMessage is no item: passed over like one that fails.
    if (out.IsEmpty()) ++passedOver_;
    return !out.IsEmpty();
}
