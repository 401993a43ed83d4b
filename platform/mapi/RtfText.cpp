/*
 * Turns RTF into the plain text it shows and, for a document that declares \fromhtml, into the
 * HTML embedded in it; a second function encodes such HTML in a code page. ReadRtf runs a Reader
 * over the same input once for the text and, if needed, once more for the HTML. The Reader goes
 * through the input with a stack of group states. Text bytes wait in a pending run until Flush
 * converts them, so anything that appends to the result directly has to flush first to keep the
 * order.
 */
#include "platform/mapi/RtfText.h"

#include <cstdlib>
#include <map>
#include <vector>

#include "platform/win/WinNls.h"

namespace qnmapi {

namespace {

// The code page of a font's character set (\fcharsetN); 0 for the document's own.
UINT CodePageOfCharset(long charset) {
    switch (charset) {
    case 0:
        return 1252; // ANSI
    case 77:
        return 10000; // Mac Roman
    case 128:
        return 932; // Shift JIS
    case 129:
        return 949; // Hangul
    case 134:
        return 936; // GB 2312
    case 136:
        return 950; // Big5
    case 161:
        return 1253; // Greek
    case 162:
        return 1254; // Turkish
    case 163:
        return 1258; // Vietnamese
    case 177:
        return 1255; // Hebrew
    case 178:
        return 1256; // Arabic
    case 186:
        return 1257; // Baltic
    case 204:
        return 1251; // Cyrillic
    case 222:
        return 874; // Thai
    case 238:
        return 1250; // Eastern European
    case 254:
        return 437; // PC 437
    case 255:
        return 850; // OEM
    default:
        return 0; // default (1), symbol (2) and the rest: the document's
    }
}

// Destinations whose text is not part of what the document shows.
bool IsHiddenDestination(std::string_view word) {
    static const char* const names[] = {
        "author",    "background",
        "buptim",    "colorschememapping",
        "colortbl",  "comment",
        "creatim",   "datastore",
        "doccomm",   "docvar",
        "filetbl",   "fldinst",
        "footer",    "footerf",
        "footerl",   "footerr",
        "footnote",  "ftncn",
        "ftnsep",    "ftnsepc",
        "generator", "header",
        "headerf",   "headerl",
        "headerr",   "info",
        "keywords",  "latentstyles",
        "listtable", "listoverridetable",
        "mmathPr",   "nonshppict",
        "objclass",  "objdata",
        "objname",   "operator",
        "pict",      "pn",
        "pntxta",    "pntxtb",
        "printim",   "private",
        "revtbl",    "revtim",
        "rsidtbl",   "rxe",
        "shpinst",   "stylesheet",
        "subject",   "tc",
        "themedata", "title",
        "txe",       "userprops",
        "xe",        "xmlnstbl",
    };
    // The comparison is exact and case-sensitive, as "mmathPr" needs.
    for (const char* name : names)
        if (word == name) return true;
    return false;
}

// Characters that control words stand for in the text.
const char16_t* CharacterOf(std::string_view word) {
    struct Entry {
        const char* word;
        const char16_t* text;
    };
    static const Entry entries[] = {
        {"par", u"\r\n"},         {"line", u"\r\n"},      {"sect", u"\r\n"},      {"page", u"\r\n"},
        {"row", u"\r\n"},         {"tab", u"\t"},         {"cell", u"\t"},        {"emdash", u"\u2014"},
        {"endash", u"\u2013"},    {"emspace", u"\u2003"}, {"enspace", u"\u2002"}, {"qmspace", u"\u2005"},
        {"bullet", u"\u2022"},    {"lquote", u"\u2018"},  {"rquote", u"\u2019"},  {"ldblquote", u"\u201C"},
        {"rdblquote", u"\u201D"}, {"zwj", u"\u200D"},     {"zwnj", u"\u200C"},    {"ltrmark", u"\u200E"},
        {"rtlmark", u"\u200F"},
    };
    for (const Entry& e : entries)
        if (word == e.word) return e.text;
    return nullptr;
}

// Bounds the memory that nested braces can take. Groups opened beyond it are only counted, so
// their changes of state fall on the innermost kept entry and last until that one closes.
constexpr size_t kMaxDepth = 4096;

// One pass over a document, for the shown text or for the embedded HTML as html_ chooses. An
// object serves a single Run, because position, stack and fonts carry on from where they stopped.
// The input is held as a view and must outlive the object.
class Reader {
public:
    Reader(std::string_view rtf, bool html) : in_(rtf), html_(html) {}

