// The emulation's registration of a type library for the user: the keys under the user's classes.
#include "platform/com/TypeLibForUser.h"

HRESULT QnRegisterTypeLibForUser(ITypeLib* lib, LPCOLESTR fullPath) {
    return QnWriteTypeLibUserKeys(lib, fullPath);
}

HRESULT QnUnRegisterTypeLibForUser(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind) {
    return QnDeleteTypeLibUserKeys(libid, major, minor, lcid, syskind);
}
