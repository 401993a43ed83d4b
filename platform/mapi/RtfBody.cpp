/*
 * Fills in an item's missing text and HTML bodies from its compressed RTF. The value is
 * decompressed and read into an RtfContent, and what the item lacks is then stored back into the
 * same PropBag. The HTML is encoded on the way, in a code page taken from the item or from the
 * HTML itself. An item whose compressed RTF is absent or damaged stays as it was.
 */
#include "platform/mapi/RtfBody.h"

#include "platform/mapi/RtfCompressed.h"
#include "platform/mapi/RtfText.h"
#include "platform/win/HtmlCharset.h"
#include "platform/win/WinNls.h"

namespace qnmapi {

namespace {

// The lookup goes by property id and the stored type is checked after it, so a property kept under
// that id with another type counts as missing.
bool HasText(const PropBag& item, ULONG tag) {
    const StoredProp* p = item.Find(PROP_ID(tag));
    return p && (PROP_TYPE(p->tag) == PT_STRING8 || PROP_TYPE(p->tag) == PT_UNICODE);
}

bool HasBinaryOrText(const PropBag& item, ULONG tag) {
    const StoredProp* p = item.Find(PROP_ID(tag));
    return p && (PROP_TYPE(p->tag) == PT_BINARY || PROP_TYPE(p->tag) == PT_STRING8 ||
                 PROP_TYPE(p->tag) == PT_UNICODE);
}

// The code page the item's HTML is written in.
UINT HtmlCodePage(const PropBag& item, const QnWideString& html) {
    const StoredProp* cpid = item.Find(PROP_ID(PR_INTERNET_CPID));
    if (cpid && PROP_TYPE(cpid->tag) == PT_LONG) {
        const UINT cp = static_cast<UINT>(cpid->value.integer);
        // 1200 and 1201 are UTF-16, which WideCharToMultiByte cannot write as a code page, so the
        // meta tag decides instead.
        if (cp != 1200 && cp != 1201 && IsValidCodePage(cp)) return cp;
    }
    // The tags are ASCII: the meta tag reads the same in every page.
    std::string ascii;
    for (size_t k = 0; k < html.size() && k < 64 * 1024; ++k)
        ascii += html[k] < 0x80 ? static_cast<char>(html[k]) : '?';
    if (UINT cp = QnHtmlCodePage(ascii)) return cp;
    return GetACP();
}

} // namespace

void AddBodiesFromRtf(PropBag& item) {
    const bool hasBody = HasText(item, PR_BODY);
    const bool hasHtml = HasBinaryOrText(item, PR_HTML);
    if (hasBody && hasHtml) return;
    const StoredProp* compressed = item.Find(PROP_ID(PR_RTF_COMPRESSED));
    if (!compressed || PROP_TYPE(compressed->tag) != PT_BINARY) return;
    std::string rtf;
    if (!DecompressRtf(compressed->value.bytes, rtf)) return;
    RtfContent content;
    if (!ReadRtf(rtf, content)) return;
    // An RTF that shows nothing gives no body, as the item had none.
    if (!hasBody && !content.text.empty())
        item.Set(PROP_TAG(PT_UNICODE, PROP_ID(PR_BODY)), StoredValue::Wide(std::move(content.text)));
    if (!hasHtml && content.fromHtml)
        item.Set(PR_HTML,
                 StoredValue::Binary(HtmlInCodePage(content.html, HtmlCodePage(item, content.html))));
}

} // namespace qnmapi
