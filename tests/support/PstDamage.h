// Damage made to order in a copy of an Outlook data file (Unicode format, permutation encoding),
// for the tests of what the readers make of it: the node and block indexes walked from the
// header, a node's data block found, changed and, where a value inside it is changed, decoded and
// encoded again. Independent of the provider's own reading of the file.
#pragma once

#include <cstdint>
#include <string>

namespace qntest::pst {

inline std::uint64_t Le(const std::string& s, size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int k = bytes - 1; k >= 0; --k)
        v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<size_t>(k)]);
    return v;
}

// The file offset of the leaf entry for `key` in the index whose root page is at `page`
// (node index: 32-byte entries, 4-byte keys; block index: 24-byte entries, 8-byte keys); 0 when
// it is not there.
inline size_t IndexEntry(const std::string& file, size_t page, std::uint64_t key, int keyBytes,
                         int depth = 0) {
    if (depth > 8 || page + 512 > file.size()) return 0;
    const size_t count = static_cast<unsigned char>(file[page + 488]);
    const size_t size = static_cast<unsigned char>(file[page + 490]);
    const int level = static_cast<unsigned char>(file[page + 491]);
    for (size_t k = 0; k < count; ++k) {
        const size_t at = page + k * size;
        if (level > 0) {
            // Entries hold the first key below them: the last one not above `key` leads to it.
            const bool last = k + 1 == count || Le(file, page + (k + 1) * size, keyBytes) > key;
            if (Le(file, at, keyBytes) <= key && last)
                return IndexEntry(file, Le(file, at + 16, 8), key, keyBytes, depth + 1);
        } else if ((Le(file, at, keyBytes) & ~std::uint64_t{keyBytes == 8}) == key) {
            return at;
        }
    }
    return 0;
}

// Where the node-index entry of `node` is (its parent's id at +24), 0 when nowhere.
inline size_t NodeEntry(const std::string& file, std::uint32_t node) {
    return IndexEntry(file, Le(file, 224, 8), node, 4);
}

// The offset and size of the (first) data block of `node`; false when the file has none.
inline bool NodeBlock(const std::string& file, std::uint32_t node, size_t& offset, size_t& size) {
    const size_t entry = NodeEntry(file, node);
    if (!entry) return false;
    const size_t block = IndexEntry(file, Le(file, 240, 8), Le(file, entry + 8, 8) & ~std::uint64_t{1}, 8);
    if (!block) return false;
    offset = Le(file, block + 8, 8);
    size = Le(file, block + 16, 2);
    return offset + size <= file.size();
}

