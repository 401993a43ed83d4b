// Registering a type library for the current user alone: its keys under HKCU\Software\Classes
// (what RegisterTypeLibForUser writes on Windows), so that an installation without administrator
// rights writes nothing machine-wide.
#pragma once

#include "platform/com/TypeLib.h"

// Registers the library's version, its file and its automation interfaces for the user.
HRESULT QnRegisterTypeLibForUser(ITypeLib* lib, LPCOLESTR fullPath);
// Removes what QnRegisterTypeLibForUser wrote for that version: an interface's key only when it
// names this library. Nothing registered is not an error.
HRESULT QnUnRegisterTypeLibForUser(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind);

// The keys written by this project's own code, for a system whose call writes elsewhere (Wine 8's
// RegisterTypeLibForUser registers machine-wide) or that has none (the emulation).
HRESULT QnWriteTypeLibUserKeys(ITypeLib* lib, LPCOLESTR fullPath);
HRESULT QnDeleteTypeLibUserKeys(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind);
