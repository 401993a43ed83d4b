// Resources of a module: the ".res" records that the build links into the module's section
// ".qnrsrc", found through the module's ELF section headers.
#include "platform/win/WinResource.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win/WinBase.h"
#include "platform/win/WinNls.h"

namespace {

constexpr char kPieceMagic[8] = {'Q', 'N', 'R', 'S', 'R', 'C', '0', '1'};
constexpr char kSectionName[] = ".qnrsrc";
constexpr WORD kStringType = 6;
constexpr WORD kVersionType = 16;

WORD Get16(const BYTE* p) {
    WORD v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

DWORD Get32(const BYTE* p) {
    DWORD v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

size_t Align(size_t value, size_t to) {
    return (value + to - 1) / to * to;
}

// A type or name field of a record header: 0xFFFF and a number, or UTF-16 text ending in 0.
bool ReadIdOrName(const BYTE* p, size_t end, size_t& pos, WORD& id, std::u16string& text) {
    if (end < 2 || pos > end - 2) return false;
    if (Get16(p + pos) == 0xFFFF) {
        if (pos > end - 4) return false;
        id = Get16(p + pos + 2);
        pos += 4;
        return true;
    }
    id = 0;
    text.clear();
    for (;;) {
        if (pos > end - 2) return false;
        const WORD c = Get16(p + pos);
        pos += 2;
        if (c == 0) return true;
        text.push_back(static_cast<char16_t>(c));
    }
}

char16_t UpperAscii(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    return true;
}

// A type or name as the callers give it: a number in the pointer, "#123", or text.
struct ResKey {
    explicit ResKey(LPCSTR key) {
        if (IS_INTRESOURCE(key)) {
            id = LOWORD(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(key)));
            return;
        }
        if (key[0] == '#' && key[1] != '\0') {
            DWORD n = 0;
            const char* c = key + 1;
            while (*c >= '0' && *c <= '9' && n <= 0xFFFF)
                n = n * 10 + static_cast<DWORD>(*c++ - '0');
            if (*c == '\0' && n <= 0xFFFF) {
                id = static_cast<WORD>(n);
                return;
            }
        }
        text = QnAnsiToWide(key);
    }
    bool Matches(WORD entryId, const std::u16string& entryText) const {
        if (id != 0) return entryId == id;
        return entryId == 0 && !text.empty() && EqualNoCase(entryText, text);
    }
    WORD id = 0;
    std::u16string text;
};

enum class FindFault { None, NoData, NoType, NoName, NoLanguage };

// The resource of `type` and `name` (any name when `name` is nullptr); with `exact`, only in
// `language`, otherwise a language-neutral one first, else the first in file order.
const QnResEntry* FindEntry(const std::vector<QnResEntry>& entries, LPCSTR type, LPCSTR name, bool exact,
                            LANGID language, FindFault& fault) {
    fault = entries.empty() ? FindFault::NoData : FindFault::NoType;
    if (!type) return nullptr;
    const ResKey typeKey(type);
    const ResKey nameKey(name ? name : MAKEINTRESOURCEA(0));
    const QnResEntry* first = nullptr;
    for (const QnResEntry& e : entries) {
        if (!typeKey.Matches(e.typeId, e.typeName)) continue;
        if (fault == FindFault::NoType) fault = FindFault::NoName;
        if (name && !nameKey.Matches(e.nameId, e.name)) continue;
        if (fault == FindFault::NoName) fault = FindFault::NoLanguage;
        if (exact) {
            if (e.language == language) return &e;
            continue;
        }
        if (e.language == 0) return &e;
        if (!first) first = &e;
    }
    if (first) fault = FindFault::None;
    return first;
}

DWORD ErrorOf(FindFault fault) {
    switch (fault) {
    case FindFault::NoData:
        return ERROR_RESOURCE_DATA_NOT_FOUND;
    case FindFault::NoType:
        return ERROR_RESOURCE_TYPE_NOT_FOUND;
    case FindFault::NoName:
        return ERROR_RESOURCE_NAME_NOT_FOUND;
    case FindFault::NoLanguage:
        return ERROR_RESOURCE_LANG_NOT_FOUND;
    case FindFault::None:
        break;
    }
    return ERROR_SUCCESS;
}

} // namespace

// ---- QnResourceSet ------------------------------------------------------------------------------

bool QnResourceSet::AddRes(const void* bytes, size_t size) {
    if (size == 0) return true;
    if (!bytes) return false;
    // Record data sits at 32-bit offsets; keep the texts in it aligned for UTF-16 views.
    if (reinterpret_cast<ULONG_PTR>(bytes) % 4 != 0) {
        const BYTE* b = static_cast<const BYTE*>(bytes);
        return AddResCopy(std::vector<BYTE>(b, b + size));
    }
    const BYTE* p = static_cast<const BYTE*>(bytes);
    size_t pos = 0;
    while (pos < size) {
        // DataSize, HeaderSize, type, name, padding, DataVersion, MemoryFlags, LanguageId,
        // Version, Characteristics; then the data, padded to 32 bits.
        if (size - pos < 8) return false;
        const DWORD dataSize = Get32(p + pos);
        const DWORD headerSize = Get32(p + pos + 4);
        if (headerSize < 32 || headerSize > size - pos || dataSize > size - pos - headerSize) return false;
        const size_t headerEnd = pos + headerSize;
        size_t at = pos + 8;
        QnResEntry entry;
        if (!ReadIdOrName(p, headerEnd, at, entry.typeId, entry.typeName)) return false;
        if (!ReadIdOrName(p, headerEnd, at, entry.nameId, entry.name)) return false;
        at = Align(at, 4);
        if (at > headerEnd || headerEnd - at < 16) return false;
        entry.language = Get16(p + at + 6);
        entry.data = p + headerEnd;
        entry.size = dataSize;
        // The file opens with an empty record of type 0.
        if (entry.typeId != 0 || !entry.typeName.empty()) entries_.push_back(std::move(entry));
        pos = Align(headerEnd + dataSize, 4);
    }
    return true;
}

bool QnResourceSet::AddResCopy(std::vector<BYTE> bytes) {
    owned_.push_back(std::make_unique<std::vector<BYTE>>(std::move(bytes)));
    const std::vector<BYTE>& kept = *owned_.back();
    return AddRes(kept.data(), kept.size());
}

bool QnResourceSet::AddSectionCopy(std::vector<BYTE> bytes) {
    owned_.push_back(std::make_unique<std::vector<BYTE>>(std::move(bytes)));
    const std::vector<BYTE>& kept = *owned_.back();
    return AddSection(kept.data(), kept.size());
}

bool QnResourceSet::AddSection(const void* bytes, size_t size) {
    if (!bytes) return size == 0;
    const BYTE* p = static_cast<const BYTE*>(bytes);
    bool whole = true;
    size_t pos = 0;
    while (size - pos >= 16) {
        if (std::memcmp(p + pos, kPieceMagic, sizeof kPieceMagic) != 0) {
            // Zeros between pieces are padding; anything else ends the section.
            static constexpr BYTE zeros[8] = {};
            if (std::memcmp(p + pos, zeros, 8) != 0) return false;
            pos += 8;
            continue;
        }
        std::uint64_t length;
        std::memcpy(&length, p + pos + 8, sizeof length);
        if (length > size - pos - 16) return false;
        if (!AddRes(p + pos + 16, static_cast<size_t>(length))) whole = false;
        pos = std::min(size, Align(pos + 16 + static_cast<size_t>(length), 8));
    }
    return whole;
}

const QnResEntry* QnResourceSet::Find(LPCSTR type, LPCSTR name) const {
    FindFault fault;
    return name ? FindEntry(entries_, type, name, false, 0, fault) : nullptr;
}

const QnResEntry* QnResourceSet::Find(LPCSTR type, LPCSTR name, LANGID language) const {
    if (language == 0) return Find(type, name);
    FindFault fault;
    return name ? FindEntry(entries_, type, name, true, language, fault) : nullptr;
}

bool QnResourceSet::FindString(UINT id, std::u16string_view& text) const {
    // Strings come in blocks of 16: string n is entry n % 16 of block n / 16 + 1, each entry a
    // 16-bit length and that many UTF-16 units.
    const WORD n = LOWORD(id);
    const QnResEntry* block = Find(RT_STRING, MAKEINTRESOURCEA((n >> 4) + 1));
    if (!block) return false;
    size_t pos = 0;
    for (unsigned i = 0;; ++i) {
        if (block->size < 2 || pos > block->size - 2) return false;
        const size_t length = Get16(block->data + pos);
        if (length > (block->size - pos - 2) / 2) return false;
        if (i == (n & 15u)) {
            if (length == 0) return false;
            text = std::u16string_view(reinterpret_cast<const char16_t*>(block->data + pos + 2), length);
            return true;
        }
        pos += 2 + 2 * length;
    }
}

// ---- modules ------------------------------------------------------------------------------------

namespace {

struct ElfSection {
    std::uint64_t address;
    std::uint64_t offset;
    std::uint64_t size;
};

bool ReadAt(int fd, void* buffer, size_t size, std::uint64_t offset) {
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (n <= 0) return false;
        out += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// The resource sections of an ELF file, from its section headers. Anything that does not look
// like a 64-bit little-endian ELF file has none.
std::vector<ElfSection> ResourceSections(int fd) {
    std::vector<ElfSection> found;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return found;
    const std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);
    Elf64_Ehdr eh{};
    if (fileSize < sizeof eh || !ReadAt(fd, &eh, sizeof eh, 0)) return found;
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 ||
        eh.e_shstrndx >= eh.e_shnum || eh.e_shoff > fileSize ||
        (fileSize - eh.e_shoff) / sizeof(Elf64_Shdr) < eh.e_shnum)
        return found;
    std::vector<Elf64_Shdr> headers(eh.e_shnum);
    if (!ReadAt(fd, headers.data(), headers.size() * sizeof(Elf64_Shdr), eh.e_shoff)) return found;
    const Elf64_Shdr& names = headers[eh.e_shstrndx];
    if (names.sh_type != SHT_STRTAB || names.sh_offset > fileSize ||
        names.sh_size > fileSize - names.sh_offset || names.sh_size > (1u << 24))
        return found;
    std::string table(static_cast<size_t>(names.sh_size), '\0');
    if (!ReadAt(fd, table.data(), table.size(), names.sh_offset)) return found;
    for (const Elf64_Shdr& sh : headers) {
        if (sh.sh_name >= table.size() || table.size() - sh.sh_name < sizeof kSectionName) continue;
        if (std::memcmp(table.data() + sh.sh_name, kSectionName, sizeof kSectionName) != 0) continue;
        if (sh.sh_type != SHT_PROGBITS || !(sh.sh_flags & SHF_ALLOC)) continue;
        if (sh.sh_offset > fileSize || sh.sh_size > fileSize - sh.sh_offset) continue;
        found.push_back(ElfSection{sh.sh_addr, sh.sh_offset, sh.sh_size});
    }
    return found;
}

// The link map of a module handle. glibc's dlopen handles are the link maps themselves, so the
// handle is compared against the process's list rather than trusted.
link_map* LinkMapOf(HMODULE module) {
    void* self = ::dlopen(nullptr, RTLD_NOW);
    link_map* map = nullptr;
    if (!self || ::dlinfo(self, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
    if (!module || static_cast<void*>(module) == self) return map;
    while (map->l_prev)
        map = map->l_prev;
    for (; map; map = map->l_next)
        if (static_cast<void*>(map) == static_cast<void*>(module)) return map;
    return nullptr;
}

std::string FileOf(const link_map* map) {
    return map->l_name && *map->l_name ? std::string(map->l_name) : std::string("/proc/self/exe");
}

// True when [address, address + size) lies inside a loaded, readable segment of the module.
bool IsMapped(const link_map* map, std::uint64_t address, std::uint64_t size) {
    struct Query {
        ElfW(Addr) base;
        const char* name;
        std::uint64_t address, size;
        bool inside;
    } q{map->l_addr, map->l_name ? map->l_name : "", address, size, false};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* q = static_cast<Query*>(data);
            if (info->dlpi_addr != q->base ||
                std::strcmp(info->dlpi_name ? info->dlpi_name : "", q->name) != 0)
                return 0;
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_R)) continue;
                if (q->address >= ph.p_vaddr && q->size <= ph.p_filesz &&
                    q->address - ph.p_vaddr <= ph.p_filesz - q->size) {
                    q->inside = true;
                    return 1;
                }
            }
            return 1;
        },
        &q);
    return q.inside;
}

