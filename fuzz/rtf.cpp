// Bodies kept as compressed RTF: the decompression of a PR_RTF_COMPRESSED value, then the text
// and the encapsulated HTML taken out of what it gives, and of the input itself read as RTF.
// Damage must give false or a shorter text, never a crash; what comes out is never longer than
// what went in, and the HTML is written in a code page whatever characters it holds.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "platform/mapi/RtfCompressed.h"
#include "platform/mapi/RtfText.h"

namespace {

std::uint32_t U32(const std::string& s, size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k)
        v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<size_t>(k)]);
    return v;
}

void Read(const std::string& rtf) {
    qnmapi::RtfContent content;
    if (!qnmapi::ReadRtf(rtf, content)) {
        QNFUZZ_CHECK(content.text.empty() && content.html.empty(), "a refused document gave text");
        return;
    }
    // Every character of the text comes from at least one byte of the document.
    QNFUZZ_CHECK(content.text.size() <= rtf.size(), "the text is longer than its RTF");
    QNFUZZ_CHECK(content.html.size() <= rtf.size(), "the HTML is longer than its RTF");
    QNFUZZ_CHECK(content.fromHtml || content.html.empty(), "HTML from a document that carries none");
    if (content.fromHtml) {
        for (UINT cp : {1250u, 65001u, content.codePage}) {
            const std::string bytes = qnmapi::HtmlInCodePage(content.html, cp);
            QNFUZZ_CHECK(content.html.empty() || !bytes.empty(),
                         "the HTML vanished in code page " + std::to_string(cp));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qnfuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string rtf;
    if (qnmapi::DecompressRtf(input, rtf)) {
        QNFUZZ_CHECK(input.size() >= 16, "a value shorter than its header was read");
        const std::uint32_t raw = U32(input, 4);
        if (U32(input, 8) == 0x75465A4C)
            QNFUZZ_CHECK(rtf.size() == raw, "the compressed form gave " + std::to_string(rtf.size()) +
                                                " bytes where its header says " + std::to_string(raw));
        else
            QNFUZZ_CHECK(rtf.size() <= raw && rtf.size() <= input.size() - 16, "the stored form grew");
        Read(rtf);
    } else {
        QNFUZZ_CHECK(rtf.empty(), "a refused value left RTF behind");
    }
    Read(input);
    return 0;
}
