// Placing media-library items as clips, and ripple packing.
#include <algorithm>
#include <cmath>

#include "editor/EditorViewModel.h"
#include "editor/RowRules.h"
#include "models/LanePacking.h"
#include "platform/Log.h"

namespace brim::editor {

using models::Clip;
using models::MediaKind;
using models::Track;
using models::TrackKind;
using models::Uuid;

namespace {
// The last path component without its extension.
std::string nameFromUrl(const models::Url& url) {
    std::string component;
    if (auto path = url.filePath()) {
        component = path->filename().string();
    } else {
        const auto& text = url.absoluteString();
        component = text.substr(text.find_last_of('/') + 1);
        if (auto decoded = models::percentDecode(component)) component = *decoded;
    }
    const auto dot = component.find_last_of('.');
    if (dot != std::string::npos && dot != 0) component.erase(dot);
    return component;
}

int indexOfRow(const std::vector<Track>& rows, const Uuid& id) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == id) return static_cast<int>(i);
    return -1;
}

bool validRow(const std::vector<Track>& rows, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < rows.size();
}
}  // namespace

bool EditorViewModel::track(const Track& row, const Clip& accepts) { return editor::accepts(row, accepts); }

Clip EditorViewModel::makeClip(const MediaSource& from, double start) const {
    Clip clip;
    clip.id = Uuid::random();
    clip.sourceURL = from.url;
    clip.kind = from.kind == MediaKind::audio ? TrackKind::audio : TrackKind::video;
    clip.name = nameFromUrl(from.url);
    clip.timelineStart = start;
    clip.sourceStart = 0;
    clip.duration = from.duration;
    clip.sourceDuration = from.kind == MediaKind::image ? 86400 : from.duration;
    clip.isImage = from.kind == MediaKind::image;
    clip.isMuted = false;
    clip.volume = 1;
    clip.hasAudio = from.kind == MediaKind::image ? false : (from.kind == MediaKind::audio ? true : from.hasAudio);
    return clip;
}

void EditorViewModel::addClip(const MediaSource& from, std::optional<Uuid> toTrack, double at) {
    // A length that is not a number would end up in the project and make
    // every later save fail.
    if (!std::isfinite(from.duration)) {
        platform::log("not adding a clip of " + from.url.absoluteString() + ": its length is not a finite number");
        return;
    }
    pushUndo("");
    const double start = std::isfinite(at) ? std::max(at, 0.0) : 0.0;
    Clip clip = makeClip(from, start);

    if (from.kind != MediaKind::image && (from.kind == MediaKind::audio || from.hasAudio)) {
        ensureWaveform(from.url);
        if (auto cached = waveformCache.find(from.url); cached != waveformCache.end()) clip.waveform = cached->second;
    }

    const auto& rows = tracks.get();
    const bool ripple = rippleEnabled.get();
    auto appendAndPack = [&](int row) {
        tracks.mutate([&](std::vector<Track>& all) { all[static_cast<std::size_t>(row)].clips.push_back(clip); });
        repackContiguously(row, 0.0);
    };

    const int given = toTrack ? indexOfRow(rows, *toTrack) : -1;
    int audioRow = -1;
    if (clip.kind == TrackKind::audio) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].kind == TrackKind::audio && !rows[i].locked) {
                audioRow = static_cast<int>(i);
                break;
            }
        }
    }

    if (given >= 0 && track(rows[static_cast<std::size_t>(given)], clip)) {
        if (ripple)
            appendAndPack(given);
        else
            insertPushingOverlaps(clip, given, start);
    } else if (audioRow >= 0) {
        if (ripple) {
            clip.timelineStart = 0;
            appendAndPack(audioRow);
        } else {
            insertPushingOverlaps(clip, audioRow, start);
        }
    } else {
        if (clip.kind == TrackKind::audio || (ripple && !clip.isImage)) clip.timelineStart = 0;
        Track row;
        row.id = Uuid::random();
        row.kind = clip.kind;
        row.name = newRowName(clip.kind, clip.isImage, rows);
        row.clips = {clip};
        std::size_t position = rows.size();
        if (clip.kind == TrackKind::video) {
            position = clip.isImage ? 0 : static_cast<std::size_t>(rowSlots(TrackKind::video, rows).last);
        }
        tracks.mutate([&](std::vector<Track>& all) {
            all.insert(all.begin() + static_cast<std::ptrdiff_t>(position), std::move(row));
        });
    }

    select(clip.id, false);
    recomputeDuration();
    scheduleRebuild();
}

