// Reads the properties of one item in a single call and hands each value out by a text key: a
// user-defined field's name, or a standard field's id in decimal.
#pragma once

#include <map>
#include <string>

#include "engine/MAPITagsArray.h"
#include "engine/PropTag.h"
#include "mapi/QnMAPIWrappers.h"
#include "platform/mapi/MAPIDefs.h"

class CPropsBagReader {
public:
    CPropsBagReader();
    CPropsBagReader(const CPropsBagReader&) = delete;
    CPropsBagReader& operator=(const CPropsBagReader&) = delete;
    virtual ~CPropsBagReader();

    // Registers `tag` under its field id in decimal; a tag without a field id (0) is ignored.
    void AddProperty(const CPropTag& tag);
    // Registers `tag` under `key`. The first registration of a key wins: later tags with the same
    // key read the same value. Register everything before the first ReadValues.
    void AddProperty(const CPropTag& tag, const std::string& key);

    // Reads every registered property of `item` in one GetProps call. At the first call the named
    // tags are resolved, with creation, against `nameSource` (borrowed), or the item when none is
    // given. Raises Error::QnExceptionText for an empty item and Error::QnExceptionMAPI when the
    // names cannot be resolved or the properties cannot be read; missing properties are values
    // of type PT_ERROR.
    void ReadValues(const QnIMessage& item, LPMAPIPROP nameSource = nullptr);

    // Copies the value read for `key` into `out` (shallow: what it points to stays the reader's
    // until the next read). False, `out` unchanged, when nothing was read, the key is empty or
    // not registered, or the read gave no value for it.
    bool GetValue(const std::string& key, SPropValue& out) const;

    // The position of `key` among the registered tags, -1 when it is not registered; and the
    // value read at a position, null when there is none (nothing read, or out of reach).
    LONG IndexOf(const std::string& key) const;
    const SPropValue* ValueAt(LONG index) const {
        return values_ && index >= 0 && static_cast<ULONG>(index) < valueCount_ ? &values_[index] : nullptr;
    }

    // With `unicode`, GetProps is called with MAPI_UNICODE: text asked for with an unspecified type
    // (a user-defined field) comes as PT_UNICODE. Without it (the default), as PT_STRING8.
    void AskUnicode(bool unicode) { flags_ = unicode ? MAPI_UNICODE : 0; }

    // Makes the next ReadValues resolve the named tags again: for a reader that serves item
    // after item, whose store may have learnt names in between.
    void ResolveAgain();

private:
    void FreeValues();

    CMAPITagsArray columns_;
    std::map<std::string, LONG> keys_;
    QnPropTagArray tagArray_;
    LPSPropValue values_ = nullptr;
    ULONG valueCount_ = 0;
    bool resolved_ = false;
    ULONG flags_ = 0;
};
