// Definition files: the input as a file, read by ReadDefinitionFile for the folder kind it names
// and for another kind, and checked against a model of the file's bytes written here from the
// file format alone (items, records and reading rules), not with the archive's code:
//   - the outcome and the list are the model's (a list that does not read whole is refused); a
//     file that is not loaded leaves the list alone;
//   - a loaded list written with WriteDefinitionFile gives exactly the model's bytes for it, and
//     those bytes read back (by the model and by the reader) as the same list.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "persist/Settings.h"

namespace {

using qnfuzz::Printable;

// ---- the model ------------------------------------------------------------------------------

struct Mapping {
    int32_t id = 0;
    std::string name;   // of the field, empty for a standard one
    std::string column; // CSV column name
    bool operator==(const Mapping&) const = default;
};

enum class Outcome { Loaded, Invalid, WrongKind, Incomplete };

int32_t Le32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// Items: integer and byte items are a 32-bit length and that many bytes; a string item is the
// byte 1, a 32-bit length n and n bytes. Every read keeps the destination's value on a short or
// damaged item and leaves the cursor where the damage was found.
class Items {
public:
    Items(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t Position() const { return pos_; }

    // A fixed item into a 4-byte little-endian destination. A length of 0 or below, or one past
    // the data, stops after the length; a longer item than 4 gives its first 4 bytes.
    void Int(int32_t& value) {
        if (Left() < 4) return;
        const int32_t length = Le32(data_ + pos_);
        pos_ += 4;
        if (length <= 0 || size_t(length) > Left()) return;
        uint8_t bytes[4];
        for (int k = 0; k < 4; ++k)
            bytes[k] = uint8_t(value >> (8 * k));
        std::memcpy(bytes, data_ + pos_, size_t(length) < 4 ? size_t(length) : 4);
        value = Le32(bytes);
        pos_ += size_t(length);
    }
    // Steps over an item by its length without looking at it.
    void Skip() {
        if (Left() < 4) return;
        const int32_t length = Le32(data_ + pos_);
        pos_ += 4;
        if (length > 0 && size_t(length) <= Left()) pos_ += size_t(length);
    }
    // A string item; its text ends at its first zero byte.
    void String(std::string& text) {
        if (Left() < 1) return;
        if (data_[pos_++] != 1) return;
        if (Left() < 4) return;
        const int32_t length = Le32(data_ + pos_);
        pos_ += 4;
        if (length <= 0 || size_t(length) > Left()) return;
        const char* start = reinterpret_cast<const char*>(data_ + pos_);
        text.assign(start, strnlen(start, size_t(length)));
        pos_ += size_t(length);
    }

    // Whether the items from here on hold a whole mapping list: its version, a count of 0 or more,
    // and that many mappings of four items, each item with its marker and a length within the
    // data (above 0 for integers and for the skipped version, 0 or more for strings).
    bool WholeList() const {
        size_t at = pos_;
        auto length = [&](int32_t& n) {
            if (size_ - at < 4) return false;
            n = Le32(data_ + at);
            at += 4;
            return true;
        };
        auto fixed = [&](int32_t* value) {
            int32_t n = 0;
            if (!length(n) || n <= 0 || size_t(n) > size_ - at) return false;
            if (value) {
                uint8_t bytes[4] = {};
                std::memcpy(bytes, data_ + at, size_t(n) < 4 ? size_t(n) : 4);
                *value = Le32(bytes);
            }
            at += size_t(n);
            return true;
        };
        auto text = [&] {
            int32_t n = 0;
            if (size_ - at < 1 || data_[at] != 1) return false;
            ++at;
            if (!length(n) || n < 0 || size_t(n) > size_ - at) return false;
            at += size_t(n);
            return true;
        };
        int32_t count = 0;
        if (!fixed(nullptr) || !fixed(&count) || count < 0) return false;
        for (int32_t k = 0; k < count; ++k)
            if (!fixed(nullptr) || !fixed(nullptr) || !text() || !text()) return false;
        return true;
    }

private:
    size_t Left() const { return size_ - pos_; }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Steps of a record's loop that read nothing (past the data, the count overstating it) give
// default entries; the store follows at most this many of them, so that a huge count costs
// nothing.
constexpr int kStepsPastData = 16;

// Marker (not 0), folder kind, then the mapping list record: version, count, and per mapping
// the field descriptor record (version, id, name) and the column name.
Outcome ModelRead(const uint8_t* data, size_t size, uint32_t currentKind, std::vector<Mapping>& list) {
    Items items(data, size);
    int32_t marker = 0;
    items.Int(marker);
    if (marker == 0) return Outcome::Invalid;
    int32_t kind = -1;
    items.Int(kind);
    if (uint32_t(kind) != currentKind) return Outcome::WrongKind;
    // A list that does not read whole is refused; the list stays as it was.
    if (!items.WholeList()) return Outcome::Incomplete;
    list.clear();
    items.Skip();
    int32_t count = 0;
    items.Int(count);
    int idle = 0;
    for (int32_t step = 0; step < count; ++step) {
        const size_t before = items.Position();
        Mapping m;
        items.Skip();
        items.Int(m.id);
        items.String(m.name);
        items.String(m.column);
        if (items.Position() == before && ++idle > kStepsPastData) break;
        list.push_back(std::move(m));
    }
    return Outcome::Loaded;
}

void PutInt(std::string& out, int32_t value) {
    for (uint32_t v : {4u, uint32_t(value)})
        for (int k = 0; k < 4; ++k)
            out += char(v >> (8 * k));
}

void PutString(std::string& out, const std::string& text) {
    out += '\1';
    const auto n = uint32_t(text.size());
    for (int k = 0; k < 4; ++k)
        out += char(n >> (8 * k));
    out += text;
}

std::string ModelWrite(uint32_t kind, const std::vector<Mapping>& list) {
    std::string out;
    PutInt(out, 1);
    PutInt(out, int32_t(kind));
    PutInt(out, 1);
    PutInt(out, int32_t(list.size()));
    for (const Mapping& m : list) {
        PutInt(out, 1);
        PutInt(out, m.id);
        PutString(out, m.name);
        PutString(out, m.column);
    }
    return out;
}

// ---- the reader against it ------------------------------------------------------------------

CExportedPropsMappings Sentinel() {
    return CExportedPropsMappings{{CPropertyDesc(static_cast<Props::_PropTagsTag>(-7), "sentinel"), "\x01\x02"}};
}

std::vector<Mapping> Plain(const CExportedPropsMappings& list) {
    std::vector<Mapping> out;
    for (const auto& [desc, column] : list)
        out.push_back({static_cast<int32_t>(desc.id), desc.name, column});
    return out;
}

std::string Describe(const std::vector<Mapping>& list) {
    std::string out = std::to_string(list.size()) + " mappings:";
    for (size_t k = 0; k < list.size() && k < 8; ++k)
        out += " (" + std::to_string(list[k].id) + ", \"" + Printable(list[k].name, 40) + "\", \"" +
               Printable(list[k].column, 40) + "\")";
    return out;
}

CSettings::DefinitionResult ResultOf(Outcome o) {
    return o == Outcome::Loaded      ? CSettings::DefinitionLoaded
           : o == Outcome::Invalid   ? CSettings::DefinitionInvalid
           : o == Outcome::WrongKind ? CSettings::DefinitionWrongKind
                                     : CSettings::DefinitionIncomplete;
}

void ReadAs(const std::string& path, const uint8_t* data, size_t size, uint32_t currentKind) {
    CExportedPropsMappings list = Sentinel();
    const CSettings::DefinitionResult result = CSettings::ReadDefinitionFile(path, currentKind, list);
    std::vector<Mapping> modelList;
    const CSettings::DefinitionResult expected = ResultOf(ModelRead(data, size, currentKind, modelList));
    QNFUZZ_CHECK(result == expected, "outcome " + std::to_string(result) + ", the model's " +
                                         std::to_string(expected) + " (current kind " +
                                         std::to_string(currentKind) + ")");
    if (result != CSettings::DefinitionLoaded) {
        QNFUZZ_CHECK(Plain(list) == Plain(Sentinel()), "a file that was not loaded changed the list");
        return;
    }
    QNFUZZ_CHECK(Plain(list) == modelList,
                 "read " + Describe(Plain(list)) + "; the model reads " + Describe(modelList));

    // Saved again: the model's bytes for the list, which read back as the same list.
    const std::string copy = qnfuzz::TempPath("definition-copy.dat");
    QNFUZZ_CHECK(CSettings::WriteDefinitionFile(copy, currentKind, list), "WriteDefinitionFile failed");
    const std::string bytes = ModelWrite(currentKind, modelList);
    std::string written;
    if (FILE* f = std::fopen(copy.c_str(), "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            written.append(buffer, n);
        std::fclose(f);
    }
    QNFUZZ_CHECK(written == bytes, "WriteDefinitionFile wrote \"" + Printable(written) +
                                       "\", the model's bytes are \"" + Printable(bytes) + "\"");
    std::vector<Mapping> modelAgain;
    const auto* raw = reinterpret_cast<const uint8_t*>(bytes.data());
    QNFUZZ_CHECK(ModelRead(raw, bytes.size(), currentKind, modelAgain) == Outcome::Loaded && modelAgain == modelList,
                 "the written bytes read back in the model as " + Describe(modelAgain));
    CExportedPropsMappings again;
    QNFUZZ_CHECK(CSettings::ReadDefinitionFile(copy, currentKind, again) == CSettings::DefinitionLoaded,
                 "a written definition file does not load");
    QNFUZZ_CHECK(Plain(again) == modelList, "a written definition file reads back " + Describe(Plain(again)));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qnfuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = qnfuzz::TempPath("definition.dat");
    qnfuzz::WriteFile(path, data, size);
    // The kind the file names (when its second item is an integer item where a well-formed file
    // has it), and mail.
    uint32_t named = 1;
    if (size >= 16) named = uint32_t(Le32(data + 12));
    // No folder has the kind whose bits are all set; the reader starts from that value, so a
    // missing kind item would pass for it.
    if (named == 0xFFFFFFFFu) named = 1;
    ReadAs(path, data, size, named);
    if (named != 1) ReadAs(path, data, size, 1);
    return 0;
}
