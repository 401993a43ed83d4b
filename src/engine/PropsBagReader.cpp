#include "engine/PropsBagReader.h"

#include "mapi/QnException.h"
#include "mapi/QnMAPIModule.h"

#define READER_SITE QN_ERROR_SITE_NAMED("PropsBagReader", "CPropsBagReader::ReadValues")

CPropsBagReader::CPropsBagReader() = default;

CPropsBagReader::~CPropsBagReader() {
    FreeValues();
}

void CPropsBagReader::AddProperty(const CPropTag& tag) {
    if (tag.fieldId == 0) return;
    AddProperty(tag, std::to_string(tag.fieldId));
}

void CPropsBagReader::AddProperty(const CPropTag& tag, const std::string& key) {
    if (keys_.count(key)) return;
    columns_.Add(tag);
    keys_.emplace(key, static_cast<LONG>(columns_.size() - 1));
}

void CPropsBagReader::ReadValues(const QnIMessage& item, LPMAPIPROP nameSource) {
    if (item.IsEmpty()) {
        Error::QnExceptionText error(READER_SITE);
        error.SetMessage("NULL item pointer.");
        throw error;
    }
    if (!resolved_) {
        LPMAPIPROP source = nameSource ? nameSource : item.Get();
        source->AddRef(); // ResolveNames releases it
        HRESULT hr = columns_.ResolveNames(source, true);
        if (FAILED(hr))
            throw Error::QnExceptionMAPI(hr, "Failed to resolve user defined properties.", READER_SITE);
        tagArray_ = QnPropTagArray(columns_);
        resolved_ = true;
    }
    FreeValues();
    ULONG count = 0;
    LPSPropValue values = nullptr;
    HRESULT hr = item->GetProps(tagArray_.Get(), flags_, &count, &values);
    if (FAILED(hr)) {
        if (values) QnMAPIModule::Instance().FreeBuffer(values);
        throw Error::QnExceptionMAPI(hr, "Failed to get properties from item.", READER_SITE);
    }
    values_ = values;
    valueCount_ = values ? count : 0;
}

bool CPropsBagReader::GetValue(const std::string& key, SPropValue& out) const {
    if (!values_ || key.empty()) return false;
    auto found = keys_.find(key);
    if (found == keys_.end()) return false;
    if (found->second < 0 || static_cast<ULONG>(found->second) >= valueCount_) return false;
    out = values_[found->second];
    return true;
}

void CPropsBagReader::ResolveAgain() {
    for (CPropTag& tag : columns_)
        if (tag.IsNamed()) tag.tag = 0; // as before its first resolution
    resolved_ = false;
}

LONG CPropsBagReader::IndexOf(const std::string& key) const {
    auto found = keys_.find(key);
    return found == keys_.end() ? -1 : found->second;
}

void CPropsBagReader::FreeValues() {
    if (values_) QnMAPIModule::Instance().FreeBuffer(values_);
    values_ = nullptr;
    valueCount_ = 0;
}