    void Run(RtfContent& out) {
        // This bottom entry lies outside the document's group. The opening brace pushes a second
        // one, so a size of 1 after a pop means that the outermost brace has closed, and the stack
        // is never empty while reading.
        stack_.push_back(State{});
        size_t depth = 0; // groups open beyond kMaxDepth, which share the innermost state
        while (at_ < in_.size()) {
            const char c = in_[at_++];
            if (c == '{') {
                Flush();
                skip_ = 0;
                if (stack_.size() < kMaxDepth)
                    stack_.push_back(stack_.back());
                else
                    ++depth;
                // Stays set up to the first token after the brace, since only a word in that place
                // can name the group's destination.
                groupStart_ = true;
                starred_ = false;
                continue;
            }
            if (c == '}') {
                Flush();
                skip_ = 0;
                groupStart_ = starred_ = false;
                if (depth) {
                    --depth;
                    continue;
                }
                // Given {\*\mhtmltag64 A}{\*\htmltag64 B}, closing the first group sets the flag,
                // the second group is then hidden, and only A reaches the HTML. Text shown between
                // the two clears the flag; text hidden by \htmlrtf does not.
                if (stack_.back().dest == Dest::HtmlTag && stack_.back().modifiedTag) dropNextTag_ = true;
                stack_.pop_back();
                if (stack_.size() <= 1) break; // the document's group has closed
                continue;
            }
            if (c == '\\') {
                Control();
                continue;
            }
            groupStart_ = starred_ = false;
            if (c == '\r' || c == '\n' || c == '\0') continue; // line ends of the source, padding
            if (Skipping()) continue;
            Byte(static_cast<unsigned char>(c));
        }
        // Input that ends before its closing brace still gives the text read so far.
        Flush();
        out.fromHtml = fromHtml_;
        out.codePage = docCodePage_;
        (html_ ? out.html : out.text) = std::move(text_);
    }

private:
    enum class Dest { Normal, Hidden, FontTable, HtmlTag };
    // What a group takes over from the group around it. Popping the entry at the closing brace
    // restores the outer settings, so nothing has to be undone by hand.
    struct State {
        Dest dest = Dest::Normal;
        long uc = 1;
        long font = -1; // -1: the default font
        bool htmlrtf = false;
        bool hidden = false;      // \v: text that the document does not show
        bool modifiedTag = false; // an \mhtmltag group: the \htmltag after it is the same tag
    };

    // A character that \uN stands in for is skipped: text bytes and control words count, a
    // brace ends the skipping.
    bool Skipping() {
        // Each call that returns true uses up one character of the fallback, so a token must ask
        // only once.
        if (skip_ <= 0) return false;
        --skip_;
        return true;
    }

    // HtmlTag occurs only in the HTML pass; in the text pass the same starred group becomes
    // Hidden. Likewise \htmlrtf counts only for the HTML and \v only for the text.
    bool Shows() const {
        const State& s = stack_.back();
        if (s.dest == Dest::HtmlTag) return true;
        if (s.dest != Dest::Normal) return false;
        return html_ ? !s.htmlrtf : !s.hidden;
    }

    // In ordinary text the font's page goes before the document's. Tags are read in the document's
    // page whatever font is in force, as is text whose font has no entry in the table.
    UINT CodePage() const {
        const State& s = stack_.back();
        if (s.dest != Dest::HtmlTag) {
            const long font = s.font >= 0 ? s.font : defaultFont_;
            auto f = fonts_.find(font);
            if (f != fonts_.end() && f->second) return f->second;
        }
        return docCodePage_;
    }

