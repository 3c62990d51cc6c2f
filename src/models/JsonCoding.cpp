/*
 * Carries out the project model's JSON reading and writing helpers. Typed readers return nothing
 * for a missing key or a value of the wrong kind. Bound checks reject out-of-range numbers, and
 * problems are reported as log lines whose paths and texts are built only when a line is written.
 * Unknown and hidden repeated keys are counted as losses. On the writing side, numbers are
 * checked, ordered trees are re-sorted, and a tree is dumped as the document's pretty form or as
 * one line.
 */
#include "models/JsonCoding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/Log.h"

namespace brim::models::coding {

void expectObject(const Value& value, std::string_view what) {
    if (!value.isObject()) throw DecodingError(std::string(what) + " is not an object");
}

std::optional<double> readDouble(const Value& object, std::string_view key) {
    const Value v = object.find(key);
    if (!v.isNumber()) return std::nullopt;  // booleans are not numbers here
    const double d = v.number();
    // NaN and infinities read as nothing, so every double handed to a record is finite.
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<float> readFloat(const Value& object, std::string_view key) {
    return object.find(key).nearestFloat();
}

std::optional<int> readInt(const Value& object, std::string_view key) {
    const Value v = object.find(key);
    if (!v.isNumber()) return std::nullopt;
    if (v.type() == JsonType::integer) {
        auto i = v.integer();
        // An integer outside int's range reads as nothing rather than being cut short: 3000000000
        // gives nothing.
        if (!i || *i < std::numeric_limits<int>::min() || *i > std::numeric_limits<int>::max()) return std::nullopt;
        return static_cast<int>(*i);
    }
    // Only whole numbers are integers: 2.0 reads as 2, 2.7 is unreadable.
    constexpr auto lo = static_cast<double>(std::numeric_limits<int>::min());
    constexpr auto hi = static_cast<double>(std::numeric_limits<int>::max());
    const double d = v.number();
    // 2.0 passes every test and gives 2. For 2.7, trunc gives 2, which differs from 2.7, so it
    // gives nothing, and 1e10 lies above hi.
    if (!std::isfinite(d) || std::trunc(d) != d || d < lo || d > hi) return std::nullopt;
    return static_cast<int>(d);
}

std::optional<bool> readBool(const Value& object, std::string_view key) {
    const Value v = object.find(key);
    if (!v.isBool()) return std::nullopt;
    return v.boolean();
}

std::optional<std::string> readString(const Value& object, std::string_view key) {
    const Value v = object.find(key);
    if (!v.isString()) return std::nullopt;
    return std::string(v.string());
}

std::optional<Uuid> readUuid(const Value& object, std::string_view key) {
    const Value v = object.find(key);
    if (!v.isString()) return std::nullopt;
    return Uuid::parse(v.string());
}

std::optional<Url> readUrl(const Value& object, std::string_view key) {
    const Value v = object.find(key);
    if (!v.isString()) return std::nullopt;
    return Url::parse(v.string());
}

std::optional<Date> readDate(const Value& object, std::string_view key) {
    auto seconds = readDouble(object, key);
    if (!seconds) return std::nullopt;
    return Date{*seconds};
}

std::optional<double> readBounded(const Value& object, std::string_view key) {
    const Value v = object.find(key);
    if (!v.isNumber()) return std::nullopt;
    const double d = v.number();
    if (!bounds::within(d)) return std::nullopt;
    return d;
}

bool withinBounds(const Value& object, std::string_view key, ReadContext& context) {
    const Value v = object.find(key);
    // Only numbers are checked; a string or boolean at the key passes here and is left to the
    // field's own reader.
    if (v.isNumber() && !bounds::within(v.number())) {
        context.fail("out of range", key);
        return false;
    }
    return true;
}

bool withinBounds(const Value& object, std::initializer_list<std::string_view> keys, ReadContext& context) {
    for (std::string_view key : keys)
        if (!withinBounds(object, key, context)) return false;
    return true;
}

// ---- Log lines

std::string Path::string() const {
    // Builds the text from the root down: a named child adds ".key" and an indexed child adds
    // "[i]", so root "tracks", then index 2, then key "clips" gives "tracks[2].clips". No dot is
    // added after an empty root.
    std::string out = parent_ ? parent_->string() : std::string();
    if (indexed_) {
        out += '[';
        out += std::to_string(index_);
        out += ']';
    } else {
        if (!out.empty()) out += '.';
        out += name_;
    }
    return out;
}

std::string Problem::text() const {
    std::string out(what);
    if (!key.empty()) {
        out += " \"";
        out += key;
        out += '"';
    }
    return out;
}

void ReadLog::write(const std::string& line) { platform::log(line); }

ReadLog::~ReadLog() {
    // This closing line is written directly, outside the budget that note() keeps.
    if (unlogged_ > 0)
        write("left " + std::to_string(unlogged_) + " more problems of the same reading out of the log");
}

void unknownKeys(const Value& object, std::span<const std::string_view> known, const Path& path, ReadLog& log,
                 std::span<const std::string_view> notRead) {
    const auto where = [&] {
        const std::string text = path.string();
        return text.empty() ? std::string("the document") : text;
    };
    // A repeated unknown key is counted below, each time it appears.
    for (const auto& hidden : object.hiddenMembers()) {
        // A hidden value that is null, or that is the very value read, loses nothing.
        if (hidden.value.isNull() || hidden.value.sameAs(hidden.read)) continue;
        // Unknown keys are left to the members loop below, and keys that nothing reads lose
        // nothing when repeated.
        if (!std::binary_search(known.begin(), known.end(), hidden.key) ||
            std::binary_search(notRead.begin(), notRead.end(), hidden.key))
            continue;
        log.lost();
        log.note([&] {
            return "skipped an earlier value of the repeated key \"" + std::string(hidden.key) + "\" of " + where() +
                   ": only the last one is read";
        });
    }
    // Documents keep their keys sorted, so a known key is mostly the one
    // after the last found.
    auto next = known.begin();
    for (const auto& member : object.members()) {
        // Fast path for sorted objects: with known {a, b, c} and members a, c, "a" matches `next`.
        // "c" misses "b" and is found by lower_bound, and `next` moves past it.
        if (next != known.end() && *next == member.key) {
            ++next;
            continue;
        }
        if (const auto at = std::lower_bound(known.begin(), known.end(), member.key);
            at != known.end() && *at == member.key) {
            next = at + 1;
            continue;
        }
        log.lost();
        log.note([&] { return "skipped unknown key \"" + std::string(member.key) + "\" of " + where(); });
    }
}

void Fields::unreadable(std::string_view key) {
    if (!context_) return;
    const Value v = object_.find(key);
    // A key that is absent or null is no loss; only a present value that failed to read is
    // counted.
    if (!v.exists() || v.isNull()) return;
    context_->log.lost();
    context_->log.note([&] { return "left unreadable " + Path(context_->path, key).string() + " at its default"; });
}

void Fields::unknownKeys(std::span<const std::string_view> known, std::span<const std::string_view> notRead) {
    if (context_) coding::unknownKeys(object_, known, context_->path, context_->log, notRead);
}

void Fields::unknownKeys(std::string_view key, std::span<const std::string_view> known) {
    if (context_) coding::unknownKeys(object_.find(key), known, Path(context_->path, key), context_->log);
}

void notAList(const Path& list, ReadLog& log) {
    log.lost();
    log.note([&] { return "skipped unreadable " + list.string() + ": not a list"; });
}

void ListLog::skipped(std::size_t index, const Problem& why) {
    log_.lost();
    // Every skip is counted as lost, but only the first linesPerList of them get a line of their
    // own.
    if (++skipped_ > ReadLog::linesPerList) return;
    log_.note([&] {
        return "skipped unreadable element " + std::to_string(index) + " of " + list_.string() + ": " + why.text();
    });
}

ListLog::~ListLog() {
    if (skipped_ <= ReadLog::linesPerList) return;
    const std::size_t more = skipped_ - ReadLog::linesPerList;
    const bool written = log_.note([&] {
        return "skipped " + std::to_string(more) + " more unreadable elements of " + list_.string();
    });
    // With 5 skips, `more` is 2. When the reading's budget is spent, note() has already counted
    // one line as unlogged, so leftOut adds the other 1, and 2 in all go unlogged.
    if (!written) log_.leftOut(more - 1);
}

// ---- Writing

OrderedJson number(double value, std::string_view key) {
    TreeWriter writer;
    // The key is written only so that an encoding error can name it; take() gives the bare number.
    writer.key(key);  // names the key in the error; a bare value is written
    writer.number(value);
    return writer.take();
}

OrderedJson number(float value, std::string_view key) {
    TreeWriter writer;
    writer.key(key);
    writer.number(value);
    return writer.take();
}

// Rebuilding into Json, whose objects keep keys sorted, sorts every object at any depth. Null and
// any other type become null.
Json sorted(const OrderedJson& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::object: {
        Json out = Json::object();
        for (const auto& [key, child] : value.items()) out[key] = sorted(child);
        return out;
    }
    case nlohmann::json::value_t::array: {
        Json out = Json::array();
        for (const auto& child : value) out.push_back(sorted(child));
        return out;
    }
    case nlohmann::json::value_t::string: return value.get<std::string>();
    case nlohmann::json::value_t::boolean: return value.get<bool>();
    case nlohmann::json::value_t::number_integer: return value.get<std::int64_t>();
    case nlohmann::json::value_t::number_unsigned: return value.get<std::uint64_t>();
    case nlohmann::json::value_t::number_float: return value.get<double>();
    default: return nullptr;
    }
}

std::string dumpPretty(const Json& value) {
    // Strings the model holds are UTF-8; a stray invalid byte (a file name
    // from a foreign file system) is replaced rather than failing the save.
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string dumpPlain(const OrderedJson& value) {
    // An indent of -1 puts the whole tree on one line and keeps the keys in writing order.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace brim::models::coding
