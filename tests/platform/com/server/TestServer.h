// The interface and classes of the test server library (QnTestServer.dll).
#pragma once

#include "platform/com/Unknown.h"

// {5E0C2A61-7B1D-4C4E-9A7F-2F6B1C3D4E01}
inline constexpr IID IID_IQnTestWidget = {
    0x5E0C2A61, 0x7B1D, 0x4C4E, {0x9A, 0x7F, 0x2F, 0x6B, 0x1C, 0x3D, 0x4E, 0x01}};

struct IQnTestWidget : IUnknown {
    // A number that tells the classes apart.
    STDMETHOD(GetKind)(LONG* kind) = 0;

protected:
    ~IQnTestWidget() = default;
};

// Kind 1: a plain object.
inline constexpr CLSID CLSID_QnTestWidget = {
    0x5E0C2A61, 0x7B1D, 0x4C4E, {0x9A, 0x7F, 0x2F, 0x6B, 0x1C, 0x3D, 0x4E, 0x11}};
// Kind 2: an object that can be aggregated.
inline constexpr CLSID CLSID_QnTestAggregatable = {
    0x5E0C2A61, 0x7B1D, 0x4C4E, {0x9A, 0x7F, 0x2F, 0x6B, 0x1C, 0x3D, 0x4E, 0x12}};
// An object whose construction fails with E_ACCESSDENIED.
inline constexpr CLSID CLSID_QnTestFailing = {
    0x5E0C2A61, 0x7B1D, 0x4C4E, {0x9A, 0x7F, 0x2F, 0x6B, 0x1C, 0x3D, 0x4E, 0x13}};
// A class for which DllGetClassObject throws.
inline constexpr CLSID CLSID_QnTestThrowing = {
    0x5E0C2A61, 0x7B1D, 0x4C4E, {0x9A, 0x7F, 0x2F, 0x6B, 0x1C, 0x3D, 0x4E, 0x14}};
// A class that the server's map does not hold and its fallback serves (kind 3).
inline constexpr CLSID CLSID_QnTestFallback = {
    0x5E0C2A61, 0x7B1D, 0x4C4E, {0x9A, 0x7F, 0x2F, 0x6B, 0x1C, 0x3D, 0x4E, 0x16}};
// A class that the server does not serve.
inline constexpr CLSID CLSID_QnTestUnknown = {
    0x5E0C2A61, 0x7B1D, 0x4C4E, {0x9A, 0x7F, 0x2F, 0x6B, 0x1C, 0x3D, 0x4E, 0x15}};
