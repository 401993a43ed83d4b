// The layers of the file, bottom up: the file's sections and their allocation maps, blocks and
// their index, data trees and subnode trees, nodes and their index; heaps on nodes, BTrees on
// heaps, property contexts and table contexts; folders, messages, the name map and the store.
#include "PstWriter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace qntest::pstw {

namespace {

// Region 0 begins here, and OpenRegion and Mark count from it. The space below is left for the
// header, which Finish writes at offset 0.
constexpr std::uint64_t kFirstAMap = 0x4400;
// 496 bytes of 8 bits, one bit for 64 bytes of file, which makes 253,952 bytes.
constexpr std::uint64_t kRegion = 496 * 8 * 64; // bytes that one allocation map covers
// Size of the map pages and index pages, and also the alignment that index pages are allocated
// with.
constexpr size_t kPage = 512;
// The 16 bytes taken off are the trailer that WriteBlock puts at the block's end, so a full block
// takes 8192 bytes on disk.
constexpr size_t kMaxData = 8192 - 16; // data bytes of the largest block
// Values up to this size go into a heap and longer ones into a subnode. BuildBth also cuts its
// leaves and index nodes to it, so such an item fits into an empty heap block.
constexpr size_t kMaxHeapItem = 3580;
// An 8-byte header leaves 8168 bytes, so 1021 ids of 8 bytes fit.
constexpr size_t kXEntries = (kMaxData - 8) / 8;   // block ids in one XBLOCK
// 8168 / 24 gives 340 entries of node id, data id and subnode id.
constexpr size_t kSlEntries = (kMaxData - 8) / 24; // entries of one SLBLOCK
// 8168 / 16 gives 510 entries of first node id and leaf block id.
constexpr size_t kSiEntries = (kMaxData - 8) / 16; // entries of one SIBLOCK

// Node ids of the store's own nodes.
constexpr std::uint32_t kNidStore = 0x21, kNidNameMap = 0x61, kNidRoot = 0x122;
constexpr std::uint32_t kNidRecipients = 0x692, kNidAttachments = 0x671;
// Shifted left by five with type 0x02 added, this makes 0x8022 the first folder id that AddFolder
// hands out.
constexpr std::uint32_t kFirstFolderIndex = 0x401;
constexpr std::uint32_t kFirstMessageIndex = 0x10000; // above every folder's nodes in id order

constexpr std::uint32_t NidType(std::uint32_t nid) {
    return nid & 0x1F;
}
// Keeps a node's index and swaps its low five type bits. The tables of folder 0x8022 get their ids
// this way: 0x802D, 0x802E and 0x802F.
constexpr std::uint32_t WithType(std::uint32_t nid, std::uint32_t type) {
    return (nid & ~0x1Fu) | type;
}

// Writes the low 16 bits of v, low byte first, over bytes that must already exist; the string is
// not grown. Put32 and Put64 build on it and share that rule.
void Put16(std::string& s, size_t at, std::uint32_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, size_t at, std::uint32_t v) {
    Put16(s, at, v & 0xFFFF);
    Put16(s, at + 2, v >> 16);
}
void Put64(std::string& s, size_t at, std::uint64_t v) {
    Put32(s, at, static_cast<std::uint32_t>(v));
    Put32(s, at + 4, static_cast<std::uint32_t>(v >> 32));
}
// Grows the string first and then writes into the new bytes. Bits of v above the sixteenth are
// dropped, so callers must pass values that fit.
void App16(std::string& s, std::uint32_t v) {
    s.resize(s.size() + 2);
    Put16(s, s.size() - 2, v);
}
void App32(std::string& s, std::uint32_t v) {
    s.resize(s.size() + 4);
    Put32(s, s.size() - 4, v);
}
void App64(std::string& s, std::uint64_t v) {
    s.resize(s.size() + 8);
    Put64(s, s.size() - 8, v);
}
// Reads from the highest byte down so that each shift makes room for the next lower one. Four
// bytes must exist from `at` on.
std::uint32_t Get32(const std::string& s, size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k)
        v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<size_t>(k)]);
    return v;
}

// The table is built on the first call and shared from then on.
const std::array<std::uint32_t, 256>& CrcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // Eight steps handle the eight bits of the index, lowest bit first, which is why the
            // polynomial stands in its bit-reversed form.
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// The permutation of "compressible" encoding, from its published decoding table.
const std::array<unsigned char, 256>& EncodeTable() {
    static const unsigned char decode[256] = {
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
    // Inverts the decoding table by storing k at position decode[k], so a reader that applies the
    // decoding table gets the written bytes back. This needs the table to hold each byte value
    // once.
    static const std::array<unsigned char, 256> encode = [] {
        std::array<unsigned char, 256> e{};
        for (int k = 0; k < 256; ++k)
            e[decode[k]] = static_cast<unsigned char>(k);
        return e;
    }();
    return encode;
}

// Ties a block or page to its place: offset and id are xored, then the upper half is folded onto
// the lower. For offset 0x14600 and id 4 the xor is 0x14604, and folding in the 1 gives 0x4605.
std::uint16_t Sig(std::uint64_t ib, std::uint64_t bid) {
    ib ^= bid;
    return static_cast<std::uint16_t>((ib >> 16) ^ ib);
}

// Rounds v up to a multiple of a, which may be any number above zero. Align(116, 64) is 128, and a
// value already on a multiple stays as it is.
size_t Align(size_t v, size_t a) {
    return (v + a - 1) / a * a;
}

// Types whose value sits in the 4-byte field of a property context's record. The 8-byte types are
// missing on purpose: they have a fixed size in a table row, but here they must go through the
// heap.
bool FixedInRecord(std::uint16_t type) {
    return type == kI2 || type == kI4 || type == kBool || type == 0x0004 || type == 0x000A;
}

// The size a value of a fixed-size type takes in a table's row; 0 for variable-size types,
// which take a 4-byte heap-or-node id.
size_t FixedSize(std::uint16_t type) {
    switch (type) {
    case kI2:
        return 2;
    case kI4:
    case 0x0004:
    case 0x000A:
        return 4;
    case kBool:
        return 1;
    case kDouble:
    case kI8:
    case kTime:
    case 0x0006:
    case 0x0007:
        return 8;
    default:
        return 0;
    }
}

// Maps free space to a 4-bit level, the index of the first bound that is reached: 300 free bytes
// miss 512 but reach 256 and give 9. Below 8 bytes the level is 15. Heap::Finish packs two levels
// into a byte, so the result must stay under 16.
std::uint8_t FillLevel(size_t freeBytes) {
    static const size_t bounds[] = {3584, 2560, 2048, 1792, 1536, 1280, 1024, 768,
                                    512,  256,  128,  64,   32,   16,   8};
    for (std::uint8_t k = 0; k < 15; ++k)
        if (freeBytes >= bounds[k]) return k;
    return 15;
}

} // namespace

// Starts from the caller's crc and returns the register as it stands, without the inversions of
// the common CRC-32. Passing the result for one piece as the start of the next therefore gives the
// value of both joined.
std::uint32_t Crc(const void* data, size_t size, std::uint32_t crc) {
    const auto& t = CrcTable();
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t k = 0; k < size; ++k)
        crc = t[(crc ^ p[k]) & 0xFF] ^ (crc >> 8);
    return crc;
}

// Converts to little-endian UTF-16 without a terminator. The lead byte decides the length of a
// sequence; following bytes are masked but not checked. A lead byte whose sequence would run past
// the end is taken alone as one code unit.
std::string Utf16(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size() * 2);
    for (size_t k = 0; k < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[k]);
        std::uint32_t cp = c;
        size_t n = 1;
        if (c >= 0xF0 && k + 3 < utf8.size() + 0) {
            cp = ((c & 0x07u) << 18) | ((utf8[k + 1] & 0x3Fu) << 12) | ((utf8[k + 2] & 0x3Fu) << 6) |
                 (utf8[k + 3] & 0x3Fu);
            n = 4;
        } else if (c >= 0xE0 && k + 2 < utf8.size()) {
            cp = ((c & 0x0Fu) << 12) | ((utf8[k + 1] & 0x3Fu) << 6) | (utf8[k + 2] & 0x3Fu);
            n = 3;
        } else if (c >= 0xC0 && k + 1 < utf8.size()) {
            cp = ((c & 0x1Fu) << 6) | (utf8[k + 1] & 0x3Fu);
            n = 2;
        }
        k += n;
        // Code points above the 16-bit range need a surrogate pair. U+1F600 less 0x10000 is
        // 0xF600, whose upper bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            App16(out, 0xD800 + (cp >> 10));
            App16(out, 0xDC00 + (cp & 0x3FF));
        } else {
            App16(out, cp);
        }
    }
    return out;
}

