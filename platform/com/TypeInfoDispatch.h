// Late-bound calls through type information: what ITypeInfo::GetIDsOfNames and
// ITypeInfo::Invoke do for any description, written over the public ITypeInfo members.
#pragma once

#include "platform/com/TypeLib.h"

// Names compared without regard to case; the first name is a member of `info` or of the
// interfaces it derives from, the others are parameters of that member (their ids are their
// positions). DISP_E_UNKNOWNNAME, with DISPID_UNKNOWN for each name not found.
HRESULT QnTypeInfoGetIDsOfNames(ITypeInfo* info, LPOLESTR* names, UINT count, MEMBERID* ids);

// Calls member `memid` of the interface `instance` (described by `info`): arguments are taken
// last-first from `params` (named ones by position, DISPID_PROPERTYPUT for the value of a
// property put), converted to the declared types, [out, retval] goes into `result`, and a failed
// HRESULT becomes DISP_E_EXCEPTION with `exception` filled (from the object's error information
// when it offers it for the interface). A member of a dispinterface is passed to the instance's
// IDispatch::Invoke.
HRESULT QnTypeInfoInvoke(ITypeInfo* info, void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* exception, UINT* argError);

// Converts one argument to the automation type `vt` that a parameter declares (see
// QnAutomationTypeOf). A VT_BYREF type takes a VARIANT of exactly that type (or, for VT_BYREF|
// VT_VARIANT, any VARIANT, which is then referenced); `target` holds the converted value or the
// reference and must be cleared by the caller. DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW when the
// value does not convert.
HRESULT QnConvertArgument(const VARIANT& source, VARTYPE vt, bool inputOnly, VARIANT& target,
                          VARIANT& scratch);
