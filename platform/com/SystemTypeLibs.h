// Private to platform/com
// The type libraries that the emulated system has without any registration (stdole2.tlb, OLE
// Automation, version 2.0), as Windows has them from its installation.
#pragma once

#include "platform/com/TypeLib.h"

// The system's library `libid` of version major.minor (the highest minor version the system has
// must be at least `minor`), or TYPE_E_LIBNOTREGISTERED when the system has no such library.
HRESULT QnLoadSystemTypeLib(REFGUID libid, WORD major, WORD minor, ITypeLib** lib);