// The first three fields are stored low byte first, but the last eight bytes keep the order in
// which they are written, so d4be goes out from its top byte down.
std::string GuidBytes(std::uint32_t d1, std::uint16_t d2, std::uint16_t d3, std::uint64_t d4be) {
    std::string g;
    App32(g, d1);
    App16(g, d2);
    App16(g, d3);
    for (int k = 7; k >= 0; --k)
        g.push_back(static_cast<char>((d4be >> (8 * k)) & 0xFF));
    return g;
}

// This set and the next have the fixed indexes 1 and 2 in the name map. The others are listed in
// its GUID stream and numbered from 3 in order of first use.
const std::string kPsMapi = GuidBytes(0x00020328, 0, 0, 0xC000000000000046ull);
const std::string kPsPublicStrings = GuidBytes(0x00020329, 0, 0, 0xC000000000000046ull);
const std::string kPsetidAppointment = GuidBytes(0x00062002, 0, 0, 0xC000000000000046ull);
const std::string kPsetidTask = GuidBytes(0x00062003, 0, 0, 0xC000000000000046ull);
const std::string kPsetidAddress = GuidBytes(0x00062004, 0, 0, 0xC000000000000046ull);
const std::string kPsetidCommon = GuidBytes(0x00062008, 0, 0, 0xC000000000000046ull);

// Two names are the same for the map in State only when set, string and number all agree. Numeric
// names have an empty string and so differ by id.
bool Name::operator<(const Name& o) const {
    return std::tie(guid, name, id) < std::tie(o.guid, o.name, o.id);
}

