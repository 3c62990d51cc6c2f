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
constexpr double gripWidth = 3;
constexpr double gripHeight = 22;
constexpr double gripInset = 3;

double shiftOf(const TimelineDrag& drag, const models::Uuid& id) {
    const auto it = drag.shiftX.find(id);
    return it == drag.shiftX.end() ? 0 : it->second;
}

}  // namespace

// ---- Labels

QString speedLabel(double speed) {
    if (!std::isfinite(speed)) return QStringLiteral("1×");
    if (std::abs(speed - std::round(speed)) < 0.005) return QString::number(std::round(speed), 'f', 0) + u'×';
    QString text = QString::number(speed, 'f', 2) + u'×';
    text.replace(QStringLiteral("0×"), QStringLiteral("×"));
    return text;
}

QString speedBadgeText(double speed, std::optional<double> progress) {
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
    if (!(gain > 0.001f)) return QStringLiteral("-∞");
    const double dB = 20.0 * std::log10(static_cast<double>(gain));
    QString text = QString::asprintf("%+.0f dB", dB);
    return text;
}

QString levelTooltip(double gainDB) { return QString::asprintf("Evened out (%+.1f dB)", gainDB); }

QString textChipLabel(const std::string& text) {
    QString label = QString::fromStdString(text);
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
    if (const auto preset = filters::FilterLibrary::preset(presetID)) return QString::fromStdString(preset->name);
    return QString::fromStdString(presetID);
}

// ---- Waveform

WaveformSlice waveformSlice(std::size_t n, double sourceStart, double duration, double sourceDuration) {
    if (!(sourceDuration > 0) || n == 0 || !std::isfinite(sourceStart) || !std::isfinite(duration)) return {};
    const double count = static_cast<double>(n);
    const double loF = std::clamp(std::floor(std::max(sourceStart / sourceDuration, 0.0) * count), 0.0, count - 1);
    const double hiF = std::clamp(std::floor(std::min((sourceStart + duration) / sourceDuration, 1.0) * count), 0.0,
                                  count);
    const auto lo = static_cast<std::size_t>(loF);
    const auto hi = std::min(std::max(static_cast<std::size_t>(hiF), lo + 1), n);
    return {lo, hi};
}

int waveformBarCount(double width) {
    if (!std::isfinite(width)) return 1;
    return static_cast<int>(std::clamp(std::floor(width / 3), 1.0, 1e9));
}

void waveformBars(const std::vector<float>& samples, WaveformSlice slice, double width, double height, float volume,
                  int firstBar, int endBar, std::vector<WaveBar>& out) {
    out.clear();
    const std::size_t count = slice.count();
    if (count == 0 || slice.hi > samples.size()) return;
    const int bars = waveformBarCount(width);
    const double step = static_cast<double>(count) / bars;
    const double mid = height / 2;
    const double full = std::max(mid - 1, 1.0);
    firstBar = std::max(firstBar, 0);
    endBar = std::min(endBar, bars);
    for (int i = firstBar; i < endBar; ++i) {
        const auto a = static_cast<std::size_t>(step * i);
        const auto b = std::min(count, std::max(static_cast<std::size_t>(step * (i + 1)), a + 1));
        float peak = 0;
        for (std::size_t j = a; j < b; ++j) peak = std::max(peak, samples[slice.lo + j]);
        const float p = peak * volume;
        const double half = p < 1 ? std::max((mid - 1) * p, 1.0) : full;
        const BarBand band = p >= 0.98f ? BarBand::hot : p >= 0.72f ? BarBand::warm : BarBand::normal;
        out.push_back({3.0 * i + 0.5, half, band});
    }
}

// ---- Ruler

double rulerStep(double pps) {
    static constexpr double steps[] = {0.5, 1, 2, 5, 10, 15, 30, 60};
    if (!(pps > 0)) return 60;
    for (const double s : steps)
        if (s >= 70 / pps) return s;
    return 60;
}

