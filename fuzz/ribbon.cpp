// The ribbon's custom UI: any text is read or refused with a place and a reason; a ribbon that is
// read holds only what its elements named.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/outlook/QnRibbonXml.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "\n==qnfuzz== check failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

void Check(bool ok, const QnRibbonUI& ui, const QnRibbonError& error) {
    if (!ok) {
        if (error.line < 1 || error.column < 1 || error.message.empty())
            Fail("a refusal without a place or reason");
        if (!ui.tabs.empty()) Fail("a refused text left tabs behind");
        return;
    }
    if (ui.xmlNamespace != kRibbonNamespace2006 && ui.xmlNamespace != kRibbonNamespace2009)
        Fail("a ribbon read outside the Office namespaces");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QnRibbonUI ui;
    QnRibbonError error;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Check(QnParseRibbonXmlUtf8(bytes, ui, error), ui, error);
    // The same bytes taken as wide text, two a character.
    std::u16string wide;
    for (size_t i = 0; i + 1 < size; i += 2)
        wide += static_cast<char16_t>(data[i] | data[i + 1] << 8);
    Check(QnParseRibbonXml(wide, ui, error), ui, error);
    return 0;
}