    // Bytes are collected rather than converted one by one because a character may take several:
    // \'82\'a0 in page 932 is a single one. A change of code page flushes first, so a run never
    // mixes two pages.
    void Byte(unsigned char b) {
        if (!Shows()) return;
        if (html_ && stack_.back().dest == Dest::Normal) dropNextTag_ = false;
        const UINT cp = CodePage();
        if (!bytes_.empty() && cp != bytesCodePage_) Flush();
        bytesCodePage_ = cp;
        bytes_ += static_cast<char>(b);
    }

    void Text(std::u16string_view text) {
        if (!Shows()) return;
        // The pending bytes came earlier in the document and must be in text_ before this text is.
        Flush();
        if (html_ && stack_.back().dest == Dest::Normal) dropNextTag_ = false;
        for (char16_t u : text)
            text_ += static_cast<WCHAR>(u);
    }

    // Bytes of the text in their code page, a multibyte character's bytes converted together.
    void Flush() {
        if (bytes_.empty()) return;
        UINT cp = bytesCodePage_;
        // A document can name a page that the system does not have; its bytes are then read as
        // 1252.
        if (!IsValidCodePage(cp)) cp = 1252;
        text_ += QnAnsiToWide(bytes_, cp);
        bytes_.clear();
    }

    // A number after a control word: at most 10 digits, with an optional minus.
    bool Number(long& value) {
        size_t p = at_;
        bool negative = false;
        if (p < in_.size() && in_[p] == '-') {
            negative = true;
            ++p;
        }
        size_t digits = 0;
        long v = 0;
        while (p < in_.size() && in_[p] >= '0' && in_[p] <= '9' && digits < 10) {
            v = v * 10 + (in_[p] - '0');
            ++p;
            ++digits;
        }
        // The position moves only when a digit was found, so the minus in "\par-x" remains text.
        if (!digits) return false;
        at_ = p;
        value = negative ? -v : v;
        return true;
    }

    static int Hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Called with the position just past the backslash. A letter starts a control word of at most
    // 32 letters, with an optional number; anything else is a symbol of one character. A backslash
    // that ends the input is dropped.
    void Control() {
        if (at_ >= in_.size()) return;
        const char c = in_[at_];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter) {
            ++at_;
            Symbol(c);
            return;
        }
        const size_t start = at_;
        while (at_ < in_.size() && at_ - start < 32 &&
               ((in_[at_] >= 'a' && in_[at_] <= 'z') || (in_[at_] >= 'A' && in_[at_] <= 'Z')))
            ++at_;
        const std::string_view word = in_.substr(start, at_ - start);
        long param = 0;
        const bool hasParam = Number(param);
        // One space only ends the control word and is not text; a second one is shown.
        if (at_ < in_.size() && in_[at_] == ' ') ++at_;
        Word(word, hasParam, param);
    }

    void Symbol(char c) {
        if (c == '*') {
            // groupStart_ is left set here, so that the word after \* still counts as the first in
            // its group.
            starred_ = true; // the group's destination may be ignored by those who do not know it
            return;
        }
        groupStart_ = starred_ = false;
        if (c == '\'') {
            const int hi = at_ < in_.size() ? Hex(in_[at_]) : -1;
            const int lo = hi >= 0 && at_ + 1 < in_.size() ? Hex(in_[at_ + 1]) : -1;
            if (hi < 0) return;
            ++at_;
            if (lo < 0) return; // a damaged escape shows nothing
            ++at_;
            if (Skipping()) return;
            if (stack_.back().dest == Dest::FontTable) return;
            // \'e4 gives 14 * 16 + 4 = 228, which is "ä" in page 1252 and another letter in other
            // pages.
            Byte(static_cast<unsigned char>(hi * 16 + lo));
            return;
        }
        if (Skipping()) return;
        switch (c) {
        case '\\':
        case '{':
        case '}':
            Byte(static_cast<unsigned char>(c));
            return;
        case '~':
            Text(u"\u00A0");
            return;
        case '_':
            Text(u"\u2011");
            return;
        // A backslash before a line end is a paragraph break. With "\r\n" the '\r' gives the break
        // and Run then passes over the '\n', so there is only one.
        case '\r':
        case '\n':
            Text(u"\r\n");
            return;
        case '\t':
            Text(u"\t");
            return;
        default:
            return; // \- (an optional hyphen), \| and \: (index entries) show nothing
        }
    }

