/*
 * Pure functions behind the loudness meter. Levels map linearly onto the −40…0 dB scale, which
 * gives both the lit fraction and the y position. A ballistics step rises at once to a sample and
 * otherwise falls by a fixed amount per playhead change. Scan values are sampled, checked for
 * clipping and loudness, and formatted with C-locale numbers.
 */
#include "views/preview/MeterMath.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace brim::views::preview::meter {

// For example, −40 gives 0, −20 gives 0.5, and anything above 0 dB gives 1.
double fraction(double v) { return std::clamp((v - lo) / (hi - lo), 0.0, 1.0); }

// For example, −20 dB on a 150-pixel meter sits 75 pixels down.
double y(double v, double height) { return height * (1 - fraction(v)); }

// Rises at once to a louder sample, and otherwise falls by a fixed step but never below the
// sample. For example, a level of −10 with a sample of −30 becomes −10.9, and a peak at −10
// becomes −10.12.
Ballistics Ballistics::step(double sample) const {
    Ballistics next;
    next.level = level <= sample ? sample : std::max(sample, level - release);
    next.peak = peak <= sample ? sample : std::max(sample, peak - peakFall);
    return next;
}

bool Ballistics::drawsAs(const Ballistics& other) const {
    // Compares scale fractions rather than raw dB, so any change below −40 (such as −100 to −99.1)
    // counts as the same picture.
    if (fraction(level) != fraction(other.level) || peakShown() != other.peakShown()) return false;
    // The peak value matters only while the line is drawn.
    return !peakShown() || peak == other.peak;
}

double sampled(const std::optional<audio::LoudnessScan>& scan, double seconds) {
    if (!scan) return lo;
    const float v = scan->truePeak(seconds);
    // Values at or below −99 dB count as silence and give the bottom of the scale.
    return v > -99.0f ? static_cast<double>(v) : lo;
}

std::optional<double> clipPeak(const std::optional<audio::LoudnessScan>& scan) {
    // The comparison includes the threshold, so a true peak of −0.05 lights the lamp and −0.06
    // does not.
    if (scan && scan->truePeakDB >= clipThreshold) return scan->truePeakDB;
    return std::nullopt;
}

std::optional<double> integrated(const std::optional<audio::LoudnessScan>& scan) {
    if (scan && scan->integratedLUFS > audio::LoudnessScan::kFloorLUFS) return scan->integratedLUFS;
    return std::nullopt;
}

QString peakHoldNote(int clips, bool mix) {
    if (clips == 1) return QStringLiteral("1 clip held by peaks");
    if (clips > 1) return QString::number(clips) + QStringLiteral(" clips held by peaks");
    return mix ? QStringLiteral("Mix held by peaks") : QString();
}

// One line per held clip, then the mix's line if any, and always the closing explanation, joined
// by newlines.
QString peakHoldToolTip(const std::vector<HeldClip>& clips, std::optional<double> mixHeldDB) {
    QStringList lines;
    // QString::asprintf formats numbers in the C locale whatever the user's.
    for (const auto& c : clips)
        lines << QString::fromUtf8("“") + c.name + QString::fromUtf8("”") +
                     QString::asprintf(" stays %.1f dB below the target.", c.heldDB);
    if (mixHeldDB) lines << QString::asprintf("The mix stays %.1f dB below the target.", *mixHeldDB);
    lines << QString::fromUtf8("Louder, the peaks would pass −1 dBTP in the exported movie and distort.");
    return lines.join('\n');
}

QString wholeDB(double v) {
    // For example, −14.5 gives "-15" and 2.4 gives "2".
    return QString::number(static_cast<long long>(std::round(v)));  // round: halves away from zero
}

// The explicit sign shows positive peaks as "+0.3" and negative ones as "-0.1".
QString clipTooltip(double peak) {
    // QString::asprintf formats numbers in the C locale whatever the user's.
    return QString::fromUtf8("Clipping \u2014 true peak ") + QString::asprintf("%+.1f", peak) +
           " dBFS. Lower that clip's volume.";
}

}  // namespace brim::views::preview::meter
