// Placing media-library items as clips, and ripple packing.
#include <algorithm>
#include <cmath>
#include <utility>

#include "editor/EditorViewModel.h"
#include "editor/RowRules.h"
#include "models/Bounds.h"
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
}  // namespace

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

bool EditorViewModel::addClip(const MediaSource& from, std::optional<Uuid> toTrack, double at,
                              std::optional<int> newRowAt) {
    // A clip without a length can be neither played nor trimmed, and the
    // project file would drop one (or one beyond its bound) at the next open;
    // a length that is not a number would make every later save fail.
    if (!(from.duration > 0) || !models::bounds::within(from.duration)) {
        platform::log("not adding a clip of " + from.url.absoluteString() +
                      ": its length is not above 0 or beyond the project file's bound");
        return false;
    }
    const double start = std::isfinite(at) ? std::max(at, 0.0) : 0.0;
    Clip clip = makeClip(from, start);
    if (from.kind != MediaKind::image && (from.kind == MediaKind::audio || from.hasAudio)) {
        if (!inLanding()) ensureWaveform(from.url);
        if (auto cached = waveformCache.find(from.url); cached != waveformCache.end()) clip.waveform = cached->second;
    }
    bool placed = false;
    const bool made = edit("", [&](EditorDocument& document) {
        placeClip(document, clip, toTrack, start, newRowAt);
        placed = true;
    });
    return made && placed;
}

// Where a new clip goes: the given row when it accepts the clip, else the
// first unlocked audio row for sound, else a new row at `newRowAt` inside its
// kind's block, or in its kind's place.
void EditorViewModel::placeClip(EditorDocument& document, Clip clip, std::optional<Uuid> toTrack, double start,
                                std::optional<int> newRowAt) {
    auto& rows = document.tracks;
    const bool ripple = rippleEnabled.get();
    auto appendAndPack = [&](int row) {
        auto& target = rows[static_cast<std::size_t>(row)];
        // Packing lays out footage only: a still on a row of stills would
        // stay where it was appended, out of order and over the stills
        // already there. It is placed as without ripple instead.
        if (clip.isImage) {
            insertPushingOverlaps(target, clip, start);
            return;
        }
        target.clips.push_back(clip);
        repackContiguously(target, 0.0);
    };

    const int given = toTrack ? indexOfRow(rows, *toTrack) : -1;
    int audioRow = -1;
    if (clip.kind == TrackKind::audio) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto& row = std::as_const(rows)[i];
            if (row.kind == TrackKind::audio && !row.locked) {
                audioRow = static_cast<int>(i);
                break;
            }
        }
    }

    if (given >= 0 && accepts(std::as_const(rows)[static_cast<std::size_t>(given)], clip)) {
        if (ripple)
            appendAndPack(given);
        else
            insertPushingOverlaps(rows[static_cast<std::size_t>(given)], clip, start);
    } else if (audioRow >= 0) {
        if (ripple) {
            clip.timelineStart = 0;
            appendAndPack(audioRow);
        } else {
            insertPushingOverlaps(rows[static_cast<std::size_t>(audioRow)], clip, start);
        }
    } else {
        if (clip.kind == TrackKind::audio || (ripple && !clip.isImage)) clip.timelineStart = 0;
        Track row;
        row.id = Uuid::random();
        row.kind = clip.kind;
        row.name = newRowName(clip.kind, clip.isImage, rows);
        row.clips = {clip};
        const int position = editor::newRowIndex(clip.kind, clip.isImage, rows, newRowAt);
        rows.insert(rows.cbegin() + position, std::move(row));
    }
    selectAlone({.clips = {clip.id}});
}

bool EditorViewModel::addClipAtCursor(const MediaSource& from) {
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
    return addClip(from, taken, t);
}

double EditorViewModel::nonOverlappingStart(int inTrack, std::optional<Uuid> excluding, double desiredStart,
                                            double duration) const {
    const auto& rows = tracks.get();
    if (!validRow(rows, inTrack)) return std::max(desiredStart, 0.0);
    return editor::nonOverlappingStart(rows[static_cast<std::size_t>(inTrack)].clips, excluding, desiredStart,
                                       duration);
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
    edit("ripple", [](EditorDocument& document) {
        // Packing writes only the clips that move, so a packed row stays
        // shared with the undo step.
        for (std::size_t i = 0; i < document.tracks.size(); ++i) repackContiguously(document.tracks[i], 0.0);
    });
}

}  // namespace brim::editor
