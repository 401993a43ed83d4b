// The registrar: registration scripts (".rgs", resources of type "REGISTRY") that name the keys
// and values a server writes at registration and removes at unregistration.
//
//   HKCR
//   {
//       NoRemove CLSID
//       {
//           ForceRemove {...} = s 'Widget Class'
//           {
//               InprocServer32 = s '%MODULE%'
//               {
//                   val ThreadingModel = s 'Apartment'
//               }
//           }
//       }
//   }
//
// Grammar. Tokens are separated by white space; a token that starts with ' is quoted text up to
// the next lone ' ('' stands for one quote) and may hold white space; any other token runs to the
// next white space (so {...} names a key, and "{" alone opens a block). Keywords are compared
// without regard to case and are never quoted.
//   script := root*
//   root   := HKCR | HKCU | HKLM (or HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE) '{' key* '}'
//   key    := [NoRemove | ForceRemove | Delete] name ['=' value] ['{' (val | key)* '}']
//   val    := 'val' name '=' value
//   value  := s text (REG_SZ) | d number (REG_DWORD: decimal, or hexadecimal after 0x) |
//             b hex-digits (REG_BINARY, two digits a byte)
// `name = value` on a key sets its default value. %NAME% in a name or a value is replaced by the
// value given for NAME (names compared without regard to case); %% stands for one %. The
// replacement is made after the token is read, so a replaced text that holds quotes or braces
// stays one name or value.
//
// Registration creates each key (a ForceRemove key, and a Delete key, is first deleted with all
// it holds; a Delete key is not written again) and sets its values. When a step fails, what the
// script wrote so far is unregistered again.
// Unregistration walks the same keys: a NoRemove key is never deleted (the values it names are);
// a ForceRemove key is deleted with all it holds, as registration wrote it whole; any other key
// loses the values the script names (its default value when the script sets one) and is deleted
// when nothing that the script does not name is left in it. Keys that are missing are skipped.
//
// A damaged script writes nothing: the whole script is read before the registry is touched. The
// result is DISP_E_EXCEPTION, and the error text names the line and column (both from 1).
// Registry failures give HRESULT_FROM_WIN32 of the registry's error (E_ACCESSDENIED for a
// read-only hive) and a text that names the key. The error text is also left as the thread's
// error information.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win/WinTypes.h"

// ---- the script as read ------------------------------------------------------------------------------
struct QnRgsValue {
    std::string name; // empty for the default value
    DWORD type = 0;   // REG_SZ, REG_DWORD or REG_BINARY
    std::vector<BYTE> data;
    int line = 0;
    int column = 0;
};

struct QnRgsKey {
    enum class Flag { None, NoRemove, ForceRemove, Delete };
    Flag flag = Flag::None;
    std::string name;
    bool hasDefault = false;
    QnRgsValue defaultValue;
    std::vector<QnRgsValue> values;
    std::vector<QnRgsKey> subkeys;
    int line = 0;
    int column = 0;
};

struct QnRgsRoot {
    HKEY hive = nullptr;
    std::string name; // as the script wrote it
    std::vector<QnRgsKey> keys;
};

struct QnRgsScript {
    std::vector<QnRgsRoot> roots;
};

struct QnRgsError {
    int line = 0; // 0 when the error has no place in the script
    int column = 0;
    std::string message;
    // "line L, column C: message", or the message alone.
    std::string Text() const;
};

using QnRgsReplacements = std::vector<std::pair<std::string, std::string>>;

// Reads a script; false with the error's place and message when it is damaged.
bool QnParseRegistryScript(std::string_view text, const QnRgsReplacements& replacements, QnRgsScript& script,
                           QnRgsError& error);

// ---- the registrar --------------------------------------------------------------------------------------
class QnRegistrar {
public:
    // Replacements for %NAME%, in the ANSI code page or as wide text (a path whose letters the
    // code page may lack); a name given again takes the new value.
    void AddReplacement(std::string_view name, std::string_view value);
    void AddReplacement(std::string_view name, QnWideStringView value);
    void ClearReplacements() { replacements_.clear(); }
    // A registration of the user's own (no administrator): the script's HKCR stands for
    // HKCU\Software\Classes and its HKLM for HKCU, so that nothing machine-wide is written.
    void SetPerUser(bool perUser) { perUser_ = perUser; }

    HRESULT StringRegister(std::string_view script) { return Run(script, true); }
    HRESULT StringUnregister(std::string_view script) { return Run(script, false); }
    // Scripts given as strings are text in the ANSI code page. A script resource of a module (type
    // "REGISTRY" unless told): its bytes are text in the ANSI code page, or UTF-8 or UTF-16 after
    // a byte-order mark. Text values are written as wide text.
    HRESULT ResourceRegister(HMODULE module, LPCSTR name, LPCSTR type = "REGISTRY");
    HRESULT ResourceUnregister(HMODULE module, LPCSTR name, LPCSTR type = "REGISTRY");

    // What went wrong in the last call; empty after a success.
    const std::string& ErrorText() const { return error_; }

private:
    HRESULT Run(std::string_view script, bool doRegister);
    HRESULT RunUtf8(std::string_view script, bool doRegister);
    void AddReplacementUtf8(std::string_view name, std::string value);
    HRESULT RunResource(HMODULE module, LPCSTR name, LPCSTR type, bool doRegister);
    HRESULT Fail(HRESULT hr, std::string text);

    QnRgsReplacements replacements_; // values in UTF-8
    bool perUser_ = false;
    std::string error_;
};
