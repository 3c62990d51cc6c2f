#pragma once
// The rules of the Adjust panel, without a widget: which title and which
// sections the selection gets, the fade pair's ranges, the transform rows'
// limits, the keyframe list, the speed slider's detents, the level in
// decibels and the grade strength in percent, and every text these show.
// InspectorView draws what these say; the filter library reuses the
// strength percent.
#include <QString>

#include <array>
#include <optional>
#include <vector>

#include "models/Clip.h"
#include "models/CowList.h"
#include "models/FilterClip.h"
#include "models/Uuid.h"

namespace brim::views::inspector {

// ---- Title and sections

enum class Section { transform, imageFade, speed, audio, filter };

// The panel's title, first match wins: a segment id with no clip selected
// "Filter", no clip "Adjust", then "Image", "Audio" or "Video" by the clip.
QString title(const std::optional<models::Uuid>& selectedFilterID, const std::optional<models::Clip>& clip);

// The first segment in stored order whose id is `selectedFilterID`.
std::optional<models::FilterClip> selectedSegment(const std::optional<models::Uuid>& selectedFilterID,
                                                  const models::CowList<models::FilterClip>& filters);

// The sections shown, in order; empty means the placeholder. An existing
// selected segment shows the grade section alone, whatever clip is
// selected; else an image gets transform and fades, audio gets level and
// speed, footage transform and speed, and level only when it has sound.
std::vector<Section> sections(const std::optional<models::FilterClip>& segment,
                              const std::optional<models::Clip>& clip);

inline const QString placeholderText = QStringLiteral("Select a clip or filter on the timeline to adjust it.");

// ---- The fade pair (image fades and audio fades)

// The longest fade offered: the clip's length, at least 0.1 s.
double maxFade(double clipDuration);
// Where the slider stands for a stored fade (the number field shows the
// stored value itself).
double fadeSliderValue(double storedFade, double maxFade);
// A typed fade: at most `maxFade`, then at least 0.
double typedFade(double typed, double maxFade);

// ---- Transform rows and keyframes

enum class TransformMember { scale, rotation, x, y };
struct TransformRow {
    TransformMember member;
    QString label;
    double lower;
    double upper;
    int fractionDigits;
    QString unit;  // after the number; X and Y, fractions of the canvas, have none
};
// The four rows in display order: Scale, Rotation, X, Y.
const std::array<TransformRow, 4>& transformRows();
double member(const models::TransformValues& values, TransformMember member);
// A typed value limited to the row's range.
double typedTransform(TransformMember member, double typed);
// What the clip shows at the playhead (clip time = playhead − start, not
// limited to the clip).
models::TransformValues transformAtPlayhead(const models::Clip& clip, double playheadTime);

// The keyframes in time order; equal times keep their stored order.
std::vector<models::TransformKeyframe> keyframeList(const models::Clip& clip);
// "1.25× -15°".
QString keyframeSummary(double scale, double rotation);

// ---- Speed

inline constexpr std::array<double, 11> speedDetents{0.1, 0.25, 0.5, 0.75, 1, 1.5, 2, 3, 4, 8, 10};
// Where the logarithmic slider (−1 … 1) shows a speed: log10, at most 1.
double speedSliderPosition(double speed);
// The speed a slider position sets: the nearest detent when within 0.013
// (in log10), else 10^position.
double speedForSliderPosition(double position);
// At exactly 1× (within 1e-9) there is nothing to reset and no pitch to keep.
bool speedIsNormal(double speed);
// Sound is left out at this speed and above.
inline constexpr double audioDropSpeed = 32;
bool keepPitchEnabled(double speed);
QString rateToolTip();
QString audioLeftOutText();
// "Rendering a smooth preview… 99%" for 0.999: the percentage truncated.
QString retimeProgressText(double progress);
// "Plays 8.0 s of audio in 4.0 s."
QString playsText(const models::Clip& clip);
QString speedNote(const models::Clip& clip);

// ---- Level

// +24 dB as a single-precision gain, widened.
inline constexpr double maximumGain = static_cast<double>(15.848932f);
// The level shown for a gain, in single precision: −60 at 0.0002 and below.
float displayedDecibels(float gain);
// The gain for a typed level: limited to −60 … +24 (not a number counts as
// −60), silent at −59.9 and below, else 10^(dB/20) in single precision.
float gainForDecibels(double decibels);
// "Evened out +2.0 dB".
QString evenedOutText(double gainDB);
// "Held 12.6 dB below the target by its peaks": a clip whose level stops
// where its true peak reaches the ceiling.
QString peakHeldText(double heldDB);
inline const QString peakHeldToolTip = QStringLiteral(
    "Louder, this clip's peaks would pass \u22121 dBTP in the exported movie and distort. Lower its loudest "
    "moments to let it reach the target.");
// The "Even out this clip" tooltip naming the target rounded half away
// from zero.
QString evenOutToolTip(double targetLUFS);
inline const QString measuringText = QStringLiteral("Measuring\u2026");
inline const QString measureFailedText = QStringLiteral("Could not measure this clip's loudness.");

// ---- Grade strength

// The percent shown for a strength: rounded, halves away from zero.
int strengthPercent(double strength);
// A typed percent as a strength: below 100 the larger of it and 0, over
// 100; else 1. Not rounded.
double strengthFromPercent(double percent);

}  // namespace brim::views::inspector
