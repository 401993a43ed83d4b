// The type libraries of the stand-in Outlook and Office, carried as TYPELIB resources 1, 2 and 3
// of the qnoutlook library (QnOutlookLib.idl, QnOfficeLib.idl, QnAddInDesignerLib.idl): what an
// add-in's event sinks and a host's dispatch calls read their descriptions from once registered,
// and what the stand-in objects answer IDispatch from (QnOfficeTypeInfo, registered or not).
#pragma once

#include "platform/com/TypeLib.h"

inline constexpr GUID LIBID_Outlook = {0x00062FFF, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID LIBID_Office = {
    0x2DF8D04C, 0x5BFA, 0x101B, {0xBD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0xDE, 0x52}};
inline constexpr GUID LIBID_AddInDesignerObjects = {
    0xAC0714F2, 0x3D04, 0x11D1, {0xAE, 0x7D, 0x00, 0xA0, 0xC9, 0x0F, 0x26, 0xF4}};

// The versions the libraries carry.
constexpr WORD QN_OUTLOOK_TYPELIB_MAJOR = 9, QN_OUTLOOK_TYPELIB_MINOR = 6;
constexpr WORD QN_OFFICE_TYPELIB_MAJOR = 2, QN_OFFICE_TYPELIB_MINOR = 4;
constexpr WORD QN_ADDIN_DESIGNER_TYPELIB_MAJOR = 1, QN_ADDIN_DESIGNER_TYPELIB_MINOR = 0;

// The path of the module that carries the libraries ("<path>", "<path>\2", "<path>\3" name them).
std::string QnOfficeTypeLibraryModule();

// Registers the three libraries (HKCR\TypeLib and HKCR\Interface, see RegisterTypeLib) under the
// module's path, or removes them. Stops at the first failure and returns it.
HRESULT QnRegisterOfficeTypeLibraries(bool doRegister);

// The description of interface `iid` of the Outlook or the Office library, read from the module
// that carries them (registered or not); the libraries are loaded once and kept for the
// process. TYPE_E_ELEMENTNOTFOUND for an interface neither describes.
HRESULT QnOfficeTypeInfo(REFIID iid, ITypeInfo** info);
