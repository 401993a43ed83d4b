#include "platform/mapi/JsonReader.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/win/Utf8.h"

namespace qnjson {

namespace {

constexpr size_t kPiece = 256 * 1024; // bytes read from a source at a time
constexpr size_t kMaxDepth = 256;

} // namespace

const char* KindName(Token t) {
    switch (t) {
    case Token::ObjectStart:
    case Token::ObjectEnd:
        return "an object";
    case Token::ArrayStart:
    case Token::ArrayEnd:
        return "an array";
    case Token::String:
    case Token::Key:
        return "a text";
    case Token::Number:
        return "a number";
    case Token::True:
    case Token::False:
        return "true or false";
    case Token::Null:
        return "null";
    }
    return "?";
}

Reader::Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()), eof_(true) {}

Reader::Reader(Source& source) : source_(&source), buffer_(kPiece) {
    p_ = end_ = buffer_.data();
}

bool Reader::Refill() {
    if (!source_ || eof_) return false;
    const size_t keep = static_cast<size_t>(end_ - p_);
    if (keep && p_ != buffer_.data()) std::memmove(buffer_.data(), p_, keep);
    p_ = buffer_.data();
    end_ = p_ + keep;
    const size_t n = source_->Read(buffer_.data() + keep, buffer_.size() - keep);
    if (n == 0) {
        eof_ = true;
        return keep > 0;
    }
    end_ += n;
    return true;
}

bool Reader::Have(size_t n) {
    while (static_cast<size_t>(end_ - p_) < n)
        if (!Refill()) return false;
    return true;
}

void Reader::SkipBlanks() {
    while (More() && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
        Advance();
}

void Reader::Expect(char c) {
    if (!More()) Fail(std::string("expected '") + c + "' but the file ends");
    if (*p_ != c) Fail(std::string("expected '") + c + "'");
    Advance();
}

void Reader::Literal(const char* word) {
    for (const char* w = word; *w; ++w) {
        if (!More() || *p_ != *w) Fail("invalid literal");
        Advance();
    }
}

Token Reader::EndValue(Token t) {
    state_ = stack_.empty() ? State::Done : State::AfterValue;
    return t;
}

Token Reader::Value() {
    if (stack_.size() > kMaxDepth) Fail("nesting too deep");
    if (!More()) Fail("a value is missing: the file ends");
    at_ = pos_;
    const char c = *p_;
    switch (c) {
    case '{':
        Advance();
        stack_.push_back('{');
        if (keys_.size() < stack_.size()) keys_.resize(stack_.size());
        keys_[stack_.size() - 1].clear();
        state_ = State::FirstKey;
        return Token::ObjectStart;
    case '[':
        Advance();
        stack_.push_back('[');
        state_ = State::FirstItem;
        return Token::ArrayStart;
    case '"':
        ReadString();
        return EndValue(Token::String);
    case 't':
        Literal("true");
        return EndValue(Token::True);
    case 'f':
        Literal("false");
        return EndValue(Token::False);
    case 'n':
        Literal("null");
        return EndValue(Token::Null);
    default:
        if (c == '-' || (c >= '0' && c <= '9')) {
            ReadNumber();
            return EndValue(Token::Number);
        }
        Fail("unexpected character");
    }
}

void Reader::ReadKey() {
    at_ = pos_;
    ReadString();
    std::vector<std::string>& seen = keys_[stack_.size() - 1];
    for (const std::string& k : seen)
        if (k == text_) throw Error(at_, "duplicate member \"" + text_ + "\"");
    seen.push_back(text_);
    SkipBlanks();
    Expect(':');
    state_ = State::Value;
}

Token Reader::Next() {
    for (;;) {
        SkipBlanks();
        switch (state_) {
        case State::Value:
            return Value();
        case State::FirstKey:
            if (More() && *p_ == '}') {
                at_ = pos_;
                Advance();
                stack_.pop_back();
                return EndValue(Token::ObjectEnd);
            }
            [[fallthrough]];
        case State::Key:
            if (!More() || *p_ != '"') Fail("expected a member name in double quotes");
            ReadKey();
            return Token::Key;
        case State::FirstItem:
            if (More() && *p_ == ']') {
                at_ = pos_;
                Advance();
                stack_.pop_back();
                return EndValue(Token::ArrayEnd);
            }
            return Value();
        case State::AfterValue: {
            const bool object = stack_.back() == '{';
            if (!More())
                Fail(object ? "the object is not closed: the file ends"
                            : "the array is not closed: the file ends");
            if (*p_ == ',') {
                Advance();
                state_ = object ? State::Key : State::Value;
                continue;
            }
            if (*p_ == (object ? '}' : ']')) {
                at_ = pos_;
                Advance();
                stack_.pop_back();
                return EndValue(object ? Token::ObjectEnd : Token::ArrayEnd);
            }
            Fail(object ? "expected ',' or '}'" : "expected ',' or ']'");
        }
        case State::Done:
            Fail("unexpected text after the end of the document");
        }
    }
}

void Reader::Finish() {
    SkipBlanks();
    if (state_ != State::Done || More()) Fail("unexpected text after the end of the document");
}

void Reader::SkipValue(Token first) {
    if (first != Token::ObjectStart && first != Token::ArrayStart) return;
    int depth = 1;
    while (depth > 0) {
        const Token t = Next();
        if (t == Token::ObjectStart || t == Token::ArrayStart) ++depth;
        if (t == Token::ObjectEnd || t == Token::ArrayEnd) --depth;
    }
}

std::uint32_t Reader::Hex4() {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
        if (!More()) Fail("incomplete \\u escape");
        const char c = *p_;
        const int d = (c >= '0' && c <= '9')   ? c - '0'
                      : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                               : -1;
        if (d < 0) Fail("invalid \\u escape");
        v = v * 16 + static_cast<std::uint32_t>(d);
        Advance();
    }
    return v;
}