struct ModuleKey {
    const void* map;
    ElfW(Addr) base;
    std::string file;
    dev_t device;
    ino_t inode;
    long long modified;
    bool operator==(const ModuleKey&) const = default;
};

std::mutex g_modulesLock;
// Sets are never dropped: resource handles point into them.
std::vector<std::pair<ModuleKey, std::unique_ptr<QnResourceSet>>> g_modules;

std::atomic<HINSTANCE> g_currentResources{nullptr};

} // namespace

const QnResourceSet* QnModuleResources(HMODULE module) {
    const link_map* map = LinkMapOf(module);
    if (!map) return nullptr;
    const std::string file = FileOf(map);
    struct stat st {};
    const bool known = ::stat(file.c_str(), &st) == 0;
    const ModuleKey key{map,
                        map->l_addr,
                        file,
                        known ? st.st_dev : 0,
                        known ? st.st_ino : 0,
                        known ? static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec
                              : 0};

    std::lock_guard<std::mutex> lock(g_modulesLock);
    for (const auto& [k, set] : g_modules)
        if (k == key) return set.get();
    auto set = std::make_unique<QnResourceSet>();
    if (known) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            for (const ElfSection& s : ResourceSections(fd))
                if (IsMapped(map, s.address, s.size))
                    set->AddSection(reinterpret_cast<const void*>(map->l_addr + s.address),
                                    static_cast<size_t>(s.size));
            ::close(fd);
        }
    }
    g_modules.emplace_back(key, std::move(set));
    return g_modules.back().second.get();
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
    return FindResourceExA(module, type, name, 0);
}

HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, LANGID language) {
    const QnResourceSet* set = QnModuleResources(module);
    if (!set) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!type || !name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    FindFault fault;
    const QnResEntry* e = FindEntry(set->Entries(), type, name, language != 0, language, fault);
    if (!e) {
        SetLastError(ErrorOf(fault));
        return nullptr;
    }
    return reinterpret_cast<HRSRC>(const_cast<QnResEntry*>(e));
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
    if (!resource) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return const_cast<BYTE*>(reinterpret_cast<const QnResEntry*>(resource)->data);
}

LPVOID LockResource(HGLOBAL data) {
    return data;
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
    if (!resource) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return reinterpret_cast<const QnResEntry*>(resource)->size;
}

BOOL FreeResource(HGLOBAL) {
    return FALSE;
}

// ---- strings ------------------------------------------------------------------------------------

namespace {

bool FindModuleString(HINSTANCE instance, UINT id, std::u16string_view& text) {
    const QnResourceSet* set = QnModuleResources(instance);
    if (!set) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (!set->FindString(id, text)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return false;
    }
    return true;
}

} // namespace

std::string QnLoadStringA(HINSTANCE instance, UINT id, bool* found) {
    std::u16string_view text;
    const bool ok = FindModuleString(instance, id, text);
    if (found) *found = ok;
    return ok ? QnWideToAnsi(text) : std::string();
}

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax) {
    if (!buffer || bufferMax <= 0) return 0;
    std::u16string_view text;
    if (!FindModuleString(instance, id, text)) {
        buffer[0] = '\0';
        return 0;
    }
    const std::string ansi = QnWideToAnsi(text);
    size_t count = ansi.size();
    if (count > static_cast<size_t>(bufferMax) - 1) {
        // Cut at the last whole character that fits.
        const size_t room = static_cast<size_t>(bufferMax) - 1;
        count = 0;
        while (count < room) {
            const size_t width = IsDBCSLeadByte(static_cast<BYTE>(ansi[count])) ? 2 : 1;
            if (count + width > room) break;
            count += width;
        }
    }
    std::memcpy(buffer, ansi.data(), count);
    buffer[count] = '\0';
    return static_cast<int>(count);
}

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax) {
    if (!buffer || bufferMax < 0) return 0;
    std::u16string_view text;
    const bool ok = FindModuleString(instance, id, text);
    if (bufferMax == 0) {
        *reinterpret_cast<LPCWSTR*>(buffer) = ok ? text.data() : nullptr;
        return ok ? static_cast<int>(text.size()) : 0;
    }
    const size_t count = ok ? std::min(text.size(), static_cast<size_t>(bufferMax) - 1) : 0;
    std::copy_n(text.data(), count, buffer);
    buffer[count] = u'\0';
    return static_cast<int>(count);
}

