#include "platform/mapi/JsonReader.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/win/Utf8.h"

namespace qnjson {

Value::Value() = default;

namespace {

class Parser {
public:
    explicit Parser(const std::string& text) : s_(text) {}

    Value Document() {
        SkipBlanks();
        Value v = ParseValue(0);
        SkipBlanks();
        if (i_ < s_.size()) Fail("unexpected text after the end of the document");
        return v;
    }

private:
    const std::string& s_;
    size_t i_ = 0;
    Position pos_;

    [[noreturn]] void Fail(const std::string& what) { throw Error(pos_, what); }
    [[noreturn]] void FailAt(Position at, const std::string& what) { throw Error(at, what); }

    void Advance() {
        if (s_[i_] == '\n') {
            ++pos_.line;
            pos_.column = 1;
        } else if ((static_cast<unsigned char>(s_[i_]) & 0xC0) != 0x80) {
            ++pos_.column; // columns count characters, not UTF-8 continuation bytes
        }
        ++i_;
    }

    void SkipBlanks() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
            Advance();
    }

    void Expect(char c) {
        if (i_ >= s_.size()) Fail(std::string("expected '") + c + "' but the file ends");
        if (s_[i_] != c) Fail(std::string("expected '") + c + "'");
        Advance();
    }

    void Literal(const char* word) {
        for (const char* p = word; *p; ++p) {
            if (i_ >= s_.size() || s_[i_] != *p) Fail("invalid literal");
            Advance();
        }
    }

    Value ParseValue(int depth) {
        if (depth > 256) Fail("nesting too deep");
        if (i_ >= s_.size()) Fail("a value is missing: the file ends");
        Value v;
        v.at = pos_;
        char c = s_[i_];
        switch (c) {
        case '{':
            ParseObject(v, depth);
            break;
        case '[':
            ParseArray(v, depth);
            break;
        case '"':
            v.kind = Value::Kind::String;
            v.text = ParseString();
            break;
        case 't':
            Literal("true");
            v.kind = Value::Kind::Bool;
            v.boolean = true;
            break;
        case 'f':
            Literal("false");
            v.kind = Value::Kind::Bool;
            break;
        case 'n':
            Literal("null");
            break;
        default:
            if (c == '-' || (c >= '0' && c <= '9')) {
                v.kind = Value::Kind::Number;
                v.text = ParseNumber();
            } else {
                Fail("unexpected character");
            }
        }
        return v;
    }

    void ParseObject(Value& v, int depth) {
        v.kind = Value::Kind::Object;
        Advance();
        SkipBlanks();
        if (i_ < s_.size() && s_[i_] == '}') {
            Advance();
            return;
        }
        for (;;) {
            SkipBlanks();
            if (i_ >= s_.size() || s_[i_] != '"') Fail("expected a member name in double quotes");
            Position keyAt = pos_;
            std::string key = ParseString();
            for (auto& m : v.members)
                if (m.first == key) FailAt(keyAt, "duplicate member \"" + key + "\"");
            SkipBlanks();
            Expect(':');
            SkipBlanks();
            Value member = ParseValue(depth + 1);
            v.members.emplace_back(std::move(key), std::move(member));
            v.keyAt.push_back(keyAt);
            SkipBlanks();
            if (i_ >= s_.size()) Fail("the object is not closed: the file ends");
            if (s_[i_] == ',') {
                Advance();
                continue;
            }
            if (s_[i_] == '}') {
                Advance();
                return;
            }
            Fail("expected ',' or '}'");
        }
    }

    void ParseArray(Value& v, int depth) {
        v.kind = Value::Kind::Array;
        Advance();
        SkipBlanks();
        if (i_ < s_.size() && s_[i_] == ']') {
            Advance();
            return;
        }
        for (;;) {
            SkipBlanks();
            v.items.push_back(ParseValue(depth + 1));
            SkipBlanks();
            if (i_ >= s_.size()) Fail("the array is not closed: the file ends");
            if (s_[i_] == ',') {
                Advance();
                continue;
            }
            if (s_[i_] == ']') {
                Advance();
                return;
            }
            Fail("expected ',' or ']'");
        }
    }

