// A strict JSON reader (RFC 8259) that remembers where every value stands, so that a mailbox
// file's errors can name the line and column of the value at fault.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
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

// Parses a whole document; throws Error. Nesting deeper than 256 levels is refused.
Value Parse(const std::string& text);

// Number conversions that refuse what does not fit.
bool ToInt64(const Value& v, std::int64_t& out);
bool ToDouble(const Value& v, double& out);

} // namespace qnjson