    void Word(std::string_view word, bool hasParam, long param) {
        State& s = stack_.back();
        if (groupStart_) {
            const bool starred = starred_;
            groupStart_ = starred_ = false;
            if (word == "fonttbl") {
                s.dest = Dest::FontTable;
                return;
            }
            // Without html_ such a group goes on to the test for starred groups below and is
            // hidden, which keeps the tags out of the plain text.
            if (html_ && starred && (word == "htmltag" || word == "mhtmltag") && s.dest == Dest::Normal) {
                if (word == "htmltag" && dropNextTag_) {
                    // The tag as the \mhtmltag before it gave it, modified for the message.
                    dropNextTag_ = false;
                    s.dest = Dest::Hidden;
                    return;
                }
                dropNextTag_ = false;
                Flush();
                s.dest = Dest::HtmlTag;
                s.modifiedTag = word == "mhtmltag";
                return;
            }
            // A starred destination is hidden even when its name is not in the list, as the star
            // allows.
            if (starred || IsHiddenDestination(word)) {
                s.dest = Dest::Hidden;
                return;
            }
        }
        groupStart_ = starred_ = false;
        if (word == "bin") {
            // Binary data: its bytes are no RTF.
            if (hasParam && param > 0) at_ += std::min<size_t>(static_cast<size_t>(param), in_.size() - at_);
            return;
        }
        if (Skipping()) return;
        if (s.dest == Dest::FontTable) {
            // Inside the table \fN selects the font that the following \fcharset and \cpg
            // describe; outside it \fN switches the text to that font.
            if (word == "f" && hasParam)
                defining_ = param;
            else if (word == "fcharset" && hasParam) {
                // A character set without a page of its own stores nothing, so CodePage() falls
                // back to the document's.
                if (UINT cp = CodePageOfCharset(param)) fonts_[defining_] = cp;
            } else if (word == "cpg" && hasParam && param > 0) {
                fonts_[defining_] = static_cast<UINT>(param);
            }
            return;
        }
        if (word == "u" && hasParam) {
            const long v = param < 0 ? param + 65536 : param;
            if (v >= 0 && v <= 0xFFFF) {
                const char16_t u = static_cast<char16_t>(v);
                Text(std::u16string_view(&u, 1));
            }
            skip_ = s.uc;
            return;
        }
        if (word == "uc" && hasParam) {
            s.uc = param < 0 ? 0 : param;
            return;
        }
        if (word == "f" && hasParam) {
            if (s.dest != Dest::HtmlTag) s.font = param;
            return;
        }
        if (word == "v") {
            s.hidden = !hasParam || param != 0;
            return;
        }
        if (word == "htmlrtf") {
            s.htmlrtf = !hasParam || param != 0;
            return;
        }
        // The last word read wins: after \ansi\ansicpg1251 the page is 1251.
        if (word == "ansicpg" && hasParam && param > 0) {
            docCodePage_ = static_cast<UINT>(param);
            return;
        }
        if (word == "ansi") {
            docCodePage_ = 1252;
            return;
        }
        if (word == "mac") {
            docCodePage_ = 10000;
            return;
        }
        if (word == "pc") {
            docCodePage_ = 437;
            return;
        }
        if (word == "pca") {
            docCodePage_ = 850;
            return;
        }
        if (word == "deff" && hasParam) {
            defaultFont_ = param;
            return;
        }
        if (word == "fromhtml") {
            fromHtml_ = !hasParam || param != 0;
            return;
        }
        if (s.dest == Dest::HtmlTag) {
            // Inside a tag only the breaks of the HTML's own text count.
            if (word == "par" || word == "line")
                Text(u"\r\n");
            else if (word == "tab")
                Text(u"\t");
            return;
        }
        // Formatting words have no entry and so show nothing.
        if (const char16_t* text = CharacterOf(word)) Text(text);
    }

