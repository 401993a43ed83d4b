// Late-bound calls on an Automation object, as its client makes them (the CComDispatchDriver
// role): a member by name, resolved with GetIDsOfNames on the object itself, then Invoke. This is
// how the add-in calls Outlook's and Office's objects: their real interfaces hold many members
// before the ones a reduced declaration names, so no vtable slot of theirs is ever called.
#pragma once

#include <initializer_list>

#include <string>

#include "platform/com/ComError.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Variant.h"

// Owns one VARIANT and clears it when it goes.
class QnVariant {
public:
    QnVariant() { VariantInit(&value_); }
    ~QnVariant() { VariantClear(&value_); }
    QnVariant(const QnVariant&) = delete;
    QnVariant& operator=(const QnVariant&) = delete;
    QnVariant(QnVariant&& other) noexcept : value_(other.value_) { VariantInit(&other.value_); }

    const VARIANT& Get() const { return value_; }
    // Clears what is held and gives the slot for a call that hands out a value.
    VARIANT* Receive() {
        VariantClear(&value_);
        return &value_;
    }
    // The value as a 32-bit integer (converted as VariantChangeType does); raises QnComError
    // when it does not convert.
    LONG ToLong() const;
    // The value as text in the ANSI code page (converted as VariantChangeType does); raises
    // QnComError when it does not convert.
    std::string ToAnsi() const;
    // The interface held (VT_DISPATCH or VT_UNKNOWN), with a reference of its own; null otherwise.
    IDispatch* Dispatch() const;
    IUnknown* Unknown() const;

private:
    VARIANT value_;
};

// The dispatch identifier of member `name`, for calls repeated on the same object.
HRESULT QnDispatchResolve(IDispatch* object, const OLECHAR* name, DISPID* id);
// QnDispatchTry for a member already resolved.
HRESULT QnDispatchTryId(IDispatch* object, DISPID id, WORD flags, std::initializer_list<VARIANT> args,
                        VARIANT* result, QnComError* error = nullptr);
// Calls member `name` of `object` (DISPATCH_PROPERTYGET, DISPATCH_METHOD or both, or a property
// put, whose one argument is the value) with `args` in their natural order; the result lands in `result`
// (which may be null). Returns the member's result code: for a member that raised an exception
// (DISP_E_EXCEPTION), the exception's own code, and then `error` (when given) receives it with the server's
// description and source. DISP_E_UNKNOWNNAME when the object has no such member.
HRESULT QnDispatchTry(IDispatch* object, const OLECHAR* name, WORD flags, std::initializer_list<VARIANT> args,
                      VARIANT* result, QnComError* error = nullptr);
// The value of property `name`; raises QnComError when it fails.
QnVariant QnDispatchGet(IDispatch* object, const OLECHAR* name);
// Calls method `name` with `args`; raises QnComError when it fails.
QnVariant QnDispatchCall(IDispatch* object, const OLECHAR* name, std::initializer_list<VARIANT> args = {});
// Sets property `name` to `value` (DISPATCH_PROPERTYPUT); raises QnComError when it fails.
void QnDispatchPut(IDispatch* object, const OLECHAR* name, const VARIANT& value);
// The object that property `name` holds (null for Nothing or a value that is no object); raises
// QnComError when the property fails.
QnComPtr<IDispatch> QnDispatchGetObject(IDispatch* object, const OLECHAR* name);
