// Reading libpff's record sets into property bags: each entry's bytes turned into a value of the
// file's type, 8-bit text read in the item's code page, damaged values kept as errors.
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "platform/mapi/PstInternal.h"
#include "platform/win/WinNls.h"

namespace qnmapi::pst {

namespace {

// A value larger than this is taken for damage rather than read into memory.
constexpr size_t kMaxValueBytes = size_t{256} << 20;

// Tested both in the entries already read (CodePageOf) and through libpff (ItemCodePage); either
// way the value must be a PT_LONG.
constexpr ULONG kMessageCodePage = 0x3FFD; // PR_MESSAGE_CODEPAGE

// Reads a little-endian number at any alignment. The casts to unsigned char stop sign extension:
// the bytes 80 01 give 0x0180, while a signed 0x80 would fill the upper byte and give 0xFF80.
std::uint16_t U16(const char* p) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) |
                                      (static_cast<unsigned char>(p[1]) << 8));
}
// The upper half is widened before the shift, since a 16-bit value with its top bit set would
// otherwise be shifted as a signed int.
std::uint32_t U32(const char* p) {
    return static_cast<std::uint32_t>(U16(p)) | (static_cast<std::uint32_t>(U16(p + 2)) << 16);
}
std::uint64_t U64(const char* p) {
    return static_cast<std::uint64_t>(U32(p)) | (static_cast<std::uint64_t>(U32(p + 4)) << 32);
}

// UTF-16LE bytes to text. An odd last byte is dropped, so 5 bytes give 2 characters.
std::u16string WideFrom(const std::string& bytes) {
    std::u16string w(bytes.size() / 2, u'\0');
    for (size_t k = 0; k < w.size(); ++k)
        w[k] = static_cast<char16_t>(U16(bytes.data() + 2 * k));
    // All trailing terminators go, however many there are; a null inside the text stays.
    while (!w.empty() && w.back() == u'\0')
        w.pop_back();
    return w;
}

// 8-bit text: converted from the item's code page when it names one other than the ANSI code
// page, else kept as it stands (a file written on Windows holds ANSI text).
StoredValue Text8From(std::string bytes, UINT codePage) {
    while (!bytes.empty() && bytes.back() == '\0')
        bytes.pop_back();
    // 1200 and 1201 are the UTF-16 code pages and cannot describe 8-bit text, so an item that
    // names one has its bytes kept. The same goes for 0 (none named) and for a page the system
    // does not know.
    if (codePage != 0 && codePage != 1200 && codePage != 1201 && codePage != GetACP() &&
        IsValidCodePage(codePage))
        return StoredValue::Wide(QnAnsiToWide(bytes, codePage));
    return StoredValue::Text8(std::move(bytes));
}

// Bytes in one value of a fixed-size type. Convert reads 0 as "not a fixed size", which sends the
// type on to its other cases or leaves it unserved. PT_BOOLEAN is not listed because Convert
// handles it before asking.
size_t FixedSize(ULONG base) {
    switch (base) {
    case PT_I2:
        return 2;
    case PT_LONG:
    case PT_R4:
    case PT_ERROR:
        return 4;
    case PT_DOUBLE:
    case PT_APPTIME:
    case PT_CURRENCY:
    case PT_I8:
    case PT_SYSTIME:
        return 8;
    case PT_CLSID:
        return 16;
    default:
        return 0;
    }
}

