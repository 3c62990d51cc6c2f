/*
 * Applies edits to clips as small value operations: splitting a clip in two, planning edge trims,
 * shifting everything timed in a document, changing speed, fades and gain, and setting transform
 * values or keyframes. Keyframe times count from the clip's start. That is why a split subtracts
 * the cut from later keyframes and a speed change scales them. New clips and keyframes get fresh
 * ids. Where keyframes are added in place, the list is sorted by time again afterwards.
 * leadingTrimPlan finds the clip through indexOf and only returns a plan; it does not edit the
 * rows.
 */
#include "editor/ClipRules.h"

#include <algorithm>
#include <cmath>

#include "editor/RowRules.h"

namespace brim::editor {

using models::Clip;
using models::TransformKeyframe;

namespace {
// Builds a keyframe at `time` that holds the given transform values, with a new id on each call.
TransformKeyframe keyframeHolding(const models::TransformValues& v, double time) {
    TransformKeyframe k;
    k.id = models::Uuid::random();
    k.time = time;
    k.scale = v.scale;
    k.offsetX = v.ox;
    k.offsetY = v.oy;
    k.rotation = v.rot;
    return k;
}
}  // namespace

// Keyframe times and values stay as they are; only the ids change, so the copy shares no id with
// the original.
Clip copyWithFreshIds(const Clip& clip) {
    Clip copy = clip;
    copy.id = models::Uuid::random();
    for (auto& k : copy.keyframes) k.id = models::Uuid::random();
    return copy;
}

// `cut` is in clip time. The source point moves on by cut × speed: a clip at timeline 10, source
// 4, speed 2, duration 6, cut at 2, gives a second half at timeline 12, source 8, duration 4. The
// first half keeps the clip's id, and both fades at the join are set to 0.
std::pair<Clip, Clip> splitClip(const Clip& clip, double cut) {
    Clip first = clip;
    Clip second = copyWithFreshIds(clip);
    first.duration = cut;
    first.fadeOut = 0;
    second.timelineStart = clip.timelineStart + cut;
    second.sourceStart = clip.sourceStart + cut * clip.speed;
    second.duration = clip.duration - cut;
    second.fadeIn = 0;

    if (!clip.keyframes.empty()) {
        auto sorted = clip.keyframes;
        models::sortByTime(sorted);
        // The value at the cut is sampled from the original clip, so both halves meet at the same
        // transform.
        const models::TransformValues atCut = clip.transformValues(cut);
        std::vector<TransformKeyframe> before, after;
        for (const auto& k : sorted) {
            // A keyframe exactly at the cut stays with the first half.
            if (k.time <= cut) {
                before.push_back(k);
            } else {
                TransformKeyframe moved = k;
                moved.id = models::Uuid::random();
                moved.time = k.time - cut;
                after.push_back(moved);
            }
        }
        // The first half needs the cut's value to interpolate towards when
        // the animation goes on after the cut, or to hold when all of it
        // lies after the cut; a keyframe already at the cut serves.
        const bool firstEndsAtCut = !before.empty() && before.back().time == cut;
        if (!firstEndsAtCut && (before.empty() || !after.empty())) before.push_back(keyframeHolding(atCut, cut));
        // The second half needs it to interpolate from when the animation
        // began before the cut, or to hold when all of it lies before.
        const bool animatedBefore = std::any_of(sorted.begin(), sorted.end(), [&](const auto& k) { return k.time <= cut; });
        // For keyframes at 1 and 5 with a cut at 3, the first half gets 1 plus a held keyframe at
        // 3, and the second half gets a held keyframe at 0 plus 2 (which was 5).
        if (after.empty() || animatedBefore) after.insert(after.begin(), keyframeHolding(atCut, 0));
        first.keyframes = std::move(before);
        second.keyframes = std::move(after);
    }
    return {std::move(first), std::move(second)};
}

// `x` moves the left edge in seconds; a negative x extends the clip earlier. The result is nothing
// when the id is not found. Otherwise it is the clamped move and, second, how far the timeline
// must move later when the new start would fall below 0 (else 0).
std::optional<TrimPlan> leadingTrimPlan(const models::Rows& rows, const models::Uuid& clipID, double x, bool ripple) {
    const auto at = indexOf(rows, clipID);
    if (!at) return std::nullopt;
    const auto& row = rows[at->row];
    const Clip& c = row.clips[at->clip];
    const double s = c.timelineStart;

    double frontEnd = 0;  // the latest end of the row's clips that start before this one
    for (std::size_t i = 0; i < row.clips.size(); ++i) {
        const auto& other = row.clips[i];
        if (i != at->clip && other.timelineStart < s) frontEnd = std::max(frontEnd, other.end());
    }
    // Video and audio cannot show footage from before their source start. With sourceStart 3 at
    // speed 2, the clip can extend by at most 1.5 s. Images have no such limit.
    if (!c.isImage) x = std::max(x, -c.sourceStart / c.speed);
    x = std::min(x, c.duration - 0.1);
    // Without ripple, the edge stops at the end of the earlier clips on the same row. A frontEnd
    // of 0 sets no limit.
    if (!ripple && frontEnd > 0) x = std::max(x, frontEnd - s);

    const double n = s + x;
    if (n >= -1e-9) return TrimPlan{x, 0};
    // Extending past 0 pushes the rest of the timeline later only when no other clip on any row
    // starts before this one; otherwise the edge stops at 0. With s = 1 and x = -3, n is -2, and
    // if this clip is the earliest the plan is (-3, 2).
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto& clips = rows[r].clips;
        for (std::size_t i = 0; i < clips.size(); ++i) {
            if (r == at->row && i == at->clip) continue;
            if (clips[i].timelineStart < s - 1e-9) return TrimPlan{-s, 0};
        }
    }
    return TrimPlan{x, -n};
}

