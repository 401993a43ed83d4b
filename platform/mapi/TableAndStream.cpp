// The provider objects shared by every store: a table over property bags and a byte stream.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/mapi/PropStore.h"

namespace qnmapi {

namespace {

class ByteStream final : public ComObject<IStream> {
public:
    ByteStream(std::string bytes, long failAfter, HRESULT failure)
        : bytes_(std::move(bytes)), failAfter_(failAfter), failure_(failure) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        return Answer(riid, object, {&IID_IStream, &IID_ISequentialStream});
    }
    STDMETHODIMP Read(void* buffer, ULONG size, ULONG* read) override {
        if (read) *read = 0;
        if (!buffer && size) return STG_E_INVALIDPOINTER;
        size_t left = bytes_.size() - pos_;
        size_t n = std::min<size_t>(size, left);
        if (failAfter_ >= 0 && pos_ + n > static_cast<size_t>(failAfter_)) {
            // Hand out what comes before the fault, then fail.
            size_t before =
                static_cast<size_t>(failAfter_) > pos_ ? static_cast<size_t>(failAfter_) - pos_ : 0;
            if (before == 0) return failure_;
            n = std::min(n, before);
        }
        if (n) std::memcpy(buffer, bytes_.data() + pos_, n);
        pos_ += n;
        if (read) *read = static_cast<ULONG>(n);
        return S_OK;
    }
    STDMETHODIMP Write(const void*, ULONG, ULONG* written) override {
        if (written) *written = 0;
        return STG_E_ACCESSDENIED;
    }
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
        long long base = origin == STREAM_SEEK_SET   ? 0
                         : origin == STREAM_SEEK_CUR ? static_cast<long long>(pos_)
                         : origin == STREAM_SEEK_END ? static_cast<long long>(bytes_.size())
                                                     : -1;
        if (base < 0) return STG_E_INVALIDFUNCTION;
        long long target = base + move.QuadPart;
        if (target < 0) return STG_E_INVALIDFUNCTION;
        pos_ = std::min<size_t>(static_cast<size_t>(target), bytes_.size());
        if (newPosition) newPosition->QuadPart = pos_;
        return S_OK;
    }
    STDMETHODIMP SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
    STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Commit(DWORD) override { return S_OK; }
    STDMETHODIMP Revert() override { return S_OK; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    STDMETHODIMP Stat(STATSTG* stat, DWORD) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        std::memset(stat, 0, sizeof(*stat));
        stat->type = 2; // STGTY_STREAM
        stat->cbSize.QuadPart = bytes_.size();
        return S_OK;
    }
    STDMETHODIMP Clone(IStream** clone) override {
        if (!clone) return STG_E_INVALIDPOINTER;
        auto* c = new (std::nothrow) ByteStream(bytes_, failAfter_, failure_);
        if (!c) return E_OUTOFMEMORY;
        c->pos_ = pos_;
        *clone = c;
        return S_OK;
    }

private:
    std::string bytes_;
    size_t pos_ = 0;
    long failAfter_;
    HRESULT failure_;
};

