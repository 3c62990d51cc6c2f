#pragma once
// How the project model reads and writes JSON.
//
// Reading (from a coding::Value, JsonTree.h) is tolerant: each key is read on
// its own with the type of its field, and a key that is missing, null, of
// another JSON type or not a valid value (an enumeration string naming no
// case, a malformed UUID or URL, a fractional number for an integer, a
// number a float cannot hold, a number beyond the range of a double) reads
// as nothing, so the field keeps its default. Records with required keys
// throw DecodingError (fromJSON) or give nothing with the reason (decode()).
//
// A record has two readings: fromJSON()/decode() read it alone, as its own
// rules say; read() reads it as an element of a document's list, which is
// stricter where a value would make the editor unsound (see each record):
// the bounds below, lengths that must be positive, starts below 0.
//
// Lists are read element by element: an element that cannot be read is
// skipped on its own and logged with the list's path and its index, and the
// rest of the list is kept. A list logs at most three such lines and then
// one line with the count of the others; one reading logs at most
// ReadLog::linesPerReading lines in all and then one line with the count of
// what went unlogged. Skipping costs no exception and no text unless a line
// is written, so a file of millions of unreadable elements opens quickly.
//
// Times, lengths, speeds and picture transforms are bounded: a number
// outside ±maximumMagnitude (ten million) makes its list element unreadable;
// outside a list it reads as nothing. Within the bound no sum or product of
// two of them overflows.
//
// Writing goes through coding::Writer (JsonWriter.h): each record writes its
// keys in its own order; the document form sorts them.
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/Bounds.h"
#include "models/CowList.h"
#include "models/Date.h"
#include "models/JsonTree.h"
#include "models/JsonWriter.h"
#include "models/Url.h"
#include "models/Uuid.h"
#include "platform/Settings.h"

namespace brim::models {

using Json = nlohmann::json;                // objects sorted by key
using OrderedJson = nlohmann::ordered_json; // objects in writing order

// A value that cannot be read at all (a required key missing or unreadable,
// or not an object where one is needed).
class DecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace coding {

// The bound of times (seconds), lengths, speeds and transform values (scale
// factors, canvas fractions, degrees) on reading: ten million seconds is
// about 115 days. The table of which fields it bounds is Bounds.h, shared
// with the editor.
inline constexpr double maximumMagnitude = bounds::maximumMagnitude;

// Throws DecodingError unless `value` is a JSON object.
void expectObject(const Value& value, std::string_view what);

std::optional<double> readDouble(const Value& object, std::string_view key);  // finite numbers only
std::optional<float> readFloat(const Value& object, std::string_view key);    // the float nearest the text
std::optional<int> readInt(const Value& object, std::string_view key);        // whole numbers only
std::optional<bool> readBool(const Value& object, std::string_view key);
std::optional<std::string> readString(const Value& object, std::string_view key);
std::optional<Uuid> readUuid(const Value& object, std::string_view key);
std::optional<Url> readUrl(const Value& object, std::string_view key);
std::optional<Date> readDate(const Value& object, std::string_view key);
// A number within ±maximumMagnitude; nothing otherwise.
std::optional<double> readBounded(const Value& object, std::string_view key);

// Assigns a value that was read; leaves the field as it is otherwise.
template <typename T>
void assign(T& field, std::optional<T> value) {
    if (value) field = std::move(*value);
}

template <typename T>
void assign(CowList<T>& field, std::optional<std::vector<T>> value) {
    if (value) field = CowList<T>(std::move(*value));
}

// The value that was read, or DecodingError naming the required key.
template <typename T>
T require(std::optional<T> value, std::string_view key) {
    if (!value) throw DecodingError("missing or unreadable \"" + std::string(key) + "\"");
    return std::move(*value);
}

// ---- Reading list elements

// Where a value lies in the document, for log lines ("tracks[2].clips");
// the text is made only when a line is written. A path refers to its parent
// and to its key, which must outlive it.
class Path {
public:
    explicit Path(std::string_view root) : name_(root) {}
    Path(const Path& parent, std::string_view key) : parent_(&parent), name_(key) {}
    Path(const Path& parent, std::size_t index) : parent_(&parent), index_(index), indexed_(true) {}
    std::string string() const;

private:
    const Path* parent_ = nullptr;
    std::string_view name_;
    std::size_t index_ = 0;
    bool indexed_ = false;
};

// Why a value could not be read: a fixed text and the key it concerns.
struct Problem {
    std::string_view what;
    std::string_view key;
    // `what "key"`, or `what` alone.
    std::string text() const;
};

// The log lines of one reading, within a budget. At its end (destruction)
// it writes one line with the count of problems it did not log.
class ReadLog {
public:
    static constexpr std::size_t linesPerList = 3;
    static constexpr std::size_t linesPerReading = 50;

