#pragma once
// The loudness meter's arithmetic, without a widget: where a level sits on
// the −40…0 dB scale, one step of the bar's ballistics, the level sampled at
// the playhead, the clipping peak, and the meter's texts.
#include <QString>
#include <optional>
#include <vector>

#include "audio/Loudness.h"

namespace brim::views::preview::meter {

inline constexpr double lo = -40;
inline constexpr double hi = 0;
inline constexpr double release = 0.9;    // dB the bar falls per playhead change
inline constexpr double peakFall = 0.12;  // dB the peak line falls per playhead change
inline constexpr double clipThreshold = -0.05;
inline constexpr int scaleTicks[] = {0, -6, -12, -18, -24, -30, -36};

// The scale fraction of v, 0 at `lo`, 1 at `hi`, clamped.
double fraction(double v);
// v's distance down from the top of a meter area `height` high.
double y(double v, double height);

struct Ballistics {
    double level = -100;  // the bar, dB
    double peak = -100;   // the peak-hold line, dB
    // One step towards `sample`: rises at once, falls by release / peakFall.
    Ballistics step(double sample) const;
    bool peakShown() const { return peak > lo + 0.5; }
    // Whether the meter shows the same bar and peak line for both: a step
    // that changes nothing on screen asks for no repaint.
    bool drawsAs(const Ballistics& other) const;
};

// The true peak at `seconds`: the scan's envelope there when above −99 dB,
// else `lo` (no scan, silence, or a time outside the scan).
double sampled(const std::optional<audio::LoudnessScan>& scan, double seconds);
// The mix's true peak when it clips (at least −0.05 dBTP).
std::optional<double> clipPeak(const std::optional<audio::LoudnessScan>& scan);
// Whether the loudness mark shows: a scan with an integrated loudness above −100.
std::optional<double> integrated(const std::optional<audio::LoudnessScan>& scan);

// The note under "Even out" while peaks hold levelled clips (or the mix)
// under the target: "1 clip held by peaks", "3 clips held by peaks", "Mix
// held by peaks"; empty while nothing is held.
QString peakHoldNote(int clips, bool mix);
// Its tooltip: a line for each held clip (its name and how far under the
// target it stays) and for the mix, then why.
struct HeldClip {
    QString name;
    double heldDB = 0;
};
QString peakHoldToolTip(const std::vector<HeldClip>& clips, std::optional<double> mixHeldDB);

// A level as a whole number, halves away from zero ("-15" for −14.5), C locale.
QString wholeDB(double v);
// "Clipping — true peak -0.1 dBFS. Lower that clip's volume."
QString clipTooltip(double peak);

}  // namespace brim::views::preview::meter
