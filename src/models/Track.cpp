/*
 * Reads and writes one timeline row. decode requires kind and name, reads the other fields
 * leniently and reads clips as a list, where each clip that fails is skipped on its own. read then
 * passes a decoded row to settleClips, which sorts the clips by start, gives each the row's kind,
 * moves overlapping clips later and drops any that a move would push past the time limit, logging
 * under the row's clips path. fromJSON wraps decode and throws instead of returning nothing.
 */
#include "models/Track.h"

#include <algorithm>

#include "models/JsonCoding.h"

namespace brim::models {

namespace {
// The row's clips as the editor keeps them (see Track::read).
void settleClips(CowList<Clip>& clips, TrackKind kind, coding::ReadContext& context) {
    // The stable sort keeps clips with equal starts in their list order.
    clips.stableSort([](const Clip& a, const Clip& b) { return a.timelineStart < b.timelineStart; });
    const coding::Path list(context.path, "clips");
    coding::ListLog log(list, context.log);
    std::size_t moved = 0;
    double cursor = 0;  // the latest end so far
    std::vector<std::size_t> dropped;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        // Non-const indexing is used only when the kind actually changes.
        if (std::as_const(clips)[i].kind != kind) clips[i].kind = kind;
        const Clip& clip = std::as_const(clips)[i];
        // i exceeds the number dropped only when an earlier clip was kept, so the first kept clip
        // is never moved. Example: A from 0 to 5 and B starting at 3 moves B to 5; a start of
        // 4.9999995 is within the tolerance and stays put.
        if (i > dropped.size() && clip.timelineStart < cursor - Track::overlapTolerance) {
            // Moving would place the start beyond the limit, so the clip is dropped and counted as
            // lost, and the cursor does not advance.
            if (cursor > coding::maximumMagnitude) {
                log.note([&] {
                    return "skipped clip " + clip.id.string() + " of " + list.string() +
                           ": it would start beyond the time limit once moved past the clips it overlapped";
                });
                context.log.lost();
                dropped.push_back(i);
                continue;
            }
            clips[i].timelineStart = cursor;
            ++moved;
        }
        cursor = std::max(cursor, std::as_const(clips)[i].end());
    }
    // A single note covers all the moves rather than one per clip.
    if (moved > 0)
        log.note([&] {
            return "moved " + std::to_string(moved) + " overlapping clips of " + list.string() +
                   " later, each to the end of the clips before it";
        });
    // Erasing from the back keeps the remaining recorded indices valid.
    for (auto i = dropped.rbegin(); i != dropped.rend(); ++i) clips.erase(clips.cbegin() + static_cast<std::ptrdiff_t>(*i));
}
}  // namespace

std::optional<Track> Track::decode(const coding::Value& value, coding::ReadContext& context) {
    using namespace coding;
    if (!value.isObject()) return context.fail("not an object");
    Track t;
    auto rawKind = readString(value, "kind");
    // An unknown kind string fails just like a missing one.
    auto kind = rawKind ? trackKindFromRaw(*rawKind) : std::nullopt;
    if (!kind) return context.fail("missing or unreadable", "kind");
    t.kind = *kind;
    auto name = readString(value, "name");
    if (!name) return context.fail("missing or unreadable", "name");
    t.name = std::move(*name);
    Fields fields(value, &context);
    assign(t.id, fields.uuid("id"));
    // Bad clips are skipped one by one through Clip::read, so they never fail the row.
    assign(t.clips, readList<Clip>(value, "clips", context, Clip::read));
    assign(t.isMuted, fields.boolean("isMuted"));
    assign(t.volume, fields.floating("volume"));
    assign(t.isVisible, fields.boolean("isVisible"));
    assign(t.locked, fields.boolean("locked"));
    static constexpr std::string_view keys[] = {
        "clips", "id", "isMuted", "isVisible", "kind", "locked", "name", "volume"};
    static_assert(std::ranges::is_sorted(keys));
    fields.unknownKeys(keys);
    return t;
}

std::optional<Track> Track::read(const coding::Value& value, coding::ReadContext& context) {
    auto t = decode(value, context);
    // Only a successfully decoded row is settled.
    if (t) settleClips(t->clips, t->kind, context);
    return t;
}

Track Track::fromJSON(const coding::Value& value, const std::string& path) {
    return coding::decodeRecord<Track>(value, path);
}

void Track::write(coding::Writer& out) const {
    out.beginObject();
    out.key("id").string(id);
    out.key("kind").string(rawValue(kind));
    out.key("name").string(name);
    out.key("clips").beginArray();
    for (const auto& c : clips) c.write(out);
    out.endArray();
    out.key("isMuted").boolean(isMuted);
    out.key("volume").number(volume);
    out.key("isVisible").boolean(isVisible);
    out.key("locked").boolean(locked);
    out.endObject();
}

OrderedJson Track::toJSON() const { return coding::toTree(*this); }

}  // namespace brim::models