// ---- the current resource handle ----------------------------------------------------------------

HINSTANCE AfxGetResourceHandle() {
    HINSTANCE current = g_currentResources.load();
    return current ? current : GetModuleHandleA(nullptr);
}

void AfxSetResourceHandle(HINSTANCE instance) {
    g_currentResources.store(instance);
}

const QnResourceSet* QnFileResources(LPCSTR fileName, std::unique_ptr<QnResourceSet>& holder) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::string native = QnNativePath(fileName);
    struct stat st {};
    if (native.empty() || ::stat(native.c_str(), &st) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    const QnResourceSet* set = nullptr;
    // A loaded module is read in memory.
    if (link_map* map = LinkMapOf(nullptr)) {
        for (; map && !set; map = map->l_next) {
            struct stat ms {};
            if (::stat(FileOf(map).c_str(), &ms) == 0 && ms.st_dev == st.st_dev && ms.st_ino == st.st_ino)
                set = QnModuleResources(reinterpret_cast<HMODULE>(map));
        }
    }
    if (!set) {
        holder = std::make_unique<QnResourceSet>();
        const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            SetLastError(QnWin32ErrorFromErrno(errno));
            return nullptr;
        }
        for (const ElfSection& s : ResourceSections(fd)) {
            std::vector<BYTE> bytes(static_cast<size_t>(s.size));
            if (ReadAt(fd, bytes.data(), bytes.size(), s.offset)) holder->AddSectionCopy(std::move(bytes));
        }
        ::close(fd);
        set = holder.get();
    }
    return set;
}

