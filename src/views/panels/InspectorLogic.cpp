/*
 * Implements the Adjust panel's rules without touching a widget, turning model values into what
 * the panel shows and typed numbers into what the editor is told. Titles and sections come from
 * the first matching case. Fade and transform input is clamped to fixed ranges. The speed slider
 * works in log10 and snaps to nearby detents, and levels convert between linear gain and decibels.
 * The texts are built either through a fixed-size printf buffer or through QString::arg.
 */
#include "views/panels/InspectorLogic.h"

#include "views/widgets/Timecode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brim::views::inspector {

namespace {

// Formats by printf rules into a 128-byte buffer and reads the result as UTF-8. snprintf cuts
// longer output to fit, so each format used here stays short.
QString formatted(const char* format, auto... values) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return QString::fromUtf8(buffer);
}

}  // namespace

// ---- Title and sections

QString title(const std::optional<models::Uuid>& selectedFilterID, const std::optional<models::Clip>& clip) {
    // The checks run in order. A clip selected along with a filter id is titled by the clip, and
    // only a filter id with no clip gives "Filter".
    if (selectedFilterID && !clip) return QStringLiteral("Filter");
    if (!clip) return QStringLiteral("Adjust");
    if (clip->isImage) return QStringLiteral("Image");
    if (clip->kind == models::TrackKind::audio) return QStringLiteral("Audio");
    return QStringLiteral("Video");
}

std::optional<models::FilterClip> selectedSegment(const std::optional<models::Uuid>& selectedFilterID,
                                                  const models::CowList<models::FilterClip>& filters) {
    if (!selectedFilterID) return std::nullopt;
    // Returns a copy of the first segment whose id matches. An id that no segment carries gives
    // nullopt, as no id does.
    for (const auto& segment : filters)
        if (segment.id == *selectedFilterID) return segment;
    return std::nullopt;
}

std::vector<Section> sections(const std::optional<models::FilterClip>& segment,
                              const std::optional<models::Clip>& clip) {
    // The order of the returned list is the order in which the panel stacks its blocks, top to
    // bottom.
    if (segment) return {Section::filter};
    if (!clip) return {};
    if (clip->isImage) return {Section::transform, Section::imageFade};
    if (clip->kind == models::TrackKind::audio) return {Section::audio, Section::speed};
    if (clip->hasAudio) return {Section::transform, Section::speed, Section::audio};
    return {Section::transform, Section::speed};
}

// ---- Fades

double maxFade(double clipDuration) { return std::max(clipDuration, 0.1); }

// Example: a stored 5 s fade on a 3 s clip puts the slider at 3, its right end.
double fadeSliderValue(double storedFade, double maxFade) { return std::min(maxFade, storedFade); }

// The clamp to the maximum runs first, then the clamp to zero. Example with a maximum of 3: typed
// 7 gives 3, and typed −2 gives 0.
double typedFade(double typed, double maxFade) { return std::max(std::min(typed, maxFade), 0.0); }

// ---- Transform

const std::array<TransformRow, 4>& transformRows() {
    // Built once, on the first call. The lower and upper bounds serve both as the slider ranges
    // and as the limits typedTransform clamps to.
    static const std::array<TransformRow, 4> rows{{
        {TransformMember::scale, QStringLiteral("Scale"), 0.2, 4, 2, QStringLiteral("\u00d7")},
        {TransformMember::rotation, QStringLiteral("Rotation"), -180, 180, 0, QStringLiteral("\u00b0")},
        {TransformMember::x, QStringLiteral("X"), -1, 1, 2, {}},
        {TransformMember::y, QStringLiteral("Y"), -1, 1, 2, {}},
    }};
    return rows;
}

double member(const models::TransformValues& values, TransformMember which) {
    switch (which) {
    case TransformMember::scale: return values.scale;
    case TransformMember::rotation: return values.rot;
    case TransformMember::x: return values.ox;
    case TransformMember::y: return values.oy;
    }
    // Reached only for a value outside the four enumerators.
    return 0;
}

double typedTransform(TransformMember which, double typed) {
    for (const auto& row : transformRows())
        if (row.member == which) return std::clamp(typed, row.lower, row.upper);
    return typed;
}

models::TransformValues transformAtPlayhead(const models::Clip& clip, double playheadTime) {
    // Example: with the playhead at 12 s on a clip that starts at 10 s, the transform is asked for
    // at clip time 2 s.
    return clip.transformValues(playheadTime - clip.timelineStart);
}