// Checks one UTF-8 sequence at the current byte and copies it.
void Reader::CopyUtf8() {
    const auto b = static_cast<unsigned char>(*p_);
    const int extra = b < 0x80             ? 0
                      : (b & 0xE0) == 0xC0 ? 1
                      : (b & 0xF0) == 0xE0 ? 2
                      : (b & 0xF8) == 0xF0 ? 3
                                           : -1;
    if (extra < 0 || b == 0xC0 || b == 0xC1 || b > 0xF4) Fail("invalid UTF-8");
    if (!Have(static_cast<size_t>(extra) + 1)) Fail("invalid UTF-8: the file ends inside a character");
    std::uint32_t cp = extra == 0 ? b : (b & (0x3F >> extra));
    for (int k = 1; k <= extra; ++k) {
        const auto c = static_cast<unsigned char>(p_[k]);
        if ((c & 0xC0) != 0x80) Fail("invalid UTF-8");
        cp = (cp << 6) | (c & 0x3F);
    }
    static const std::uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < minimum[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) Fail("invalid UTF-8");
    text_.append(p_, static_cast<size_t>(extra) + 1);
    for (int k = 0; k <= extra; ++k)
        Advance();
}

void Reader::ReadString() {
    Advance(); // opening quote
    text_.clear();
    for (;;) {
        // A run of plain characters at once: no line breaks and no multi-byte characters in it.
        const char* q = p_;
        while (q < end_) {
            const auto c = static_cast<unsigned char>(*q);
            if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
            ++q;
        }
        if (q != p_) {
            text_.append(p_, q);
            pos_.column += static_cast<int>(q - p_);
            p_ = q;
        }
        if (!More()) Fail("the text is not closed: the file ends");
        const char c = *p_;
        if (c == '"') {
            Advance();
            return;
        }
        if (static_cast<unsigned char>(c) < 0x20) Fail("a control character inside a text");
        if (c != '\\') {
            CopyUtf8();
            continue;
        }
        Advance();
        if (!More()) Fail("the text is not closed: the file ends");
        const char e = *p_;
        Advance();
        switch (e) {
        case '"':
        case '\\':
        case '/':
            text_ += e;
            break;
        case 'b':
            text_ += '\b';
            break;
        case 'f':
            text_ += '\f';
            break;
        case 'n':
            text_ += '\n';
            break;
        case 'r':
            text_ += '\r';
            break;
        case 't':
            text_ += '\t';
            break;
        case 'u': {
            std::uint32_t cp = Hex4();
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                if (!Have(2) || p_[0] != '\\' || p_[1] != 'u') Fail("unpaired surrogate");
                Advance();
                Advance();
                const std::uint32_t lo = Hex4();
                if (lo < 0xDC00 || lo > 0xDFFF) Fail("unpaired surrogate");
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                Fail("unpaired surrogate");
            }
            QnAppendUtf8(text_, cp);
            break;
        }
        default:
            Fail("invalid escape");
        }
    }
}