std::vector<double> rulerTicks(double pps, double duration, double fromX, double toX) {
    std::vector<double> out;
    if (!(pps > 0) || !std::isfinite(duration) || std::isnan(fromX) || std::isnan(toX)) return out;
    const double s = rulerStep(pps);
    const double last = std::floor((duration + 1) / s);
    const double first = std::max(std::floor(fromX / (s * pps)), 0.0);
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
    const bool inMove = drag.mode == TLMode::move && drag.movingIDs.contains(clip.id);
    v.selected = ctx.selected;
    v.leadDelta = active && drag.mode == TLMode::trimLead ? drag.dx : 0;
    v.trailDelta = active && drag.mode == TLMode::trimTrail ? drag.dx : 0;
    const double moveX = inMove && !drag.optionDup ? drag.dx : 0;
    v.moveY = inMove && !drag.optionDup ? drag.dy : 0;
    v.shift = shiftOf(drag, clip.id);
    const double follow = drag.movingSelection && !inMove && ctx.selected ? drag.groupDX : 0;
    v.volume = active && drag.mode == TLMode::volume ? drag.volumeLive : clip.volume;
    v.fadeIn = active && drag.mode == TLMode::fadeIn ? drag.fadeLive : clip.fadeIn;
    v.fadeOut = active && drag.mode == TLMode::fadeOut ? drag.fadeLive : clip.fadeOut;

    v.x = std::max(clip.timelineStart * pps + v.leadDelta + moveX + follow, 0.0);
    v.w = std::max(clip.duration * pps - v.leadDelta + v.trailDelta, 6.0);
    v.z = inMove ? 20 : 0;
    if (inMove && drag.optionDup) {
        v.copyGhost = true;
        v.ghostX = v.x + drag.dx;
        v.ghostY = drag.dy;
    }
    v.fill = clip.isImage ? ClipVisual::Fill::image
             : clip.kind == models::TrackKind::audio ? ClipVisual::Fill::audio
                                                    : ClipVisual::Fill::footage;
    v.muted = clip.isMuted || row.isMuted;

    if (clip.hasAudio && ctx.hasEnvelope) {
        v.waveform = true;
        v.waveSourceStart = clip.sourceStart + v.leadDelta / pps * clip.speed;
        v.waveDuration = (clip.duration - v.leadDelta / pps + v.trailDelta / pps) * clip.speed;
        const bool video = clip.kind == models::TrackKind::video;
        const double waveHeight = video ? h * 0.5 : h - 16;
        const double lift = video ? 2 : 6;
        v.waveRect = QRectF(0, h - lift - waveHeight, v.w, waveHeight);
        const float gain = ctx.levelGainDB ? static_cast<float>(std::pow(10.0, *ctx.levelGainDB / 20)) : 1.0f;
        v.waveVolume = row.volume * (v.volume * gain);
    }

    v.ramps = clip.hasAudio || clip.isImage;
    if (v.ramps) {
        v.fi = std::min(v.w, v.fadeIn * pps);
        v.fo = std::min(v.w, pps * v.fadeOut);
        // Image clips have no fade drag (their fades are set in the
        // inspector), so they show the ramps without handles.
        v.dots = clip.hasAudio;
        v.fadeInDot = QPointF(std::max(v.fi, 5.0), 5);
        v.fadeOutDot = QPointF(std::min(v.w - v.fo, v.w - 5), 5);
    }

    if (clip.hasAudio) {
        v.volumeLine = true;
        v.volumeY = h * (1.0 - volumeLevel(v.volume));
        v.adjusting = active && drag.mode == TLMode::volume;
    }

    if (clip.kind == models::TrackKind::video)
        for (const auto& key : clip.keyframes)
            v.diamonds.push_back({QPointF(key.time * pps, HitZones::diamondCentre), ctx.selectedKeyframe == key.id});

    v.leadGrip = QRectF(gripInset, (h - gripHeight) / 2, gripWidth, gripHeight);
    v.trailGrip = QRectF(v.w - gripInset - gripWidth, (h - gripHeight) / 2, gripWidth, gripHeight);

    using K = ClipBadge::Kind;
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
        width = std::max(0.0, std::min(width, right - x));
        badge.rect = QRectF(x, centreY - height / 2, width, height);
        x += width + labelSpacing;
    }
}

// ---- Lane chips

ChipVisual textChip(const models::TextOverlay& o, const TimelineDrag& drag, bool selected, double pps) {
    ChipVisual c;
    const bool active = drag.textID == o.id;
    double mx = 0, my = 0, lead = 0, trail = 0;
    if (active) {
        c.ghost = drag.mode == TLMode::text && drag.optionDup;
        if (drag.mode == TLMode::text && !drag.optionDup) mx = drag.textDX, my = drag.dy;
        if (drag.mode == TLMode::textTrimLead) lead = drag.dx;
        if (drag.mode == TLMode::textTrimTrail) trail = drag.dx;
        c.z = 40;
    }
    const double follow = drag.movingSelection && selected && !active ? drag.groupDX : 0;
    c.selected = selected;
    c.locked = o.locked;
    c.w = std::max(trail + pps * std::max(o.end - o.start, 0.0) - lead, 8.0);
    c.x = follow + lead + o.start * pps + mx;
    c.y = 3 + my;
    if (c.ghost) c.ghostX = c.x + drag.textDX;
    c.label = textChipLabel(o.text);
    return c;
}

ChipVisual captionChip(const models::Caption& cue, const TimelineDrag& drag, bool selected, double pps) {
    ChipVisual c;
    const bool active = drag.captionID == cue.id;
    double mx = 0, lead = 0, trail = 0;
    if (active) {
        c.ghost = drag.mode == TLMode::caption && drag.optionDup;
        if (drag.mode == TLMode::caption && !drag.optionDup) mx = drag.captionDX;
        if (drag.mode == TLMode::captionTrimLead) lead = drag.dx;
        if (drag.mode == TLMode::captionTrimTrail) trail = drag.dx;
    }
    const double follow = drag.movingSelection && selected && !active ? drag.groupDX : 0;
    c.selected = selected;
    c.w = std::max(trail + (cue.end - cue.start) * pps - lead, 8.0);
    c.x = follow + lead + cue.start * pps + mx;
    if (c.ghost) c.ghostX = c.x + drag.captionDX;
    c.label = QString::fromStdString(cue.text());
    return c;
}

ChipVisual gradeChip(const models::FilterClip& f, const TimelineDrag& drag, bool selected, double pps) {
    ChipVisual c;
    const bool active = drag.filterID == f.id;
    double mx = 0, my = 0, lead = 0, trail = 0;
    if (active) {
        if (drag.mode == TLMode::filter) mx = drag.dx, my = drag.dy;
        if (drag.mode == TLMode::filterTrimLead) lead = drag.dx;
        if (drag.mode == TLMode::filterTrimTrail) trail = drag.dx;
        c.z = 40;
    }
    const double follow = drag.movingSelection && selected && !active ? drag.groupDX : 0;
    c.selected = selected;
    c.w = std::max(trail + pps * f.duration - lead, 10.0);
    c.x = follow + mx + lead + f.timelineStart * pps;
    c.y = 3 + my;
    c.label = gradeChipLabel(f.presetID);
    return c;
}

}  // namespace brim::views::timeline
