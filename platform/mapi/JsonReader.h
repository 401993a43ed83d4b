// A strict JSON reader (RFC 8259) that hands out a document token by token as it reads it, from
// text in memory or from a source read in pieces, and remembers where every token stands, so that
// a mailbox file's errors can name the line and column of the value at fault. Nothing of the
// document is kept beyond the current token and the member names of the open objects (to refuse
// a name given twice).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qnjson {

struct Position {
    int line = 1;
    int column = 1;
};

class Error : public std::runtime_error {
public:
    Error(Position at, const std::string& what) : std::runtime_error(what), at_(at) {}
    Position at() const { return at_; }

private:
    Position at_;
};

// Where the bytes of a document come from, piece by piece.
class Source {
public:
    virtual ~Source() = default;
    // Up to `size` bytes into `buffer`; 0 at the end. May throw.
    virtual size_t Read(char* buffer, size_t size) = 0;
};

enum class Token { ObjectStart, ObjectEnd, ArrayStart, ArrayEnd, Key, String, Number, True, False, Null };

// The kind of value a token starts, for messages ("a text", "an object"...).
const char* KindName(Token t);

class Reader {
public:
    explicit Reader(std::string_view text); // the whole document in memory (not copied)
    explicit Reader(Source& source);        // read in pieces as the reader goes
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The next token; throws Error when the document breaks its grammar. Nesting deeper than 256
    // levels is refused.
    Token Next();
    // Checks that only blanks follow the document's value (call after its last token).
    void Finish();
    // Where the last token starts.
    Position At() const { return at_; }
    // Key and String: the UTF-8 content; Number: the literal as written. Valid until Next.
    const std::string& Text() const { return text_; }
    // Reads the rest of the value whose first token Next just gave (nothing more for a scalar).
    void SkipValue(Token first);

private:
    enum class State { Value, FirstKey, Key, FirstItem, AfterValue, Done };

    [[noreturn]] void Fail(const std::string& what) const { throw Error(pos_, what); }
    bool More() { return p_ < end_ || Refill(); }
    bool Refill();
    // At least `n` bytes in the buffer from the current one; false when the document is shorter.
    bool Have(size_t n);
    void Advance() {
        const char c = *p_++;
        if (c == '\n') {
            ++pos_.line;
            pos_.column = 1;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++pos_.column; // columns count characters, not UTF-8 continuation bytes
        }
    }
    void SkipBlanks();
    void Expect(char c);
    void Literal(const char* word);
    Token Value();
    void ReadString();
    void ReadKey();
    void CopyUtf8();
    std::uint32_t Hex4();
    void ReadNumber();
    Token EndValue(Token t);

    Source* source_ = nullptr;
    std::vector<char> buffer_;
    const char* p_ = nullptr;
    const char* end_ = nullptr;
    bool eof_ = false;
    Position pos_, at_;
    State state_ = State::Value;
    std::vector<char> stack_;                    // '{' or '[' for each open container
    std::vector<std::vector<std::string>> keys_; // member names of each open object, by depth
    std::string text_;
};

// Number conversions of a literal that refuse what does not fit.
bool ToInt64(std::string_view literal, std::int64_t& out);
bool ToDouble(std::string_view literal, double& out);

// A parsed value, for callers that want one whole (small) document.
struct Value {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Value(); // out of line: clang cannot check the members' default construction in the class
    Kind kind = Kind::Null;
    Position at;
    bool boolean = false;
    std::string text; // String: UTF-8 content; Number: the literal as written
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> members; // in file order
    std::vector<Position> keyAt;                        // where each member's key stands

    bool IsString() const { return kind == Kind::String; }
    bool IsNumber() const { return kind == Kind::Number; }
    bool IsObject() const { return kind == Kind::Object; }
    bool IsArray() const { return kind == Kind::Array; }
    bool IsBool() const { return kind == Kind::Bool; }
    const Value* Find(const std::string& key) const;
    static const char* KindName(Kind k);
};

// Reads the value whose first token Next just gave into `into` (its storage reused); throws Error.
void ReadWhole(Reader& r, Token first, Value& into);
// Parses a whole document; throws Error.
Value Parse(std::string_view text);

bool ToInt64(const Value& v, std::int64_t& out);
bool ToDouble(const Value& v, double& out);

} // namespace qnjson
