// Resources of a module: the ".res" records that the build links into the module's section
// ".qnrsrc", found through the module's ELF section headers.
#include "platform/win/WinResource.h"

#include <atomic>
#include <cerrno>
#include <mutex>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win/ResInternal.h"
#include "platform/win/WinBase.h"

using namespace qnres;

namespace {

constexpr char kSectionName[] = ".qnrsrc";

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
    return QnNativeFileResources(QnNativePath(fileName), holder);
}

const QnResourceSet* QnNativeFileResources(const std::string& native,
                                           std::unique_ptr<QnResourceSet>& holder) {
    struct stat st {};
    if (native.empty() || ::stat(native.c_str(), &st) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // A folder, a pipe or a device holds no resources (and a pipe's open would wait for a writer).
    if (!S_ISREG(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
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
        const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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
