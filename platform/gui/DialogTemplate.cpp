#include "platform/gui/DialogTemplate.h"

#include <cstring>

namespace {

class Reader {
public:
    Reader(const void* data, size_t size) : p_(static_cast<const BYTE*>(data)), size_(size) {}
    bool Need(size_t n) const { return pos_ <= size_ && size_ - pos_ >= n; }
    template <class T> bool Get(T& v) {
        if (!Need(sizeof(T))) return false;
        std::memcpy(&v, p_ + pos_, sizeof(T));
        pos_ += sizeof(T);
        return true;
    }
    bool String(std::u16string& s) {
        s.clear();
        for (;;) {
            WORD c;
            if (!Get(c)) return false;
            if (c == 0) return true;
            s.push_back(static_cast<char16_t>(c));
        }
    }
    // A name or an ordinal: 0 none, 0xFFFF then a number, else a terminated string.
    bool NameOrOrdinal(std::u16string& s, bool& isOrdinal, WORD& ordinal) {
        s.clear();
        isOrdinal = false;
        ordinal = 0;
        WORD first;
        if (!Need(2)) return false;
        std::memcpy(&first, p_ + pos_, 2);
        if (first == 0) {
            pos_ += 2;
            return true;
        }
        if (first == 0xFFFF) {
            pos_ += 2;
            isOrdinal = true;
            return Get(ordinal);
        }
        return String(s);
    }
    bool Align(size_t n) {
        size_t aligned = (pos_ + n - 1) / n * n;
        if (aligned > size_) return false;
        pos_ = aligned;
        return true;
    }
    bool Bytes(std::vector<BYTE>& out, size_t n) {
        if (!Need(n)) return false;
        out.assign(p_ + pos_, p_ + pos_ + n);
        pos_ += n;
        return true;
    }
    size_t Pos() const { return pos_; }

private:
    const BYTE* p_;
    size_t size_;
    size_t pos_ = 0;
};

} // namespace

bool QnParseDialogTemplate(const void* data, size_t size, QnDialogTemplate& out, std::string& error) {
    out = {};
    if (!data) {
        error = "no template data";
        return false;
    }
    Reader r(data, size);
    WORD version = 0, signature = 0;
    if (!r.Get(version) || !r.Get(signature)) {
        error = "the template is shorter than its header";
        return false;
    }
    if (version != 1 || signature != 0xFFFF) {
        error = "not an extended dialog template";
        return false;
    }
    WORD count = 0;
    bool ordinal;
    WORD number;
    if (!r.Get(out.helpId) || !r.Get(out.exStyle) || !r.Get(out.style) || !r.Get(count) || !r.Get(out.x) ||
        !r.Get(out.y) || !r.Get(out.cx) || !r.Get(out.cy)) {
        error = "the template is shorter than its header";
        return false;
    }
    if (!r.NameOrOrdinal(out.menu, ordinal, number) || !r.NameOrOrdinal(out.windowClass, ordinal, number) ||
        !r.String(out.title)) {
        error = "the template's menu, class or title runs past its end";
        return false;
    }
    if (out.style & 0x40) { // DS_SETFONT
        if (!r.Get(out.pointSize) || !r.Get(out.weight) || !r.Get(out.italic) || !r.Get(out.charset) ||
            !r.String(out.face)) {
            error = "the template's font runs past its end";
            return false;
        }
    }
    for (WORD i = 0; i < count; ++i) {
        QnDialogItem item;
        WORD extraCount = 0;
        if (!r.Align(4) || !r.Get(item.helpId) || !r.Get(item.exStyle) || !r.Get(item.style) ||
            !r.Get(item.x) || !r.Get(item.y) || !r.Get(item.cx) || !r.Get(item.cy) || !r.Get(item.id)) {
            error = "control " + std::to_string(i + 1) + " of " + std::to_string(count) +
                    " runs past the template's end";
            return false;
        }
        bool classOrdinal = false;
        if (!r.NameOrOrdinal(item.className, classOrdinal, item.classAtom) ||
            !r.NameOrOrdinal(item.title, item.titleIsOrdinal, item.titleOrdinal) || !r.Get(extraCount) ||
            !r.Bytes(item.extra, extraCount)) {
            error = "control " + std::to_string(i + 1) + " of " + std::to_string(count) +
                    " runs past the template's end";
            return false;
        }
        if (!classOrdinal && item.className.empty()) {
            error = "control " + std::to_string(i + 1) + " has no class";
            return false;
        }
        out.items.push_back(std::move(item));
    }
    return true;
}

