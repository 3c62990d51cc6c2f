#include "models/ProjectFile.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "models/AspectRatio.h"
#include "models/JsonCoding.h"
#include "platform/Log.h"

namespace brim::models {

double limitedLoudnessTarget(double stored) {
    // std::round rounds halves away from zero: -14.5 gives -15.
    return std::max(std::min(std::round(stored), ProjectFile::maximumLoudnessTarget),
                    ProjectFile::minimumLoudnessTarget);
}

namespace {
std::map<std::string, double> readClipLevels(const coding::Value& object, coding::ReadLog& log) {
    // One unreadable level is skipped on its own (and logged): dropping the
    // whole map would silently undo every clip's levelling at the next save.
    const coding::Value levels = object.find("clipLevels");
    std::map<std::string, double> out;
    if (levels.exists() && !levels.isNull() && !levels.isObject()) {
        log.lost();
        log.note([] { return std::string("skipped unreadable clipLevels: not an object"); });
    }
    for (const auto& [key, value] : levels.members()) {
        // A null level is no level, as a null is everywhere: nothing lost,
        // and an earlier level of the same clip goes with it.
        if (value.isNull()) {
            out.erase(std::string(key));
            continue;
        }
        const bool readable = value.isNumber() && std::isfinite(value.number());
        if (!readable) {
            log.lost();
            log.note([&, k = key] {
                return "skipped unreadable entry \"" + std::string(k) + "\" of clipLevels: not a finite number";
            });
            continue;
        }
        // Kept as read, but the editor levels clips by id and drops a level
        // whose key names none.
        if (!Uuid::parse(key)) {
            log.lost();
            log.note([&, k = key] { return "entry \"" + std::string(k) + "\" of clipLevels names no clip id"; });
        }
        out.insert_or_assign(std::string(key), value.number());
    }
    // Of a clip id named twice the last readable level is kept; an earlier
    // one that differs (or that a later null takes away) is lost.
    for (const auto& hidden : levels.hiddenMembers()) {
        const bool readable = hidden.value.isNumber() && std::isfinite(hidden.value.number());
        const auto kept = out.find(std::string(hidden.key));
        if (!readable || (kept != out.end() && kept->second == hidden.value.number())) continue;
        log.lost();
        log.note([&, k = hidden.key] {
            return "skipped an earlier level of the repeated entry \"" + std::string(k) + "\" of clipLevels";
        });
    }
    return out;
}

// The same clip named by two keys that differ only in letter case.
std::string clipKey(std::string_view key) {
    if (const auto id = Uuid::parse(key)) return id->string();
    return std::string(key);
}

// What each level was measured on. Read as "clipLevels" is: an unreadable
// entry is skipped on its own (and counted: its level then holds whatever
// its file holds, as a level of an older document does), a null one is no
// basis. An entry whose clip has no level means nothing and is dropped
// without a loss: the basis is written only beside a level.
std::map<std::string, LevelBasis> readLevelBasis(const coding::Value& object,
                                                 const std::map<std::string, double>& levels, coding::ReadLog& log) {
    static constexpr std::string_view key = "clipLevelBasis";
    const coding::Value entries = object.find(key);
    std::map<std::string, LevelBasis> out;
    if (!entries.exists() || entries.isNull()) return out;
    if (!entries.isObject()) {
        log.lost();
        log.note([] { return std::string("skipped unreadable clipLevelBasis: not an object"); });
        return out;
    }
    const coding::Path root("");
    const coding::Path path(root, key);
    // Only the last entry of a clip named twice is read; an earlier one that
    // differs is lost (counted once, below).
    const auto hidden = entries.hiddenMembers();
    std::set<std::string_view> repeated;
    for (const auto& h : hidden) repeated.insert(h.key);
    for (const auto& [key, value] : entries.members()) {
        // A named copy: a lambda may not capture a structured binding in
        // every compiler the project builds with.
        const std::string_view clip = key;
        if (repeated.contains(clip) && !value.sameAs(entries.find(clip))) continue;
        if (value.isNull()) continue;
        const coding::Path entry(path, clip);
        coding::ReadContext context{entry, log};
        if (auto basis = LevelBasis::read(value, context)) {
            out.insert_or_assign(std::string(clip), std::move(*basis));
            continue;
        }
        log.lost();
        log.note([&] {
            return "skipped unreadable entry \"" + std::string(clip) + "\" of clipLevelBasis: " +
                   context.problem.text();
        });
    }
    for (const auto& h : hidden) {
        if (h.value.isNull() || h.value.sameAs(h.read)) continue;
        log.lost();
        log.note([&] {
            return "skipped an earlier basis of the repeated entry \"" + std::string(h.key) + "\" of clipLevelBasis";
        });
    }
    std::set<std::string> levelled;
    for (const auto& [clip, level] : levels) levelled.insert(clipKey(clip));
    std::erase_if(out, [&](const auto& entry) { return !levelled.contains(clipKey(entry.first)); });
    return out;
}

// Gives each item whose id an earlier item of its kind already has a fresh
// id: every id lookup of the editor would act on the first one only.
class UniqueIds {
public:
    UniqueIds(const char* kind, coding::ReadLog& log) : kind_(kind), log_(log) {}
    template <class Item>
    void check(Item& item, const coding::Path& list, std::size_t index) {
        if (seen_.insert(item.id).second) return;
        const Uuid old = item.id;
        do item.id = Uuid::random();
        while (!seen_.insert(item.id).second);
        if (++logged_ > coding::ReadLog::linesPerList) {
            log_.leftOut(1);
            return;
        }
        log_.note([&] {
            return "gave " + std::string(kind_) + " " + std::to_string(index) + " of " + list.string() +
                   " a fresh id: an earlier " + kind_ + " has its id " + old.string();
        });
    }

private:
    const char* kind_;
    coding::ReadLog& log_;
    std::set<Uuid> seen_;
    std::size_t logged_ = 0;
};

template <class Item>
void makeIdsUnique(CowList<Item>& items, const char* kind, const char* listName, coding::ReadLog& log) {
    const coding::Path root("");
    const coding::Path list(root, listName);
    UniqueIds ids(kind, log);
    for (std::size_t i = 0; i < items.size(); ++i) ids.check(items[i], list, i);
}

void makeIdsUnique(ProjectFile& p, coding::ReadLog& log) {
    makeIdsUnique(p.tracks, "row", "tracks", log);
    makeIdsUnique(p.captions, "caption cue", "captions", log);
    makeIdsUnique(p.filters, "grade segment", "filters", log);
    makeIdsUnique(p.textOverlays, "text overlay", "textOverlays", log);
    // Clips and keyframes are looked up across every row.
    UniqueIds clipIds("clip", log), keyframeIds("keyframe", log);
    const coding::Path root("");
    const coding::Path tracks(root, "tracks");
    for (std::size_t r = 0; r < p.tracks.size(); ++r) {
        const coding::Path row(tracks, r);
        const coding::Path clips(row, "clips");
        auto& track = p.tracks[r];
        for (std::size_t c = 0; c < track.clips.size(); ++c) {
            auto& clip = track.clips[c];
            clipIds.check(clip, clips, c);
            const coding::Path clipPath(clips, c);
            const coding::Path keyframes(clipPath, "keyframes");
            for (std::size_t k = 0; k < clip.keyframes.size(); ++k) keyframeIds.check(clip.keyframes[k], keyframes, k);
        }
    }
}

// A media path is stored as it is when it is UTF-8. A path that is not
// (a Linux name in Latin-1, say) cannot be a JSON string as it is, so it is
// stored as its percent-encoded file URL, as the clips' URLs are, and reads
// back to the very same bytes. A stored path that begins with "file:" is
// read as such a URL, so a UTF-8 path beginning so is stored that way too.
// A relative path (only a document written by hand or damaged holds one)
// stays relative, "file:" and its encoded text: taking it against the
// working folder would store another path on every save.
constexpr std::string_view storedAsURL = "file:";

std::string storedMediaPath(const std::string& path) {
    if (coding::isValidUtf8(path) && !path.starts_with(storedAsURL)) return path;
    return (path.starts_with('/') ? "file://" : "file:") + percentEncodePath(path);
}

// A path that a system call would cut short is no path.
std::optional<std::string> readMediaPath(const coding::Value& path, coding::ReadContext& context) {
    if (!path.isString()) return context.fail("not a string");
    if (path.string().find('\0') != std::string_view::npos) return context.fail("holds a NUL");
    std::string stored(path.string());
    if (stored.starts_with(storedAsURL)) {
        const auto url = Url::parse(stored);
        const auto file = url ? url->filePath() : std::nullopt;
        if (!file || file->native().find('\0') != std::string::npos) return context.fail("not a file URL");
        return file->native();
    }
    return stored;
}

// Every top-level key this version reads or writes; "loudnessTarget" is
// read from older documents. Keys of a later version are read by nothing
// here; they count as lost.
constexpr std::string_view knownKeys[] = {
    "aspect", "bookmarks", "captionWords", "captions", "captionsVisible", "clipLevelBasis", "clipLevels",
    "createdAt", "filters", "filtersLocked", "filtersVisible", "id", "loudnessTarget", "loudnessTargetLUFS",
    "mediaPaths", "modifiedAt", "name", "platform", "style", "textOverlays", "textVisible", "thumbnail", "tracks",
    "version",
};
static_assert(std::ranges::is_sorted(knownKeys));
// The platform's file bookmarks: written empty, whatever was read.
constexpr std::string_view unreadKeys[] = {"bookmarks"};

// A raw string that the editor keeps only when it names a case: another
// one is kept in the record but counts as lost, since the editor shows and
// saves its default in its place.
template <typename FromRaw>
void keptOnlyAsACase(coding::Fields& fields, std::string_view key, const std::string& raw, FromRaw&& fromRaw) {
    if (!fromRaw(raw)) fields.unreadable(key);
}

// A record kept under `key` of the document (the caption style, the cover),
// read by its own tolerant reader; a value that is not an object counts as
// lost and leaves the record at its defaults.
template <typename Record>
void readRecord(const coding::Value& value, std::string_view key, const coding::Path& root, coding::ReadLog& log,
                coding::Fields& fields, Record& record) {
    if (const coding::Value object = value.find(key); object.isObject()) {
        const coding::Path path(root, key);
        coding::ReadContext context{path, log};
        record = Record::fromJSON(object, context);
    } else {
        fields.unreadable(key);
    }
}
}  // namespace

ProjectFile ProjectFile::fromJSON(const coding::Value& value) {
    coding::ReadLog log;
    return fromJSON(value, log);
}

ProjectFile ProjectFile::fromJSON(const coding::Value& value, coding::ReadLog& log) {
    using namespace coding;
    expectObject(value, "project document");
    const Path root("");
    ReadContext context{root, log};
    Fields fields(value, &context);
    fields.unknownKeys(knownKeys, unreadKeys);
    ProjectFile p;
    assign(p.version, fields.integer("version"));
    assign(p.id, fields.uuid("id"));
    assign(p.name, fields.string("name"));
    assign(p.createdAt, fields.date("createdAt"));
    assign(p.modifiedAt, fields.date("modifiedAt"));
    assign(p.mediaPaths, readList<std::string>(value, "mediaPaths", context, readMediaPath));
    assign(p.tracks, readList<Track>(value, "tracks", context, Track::read));
    assign(p.captions, readList<Caption>(value, "captions", context, Caption::read));
    assign(p.captionWords, readList<CaptionWord>(value, "captionWords", context, CaptionWord::read));
    readRecord(value, "style", root, log, fields, p.style);
    assign(p.aspect, fields.string("aspect"));
    keptOnlyAsACase(fields, "aspect", p.aspect, aspectRatioFromRaw);
    assign(p.platform, fields.string("platform"));
    keptOnlyAsACase(fields, "platform", p.platform, platformOverlayFromRaw);
    assign(p.captionsVisible, fields.boolean("captionsVisible"));
    assign(p.filters, readList<FilterClip>(value, "filters", context, FilterClip::read));
    assign(p.filtersVisible, fields.boolean("filtersVisible"));
    assign(p.filtersLocked, fields.boolean("filtersLocked"));
    readRecord(value, "thumbnail", root, log, fields, p.thumbnail);
    assign(p.textOverlays, readList<TextOverlay>(value, "textOverlays", context, TextOverlay::read));
    assign(p.textVisible, fields.boolean("textVisible"));
    if (auto target = readDouble(value, "loudnessTargetLUFS")) {
        // Rounded into range: the editor sets only whole targets in range.
        p.loudnessTargetLUFS = limitedLoudnessTarget(*target);
    } else {
        fields.unreadable("loudnessTargetLUFS");
        // The older documents named two presets; only "punchy" differed.
        auto legacy = fields.string("loudnessTarget");
        p.loudnessTargetLUFS = legacy && *legacy == "punchy" ? -11 : defaultLoudnessTarget;
    }
    p.clipLevels = readClipLevels(value, log);
    p.clipLevelBasis = readLevelBasis(value, p.clipLevels, log);
    makeIdsUnique(p, log);
    return p;
}

void ProjectFile::write(coding::Writer& out) const {
    std::vector<std::string> paths = mediaPaths;
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    auto list = [&](const char* key, const auto& items) {
        out.key(key).beginArray();
        for (const auto& item : items) item.write(out);
        out.endArray();
    };

    out.beginObject();
    // Written by this version, whatever version the project was read from:
    // a later version's document rewritten here holds only what this
    // version read, and must not pass for that version's again.
    out.key("version").integer(currentVersion);
    out.key("id").string(id);
    out.key("name").string(name);
    out.key("createdAt").number(createdAt.secondsSinceReferenceDate);
    out.key("modifiedAt").number(modifiedAt.secondsSinceReferenceDate);
    out.key("mediaPaths").beginArray();
    for (const auto& path : paths) out.string(storedMediaPath(path));
    out.endArray();
    list("tracks", tracks);
    list("captions", captions);
    list("captionWords", captionWords);
    out.key("style");
    style.write(out);
    out.key("aspect").string(aspect);
    out.key("platform").string(platform);
    out.key("captionsVisible").boolean(captionsVisible);
    list("filters", filters);
    out.key("filtersVisible").boolean(filtersVisible);
    out.key("filtersLocked").boolean(filtersLocked);
    out.key("thumbnail");
    thumbnail.write(out);
    out.key("loudnessTargetLUFS").number(loudnessTargetLUFS);
    out.key("clipLevels").beginObject();
    for (const auto& [clipID, level] : clipLevels) out.key(clipID).number(level);
    out.endObject();
    // Only where a level knows what it was measured on: a project without
    // one keeps the bytes it had before levels kept it.
    if (!clipLevelBasis.empty()) {
        out.key("clipLevelBasis").beginObject();
        for (const auto& [clipID, basis] : clipLevelBasis) {
            out.key(clipID);
            basis.write(out);
        }
        out.endObject();
    }
    out.key("bookmarks").beginObject();
    out.endObject();
    list("textOverlays", textOverlays);
    out.key("textVisible").boolean(textVisible);
    out.endObject();
}

OrderedJson ProjectFile::toJSON() const { return coding::toTree(*this); }

std::string displayedProjectName(const std::string& stored, const Url& document) {
    const std::size_t first = stored.find_first_not_of(" \t");
    if (first == std::string::npos) {
        const auto path = document.filePath();
        return path ? path->stem().string() : std::string("Untitled");
    }
    return stored.substr(first, stored.find_last_not_of(" \t") - first + 1);
}

namespace ProjectStore {

std::string encode(const ProjectFile& project) {
    // Saves repeat: room for the size of this thread's last document spares
    // the text its growth.
    thread_local std::size_t lastSize = 0;
    coding::DocumentWriter writer;
    writer.reserve(lastSize + lastSize / 8);
    project.write(writer);
    std::string bytes = writer.take();
    lastSize = bytes.size();
    return bytes;
}

namespace {
coding::Value documentRoot(const coding::JsonTree& tree) {
    if (!tree.ok()) throw DecodingError("The project file is not valid JSON: " + tree.error());
    const coding::Value document = tree.root();
    if (!document.isObject()) throw DecodingError("The project file does not hold a project.");
    return document;
}
}  // namespace

ProjectFile decode(std::string_view bytes) {
    const coding::JsonTree tree(bytes);
    return ProjectFile::fromJSON(documentRoot(tree));
}

ProjectReading read(std::string_view bytes) {
    const coding::JsonTree tree(bytes);
    coding::ReadLog log;
    ProjectReading reading{ProjectFile::fromJSON(documentRoot(tree), log)};
    reading.losses = log.losses();
    return reading;
}

}  // namespace ProjectStore
}  // namespace brim::models
