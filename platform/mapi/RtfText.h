// What an RTF body shows as text, and the HTML that an RTF body made from HTML carries
// (\fromhtml1: the HTML's tags kept in \*\htmltag groups, the RTF's own rendering between
// \htmlrtf and \htmlrtf0).
#pragma once

#include <string>
#include <string_view>

#include "platform/win/WinTypes.h"

namespace qnmapi {

struct RtfContent {
    QnWideString text;     // the text the document shows: paragraphs end in "\r\n"
    bool fromHtml = false; // the document carries HTML
    QnWideString html;     // that HTML, when fromHtml
    UINT codePage = 1252;  // the document's code page (\ansicpg, else its character set)
};

// Reads an RTF document. False when `rtf` is no RTF at all (it does not start with "{\rtf");
// damage further on ends the text where it is.
bool ReadRtf(std::string_view rtf, RtfContent& out);

// `text` in `codePage`, each character the code page lacks written as an HTML character
// reference ("&#8364;"), so that HTML keeps every character whatever page it is written in.
std::string HtmlInCodePage(const QnWideString& text, UINT codePage);

} // namespace qnmapi
