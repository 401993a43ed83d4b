// The add-in's fixed identifiers. They are written into users' registries and Office's command
// bars: never change them.
#pragma once

#include "platform/win/WinTypes.h"

// The add-in class "QnFernwickAddin".
inline constexpr CLSID CLSID_QnFernwickAddin = {
    0x52B2003D, 0x6A23, 0x47C3, {0x81, 0xF4, 0x86, 0xEA, 0x37, 0xEA, 0x58, 0xBA}};
// The type library "QnFernwickExtLib", version 1.0.
inline constexpr GUID LIBID_QnFernwickExtLib = {
    0x411ABB77, 0xD284, 0x4DDB, {0x89, 0xF6, 0x4C, 0xC9, 0x1E, 0x75, 0x5C, 0x33}};
inline constexpr WORD QnFernwickExtLibMajor = 1;
inline constexpr WORD QnFernwickExtLibMinor = 0;
// The application identifier of the server.
inline constexpr GUID APPID_QnFernwickExt = {
    0x03C3B14B, 0xB2DE, 0x49C2, {0xAC, 0xF1, 0x52, 0xFA, 0x21, 0x0E, 0xDB, 0x93}};
// The dispatch interface of the ribbon's callbacks.
inline constexpr IID IID_IQnFernwickAddin = {
    0x52820E43, 0xA058, 0x4DCB, {0x8E, 0x20, 0xB9, 0x69, 0xD6, 0x82, 0xFB, 0xA4}};

// The tags that mark the command-bar buttons, so that a button from before is found again.
inline constexpr const char* kToolbarButtonTag = "{BCE8FD2F-C9ED-48BA-91B0-FF1468521C7E}";
inline constexpr const char* kMenuButtonTag = "{E1A63C69-E19E-450D-821F-3172F39587C8}";
