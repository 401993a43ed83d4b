#include "platform/outlook/QnRibbonXml.h"

#include <cstdint>
#include <memory>

#include "platform/win/Utf8.h"

namespace {

constexpr int kMaxDepth = 64;

struct Failure {
    int line;
    int column;
    std::string message;
};

// One element of the document: its local name (prefix dropped), attributes and children.
struct Element {
    std::string name;
    std::string prefix;
    int line = 0;
    int column = 0;
    std::vector<std::pair<std::string, std::string>> attributes; // in document order
    std::vector<std::pair<int, int>> attributePlaces;
    std::vector<std::unique_ptr<Element>> children;

    const std::string* Attribute(const std::string& key) const {
        for (const auto& [k, v] : attributes)
            if (k == key) return &v;
        return nullptr;
    }
};

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::unique_ptr<Element> Document() {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
        if (Starts("<?xml")) SkipProcessingInstruction();
        SkipMisc();
        if (AtEnd()) Fail("the document has no root element");
        if (Peek() != '<') Fail("text before the root element");
        auto root = ElementAt(0);
        SkipMisc();
        if (!AtEnd()) Fail("content after the root element");
        return root;
    }

private:
    [[noreturn]] void Fail(const std::string& message) { throw Failure{line_, column_, message}; }
    [[noreturn]] void FailAt(int line, int column, const std::string& message) {
        throw Failure{line, column, message};
    }

    bool AtEnd() const { return pos_ >= text_.size(); }
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
    bool Starts(std::string_view s) const { return text_.substr(pos_, s.size()) == s; }
    void Advance(size_t n = 1) {
        for (size_t i = 0; i < n && !AtEnd(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text_[pos_++]);
            if (c == '\n') {
                ++line_;
                column_ = 1;
            } else if ((c & 0xC0) != 0x80) {
                ++column_; // a character, not a continuation byte
            }
        }
    }
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    void SkipSpace() {
        while (!AtEnd() && IsSpace(Peek()))
            Advance();
    }
    void Expect(std::string_view s, const char* what) {
        if (!Starts(s)) Fail(std::string("expected ") + what);
        Advance(s.size());
    }

    void SkipUntil(std::string_view end, const char* what) {
        const size_t found = text_.find(end, pos_);
        if (found == std::string_view::npos) Fail(std::string("unterminated ") + what);
        while (pos_ < found + end.size())
            Advance();
    }
    void SkipProcessingInstruction() { SkipUntil("?>", "processing instruction"); }
    void SkipComment() {
        Advance(4);
        const size_t found = text_.find("--", pos_);
        if (found == std::string_view::npos) Fail("unterminated comment");
        while (pos_ < found)
            Advance();
        if (!Starts("-->")) Fail("\"--\" inside a comment");
        Advance(3);
    }
    // White space, comments and processing instructions around the root.
    void SkipMisc() {
        for (;;) {
            SkipSpace();
            if (Starts("<!--"))
                SkipComment();
            else if (Starts("<?"))
                SkipProcessingInstruction();
            else if (Starts("<!DOCTYPE") || Starts("<!doctype"))
                Fail("document type declarations are not accepted");
            else
                return;
        }
    }

    static bool NameStart(unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
    }
    static bool NameChar(unsigned char c) {
        return NameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }
    std::string Name(const char* what) {
        if (AtEnd() || !NameStart(static_cast<unsigned char>(Peek()))) Fail(std::string("expected ") + what);
        const size_t start = pos_;
        while (!AtEnd() && NameChar(static_cast<unsigned char>(Peek())))
            Advance();
        return std::string(text_.substr(start, pos_ - start));
    }

