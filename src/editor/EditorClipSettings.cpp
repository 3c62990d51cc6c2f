// One clip's own settings: speed, fades, volume, mute, pitch, and its
// transform with the keyframes that animate it.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "editor/EditorViewModel.h"
#include "editor/FiniteArguments.h"
#include "editor/RowRules.h"
#include "platform/Log.h"

namespace brim::editor {

using models::Clip;
using models::Uuid;

// A non-finite speed or an unknown clip changes nothing; otherwise the clip's retimed copy
// replaces it and its row is settled again.
void EditorViewModel::setClipSpeed(const Uuid& clipID, double speed) {
    if (refusedNonFinite("changing a clip's speed", {speed})) return;
    const auto at = indexOf(currentRows(), clipID);
    if (!at) return;
    // An empty result from retimed returns before edit is called, so no edit is recorded.
    const auto changed = retimed(currentRows()[at->row].clips[at->clip], speed);
    if (!changed) return;
    // Read once, outside the edit, so the row is settled by the ripple setting in force at the
    // call.
    const bool ripple = rippleEnabled.get();
    edit("speed", [&](EditorDocument& d) {
        auto& row = d.tracks[at->row];
        // The earliest start of any clip on the row, taken before the clip is replaced: clips at
        // 2, 5 and 9 give 2, so settleRow works over the whole row.
        double from = row.clips[at->clip].timelineStart;
        for (const auto& c : std::as_const(row.clips)) from = std::min(from, c.timelineStart);
        row.clips[at->clip] = *changed;
        // The clips behind follow the new end (ripple) or are pushed off it;
        // a shorter clip leaves a gap without ripple.
        settleRow(row, ripple, from);
    });
}

void EditorViewModel::setClipFade(const Uuid& clipID, std::optional<double> fadeIn, std::optional<double> fadeOut) {
    // A missing fade counts as 0 only for the finiteness check; setFades still receives the
    // optionals as they came.
    if (refusedNonFinite("changing a clip's fades", {fadeIn.value_or(0), fadeOut.value_or(0)})) return;
    edit("fade", [&](EditorDocument& d) { editClip(d.tracks, clipID, [&](Clip& c) { setFades(c, fadeIn, fadeOut); }); });
}

void EditorViewModel::setClipVolume(const Uuid& clipID, float volume) {
    if (refusedNonFinite("changing a clip's volume", {volume})) return;
    // The stored volume is the clamped value, not the argument.
    edit("vol", [&](EditorDocument& d) { editClip(d.tracks, clipID, [&](Clip& c) { c.volume = clampGain(volume); }); });
}

void EditorViewModel::toggleClipMute(const Uuid& clipID) {
    edit("", [&](EditorDocument& d) { editClip(d.tracks, clipID, [](Clip& c) { c.isMuted = !c.isMuted; }); });
}

void EditorViewModel::setClipPreservesPitch(const Uuid& clipID, bool preserves) {
    edit("", [&](EditorDocument& d) { editClip(d.tracks, clipID, [&](Clip& c) { c.preservesPitch = preserves; }); });
}

void EditorViewModel::clearKeyframes(const Uuid& clipID) {
    edit("", [&](EditorDocument& d) {
        editClip(d.tracks, clipID, [](Clip& c) {
            // The values at clip time 0 become the static transform before the keyframes go, so
            // the clip keeps the look it had at its start.
            const models::TransformValues start = c.transformValues(0);
            c.scale = start.scale;
            c.offsetX = start.ox;
            c.offsetY = start.oy;
            c.rotation = start.rot;
            c.keyframes.clear();
        });
    });
}

void EditorViewModel::deleteKeyframe(const Uuid& clipID, const Uuid& keyframeID) {
    edit("", [&](EditorDocument& d) {
        editClip(d.tracks, clipID, [&](Clip& c) {
            // Every keyframe with this id is removed; an unknown id leaves the list as it was.
            std::erase_if(c.keyframes, [&](const auto& k) { return k.id == keyframeID; });
        });
    });
}

void EditorViewModel::setClipTransform(const Uuid& clipID, std::optional<double> scale, std::optional<double> offsetX,
                                       std::optional<double> offsetY, std::optional<double> rotation) {
    // Missing parts count as neutral values (scale 1, the rest 0) only for the check.
    if (refusedNonFinite("changing a clip's transform",
                       {scale.value_or(1), offsetX.value_or(0), offsetY.value_or(0), rotation.value_or(0)}))
        return;
    const double playhead = clock.time.get();
    edit("xform", [&](EditorDocument& d) {
        editClip(d.tracks, clipID, [&](Clip& c) {
            // The change is made at the playhead's clip time: a playhead at 12 on a clip starting
            // at 10 edits the transform 2 seconds into the clip.
            editTransformAt(c, playhead - c.timelineStart, scale, offsetX, offsetY, rotation);
        });
    });
}

void EditorViewModel::addKeyframeAtPlayhead(const Uuid& clipID) {
    const double playhead = clock.time.get();
    edit("", [&](EditorDocument& d) {
        editClip(d.tracks, clipID, [&](Clip& c) { addKeyframeAt(c, playhead - c.timelineStart); });
    });
}

void EditorViewModel::moveKeyframe(const Uuid& keyframeID, double toClipTime) {
    if (refusedNonFinite("moving a keyframe", {toClipTime})) return;
    const auto& rows = currentRows();
    std::optional<ClipIndex> at;
    // Scans rows and clips until one holds the keyframe; the !at conditions stop the outer loops
    // after the first match.
    for (std::size_t r = 0; !at && r < rows.size(); ++r)
        for (std::size_t i = 0; !at && i < rows[r].clips.size(); ++i)
            for (const auto& k : rows[r].clips[i].keyframes)
                if (k.id == keyframeID) at = ClipIndex{r, i};
    if (!at) return;
    edit("kfmove", [&](EditorDocument& d) {
        // The row and clip indices found in currentRows are used on the edited document.
        Clip& c = d.tracks[at->row].clips[at->clip];
        auto k = std::find_if(c.keyframes.begin(), c.keyframes.end(), [&](const auto& x) { return x.id == keyframeID; });
        // Clamped into the clip: with duration 5, -1 becomes 0 and 7 becomes 5.
        k->time = std::min(std::max(toClipTime, 0.0), c.duration);
        // A keyframe dragged past a neighbour changes places with it.
        models::sortByTime(c.keyframes);
    });
}

void EditorViewModel::selectKeyframe(const Uuid& clipID, const Uuid& keyframeID) {
    ChangeBatch batch(objectWillChange);
    // The keyframe is looked for in the clip named, and a selection only ever
    // names what exists.
    if (const auto at = indexOf(currentRows(), clipID)) {
        // A copy, not a reference, so the keyframe list and start read below do not depend on the
        // rows once select runs.
        const Clip clip = currentRows()[at->row].clips[at->clip];
        select(clipID, false);
        const auto k = std::find_if(clip.keyframes.begin(), clip.keyframes.end(),
                                    [&](const auto& x) { return x.id == keyframeID; });
        if (k != clip.keyframes.end()) {
            selectedKeyframeID.set(keyframeID);
            // The playhead moves to the keyframe's timeline time: clip start 10 plus keyframe time
            // 2.5 seeks to 12.5.
            seek(clip.timelineStart + k->time);
        } else {
            selectedKeyframeID.set(std::nullopt);
        }
    }
    // The token grows on every call, even when the clip was not found.
    inspectorRequestToken.set(inspectorRequestToken.get() + 1);
}

}  // namespace brim::editor
