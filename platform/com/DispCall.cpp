// The vtable call beneath calls by dispatch id: a member of an interface called through its
// vtable with arguments given by type and value, under the x86-64 System V convention.
#include <cstdint>
#include <cstring>

#include "platform/com/TypeLib.h"

namespace {

constexpr int kRegisterSlots = 6; // rdi, rsi, rdx, rcx, r8, r9
constexpr int kStackSlots = 24;

using Slot = std::uint64_t;
// Six register arguments and the stack after them. Every argument is of the integer class, so
// the first six go in the integer registers and the rest onto the stack in order, as the
// callee expects them; the callee ignores the slots it does not declare.
using AnyCall = Slot (*)(Slot, Slot, Slot, Slot, Slot, Slot, Slot, Slot, Slot, Slot, Slot, Slot, Slot, Slot,
                         Slot, Slot, Slot, Slot, Slot, Slot, Slot, Slot, Slot, Slot, Slot, Slot, Slot, Slot,
                         Slot, Slot);
static_assert(kRegisterSlots + kStackSlots == 30);

#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
Slot CallThrough(AnyCall fn, const Slot* r, const Slot* s) {
    return fn(r[0], r[1], r[2], r[3], r[4], r[5], s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9],
              s[10], s[11], s[12], s[13], s[14], s[15], s[16], s[17], s[18], s[19], s[20], s[21], s[22],
              s[23]);
}

// The integer that carries a value of type `vt`; false for a type that is not passed as one.
bool IntegerOf(VARTYPE vt, const VARIANT& v, Slot& out) {
    if (vt & (VT_BYREF | VT_ARRAY)) {
        out = reinterpret_cast<Slot>(v.byref);
        return true;
    }
    switch (vt) {
    case VT_I1:
        out = static_cast<Slot>(static_cast<std::int64_t>(v.cVal));
        return true;
    case VT_UI1:
        out = v.bVal;
        return true;
    case VT_I2:
    case VT_BOOL:
        out = static_cast<Slot>(static_cast<std::int64_t>(v.iVal));
        return true;
    case VT_UI2:
        out = v.uiVal;
        return true;
    case VT_I4:
    case VT_INT:
    case VT_ERROR:
    case VT_HRESULT:
        out = static_cast<Slot>(static_cast<std::int64_t>(v.lVal));
        return true;
    case VT_UI4:
    case VT_UINT:
        out = v.ulVal;
        return true;
    case VT_I8:
    case VT_UI8:
    case VT_CY:
    case VT_INT_PTR:
    case VT_UINT_PTR:
        out = static_cast<Slot>(v.llVal);
        return true;
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
    case VT_PTR:
    case VT_LPSTR:
    case VT_LPWSTR:
        out = reinterpret_cast<Slot>(v.byref);
        return true;
    default:
        return false;
    }
}

bool SetResult(VARTYPE vt, Slot value, VARIANT& out) {
    VariantInit(&out);
    out.vt = vt;
    switch (vt) {
    case VT_I1:
    case VT_UI1:
        out.bVal = static_cast<BYTE>(value);
        return true;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        out.uiVal = static_cast<USHORT>(value);
        return true;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
        out.ulVal = static_cast<ULONG>(value);
        return true;
    case VT_HRESULT:
        out.vt = VT_ERROR;
        out.ulVal = static_cast<ULONG>(value);
        return true;
    case VT_I8:
    case VT_UI8:
    case VT_CY:
        out.ullVal = value;
        return true;
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
        out.byref = reinterpret_cast<void*>(value);
        return true;
    default:
        out.vt = VT_EMPTY;
        return false;
    }
}

} // namespace

HRESULT DispCallFunc(void* instance, ULONG_PTR vtableOffset, CALLCONV callConv, VARTYPE returnType,
                     UINT argCount, VARTYPE* argTypes, VARIANTARG** args, VARIANT* result) {
    if (callConv != CC_STDCALL && callConv != CC_CDECL) return E_INVALIDARG;
    if (argCount && (!argTypes || !args)) return E_INVALIDARG;
    if (!instance || vtableOffset % sizeof(void*) != 0) return DISP_E_BADCALLEE;
    void* const* vtable = *static_cast<void* const* const*>(instance);
    if (!vtable) return DISP_E_BADCALLEE;
    if (returnType != VT_EMPTY && returnType != VT_VOID) {
        VARIANT probe{};
        Slot unused = 0;
        probe.vt = returnType;
        if (!IntegerOf(returnType, probe, unused) || (returnType & (VT_BYREF | VT_ARRAY)))
            return DISP_E_BADVARTYPE;
    }

    Slot regs[kRegisterSlots] = {};
    Slot stack[kStackSlots] = {};
    int nRegs = 0, nStack = 0;
    regs[nRegs++] = reinterpret_cast<Slot>(instance);
    for (UINT i = 0; i < argCount; ++i) {
        if (!args[i]) return E_INVALIDARG;
        const VARTYPE vt = argTypes[i];
        if (vt == VT_VARIANT) {
            // A VARIANT by value: its eightbytes are of the integer class. A small one goes in two
            // registers when two are free; a larger one, or one that does not fit, on the stack.
            constexpr int words = static_cast<int>((sizeof(VARIANT) + 7) / 8);
            Slot parts[words] = {};
            std::memcpy(parts, args[i], sizeof(VARIANT));
            if (words <= 2 && nRegs + words <= kRegisterSlots) {
                for (Slot p : parts)
                    regs[nRegs++] = p;
            } else {
                if (nStack + words > kStackSlots) return E_INVALIDARG;
                for (Slot p : parts)
                    stack[nStack++] = p;
            }
            continue;
        }
        Slot value = 0;
        if (!IntegerOf(vt, *args[i], value)) return DISP_E_BADVARTYPE;
        if (nRegs < kRegisterSlots)
            regs[nRegs++] = value;
        else if (nStack < kStackSlots)
            stack[nStack++] = value;
        else
            return E_INVALIDARG;
    }
    auto fn = reinterpret_cast<AnyCall>(vtable[vtableOffset / sizeof(void*)]);
    if (!fn) return DISP_E_BADCALLEE;
    const Slot returned = CallThrough(fn, regs, stack);
    if (result) {
        VariantInit(result);
        if (returnType != VT_EMPTY && returnType != VT_VOID) SetResult(returnType, returned, *result);
    }
    return S_OK;
}