void EditorViewModel::addClipAtCursor(const MediaSource& from) {
    const double t = std::max(clock.time.get(), 0.0);
    const double d = from.duration;
    const bool isAudio = from.kind == MediaKind::audio;
    const bool isImage = from.kind == MediaKind::image;
    const auto& rows = tracks.get();
    std::optional<Uuid> taken;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        if ((row.kind == TrackKind::audio) != isAudio || row.locked) continue;
        if (!isAudio) {
            const bool imageRow = category(row) == RowCategory::image;
            if (imageRow != isImage) continue;
        }
        if ((rippleEnabled.get() && !isImage) ||
            std::fabs(nonOverlappingStart(static_cast<int>(i), std::nullopt, t, d) - t) < 0.02) {
            taken = row.id;
            break;
        }
    }
    addClip(from, taken, t);
}

double EditorViewModel::nonOverlappingStart(int inTrack, std::optional<Uuid> excluding, double desiredStart,
                                            double duration) const {
    const auto& rows = tracks.get();
    if (!validRow(rows, inTrack)) return std::max(desiredStart, 0.0);
    return editor::nonOverlappingStart(rows[static_cast<std::size_t>(inTrack)].clips, excluding, desiredStart,
                                       duration);
}

void EditorViewModel::insertPushingOverlaps(Clip clip, int into, double atStart) {
    if (!validRow(tracks.get(), into)) return;
    const auto& row = tracks.get()[static_cast<std::size_t>(into)];
    std::vector<Clip> others;
    std::vector<models::LaneSpan> spans;
    for (const auto& other : row.clips) {
        if (other.id == clip.id) continue;
        others.push_back(other);
        spans.push_back({other.id, other.timelineStart, other.duration});
    }
    const models::LaneSpan moving{clip.id, clip.timelineStart, clip.duration};
    std::map<Uuid, double> starts;
    for (const auto& span : models::LanePacking::insertPushing(spans, moving, std::max(atStart, 0.0)))
        starts[span.id] = span.start;

    clip.timelineStart = starts[clip.id];
    std::vector<Clip> placed{clip};
    for (auto& other : others) {
        other.timelineStart = starts[other.id];
        placed.push_back(std::move(other));
    }
    sortByStart(placed);
    tracks.mutate([&](std::vector<Track>& all) { all[static_cast<std::size_t>(into)].clips = std::move(placed); });
    select(clip.id, false);
}

std::optional<std::pair<int, int>> EditorViewModel::index(const Uuid& clipID) const {
    const auto& rows = tracks.get();
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].clips.size(); ++c)
            if (rows[r].clips[c].id == clipID) return std::pair{static_cast<int>(r), static_cast<int>(c)};
    return std::nullopt;
}

void EditorViewModel::removeClip(const Uuid& clipID) {
    const auto found = index(clipID);
    if (!found) return;
    tracks.mutate([&](std::vector<Track>& all) {
        auto& clips = all[static_cast<std::size_t>(found->first)].clips;
        clips.erase(clips.begin() + found->second);
    });
}

// ---- Ripple

void EditorViewModel::rippleDidChange(bool previous) {
    const bool enabled = rippleEnabled.get();
    settings_.setBoolean(platform::settings_keys::rippleEnabled, enabled);
    if (enabled && !previous) closeAllGaps();
}

void EditorViewModel::closeAllGaps() {
    const auto& rows = tracks.get();
    const bool allPacked = std::all_of(rows.begin(), rows.end(), [](const Track& row) { return isPackedFromZero(row); });
    if (allPacked) return;
    pushUndo("ripple");
    for (std::size_t i = 0; i < tracks.get().size(); ++i) repackContiguously(static_cast<int>(i), 0.0);
    recomputeDuration();
    scheduleRebuild();
}

void EditorViewModel::repackContiguously(int trackIndex, std::optional<double> from) {
    if (!validRow(tracks.get(), trackIndex)) return;
    auto clips = tracks.get()[static_cast<std::size_t>(trackIndex)].clips;
    if (!packFootage(clips, from)) return;
    tracks.mutate([&](std::vector<Track>& all) { all[static_cast<std::size_t>(trackIndex)].clips = std::move(clips); });
}

}  // namespace brim::editor
