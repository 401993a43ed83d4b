// Resources of a module, in the shape of the Win32 calls: find, load and lock a resource, load a
// string, read version information, and the process-wide current resource handle.
//
// A module's resources are the compiled resource file (".res") of its ".rc" script, linked into
// the module's ELF file in the section ".qnrsrc" (see qn_embed_resources in the build). Each
// piece of that section is a 16-byte header ("QNRSRC01", then the size as a 64-bit number),
// the ".res" bytes, then zeros up to a multiple of 8. A module may hold several pieces; their
// resources are read as one list, in link order.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/WinTypes.h"

#if defined(_WIN32)
#include <windows.h>
#else

// ---- names and types --------------------------------------------------------------------------
struct HRSRC__;
using HRSRC = HRSRC__*;
using HGLOBAL = void*;
using LANGID = WORD;

// A resource type or name is either text or a 16-bit number carried in the pointer.
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE(i) MAKEINTRESOURCEA(i)
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)

#define RT_CURSOR MAKEINTRESOURCEA(1)
#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_ICON MAKEINTRESOURCEA(3)
#define RT_MENU MAKEINTRESOURCEA(4)
#define RT_DIALOG MAKEINTRESOURCEA(5)
#define RT_STRING MAKEINTRESOURCEA(6)
#define RT_FONTDIR MAKEINTRESOURCEA(7)
#define RT_FONT MAKEINTRESOURCEA(8)
#define RT_ACCELERATOR MAKEINTRESOURCEA(9)
#define RT_RCDATA MAKEINTRESOURCEA(10)
#define RT_MESSAGETABLE MAKEINTRESOURCEA(11)
#define RT_GROUP_CURSOR MAKEINTRESOURCEA(12)
#define RT_GROUP_ICON MAKEINTRESOURCEA(14)
#define RT_VERSION MAKEINTRESOURCEA(16)
#define RT_DLGINCLUDE MAKEINTRESOURCEA(17)
#define RT_PLUGPLAY MAKEINTRESOURCEA(19)
#define RT_VXD MAKEINTRESOURCEA(20)
#define RT_ANICURSOR MAKEINTRESOURCEA(21)
#define RT_ANIICON MAKEINTRESOURCEA(22)
#define RT_HTML MAKEINTRESOURCEA(23)
#define RT_MANIFEST MAKEINTRESOURCEA(24)

// Language identifiers: primary language in the low 10 bits, sub-language above.
constexpr LANGID MAKELANGID(WORD primary, WORD sub) {
    return static_cast<LANGID>((sub << 10) | primary);
}
constexpr WORD PRIMARYLANGID(LANGID lang) {
    return static_cast<WORD>(lang & 0x3FF);
}
constexpr WORD SUBLANGID(LANGID lang) {
    return static_cast<WORD>(lang >> 10);
}
constexpr WORD LANG_NEUTRAL = 0x00;
constexpr WORD LANG_ENGLISH = 0x09;
constexpr WORD LANG_POLISH = 0x15;
constexpr WORD SUBLANG_NEUTRAL = 0x00;
constexpr WORD SUBLANG_DEFAULT = 0x01;
constexpr WORD SUBLANG_ENGLISH_US = 0x01;

// ---- resources of a module --------------------------------------------------------------------
// `module` nullptr is the main program. A module without resources finds nothing.
// Without a language, a language-neutral resource is preferred, else the first one in the file.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
// An exact language; a neutral `language` (0) works as FindResourceA.
HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, LANGID language);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
// Resources stay mapped as long as their module; there is nothing to free (returns FALSE).
BOOL FreeResource(HGLOBAL data);

// String `id` of the module's string table, in the ANSI code page. A text longer than the buffer
// is cut to `bufferMax - 1` bytes (never inside a double-byte character) and terminated. Returns
// the bytes copied without the terminator; 0, with an empty buffer, when the table has no such
// string (or an empty one); 0, leaving the buffer alone, when there is no buffer.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);
// The same in UTF-16. With `bufferMax` 0, stores in *buffer a read-only pointer to the text in the
// resource (not terminated) and returns its length.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax);

