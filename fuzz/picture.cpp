// Bitmaps and icons: the first byte chooses the reader (a bitmap, the image of an icon, an icon
// group), the rest is its data. What is accepted has exactly width x height pixels within the
// limits; what is refused has a reason.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gui/DialogTemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t which = data[0] % 3;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    std::string error;
    if (which < 2) {
        QnPixels pixels;
        if (QnDecodeDib(body, length, which == 1, pixels, error)) {
            if (pixels.width <= 0 || pixels.height <= 0 || pixels.width > 4096 || pixels.height > 4096)
                std::abort();
            if (pixels.argb.size() != size_t(pixels.width) * size_t(pixels.height)) std::abort();
        } else if (error.empty()) {
            std::abort();
        }
    } else {
        std::vector<QnIconGroupEntry> entries;
        if (QnParseIconGroup(body, length, entries, error)) {
            if (entries.empty() || entries.size() * 14 + 6 > length) std::abort();
        } else if (error.empty()) {
            std::abort();
        }
    }
    return 0;
}