class BagTable final : public ComObject<IMAPITable> {
public:
    BagTable(std::vector<TableRow> rows, std::vector<ULONG> columns, size_t sizeLimit,
             std::shared_ptr<TableFaults> faults)
        : rows_(std::move(rows)), columns_(std::move(columns)), sizeLimit_(sizeLimit),
          faults_(std::move(faults)) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        return Answer(riid, object, {&IID_IMAPITable});
    }
    STDMETHODIMP GetLastError(HRESULT, ULONG, LPMAPIERROR* error) override {
        if (error) *error = nullptr;
        return S_OK;
    }
    STDMETHODIMP Advise(ULONG, LPMAPIADVISESINK, ULONG*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP Unadvise(ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP GetStatus(ULONG* status, ULONG* type) override {
        if (status) *status = 0; // TBLSTAT_COMPLETE
        if (type) *type = 1;     // TBLTYPE_SNAPSHOT
        return S_OK;
    }
    STDMETHODIMP SetColumns(LPSPropTagArray columns, ULONG flags) override {
        if (HRESULT hr = Fault(0)) return hr;
        if (!columns) return MAPI_E_INVALID_PARAMETER;
        columns_.assign(columns->aulPropTag, columns->aulPropTag + columns->cValues);
        return S_OK;
    }
    STDMETHODIMP QueryColumns(ULONG, LPSPropTagArray* columns) override {
        if (!columns) return MAPI_E_INVALID_PARAMETER;
        auto n = static_cast<ULONG>(columns_.size());
        LPSPropTagArray a = nullptr;
        if (MAPIAllocateBuffer(static_cast<ULONG>(CbNewSPropTagArray(n ? n : 1)),
                               reinterpret_cast<void**>(&a)))
            return MAPI_E_NOT_ENOUGH_MEMORY;
        a->cValues = n;
        std::copy(columns_.begin(), columns_.end(), a->aulPropTag);
        *columns = a;
        return S_OK;
    }
    STDMETHODIMP GetRowCount(ULONG, ULONG* count) override {
        if (!count) return MAPI_E_INVALID_PARAMETER;
        *count = static_cast<ULONG>(rows_.size());
        return S_OK;
    }
    STDMETHODIMP SeekRow(BOOKMARK origin, LONG rowCount, LONG* rowsSought) override {
        if (HRESULT hr = Fault(1)) return hr;
        long long base = origin == BOOKMARK_BEGINNING ? 0
                         : origin == BOOKMARK_CURRENT ? static_cast<long long>(cursor_)
                         : origin == BOOKMARK_END     ? static_cast<long long>(rows_.size())
                                                      : -1;
        if (base < 0) return MAPI_E_INVALID_BOOKMARK;
        long long target = std::clamp<long long>(base + rowCount, 0, static_cast<long long>(rows_.size()));
        if (rowsSought) *rowsSought = static_cast<LONG>(target - base);
        cursor_ = static_cast<size_t>(target);
        return S_OK;
    }
    STDMETHODIMP SeekRowApprox(ULONG numerator, ULONG denominator) override {
        if (!denominator) return MAPI_E_INVALID_PARAMETER;
        cursor_ = std::min(rows_.size(), static_cast<size_t>(rows_.size() * 1.0 * numerator / denominator));
        return S_OK;
    }
    STDMETHODIMP QueryPosition(ULONG* row, ULONG* numerator, ULONG* denominator) override {
        if (row) *row = static_cast<ULONG>(cursor_);
        if (numerator) *numerator = static_cast<ULONG>(cursor_);
        if (denominator) *denominator = static_cast<ULONG>(rows_.size());
        return S_OK;
    }
    STDMETHODIMP FindRow(LPSRestriction, BOOKMARK, ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP Restrict(LPSRestriction restriction, ULONG) override {
        return restriction ? MAPI_E_NO_SUPPORT : S_OK;
    }
    STDMETHODIMP CreateBookmark(BOOKMARK*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP FreeBookmark(BOOKMARK) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP SortTable(LPSSortOrderSet sort, ULONG) override { return sort ? MAPI_E_NO_SUPPORT : S_OK; }
    STDMETHODIMP QuerySortOrder(LPSSortOrderSet*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP QueryRows(LONG rowCount, ULONG flags, LPSRowSet* rows) override {
        if (!rows) return MAPI_E_INVALID_PARAMETER;
        *rows = nullptr;
        if (HRESULT hr = Fault(2)) return hr;
        if (rowCount < 0) return MAPI_E_NO_SUPPORT;
        size_t n = std::min(static_cast<size_t>(rowCount), rows_.size() - cursor_);
        LPSRowSet set = nullptr;
        if (MAPIAllocateBuffer(static_cast<ULONG>(CbNewSRowSet(static_cast<ULONG>(n ? n : 1))),
                               reinterpret_cast<void**>(&set)))
            return MAPI_E_NOT_ENOUGH_MEMORY;
        set->cRows = 0;
        for (size_t k = 0; k < n; ++k) {
            const PropBag& bag = *rows_[cursor_ + k].bag;
            LPSPropValue props = nullptr;
            auto cols = static_cast<ULONG>(columns_.size());
            if (MAPIAllocateBuffer(static_cast<ULONG>(sizeof(SPropValue) * (cols ? cols : 1)),
                                   reinterpret_cast<void**>(&props))) {
                FreeProws(set);
                return MAPI_E_NOT_ENOUGH_MEMORY;
            }
            try {
                for (ULONG c = 0; c < cols; ++c)
                    DeliverValue(bag.Find(PROP_ID(columns_[c])), columns_[c], 0, sizeLimit_, props, props[c]);
            } catch (const std::bad_alloc&) {
                MAPIFreeBuffer(props);
                FreeProws(set);
                return MAPI_E_NOT_ENOUGH_MEMORY;
            }
            set->aRow[k] = SRow{0, cols, props};
            set->cRows = static_cast<ULONG>(k + 1);
        }
        if (!(flags & TBL_NOADVANCE)) cursor_ += n;
        *rows = set;
        return S_OK;
    }
    STDMETHODIMP Abort() override { return S_OK; }
    STDMETHODIMP ExpandRow(ULONG, LPBYTE, ULONG, ULONG, LPSRowSet*, ULONG*) override {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP CollapseRow(ULONG, LPBYTE, ULONG, ULONG*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP WaitForCompletion(ULONG, ULONG, ULONG* status) override {
        if (status) *status = 0;
        return S_OK;
    }
    STDMETHODIMP GetCollapseState(ULONG, ULONG, LPBYTE, ULONG*, LPBYTE*) override {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP SetCollapseState(ULONG, ULONG, LPBYTE, BOOKMARK*) override { return MAPI_E_NO_SUPPORT; }

private:
    HRESULT Fault(int point) { return faults_ ? faults_->Check(point) : S_OK; }

    std::vector<TableRow> rows_;
    std::vector<ULONG> columns_;
    size_t sizeLimit_;
    std::shared_ptr<TableFaults> faults_;
    size_t cursor_ = 0;
};

} // namespace

HRESULT CreateByteStream(std::string bytes, long failAfter, HRESULT failure, IStream** stream) {
    if (!stream) return MAPI_E_INVALID_PARAMETER;
    *stream = new (std::nothrow) ByteStream(std::move(bytes), failAfter, failure);
    return *stream ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
}

HRESULT CreateTable(std::vector<TableRow> rows, std::vector<ULONG> defaultColumns, size_t sizeLimit,
                    std::shared_ptr<TableFaults> faults, IMAPITable** table) {
    if (!table) return MAPI_E_INVALID_PARAMETER;
    *table =
        new (std::nothrow) BagTable(std::move(rows), std::move(defaultColumns), sizeLimit, std::move(faults));
    return *table ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
}

} // namespace qnmapi
