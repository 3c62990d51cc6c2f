#pragma once
// The JSON reader of the project model: a parsed text as a flat tree, and
// Value, a read-only view of one of its nodes.
//
// Why not the JSON library's own tree: a document of a few thousand clips
// is read in a few milliseconds this way (one array of nodes in document
// order, strings left in the text unless they hold escapes, no allocation
// per value), and a number beyond the range of a double does not fail the
// whole text: it reads as an infinity (or a zero when it is too small), so
// only the field or the element that holds it is affected.
//
// The grammar is strict RFC 8259 JSON, as the JSON library reads it: UTF-8
// text (a byte order mark at the start is skipped), strings of well-formed
// UTF-8 without raw control characters, \u escapes with paired surrogates,
// any depth of nesting (the parser keeps its own stack, never the call
// stack). Of two members with the same key the later one counts. A number
// keeps its text, so a single-precision field reads the float nearest to
// what was written rather than the float nearest to a double.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace brim::models::coding {

enum class JsonType : std::uint8_t { null, boolean, integer, real, string, array, object };

class JsonTree;

class Value {
public:
    // A missing value: exists() is false and every query gives nothing.
    Value() = default;
    // A tree built in memory by the JSON library (tests, built-in presets):
    // written out and parsed again, and kept alive by this value and every
    // value found inside it.
    Value(const nlohmann::json& tree);  // NOLINT: converting on purpose

    bool exists() const { return tree_ != nullptr; }
    JsonType type() const;
    bool isNull() const { return exists() && type() == JsonType::null; }
    bool isBool() const { return exists() && type() == JsonType::boolean; }
    bool isNumber() const;
    bool isString() const { return exists() && type() == JsonType::string; }
    bool isArray() const { return exists() && type() == JsonType::array; }
    bool isObject() const { return exists() && type() == JsonType::object; }

    // ---- Scalars (meaningful only for their own type)
    bool boolean() const;
    std::string_view string() const;
    // Any number as a double: the nearest double to its text, ±infinity
    // beyond the range of a double, ±0 below it.
    double number() const;
    // The number written without fraction or exponent, when it fits.
    std::optional<std::int64_t> integer() const;
    std::optional<std::uint64_t> unsignedInteger() const;
    // The float nearest to the number's text; nothing beyond the range of a
    // float.
    std::optional<float> nearestFloat() const;

    // ---- Containers
    // Members of an object, elements of an array; 0 otherwise.
    std::size_t size() const;
    // The member of that key (the last one when the key repeats); a missing
    // value when there is none or this is not an object.
    Value find(std::string_view key) const;
    // Whether both hold the same JSON: the same types, the same strings and
    // numbers as written (1 and 1.0 differ), the same members in the same
    // order.
    bool sameAs(const Value& other) const;

    class Iterator;
    struct Member;
    class Range;
    // The elements of an array (nothing for other values), in order.
    Range elements() const;
    // The members of an object (nothing for other values), in text order.
    Range members() const;
    // The members of an object that a later member of the same key hides,
    // in text order; none for other values. Quick for an object whose keys
    // are in ascending order, as in every document this program writes:
    // none of its keys can repeat.
    struct Hidden;
    std::vector<Hidden> hiddenMembers() const;

private:
    friend class JsonTree;
    Value(const JsonTree* tree, std::uint32_t index, std::shared_ptr<const JsonTree> owner)
        : tree_(tree), index_(index), owner_(std::move(owner)) {}

    const JsonTree* tree_ = nullptr;
    std::uint32_t index_ = 0;
    // Set only for values parsed from an in-memory tree.
    std::shared_ptr<const JsonTree> owner_;
};

struct Value::Member {
    std::string_view key;
    Value value;
};

struct Value::Hidden {
    std::string_view key;
    Value value;  // the member hidden
    Value read;   // the last member of that key, the one find() gives
};