// Keeps at most one value for a property id, whatever its type: setting 0x3001 as a number after a
// string replaces the string. WritePropertyContext relies on this, because its BTree is keyed by
// the id alone.
Props& Props::Raw(std::uint32_t tag, std::string data) {
    for (Prop& p : list_)
        if (p.tag >> 16 == tag >> 16) {
            p = Prop{tag, std::move(data)};
            return *this;
        }
    list_.push_back(Prop{tag, std::move(data)});
    return *this;
}
// The cast to unsigned keeps the two's complement bits, so -1 is stored as FF FF.
Props& Props::I2(std::uint16_t id, std::int16_t v) {
    std::string d;
    App16(d, static_cast<std::uint16_t>(v));
    return Raw(Tag(id, kI2), d);
}
Props& Props::I4(std::uint16_t id, std::int32_t v) {
    std::string d;
    App32(d, static_cast<std::uint32_t>(v));
    return Raw(Tag(id, kI4), d);
}
// Stored as a single byte. A table row uses it as it is, while a property context widens it to
// four.
Props& Props::Bool(std::uint16_t id, bool v) {
    return Raw(Tag(id, kBool), std::string(1, v ? '\1' : '\0'));
}
// Copies the bits of the double unchanged instead of converting the number.
Props& Props::Double(std::uint16_t id, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    std::string d;
    App64(d, bits);
    return Raw(Tag(id, kDouble), d);
}
Props& Props::I8(std::uint16_t id, std::int64_t v) {
    std::string d;
    App64(d, static_cast<std::uint64_t>(v));
    return Raw(Tag(id, kI8), d);
}
// The count is stored as given; no conversion from another clock takes place here.
Props& Props::Time(std::uint16_t id, std::uint64_t filetime) {
    std::string d;
    App64(d, filetime);
    return Raw(Tag(id, kTime), d);
}
// An empty string gives empty data, which is still a property but is later stored with the id 0
// instead of a heap item.
Props& Props::Str(std::uint16_t id, const std::string& utf8) {
    return Raw(Tag(id, kUnicode), Utf16(utf8));
}
Props& Props::Bin(std::uint16_t id, const std::string& bytes) {
    return Raw(Tag(id, kBinary), bytes);
}
Props& Props::MvStr(std::uint16_t id, const std::vector<std::string>& utf8) {
    // A count, the offset of each value from the start, then the values.
    std::string d;
    App32(d, static_cast<std::uint32_t>(utf8.size()));
    std::vector<std::string> values;
    for (const std::string& s : utf8)
        values.push_back(Utf16(s));
    // The first value starts behind the count and the offsets. For "ab" and "c" that is 4 + 2 * 4
    // = 12, and the second starts at 16 because "ab" takes four bytes.
    std::uint32_t at = static_cast<std::uint32_t>(4 + 4 * values.size());
    for (const std::string& v : values) {
        App32(d, at);
        at += static_cast<std::uint32_t>(v.size());
    }
    for (const std::string& v : values)
        d += v;
    return Raw(Tag(id, kMvUnicode), d);
}
// Matches the whole tag, type included, unlike Raw, which compares the id alone. The pointer leads
// into the list, so a later setter call can invalidate it.
const Prop* Props::Find(std::uint32_t tag) const {
    for (const Prop& p : list_)
        if (p.tag == tag) return &p;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------

struct SubEntry {
    std::uint32_t nid;
    // Block ids of the data tree and the subnode tree; 0 stands for none.
    std::uint64_t data, sub;
};

// The lower layers: it hands out file space, writes blocks and pages, and collects the entries of
// both indexes. Space is given out strictly forward and never returned. Heaps and tables call it
// while they fill, so most data reaches the disk before Finish.
struct Writer::Impl {
    // -1 means no open file. The destructor tests for it, and Finish sets it again after closing.
    int fd = -1;
    // Once set it stays set. Writing goes on regardless, and the caller learns of the failure from
    // the result of Finish.
    bool failed = false;
    bool permute = false;
    std::uint64_t cursor = 0; // the next free byte of the current section
    // Block ids grow by four because their two lowest bits are kept free for flags. Index pages
    // count by one in a sequence of their own.
    std::uint64_t nextBid = 4, nextPageBid = 1;
    // Bytes handed over by completed Write calls, maps and header included. This is not the file's
    // length, since gaps are never written.
    std::uint64_t written = 0;

    // The current section: its index, its allocation bits, its deprecated map pages.
    std::uint64_t region = 0;
    // One bit for each 64-byte slot of the current region, highest bit of a byte first; a set bit
    // means used.
    std::string bits;
    // Free bytes summed over the closed regions. It is complete only after the last CloseRegion,
    // and then goes into the header.
    std::uint64_t amapFree = 0;
    std::vector<std::uint8_t> longestFree; // per section, for the free maps
    // Offsets set aside by OpenRegion. Finish fills the pages, because the free maps describe
    // regions that come after them.
    std::vector<std::uint64_t> fmapPages, fpmapPages;

    // Points to a finished index page: the first key on it, the page's id and its file offset.
    struct BtEntry {
        std::uint64_t key, bid, ib;
    };
    // Block index: leaf entries waiting for their page; the pages written, for the upper levels.
    std::string bbtLeaf;
    size_t bbtLeafCount = 0;
    std::uint64_t bbtLeafKey = 0;
    std::vector<BtEntry> bbtPages;
    // Node index: the store's, folders' and templates' nodes in memory; messages' streamed.
    std::map<std::uint32_t, SubEntry> special;
    std::map<std::uint32_t, std::uint32_t> specialParent;
    std::string nbtLeaf;
    size_t nbtLeafCount = 0;
    std::uint64_t nbtLeafKey = 0;
    std::vector<BtEntry> nbtPages;
    std::uint32_t lastMessageNid = 0;

    // ---- sections and allocation ----
    static std::uint64_t RegionStart(std::uint64_t r) { return kFirstAMap + r * kRegion; }

    // A short write is continued from where it stopped. A result of zero or less marks the whole
    // file as failed, and the bytes of that call are not counted.
    void Write(std::uint64_t at, const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
            if (n <= 0) {
                failed = true;
                return;
            }
            done += static_cast<size_t>(n);
        }
        written += bytes.size();
    }

    // Sets the bits of a stretch that must lie in the current region and consist of whole 64-byte
    // slots. In region 0, offset 0x4800 and size 128 give slots 16 and 17, so byte 2 of the map
    // becomes 0xC0.
    void Mark(std::uint64_t at, std::uint64_t size) {
        const std::uint64_t first = (at - RegionStart(region)) / 64, count = size / 64;
        for (std::uint64_t k = first; k < first + count; ++k)
            bits[k / 8] = static_cast<char>(bits[k / 8] | (0x80 >> (k % 8)));
    }

    // Starts an empty map and sets aside the map pages at the region's front. They are marked as
    // used themselves, so no block can land on them. In region 0 two pages are reserved and the
    // cursor ends at 0x4800.
    void OpenRegion(std::uint64_t r) {
        // Must be set before Mark runs, which counts slots from the start of this region.
        region = r;
        bits.assign(496, '\0');
        cursor = RegionStart(r);
        // The allocation map, and on their intervals the deprecated page and free maps.
        std::uint64_t reserved = kPage;
        // This page must directly follow the allocation map, because CloseRegion writes it at
        // start + kPage.
        if (r % 8 == 0) reserved += kPage;
        // A free map has one byte for a region and 496 of them, so the pages fall due in regions
        // 128, 624, 1120 and so on.
        if (r >= 128 && (r - 128) % 496 == 0) {
            fmapPages.push_back(cursor + reserved);
            reserved += kPage;
        }
        if (r >= 8192 && (r - 8192) % (496 * 8) == 0) {
            fpmapPages.push_back(cursor + reserved);
            reserved += kPage;
        }
        Mark(cursor, reserved);
        cursor += reserved;
    }

    // Fills a map up to a full page and adds the trailer. Unlike an index page, a map page has a
    // zero signature and uses its own offset as its id. The checksum covers the 496 bytes before
    // the trailer.
    static std::string MapPage(std::string bytes, std::uint8_t type, std::uint64_t ib) {
        bytes.resize(kPage);
        bytes[496] = static_cast<char>(type);
        bytes[497] = static_cast<char>(type);
        Put16(bytes, 498, 0);
        Put32(bytes, 500, Crc(bytes.data(), 496));
        Put64(bytes, 504, ib);
        return bytes;
    }

    // Writes the region's map, which is final because Alloc never goes back to an earlier region.
    // Regions close in ascending order, so the position in longestFree is the region number, and
    // Finish reads it that way.
    void CloseRegion() {
        const std::uint64_t start = RegionStart(region);
        Write(start, MapPage(bits, 0x84, start));
        if (region % 8 == 0) Write(start + kPage, MapPage(std::string(496, '\xFF'), 0x83, start + kPage));
        size_t freeSlots = 0, run = 0, longest = 0;
        for (size_t k = 0; k < 496 * 8; ++k) {
            if (bits[k / 8] & (0x80 >> (k % 8))) {
                run = 0;
            } else {
                ++freeSlots;
                // The longest run of free slots, not the total, is what the free maps record. It
                // is capped at 255 below to fit a byte.
                longest = std::max(longest, ++run);
            }
        }
        amapFree += freeSlots * 64;
        longestFree.push_back(static_cast<std::uint8_t>(std::min<size_t>(longest, 255)));
    }

    // Takes space at the cursor. If the request would cross the region's end, the rest of the
    // region stays free and the next region is opened. The size must be a multiple of 64; the
    // largest request, a full block of 8192 bytes, fits into a fresh region.
    std::uint64_t Alloc(std::uint64_t size, std::uint64_t align) {
        std::uint64_t at = Align(cursor, align);
        if (at + size > RegionStart(region) + kRegion) {
            CloseRegion();
            OpenRegion(region + 1);
            // The cursor has moved behind the new region's map pages, so the position must be
            // worked out again.
            at = Align(cursor, align);
        }
        Mark(at, size);
        cursor = at + size;
        return at;
    }

    // ---- pages of the indexes ----
    std::uint64_t WriteBtPage(const std::string& entries, size_t count, size_t entrySize, int level,
                              std::uint8_t type) {
        // Callers pass at most 480 bytes, either 20 entries of 24 or 15 of 32, which leaves bytes
        // 488 and up for the counts and the trailer.
        std::string page = entries;
        page.resize(kPage, '\0');
        page[488] = static_cast<char>(count);
        // The most entries a page can hold: 488 / 24 = 20 or 488 / 32 = 15, the same numbers at
        // which the leaves are flushed.
        page[489] = static_cast<char>(488 / entrySize);
        page[490] = static_cast<char>(entrySize);
        page[491] = static_cast<char>(level);
        // The place is needed before the trailer can be made, because the signature is computed
        // from the offset.
        const std::uint64_t ib = Alloc(kPage, kPage);
        const std::uint64_t bid = nextPageBid++;
        page[496] = static_cast<char>(type);
        page[497] = static_cast<char>(type);
        Put16(page, 498, Sig(ib, bid));
        // Covers the counts at 488 to 491 too, so they must be set before this.
        Put32(page, 500, Crc(page.data(), 496));
        Put64(page, 504, bid);
        Write(ib, page);
        lastPageBid = bid;
        return ib;
    }
    // WriteBtPage returns the offset only. Its callers pick up the page's id here right after the
    // call, before another page is written.
    std::uint64_t lastPageBid = 0;

    // Writes the waiting entries as a page of level 0 and notes it for the upper levels. With
    // nothing waiting it does nothing, so a final call after a full page is harmless.
    void FlushBbtLeaf() {
        if (bbtLeafCount == 0) return;
        const std::uint64_t ib = WriteBtPage(bbtLeaf, bbtLeafCount, 24, 0, 0x80);
        bbtPages.push_back({bbtLeafKey, lastPageBid, ib});
        bbtLeaf.clear();
        bbtLeafCount = 0;
    }
    // Works as FlushBbtLeaf does, for node entries of 32 bytes. Finish uses it for the messages'
    // last leaf and again for the store's own nodes.
    void FlushNbtLeaf() {
        if (nbtLeafCount == 0) return;
        const std::uint64_t ib = WriteBtPage(nbtLeaf, nbtLeafCount, 32, 0, 0x81);
        nbtPages.push_back({nbtLeafKey, lastPageBid, ib});
        nbtLeaf.clear();
        nbtLeafCount = 0;
    }

    // The levels above `pages` up to a single root page; the root's (bid, ib).
    std::pair<std::uint64_t, std::uint64_t> BuildUpper(std::vector<BtEntry> pages, std::uint8_t type) {
        // Leaves are level 0, so the first pages built here are level 1.
        int level = 1;
        // A single page is already the root and gets nothing above it; there must be at least one.
        // With 45 leaves the first pass makes pages of 20, 20 and 5 entries, and the second joins
        // those three under a root of level 2.
        while (pages.size() > 1) {
            std::vector<BtEntry> up;
            for (size_t k = 0; k < pages.size(); k += 20) {
                std::string entries;
                const size_t n = std::min<size_t>(20, pages.size() - k);
                for (size_t j = 0; j < n; ++j) {
                    App64(entries, pages[k + j].key);
                    App64(entries, pages[k + j].bid);
                    App64(entries, pages[k + j].ib);
                }
                const std::uint64_t ib = WriteBtPage(entries, n, 24, level, type);
                // The first child's key stands for the whole page, so the pages must come in
                // ascending key order.
                up.push_back({pages[k].key, lastPageBid, ib});
            }
            pages = std::move(up);
            ++level;
        }
        return {pages[0].bid, pages[0].ib};
    }

    // ---- blocks ----
    std::uint64_t WriteBlock(std::string data, bool internal) {
        // The length before padding. The trailer, the checksum and the block index all use it, not
        // the padded size.
        const size_t cb = data.size();
        // Bit 1 marks blocks that hold ids instead of data. After the first block, with id 4, an
        // internal one would get 8 | 2 = 10.
        const std::uint64_t bid = nextBid | (internal ? 2 : 0);
        nextBid += 4;
        // Internal blocks stay unencoded. The data is encoded before the checksum is taken, so the
        // checksum matches the bytes on disk.
        if (permute && !internal) {
            const auto& e = EncodeTable();
            for (char& c : data)
                c = static_cast<char>(e[static_cast<unsigned char>(c)]);
        }
        // Room for data and trailer in whole slots: 100 bytes need 116 and get 128, and the
        // trailer then starts at 112, at the very end of the space and not right after the data.
        const size_t size = Align(cb + 16, 64);
        const std::uint64_t ib = Alloc(size, 64);
        data.resize(size, '\0');
        Put16(data, size - 16, static_cast<std::uint32_t>(cb));
        Put16(data, size - 14, Sig(ib, bid));
        Put32(data, size - 12, Crc(data.data(), cb));
        Put64(data, size - 8, bid);
        Write(ib, data);
        // Its entry in the block index: ids only grow, so leaves fill in order.
        if (bbtLeafCount == 0) bbtLeafKey = bid;
        // The entry has 24 bytes: id, offset, length, reference count and padding. Twenty of them
        // fill a leaf.
        App64(bbtLeaf, bid);
        App64(bbtLeaf, ib);
        App16(bbtLeaf, static_cast<std::uint32_t>(cb));
        App16(bbtLeaf, 2);
        App32(bbtLeaf, 0);
        if (++bbtLeafCount == 20) FlushBbtLeaf();
        return bid;
    }

    // A data tree over blocks already written: the block, or an XBLOCK, or an XXBLOCK.
    std::uint64_t TreeOf(const std::vector<std::uint64_t>& bids, const std::vector<std::uint32_t>& sizes) {
        // Callers store the returned 0 as "no data".
        if (bids.empty()) return 0;
        if (bids.size() == 1) return bids[0];
        // Writes one block of ids: a type byte, the level, the number of ids, the total of data
        // bytes below it, and the ids in order. A level 1 block points to data blocks, a level 2
        // block to level 1 blocks.
        auto xblock = [&](int level, const std::vector<std::uint64_t>& ids, std::uint64_t total) {
            std::string b;
            b.push_back('\x01');
            b.push_back(static_cast<char>(level));
            App16(b, static_cast<std::uint32_t>(ids.size()));
            App32(b, static_cast<std::uint32_t>(total));
            for (std::uint64_t id : ids)
                App64(b, id);
            return WriteBlock(b, true);
        };
        std::vector<std::uint64_t> xs;
        std::uint64_t all = 0;
        // Groups of 1021 ids. For 3000 blocks this gives XBLOCKs with 1021, 1021 and 958 ids and
        // one XXBLOCK over the three.
        for (size_t k = 0; k < bids.size(); k += kXEntries) {
            std::vector<std::uint64_t> part;
            std::uint64_t total = 0;
            for (size_t j = k; j < std::min(bids.size(), k + kXEntries); ++j) {
                part.push_back(bids[j]);
                total += sizes[j];
            }
            all += total;
            // If everything fits into one XBLOCK, that block is the tree and no second level is
            // written.
            if (bids.size() <= kXEntries) return xblock(1, part, total);
            xs.push_back(xblock(1, part, total));
        }
        return xblock(2, xs, all);
    }

    // Cuts the bytes into full blocks with the remainder in the last: 20,000 bytes become 8176,
    // 8176 and 3648. The data blocks are written first because the tree above them needs their
    // ids.
    std::uint64_t WriteTree(const std::string& bytes) {
        if (bytes.empty()) return 0;
        std::vector<std::uint64_t> bids;
        std::vector<std::uint32_t> sizes;
        for (size_t at = 0; at < bytes.size(); at += kMaxData) {
            const size_t n = std::min(kMaxData, bytes.size() - at);
            bids.push_back(WriteBlock(bytes.substr(at, n), false));
            sizes.push_back(static_cast<std::uint32_t>(n));
        }
        return TreeOf(bids, sizes);
    }

    // Takes its own copy of the list because it has to sort it; the entries must be in node id
    // order for lookup. Up to 340 entries need one leaf, and more get a SIBLOCK above the leaves.
    std::uint64_t WriteSubnodes(std::vector<SubEntry> subs) {
        if (subs.empty()) return 0;
        std::sort(subs.begin(), subs.end(),
                  [](const SubEntry& a, const SubEntry& b) { return a.nid < b.nid; });
        std::vector<std::pair<std::uint32_t, std::uint64_t>> leaves;
        for (size_t k = 0; k < subs.size(); k += kSlEntries) {
            const size_t n = std::min(kSlEntries, subs.size() - k);
            std::string b;
            b.push_back('\x02');
            b.push_back('\x00');
            App16(b, static_cast<std::uint32_t>(n));
            App32(b, 0);
            for (size_t j = k; j < k + n; ++j) {
                App64(b, subs[j].nid);
                App64(b, subs[j].data);
                App64(b, subs[j].sub);
            }
            leaves.emplace_back(subs[k].nid, WriteBlock(b, true));
        }
        // A single leaf serves as the root of the tree.
        if (leaves.size() == 1) return leaves[0].second;
        std::string b;
        b.push_back('\x02');
        b.push_back('\x01');
        App16(b, static_cast<std::uint32_t>(std::min(leaves.size(), kSiEntries)));
        App32(b, 0);
        for (size_t k = 0; k < leaves.size() && k < kSiEntries; ++k) {
            App64(b, leaves[k].first);
            App64(b, leaves[k].second);
        }
        return WriteBlock(b, true);
    }

    // Nodes below the message range are kept in memory, since they can be added in any order.
    // Message nodes go straight into the current leaf and are never sorted, so their ids must
    // arrive in ascending order. Adding a low id twice replaces the earlier node.
    void AddNode(std::uint32_t nid, std::uint64_t data, std::uint64_t sub, std::uint32_t parent) {
        if ((nid >> 5) < kFirstMessageIndex) {
            special[nid] = SubEntry{nid, data, sub};
            specialParent[nid] = parent;
            return;
        }
        if (nbtLeafCount == 0) nbtLeafKey = nid;
        App64(nbtLeaf, nid);
        App64(nbtLeaf, data);
        App64(nbtLeaf, sub);
        App32(nbtLeaf, parent);
        App32(nbtLeaf, 0);
        // Fifteen entries of 32 bytes fill a leaf page.
        if (++nbtLeafCount == 15) FlushNbtLeaf();
    }
};