// The length is capped at the footage left in the source. With sourceDuration 10, sourceStart 4
// and speed 2, the length is at most 3 s. The negated test also rejects a NaN length.
std::optional<double> trailingTrimLength(const Clip& clip, double x) {
    double length = clip.duration + x;
    if (clip.sourceStart + length * clip.speed > clip.sourceDuration)
        length = (clip.sourceDuration - clip.sourceStart) / clip.speed;
    if (!(length >= 0.1)) return std::nullopt;
    return length;
}

void shiftTimelineContents(models::Document& d, double x, std::optional<models::Uuid> excluding) {
    // A zero, negative or NaN amount changes nothing, so this only ever shifts content later. The
    // clip with the `excluding` id stays put, while captions, transcript words, overlays and
    // filters move regardless.
    if (!(x > 0)) return;
    for (auto& row : d.tracks)
        for (auto& clip : row.clips)
            if (!excluding || clip.id != *excluding) clip.timelineStart += x;
    for (auto& cue : d.captions) {
        cue.start += x;
        cue.end += x;
        for (auto& word : cue.words) {
            word.start += x;
            word.end += x;
        }
    }
    for (auto& word : d.captionWords) {
        word.start += x;
        word.end += x;
    }
    for (auto& overlay : d.textOverlays) {
        overlay.start += x;
        overlay.end += x;
    }
    for (auto& segment : d.filters) segment.timelineStart += x;
    if (d.thumbnail.enabled) d.thumbnail.frameTime += x;
}

// ---- A clip's own settings