    std::uint32_t Hex4() {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            if (i_ >= s_.size()) Fail("incomplete \\u escape");
            char c = s_[i_];
            int d = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
            if (d < 0) Fail("invalid \\u escape");
            v = v * 16 + static_cast<std::uint32_t>(d);
            Advance();
        }
        return v;
    }

    // Checks one UTF-8 sequence starting at i_ and copies it.
    void CopyUtf8(std::string& out) {
        auto b = static_cast<unsigned char>(s_[i_]);
        int extra = b < 0x80             ? 0
                    : (b & 0xE0) == 0xC0 ? 1
                    : (b & 0xF0) == 0xE0 ? 2
                    : (b & 0xF8) == 0xF0 ? 3
                                         : -1;
        if (extra < 0 || b == 0xC0 || b == 0xC1 || b > 0xF4) Fail("invalid UTF-8");
        if (i_ + static_cast<size_t>(extra) >= s_.size())
            Fail("invalid UTF-8: the file ends inside a character");
        std::uint32_t cp = extra == 0 ? b : (b & (0x3F >> extra));
        for (int k = 1; k <= extra; ++k) {
            auto c = static_cast<unsigned char>(s_[i_ + static_cast<size_t>(k)]);
            if ((c & 0xC0) != 0x80) Fail("invalid UTF-8");
            cp = (cp << 6) | (c & 0x3F);
        }
        static const std::uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) Fail("invalid UTF-8");
        for (int k = 0; k <= extra; ++k) {
            out += s_[i_];
            Advance();
        }
    }

    std::string ParseString() {
        Advance(); // opening quote
        std::string out;
        for (;;) {
            if (i_ >= s_.size()) Fail("the text is not closed: the file ends");
            char c = s_[i_];
            if (c == '"') {
                Advance();
                return out;
            }
            if (static_cast<unsigned char>(c) < 0x20) Fail("a control character inside a text");
            if (c != '\\') {
                CopyUtf8(out);
                continue;
            }
            Advance();
            if (i_ >= s_.size()) Fail("the text is not closed: the file ends");
            char e = s_[i_];
            Advance();
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                std::uint32_t cp = Hex4();
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u')
                        Fail("unpaired surrogate");
                    Advance();
                    Advance();
                    std::uint32_t lo = Hex4();
                    if (lo < 0xDC00 || lo > 0xDFFF) Fail("unpaired surrogate");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    Fail("unpaired surrogate");
                }
                QnAppendUtf8(out, cp);
                break;
            }
            default:
                Fail("invalid escape");
            }
        }
    }

    std::string ParseNumber() {
        size_t start = i_;
        auto digit = [&] { return i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9'; };
        if (s_[i_] == '-') Advance();
        if (!digit()) Fail("invalid number");
        if (s_[i_] == '0') {
            Advance();
        } else {
            while (digit())
                Advance();
        }
        if (i_ < s_.size() && s_[i_] == '.') {
            Advance();
            if (!digit()) Fail("invalid number");
            while (digit())
                Advance();
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            Advance();
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) Advance();
            if (!digit()) Fail("invalid number");
            while (digit())
                Advance();
        }
        return s_.substr(start, i_ - start);
    }
};

} // namespace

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

Value Parse(const std::string& text) {
    return Parser(text).Document();
}

bool ToInt64(const Value& v, std::int64_t& out) {
    if (!v.IsNumber()) return false;
    if (v.text.find_first_of(".eE") != std::string::npos) {
        double d = 0;
        if (!ToDouble(v, d) || d != std::floor(d) || d < -9.2e18 || d > 9.2e18) return false;
        out = static_cast<std::int64_t>(d);
        return true;
    }
    errno = 0;
    char* end = nullptr;
    long long n = std::strtoll(v.text.c_str(), &end, 10);
    if (errno == ERANGE || !end || *end) return false;
    out = n;
    return true;
}

bool ToDouble(const Value& v, double& out) {
    if (!v.IsNumber()) return false;
    // Not strtod: it takes its decimal separator from the C library's locale.
    double d = 0;
    const char* first = v.text.data();
    const char* last = first + v.text.size();
    const auto r = std::from_chars(first, last, d);
    if (r.ec != std::errc() || r.ptr != last || !std::isfinite(d)) return false;
    out = d;
    return true;
}

} // namespace qnjson