namespace {

using Impl = Writer::Impl;

// The subnodes a node collects while its contexts are written, with ids of their own.
struct Subnodes {
    std::vector<SubEntry> list;
    std::uint32_t next = 1;
    // Gives 0x3F, 0x5F, 0x7F and so on. The type bits 0x1F keep these ids apart from the recipient
    // table, the attachment table and the attachments in the same list, and from heap ids, whose
    // low five bits are zero.
    std::uint32_t NewValueNid() { return (next++ << 5) | 0x1F; }
};

// A heap-on-node written as it fills: its first block is kept until the end (it holds the
// header and the caller's root), every later block goes to disk when full.
class Heap {
public:
    // A heap is used in a fixed order: Add the items, Set the reserved ones in the first block,
    // then call Finish once.
    Heap(Impl& w, std::uint8_t clientSig) : w_(w), sig_(clientSig) { Start(0); }

    // Returns the item's heap id: the block index from bit 16 up and the item's number, counted
    // from 1, from bit 5 up. The second item of block 0 is 0x40, the first item of block 1 is
    // 0x10020.
    std::uint32_t Add(const std::string& item) {
        // An item is never split over blocks. If there is no room, the current block is closed for
        // good, even when a smaller item would still fit.
        if (!Fits(item.size())) {
            Close();
            Start(index_ + 1);
        }
        cur_ += item;
        ends_.push_back(static_cast<std::uint16_t>(cur_.size()));
        return static_cast<std::uint32_t>((index_ << 16) | (ends_.size() - 1) << 5);
    }
    // Rewrites an item of the first block with bytes of the same size.
    void Set(std::uint32_t hid, const std::string& bytes) {
        // While the heap has one block its bytes are still in cur_; after that they are in first_.
        std::string& b = index_ == 0 ? cur_ : first_;
        std::vector<std::uint16_t>& ends = index_ == 0 ? ends_ : firstEnds_;
        // The id must be from block 0, since just the item number is read from it. Later blocks
        // are on disk and can't be changed.
        const size_t k = (hid >> 5) & 0x7FF;
        std::memcpy(b.data() + ends[k - 1], bytes.data(), bytes.size());
    }
    // The header needs the root and the fill levels, known only at the end, so the first block is
    // written last. Its id is then higher than those of the other blocks, but the order in bids_
    // decides the heap's layout.
    std::uint64_t Finish(std::uint32_t userRoot) {
        Close();
        // The first block's header: where its map is, the signatures, the root, fill levels.
        Put32(first_, 4, userRoot);
        // Levels of the first eight blocks, two in a byte, the even block in the low half: block 3
        // goes to the upper half of byte 9.
        for (size_t k = 0; k < 8 && k < levels_.size(); ++k)
            first_[8 + k / 2] = static_cast<char>(first_[8 + k / 2] | (levels_[k] << (4 * (k % 2))));
        bids_[0] = w_.WriteBlock(first_, false);
        return w_.TreeOf(bids_, sizes_);
    }

private:
    static size_t HeaderSize(size_t index) {
        // Two bytes for the map's offset, two signature bytes, four for the root and four for
        // eight fill levels.
        if (index == 0) return 12;
        // Blocks 8, 136, 264 and so on have a larger header: 64 bytes, room for 128 four-bit
        // levels, follow the map's offset.
        if (index == 8 || (index > 8 && (index - 8) % 128 == 0)) return 66;
        return 2;
    }
    bool Fits(size_t n) const {
        const size_t items = ends_.size(); // one more than the items: starts with the header's end
        // The size the block would have once closed: the items padded to an even length, four
        // bytes that open the map, and two for each boundary with the new item's included.
        const size_t end = Align(cur_.size() + n, 2) + 4 + 2 * (items + 1);
        // Here `items` equals the number the new item would get, and a heap id has 11 bits for it.
        return end <= kMaxData && items <= 2047;
    }
    void Start(size_t index) {
        index_ = index;
        cur_.assign(HeaderSize(index), '\0');
        if (index == 0) {
            cur_[2] = static_cast<char>(0xEC);
            cur_[3] = static_cast<char>(sig_);
        }
        // The first boundary is the header's end, so item k always lies between ends_[k - 1] and
        // ends_[k].
        ends_.assign(1, static_cast<std::uint16_t>(cur_.size()));
    }
    // Adds the map behind the items: their count, a zero count of freed items and the boundaries.
    // The map's offset goes into the first two bytes of the block, which were left zero until now.
    void Close() {
        std::string b = cur_;
        // Pads after the last item so that the map starts at an even offset. The boundaries are
        // not changed by it.
        b.resize(Align(b.size(), 2), '\0');
        Put16(b, 0, static_cast<std::uint32_t>(b.size()));
        App16(b, static_cast<std::uint32_t>(ends_.size() - 1));
        App16(b, 0);
        for (std::uint16_t e : ends_)
            App16(b, e);
        levels_.push_back(FillLevel(kMaxData - b.size()));
        sizes_.push_back(static_cast<std::uint32_t>(b.size()));
        // Holds the first block back and puts 0 in its place, so that ids, sizes and levels keep
        // the same positions. Finish replaces the 0.
        if (index_ == 0) {
            first_ = b;
            firstEnds_ = ends_;
            bids_.push_back(0);
        } else {
            bids_.push_back(w_.WriteBlock(b, false));
        }
    }

