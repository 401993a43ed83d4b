#include "platform/mapi/RtfCompressed.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace qnmapi {

namespace {

constexpr std::uint32_t kCompressed = 0x75465A4C;   // "LZFu"
constexpr std::uint32_t kUncompressed = 0x414C454D; // "MELA"
constexpr size_t kHeaderSize = 16;
constexpr size_t kDictionarySize = 4096;
// Nothing larger is taken for a body: more is damage rather than text.
constexpr std::uint32_t kMaxRawSize = std::uint32_t{64} << 20;

// What the dictionary holds before the first byte: the start that most RTF documents share.
constexpr char kPrefix[] =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss "
    "\\fmodern \\fscript \\fdecor MS Sans SerifSymbolArialTimes New RomanCourier"
    "{\\colortbl\\red0\\green0\\blue0\r\n\\par \\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
constexpr size_t kPrefixSize = sizeof kPrefix - 1;
static_assert(kPrefixSize == 207);

std::uint32_t U32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

const std::array<std::uint32_t, 256>& CrcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

} // namespace

unsigned long CompressedRtfCrc(std::string_view data) {
    const auto& table = CrcTable();
    std::uint32_t crc = 0;
    for (unsigned char b : data)
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc;
}

bool DecompressRtf(std::string_view value, std::string& rtf) {
    rtf.clear();
    if (value.size() < kHeaderSize) return false;
    const auto* header = reinterpret_cast<const unsigned char*>(value.data());
    const std::uint32_t compSize = U32(header);
    const std::uint32_t rawSize = U32(header + 4);
    const std::uint32_t type = U32(header + 8);
    const std::uint32_t crc = U32(header + 12);
    // The compressed size counts the header's last 12 bytes; writers may pad the value beyond it.
    if (compSize < kHeaderSize - 4 || compSize - (kHeaderSize - 4) > value.size() - kHeaderSize) return false;
    if (rawSize > kMaxRawSize) return false;
    const std::string_view contents = value.substr(kHeaderSize, compSize - (kHeaderSize - 4));

    if (type == kUncompressed) {
        if (crc != 0) return false;
        // Some writers count the header in the raw size too: the data is all there is.
        rtf.assign(contents.substr(0, rawSize));
        return true;
    }
    if (type != kCompressed || CompressedRtfCrc(contents) != crc) return false;

    char dictionary[kDictionarySize];
    std::memcpy(dictionary, kPrefix, kPrefixSize);
    std::memset(dictionary + kPrefixSize, 0, kDictionarySize - kPrefixSize);
    size_t write = kPrefixSize;
    std::string out;
    // A reference of two bytes gives at most 17: a damaged size reserves no more than that.
    out.reserve(std::min<size_t>(rawSize, contents.size() * 9));
    const auto* in = reinterpret_cast<const unsigned char*>(contents.data());
    const size_t size = contents.size();
    size_t at = 0;
    while (at < size) {
        const unsigned control = in[at++];
        for (int bit = 0; bit < 8; ++bit) {
            if (!(control & (1u << bit))) {
                if (at >= size) return false;
                const char c = static_cast<char>(in[at++]);
                out += c;
                dictionary[write] = c;
                write = (write + 1) % kDictionarySize;
            } else {
                if (at + 2 > size) return false;
                const unsigned reference = (in[at] << 8) | in[at + 1];
                at += 2;
                size_t offset = reference >> 4;
                const size_t length = (reference & 0xF) + 2;
                // A reference to the write position itself marks the end.
                if (offset == write) {
                    if (out.size() != rawSize) return false;
                    rtf = std::move(out);
                    return true;
                }
                for (size_t k = 0; k < length; ++k) {
                    const char c = dictionary[offset];
                    out += c;
                    dictionary[write] = c;
                    write = (write + 1) % kDictionarySize;
                    offset = (offset + 1) % kDictionarySize;
                }
            }
            if (out.size() > rawSize) return false;
        }
    }
    return false; // no end mark
}

} // namespace qnmapi