// ---- version information ------------------------------------------------------------------------

namespace {

// Marks the second half of a block that GetFileVersionInfoA filled: VerQueryValueA writes its ANSI
// texts there and nowhere else.
constexpr BYTE kAnsiAreaMark[4] = {'Q', 'N', 'V', 'A'};

// The first version resource of a file. `holder` keeps a set read from a file that is not loaded.
const QnResEntry* VersionResourceOf(LPCSTR fileName, std::unique_ptr<QnResourceSet>& holder) {
    const QnResourceSet* set = QnFileResources(fileName, holder);
    if (!set) return nullptr;
    FindFault fault;
    const QnResEntry* e = FindEntry(set->Entries(), MAKEINTRESOURCEA(kVersionType), nullptr, false, 0, fault);
    if (!e) SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return e;
}

} // namespace

DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle) {
    if (handle) *handle = 0;
    std::unique_ptr<QnResourceSet> holder;
    const QnResEntry* e = VersionResourceOf(fileName, holder);
    if (!e) return 0;
    if (e->size < 6) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return 0;
    }
    // The block, then as much again for the ANSI copies of its texts.
    return static_cast<DWORD>(2 * Align(e->size, 4));
}

BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD, DWORD length, LPVOID data) {
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::unique_ptr<QnResourceSet> holder;
    const QnResEntry* e = VersionResourceOf(fileName, holder);
    if (!e) return FALSE;
    // The first half holds the block, cut to what fits; the second mirrors it for ANSI texts.
    const size_t half = std::min<size_t>(Align(e->size, 4), length / 2 / 4 * 4);
    if (half < 8) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    BYTE* out = static_cast<BYTE*>(data);
    std::memset(out, 0, 2 * half);
    std::memcpy(out, e->data, std::min<size_t>(e->size, half));
    const WORD rootLength = static_cast<WORD>(std::min<size_t>({Get16(out), e->size, half}));
    std::memcpy(out, &rootLength, sizeof rootLength);
    std::memcpy(out + Align(rootLength, 4), kAnsiAreaMark, sizeof kAnsiAreaMark);
    return TRUE;
}