    Impl& w_;
    std::uint8_t sig_;
    size_t index_ = 0;
    // cur_ is the block being filled, still without its map; first_ is the closed first block with
    // its map.
    std::string cur_, first_;
    std::vector<std::uint16_t> ends_, firstEnds_;
    std::vector<std::uint64_t> bids_;
    std::vector<std::uint32_t> sizes_;
    std::vector<std::uint8_t> levels_;
};

// A BTree on a heap over `count` records (a key and its data, sorted by key); writes the leaves
// and the index levels and returns the header's bytes.
std::string BuildBth(Heap& heap, size_t keySize, size_t dataSize, size_t count,
                     const std::function<std::string(size_t)>& record) {
    // The header comes to 8 bytes: a signature, key size, data size, number of index levels and
    // the top item's heap id. Callers reserve exactly 8 zero bytes for it beforehand.
    std::string header;
    header.push_back(static_cast<char>(0xB5));
    header.push_back(static_cast<char>(keySize));
    header.push_back(static_cast<char>(dataSize));
    // An empty tree has no items at all, just a root of 0.
    if (count == 0) {
        header.push_back('\0');
        App32(header, 0);
        return header;
    }
    struct Ref {
        std::string key;
        std::uint32_t hid;
    };
    std::vector<Ref> refs;
    // With 8-byte records, which both callers use, a leaf takes 3580 / 8 = 447.
    const size_t perLeaf = kMaxHeapItem / (keySize + dataSize);
    for (size_t k = 0; k < count; k += perLeaf) {
        std::string leaf;
        for (size_t j = k; j < std::min(count, k + perLeaf); ++j)
            leaf += record(j);
        // The leaf's first key stands for it one level up, so the records must already be in
        // ascending key order.
        refs.push_back({leaf.substr(0, keySize), heap.Add(leaf)});
    }
    int levels = 0;
    const size_t perIndex = kMaxHeapItem / (keySize + 4);
    // Joins the items of one level until one is left. With 1000 records of 8 bytes there are
    // leaves of 447, 447 and 106, one index item above them, and a level count of 1.
    while (refs.size() > 1) {
        std::vector<Ref> up;
        for (size_t k = 0; k < refs.size(); k += perIndex) {
            std::string node;
            for (size_t j = k; j < std::min(refs.size(), k + perIndex); ++j) {
                node += refs[j].key;
                App32(node, refs[j].hid);
            }
            up.push_back({refs[k].key, heap.Add(node)});
        }
        refs = std::move(up);
        ++levels;
    }
    header.push_back(static_cast<char>(levels));
    App32(header, refs[0].hid);
    return header;
}

// A value's heap-or-node id: in the heap when small, else in a subnode of its own.
std::uint32_t StoreValue(Impl& w, Heap& heap, Subnodes& subs, const std::string& data) {
    // An empty value takes no space; its id is 0.
    if (data.empty()) return 0;
    if (data.size() <= kMaxHeapItem) return heap.Add(data);
    // The caller puts this node id where a heap id would stand. The low five bits tell them apart:
    // 0x1F here, zero in a heap id.
    const std::uint32_t nid = subs.NewValueNid();
    subs.list.push_back({nid, w.WriteTree(data), 0});
    return nid;
}

// The two block ids that a finished context hands to AddNode or to a subnode entry.
struct NodeData {
    std::uint64_t data = 0, sub = 0;
};

// A property context; its large values become subnodes in `subs`, the node's subnodes.
std::uint64_t WritePropertyContext(Impl& w, const Props& props, Subnodes& subs) {
    Heap heap(w, 0xBC);
    // Reserved as the first item, because Set can only reach the first block and the tree's root
    // is not known until all values are stored.
    const std::uint32_t root = heap.Add(std::string(8, '\0'));
    std::vector<Prop> sorted = props.list();
    // BuildBth needs ascending keys, and the key is the property id without its type. Sorting a
    // copy leaves the caller's list as it was.
    std::sort(sorted.begin(), sorted.end(),
              [](const Prop& a, const Prop& b) { return (a.tag >> 16) < (b.tag >> 16); });
    std::vector<std::string> records;
    for (const Prop& p : sorted) {
        const std::uint16_t type = p.tag & 0xFFFF;
        std::string r;
        App16(r, p.tag >> 16);
        App16(r, type);
        if (FixedInRecord(type)) {
            // Shorter values are filled up with zeros, so the record keeps its 8 bytes: two for
            // the id, two for the type, four for the value.
            std::string v = p.data;
            v.resize(4, '\0');
            r += v;
        } else {
            App32(r, StoreValue(w, heap, subs, p.data));
        }
        records.push_back(r);
    }
    // The tree is built before Set runs. If its leaves pushed the heap into a second block, Set
    // therefore finds the root item in the saved first block.
    heap.Set(root, BuildBth(heap, 2, 6, records.size(), [&](size_t k) { return records[k]; }));
    return heap.Finish(root);
}

// For nodes whose subnodes are just their own large values. The other overload lets a message put
// its values into the same list as its tables and attachments.
NodeData WritePropertyContext(Impl& w, const Props& props) {
    Subnodes subs;
    NodeData out;
    out.data = WritePropertyContext(w, props, subs);
    out.sub = w.WriteSubnodes(subs.list);
    return out;
}

// A table context whose rows are added one at a time: full blocks of rows go to disk as they
// fill, the row ids are kept for the row index.
class TableWriter {
public:
    TableWriter(Impl& w, std::vector<std::uint32_t> columns) : w_(w), heap_(w, 0x7C) {
        // The row index's header first (readers look for a BTree's header at the heap's first
        // item), then the table's description, which the heap's header names.
        index_ = heap_.Add(std::string(8, '\0'));
        // 22 bytes of fixed fields and 8 for each column, the row id and version columns included.
        // The size must match what Finish builds, since Set overwrites in place.
        info_ = heap_.Add(std::string(22 + 8 * (columns.size() + 2), '\0'));
        // Row id and version first, then the 8-, 4-, 2- and 1-byte cells, then the bitmap.
        cols_.push_back({0x67F20003, 0, 4, 0});
        cols_.push_back({0x67F30003, 4, 4, 1});
        // The row id and version take bytes 0 to 7 and bits 0 and 1 of the bitmap.
        size_t at = 8, bit = 2;
        // Placing cells from widest to narrowest keeps each at a multiple of its size. The
        // hierarchy table has four 4-byte cells at 8 to 23 and a 1-byte cell at 24, so ends_
        // becomes 8, 24, 24, 25.
        for (size_t want : {8, 4, 2, 1}) {
            for (std::uint32_t tag : columns) {
                size_t size = FixedSize(tag & 0xFFFF);
                if (size == 0) size = 4;
                if (size != want) continue;
                cols_.push_back({tag, at, size, bit++});
                at += size;
            }
            ends_.push_back(at);
        }
        // ends_: after the 8-byte group (unused), the 4-, 2- and 1-byte groups.
        bitmapAt_ = at;
        // One bit for each column, rounded up to bytes. The hierarchy table's 7 columns need one
        // byte, so a row has 26.
        rowSize_ = at + (cols_.size() + 7) / 8;
        // Whole rows only, since a row may not cross blocks: 8176 / 26 gives 314.
        perBlock_ = kMaxData / rowSize_;
    }