    // Text with its references replaced, up to (not including) `end`.
    std::string Decoded(char end) {
        std::string out;
        while (!AtEnd() && Peek() != end) {
            const char c = Peek();
            if (c == '<') Fail("\"<\" inside an attribute value");
            if (c != '&') {
                out += c;
                Advance();
                continue;
            }
            const int line = line_, column = column_;
            Advance();
            const size_t semi = text_.find(';', pos_);
            if (semi == std::string_view::npos || semi - pos_ > 10)
                FailAt(line, column, "unterminated reference");
            const std::string_view ref = text_.substr(pos_, semi - pos_);
            if (ref == "lt")
                out += '<';
            else if (ref == "gt")
                out += '>';
            else if (ref == "amp")
                out += '&';
            else if (ref == "quot")
                out += '"';
            else if (ref == "apos")
                out += '\'';
            else if (!ref.empty() && ref[0] == '#')
                QnAppendUtf8(out, CharacterReference(ref, line, column));
            else
                FailAt(line, column, "unknown entity \"&" + std::string(ref) + ";\"");
            Advance(ref.size() + 1);
        }
        return out;
    }
    std::uint32_t CharacterReference(std::string_view ref, int line, int column) {
        const bool hex = ref.size() > 1 && ref[1] == 'x';
        const std::string_view digits = ref.substr(hex ? 2 : 1);
        if (digits.empty()) FailAt(line, column, "empty character reference");
        std::uint32_t value = 0;
        for (char d : digits) {
            int v;
            if (d >= '0' && d <= '9')
                v = d - '0';
            else if (hex && d >= 'a' && d <= 'f')
                v = d - 'a' + 10;
            else if (hex && d >= 'A' && d <= 'F')
                v = d - 'A' + 10;
            else
                FailAt(line, column, "bad character reference");
            value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
            if (value > 0x10FFFF) FailAt(line, column, "character reference out of range");
        }
        if (value == 0 || (value >= 0xD800 && value <= 0xDFFF))
            FailAt(line, column, "character reference out of range");
        return value;
    }
    std::unique_ptr<Element> ElementAt(int depth) {
        if (depth >= kMaxDepth) Fail("elements nested too deeply");
        auto element = std::make_unique<Element>();
        element->line = line_;
        element->column = column_;
        Advance(); // '<'
        const std::string qualified = Name("an element name");
        const size_t colon = qualified.find(':');
        element->prefix = colon == std::string::npos ? std::string() : qualified.substr(0, colon);
        element->name = colon == std::string::npos ? qualified : qualified.substr(colon + 1);
        for (;;) {
            const bool spaced = IsSpace(Peek());
            SkipSpace();
            if (Starts("/>")) {
                Advance(2);
                return element;
            }
            if (Peek() == '>') {
                Advance();
                break;
            }
            if (!spaced) Fail("expected white space, \">\" or \"/>\"");
            const int line = line_, column = column_;
            const std::string key = Name("an attribute name");
            if (element->Attribute(key)) FailAt(line, column, "attribute \"" + key + "\" given twice");
            SkipSpace();
            Expect("=", "\"=\" after the attribute name");
            SkipSpace();
            const char quote = Peek();
            if (quote != '"' && quote != '\'') Fail("expected a quoted attribute value");
            Advance();
            std::string value = Decoded(quote);
            if (AtEnd()) Fail("unterminated attribute value");
            Advance();
            element->attributes.emplace_back(key, std::move(value));
            element->attributePlaces.emplace_back(line, column);
        }
        // Content: child elements; text, comments, CDATA and instructions are passed over.
        for (;;) {
            if (AtEnd())
                FailAt(element->line, element->column, "element \"" + qualified + "\" is not closed");
            if (Starts("</")) {
                const int line = line_, column = column_;
                Advance(2);
                const std::string closing = Name("the closing element's name");
                if (closing != qualified)
                    FailAt(line, column, "\"</" + closing + ">\" closes \"<" + qualified + ">\"");
                SkipSpace();
                Expect(">", "\">\"");
                return element;
            }
            if (Starts("<!--")) {
                SkipComment();
            } else if (Starts("<![CDATA[")) {
                SkipUntil("]]>", "CDATA section");
            } else if (Starts("<?")) {
                SkipProcessingInstruction();
            } else if (Starts("<!")) {
                Fail("declarations are not accepted inside elements");
            } else if (Peek() == '<') {
                element->children.push_back(ElementAt(depth + 1));
            } else if (Peek() == '&') {
                Decoded('<');
            } else {
                Advance();
            }
        }
    }

    std::string_view text_;
    size_t pos_ = 0;
    int line_ = 1;
    int column_ = 1;
};

// ---- the UI read from the elements -----------------------------------------------------------

bool Flag(const Element& e, const char* key, bool fallback) {
    const std::string* value = e.Attribute(key);
    if (!value) return fallback;
    if (*value == "true" || *value == "1") return true;
    if (*value == "false" || *value == "0") return false;
    for (size_t i = 0; i < e.attributes.size(); ++i)
        if (e.attributes[i].first == key)
            throw Failure{e.attributePlaces[i].first, e.attributePlaces[i].second,
                          std::string("\"") + key + "\" must be true or false, not \"" + *value + "\""};
    return fallback;
}

std::string Text(const Element& e, const char* key) {
    const std::string* value = e.Attribute(key);
    return value ? *value : std::string();
}

