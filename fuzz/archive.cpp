// Archive items: a program of typed reads, skips, seeks and writes, taken from the input's first
// bytes, runs over the rest of the input, and every step is compared with a plain model of the
// item rules (cursor, result, destination, bytes of the buffer).
//
// Input: byte 0 gives the number n of program bytes (0-32); bytes 1..n are the program; the rest
// is the archive. With no program the six reads run in turn until the cursor stops moving.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "persist/QnMemoryArchive.h"

namespace {

// The item rules, written out plainly over a byte vector.
struct Model {
    std::vector<uint8_t> bytes; // the used bytes
    size_t pos = 0;

    size_t Remaining() const { return bytes.size() - pos; }
    bool TakeLength(int32_t& length) {
        if (Remaining() < 4) return false;
        std::memcpy(&length, bytes.data() + pos, 4);
        pos += 4;
        return true;
    }
    bool Fixed(void* destination, size_t size) {
        int32_t length = 0;
        if (!TakeLength(length)) return false;
        if (length <= 0 || static_cast<size_t>(length) > Remaining()) return false;
        // A longer item than the destination fills the destination and is stepped over whole.
        std::memcpy(destination, bytes.data() + pos, std::min(static_cast<size_t>(length), size));
        pos += static_cast<size_t>(length);
        return true;
    }
    bool Skip() {
        int32_t length = 0;
        if (!TakeLength(length)) return false;
        if (length <= 0 || static_cast<size_t>(length) > Remaining()) return false;
        pos += static_cast<size_t>(length);
        return true;
    }
    bool String(std::string& text) {
        if (Remaining() < 1) return false;
        if (bytes[pos++] != 1) return false;
        int32_t length = 0;
        if (!TakeLength(length)) return false;
        if (length <= 0 || static_cast<size_t>(length) > Remaining()) return false;
        const char* start = reinterpret_cast<const char*>(bytes.data() + pos);
        text.assign(start, strnlen(start, static_cast<size_t>(length)));
        pos += static_cast<size_t>(length);
        return true;
    }
    void Put(const void* data, size_t n) {
        if (pos + n > bytes.size()) bytes.resize(pos + n);
        std::memcpy(bytes.data() + pos, data, n);
        pos += n;
    }
    void PutInt(int32_t value) {
        int32_t length = 4;
        Put(&length, 4);
        Put(&value, 4);
    }
    void PutByte(uint8_t value) {
        int32_t length = 1;
        Put(&length, 4);
        Put(&value, 1);
    }
    void PutString(const std::string& text) {
        uint8_t marker = 1;
        auto length = static_cast<int32_t>(text.size());
        Put(&marker, 1);
        Put(&length, 4);
        Put(text.data(), text.size());
    }
};

void Compare(const QnMemoryArchive& archive, const Model& model, const char* step) {
    QNFUZZ_CHECK(archive.Used() == model.bytes.size(), std::string(step) + ": used " +
                                                           std::to_string(archive.Used()) + ", expected " +
                                                           std::to_string(model.bytes.size()));
    QNFUZZ_CHECK(archive.Position() == model.pos, std::string(step) + ": cursor at " +
                                                      std::to_string(archive.Position()) + ", expected " +
                                                      std::to_string(model.pos));
    QNFUZZ_CHECK(archive.Remaining() == model.Remaining(), std::string(step) + ": remaining bytes differ");
    QNFUZZ_CHECK(archive.Capacity() >= archive.Used(), std::string(step) + ": capacity below the used bytes");
    QNFUZZ_CHECK(model.bytes.empty() ||
                     std::memcmp(archive.Data(), model.bytes.data(), model.bytes.size()) == 0,
                 std::string(step) + ": the buffer's bytes differ from the items written");
}

// One step of the program. Returns whether the cursor moved.
bool Step(uint8_t op, QnMemoryArchive& archive, Model& model) {
    const size_t before = model.pos;
    // The destination starts with a value no item is likely to give, so that a read that must
    // leave it alone shows when it does not.
    const uint32_t fill = 0xA5A5A5A5u ^ (op * 0x01010101u);
    switch (op & 7) {
    case 0: {
        LONG got = static_cast<LONG>(fill), want = static_cast<LONG>(fill);
        bool r = archive.ReadInt(got);
        QNFUZZ_CHECK(r == model.Fixed(&want, sizeof want) && got == want,
                     "ReadInt(LONG): result or value differs");
        break;
    }
    case 1: {
        ULONG got = fill, want = fill;
        bool r = archive.ReadInt(got);
        QNFUZZ_CHECK(r == model.Fixed(&want, sizeof want) && got == want,
                     "ReadInt(ULONG): result or value differs");
        break;
    }
    case 2: {
        BYTE got = static_cast<BYTE>(fill), want = static_cast<BYTE>(fill);
        bool r = archive.ReadByte(got);
        QNFUZZ_CHECK(r == model.Fixed(&want, sizeof want) && got == want,
                     "ReadByte(BYTE): result or value differs");
        break;
    }
    case 3: {
        char got = static_cast<char>(fill), want = static_cast<char>(fill);
        bool r = archive.ReadByte(got);
        QNFUZZ_CHECK(r == model.Fixed(&want, sizeof want) && got == want,
                     "ReadByte(char): result or value differs");
        break;
    }
    case 4: {
        std::string got = (op & 8) ? "kept" : "", want = got;
        bool r = archive.ReadString(got);
        QNFUZZ_CHECK(r == model.String(want), "ReadString: result differs");
        QNFUZZ_CHECK(got == want, "ReadString: gave \"" + qnfuzz::Printable(got) + "\", expected \"" +
                                      qnfuzz::Printable(want) + "\"");
        QNFUZZ_CHECK(got.find('\0') == std::string::npos, "ReadString: text holds a zero byte");
        break;
    }
    case 5: {
        bool r = archive.SkipItem();
        QNFUZZ_CHECK(r == model.Skip(), "SkipItem: result differs");
        break;
    }
    case 6: {
        // Seek anywhere, the end and beyond included (clamped to the used bytes).
        const DWORD offset = (op >> 3) * 5u;
        archive.Seek(offset);
        model.pos = std::min<size_t>(offset, model.bytes.size());
        break;
    }
    case 7: {
        // Writes at the cursor, over the items or past their end.
        switch ((op >> 3) % 3) {
        case 0:
            QNFUZZ_CHECK(archive.WriteInt(static_cast<LONG>(fill)), "WriteInt failed");
            model.PutInt(static_cast<int32_t>(fill));
            break;
        case 1:
            QNFUZZ_CHECK(archive.WriteByte(static_cast<BYTE>(op)), "WriteByte failed");
            model.PutByte(op);
            break;
        default: {
            std::string text(op >> 5, static_cast<char>(op));
            QNFUZZ_CHECK(archive.WriteString(text), "WriteString failed");
            model.PutString(text);
            break;
        }
        }
        break;
    }
    }
    static const char* const names[] = {"ReadInt(LONG)", "ReadInt(ULONG)", "ReadByte(BYTE)", "ReadByte(char)",
                                        "ReadString",    "SkipItem",       "Seek",           "Write"};
    Compare(archive, model, names[op & 7]);
    return model.pos != before;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qnfuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t programSize = std::min<size_t>(data[0] % 33, size - 1);
    const uint8_t* program = data + 1;
    const uint8_t* items = program + programSize;
    const size_t itemsSize = size - 1 - programSize;

    QnMemoryArchive archive;
    QNFUZZ_CHECK(archive.Append(items, static_cast<DWORD>(itemsSize)), "Append failed");
    archive.Seek(0);
    Model model;
    model.bytes.assign(items, items + itemsSize);
    Compare(archive, model, "load");

    if (programSize > 0) {
        for (size_t k = 0; k < programSize; ++k)
            Step(program[k], archive, model);
    } else {
        // Every read in turn while any of them moves the cursor.
        bool moved = true;
        while (moved) {
            moved = false;
            for (uint8_t op : {0, 1, 2, 3, 4, 5})
                moved |= Step(op, archive, model);
        }
    }
    return 0;
}