    // Builds one row of fixed width. A column without a value keeps zeros and a clear bit in the
    // bitmap, which is how a reader tells a missing value from a zero. Properties that match no
    // column are ignored.
    void AddRow(std::uint32_t rowId, const Props& values) {
        std::string row(rowSize_, '\0');
        Put32(row, 0, rowId);
        SetBit(row, 0);
        for (size_t k = 2; k < cols_.size(); ++k) {
            const Col& c = cols_[k];
            // The type must match as well, so a property stored under another type counts as
            // missing.
            const Prop* p = values.Find(c.tag);
            if (!p) continue;
            if (FixedSize(c.tag & 0xFFFF)) {
                std::string v = p->data;
                v.resize(c.size, '\0');
                std::memcpy(row.data() + c.at, v.data(), c.size);
            } else {
                // Goes into the table's own heap or subnodes, apart from any copy that the row's
                // object keeps in its property context.
                Put32(row, c.at, StoreValue(w_, heap_, subs_, p->data));
            }
            SetBit(row, c.bit);
        }
        ids_.push_back(rowId);
        rows_ += row;
        if (rows_.size() / rowSize_ == perBlock_) {
            // A full block of rows is padded to the block's full size: readers find row n in
            // block n / rows-per-block.
            rows_.resize(kMaxData, '\0');
            rowBlocks_.push_back(w_.WriteBlock(rows_, false));
            rowSizes_.push_back(static_cast<std::uint32_t>(rows_.size()));
            rows_.clear();
        }
    }

    // Completes the table in an order that matters: rows first, then the row index, then the
    // description that names both, then the heap, and the subnode tree at the end, when no more
    // values can join it.
    NodeData Finish() {
        std::uint32_t rowsRef = 0;
        // Few rows go into the heap as one item. With 26-byte rows, 137 rows make 3562 bytes and
        // still fit, while 138 make 3588 and need a subnode. Without rows the reference stays 0.
        if (rowBlocks_.empty() && rows_.size() <= kMaxHeapItem) {
            if (!rows_.empty()) rowsRef = heap_.Add(rows_);
        } else {
            // The last block is not padded, since no row follows it.
            if (!rows_.empty()) {
                rowBlocks_.push_back(w_.WriteBlock(rows_, false));
                rowSizes_.push_back(static_cast<std::uint32_t>(rows_.size()));
            }
            rowsRef = subs_.NewValueNid();
            subs_.list.push_back({rowsRef, w_.TreeOf(rowBlocks_, rowSizes_), 0});
        }
        // The row index: row id to row number, sorted by row id.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> order;
        // Ids that already ascend need no second list; the row number is then simply the position.
        const bool sorted = std::is_sorted(ids_.begin(), ids_.end());
        if (!sorted) {
            for (size_t k = 0; k < ids_.size(); ++k)
                order.emplace_back(ids_[k], static_cast<std::uint32_t>(k));
            std::sort(order.begin(), order.end());
        }
        heap_.Set(index_, BuildBth(heap_, 4, 4, ids_.size(), [&](size_t k) {
                      std::string r;
                      App32(r, sorted ? ids_[k] : order[k].first);
                      App32(r, sorted ? static_cast<std::uint32_t>(k) : order[k].second);
                      return r;
                  }));
        std::string info;
        info.push_back('\x7C');
        info.push_back(static_cast<char>(cols_.size()));
        // Ends of the 4-byte, 2-byte and 1-byte cell groups, then the end of the bitmap, which is
        // the row size.
        App16(info, static_cast<std::uint32_t>(ends_[1]));
        App16(info, static_cast<std::uint32_t>(ends_[2]));
        App16(info, static_cast<std::uint32_t>(ends_[3]));
        App16(info, static_cast<std::uint32_t>(rowSize_));
        App32(info, index_);
        App32(info, rowsRef);
        App32(info, 0);
        // The description lists columns by tag, while offsets and bit numbers keep the order in
        // which the cells were laid out. cols_ itself stays unsorted.
        std::vector<Col> byTag = cols_;
        std::sort(byTag.begin(), byTag.end(), [](const Col& a, const Col& b) { return a.tag < b.tag; });
        for (const Col& c : byTag) {
            App32(info, c.tag);
            App16(info, static_cast<std::uint32_t>(c.at));
            info.push_back(static_cast<char>(c.size));
            info.push_back(static_cast<char>(c.bit));
        }
        heap_.Set(info_, info);
        NodeData out;
        // The description is the item that the heap's header names as the root; the row index is
        // reached through it.
        out.data = heap_.Finish(info_);
        out.sub = w_.WriteSubnodes(subs_.list);
        return out;
    }

private:
    struct Col {
        // Offset of the cell in the row, its width in bytes, and its bit in the row's bitmap.
        std::uint32_t tag;
        size_t at, size, bit;
    };
    void SetBit(std::string& row, size_t bit) const {
        // Highest bit first: bit 2 sets 0x20 in the bitmap's first byte.
        row[bitmapAt_ + bit / 8] = static_cast<char>(row[bitmapAt_ + bit / 8] | (0x80 >> (bit % 8)));
    }

    Impl& w_;
    Heap heap_;
    Subnodes subs_;
    std::uint32_t info_ = 0, index_ = 0;
    std::vector<Col> cols_;
    std::vector<size_t> ends_;
    size_t bitmapAt_ = 0, rowSize_ = 0, perBlock_ = 0;
    // Row ids in the order of the rows. They stay in memory until Finish, unlike the rows.
    std::vector<std::uint32_t> ids_;
    // Rows not yet written; emptied when a block is full.
    std::string rows_;
    std::vector<std::uint64_t> rowBlocks_;
    std::vector<std::uint32_t> rowSizes_;
};

// The columns of the tables, as Outlook's templates have them (the ones readers look at).
const std::vector<std::uint32_t>& HierarchyColumns() {
    // Finish fills these same five columns for each subfolder, and the empty template table uses
    // the list too.
    static const std::vector<std::uint32_t> c{Tag(0x3001, kUnicode), Tag(0x3602, kI4), Tag(0x3603, kI4),
                                              Tag(0x360A, kBool), Tag(0x3613, kUnicode)};
    return c;
}
const std::vector<std::uint32_t>& ContentsColumns() {
    // Used for a folder's contents table, its associated table and several templates. AddMessage
    // passes all properties of a message, and this list picks those that are copied into the row.
    static const std::vector<std::uint32_t> c{
        Tag(0x0017, kI4),      Tag(0x001A, kUnicode), Tag(0x0036, kI4),      Tag(0x0037, kUnicode),
        Tag(0x0039, kTime),    Tag(0x0042, kUnicode), Tag(0x0070, kUnicode), Tag(0x0E03, kUnicode),
        Tag(0x0E04, kUnicode), Tag(0x0E06, kTime),    Tag(0x0E07, kI4),      Tag(0x0E08, kI4),
        Tag(0x0E17, kI4),      Tag(0x3008, kTime),    Tag(0x0E1B, kBool)};
    return c;
}
const std::vector<std::uint32_t>& RecipientColumns() {
    static const std::vector<std::uint32_t> c{
        Tag(0x0C15, kI4),     Tag(0x0E0F, kBool),    Tag(0x0FF9, kBinary),  Tag(0x0FFE, kI4),
        Tag(0x0FFF, kBinary), Tag(0x3001, kUnicode), Tag(0x3002, kUnicode), Tag(0x3003, kUnicode),
        Tag(0x300B, kBinary), Tag(0x3900, kI4),      Tag(0x39FE, kUnicode), Tag(0x39FF, kUnicode),
        Tag(0x3A40, kBool)};
    return c;
}
const std::vector<std::uint32_t>& AttachmentColumns() {
    static const std::vector<std::uint32_t> c{Tag(0x0E20, kI4), Tag(0x3704, kUnicode), Tag(0x3705, kI4),
                                              Tag(0x370B, kI4), Tag(0x3001, kUnicode)};
    return c;
}

} // namespace

// ---------------------------------------------------------------------------------------------

struct FolderInfo {
    std::uint32_t nid, parent;
    std::string name, containerClass;
    std::vector<std::uint32_t> children;
    // Raised by AddMessage and written by Finish into the folder's properties and its row in the
    // parent's table.
    std::int32_t count = 0, unread = 0;
    // Set when OpenFolder has written the contents table. Folders without it get an empty one in
    // Finish.
    bool contentsWritten = false;
};

// What the upper layer remembers between calls: the folders, the contents table being filled and
// the named properties. Messages leave nothing here but counts and table rows.
struct Writer::State {
    std::map<std::uint32_t, FolderInfo> folders;
    std::uint32_t nextFolderIndex = kFirstFolderIndex;
    std::uint32_t nextMessageIndex = kFirstMessageIndex;
    // The folder that new messages belong to; 0 when none is open.
    std::uint32_t open = 0;
    std::unique_ptr<TableWriter> contents;
    std::map<Name, std::uint16_t> names;
    // A name at position k has the property id 0x8000 + k. The map's entries are written from this
    // list, so its order must not change.
    std::vector<Name> nameOrder;
    std::string recordKey;
};