// Decodes one value from the bytes at p. No length is passed, so the caller must first have
// checked that FixedSize(base) bytes are there.
StoredValue FixedValue(ULONG base, const char* p) {
    StoredValue v;
    v.type = base;
    switch (base) {
    case PT_I2:
        // The cast to a signed type comes before the widening, so FF FF becomes -1 and not 65535.
        v.integer = static_cast<std::int16_t>(U16(p));
        break;
    case PT_LONG:
    case PT_ERROR:
        v.integer = static_cast<std::int32_t>(U32(p));
        break;
    case PT_R4: {
        std::uint32_t bits = U32(p);
        float f;
        // The bits are assembled in byte order first and then copied into the float, which avoids
        // reading an unaligned or wrongly typed pointer.
        std::memcpy(&f, &bits, sizeof f);
        v.real = f;
        break;
    }
    case PT_DOUBLE:
    case PT_APPTIME: {
        std::uint64_t bits = U64(p);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        v.real = d;
        break;
    }
    // Currency stays the scaled integer MAPI uses, in ten-thousandths: 1.5 is held as 15000.
    case PT_CURRENCY:
    case PT_I8:
        v.integer = static_cast<std::int64_t>(U64(p));
        break;
    case PT_SYSTIME:
        v.time.dwLowDateTime = U32(p);
        v.time.dwHighDateTime = U32(p + 4);
        break;
    case PT_CLSID:
        // The first three GUID fields are little-endian numbers; the last eight bytes are a plain
        // array and are copied in order.
        v.guid.Data1 = U32(p);
        v.guid.Data2 = U16(p + 4);
        v.guid.Data3 = U16(p + 6);
        std::memcpy(v.guid.Data4, p + 8, 8);
        break;
    }
    return v;
}

// The value carries PT_ERROR as its own type, whatever type the entry had. ToBag looks for that to
// give the property an error tag.
StoredValue Damaged() {
    return StoredValue::Long(PT_ERROR, MAPI_E_CORRUPT_DATA);
}

// The value of one entry; nullopt for types that are not served (objects, restrictions, server
// entry identifiers). A value too short for its type is kept as PT_ERROR MAPI_E_CORRUPT_DATA.
std::optional<StoredValue> Convert(ULONG type, const std::string& data, UINT codePage) {
    const ULONG base = type & ~MV_FLAG;
    if (!(type & MV_FLAG)) {
        switch (type) {
        case PT_BOOLEAN:
            // Either of the first two bytes may make the value true, and a single byte is enough.
            if (data.empty()) return Damaged();
            return StoredValue::Bool(data[0] != 0 || (data.size() > 1 && data[1] != 0));
        case PT_STRING8:
            return Text8From(data, codePage);
        case PT_UNICODE:
            return StoredValue::Wide(WideFrom(data));
        case PT_BINARY:
            return StoredValue::Binary(data);
        default:
            // Surplus bytes are ignored, missing ones are damage: a PT_LONG of 3 bytes becomes an
            // error, one of 6 bytes is read from its first 4.
            if (size_t n = FixedSize(type)) {
                if (data.size() < n) return Damaged();
                return FixedValue(type, data.data());
            }
            return std::nullopt;
        }
    }
    StoredValue mv;
    mv.type = type;
    if (size_t n = FixedSize(base); n && base != PT_ERROR) {
        // The values lie back to back with no count, so the length must be a whole multiple: 10
        // bytes of 4-byte values leave 2 over and are damaged. No bytes at all give an empty list.
        if (data.size() % n != 0) return Damaged();
        for (size_t at = 0; at < data.size(); at += n)
            mv.values.push_back(FixedValue(base, data.data() + at));
        return mv;
    }
    if (base != PT_STRING8 && base != PT_UNICODE && base != PT_BINARY) return std::nullopt;
    // A count, an offset per value, then the values one after another.
    if (data.size() < 4) return data.empty() ? std::optional<StoredValue>(mv) : Damaged();
    const std::uint32_t count = U32(data.data());
    // Dividing the space left, instead of multiplying the count, cannot overflow, and it bounds
    // the vector below by the data present. With 20 bytes the count may be at most (20 - 4) / 4 =
    // 4.
    if (count > (data.size() - 4) / 4) return Damaged();
    std::vector<std::uint32_t> offsets(count);
    for (std::uint32_t k = 0; k < count; ++k)
        offsets[k] = U32(data.data() + 4 + 4 * k);
    for (std::uint32_t k = 0; k < count; ++k) {
        // A value ends where the next begins, the last one at the end of the data. For "ab" and
        // "cde" the count is 2, the offsets are 12 and 14 and the size is 17, giving the ranges 12
        // to 14 and 14 to 17.
        std::uint32_t end = k + 1 < count ? offsets[k + 1] : static_cast<std::uint32_t>(data.size());
        // Offsets may not run backwards, pass the end or point into the count and offset table.
        // Two equal offsets are allowed and mean an empty value. One bad offset makes the whole
        // list an error.
        if (offsets[k] > end || end > data.size() || offsets[k] < 4 + 4 * size_t{count}) return Damaged();
        std::string one = data.substr(offsets[k], end - offsets[k]);
        if (base == PT_STRING8)
            mv.values.push_back(Text8From(std::move(one), codePage));
        else if (base == PT_UNICODE)
            mv.values.push_back(StoredValue::Wide(WideFrom(one)));
        else
            mv.values.push_back(StoredValue::Binary(std::move(one)));
    }
    return mv;
}

