// The system's own type library that the emulation carries: stdole2.tlb (OLE Automation), which
// Windows registers at its installation and to which every library that imports IDispatch or
// IPictureDisp refers. Built from platform/com/QnStdOle.idl into this library's read-only data.
#include "platform/com/SystemTypeLibs.h"

asm(".pushsection .rodata\n"
    ".balign 8\n"
    ".globl qn_stdole_begin\n"
    ".hidden qn_stdole_begin\n"
    "qn_stdole_begin:\n"
    ".incbin \"" QN_STDOLE_TLB "\"\n"
    ".globl qn_stdole_end\n"
    ".hidden qn_stdole_end\n"
    "qn_stdole_end:\n"
    ".popsection\n");

extern "C" const unsigned char qn_stdole_begin[];
extern "C" const unsigned char qn_stdole_end[];

namespace {
// stdole's LIBID, {00020430-0000-0000-C000-000000000046}.
constexpr GUID kLibidStdOle = {0x00020430, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
} // namespace

HRESULT QnLoadSystemTypeLib(REFGUID libid, WORD major, WORD minor, ITypeLib** lib) {
    if (!lib) return E_INVALIDARG;
    *lib = nullptr;
    if (!IsEqualGUID(libid, kLibidStdOle) || major != 2 || minor > 0) return TYPE_E_LIBNOTREGISTERED;
    return QnLoadTypeLibFromMemory(qn_stdole_begin, static_cast<size_t>(qn_stdole_end - qn_stdole_begin),
                                   lib);
}