    std::string_view in_;
    bool html_;
    size_t at_ = 0;
    std::vector<State> stack_;
    bool groupStart_ = false;
    bool starred_ = false;
    bool dropNextTag_ = false;
    long skip_ = 0;
    bool fromHtml_ = false;
    UINT docCodePage_ = 1252;
    long defaultFont_ = 0;
    // The number of the font whose table entry is being read.
    long defining_ = 0;
    std::map<long, UINT> fonts_;
    // Bytes not yet converted, all of them in bytesCodePage_; text_ is complete only after a
    // Flush.
    std::string bytes_;
    UINT bytesCodePage_ = 0;
    QnWideString text_;
};

} // namespace

bool ReadRtf(std::string_view rtf, RtfContent& out) {
    out = RtfContent{};
    size_t start = 0;
    while (start < rtf.size() && (rtf[start] == ' ' || rtf[start] == '\r' || rtf[start] == '\n'))
        ++start;
    rtf.remove_prefix(start);
    if (rtf.substr(0, 5) != "{\\rtf") return false;
    Reader(rtf, false).Run(out);
    if (out.fromHtml) {
        RtfContent html;
        // A new Reader starts again from the first byte, as the first pass kept no tags. Only its
        // HTML is used; text and code page stay those of the first pass.
        Reader(rtf, true).Run(html);
        out.html = std::move(html.html);
    }
    return true;
}

std::string HtmlInCodePage(const QnWideString& text, UINT codePage) {
    if (text.empty()) return {};
    if (!IsValidCodePage(codePage)) codePage = 1252;
    const bool utf8 = codePage == CP_UTF8;
    // For UTF-8 WideCharToMultiByte accepts neither this flag nor a pointer for the used default.
    // For other pages the flag prevents a merely similar letter from being written silently where
    // a reference is due.
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    // Returns false when the conversion fails or had to use the page's default character. `out`
    // may then hold that substitute, so it is used only after true.
    auto convert = [&](const WCHAR* p, int n, std::string& out) {
        BOOL usedDefault = FALSE;
        const int size =
            WideCharToMultiByte(codePage, flags, p, n, nullptr, 0, nullptr, utf8 ? nullptr : &usedDefault);
        if (size <= 0) return false;
        out.resize(static_cast<size_t>(size));
        usedDefault = FALSE;
        WideCharToMultiByte(codePage, flags, p, n, out.data(), size, nullptr, utf8 ? nullptr : &usedDefault);
        return !usedDefault;
    };
#if !defined(_WIN32)
    QnUncountedConversions uncounted; // a character the page lacks is written as a reference
#endif
    std::string whole;
    // Usually one conversion is enough; the slower way, character by character, is taken only when
    // this one fails.
    if (convert(text.data(), static_cast<int>(text.size()), whole)) return whole;
    std::string out, one;
    for (size_t k = 0; k < text.size();) {
        size_t n = 1;
        char32_t c = static_cast<char16_t>(text[k]);
        if (c >= 0xD800 && c <= 0xDBFF && k + 1 < text.size() &&
            static_cast<char16_t>(text[k + 1]) >= 0xDC00 && static_cast<char16_t>(text[k + 1]) <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as "&#128512;".
            // The pair has to be converted and referenced as one character; a surrogate without
            // its partner goes through alone.
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(text[k + 1]) - 0xDC00);
            n = 2;
        }
        if (convert(text.data() + k, static_cast<int>(n), one))
            out += one;
        else
            out += "&#" + std::to_string(static_cast<unsigned long>(c)) + ";";
        k += n;
    }
    return out;
}

} // namespace qnmapi