// PR_SUBJECT is kept with a marker of its prefix length (U+0001 and one character) that MAPI
// callers never see.
void StripSubjectMarker(StoredValue& v) {
    // U+0001, U+0005, "RE: Plan" becomes "RE: Plan". The minimum covers a subject that consists of
    // the marker's first character alone.
    if (v.type == PT_UNICODE && !v.wide.empty() && v.wide[0] == u'\x01')
        v.wide.erase(0, std::min<size_t>(2, v.wide.size()));
    else if (v.type == PT_STRING8 && !v.bytes.empty() && v.bytes[0] == '\x01')
        v.bytes.erase(0, std::min<size_t>(2, v.bytes.size()));
}

} // namespace

// Every entry of a record set. False (with `why`) when the set cannot be read.
bool ReadEntries(libpff_record_set_t* set, std::vector<RawEntry>& out, std::string& why) {
    Error e;
    int count = 0;
    if (libpff_record_set_get_number_of_entries(set, &count, &e) != 1 || count < 0) {
        why = e.Text();
        return false;
    }
    // Entries are appended to what `out` already holds. After a failure the ones read before it
    // are still there.
    out.reserve(out.size() + static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
        RecordEntry entry;
        if (libpff_record_set_get_entry_by_index(set, k, &entry, &e) != 1) {
            why = e.Text();
            return false;
        }
        uint32_t id = 0, type = 0;
        size_t size = 0;
        if (libpff_record_entry_get_entry_type(entry.get(), &id, &e) != 1 ||
            libpff_record_entry_get_value_type(entry.get(), &type, &e) != 1 ||
            libpff_record_entry_get_data_size(entry.get(), &size, &e) != 1) {
            why = e.Text();
            return false;
        }
        // Checked before the buffer is allocated, so a damaged length cannot ask for a huge amount
        // of memory. It fails the whole set, not just this entry.
        if (size > kMaxValueBytes) {
            why = "a value of " + std::to_string(size) + " bytes";
            return false;
        }
        RawEntry raw{id, type, std::string(size, '\0')};
        if (size && libpff_record_entry_get_data(entry.get(), reinterpret_cast<uint8_t*>(raw.data.data()),
                                                 size, &e) != 1) {
            why = e.Text();
            return false;
        }
        // PROP_TAG packs a 16-bit id and a 16-bit type into one number, so a larger value in
        // either would not fit its half.
        if (id > 0xFFFF || type > 0xFFFF) continue; // not a MAPI property
        out.push_back(std::move(raw));
    }
    return true;
}

