// A writer of Unicode Outlook data files ([MS-PST]) for tests and benchmarks, never shipped.
// It streams: blocks go to disk as they are made, the block index is written page by page in
// block-id order, and only the indexes' upper levels, the folders' nodes and one row id per item
// of the folder being filled are held until the end. Items are written one at a time, so a file
// of a million items takes the memory of one item and its folder's row ids.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qntest::pstw {

// Property types and the published tags this writer's callers use.
enum : std::uint16_t {
    kI2 = 0x0002,
    kI4 = 0x0003,
    kDouble = 0x0005,
    kBool = 0x000B,
    kI8 = 0x0014,
    kUnicode = 0x001F,
    kTime = 0x0040,
    kGuid = 0x0048,
    kBinary = 0x0102,
    kMvI4 = 0x1003,
    kMvUnicode = 0x101F,
    kMvBinary = 0x1102,
};

constexpr std::uint32_t Tag(std::uint16_t id, std::uint16_t type) {
    return (std::uint32_t{id} << 16) | type;
}

// One property: its tag and its value's bytes as the file keeps them (little-endian numbers,
// UTF-16LE strings without a terminator, multi-valued values in their counted form).
struct Prop {
    std::uint32_t tag = 0;
    std::string data;
};

// A list of properties with helpers that encode each kind of value.
class Props {
public:
    Props& I2(std::uint16_t id, std::int16_t v);
    Props& I4(std::uint16_t id, std::int32_t v);
    Props& Bool(std::uint16_t id, bool v);
    Props& Double(std::uint16_t id, double v);
    Props& I8(std::uint16_t id, std::int64_t v);
    Props& Time(std::uint16_t id, std::uint64_t filetime);
    Props& Str(std::uint16_t id, const std::string& utf8); // stored as PT_UNICODE
    Props& Bin(std::uint16_t id, const std::string& bytes);
    Props& MvStr(std::uint16_t id, const std::vector<std::string>& utf8);
    Props& Raw(std::uint32_t tag, std::string data);
    const std::vector<Prop>& list() const { return list_; }
    const Prop* Find(std::uint32_t tag) const;

private:
    std::vector<Prop> list_;
};

std::string Utf16(const std::string& utf8);
std::uint32_t Crc(const void* data, size_t size, std::uint32_t crc = 0);

// A named property: a set's GUID (16 bytes as stored) and a number or a name.
struct Name {
    std::string guid;
    std::uint32_t id = 0;
    std::string name; // a string name when not empty
    bool operator<(const Name& o) const;
};
std::string GuidBytes(std::uint32_t d1, std::uint16_t d2, std::uint16_t d3, std::uint64_t d4be);
extern const std::string kPsMapi, kPsPublicStrings, kPsetidAppointment, kPsetidTask, kPsetidAddress,
    kPsetidCommon;

// A message to write: its properties, the rows of its recipient table and its attachments (each
// with the properties of its own object, the data among them).
struct Message {
    Props props;
    std::vector<Props> recipients;
    std::vector<Props> attachments;
};

class Writer {
public:
    enum class Encoding { None = 0, Permute = 1 };
    Writer();
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Creates the file (truncated) and writes nothing more than its first section.
    bool Create(const std::string& path, Encoding encoding, std::string& why);

    // The property id a named property has in this file (0x8000 and up), given out on first use.
    std::uint16_t Named(const Name& name);

    // Folders: the IPM subtree (under the root) is made by Create; `parent` 0 means it. Returns
    // the folder's node id. `containerClass` is IPF.Note, IPF.Contact, ...
    std::uint32_t TopFolder() const { return ipmSubtree_; }
    std::uint32_t AddFolder(std::uint32_t parent, const std::string& name, const std::string& containerClass);
    // Messages go into the folder opened last; a folder once left is not opened again.
    void OpenFolder(std::uint32_t folder);
    std::uint32_t AddMessage(const Message& m);

    // Writes the folders' nodes, the name map, the message store, both indexes, the allocation
    // maps and the header. False when a write failed.
    bool Finish(std::string& why);

    std::uint64_t bytesWritten() const;

    struct Impl;
    struct State;

private:
    std::unique_ptr<Impl> impl_;
    std::unique_ptr<State> state_;
    std::uint32_t ipmSubtree_ = 0;
};

} // namespace qntest::pstw
