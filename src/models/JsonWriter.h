#pragma once
// The JSON writer of the project model. Every record writes itself once, in
// its own key order, through this interface (`void write(Writer&) const`);
// the form is the writer's:
//  - DocumentWriter: the document form, pretty printed (two-space indent)
//    with every object's keys sorted, written straight to text;
//  - LineWriter: one line with the keys in writing order (the saved default
//    styles);
//  - TreeWriter: an in-memory OrderedJson tree in writing order (toJSON()).
// The texts are byte for byte what the JSON library prints for the same
// tree (its number, escape and layout rules).
//
// Numbers (number()): a double or float that is not finite cannot be written
// (EncodingError naming the key); a whole number below 2^53 is written
// without a fraction (2.0 as 2, but -0.0 keeps its sign); other doubles in
// the JSON library's text; a float in the shortest text that reads back as
// that float (0.8f as 0.8).
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/Uuid.h"

namespace brim::models {

// A value that cannot be written (a number that is not finite).
class EncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace coding {

class Writer {
public:
    virtual ~Writer() = default;

    virtual void beginObject() = 0;
    virtual void endObject() = 0;
    virtual void beginArray() = 0;
    virtual void endArray() = 0;
    // The key of the next value inside an object. The text must stay alive
    // until the object ends.
    virtual Writer& key(std::string_view key) = 0;
    virtual void string(std::string_view value) = 0;
    // A UUID's text (no allocation).
    void string(const Uuid& id) {
        const auto text = id.chars();
        string(std::string_view(text.data(), text.size()));
    }
    virtual void boolean(bool value) = 0;
    virtual void integer(std::int64_t value) = 0;

    // A finite double or float by the number rules above; EncodingError
    // otherwise.
    void number(double value);
    void number(float value);

protected:
    // A number that is not whole: its value and the text it is written as.
    virtual void real(double value, std::string_view text) = 0;
    // The key the next number is written under, for the error message.
    std::string_view currentKey_;
};

// The document form, straight to text.
class DocumentWriter final : public Writer {
public:
    void beginObject() override;
    void endObject() override;
    void beginArray() override;
    void endArray() override;
    Writer& key(std::string_view key) override;
    void string(std::string_view value) override;
    void boolean(bool value) override;
    void integer(std::int64_t value) override;

    // Room for a text of about this many bytes.
    void reserve(std::size_t bytes) { out_.reserve(bytes); }
    // The text written so far (the whole document once every container has
    // ended).
    std::string take() { return std::move(out_); }

private:
    void real(double value, std::string_view text) override;
    struct Member {
        std::uint64_t order;     // the key's first eight bytes, most significant first
        std::string_view key;
        std::size_t begin, end;  // its text in the object's buffer
    };
    struct Frame {
        bool object = false;
        std::size_t count = 0;   // elements written (arrays)
        std::size_t level = 0;   // objects: index into buffers_ and members_
    };
    // Where the next text goes: the innermost object's buffer, or the output.
    std::string& target() { return objectLevel_ == 0 ? out_ : buffers_[objectLevel_ - 1]; }
    void beforeValue();
    void indent(std::string& to, std::size_t depth);

    std::string out_;
    std::vector<Frame> frames_;
    // Per level of open objects: the members' text and where each lies.
    std::vector<std::string> buffers_;
    std::vector<std::vector<Member>> members_;
    std::size_t objectLevel_ = 0;
};

// One line, keys in writing order.
class LineWriter final : public Writer {
public:
    void beginObject() override;
    void endObject() override;
    void beginArray() override;
    void endArray() override;
    Writer& key(std::string_view key) override;
    void string(std::string_view value) override;
    void boolean(bool value) override;
    void integer(std::int64_t value) override;
    std::string take() { return std::move(out_); }

private:
    void real(double value, std::string_view text) override;
    void beforeValue();
    std::string out_;
    std::vector<bool> first_;  // per open container: nothing written in it yet
    bool afterKey_ = false;
};

// An in-memory tree in writing order.
class TreeWriter final : public Writer {
public:
    void beginObject() override;
    void endObject() override;
    void beginArray() override;
    void endArray() override;
    Writer& key(std::string_view key) override;
    void string(std::string_view value) override;
    void boolean(bool value) override;
    void integer(std::int64_t value) override;
    nlohmann::ordered_json take() { return std::move(root_); }

private:
    void real(double value, std::string_view text) override;
    void put(nlohmann::ordered_json value);
    nlohmann::ordered_json root_;
    std::vector<nlohmann::ordered_json*> open_;
    std::string pendingKey_;
};

// True when `text` is well-formed UTF-8 (what a JSON string can carry as
// it is).
bool isValidUtf8(std::string_view text);

// Appends the JSON text of a string (quoted and escaped) as the JSON
// library writes it: no \u escapes beyond the control characters, and a
// byte that is not well-formed UTF-8 replaced by U+FFFD.
void appendQuoted(std::string& out, std::string_view value);

// The record written by `write` as an in-memory tree / one line.
template <class Record>
nlohmann::ordered_json toTree(const Record& record) {
    TreeWriter writer;
    record.write(writer);
    return writer.take();
}
template <class Record>
std::string toLine(const Record& record) {
    LineWriter writer;
    record.write(writer);
    return writer.take();
}

}  // namespace coding
}  // namespace brim::models
