// The client side of COM: apartments, task memory, class identifiers as text and program
// identifiers, and the creation of objects of classes registered in HKEY_CLASSES_ROOT:
//
//   HKCR\<ProgID>\CLSID                         (default) "{class identifier}"
//   HKCR\CLSID\{class identifier}\ProgID         (default) "<ProgID>"
//   HKCR\CLSID\{class identifier}\InprocServer32 (default) the server library's full path
//
// An in-process server is loaded once per process and asked for its class factory through its
// exported DllGetClassObject; CoFreeUnusedLibraries unloads the servers whose DllCanUnloadNow
// answers S_OK. Only in-process servers exist here.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/com/Bstr.h"
#include "platform/com/ComModule.h"
#include "platform/com/Unknown.h"

#if defined(_WIN32)
#include <objbase.h>
#endif

#if !defined(_WIN32)
// ---- apartments -----------------------------------------------------------------------------------
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

// S_OK for the first call on the thread, S_FALSE for a further one (each needs its
// CoUninitialize), RPC_E_CHANGED_MODE when the thread is already in the other kind of apartment.
HRESULT CoInitializeEx(void* reserved, DWORD coInit);
HRESULT CoInitialize(void* reserved);
// The last call of a thread leaves its apartment; when no thread is left in one, the servers
// that can be unloaded are unloaded (those that still count objects stay loaded).
void CoUninitialize();

// ---- task memory ------------------------------------------------------------------------------------
LPVOID CoTaskMemAlloc(size_t size);
LPVOID CoTaskMemRealloc(LPVOID memory, size_t size);
void CoTaskMemFree(LPVOID memory);

// ---- class identifiers as text -------------------------------------------------------------------------
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case. Returns the characters written with the
// terminating zero (39), or 0 when the buffer holds fewer.
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size);
// The same text in task memory (CoTaskMemFree).
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
HRESULT StringFromIID(REFIID iid, LPOLESTR* text);
// A braced identifier (hexadecimal digits in either case); any other text is taken as a program
// identifier. CO_E_CLASSSTRING when it is neither.
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
// A braced identifier only: E_INVALIDARG for anything else.
HRESULT IIDFromString(LPCOLESTR text, LPIID iid);
// HKCR\<ProgID>\CLSID; CO_E_CLASSSTRING when the program identifier is not registered or names no
// valid identifier.
HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid);
// HKCR\CLSID\{...}\ProgID, in task memory; REGDB_E_CLASSNOTREG when the class has none.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);
#endif // !_WIN32

// 8-bit forms for the rest of the platform: the braced text, and its reading (false for text that
// is not a braced identifier).
std::string QnGuidToString(REFGUID guid);
bool QnGuidFromString(const std::string& text, GUID& guid);

#if !defined(_WIN32)
// ---- creating objects ---------------------------------------------------------------------------------
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

struct COSERVERINFO;

// The class object of a class: from HKCR\CLSID\{...}\InprocServer32 (a REG_EXPAND_SZ path has its
// %VARIABLES% expanded), the server library loaded once, its DllGetClassObject asked for `riid`.
// Failures:
//   CO_E_NOTINITIALIZED        the thread has not called CoInitialize(Ex)
//   REGDB_E_CLASSNOTREG        no class key, no InprocServer32 key, or no in-process context asked
//   CO_E_DLLNOTFOUND           InprocServer32 names no file
//   HRESULT_FROM_WIN32(error)  the library does not load (ERROR_MOD_NOT_FOUND for a missing file,
//                              ERROR_BAD_EXE_FORMAT for a file that is no library)
//   CO_E_ERRORINDLL            the library exports no DllGetClassObject
//   what DllGetClassObject answers (CLASS_E_CLASSNOTAVAILABLE, E_NOINTERFACE, ...); a server that
//   throws gives E_UNEXPECTED
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, COSERVERINFO* serverInfo, REFIID riid,
                         LPVOID* object);
// The class object asked for IClassFactory, then CreateInstance. CLASS_E_NOAGGREGATION for an
// outer unknown with any interface but IID_IUnknown; E_NOINTERFACE when the class object is no
// class factory or the object does not answer `riid`.
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* object);

// Unloads every server library loaded by CoGetClassObject whose DllCanUnloadNow answers S_OK (a
// library without that function stays).
void CoFreeUnusedLibraries();
void CoFreeUnusedLibrariesEx(DWORD unloadDelay, DWORD reserved);

// The server libraries that CoGetClassObject holds loaded (full paths as the registry names them).
std::vector<std::string> QnComLoadedServers();

#endif // !_WIN32

// ---- exceptions out of objects ----------------------------------------------------------------------
// On Windows an exception that leaves a COM call ends the host's process, and Outlook disables the
// add-in that caused it. The calls the platform makes into objects (on Linux a server's entry
// points and a class factory; on both targets an event sink's QueryInterface and Invoke through
// the connection points) catch it, answer E_UNEXPECTED (an event is taken as not answered) and tell
// the fault handler, so that a host can report it and disable the add-in, as Outlook does.
struct QnComFault {
    std::string where;  // what the platform was calling ("an event sink", "DllGetClassObject", ...)
    std::string what;   // the exception's text, or that it was of an unknown type
    std::string module; // the file of the library whose code threw, as far as it can be told
};
using QnComFaultHandler = std::function<void(const QnComFault& fault)>;
// Sets the handler (none: faults are only answered with E_UNEXPECTED); returns the previous one.
QnComFaultHandler QnSetComFaultHandler(QnComFaultHandler handler);
// Inside a catch block: the text of the exception being handled (its what(), or that it was of an
// unknown type).
std::string QnCurrentExceptionText();
// Inside a catch block: tells the handler of the exception being handled. `code` is an address in
// the library that threw: a function of it, or an object of it (`isObject`: its class's table).
void QnReportComFault(const char* where, const void* code, bool isObject);
