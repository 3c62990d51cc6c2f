// Whole rows: mute, visibility, lock, the row fader, moving rows (also live
// while a row header is dragged) and deleting a row with its clips. Every
// move keeps the video rows above the audio block.
#include <algorithm>
#include <cmath>

#include "editor/EditorViewModel.h"
#include "editor/FiniteArguments.h"
#include "editor/RowRules.h"
#include "platform/Log.h"

namespace brim::editor {

using models::Track;
using models::Uuid;

namespace {

// Turns one of a row's switches over; false when the row is not there.
bool flipRowFlag(EditorDocument& d, const Uuid& rowID, bool models::Track::*flag) {
    const int i = indexOfRow(d.tracks, rowID);
    if (i < 0) return false;
    auto& row = d.tracks[static_cast<std::size_t>(i)];
    row.*flag = !(row.*flag);
    return true;
}

}  // namespace

void EditorViewModel::applyLoudnessGainLive() {
    if (playback_)
        playback_->applyLoudnessGainLive(document());
    else
        logMissing("live audio mix", loggedNoLiveMix_);
}

void EditorViewModel::toggleTrackMute(const Uuid& rowID) {
    bool found = false;
    // The playing item's mix is swapped instead of a rebuild, so playback
    // goes on without a break.
    edit(
        "",
        [&](EditorDocument& d) { found = flipRowFlag(d, rowID, &models::Track::isMuted); },
        PreviewUpdate::none);
    if (!found) return;
    applyLoudnessGainLive();
    scheduleLoudnessUpdate();
}

void EditorViewModel::toggleTrackVisible(const Uuid& rowID) {
    edit("", [&](EditorDocument& d) { flipRowFlag(d, rowID, &models::Track::isVisible); });
}

void EditorViewModel::toggleTrackLock(const Uuid& rowID) {
    // The timeline reads the lock; the preview does not show it.
    edit(
        "",
        [&](EditorDocument& d) { flipRowFlag(d, rowID, &models::Track::locked); },
        PreviewUpdate::none);
}

void EditorViewModel::setTrackVolume(const Uuid& rowID, float gain) {
    if (refusedNonFinite("setting a row's volume", {gain})) return;
    const auto& rows = currentRows();
    const int i = indexOfRow(rows, rowID);
    if (i < 0) return;
    const float g = clampGain(gain);
    if (g == rows[static_cast<std::size_t>(i)].volume) return;
    edit(noUndo, [&](EditorDocument& d) { d.tracks[static_cast<std::size_t>(i)].volume = g; }, PreviewUpdate::none);
    applyLoudnessGainLive();
    scheduleLoudnessUpdate();
}

float EditorViewModel::trackVolumeFromFader(double position) {
    // Below 0 (and a position that is not a number) counts as 0.
    const float p = std::isnan(position) ? 0.0f : static_cast<float>(std::min(std::max(position, 0.0), 1.0));
    if (std::fabs(p - 0.5f) < 0.02f) return 1;  // a dead zone of exactly 0 dB
    if (p >= 0.5f) return ::powf(10.0f, (p - 0.5f) * 2.0f * 24.0f / 20.0f);
    const float q = (0.5f - p) * 2.0f;
    if (q >= 0.999f) return 0;
    return ::powf(10.0f, -48.0f * q / 20.0f);
}

int EditorViewModel::rowDropIndex(const Uuid& rowID, int wanted) const {
    return editor::rowDropIndex(currentRows(), rowID, wanted);
}

void EditorViewModel::moveTrack(const Uuid& rowID, int to) {
    const auto& rows = currentRows();
    const int i = indexOfRow(rows, rowID);
    if (i < 0) return;
    const int t = rowDropIndex(rowID, to);
    if (t == i) return;
    edit("", [&](EditorDocument& d) {
        Track row = std::as_const(d.tracks)[static_cast<std::size_t>(i)];
        d.tracks.erase(d.tracks.cbegin() + i);
        d.tracks.insert(d.tracks.cbegin() + t, std::move(row));
    });
}

void EditorViewModel::moveTrackBy(const Uuid& rowID, int delta) {
    const int i = indexOfRow(currentRows(), rowID);
    if (i < 0) return;
    moveTrack(rowID, i + delta);
}

bool EditorViewModel::canMoveTrack(const Uuid& rowID, int delta) const {
    const int i = indexOfRow(currentRows(), rowID);
    if (i < 0) return false;
    return rowDropIndex(rowID, i + delta) != i;
}

void EditorViewModel::reorderRowLive(const Uuid& rowID, int to) {
    const auto& rows = currentRows();
    const int i = indexOfRow(rows, rowID);
    if (i < 0) return;
    const int t = rowDropIndex(rowID, to);
    if (t == i) return;
    // One undo step for the whole drag, holding the order before it; the
    // drag's end asks for the one rebuild.
    std::optional<std::string> key;
    if (!rowReorderPushedUndo) {
        key = "";
        rowReorderPushedUndo = true;
    }
    edit(
        key,
        [&](EditorDocument& d) {
            Track row = std::as_const(d.tracks)[static_cast<std::size_t>(i)];
            d.tracks.erase(d.tracks.cbegin() + i);
            d.tracks.insert(d.tracks.cbegin() + t, std::move(row));
        },
        PreviewUpdate::none);
}

void EditorViewModel::deleteTrack(const Uuid& rowID) {
    // The selection loses the row's clips as the edit prunes it; the primary
    // clip, when it was one of them, becomes another selected clip.
    edit("", [&](EditorDocument& d) {
        const int i = indexOfRow(d.tracks, rowID);
        if (i < 0) return;
        d.tracks.erase(d.tracks.cbegin() + i);
    });
}

}  // namespace brim::editor