// The permutation that decodes a data block ([MS-PST] 5.1).
inline const unsigned char* DecodeTable() {
    static const unsigned char table[256] = {
        0x47, 0xF1, 0xB4, 0xE6, 0x0B, 0x6A, 0x72, 0x48, 0x85, 0x4E, 0x9E, 0xEB, 0xE2, 0xF8, 0x94, 0x53,
        0xE0, 0xBB, 0xA0, 0x02, 0xE8, 0x5A, 0x09, 0xAB, 0xDB, 0xE3, 0xBA, 0xC6, 0x7C, 0xC3, 0x10, 0xDD,
        0x39, 0x05, 0x96, 0x30, 0xF5, 0x37, 0x60, 0x82, 0x8C, 0xC9, 0x13, 0x4A, 0x6B, 0x1D, 0xF3, 0xFB,
        0x8F, 0x26, 0x97, 0xCA, 0x91, 0x17, 0x01, 0xC4, 0x32, 0x2D, 0x6E, 0x31, 0x95, 0xFF, 0xD9, 0x23,
        0xD1, 0x00, 0x5E, 0x79, 0xDC, 0x44, 0x3B, 0x1A, 0x28, 0xC5, 0x61, 0x57, 0x20, 0x90, 0x3D, 0x83,
        0xB9, 0x43, 0xBE, 0x67, 0xD2, 0x46, 0x42, 0x76, 0xC0, 0x6D, 0x5B, 0x7E, 0xB2, 0x0F, 0x16, 0x29,
        0x3C, 0xA9, 0x03, 0x54, 0x0D, 0xDA, 0x5D, 0xDF, 0xF6, 0xB7, 0xC7, 0x62, 0xCD, 0x8D, 0x06, 0xD3,
        0x69, 0x5C, 0x86, 0xD6, 0x14, 0xF7, 0xA5, 0x66, 0x75, 0xAC, 0xB1, 0xE9, 0x45, 0x21, 0x70, 0x0C,
        0x87, 0x9F, 0x74, 0xA4, 0x22, 0x4C, 0x6F, 0xBF, 0x1F, 0x56, 0xAA, 0x2E, 0xB3, 0x78, 0x33, 0x50,
        0xB0, 0xA3, 0x92, 0xBC, 0xCF, 0x19, 0x1C, 0xA7, 0x63, 0xCB, 0x1E, 0x4D, 0x3E, 0x4B, 0x1B, 0x9B,
        0x4F, 0xE7, 0xF0, 0xEE, 0xAD, 0x3A, 0xB5, 0x59, 0x04, 0xEA, 0x40, 0x55, 0x25, 0x51, 0xE5, 0x7A,
        0x89, 0x38, 0x68, 0x52, 0x7B, 0xFC, 0x27, 0xAE, 0xD7, 0xBD, 0xFA, 0x07, 0xF4, 0xCC, 0x8E, 0x5F,
        0xEF, 0x35, 0x9C, 0x84, 0x2B, 0x15, 0xD5, 0x77, 0x34, 0x49, 0xB6, 0x12, 0x0A, 0x7F, 0x71, 0x88,
        0xFD, 0x9D, 0x18, 0x41, 0x7D, 0x93, 0xD8, 0x58, 0x2C, 0xCE, 0xFE, 0x24, 0xAF, 0xDE, 0xB8, 0x36,
        0xC8, 0xA1, 0x80, 0xA6, 0x99, 0x98, 0xA8, 0x2F, 0x0E, 0x81, 0x65, 0x73, 0xE4, 0xC2, 0xA2, 0x8A,
        0xD4, 0xE1, 0x11, 0xD0, 0x08, 0x8B, 0x2A, 0xF2, 0xED, 0x9A, 0x64, 0x3F, 0xC1, 0x6C, 0xF9, 0xEC};
    return table;
}

// The bytes of a data block decoded, or encoded back.
inline std::string Decoded(std::string bytes) {
    for (char& c : bytes)
        c = static_cast<char>(DecodeTable()[static_cast<unsigned char>(c)]);
    return bytes;
}
inline std::string Encoded(std::string bytes) {
    unsigned char encode[256];
    for (int k = 0; k < 256; ++k)
        encode[DecodeTable()[k]] = static_cast<unsigned char>(k);
    for (char& c : bytes)
        c = static_cast<char>(encode[static_cast<unsigned char>(c)]);
    return bytes;
}

// Changes one bit of the heap header of `node`'s data: its table or context can no longer be read.
inline bool BreakNode(std::string& file, std::uint32_t node) {
    size_t offset = 0, size = 0;
    if (!NodeBlock(file, node, offset, size) || size < 4) return false;
    file[offset + 2] = static_cast<char>(file[offset + 2] ^ 0x01);
    return true;
}

// Gives the property record (id, type) of `node`'s property context the type 0x0000, which no
// reader knows: the record's value becomes unreadable, the other records stay as they were.
inline bool BreakRecord(std::string& file, std::uint32_t node, std::uint16_t id, std::uint16_t type) {
    size_t offset = 0, size = 0;
    if (!NodeBlock(file, node, offset, size)) return false;
    std::string plain = Decoded(file.substr(offset, size));
    const std::string record{static_cast<char>(id & 0xFF), static_cast<char>(id >> 8),
                             static_cast<char>(type & 0xFF), static_cast<char>(type >> 8)};
    const size_t at = plain.find(record);
    if (at == std::string::npos) return false;
    plain[at + 2] = plain[at + 3] = 0;
    file.replace(offset, size, Encoded(plain));
    return true;
}

// Moves `node` under another parent in the node index (the folder's own list left as it was).
inline bool Reparent(std::string& file, std::uint32_t node, std::uint32_t parent) {
    const size_t entry = NodeEntry(file, node);
    if (!entry) return false;
    for (int k = 0; k < 4; ++k)
        file[entry + 24 + static_cast<size_t>(k)] = static_cast<char>((parent >> (8 * k)) & 0xFF);
    return true;
}

} // namespace qntest::pst