std::vector<models::TransformKeyframe> keyframeList(const models::Clip& clip) {
    auto list = clip.keyframes;
    // The sort runs on a copy, so the clip's stored keyframe order is left as it was.
    models::sortByTime(list);
    return list;
}

QString keyframeSummary(double scale, double rotation) {
    return formatted("%.2f\u00d7 %.0f\u00b0", scale, rotation);
}

// ---- Speed

double speedSliderPosition(double speed) { return std::min(std::log10(speed), 1.0); }

double speedForSliderPosition(double position) {
    double best = speedDetents.front();
    for (double detent : speedDetents)
        if (std::abs(std::log10(detent) - position) < std::abs(std::log10(best) - position)) best = detent;
    if (std::abs(std::log10(best) - position) < 0.013) return best;
    return std::pow(10.0, position);
}

bool speedIsNormal(double speed) { return std::abs(speed - 1) <= 1e-9; }

// Example: 0.5 and 2 enable the switch, while 1 and 32 disable it.
bool keepPitchEnabled(double speed) { return speed < audioDropSpeed && !speedIsNormal(speed); }

QString rateToolTip() {
    return QStringLiteral("Playback speed. Left of centre slows the clip down, right speeds it up (to %1\u00d7); "
                          "click the number to type any value from %2\u00d7 up to %3\u00d7.")
        .arg(10)
        .arg(displayNumber(0.1, 1))
        .arg(100);
}

QString audioLeftOutText() {
    return QStringLiteral("Audio is left out at %1\u00d7 and above \u2014 it can't be stretched that far.")
        .arg(static_cast<int>(audioDropSpeed));
}

QString retimeProgressText(double progress) {
    // Truncation keeps 0.999 from showing 100. A progress of 1.0 shows 100, and NaN or infinity
    // shows 0.
    const double percent = std::isfinite(progress) ? std::trunc(progress * 100) : 0;
    return QStringLiteral("Rendering a smooth preview\u2026 %1%").arg(static_cast<long long>(percent));
}

QString playsText(const models::Clip& clip) {
    const char* what = clip.kind == models::TrackKind::audio ? "audio" : "footage";
    // Footage played is the length on the timeline times the speed.
    return formatted("Plays %.1f s of %s in %.1f s.", clip.duration * clip.speed, what, clip.duration);
}

QString speedNote(const models::Clip& clip) {
    QString note = QStringLiteral("The clip keeps the same in and out points \u2014 changing speed changes its length "
                                  "on the timeline, and anything behind it moves along.");
    if (clip.kind == models::TrackKind::video) note += QStringLiteral(" Keyframes ride with their frames.");
    return note;
}

// ---- Level

float displayedDecibels(float gain) {
    // Below the floor, 20·log10 would reach about −74 dB at 0.0002 and go toward minus infinity at
    // 0. Example: a gain of 1 shows 0 dB, and a gain of 2 shows about 6.02 dB.
    if (gain <= 0.0002f) return -60;
    return 20.0f * std::log10(gain);
}

float gainForDecibels(double decibels) {
    // Example: typed 30 is clamped to 24 and gives about 15.85. Typed −59.95 gives silence, 0.
    // Typed 6 gives about 1.995.
    const double db = std::isfinite(decibels) ? std::clamp(decibels, -60.0, 24.0) : -60.0;
    if (db <= -59.9) return 0;
    return static_cast<float>(std::pow(10.0, db / 20));
}

QString evenedOutText(double gainDB) { return formatted("Evened out %+.1f dB", gainDB); }

QString peakHeldText(double heldDB) { return formatted("Held %.1f dB below the target by its peaks", heldDB); }

// Example: a target of −23.4 is named −23 in the tooltip.
QString evenOutToolTip(double targetLUFS) {
    return QStringLiteral("Even out this clip's loudness to the target (%1 LUFS) so it sits level with your other "
                          "clips.")
        .arg(static_cast<long long>(std::lround(targetLUFS)));
}

// ---- Strength

int strengthPercent(double strength) { return static_cast<int>(std::lround(strength * 100)); }

// Example: 42.5 gives 0.425, −5 gives 0, and 150 gives 1. A NaN fails the comparison and also
// gives 1.
double strengthFromPercent(double percent) { return percent < 100 ? std::max(percent, 0.0) / 100 : 1.0; }

}  // namespace brim::views::inspector