    ReadLog() = default;
    ~ReadLog();
    ReadLog(const ReadLog&) = delete;
    ReadLog& operator=(const ReadLog&) = delete;

    // Logs the line while the budget lasts (true); counts it otherwise.
    // `line` is called only when the line is written.
    template <class MakeLine>
    bool note(MakeLine&& line) {
        if (written_ < linesPerReading) {
            ++written_;
            write(line());
            return true;
        }
        ++unlogged_;
        return false;
    }
    // Problems left out of the log by their list's own limit.
    void leftOut(std::size_t count) { unlogged_ += count; }

    // Counts what the reading lost, at any depth: a list element skipped, a
    // list that is not a list, a clip or a clip level dropped, a value that
    // is there but left at its default for being unreadable (of another
    // type, a string naming no case, a malformed id or date), a key the
    // reader does not know, a value hidden by a later one of the same key in
    // its object (only the later one is read). A missing or null value is no
    // loss, and neither is what the reader repairs by the document's own
    // rules (a start below 0, a target rounded into range). A reading that
    // lost nothing read the document whole, so what it gives is all the
    // document holds.
    void lost(std::size_t count = 1) { lost_ += count; }
    std::size_t losses() const { return lost_; }

private:
    static void write(const std::string& line);
    std::size_t written_ = 0;
    std::size_t unlogged_ = 0;
    std::size_t lost_ = 0;
};

// What a record reader gets besides the value: where it lies, the reading's
// log, and room for the reason it could not be read.
struct ReadContext {
    const Path& path;
    ReadLog& log;
    Problem problem{};

    // Records why the value cannot be read; returns nothing for the reader
    // to return.
    std::nullopt_t fail(std::string_view what, std::string_view key = {}) {
        problem = Problem{what, key};
        return std::nullopt;
    }
};

// Counts (ReadLog::lost) and logs each key of `object` that is not one of
// `known` (sorted): a key of a later version, which nothing here reads. And
// each value of a known key that a later member of the same key hides, since
// only the later one is read, unless it holds nothing (null) or the very
// value read: every record's object passes here, at every level of a
// document. `notRead` (sorted) names known keys whose values nothing reads,
// whose repeats lose nothing.
void unknownKeys(const Value& object, std::span<const std::string_view> known, const Path& path, ReadLog& log,
                 std::span<const std::string_view> notRead = {});

// The keys of one record's object, read as the functions above read them,
// counting in the reading's log what the record cannot keep of them: a
// value that is there (neither missing nor null) but cannot be read, so
// its field keeps its default, and, with unknownKeys(), a key the record
// does not know. Without a context nothing is counted (a record read on
// its own, such as a saved default style).
class Fields {
public:
    Fields(const Value& object, ReadContext* context) : object_(object), context_(context) {}

    const Value& object() const { return object_; }

    std::optional<double> number(std::string_view key) { return kept(key, readDouble(object_, key)); }
    std::optional<float> floating(std::string_view key) { return kept(key, readFloat(object_, key)); }
    std::optional<int> integer(std::string_view key) { return kept(key, readInt(object_, key)); }
    std::optional<bool> boolean(std::string_view key) { return kept(key, readBool(object_, key)); }
    std::optional<std::string> string(std::string_view key) { return kept(key, readString(object_, key)); }
    std::optional<Uuid> uuid(std::string_view key) { return kept(key, readUuid(object_, key)); }
    std::optional<Url> url(std::string_view key) { return kept(key, readUrl(object_, key)); }
    std::optional<Date> date(std::string_view key) { return kept(key, readDate(object_, key)); }
    std::optional<double> bounded(std::string_view key) { return kept(key, readBounded(object_, key)); }
    // A string naming a case of an enumeration (`fromRaw` gives the case).
    template <typename FromRaw>
    auto choice(std::string_view key, FromRaw&& fromRaw) -> decltype(fromRaw(std::string_view())) {
        const auto raw = readString(object_, key);
        return kept(key, raw ? fromRaw(*raw) : decltype(fromRaw(std::string_view()))());
    }

