// Dialog templates: the reader takes any bytes; what it accepts is whole (every control read
// within the data, the count as the header says), what it refuses has a reason.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/gui/DialogTemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QnDialogTemplate tpl;
    std::string error;
    if (QnParseDialogTemplate(data, size, tpl, error)) {
        uint16_t count = 0;
        if (size >= 18) count = uint16_t(data[16] | (data[17] << 8));
        if (tpl.items.size() != count) std::abort();
        for (const auto& item : tpl.items)
            if (item.extra.size() > size) std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
