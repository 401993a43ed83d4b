#include "WindowPicture.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/gui/WinGdi.h"

namespace qnwin {

namespace fs = std::filesystem;

namespace {

// Pictures are written as PNGs of 8-bit RGB rows, their pixel data in stored (uncompressed) deflate
// blocks.
unsigned long Crc(const unsigned char* data, size_t size, unsigned long crc = 0xFFFFFFFFul) {
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320ul & (0ul - (crc & 1)));
    }
    return crc;
}
void Be32(std::string& out, unsigned long v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(char((v >> s) & 0xFF));
}
void Chunk(std::string& png, const char* type, const std::string& data) {
    Be32(png, data.size());
    std::string body = std::string(type, 4) + data;
    png += body;
    Be32(png, Crc(reinterpret_cast<const unsigned char*>(body.data()), body.size()) ^ 0xFFFFFFFFul);
}
bool WritePng(const std::string& path, int width, int height, const std::vector<BYTE>& rgba) {
    std::string raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0); // no filter
        for (int x = 0; x < width; ++x) {
            const BYTE* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            raw.append(reinterpret_cast<const char*>(p), 3);
        }
    }
    std::string z = "\x78\x01";
    unsigned long a = 1, b = 0;
    for (unsigned char c : raw)
        a = (a + c) % 65521, b = (b + a) % 65521;
    for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        z.push_back(at + n >= raw.size() ? 1 : 0);
        z.push_back(char(n & 0xFF));
        z.push_back(char(n >> 8));
        z.push_back(char(~n & 0xFF));
        z.push_back(char((~n >> 8) & 0xFF));
        z.append(raw, at, n);
        if (at + n >= raw.size()) break;
    }
    Be32(z, (b << 16) | a);
    std::string header;
    Be32(header, width);
    Be32(header, height);
    header += std::string("\x08\x02\x00\x00\x00", 5);
    std::string png = "\x89PNG\r\n\x1a\n";
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", "");
    std::ofstream out(fs::u8path(path), std::ios::binary);
    out << png;
    return bool(out);
}

} // namespace

bool ShootWindow(HWND window, const std::string& path) {
    RECT r{};
    if (!GetWindowRect(window, &r)) return false;
    const int width = r.right - r.left, height = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    QnRgbaPixels pixels;
    const bool ok =
        QnBitmapPixels(bitmap, &pixels) && WritePng(path, pixels.width, pixels.height, pixels.rgba);
    DeleteObject(bitmap);
    return ok;
}

} // namespace qnwin
