// The Explorer's selection: a fixed list of entries, indexed from 1.
#include <new>
#include <string>
#include <vector>

#include "platform/com/ErrorInfo.h"
#include "platform/outlook/QnOutlookExtras.h"
#include "platform/outlook/StandIn.h"

namespace {

using namespace Outlook;

class SelectionObject final : public qnobjmodel::DispatchObject<Selection> {
public:
    explicit SelectionObject(std::vector<QnComPtr<IDispatch>> entries) : entries_(std::move(entries)) {}

    STDMETHODIMP get_Class(OlObjectClass* value) override {
        if (!value) return E_POINTER;
        *value = olSelection;
        return S_OK;
    }
    STDMETHODIMP get_Count(LONG* value) override {
        if (!value) return E_POINTER;
        *value = static_cast<LONG>(entries_.size());
        return S_OK;
    }
    STDMETHODIMP raw_Item(VARIANT index, IDispatch** item) override {
        if (!item) return E_POINTER;
        const OLECHAR* description = nullptr;
        HRESULT hr = ItemAt(index, item, &description);
        if (FAILED(hr)) QnSetErrorInfo(Selection::iid, qnobjmodel::kErrorSource, description);
        return hr;
    }

private:
    ~SelectionObject() = default;

    HRESULT ItemAt(const VARIANT& index, IDispatch** item, const OLECHAR** description) {
        *item = nullptr;
        long long n = 0;
        if (!qnobjmodel::IntegerOf(index, n)) {
            *description = OLESTR("Type mismatch.");
            return DISP_E_TYPEMISMATCH;
        }
        if (n < 1 || n > static_cast<long long>(entries_.size())) {
            *description = OLESTR("Array index out of bounds.");
            return DISP_E_BADINDEX;
        }
        *item = entries_[static_cast<size_t>(n - 1)].Copy();
        return S_OK;
    }

    std::vector<QnComPtr<IDispatch>> entries_;
};

} // namespace

HRESULT QnCreateSelection(const std::vector<IDispatch*>& entries, Selection** selection) {
    if (!selection) return E_POINTER;
    *selection = nullptr;
    std::vector<QnComPtr<IDispatch>> held;
    held.reserve(entries.size());
    for (IDispatch* entry : entries) {
        if (!entry) return E_INVALIDARG;
        held.emplace_back(entry);
    }
    *selection = new (std::nothrow) SelectionObject(std::move(held));
    return *selection ? S_OK : E_OUTOFMEMORY;
}

HRESULT QnCreateSelectionOfMessages(const std::vector<IMessage*>& messages, Selection** selection) {
    if (!selection) return E_POINTER;
    *selection = nullptr;
    std::vector<QnComPtr<IDispatch>> items;
    std::vector<IDispatch*> entries;
    for (IMessage* message : messages) {
        QnComPtr<IDispatch> item;
        if (HRESULT hr = QnCreateOutlookItem(message, item.Receive()); FAILED(hr)) return hr;
        entries.push_back(item.Get());
        items.push_back(std::move(item));
    }
    return QnCreateSelection(entries, selection);
}
