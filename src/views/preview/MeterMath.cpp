#include "views/preview/MeterMath.h"

#include <algorithm>
#include <cmath>

namespace brim::views::preview::meter {

double fraction(double v) { return std::clamp((v - lo) / (hi - lo), 0.0, 1.0); }

double y(double v, double height) { return height * (1 - fraction(v)); }

Ballistics Ballistics::step(double sample) const {
    Ballistics next;
    next.level = level <= sample ? sample : std::max(sample, level - release);
    next.peak = peak <= sample ? sample : std::max(sample, peak - peakFall);
    return next;
}

bool Ballistics::drawsAs(const Ballistics& other) const {
    if (fraction(level) != fraction(other.level) || peakShown() != other.peakShown()) return false;
    return !peakShown() || peak == other.peak;
}

double sampled(const std::optional<audio::LoudnessScan>& scan, double seconds) {
    if (!scan) return lo;
    const float v = scan->truePeak(seconds);
    return v > -99.0f ? static_cast<double>(v) : lo;
}

std::optional<double> clipPeak(const std::optional<audio::LoudnessScan>& scan) {
    if (scan && scan->truePeakDB >= clipThreshold) return scan->truePeakDB;
    return std::nullopt;
}

std::optional<double> integrated(const std::optional<audio::LoudnessScan>& scan) {
    if (scan && scan->integratedLUFS > audio::LoudnessScan::kFloorLUFS) return scan->integratedLUFS;
    return std::nullopt;
}

QString wholeDB(double v) {
    return QString::number(static_cast<long long>(std::round(v)));  // round: halves away from zero
}

QString clipTooltip(double peak) {
    // QString::asprintf formats numbers in the C locale whatever the user's.
    return QString::fromUtf8("Clipping \u2014 true peak ") + QString::asprintf("%+.1f", peak) +
           " dBFS. Lower that clip's volume.";
}

}  // namespace brim::views::preview::meter
