/*
 * Turns model items, drag state and zoom into plain numbers for the timeline painter: label and
 * badge text, a waveform slice and its bars, ruler tick times, a clip's geometry and badges, lane
 * chips, and the free stretches for overlapping caption labels. clipVisual fills a clip's badge
 * list in a fixed order, and layoutBadges must then run with font metrics to give each badge its
 * rect. waveformSlice picks the envelope range that waveformBars draws. rulerTicks takes its
 * spacing from rulerStep.
 */
#include "views/timeline/TimelineVisuals.h"

#include <algorithm>
#include <cmath>

#include "filters/FilterPreset.h"
#include "views/timeline/TimelineHitTest.h"

namespace brim::views::timeline {

namespace {

constexpr double labelInsetX = 5;
constexpr double labelInsetTop = 3;
constexpr double labelSpacing = 3;
constexpr double iconSize = 8;
// Grips are 3 × 22 points, 3 in from each end of the body.
constexpr double gripWidth = 3;
constexpr double gripHeight = 22;
constexpr double gripInset = 3;

}  // namespace

// ---- Labels

QString speedLabel(double speed) {
    // A NaN or infinite speed reads as normal speed.
    if (!std::isfinite(speed)) return QStringLiteral("1×");
    // Whole speeds drop their decimals: 2.003 rounds to 2 and reads "2×".
    if (std::abs(speed - std::round(speed)) < 0.005) return QString::number(std::round(speed), 'f', 0) + u'×';
    QString text = QString::number(speed, 'f', 2) + u'×';
    // Only a zero right before × goes: 2.10 becomes "2.1×", while 1.05 keeps both digits.
    text.replace(QStringLiteral("0×"), QStringLiteral("×"));
    return text;
}

QString speedBadgeText(double speed, std::optional<double> progress) {
    // A non-finite progress is dropped; otherwise it is clamped to 0 … 1 and truncated, so 0.426
    // adds " 42%".
    QString text = speedLabel(speed);
    if (progress && std::isfinite(*progress))
        text += QStringLiteral(" %1%").arg(static_cast<int>(std::clamp(*progress, 0.0, 1.0) * 100));
    return text;
}

QString speedTooltip(double speed, bool rendering) {
    QString text = QStringLiteral("Plays at ") + speedLabel(speed);
    if (rendering) text += QStringLiteral(" — rendering a smooth preview");
    return text;
}

QString volumeReadout(float gain) {
    // The negated test also sends NaN, zero and negative gains to "-∞" before the logarithm sees
    // them.
    if (!(gain > 0.001f)) return QStringLiteral("-∞");
    // Amplitude to decibels: a gain of 2 gives about +6 dB, 0.5 about -6 dB.
    const double dB = 20.0 * std::log10(static_cast<double>(gain));
    QString text = QString::asprintf("%+.0f dB", dB);
    return text;
}

QString levelTooltip(double gainDB) { return QString::asprintf("Evened out (%+.1f dB)", gainDB); }

QString textChipLabel(const std::string& text) {
    QString label = QString::fromStdString(text);
    // Two-character line ends go first so each becomes one space, not two.
    label.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    label.replace(u'\n', u' ');
    label.replace(u'\r', u' ');
    qsizetype from = 0, to = label.size();
    while (from < to && (label[from] == u' ' || label[from] == u'\t')) ++from;
    while (to > from && (label[to - 1] == u' ' || label[to - 1] == u'\t')) --to;
    label = label.mid(from, to - from);
    return label.isEmpty() ? QStringLiteral("Text") : label;
}

QString gradeChipLabel(const std::string& presetID) {
    // An id the library does not know falls back to the id itself.
    if (const auto preset = filters::FilterLibrary::preset(presetID)) return QString::fromStdString(preset->name);
    return QString::fromStdString(presetID);
}

// ---- Waveform

WaveformSlice waveformSlice(std::size_t n, double sourceStart, double duration, double sourceDuration) {
    // NaN or infinite times and a source length not above zero give the empty slice {0, 0}.
    if (!(sourceDuration > 0) || n == 0 || !std::isfinite(sourceStart) || !std::isfinite(duration)) return {};
    const double count = static_cast<double>(n);
    // With 100 buckets, start 2, duration 3 and source 10: lo = floor(0.2 × 100) = 20 and hi =
    // floor(0.5 × 100) = 50. lo stays at or below the last bucket, so a start past the source end
    // still shows bucket 99.
    const double loF = std::clamp(std::floor(std::max(sourceStart / sourceDuration, 0.0) * count), 0.0, count - 1);
    const double hiF = std::clamp(std::floor(std::min((sourceStart + duration) / sourceDuration, 1.0) * count), 0.0,
                                  count);
    const auto lo = static_cast<std::size_t>(loF);
    // hi is at least lo + 1, so a zero-length clip still gets one bucket, and never past n.
    const auto hi = std::min(std::max(static_cast<std::size_t>(hiF), lo + 1), n);
    return {lo, hi};
}

int waveformBarCount(double width) {
    if (!std::isfinite(width)) return 1;
    // Zero or negative widths also give one bar; width 10 gives floor(3.33) = 3.
    return static_cast<int>(std::clamp(std::floor(width / 3), 1.0, 1e9));
}

void waveformBars(const std::vector<float>& samples, WaveformSlice slice, double width, double height, float volume,
                  int firstBar, int endBar, std::vector<WaveBar>& out) {
    out.clear();
    const std::size_t count = slice.count();
    // A slice reaching past the envelope yields no bars rather than reading outside samples.
    if (count == 0 || slice.hi > samples.size()) return;
    const int bars = waveformBarCount(width);
    // Buckets per bar; below 1 when bars outnumber buckets, so neighbouring bars reuse a bucket.
    // 30 buckets over width 30 give 10 bars of 3 buckets.
    const double step = static_cast<double>(count) / bars;
    const double mid = height / 2;
    const double full = std::max(mid - 1, 1.0);
    firstBar = std::max(firstBar, 0);
    endBar = std::min(endBar, bars);
    for (int i = firstBar; i < endBar; ++i) {
        const auto a = static_cast<std::size_t>(step * i);
        // Bar i spans buckets [a, b) of the slice, at least one and never past its end; samples
        // are indexed from slice.lo.
        const auto b = std::min(count, std::max(static_cast<std::size_t>(step * (i + 1)), a + 1));
        float peak = 0;
        for (std::size_t j = a; j < b; ++j) peak = std::max(peak, samples[slice.lo + j]);
        const float p = peak * volume;
        // A 40-point row and a gained peak of 0.5 give (20 − 1) × 0.5 = 9.5; at 1 or more the bar
        // is full height.
        const double half = p < 1 ? std::max((mid - 1) * p, 1.0) : full;
        const BarBand band = p >= 0.98f ? BarBand::hot : p >= 0.72f ? BarBand::warm : BarBand::normal;
        // Bars sit 3 points apart, so bar i starts at 3i + 0.5.
        out.push_back({3.0 * i + 0.5, half, band});
    }
}

// ---- Ruler

double rulerStep(double pps) {
    static constexpr double steps[] = {0.5, 1, 2, 5, 10, 15, 30, 60};
    // Zero, negative or NaN zoom gets the widest step.
    if (!(pps > 0)) return 60;
    for (const double s : steps)
        if (s >= 70 / pps) return s;
    return 60;
}

std::vector<double> rulerTicks(double pps, double duration, double fromX, double toX) {
    std::vector<double> out;
    if (!(pps > 0) || !std::isfinite(duration) || std::isnan(fromX) || std::isnan(toX)) return out;
    const double s = rulerStep(pps);
    // Index of the last tick, one second past the end: duration 12 with step 5 gives floor(13 / 5)
    // = 2, the tick at 10 s.
    const double last = std::floor((duration + 1) / s);
    const double first = std::max(std::floor(fromX / (s * pps)), 0.0);
    // Tick indices whose x lies in [fromX, toX]; the clamp to −1 makes a toX left of zero yield
    // nothing. pps 20, step 5, fromX 50, toX 250 give indices 0 … 2: 0, 5 and 10 s.
    const double end = std::clamp(std::floor(toX / (s * pps)), -1.0, last);
    for (double i = first; i <= end; ++i) out.push_back(i * s);
    return out;
}

// ---- Clips

ClipVisual clipVisual(const models::Clip& clip, const models::Track& row, const TimelineDrag& drag,
                      const ClipContext& ctx) {
    ClipVisual v;
    const double pps = ctx.pps;
    const double h = ctx.height;
    const bool active = drag.clipID == clip.id;
    // active means the drag is on this clip; held means a move drag carries it among others.
    const bool held = drag.mode == TLMode::move && drag.movingIDs.contains(clip.id);
    v.selected = ctx.selected;
    v.volume = active && drag.mode == TLMode::volume ? drag.volumeLive : clip.volume;
    v.fadeIn = active && drag.mode == TLMode::fadeIn ? drag.fadeLive : clip.fadeIn;
    v.fadeOut = active && drag.mode == TLMode::fadeOut ? drag.fadeLive : clip.fadeOut;

    v.x = std::max(clip.timelineStart * pps, 0.0);
    v.w = std::max(clip.duration * pps, 6.0);
    v.z = held ? 20 : 0;
    v.copy = drag.landing && drag.landing->created.contains(clip.id);
    v.fill = clip.isImage ? ClipVisual::Fill::image
             : clip.kind == models::TrackKind::audio ? ClipVisual::Fill::audio
                                                    : ClipVisual::Fill::footage;
    v.muted = clip.isMuted || row.isMuted;

    if (clip.hasAudio && ctx.hasEnvelope) {
        v.waveform = true;
        v.waveSourceStart = clip.sourceStart;
        // The envelope is indexed in source seconds: 4 s of timeline at 2× covers 8 s of source.
        v.waveDuration = clip.duration * clip.speed;
        const bool video = clip.kind == models::TrackKind::video;
        // A 66-point video row gets a 33-point band whose top is 66 − 2 − 33 = 31; audio rows get
        // all but 16 points.
        const double waveHeight = video ? h * 0.5 : h - 16;
        const double lift = video ? 2 : 6;
        v.waveRect = QRectF(0, h - lift - waveHeight, v.w, waveHeight);
        // The levelling gain in dB becomes an amplitude factor (+6 dB is about 2.0); without
        // levelling it is 1.
        const float gain = ctx.levelGainDB ? static_cast<float>(std::pow(10.0, *ctx.levelGainDB / 20)) : 1.0f;
        v.waveVolume = row.volume * (v.volume * gain);
    }

    // Images fade too (their fades are dragged by the same handles).
    v.ramps = clip.hasAudio || clip.isImage;
    if (v.ramps) {
        // Fade widths in points are capped at the drawn width.
        v.fi = std::min(v.w, v.fadeIn * pps);
        v.fo = std::min(v.w, pps * v.fadeOut);
        v.dots = true;
        // Dots stay at least 5 points from either end, so a zero fade still shows its dot inside
        // the body.
        v.fadeInDot = QPointF(std::max(v.fi, 5.0), 5);
        v.fadeOutDot = QPointF(std::min(v.w - v.fo, v.w - 5), 5);
    }

    if (clip.hasAudio) {
        v.volumeLine = true;
        // A level of 1 puts the line at the top of the row, 0 at the bottom.
        v.volumeY = h * (1.0 - volumeLevel(v.volume));
        v.adjusting = active && drag.mode == TLMode::volume;
    }

    if (clip.kind == models::TrackKind::video)
        for (const auto& key : clip.keyframes)
            v.diamonds.push_back({QPointF(key.time * pps, HitZones::diamondCentre), ctx.selectedKeyframe == key.id});

    v.leadGrip = QRectF(gripInset, (h - gripHeight) / 2, gripWidth, gripHeight);
    v.trailGrip = QRectF(v.w - gripInset - gripWidth, (h - gripHeight) / 2, gripWidth, gripHeight);

    using K = ClipBadge::Kind;
    // The name is always pushed last, so layoutBadges gives it whatever room the other badges
    // leave.
    if (clip.isImage) v.badges.push_back({K::image, {}, QStringLiteral("photo"), {}, {}});
    if (ctx.levelGainDB)
        v.badges.push_back({K::level, {}, QStringLiteral("wand.and.stars"), levelTooltip(*ctx.levelGainDB), {}});
    if (clip.groupID) v.badges.push_back({K::group, {}, QStringLiteral("link"), {}, {}});
    if (v.muted) v.badges.push_back({K::muted, {}, QStringLiteral("speaker.slash.fill"), {}, {}});
    if (std::abs(clip.speed - 1) > 1e-9)
        v.badges.push_back({K::speed, speedBadgeText(clip.speed, ctx.retimeProgress), {},
                            speedTooltip(clip.speed, ctx.retimeProgress.has_value()), {}});
    v.badges.push_back({K::name, QString::fromStdString(clip.name), {}, {}, {}});
    return v;
}

void layoutBadges(ClipVisual& v, const QFontMetricsF& badgeMetrics, const QFontMetricsF& nameMetrics) {
    const double right = v.w - labelInsetX;
    double x = labelInsetX;
    // Every item is centred on one row, as tall as the larger of the name and a padded badge.
    const double rowHeight = std::max(nameMetrics.height(), badgeMetrics.height() + 2);
    const double centreY = labelInsetTop + rowHeight / 2;
    for (auto& badge : v.badges) {
        double width = 0, height = 0;
        switch (badge.kind) {
        case ClipBadge::Kind::speed:
            width = badgeMetrics.horizontalAdvance(badge.text) + 6;
            height = badgeMetrics.height() + 2;
            break;
        case ClipBadge::Kind::name:
            width = std::max(0.0, right - x);
            height = nameMetrics.height();
            break;
        default:
            width = iconSize;
            height = iconSize;
            break;
        }
        // Items are cut at the right inset, down to zero width; x still advances, so later items
        // get empty rects.
        width = std::max(0.0, std::min(width, right - x));
        badge.rect = QRectF(x, centreY - height / 2, width, height);
        x += width + labelSpacing;
    }
}

// ---- Lane chips

namespace {

bool madeByRelease(const TimelineDrag& drag, const models::Uuid& id) {
    return drag.landing && drag.landing->created.contains(id);
}

}  // namespace

ChipVisual textChip(const models::TextOverlay& o, const TimelineDrag& drag, bool selected, double pps) {
    ChipVisual c;
    c.z = drag.textID == o.id ? 40 : 0;
    c.copy = madeByRelease(drag, o.id);
    c.selected = selected;
    c.locked = o.locked;
    // A negative span counts as zero before the 8-point minimum.
    c.w = std::max(pps * std::max(o.end - o.start, 0.0), 8.0);
    c.x = o.start * pps;
    c.label = textChipLabel(o.text);
    return c;
}

ChipVisual captionChip(const models::Caption& cue, const TimelineDrag& drag, bool selected, double pps) {
    ChipVisual c;
    c.copy = madeByRelease(drag, cue.id);
    c.selected = selected;
    c.w = std::max((cue.end - cue.start) * pps, 8.0);
    c.x = cue.start * pps;
    c.label = QString::fromStdString(cue.text());
    return c;
}

ChipVisual gradeChip(const models::FilterClip& f, const TimelineDrag& drag, bool selected, double pps) {
    ChipVisual c;
    c.z = drag.filterID == f.id ? 40 : 0;
    c.copy = madeByRelease(drag, f.id);
    c.selected = selected;
    c.w = std::max(pps * f.duration, 10.0);
    c.x = f.timelineStart * pps;
    c.label = gradeChipLabel(f.presetID);
    return c;
}

double chipLabelInset(const ChipVisual& chip, double inset) {
    // The grip of a selected chip spans 2 … 5 from its edge.
    constexpr double pastGrip = 5 + 3;
    // A selected chip's label starts at least 8 in; otherwise the caller's inset stands.
    return chip.selected ? std::max(inset, pastGrip) : inset;
}

std::vector<Span> labelSpans(const std::vector<Span>& chips) {
    std::vector<Span> out(chips.size());
    // Walk from the top of the pile down: what lies above a chip is the
    // union of the chips drawn after it.
    std::vector<Span> above;  // disjoint, sorted by left
    // Chips are visited from last drawn to first; above holds the union of the chips already
    // visited.
    for (std::size_t i = chips.size(); i-- > 0;) {
        const Span chip = chips[i];
        // The empty span at the chip's left is the answer when the chip is fully covered.
        Span best{chip.left, chip.left};
        double from = chip.left;
        // from is the leftmost point of the chip not yet known to be covered; each gap before the
        // next cover is a candidate, and only a strictly wider one replaces best, so ties keep the
        // leftmost. [0,10) under [4,6) sees [0,4) and [6,10) and keeps [0,4).
        for (const Span& cover : above) {
            if (cover.right <= from) continue;
            if (cover.left >= chip.right) break;
            if (cover.left > from && cover.left - from > best.width()) best = {from, std::min(cover.left, chip.right)};
            from = std::max(from, cover.right);
            if (from >= chip.right) break;
        }
        if (from < chip.right && chip.right - from > best.width()) best = {from, chip.right};
        out[i] = best;
        // Merge the chip into what lies above the ones below it.
        std::vector<Span> merged;
        merged.reserve(above.size() + 1);
        Span add = chip;
        bool placed = false;
        // Covers wholly left are copied, overlapping or touching ones are absorbed into add, and
        // add goes before the first cover wholly right, keeping above disjoint and sorted.
        for (const Span& cover : above) {
            if (cover.right < add.left) {
                merged.push_back(cover);
            } else if (cover.left > add.right) {
                if (!placed) merged.push_back(add), placed = true;
                merged.push_back(cover);
            } else {
                add = {std::min(add.left, cover.left), std::max(add.right, cover.right)};
            }
        }
        if (!placed) merged.push_back(add);
        above = std::move(merged);
    }
    return out;
}

}  // namespace brim::views::timeline