namespace {

// Converts each entry and gives it a tag that matches the value Convert really produced, which can
// differ from the type in the file. Types that are not served are left out without an error.
void ToBag(const std::vector<RawEntry>& entries, UINT codePage, PropBag& bag) {
    for (const RawEntry& raw : entries) {
        std::optional<StoredValue> v = Convert(raw.type, raw.data, codePage);
        if (!v) continue;
        if (raw.id == PROP_ID(PR_SUBJECT)) StripSubjectMarker(*v);
        ULONG type = v->type == PT_ERROR && raw.type != PT_ERROR ? PT_ERROR : raw.type;
        if (v->type == PT_UNICODE && raw.type == PT_STRING8) type = PT_UNICODE;
        // Convert leaves the list's own type as the file gave it even when its texts were
        // converted, so the elements decide the tag. An empty list keeps PT_MV_STRING8.
        if ((v->type & MV_FLAG) && (raw.type & ~MV_FLAG) == PT_STRING8)
            for (auto& e : v->values)
                if (e.type == PT_UNICODE) type = PT_MV_UNICODE;
        bag.Set(PROP_TAG(type, raw.id), std::move(*v));
    }
}

// The first usable entry wins. The result 0 makes Text8From keep the bytes as they are.
UINT CodePageOf(const std::vector<RawEntry>& entries) {
    for (const RawEntry& raw : entries)
        if (raw.id == kMessageCodePage && raw.type == PT_LONG && raw.data.size() >= 4)
            return U32(raw.data.data());
    return 0;
}

} // namespace

// The code page is taken as given: 0 is not looked up in the entries, unlike in the overload that
// takes damaged ids.
void EntriesToBag(const std::vector<RawEntry>& entries, UINT codePage, PropBag& bag) {
    ToBag(entries, codePage, bag);
}

// The record sets of an item: `first` only, or all of them (the rows of a table item).
bool ReadSets(libpff_item_t* item, UINT codePage, bool firstOnly, std::vector<PropBag>& out,
              std::string& why) {
    Error e;
    int sets = 0;
    if (libpff_item_get_number_of_record_sets(item, &sets, &e) != 1 || sets < 0) {
        why = e.Text();
        return false;
    }
    // An item without record sets yields success and adds nothing to `out`, so a caller must not
    // count on a first bag.
    if (firstOnly && sets > 1) sets = 1;
    for (int k = 0; k < sets; ++k) {
        RecordSet set;
        if (libpff_item_get_record_set_by_index(item, k, &set, &e) != 1) {
            why = e.Text();
            return false;
        }
        std::vector<RawEntry> entries;
        if (!ReadEntries(set.get(), entries, why)) return false;
        // Without a code page from the caller each set is searched for its own, so the rows of one
        // table may be read in different code pages.
        UINT cp = codePage ? codePage : CodePageOf(entries);
        out.emplace_back();
        ToBag(entries, cp, out.back());
    }
    return true;
}

// Damaged ids are added after the entries, and only where the bag has no value yet, so a readable
// entry with the same id is kept.
void EntriesToBag(const std::vector<RawEntry>& entries, const std::vector<ULONG>& damaged, UINT codePage,
                  PropBag& bag) {
    ToBag(entries, codePage ? codePage : CodePageOf(entries), bag);
    for (ULONG id : damaged)
        if (!bag.Has(id)) bag.Set(PROP_TAG(PT_ERROR, id), Damaged());
}

std::string NodeText(ULONG node) {
    // Sixteen characters are enough: "0x", at most eight digits for a 32-bit id and the terminator
    // make 11.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(node));
    return text;
}

std::string Quoted(const std::string& path) {
    return "\"" + (path.empty() ? std::string("(root)") : path) + "\"";
}

// The code page of an item's 8-bit text (PR_MESSAGE_CODEPAGE), 0 when it names none.
UINT ItemCodePage(libpff_item_t* item) {
    Error e;
    RecordSet set;
    RecordEntry entry;
    size_t size = 0;
    uint8_t data[4] = {};
    // Each call uses what the one before it fetched, so the order matters. The size must be
    // exactly four bytes before the data is copied into the fixed buffer. A failure at any step
    // counts as no code page.
    if (libpff_item_get_record_set_by_index(item, 0, &set, &e) != 1 ||
        libpff_record_set_get_entry_by_type(set.get(), kMessageCodePage, PT_LONG, &entry, 0, &e) != 1 ||
        libpff_record_entry_get_data_size(entry.get(), &size, &e) != 1 || size != sizeof data ||
        libpff_record_entry_get_data(entry.get(), data, sizeof data, &e) != 1)
        return 0;
    return U32(reinterpret_cast<const char*>(data));
}

} // namespace qnmapi::pst