Writer::Writer() : impl_(std::make_unique<Impl>()), state_(std::make_unique<State>()) {}
// The state goes first because an open contents table refers to impl_. Without a successful Finish
// the file left behind has no usable header, since the header is written at the very end.
Writer::~Writer() {
    state_.reset();
    if (impl_->fd >= 0) ::close(impl_->fd);
}

std::uint64_t Writer::bytesWritten() const {
    return impl_->written;
}

// Must succeed before anything else is called: it opens the first region, from which all later
// space is taken, and adds the root and the top folder. An existing file at the path is emptied.
bool Writer::Create(const std::string& path, Encoding encoding, std::string& why) {
    Impl& w = *impl_;
    w.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (w.fd < 0) {
        why = "cannot create " + path;
        return false;
    }
    w.permute = encoding == Encoding::Permute;
    w.OpenRegion(0);
    State& s = *state_;
    // A constant key, so files made from the same input do not differ by it. Entry ids in the
    // store's properties repeat it.
    s.recordKey = GuidBytes(0x51A3C0DE, 0x7E57, 0x4F11, 0x9A5E00F0E1D2C3B4ull);
    // The root folder is its own parent.
    s.folders[kNidRoot] = FolderInfo{kNidRoot, kNidRoot, "", "", {}, 0, 0, false};
    // The result becomes the default parent, used when AddFolder is called with 0.
    ipmSubtree_ = AddFolder(kNidRoot, "Top of Outlook data file", "");
    return true;
}

// Equal names get the same id again. New ones count up from 0x8000, so the third distinct name
// gets 0x8002. The map itself is written in Finish, so names can be added until then.
std::uint16_t Writer::Named(const Name& name) {
    State& s = *state_;
    auto it = s.names.find(name);
    if (it != s.names.end()) return it->second;
    const std::uint16_t id = static_cast<std::uint16_t>(0x8000 + s.nameOrder.size());
    s.names.emplace(name, id);
    s.nameOrder.push_back(name);
    return id;
}

// Only records the folder in memory. Its nodes are written by Finish, when its subfolders and
// message counts are final. The parent must be 0 or an id that already exists.
std::uint32_t Writer::AddFolder(std::uint32_t parent, const std::string& name,
                                const std::string& containerClass) {
    State& s = *state_;
    if (parent == 0) parent = ipmSubtree_;
    const std::uint32_t nid = (s.nextFolderIndex++ << 5) | 0x02;
    s.folders[nid] = FolderInfo{nid, parent, name, containerClass, {}, 0, 0, false};
    s.folders[parent].children.push_back(nid);
    return nid;
}

// Completes the table of the folder that was open and starts one for the new folder; 0 just
// closes. A folder's messages belong into one opening, because a second one would start a new
// table whose node replaces the first.
void Writer::OpenFolder(std::uint32_t folder) {
    State& s = *state_;
    if (s.contents) {
        const NodeData d = s.contents->Finish();
        impl_->AddNode(WithType(s.open, 0x0E), d.data, d.sub, 0);
        s.folders[s.open].contentsWritten = true;
        s.contents.reset();
    }
    s.open = folder;
    if (folder) s.contents = std::make_unique<TableWriter>(*impl_, ContentsColumns());
}

// Writes a whole message to disk at once. A folder must be open, since it becomes the parent and
// its counts and contents table are updated. Tables and attachments come first so that their ids
// can join the message's subnodes.
std::uint32_t Writer::AddMessage(const Message& m) {
    Impl& w = *impl_;
    State& s = *state_;
    // Ids rise with each message, starting at 0x200004, as AddNode requires for nodes that it
    // streams.
    const std::uint32_t nid = (s.nextMessageIndex++ << 5) | 0x04;
    Subnodes subs;
    // No table where there are no recipients: readpst takes an empty one for a damaged item.
    if (!m.recipients.empty()) {
        TableWriter recipients(w, RecipientColumns());
        for (size_t k = 0; k < m.recipients.size(); ++k)
            recipients.AddRow(static_cast<std::uint32_t>(k), m.recipients[k]);
        const NodeData d = recipients.Finish();
        subs.list.push_back({kNidRecipients, d.data, d.sub});
    }
    if (!m.attachments.empty()) {
        TableWriter table(w, AttachmentColumns());
        for (size_t k = 0; k < m.attachments.size(); ++k) {
            // Attachments get 0x8005, 0x8025, 0x8045 and so on. Such ids need to be unique only
            // inside their message.
            const std::uint32_t attNid = static_cast<std::uint32_t>(((0x400 + k) << 5) | 0x05);
            const NodeData d = WritePropertyContext(w, m.attachments[k]);
            subs.list.push_back({attNid, d.data, d.sub});
            // The row id is the attachment's own node id, which leads a reader from the table to
            // the subnode.
            table.AddRow(attNid, m.attachments[k]);
        }
        const NodeData d = table.Finish();
        subs.list.push_back({kNidAttachments, d.data, d.sub});
    }
    // The message's own properties; its large values join its tables and attachments.
    const std::uint64_t data = WritePropertyContext(w, m.props, subs);
    w.AddNode(nid, data, w.WriteSubnodes(subs.list), s.open);
    FolderInfo& f = s.folders[s.open];
    ++f.count;
    // Unread means that the flags are present and their lowest bit is clear: flags of 8 count,
    // flags of 9 do not. A message without the property is not counted.
    if (const Prop* flags = m.props.Find(Tag(0x0E07, kI4)); flags && !(Get32(flags->data, 0) & 1)) ++f.unread;
    if (s.contents) s.contents->AddRow(nid, m.props);
    return nid;
}

