/*
 * Works out the whole-document figures of a Document, keeps each clip's level and the basis it was
 * measured on together, and converts a Document to and from its stored ProjectFile. DocumentEnd
 * gives the same end as Document::end() but remembers it between calls: it keeps one ListEnd per
 * clip row and one each for captions, overlays and grade segments. Each ListEnd recomputes element
 * ends only through ElementMemo, for the elements an edit changed. Every level operation removes a
 * basis whose clip has no level, so clipLevelBasis never holds a key that clipLevelDB lacks.
 */
#include "models/Document.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace brim::models {

// Starts at 0, so an empty document ends at 0. Otherwise takes the largest end across clips, cues,
// overlays and segments: a clip at 2 s lasting 3 s ends at 5, and a cue ending at 7 gives 7.
double Document::end() const {
    double end = 0;
    for (const auto& row : tracks)
        for (const auto& clip : row.clips) end = std::max(end, clip.timelineStart + clip.duration);
    for (const auto& cue : captions) end = std::max(end, cue.end);
    for (const auto& overlay : textOverlays) end = std::max(end, overlay.end);
    for (const auto& segment : filters) end = std::max(end, segment.timelineStart + segment.duration);
    return end;
}

namespace {
template <class T, class EndOf>
double endOf(DocumentEnd::ListEnd<T>& memo, const CowList<T>& list, EndOf endOf) {
    // The maximum is taken again over every kept end, not only the recomputed ones, because an
    // edit may remove the element that held it: ends {4, 9} with the 9 removed must give 4.
    if (!memo.holds(list)) {
        double end = 0;
        for (double e : memo.ends.update(list, endOf)) end = std::max(end, e);
        memo.end = end;
    }
    return memo.end;
}
}  // namespace

double DocumentEnd::of(const Document& document) {
    // Runs before the loop so that rows_ has exactly one memo per row and rows_[r] belongs to
    // document.tracks[r]; a row that moved keeps the memo that saw its clips.
    alignMemos(rows_, document.tracks, [](const Track& row) -> const CowList<Clip>& { return row.clips; });
    double end = 0;
    for (std::size_t r = 0; r < rows_.size(); ++r)
        end = std::max(end, endOf(rows_[r], document.tracks[r].clips, [](const Clip& c) { return c.end(); }));
    end = std::max(end, endOf(captions_, document.captions, [](const Caption& cue) { return cue.end; }));
    end = std::max(end, endOf(overlays_, document.textOverlays, [](const TextOverlay& o) { return o.end; }));
    end = std::max(end, endOf(filters_, document.filters, [](const FilterClip& f) { return f.end(); }));
    return end;
}

bool hasVisibleFootage(const Rows& tracks) {
    for (const auto& row : tracks) {
        // Hidden rows and rows that are not video rows are passed over whatever clips they hold.
        if (!row.isVisible || row.kind != TrackKind::video) continue;
        for (const auto& clip : row.clips)
            if (!clip.isImage && clip.kind == TrackKind::video && clip.duration > 0) return true;
    }
    return false;
}

bool Document::hasContent() const {
    for (const auto& row : tracks)
        if (!row.clips.empty()) return true;
    // Only clips, cues, segments and overlays count; a document holding nothing but transcript
    // words, a thumbnail or style settings has no content.
    return !captions.empty() || !filters.empty() || !textOverlays.empty();
}

std::map<Uuid, float> Document::loudnessGains() const {
    std::map<Uuid, float> gains;
    // Decibels to linear gain: 0 dB gives 1.0 and -6 dB gives 10^-0.3, about 0.501. Clips without
    // a level have no entry at all.
    for (const auto& [id, db] : clipLevelDB) gains[id] = static_cast<float>(std::pow(10.0, db / 20.0));
    return gains;
}

void Document::setLevel(const Uuid& clip, double dB, std::optional<LevelBasis> basis) {
    // Replaces any earlier level of the clip.
    clipLevelDB.insert_or_assign(clip, dB);
    // A basis of an earlier level never stays under a new one.
    if (basis)
        clipLevelBasis.insert_or_assign(clip, std::move(*basis));
    else
        clipLevelBasis.erase(clip);
}

void Document::setLevels(std::map<Uuid, double> levels, std::map<Uuid, LevelBasis> basis) {
    // Must run before `levels` is moved from on the next line; it drops each basis whose clip has
    // no level in the new set.
    std::erase_if(basis, [&](const auto& entry) { return !levels.contains(entry.first); });
    clipLevelDB = std::move(levels);
    clipLevelBasis = std::move(basis);
}