namespace {

// One node of a version block: length, value length, type (1 text, 0 binary), key, value,
// children; each part starts at a 32-bit boundary of the block.
struct VersionNode {
    size_t begin = 0, end = 0;
    std::u16string key;
    size_t value = 0, valueBytes = 0;
    bool text = false;
    size_t children = 0;
};

bool ReadVersionNode(const BYTE* base, size_t at, size_t limit, VersionNode& node) {
    if (limit < 6 || at > limit - 6) return false;
    const WORD length = Get16(base + at);
    if (length < 6 || length > limit - at) return false;
    node.begin = at;
    node.end = at + length;
    const WORD valueLength = Get16(base + at + 2);
    node.text = Get16(base + at + 4) == 1;
    size_t pos = at + 6;
    node.key.clear();
    for (;;) {
        if (pos > node.end - 2 || node.end < 2) return false;
        const WORD c = Get16(base + pos);
        pos += 2;
        if (c == 0) break;
        node.key.push_back(static_cast<char16_t>(c));
    }
    node.value = std::min(Align(pos, 4), node.end);
    node.valueBytes = std::min<size_t>(node.text ? 2u * valueLength : valueLength, node.end - node.value);
    node.children = std::min(Align(node.value + node.valueBytes, 4), node.end);
    return true;
}

} // namespace

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length) {
    if (!block || !subBlock || !buffer) return FALSE;
    const BYTE* base = static_cast<const BYTE*>(block);
    const size_t rootLength = Get16(base);
    VersionNode node;
    if (!ReadVersionNode(base, 0, rootLength, node)) return FALSE;

    std::string path(subBlock);
    size_t start = 0;
    while (start <= path.size()) {
        size_t stop = path.find('\\', start);
        if (stop == std::string::npos) stop = path.size();
        if (stop > start) {
            const std::u16string part = QnAnsiToWide(std::string_view(path).substr(start, stop - start));
            VersionNode child;
            bool found = false;
            for (size_t at = node.children; at < node.end;) {
                if (!ReadVersionNode(base, at, node.end, child)) break;
                if (EqualNoCase(child.key, part)) {
                    found = true;
                    break;
                }
                at = Align(child.end, 4);
            }
            if (!found) return FALSE;
            node = child;
        }
        start = stop + 1;
    }

    if (!node.text || node.valueBytes == 0) {
        *buffer = const_cast<BYTE*>(base + node.value);
        if (length) *length = static_cast<UINT>(node.valueBytes);
        return TRUE;
    }
    // A text: its ANSI copy goes to the mirror of its place in the second half.
    BYTE* area = const_cast<BYTE*>(base) + Align(rootLength, 4);
    if (std::memcmp(area, kAnsiAreaMark, sizeof kAnsiAreaMark) != 0) return FALSE;
    std::u16string_view wide(reinterpret_cast<const char16_t*>(base + node.value), node.valueBytes / 2);
    wide = wide.substr(0, wide.find(u'\0'));
    const std::string ansi = QnWideToAnsi(wide);
    const size_t copied = std::min(ansi.size(), node.valueBytes - 1);
    char* out = reinterpret_cast<char*>(area + node.value);
    std::memcpy(out, ansi.data(), copied);
    out[copied] = '\0';
    *buffer = out;
    if (length) *length = static_cast<UINT>(copied + 1);
    return TRUE;
}