bool QnDecodeDib(const void* data, size_t size, bool icon, QnPixels& out, std::string& error) {
    out = {};
    Reader r(data, size);
    DWORD headerSize = 0;
    int32_t width = 0, height = 0;
    WORD planes = 0, bits = 0;
    DWORD compression = 0, imageSize = 0, colorsUsed = 0;
    int32_t xppm, yppm;
    DWORD important;
    if (!data || !r.Get(headerSize) || headerSize < 40 || headerSize > size || !r.Get(width) ||
        !r.Get(height) || !r.Get(planes) || !r.Get(bits) || !r.Get(compression) || !r.Get(imageSize) ||
        !r.Get(xppm) || !r.Get(yppm) || !r.Get(colorsUsed) || !r.Get(important)) {
        error = "the bitmap header is damaged";
        return false;
    }
    bool topDown = height < 0;
    int64_t h = height < 0 ? -int64_t(height) : height;
    if (icon) h /= 2;
    if (width <= 0 || h <= 0 || width > 4096 || h > 4096) {
        error = "the bitmap's size is out of range";
        return false;
    }
    DWORD masks[3] = {0, 0, 0};
    if (compression == 3 && (bits == 16 || bits == 32)) { // BI_BITFIELDS
        const BYTE* base = static_cast<const BYTE*>(data);
        if (headerSize >= 52) {
            std::memcpy(masks, base + 40, 12);
        } else if (size >= headerSize + 12) {
            std::memcpy(masks, base + headerSize, 12);
            headerSize += 12;
        } else {
            error = "the bitmap's colour masks are missing";
            return false;
        }
    } else if (compression != 0) {
        error = "compressed bitmaps are not supported";
        return false;
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        error = "the bitmap has " + std::to_string(bits) + " bits per pixel";
        return false;
    }
    size_t paletteCount = bits <= 8 ? (colorsUsed ? colorsUsed : (1u << bits)) : 0;
    if (paletteCount > 256) {
        error = "the bitmap's palette is too large";
        return false;
    }
    size_t paletteOffset = headerSize;
    size_t bitsOffset = paletteOffset + paletteCount * 4;
    size_t stride = ((size_t(width) * bits + 31) / 32) * 4;
    size_t maskStride = ((size_t(width) + 31) / 32) * 4;
    size_t need = bitsOffset + stride * size_t(h) + (icon ? maskStride * size_t(h) : 0);
    if (need > size) {
        error = "the bitmap's pixels run past its end";
        return false;
    }
    const BYTE* base = static_cast<const BYTE*>(data);
    auto palette = [&](size_t i) -> uint32_t {
        if (i >= paletteCount) return 0xFF000000u;
        const BYTE* q = base + paletteOffset + i * 4;
        return 0xFF000000u | (uint32_t(q[2]) << 16) | (uint32_t(q[1]) << 8) | q[0];
    };
    auto field = [](DWORD v, DWORD mask) -> uint32_t {
        if (!mask) return 0;
        int shift = 0;
        while (!((mask >> shift) & 1))
            ++shift;
        uint32_t max = mask >> shift;
        return uint32_t(((v & mask) >> shift) * 255 / max);
    };
    out.width = width;
    out.height = int(h);
    out.bitsPerPixel = bits;
    out.argb.resize(size_t(width) * size_t(h));
    bool anyAlpha = false;
    for (int64_t y = 0; y < h; ++y) {
        int64_t srcRow = topDown ? y : h - 1 - y;
        const BYTE* row = base + bitsOffset + size_t(srcRow) * stride;
        for (int32_t x = 0; x < width; ++x) {
            uint32_t c = 0;
            switch (bits) {
            case 1:
                c = palette((row[x / 8] >> (7 - x % 8)) & 1);
                break;
            case 4:
                c = palette((row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF);
                break;
            case 8:
                c = palette(row[x]);
                break;
            case 16: {
                WORD v = WORD(row[x * 2] | (row[x * 2 + 1] << 8));
                if (compression == 3)
                    c = 0xFF000000u | (field(v, masks[0]) << 16) | (field(v, masks[1]) << 8) |
                        field(v, masks[2]);
                else
                    c = 0xFF000000u | (field(v, 0x7C00) << 16) | (field(v, 0x3E0) << 8) | field(v, 0x1F);
                break;
            }
            case 24:
                c = 0xFF000000u | (uint32_t(row[x * 3 + 2]) << 16) | (uint32_t(row[x * 3 + 1]) << 8) |
                    row[x * 3];
                break;
            case 32: {
                const BYTE* q = row + x * 4;
                if (compression == 3) {
                    DWORD v;
                    std::memcpy(&v, q, 4);
                    c = 0xFF000000u | (field(v, masks[0]) << 16) | (field(v, masks[1]) << 8) |
                        field(v, masks[2]);
                } else {
                    c = (uint32_t(q[3]) << 24) | (uint32_t(q[2]) << 16) | (uint32_t(q[1]) << 8) | q[0];
                    if (q[3]) anyAlpha = true;
                }
                break;
            }
            }
            out.argb[size_t(y) * size_t(width) + size_t(x)] = c;
        }
    }
    if (bits == 32 && compression == 0 && !anyAlpha)
        for (auto& c : out.argb)
            c |= 0xFF000000u; // a bitmap without alpha is opaque
    if (icon && !(bits == 32 && anyAlpha)) {
        const BYTE* mask = base + bitsOffset + stride * size_t(h);
        for (int64_t y = 0; y < h; ++y) {
            int64_t srcRow = topDown ? y : h - 1 - y;
            const BYTE* row = mask + size_t(srcRow) * maskStride;
            for (int32_t x = 0; x < width; ++x)
                if ((row[x / 8] >> (7 - x % 8)) & 1) out.argb[size_t(y) * size_t(width) + size_t(x)] = 0;
        }
    }
    return true;
}

bool QnParseIconGroup(const void* data, size_t size, std::vector<QnIconGroupEntry>& out, std::string& error) {
    out.clear();
    Reader r(data, size);
    WORD reserved = 0, type = 0, count = 0;
    if (!data || !r.Get(reserved) || !r.Get(type) || !r.Get(count) || reserved != 0 ||
        (type != 1 && type != 2)) {
        error = "the icon group's header is damaged";
        return false;
    }
    for (WORD i = 0; i < count; ++i) {
        BYTE w, hgt, colours, res;
        WORD planes, bitCount;
        QnIconGroupEntry e;
        if (!r.Get(w) || !r.Get(hgt) || !r.Get(colours) || !r.Get(res) || !r.Get(planes) ||
            !r.Get(bitCount) || !r.Get(e.bytes) || !r.Get(e.id)) {
            error = "the icon group's entries run past its end";
            return false;
        }
        e.width = w ? w : 256;
        e.height = hgt ? hgt : 256;
        e.bitCount = bitCount;
        out.push_back(e);
    }
    if (out.empty()) {
        error = "the icon group holds no image";
        return false;
    }
    return true;
}