void Document::clearLevel(const Uuid& clip) {
    clipLevelDB.erase(clip);
    clipLevelBasis.erase(clip);
}

void Document::copyLevel(const Uuid& from, const Uuid& to) {
    const auto level = clipLevelDB.find(from);
    // When `from` has no level, `to` keeps whatever level and basis it already had.
    if (level == clipLevelDB.end()) return;
    const auto basis = clipLevelBasis.find(from);
    // Passing nothing when `from` has no basis makes setLevel erase any old basis of `to`, so `to`
    // never keeps a basis from another measurement.
    setLevel(to, level->second, basis != clipLevelBasis.end() ? std::optional(basis->second) : std::nullopt);
}

std::vector<std::string> Document::sourcePaths() const {
    // The set makes the paths distinct and sorted. A URL whose filePath() gives nothing adds no
    // path.
    std::set<std::string> paths;
    for (const auto& row : tracks) {
        for (const auto& clip : row.clips) {
            if (auto path = clip.sourceURL.filePath()) paths.insert(path->string());
            if (clip.audioURL)
                if (auto path = clip.audioURL->filePath()) paths.insert(path->string());
        }
    }
    return {paths.begin(), paths.end()};
}

Document Document::fromProjectFile(const ProjectFile& file) {
    Document d;
    d.tracks = file.tracks;
    d.captions = file.captions;
    d.textOverlays = file.textOverlays;
    d.textVisible = file.textVisible;
    d.captionWords = file.captionWords;
    d.filters = file.filters;
    d.filtersVisible = file.filtersVisible;
    d.filtersLocked = file.filtersLocked;
    d.thumbnail = file.thumbnail;
    d.style = file.style;
    // A raw name that names no case falls back to vertical, and on the next line to no platform
    // overlay.
    d.aspect = aspectRatioFromRaw(file.aspect).value_or(AspectRatio::vertical);
    d.platform = platformOverlayFromRaw(file.platform).value_or(PlatformOverlay::none);
    d.captionsVisible = file.captionsVisible;
    d.projectName = file.name;
    d.loudnessTargetLUFS = file.loudnessTargetLUFS;
    // Levels are read first, and a key that does not parse as a Uuid is dropped, so the basis loop
    // below can keep only bases whose clip kept a level.
    for (const auto& [key, db] : file.clipLevels)
        if (auto id = Uuid::parse(key)) d.clipLevelDB[*id] = db;
    for (const auto& [key, basis] : file.clipLevelBasis)
        if (auto id = Uuid::parse(key); id && d.clipLevelDB.contains(*id)) d.clipLevelBasis[*id] = basis;
    return d;
}

ProjectFile Document::projectFile(const Uuid& id, const Date& createdAt, const Date& modifiedAt,
                                  std::vector<std::string> mediaPaths) const {
    ProjectFile file;
    file.id = id;
    file.name = projectName;
    file.createdAt = createdAt;
    file.modifiedAt = modifiedAt;
    // std::unique removes only adjacent duplicates, so the paths must be sorted first: ["b", "a",
    // "b"] becomes ["a", "b"].
    std::sort(mediaPaths.begin(), mediaPaths.end());
    mediaPaths.erase(std::unique(mediaPaths.begin(), mediaPaths.end()), mediaPaths.end());
    file.mediaPaths = std::move(mediaPaths);
    file.tracks = tracks;
    file.captions = captions;
    file.captionWords = captionWords;
    file.style = style;
    file.aspect = std::string(rawValue(aspect));
    file.platform = std::string(rawValue(platform));
    file.captionsVisible = captionsVisible;
    file.filters = filters;
    file.filtersVisible = filtersVisible;
    file.filtersLocked = filtersLocked;
    file.thumbnail = thumbnail;
    file.textOverlays = textOverlays;
    file.textVisible = textVisible;
    file.loudnessTargetLUFS = loudnessTargetLUFS;
    for (const auto& [clip, db] : clipLevelDB) file.clipLevels[clip.string()] = db;
    // A basis is written only with its level, the same rule fromProjectFile applies on reading.
    for (const auto& [clip, basis] : clipLevelBasis)
        if (clipLevelDB.contains(clip)) file.clipLevelBasis[clip.string()] = basis;
    return file;
}

}  // namespace brim::models