std::optional<Clip> retimed(const Clip& clip, double requested) {
    if (clip.isImage) return std::nullopt;
    // The source span stays the same, so the duration becomes span/speed: 4 s at 1× set to 2×
    // becomes 2 s. The cap `highest` keeps the new duration at least 0.1 s, and the speed stays
    // within 0.1–100.
    const double span = clip.duration * clip.speed;
    const double highest = std::min(std::max(span / 0.1, 0.1), 100.0);
    const double speed = std::max(std::min(requested, highest), 0.1);
    if (std::fabs(speed - clip.speed) <= 1e-9) return std::nullopt;
    Clip c = clip;
    c.duration = span / speed;
    c.speed = speed;
    // Keyframes scale with the duration, so a keyframe at 2 s at 1× sits at 1 s at 2×.
    const double factor = clip.speed / speed;
    for (auto& k : c.keyframes) k.time *= factor;
    // The fades are cut in order: the fade-in first, up to the duration, then the fade-out gets
    // what is left.
    if (c.duration < c.fadeIn + c.fadeOut) {
        c.fadeIn = std::min(c.fadeIn, c.duration);
        c.fadeOut = std::max(std::min(c.fadeOut, c.duration - c.fadeIn), 0.0);
    }
    return c;
}

void setFades(Clip& clip, std::optional<double> fadeIn, std::optional<double> fadeOut) {
    if (fadeIn) clip.fadeIn = std::max(*fadeIn, 0.0);
    if (fadeOut) clip.fadeOut = std::max(*fadeOut, 0.0);
    // When the fades together exceed the clip, the fade not given in this call gives way, and the
    // fade-in gives way when both are given. For example, with duration 3, fadeIn 1, and fadeOut
    // 2.5 given, the fade-in becomes 0.5.
    if (clip.duration < clip.fadeIn + clip.fadeOut) {
        if (!fadeOut)
            clip.fadeOut = std::max(clip.duration - clip.fadeIn, 0.0);
        else
            clip.fadeIn = std::max(clip.duration - clip.fadeOut, 0.0);
    }
}

float clampGain(float gain) {
    const float g = std::min(gain, maximumGain);
    return g < 0 ? 0.0f : g;
}

void editTransformAt(Clip& clip, double clipTime, std::optional<double> scale, std::optional<double> offsetX,
                     std::optional<double> offsetY, std::optional<double> rotation) {
    // Clamped like adding and moving a keyframe: a keyframe never lands
    // outside the clip, where nothing shows it.
    const double t = std::max(std::min(clipTime, clip.duration), 0.0);
    // Parts that are not given come from the transform's value at t, so changing only the scale
    // keeps the offsets and rotation there. The scale never goes below 0.1.
    const models::TransformValues current = clip.transformValues(t);
    const models::TransformValues v{std::max(scale.value_or(current.scale), 0.1), offsetX.value_or(current.ox),
                                    offsetY.value_or(current.oy), rotation.value_or(current.rot)};
    if (clip.keyframes.empty()) {
        clip.scale = v.scale;
        clip.offsetX = v.ox;
        clip.offsetY = v.oy;
        clip.rotation = v.rot;
        return;
    }
    // The first keyframe in time order that is near enough.
    TransformKeyframe* near = nullptr;
    // Within 0.08 s, the earliest existing keyframe is overwritten instead of adding another one
    // close by.
    for (auto& k : clip.keyframes)
        if (std::fabs(k.time - t) < 0.08 && (!near || k.time < near->time)) near = &k;
    if (near) {
        near->scale = v.scale;
        near->offsetX = v.ox;
        near->offsetY = v.oy;
        near->rotation = v.rot;
        return;
    }
    clip.keyframes.push_back(keyframeHolding(v, t));
    models::sortByTime(clip.keyframes);
}

void addKeyframeAt(Clip& clip, double clipTime) {
    const double t = std::max(std::min(clipTime, clip.duration), 0.0);
    TransformKeyframe added = keyframeHolding(clip.transformValues(t), t);
    // This uses a tighter 0.05 s window and replaces the first match in list order. The
    // replacement carries a new id, so the old keyframe's id is gone.
    auto near = std::find_if(clip.keyframes.begin(), clip.keyframes.end(),
                             [&](const TransformKeyframe& k) { return std::fabs(k.time - t) < 0.05; });
    if (near != clip.keyframes.end())
        *near = added;
    else
        clip.keyframes.push_back(added);
    models::sortByTime(clip.keyframes);
}

}  // namespace brim::editor
