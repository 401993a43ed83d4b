// Version information: any bytes as the version resource of a module file, read as the about box
// and the export dialog read the add-in's own (GetFileVersionInfoSizeA, GetFileVersionInfoA into a
// buffer of exactly that size, VerQueryValueA). Every value a query gives must lie inside that
// buffer; the buffer is also queried after it was cut to half and to 8 bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win/WinBase.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinResource.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "\n==qnfuzz== check failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

void Put16(std::string& out, uint16_t v) {
    out.append(reinterpret_cast<const char*>(&v), 2);
}
void Put32(std::string& out, uint32_t v) {
    out.append(reinterpret_cast<const char*>(&v), 4);
}

// A ".res" image with one version resource (type 16, name 1) holding `block`.
std::string VersionRecord(const std::string& block) {
    std::string res;
    Put32(res, 0); // the empty record every file opens with
    Put32(res, 32);
    Put32(res, 0xFFFF);
    Put32(res, 0xFFFF);
    res += std::string(16, '\0');
    Put32(res, static_cast<uint32_t>(block.size()));
    Put32(res, 32);
    Put16(res, 0xFFFF);
    Put16(res, 16);
    Put16(res, 0xFFFF);
    Put16(res, 1);
    Put32(res, 0);      // DataVersion
    Put16(res, 0x1030); // MemoryFlags
    Put16(res, 0x0409); // LanguageId
    Put32(res, 0);      // Version
    Put32(res, 0);      // Characteristics
    res += block;
    return res;
}

// A module file reduced to what the resource reader looks at: an ELF header, the section names
// and one resource section holding `res` as its only piece.
std::string Module(const std::string& res) {
    const std::string names = std::string("\0.shstrtab\0.qnrsrc\0", 19);
    std::string piece = "QNRSRC01";
    const uint64_t length = res.size();
    piece.append(reinterpret_cast<const char*>(&length), sizeof length);
    piece += res;
    Elf64_Ehdr eh{};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ELFCLASS64;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = ET_DYN;
    eh.e_machine = EM_X86_64;
    eh.e_version = EV_CURRENT;
    eh.e_ehsize = sizeof eh;
    eh.e_shentsize = sizeof(Elf64_Shdr);
    eh.e_shnum = 3;
    eh.e_shstrndx = 1;
    const uint64_t namesAt = sizeof eh, pieceAt = (namesAt + names.size() + 7) / 8 * 8;
    eh.e_shoff = (pieceAt + piece.size() + 7) / 8 * 8;
    Elf64_Shdr sh[3]{};
    sh[1].sh_name = 1;
    sh[1].sh_type = SHT_STRTAB;
    sh[1].sh_offset = namesAt;
    sh[1].sh_size = names.size();
    sh[2].sh_name = 11;
    sh[2].sh_type = SHT_PROGBITS;
    sh[2].sh_flags = SHF_ALLOC;
    sh[2].sh_offset = pieceAt;
    sh[2].sh_size = piece.size();
    std::string file(reinterpret_cast<const char*>(&eh), sizeof eh);
    file += names;
    file.resize(pieceAt, '\0');
    file += piece;
    file.resize(eh.e_shoff, '\0');
    file.append(reinterpret_cast<const char*>(sh), sizeof sh);
    return file;
}

const std::string& ModulePath() {
    static const std::string path = [] {
        char pattern[] = "/tmp/qnfuzz-version-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made) Fail("no sandbox folder");
        return std::string(made) + "/ResEN.dll";
    }();
    return path;
}

// Every query the add-in makes, and some that walk further.
void Query(const BYTE* buffer, size_t size) {
    static const char* const paths[] = {"\\",
                                        "\\VarFileInfo\\Translation",
                                        "\\StringFileInfo\\040904b0\\ProductVersion",
                                        "\\StringFileInfo\\040904B0\\FileVersion",
                                        "\\StringFileInfo\\041504e2\\FileDescription",
                                        "\\StringFileInfo",
                                        "\\\\x\\\\",
                                        ""};
    for (const char* path : paths) {
        LPVOID value = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(buffer, path, &value, &length)) continue;
        const BYTE* p = static_cast<const BYTE*>(value);
        if (p < buffer || p > buffer + size || length > static_cast<size_t>(buffer + size - p))
            Fail(std::string("a value out of the buffer for ") + path);
        unsigned sum = 0;
        for (UINT k = 0; k < length; ++k)
            sum += p[k];
        if (sum == 0xFFFFFFFFu) std::fputc(' ', stderr);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string block(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(ModulePath(), std::ios::binary | std::ios::trunc);
        const std::string file = Module(VersionRecord(block));
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
    }
    const char* path = ModulePath().c_str();
    DWORD handle = 0;
    const DWORD needed = GetFileVersionInfoSizeA(path, &handle);
    if (needed == 0) return 0;
    for (DWORD length : {needed, needed / 2, DWORD{8}}) {
        // A buffer of exactly that size, so that any read past it is caught.
        std::vector<BYTE> buffer(length);
        if (!GetFileVersionInfoA(path, 0, length, buffer.data())) continue;
        Query(buffer.data(), buffer.size());
    }
    return 0;
}