void Reader::ReadNumber() {
    text_.clear();
    auto digit = [&] { return More() && *p_ >= '0' && *p_ <= '9'; };
    auto take = [&] {
        text_ += *p_;
        Advance();
    };
    if (*p_ == '-') take();
    if (!digit()) Fail("invalid number");
    if (*p_ == '0') {
        take();
    } else {
        while (digit())
            take();
    }
    if (More() && *p_ == '.') {
        take();
        if (!digit()) Fail("invalid number");
        while (digit())
            take();
    }
    if (More() && (*p_ == 'e' || *p_ == 'E')) {
        take();
        if (More() && (*p_ == '+' || *p_ == '-')) take();
        if (!digit()) Fail("invalid number");
        while (digit())
            take();
    }
}

// ---- numbers ------------------------------------------------------------------------------------

bool ToDouble(std::string_view literal, double& out) {
    // Not strtod: it takes its decimal separator from the C library's locale.
    double d = 0;
    const char* first = literal.data();
    const char* last = first + literal.size();
    const auto r = std::from_chars(first, last, d);
    if (r.ec != std::errc() || r.ptr != last || !std::isfinite(d)) return false;
    out = d;
    return true;
}

bool ToInt64(std::string_view literal, std::int64_t& out) {
    if (literal.find_first_of(".eE") != std::string_view::npos) {
        double d = 0;
        if (!ToDouble(literal, d) || d != std::floor(d) || d < -9.2e18 || d > 9.2e18) return false;
        out = static_cast<std::int64_t>(d);
        return true;
    }
    std::int64_t n = 0;
    const char* first = literal.data();
    const char* last = first + literal.size();
    const auto r = std::from_chars(first, last, n);
    if (r.ec != std::errc() || r.ptr != last) return false;
    out = n;
    return true;
}

// ---- whole values -------------------------------------------------------------------------------

Value::Value() = default;

const Value* Value::Find(const std::string& key) const {
    for (auto& m : members)
        if (m.first == key) return &m.second;
    return nullptr;
}

const char* Value::KindName(Kind k) {
    switch (k) {
    case Kind::Null:
        return "null";
    case Kind::Bool:
        return "true or false";
    case Kind::Number:
        return "a number";
    case Kind::String:
        return "a text";
    case Kind::Array:
        return "an array";
    case Kind::Object:
        return "an object";
    }
    return "?";
}

void ReadWhole(Reader& r, Token first, Value& v) {
    v.at = r.At();
    v.kind = Value::Kind::Null;
    v.boolean = false;
    v.text.clear();
    v.items.clear();
    v.members.clear();
    v.keyAt.clear();
    switch (first) {
    case Token::ObjectStart:
        v.kind = Value::Kind::Object;
        for (Token k = r.Next(); k != Token::ObjectEnd; k = r.Next()) {
            std::string key = r.Text();
            const Position keyAt = r.At();
            Value member;
            ReadWhole(r, r.Next(), member);
            v.members.emplace_back(std::move(key), std::move(member));
            v.keyAt.push_back(keyAt);
        }
        break;
    case Token::ArrayStart:
        v.kind = Value::Kind::Array;
        for (Token k = r.Next(); k != Token::ArrayEnd; k = r.Next()) {
            v.items.emplace_back();
            ReadWhole(r, k, v.items.back());
        }
        break;
    case Token::String:
        v.kind = Value::Kind::String;
        v.text = r.Text();
        break;
    case Token::Number:
        v.kind = Value::Kind::Number;
        v.text = r.Text();
        break;
    case Token::True:
    case Token::False:
        v.kind = Value::Kind::Bool;
        v.boolean = first == Token::True;
        break;
    default:
        break;
    }
}

Value Parse(std::string_view text) {
    Reader r(text);
    Value v;
    ReadWhole(r, r.Next(), v);
    r.Finish();
    return v;
}

bool ToInt64(const Value& v, std::int64_t& out) {
    return v.IsNumber() && ToInt64(std::string_view(v.text), out);
}

bool ToDouble(const Value& v, double& out) {
    return v.IsNumber() && ToDouble(std::string_view(v.text), out);
}

} // namespace qnjson
