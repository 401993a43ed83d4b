// The provider objects shared by every store: a table over a source of rows (property bags, or
// whatever a provider reads on demand) and a byte stream.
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

// The table behind every provider's contents, hierarchy, recipient and attachment tables: a
// snapshot with a cursor, no restrictions, sort orders or bookmarks; its rows come from a source.
class Table final : public ComObject<IMAPITable> {
public:
    Table(std::shared_ptr<TableSource> source, std::vector<ULONG> columns)
        : source_(std::move(source)), columns_(std::move(columns)) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        return Answer(riid, object, {&IID_IMAPITable});
    }
    STDMETHODIMP GetLastError(HRESULT result, ULONG flags, LPMAPIERROR* error) override {
        return source_->LastError(result, flags, error);
    }
    STDMETHODIMP Advise(ULONG, LPMAPIADVISESINK, ULONG*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP Unadvise(ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP GetStatus(ULONG* status, ULONG* type) override {
        if (status) *status = 0; // TBLSTAT_COMPLETE
        if (type) *type = 1;     // TBLTYPE_SNAPSHOT
        return S_OK;
    }
    STDMETHODIMP SetColumns(LPSPropTagArray columns, ULONG) override {
        if (HRESULT hr = source_->Check(0)) return hr;
        if (!columns) return MAPI_E_INVALID_PARAMETER;
        return Guarded([&] {
            columns_.assign(columns->aulPropTag, columns->aulPropTag + columns->cValues);
            return S_OK;
        });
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
        *count = static_cast<ULONG>(source_->RowCount());
        return S_OK;
    }
    STDMETHODIMP SeekRow(BOOKMARK origin, LONG rowCount, LONG* rowsSought) override {
        if (HRESULT hr = source_->Check(1)) return hr;
        const size_t size = source_->RowCount();
        long long base = origin == BOOKMARK_BEGINNING ? 0
                         : origin == BOOKMARK_CURRENT ? static_cast<long long>(cursor_)
                         : origin == BOOKMARK_END     ? static_cast<long long>(size)
                                                      : -1;
        if (base < 0) return MAPI_E_INVALID_BOOKMARK;
        long long target = std::clamp<long long>(base + rowCount, 0, static_cast<long long>(size));
        if (rowsSought) *rowsSought = static_cast<LONG>(target - base);
        cursor_ = static_cast<size_t>(target);
        return S_OK;
    }
    STDMETHODIMP SeekRowApprox(ULONG numerator, ULONG denominator) override {
        if (!denominator) return MAPI_E_INVALID_PARAMETER;
        const size_t size = source_->RowCount();
        cursor_ = std::min(size, static_cast<size_t>(size * 1.0 * numerator / denominator));
        return S_OK;
    }
    STDMETHODIMP QueryPosition(ULONG* row, ULONG* numerator, ULONG* denominator) override {
        if (row) *row = static_cast<ULONG>(cursor_);
        if (numerator) *numerator = static_cast<ULONG>(cursor_);
        if (denominator) *denominator = static_cast<ULONG>(source_->RowCount());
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
        if (HRESULT hr = source_->Check(2)) return hr;
        if (rowCount < 0) return MAPI_E_NO_SUPPORT;
        size_t n = std::min(static_cast<size_t>(rowCount), source_->RowCount() - cursor_);
        LPSRowSet set = nullptr;
        if (MAPIAllocateBuffer(static_cast<ULONG>(CbNewSRowSet(static_cast<ULONG>(n ? n : 1))),
                               reinterpret_cast<void**>(&set)))
            return MAPI_E_NOT_ENOUGH_MEMORY;
        set->cRows = 0;
        HRESULT hr = Guarded([&] {
            for (size_t k = 0; k < n; ++k) {
                auto cols = static_cast<ULONG>(columns_.size());
                LPSPropValue props = nullptr;
                if (MAPIAllocateBuffer(static_cast<ULONG>(sizeof(SPropValue) * (cols ? cols : 1)),
                                       reinterpret_cast<void**>(&props)))
                    return MAPI_E_NOT_ENOUGH_MEMORY;
                HRESULT rowHr = S_OK;
                try {
                    rowHr = source_->Row(cursor_ + k, columns_, props, props);
                } catch (...) {
                    MAPIFreeBuffer(props);
                    throw;
                }
                if (FAILED(rowHr)) {
                    MAPIFreeBuffer(props);
                    return rowHr;
                }
                set->aRow[k] = SRow{0, cols, props};
                set->cRows = static_cast<ULONG>(k + 1);
            }
            return S_OK;
        });
        if (FAILED(hr)) {
            FreeProws(set);
            return hr;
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
    std::shared_ptr<TableSource> source_;
    std::vector<ULONG> columns_;
    size_t cursor_ = 0;
};

// Rows of property bags held by the table, with the size limit of the store they came from.
class BagRows final : public TableSource {
public:
    BagRows(std::vector<TableRow> rows, size_t sizeLimit, std::shared_ptr<TableFaults> faults)
        : rows_(std::move(rows)), sizeLimit_(sizeLimit), faults_(std::move(faults)) {}

    size_t RowCount() const override { return rows_.size(); }
    HRESULT Row(size_t index, const std::vector<ULONG>& columns, void* parent, SPropValue* out) override {
        const PropBag& bag = *rows_[index].bag;
        for (size_t c = 0; c < columns.size(); ++c)
            DeliverValue(bag.Find(PROP_ID(columns[c])), columns[c], 0, sizeLimit_, parent, out[c]);
        return S_OK;
    }
    HRESULT Check(int point) override { return faults_ ? faults_->Check(point) : S_OK; }

private:
    std::vector<TableRow> rows_;
    size_t sizeLimit_;
    std::shared_ptr<TableFaults> faults_;
};

} // namespace

HRESULT CreateByteStream(std::string bytes, long failAfter, HRESULT failure, IStream** stream) {
    if (!stream) return MAPI_E_INVALID_PARAMETER;
    *stream = new (std::nothrow) ByteStream(std::move(bytes), failAfter, failure);
    return *stream ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
}

HRESULT CreateTable(std::shared_ptr<TableSource> source, std::vector<ULONG> defaultColumns,
                    IMAPITable** table) {
    if (!table) return MAPI_E_INVALID_PARAMETER;
    *table = nullptr;
    if (!source) return MAPI_E_INVALID_PARAMETER;
    *table = new (std::nothrow) Table(std::move(source), std::move(defaultColumns));
    return *table ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
}

HRESULT CreateTable(std::vector<TableRow> rows, std::vector<ULONG> defaultColumns, size_t sizeLimit,
                    std::shared_ptr<TableFaults> faults, IMAPITable** table) {
    if (!table) return MAPI_E_INVALID_PARAMETER;
    return Guarded([&] {
        return CreateTable(std::make_shared<BagRows>(std::move(rows), sizeLimit, std::move(faults)),
                           std::move(defaultColumns), table);
    });
}

HRESULT CreateTable(const std::vector<std::shared_ptr<PropBag>>& bags, std::vector<ULONG> defaultColumns,
                    size_t sizeLimit, std::shared_ptr<TableFaults> faults, IMAPITable** table) {
    if (!table) return MAPI_E_INVALID_PARAMETER;
    return Guarded([&] {
        std::vector<TableRow> rows;
        rows.reserve(bags.size());
        for (auto& b : bags)
            rows.push_back(TableRow{b});
        return CreateTable(std::move(rows), std::move(defaultColumns), sizeLimit, std::move(faults), table);
    });
}

std::vector<ULONG> UnionOfTags(const std::vector<std::shared_ptr<PropBag>>& bags) {
    std::vector<ULONG> tags;
    for (auto& b : bags)
        for (auto& p : b->All()) {
            ULONG t = ReportedTag(p.tag, 0);
            if (std::none_of(tags.begin(), tags.end(), [&](ULONG x) { return PROP_ID(x) == PROP_ID(t); }))
                tags.push_back(t);
        }
    return tags;
}

} // namespace qnmapi