// id, or idMso for a built-in one; one of them is required.
void Identity(const Element& e, std::string& id, bool& builtIn) {
    if (const std::string* own = e.Attribute("id")) {
        id = *own;
        builtIn = false;
    } else if (const std::string* mso = e.Attribute("idMso")) {
        id = *mso;
        builtIn = true;
    } else if (const std::string* q = e.Attribute("idQ")) {
        id = *q;
        builtIn = false;
    } else {
        throw Failure{e.line, e.column, "<" + e.name + "> has neither id nor idMso"};
    }
}

QnRibbonButton Button(const Element& e) {
    QnRibbonButton b;
    Identity(e, b.id, b.builtIn);
    b.label = Text(e, "label");
    b.tag = Text(e, "tag");
    if (const std::string* size = e.Attribute("size")) {
        if (*size == "large")
            b.large = true;
        else if (*size != "normal")
            throw Failure{e.line, e.column, "\"size\" must be normal or large, not \"" + *size + "\""};
    }
    b.showImage = Flag(e, "showImage", true);
    b.showLabel = Flag(e, "showLabel", true);
    b.enabled = Flag(e, "enabled", true);
    b.visible = Flag(e, "visible", true);
    b.imageMso = Text(e, "imageMso");
    b.onAction = Text(e, "onAction");
    b.getImage = Text(e, "getImage");
    b.getLabel = Text(e, "getLabel");
    b.getEnabled = Text(e, "getEnabled");
    return b;
}

QnRibbonGroup Group(const Element& e) {
    QnRibbonGroup g;
    Identity(e, g.id, g.builtIn);
    g.label = Text(e, "label");
    g.visible = Flag(e, "visible", true);
    for (const auto& child : e.children)
        if (child->name == "button") g.buttons.push_back(Button(*child));
    return g;
}

QnRibbonTab Tab(const Element& e) {
    QnRibbonTab t;
    Identity(e, t.id, t.builtIn);
    t.label = Text(e, "label");
    t.visible = Flag(e, "visible", true);
    for (const auto& child : e.children)
        if (child->name == "group") t.groups.push_back(Group(*child));
    return t;
}

void Read(const Element& root, QnRibbonUI& ui) {
    if (root.name != "customUI") throw Failure{root.line, root.column, "the root element is not customUI"};
    const std::string* ns =
        root.Attribute(root.prefix.empty() ? std::string("xmlns") : "xmlns:" + root.prefix);
    if (!ns || (*ns != kRibbonNamespace2006 && *ns != kRibbonNamespace2009))
        throw Failure{root.line, root.column, "customUI is not in an Office custom UI namespace"};
    ui.xmlNamespace = *ns;
    ui.onLoad = Text(root, "onLoad");
    for (const auto& ribbon : root.children) {
        if (ribbon->name != "ribbon") continue;
        ui.startFromScratch = Flag(*ribbon, "startFromScratch", false);
        for (const auto& tabs : ribbon->children) {
            if (tabs->name != "tabs") continue;
            for (const auto& tab : tabs->children)
                if (tab->name == "tab") ui.tabs.push_back(Tab(*tab));
        }
    }
}

// UTF-16 to UTF-8; a lone surrogate is refused where it stands.
std::string Utf8(QnWideStringView text, QnRibbonError& error, bool& ok) {
    std::string out;
    out.reserve(text.size());
    int line = 1, column = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        std::uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            error = {line, column, "a lone UTF-16 surrogate"};
            ok = false;
            return {};
        }
        if (cp == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
        QnAppendUtf8(out, cp);
    }
    ok = true;
    return out;
}

} // namespace

std::string QnRibbonError::Text() const {
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message;
}

bool QnParseRibbonXmlUtf8(std::string_view xml, QnRibbonUI& ui, QnRibbonError& error) {
    ui = QnRibbonUI{};
    error = QnRibbonError{};
    try {
        Reader reader(xml);
        std::unique_ptr<Element> root = reader.Document();
        Read(*root, ui);
        return true;
    } catch (const Failure& failure) {
        error = {failure.line, failure.column, failure.message};
        ui = QnRibbonUI{};
        return false;
    }
}

bool QnParseRibbonXml(QnWideStringView xml, QnRibbonUI& ui, QnRibbonError& error) {
    bool ok = false;
    std::string utf8 = Utf8(xml, error, ok);
    if (!ok) {
        ui = QnRibbonUI{};
        return false;
    }
    return QnParseRibbonXmlUtf8(utf8, ui, error);
}