// ---- version information -----------------------------------------------------------------------
// The fixed part of a version resource: 52 bytes.
struct VS_FIXEDFILEINFO {
    DWORD dwSignature; // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);
constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BDu;

// The first version resource of a module file, from the loaded module when the file is loaded,
// else read from the file. The size leaves room for the ANSI copies of the texts that
// VerQueryValueA hands out; `handle` is set to 0.
DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle);
BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD length, LPVOID data);
// "\" gives the VS_FIXEDFILEINFO; "\VarFileInfo\Translation" the language and code-page pairs;
// "\StringFileInfo\<lang><codepage>\<key>" a text in the ANSI code page, its length counting the
// terminator. Keys are compared without regard to case. `block` must come from
// GetFileVersionInfoA with the size that GetFileVersionInfoSizeA gave.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length);
// The same for a file named in wide text (every letter of its path kept). VerQueryValueW gives
// texts as they are stored, wide, their length in characters counting the terminator; a block
// from GetFileVersionInfoW answers VerQueryValueA too, and one from GetFileVersionInfoA
// VerQueryValueW.
DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data);
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length);

// ---- the compiled resource format --------------------------------------------------------------
// One resource of a ".res" file. The data points into the bytes that were read.
struct QnResEntry {
    WORD typeId = 0;         // the type's number, or 0 when the type is a name
    std::u16string typeName; // the type's name, as stored
    WORD nameId = 0;         // the same for the resource's name
    std::u16string name;
    LANGID language = 0;
    const BYTE* data = nullptr;
    DWORD size = 0;
};

// The resources of one module: every record of its ".res" pieces, in order.
class QnResourceSet {
public:
    QnResourceSet() = default;
    QnResourceSet(const QnResourceSet&) = delete;
    QnResourceSet& operator=(const QnResourceSet&) = delete;

    // Adds the records of ".res" bytes, which must outlive the set. Stops at the first damaged
    // record (keeping the ones before it) and returns false then.
    bool AddRes(const void* bytes, size_t size);
    // The same over a copy that the set keeps.
    bool AddResCopy(std::vector<BYTE> bytes);
    // Adds every piece of a ".qnrsrc" section (see above). False when any piece is damaged.
    bool AddSection(const void* bytes, size_t size);
    bool AddSectionCopy(std::vector<BYTE> bytes);

    // Type and name as FindResourceA takes them: a number (MAKEINTRESOURCE), "#123", or a name
    // compared without regard to case.
    const QnResEntry* Find(LPCSTR type, LPCSTR name) const;
    const QnResEntry* Find(LPCSTR type, LPCSTR name, LANGID language) const;
    // String `id` of the string table; false when the table has no such string or it is empty.
    bool FindString(UINT id, std::u16string_view& text) const;

    const std::vector<QnResEntry>& Entries() const { return entries_; }

private:
    std::vector<QnResEntry> entries_;
    std::vector<std::unique_ptr<std::vector<BYTE>>> owned_;
};

// The resources of a loaded module (nullptr: the main program); nullptr when the handle names
// no loaded module. The set lives as long as the process.
const QnResourceSet* QnModuleResources(HMODULE module);
// The resources of a module file: those of the loaded module when the file is loaded, else read
// from the file into a set that `holder` keeps. Null (with the last error set) when the file
// cannot be read.
const QnResourceSet* QnFileResources(LPCSTR fileName, std::unique_ptr<QnResourceSet>& holder);
// The same for a path in the file system's own spelling (UTF-8, "/").
const QnResourceSet* QnNativeFileResources(const std::string& native, std::unique_ptr<QnResourceSet>& holder);
#endif // _WIN32

// The whole string in the ANSI code page; `found` tells a missing string from an empty one.
std::string QnLoadStringA(HINSTANCE instance, UINT id, bool* found = nullptr);

// ---- the current resource handle --------------------------------------------------------------
// One per process: the module from which the framework loads dialogs, strings, bitmaps and icons.
// At first, and after setting nullptr, it is the main program.
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE instance);