// Writes what had to wait, and the order carries the dependencies: nodes, then both indexes, then
// the last allocation map, then the file's length, and the header at the end. The writer can't be
// used afterwards, since the file is closed.
bool Writer::Finish(std::string& why) {
    Impl& w = *impl_;
    State& s = *state_;
    // Ends the last open contents table first, so that the loop below does not write an empty one
    // for that folder.
    OpenFolder(0);
    // Folders: their properties, hierarchy and contents tables and an empty associated table.
    for (auto& [nid, f] : s.folders) {
        Props p;
        p.Str(0x3001, f.name).I4(0x3602, f.count).I4(0x3603, f.unread).Bool(0x360A, !f.children.empty());
        if (!f.containerClass.empty()) p.Str(0x3613, f.containerClass);
        const NodeData pc = WritePropertyContext(w, p);
        w.AddNode(nid, pc.data, pc.sub, f.parent);
        TableWriter hierarchy(w, HierarchyColumns());
        std::vector<std::uint32_t> children = f.children;
        // Ascending row ids let the table build its row index without sorting.
        std::sort(children.begin(), children.end());
        for (std::uint32_t c : children) {
            const FolderInfo& child = s.folders[c];
            Props row;
            row.Str(0x3001, child.name).I4(0x3602, child.count).I4(0x3603, child.unread);
            row.Bool(0x360A, !child.children.empty());
            if (!child.containerClass.empty()) row.Str(0x3613, child.containerClass);
            hierarchy.AddRow(c, row);
        }
        NodeData d = hierarchy.Finish();
        w.AddNode(WithType(nid, 0x0D), d.data, d.sub, 0);
        // A folder that was never opened still needs a contents table, even an empty one.
        if (!f.contentsWritten) {
            TableWriter contents(w, ContentsColumns());
            d = contents.Finish();
            w.AddNode(WithType(nid, 0x0E), d.data, d.sub, 0);
        }
        TableWriter assoc(w, ContentsColumns());
        d = assoc.Finish();
        w.AddNode(WithType(nid, 0x0F), d.data, d.sub, 0);
    }
    // Templates of the tables, empty.
    const std::pair<std::uint32_t, const std::vector<std::uint32_t>*> templates[] = {
        {0x60D, &HierarchyColumns()}, {0x60E, &ContentsColumns()},   {0x60F, &ContentsColumns()},
        {0x610, &ContentsColumns()},  {0x671, &AttachmentColumns()}, {0x692, &RecipientColumns()}};
    for (const auto& [nid, columns] : templates) {
        TableWriter t(w, *columns);
        const NodeData d = t.Finish();
        w.AddNode(nid, d.data, d.sub, 0);
    }
    // The name map: the GUIDs, the entries, the names, and the hash buckets. libpff refuses a
    // map without entries: a file whose items name nothing still maps one (the reminder's
    // lead time), as every file Outlook makes does.
    if (s.nameOrder.empty()) Named({kPsetidCommon, 0x8501, ""});
    {
        // Sets other than the two with fixed numbers, in order of first use.
        std::vector<std::string> guids;
        std::string entries, strings;
        // Bucket number to entries. Buckets without entries get no property.
        std::map<std::uint32_t, std::string> buckets;
        const std::uint32_t bucketCount = 251;
        for (size_t k = 0; k < s.nameOrder.size(); ++k) {
            const Name& n = s.nameOrder[k];
            std::uint32_t guidIndex;
            if (n.guid == kPsMapi) {
                guidIndex = 1;
            } else if (n.guid == kPsPublicStrings) {
                guidIndex = 2;
            } else {
                auto g = std::find(guids.begin(), guids.end(), n.guid);
                if (g == guids.end()) {
                    guids.push_back(n.guid);
                    g = guids.end() - 1;
                }
                // Numbers from 3 on mean a position in the GUID stream, so the first set listed
                // there is 3.
                guidIndex = static_cast<std::uint32_t>(3 + (g - guids.begin()));
            }
            const bool isString = !n.name.empty();
            // For a numeric name the id serves both as the key and as the hash.
            std::uint32_t key = n.id, hashKey = n.id;
            if (isString) {
                const std::string u = Utf16(n.name);
                // For a string the key is the offset of its length field in the string stream.
                // "abc" takes 4 + 6 = 10 bytes, padded to 12, so the next string starts at 12.
                key = static_cast<std::uint32_t>(strings.size());
                App32(strings, static_cast<std::uint32_t>(u.size()));
                strings += u;
                strings.resize(Align(strings.size(), 4), '\0');
                hashKey = Crc(u.data(), u.size());
            }
            // The lowest bit tells a string name from a numeric one; the set's number sits above
            // it.
            const std::uint32_t guidField = (guidIndex << 1) | (isString ? 1 : 0);
            std::string e;
            App32(e, key);
            App16(e, guidField);
            App16(e, static_cast<std::uint32_t>(k));
            entries += e;
            std::string h;
            App32(h, hashKey);
            App16(h, guidField);
            App16(h, static_cast<std::uint32_t>(k));
            // Id 0x8501 in the first listed set has guidField 6. The xor gives 0x8507, which is
            // 34055, and the remainder by 251 is 170, so its entry is stored under property
            // 0x10AA.
            buckets[(hashKey ^ guidField) % bucketCount] += h;
        }
        // libpff refuses a map without property sets of its own: one that names none still
        // lists the common one, as Outlook's files do.
        if (guids.empty()) guids.push_back(kPsetidCommon);
        std::string guidStream;
        for (const std::string& g : guids)
            guidStream += g;
        Props p;
        p.I4(0x0001, static_cast<std::int32_t>(bucketCount));
        p.Bin(0x0002, guidStream).Bin(0x0003, entries).Bin(0x0004, strings);
        for (const auto& [b, bytes] : buckets)
            p.Bin(static_cast<std::uint16_t>(0x1000 + b), bytes);
        const NodeData d = WritePropertyContext(w, p);
        w.AddNode(kNidNameMap, d.data, d.sub, 0);
    }
    // The message store: its key, its name and the folders it points to.
    {
        // An entry id takes 24 bytes: four zeros, the 16-byte record key and the node id.
        auto entryId = [&](std::uint32_t nid) {
            std::string e(4, '\0');
            e += s.recordKey;
            App32(e, nid);
            return e;
        };
        Props p;
        p.Bin(0x0FF9, s.recordKey).Str(0x3001, "Outlook data file").Bin(0x35E0, entryId(ipmSubtree_));
        p.I4(0x35DF, 0x89).I4(0x67FF, 0);
        // The folder is found by its exact name. If several have it, the one with the highest id
        // stays, because setting the property again replaces it.
        for (const auto& [nid, f] : s.folders)
            if (f.name == "Deleted Items") p.Bin(0x35E3, entryId(nid));
        const NodeData d = WritePropertyContext(w, p);
        w.AddNode(kNidStore, d.data, d.sub, 0);
    }
    // The node index: the store's own nodes first (their ids are the lowest), then the messages'.
    w.FlushNbtLeaf();
    // The messages' pages were filled first but have the higher ids, so they are set aside until
    // the low nodes have theirs.
    std::vector<Impl::BtEntry> messagePages = std::move(w.nbtPages);
    // A moved-from vector has no guaranteed content, so it is emptied before new pages are added.
    w.nbtPages.clear();
    for (const auto& [nid, e] : w.special) {
        if (w.nbtLeafCount == 0) w.nbtLeafKey = nid;
        App64(w.nbtLeaf, nid);
        App64(w.nbtLeaf, e.data);
        App64(w.nbtLeaf, e.sub);
        App32(w.nbtLeaf, w.specialParent[nid]);
        App32(w.nbtLeaf, 0);
        if (++w.nbtLeafCount == 15) w.FlushNbtLeaf();
    }
    w.FlushNbtLeaf();
    std::vector<Impl::BtEntry> nodePages = std::move(w.nbtPages);
    // Low nodes before messages gives ascending keys over all pages, which BuildUpper needs.
    nodePages.insert(nodePages.end(), messagePages.begin(), messagePages.end());
    const auto nbtRoot = w.BuildUpper(nodePages, 0x81);
    // The block index: every block is written by now.
    w.FlushBbtLeaf();
    const auto bbtRoot = w.BuildUpper(w.bbtPages, 0x80);
    // From here on nothing may be allocated. The root pages above still took space, so the last
    // map can be written only now.
    w.CloseRegion();
    const std::uint64_t lastAMap = Impl::RegionStart(w.region);
    // The file always ends with a whole region, however little of the last one is used.
    const std::uint64_t eof = lastAMap + kRegion;
    // The deprecated free maps, where they are due.
    for (size_t k = 0; k < w.fmapPages.size(); ++k) {
        std::string b(496, '\0');
        for (size_t j = 0; j < 496; ++j) {
            // Page k covers 496 regions from 128 + 496 * k on, so page 1 starts with region 624.
            // Regions past the end of the file get 0.
            const size_t r = 128 + k * 496 + j;
            b[j] = r < w.longestFree.size() ? static_cast<char>(w.longestFree[r]) : '\0';
        }
        w.Write(w.fmapPages[k], Impl::MapPage(b, 0x82, w.fmapPages[k]));
    }
    for (std::uint64_t at : w.fpmapPages)
        w.Write(at, Impl::MapPage(std::string(496, '\xFF'), 0x85, at));
    // Extends the file to the full region, as the last block or page may end well before that.
    if (::ftruncate(w.fd, static_cast<off_t>(eof)) != 0) w.failed = true;

    // The header.
    std::string h(564, '\0');
    std::memcpy(h.data(), "!BDN", 4);
    Put16(h, 8, 0x4D53);
    Put16(h, 10, 23);
    Put16(h, 12, 19);
    h[14] = 1;
    h[15] = 1;
    Put64(h, 32, w.nextPageBid);
    Put32(h, 40, 1);
    // The next node index of each node type.
    for (std::uint32_t t = 0; t < 32; ++t)
        Put32(h, 44 + 4 * t, 0x400);
    // Folders and messages replace the default with the next index not yet used, so a program that
    // adds nodes later does not repeat one.
    Put32(h, 44 + 4 * 0x02, s.nextFolderIndex);
    Put32(h, 44 + 4 * 0x04, s.nextMessageIndex);
    // The file's length, the last allocation map and the free bytes, followed by the id and offset
    // of both index roots. All of them are final only after CloseRegion.
    Put64(h, 184, eof);
    Put64(h, 192, lastAMap);
    Put64(h, 200, w.amapFree);
    Put64(h, 208, 0);
    Put64(h, 216, nbtRoot.first);
    Put64(h, 224, nbtRoot.second);
    Put64(h, 232, bbtRoot.first);
    Put64(h, 240, bbtRoot.second);
    h[248] = 2; // the allocation maps are valid
    std::memset(h.data() + 256, 0xFF, 256);
    h[512] = static_cast<char>(0x80);
    // Tells readers whether data blocks are permuted, and must agree with what WriteBlock did.
    h[513] = w.permute ? 1 : 0;
    Put64(h, 516, w.nextBid);
    // Both checksums come after all other fields. The first covers bytes 8 to 478, the second 8 to
    // 523; neither range includes a checksum field, so their order does not matter.
    Put32(h, 4, Crc(h.data() + 8, 471));
    Put32(h, 524, Crc(h.data() + 8, 516));
    // Written after all other data, so a run that breaks off earlier leaves a file without the
    // signature at its start.
    w.Write(0, h);
    // Brings out errors that the system reports only when it stores the data, so that they still
    // count as a failure below.
    if (::fsync(w.fd) != 0) w.failed = true;
    ::close(w.fd);
    // Keeps the destructor from closing the descriptor a second time.
    w.fd = -1;
    if (w.failed) {
        why = "a write to the file failed";
        return false;
    }
    return true;
}

} // namespace qntest::pstw