class Value::Iterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using difference_type = std::ptrdiff_t;
    using value_type = Member;
    using pointer = const Member*;
    using reference = const Member&;

    Iterator() = default;
    const Member& operator*() const { return current_; }
    const Member* operator->() const { return &current_; }
    Iterator& operator++();
    Iterator operator++(int) {
        auto old = *this;
        ++*this;
        return old;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }

private:
    friend class Value;
    Iterator(const Value& container, std::uint32_t at, std::uint32_t last, bool objectMembers);
    void load();

    const Value* container_ = nullptr;
    std::uint32_t at_ = 0;    // the node of the current element, or of the current member's key
    std::uint32_t last_ = 0;  // one past the container's last node
    bool objectMembers_ = false;
    Member current_;
};

// The elements or members of a container: each is a Member (with an empty
// key for array elements).
class Value::Range {
public:
    Iterator begin() const { return Iterator(container_, first_, last_, objectMembers_); }
    Iterator end() const { return Iterator(container_, last_, last_, objectMembers_); }
    bool empty() const { return first_ == last_; }

private:
    friend class Value;
    Range(const Value& container, std::uint32_t first, std::uint32_t last, bool objectMembers)
        : container_(container), first_(first), last_(last), objectMembers_(objectMembers) {}
    Value container_;
    std::uint32_t first_, last_;
    bool objectMembers_;
};

// A parsed JSON text. It refers to the text it was given (which must outlive
// it) and is neither copied nor moved, so the values taken from it stay
// valid as long as it lives.
class JsonTree {
public:
    // Parses `text`; ok() tells whether it is JSON.
    explicit JsonTree(std::string_view text);
    JsonTree(const JsonTree&) = delete;
    JsonTree& operator=(const JsonTree&) = delete;

    bool ok() const { return error_.empty(); }
    // What is wrong with the text, with the byte offset ("syntax error at byte
    // 12: expected ':'"); empty when ok().
    const std::string& error() const { return error_; }
    // The top-level value; missing when the text is not JSON.
    Value root() const { return ok() ? Value(this, 0, nullptr) : Value(); }

    // Parses a text this tree keeps itself (for in-memory trees).
    static std::shared_ptr<const JsonTree> parseOwned(std::string text);

private:
    friend class Value;
    friend class Value::Iterator;
    struct Node {
        JsonType type = JsonType::null;
        std::uint8_t flags = 0;   // kDecoded, kUnsigned, kAscendingKeys
        std::uint32_t offset = 0; // string: start (in the text or decoded_); number: start of its text
        std::uint32_t length = 0; // string: bytes; number: bytes of text; container: members or elements
        std::uint32_t end = 0;    // container: one past the last node inside it
        union {
            double real;
            std::int64_t integer;
            std::uint64_t unsignedInteger;
            bool boolean;
            std::uint64_t prefix;  // string: its first eight bytes, zero-padded
        };
        Node() : real(0) {}
    };
    static constexpr std::uint8_t kDecoded = 1;
    static constexpr std::uint8_t kUnsigned = 2;
    static constexpr std::uint8_t kAscendingKeys = 4;  // object: keys strictly ascending, so none repeats

    // The node after `index` and everything inside it.
    std::uint32_t next(std::uint32_t index) const {
        const Node& node = nodes_[index];
        return node.type == JsonType::array || node.type == JsonType::object ? node.end : index + 1;
    }
    std::string_view stringAt(const Node& node) const {
        return (node.flags & kDecoded) ? std::string_view(decoded_).substr(node.offset, node.length)
                                       : text_.substr(node.offset, node.length);
    }
    void parse();
    static std::uint64_t prefixOf(std::string_view text);

    struct OwnText {};
    JsonTree(OwnText, std::string text);

    std::string ownedText_;  // only for parseOwned; declared before text_
    std::string_view text_;
    std::vector<Node> nodes_;
    std::string decoded_;  // strings that held escapes, decoded
    std::string error_;
};

}  // namespace brim::models::coding