    // `value` as it was read from `key`: when it is nothing while the key
    // holds a value, that value is counted as lost.
    template <typename T>
    std::optional<T> kept(std::string_view key, std::optional<T> value) {
        if (!value) unreadable(key);
        return value;
    }
    // Counts the value of `key` as lost unless it is missing or null.
    void unreadable(std::string_view key);
    // Counts each key of the object that is not one of `known` (sorted) as
    // lost, and each value a later one of the same key hides (see
    // coding::unknownKeys).
    void unknownKeys(std::span<const std::string_view> known, std::span<const std::string_view> notRead = {});
    // The same for the object under `key`.
    void unknownKeys(std::string_view key, std::span<const std::string_view> known);

private:
    const Value& object_;
    ReadContext* context_;
};

// False (the context says why) when one of `keys` holds a number outside
// ±maximumMagnitude (a number beyond the range of a double included); true
// when each is missing, of another type or within the bound.
bool withinBounds(const Value& object, std::initializer_list<std::string_view> keys, ReadContext& context);
// The same for the bounded fields of a record (Bounds.h).
bool withinBounds(const Value& object, std::string_view key, ReadContext& context);
template <class Record, std::size_t N>
bool withinBounds(const Value& object, const bounds::Field<Record> (&fields)[N], ReadContext& context) {
    for (const auto& field : fields)
        if (!withinBounds(object, field.key, context)) return false;
    return true;
}

// Record::decode(value, context) as a reading of its own (`path` names the
// value in log lines): DecodingError with the reason instead of nothing.
template <class Record>
Record decodeRecord(const Value& value, std::string_view path) {
    ReadLog log;
    const Path root(path);
    ReadContext context{root, log};
    if (auto record = Record::decode(value, context)) return std::move(*record);
    throw DecodingError(context.problem.text());
}

// Logs one skipped element of a list (within the list's limit) and counts
// it as lost.
class ListLog {
public:
    ListLog(const Path& list, ReadLog& log) : list_(list), log_(log) {}
    ~ListLog();
    ListLog(const ListLog&) = delete;
    ListLog& operator=(const ListLog&) = delete;
    void skipped(std::size_t index, const Problem& why);
    // A line about one element that was kept (a fresh id, say).
    template <class MakeLine>
    void note(MakeLine&& line) {
        if (++notes_ <= ReadLog::linesPerList)
            log_.note(std::forward<MakeLine>(line));
        else
            log_.leftOut(1);
    }

private:
    const Path& list_;
    ReadLog& log_;
    std::size_t skipped_ = 0;
    std::size_t notes_ = 0;
};

// Logs (and counts as lost) a key that holds something other than the
// list it should: what it held is dropped.
void notAList(const Path& list, ReadLog& log);

// The list under `key`, each element read by read(element, context) ->
// std::optional<T>; an element that gives nothing is skipped and logged.
// Nothing when the key is missing, null or not an array (the last logged).
template <typename T, typename Read>
std::optional<std::vector<T>> readList(const Value& object, std::string_view key, ReadContext& parent, Read&& read) {
    const Value array = object.find(key);
    const Path listPath(parent.path, key);
    if (!array.isArray()) {
        if (array.exists() && !array.isNull()) notAList(listPath, parent.log);
        return std::nullopt;
    }
    ListLog listLog(listPath, parent.log);
    std::vector<T> out;
    std::size_t index = 0;
    for (const auto& element : array.elements()) {
        const Path elementPath(listPath, index);
        ReadContext context{elementPath, parent.log};
        if (auto item = read(element.value, context))
            out.push_back(std::move(*item));
        else
            listLog.skipped(index, context.problem);
        ++index;
    }
    return out;
}

// ---- Writing

// A JSON number for a finite double (whole numbers below 2^53 without a
// fraction); EncodingError naming `key` otherwise.
OrderedJson number(double value, std::string_view key);
// A JSON number with the float's shortest text; EncodingError when not finite.
OrderedJson number(float value, std::string_view key);

// The same tree with every object's keys sorted.
Json sorted(const OrderedJson& value);
// Pretty printed (two-space indent), the document form.
std::string dumpPretty(const Json& value);
// One line, keys in writing order: the form of the saved default styles.
std::string dumpPlain(const OrderedJson& value);

// A record kept in the settings as one line of JSON (a saved default
// style): read back with T::fromJSON, nothing when it is missing, not JSON
// or unreadable; written in the record's key order, and not at all when a
// number is not finite (the stored default stays as it was).
template <typename T>
std::optional<T> readSavedRecord(const platform::SettingsStore& settings, const std::string& key) {
    auto stored = settings.string(key);
    if (!stored) return std::nullopt;
    const JsonTree tree(*stored);
    if (!tree.ok()) return std::nullopt;
    try {
        return T::fromJSON(tree.root());
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}
template <typename T>
void writeSavedRecord(const T& record, platform::SettingsStore& settings, const std::string& key) {
    std::string bytes;
    try {
        bytes = toLine(record);
    } catch (const EncodingError&) {
        return;
    }
    settings.setString(key, bytes);
}

}  // namespace coding
}  // namespace brim::models
