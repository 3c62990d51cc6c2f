#pragma once
// Every number the timeline's painter uses, as plain values computed from a
// clip or lane item, the drag state and the zoom: where a clip is drawn and
// how wide, its fades, volume line, keyframe diamonds, grips and badges;
// where a lane chip is drawn; the waveform's bars; the ruler's ticks. No
// widget and no painting here: the canvas draws what these say, and the
// tests check these numbers without pixels.
//
// A drag's picture is not made here from offsets: the canvas hands these
// functions the items as the drag's landing leaves them (TimelineLanding.h),
// so a moved, trimmed, pushed or copied item is drawn from its landed
// values like any other. From the drag state they read only what lands
// nowhere: the live volume and fade of a clip under a volume or fade drag,
// which items the gesture holds (drawn above the others) and which the
// release would make (drawn as copies).
//
// x values of a clip or chip are lane-area x (time × pps); values inside a
// clip body are relative to its drawn top-left corner.
#include <optional>
#include <string>
#include <vector>

#include <QFontMetricsF>
#include <QPointF>
#include <QRectF>
#include <QString>

#include "models/Caption.h"
#include "models/Clip.h"
#include "models/FilterClip.h"
#include "models/TextOverlay.h"
#include "models/Track.h"
#include "views/timeline/TimelineDrag.h"

namespace brim::views::timeline {

// ---- Labels
// The speed as the badge shows it: "%.0f×" within 0.005 of a whole number,
// else "%.2f×" with every "0×" made "×" (2×, 1.5×, 0.25×, 1.05×).
QString speedLabel(double speed);
// The badge: the label and, while its smooth preview renders at `progress`
// (0 … 1), the whole percent ("1.5× 42%").
QString speedBadgeText(double speed, std::optional<double> progress);
// "Plays at 2×", with " — rendering a smooth preview" while it renders.
QString speedTooltip(double speed, bool rendering);
// The volume drag's read-out: "-∞" at or below 0.001, else "%+.0f dB".
QString volumeReadout(float gain);
// "Evened out (+3.2 dB)".
QString levelTooltip(double gainDB);
// A text overlay's chip label: line ends made spaces, spaces and tabs
// trimmed at both ends, "Text" when nothing is left.
QString textChipLabel(const std::string& text);
// A grade segment's chip label: the preset's name, else the raw id.
QString gradeChipLabel(const std::string& presetID);

// ---- Waveform
// The envelope indices [lo, hi) the drawn clip covers; empty for no
// samples or a source length not above 0, else at least one bucket.
struct WaveformSlice {
    std::size_t lo = 0;
    std::size_t hi = 0;
    std::size_t count() const { return hi - lo; }
};
WaveformSlice waveformSlice(std::size_t samples, double sourceStart, double duration, double sourceDuration);

enum class BarBand { normal, warm, hot };
struct WaveBar {
    double x = 0;     // left edge, relative to the waveform's rect
    double half = 0;  // half-height, around the rect's middle
    BarBand band = BarBand::normal;
};
// One bar per 3 points of `width` (at least one), each the loudest bucket
// it covers times `volume`, at least 2 points tall. Only bars with index in
// [firstBar, endBar) are produced (the part of a long clip that is on
// screen); `out` is cleared and reused.
int waveformBarCount(double width);
void waveformBars(const std::vector<float>& samples, WaveformSlice slice, double width, double height, float volume,
                  int firstBar, int endBar, std::vector<WaveBar>& out);

// ---- Ruler
// The first of 0.5, 1, 2, 5, 10, 15, 30, 60 s whose labels lie at least 70
// points apart; 60 when none does.
double rulerStep(double pps);
// The label times from 0 while t ≤ duration + 1 whose tick lies within
// [fromX, toX] (a tick at t lies at t × pps).
std::vector<double> rulerTicks(double pps, double duration, double fromX, double toX);

// ---- Clips
// One item of a clip's label row, left to right.
struct ClipBadge {
    enum class Kind { image, level, group, muted, speed, name };
    Kind kind;
    QString text;     // the speed badge's or the name's text
    QString symbol;   // the icon of an image, level, group or muted badge
    QString tooltip;  // empty for none
    QRectF rect;      // body-local, once laid out
};

struct ClipVisual {
    // Placement in the lane: drawn left edge and width.
    double x = 0;
    double w = 0;
    int z = 0;          // 20 while the gesture holds it
    bool copy = false;  // made by the release (an Option copy): drawn at opacity 0.75
    bool selected = false;

    enum class Fill { footage, image, audio };
    Fill fill = Fill::footage;

    // The live values.
    float volume = 1;
    double fadeIn = 0;
    double fadeOut = 0;

    // Waveform: the part of the source shown, its rect and its gain.
    bool waveform = false;  // sound and an envelope
    double waveSourceStart = 0;
    double waveDuration = 0;
    QRectF waveRect;
    float waveVolume = 1;
    bool muted = false;  // the clip or its row

    // Fades: ramps and their handle dots, for sound and images.
    bool ramps = false;
    double fi = 0;  // points
    double fo = 0;
    bool dots = false;
    QPointF fadeInDot;
    QPointF fadeOutDot;

    // The dashed volume line of a clip with sound.
    bool volumeLine = false;
    double volumeY = 0;
    bool adjusting = false;  // a volume drag on this clip: the read-out shows

    struct Diamond {
        QPointF centre;
        bool selected = false;
    };
    std::vector<Diamond> diamonds;

    QRectF leadGrip;
    QRectF trailGrip;

    std::vector<ClipBadge> badges;
};

struct ClipContext {
    double pps = 60;
    double height = 66;              // the row's height
    bool selected = false;
    std::optional<models::Uuid> selectedKeyframe;
    std::optional<double> levelGainDB;     // the clip's levelling gain
    std::optional<double> retimeProgress;  // while its smooth preview renders
    bool hasEnvelope = false;
};

// `clip` as it is drawn: the landed clip while the drag has a landing.
ClipVisual clipVisual(const models::Clip& clip, const models::Track& row, const TimelineDrag& drag,
                      const ClipContext& context);

// Lays the label row out from 5 points in and 3 down: badges in the 8-point
// metrics, the name in the 9-point ones, 3 apart, the name cut at the
// body's right inset (its rect may be empty). Icons are 8 points square.
void layoutBadges(ClipVisual& visual, const QFontMetricsF& badgeMetrics, const QFontMetricsF& nameMetrics);

// ---- Lane chips
struct ChipVisual {
    double x = 0;  // lane-area x of the chip's left edge
    double y = 3;  // below the lane's top
    double w = 8;
    int z = 0;          // 40 while the gesture holds it
    bool copy = false;  // made by the release (an Option copy): drawn at opacity 0.75
    bool selected = false;
    bool locked = false;  // a text overlay's lock: the lock icon before the label
    QString label;
};
// Each item as it is drawn (the landed one while the drag has a landing).
ChipVisual textChip(const models::TextOverlay& overlay, const TimelineDrag& drag, bool selected, double pps);
ChipVisual captionChip(const models::Caption& cue, const TimelineDrag& drag, bool selected, double pps);
ChipVisual gradeChip(const models::FilterClip& segment, const TimelineDrag& drag, bool selected, double pps);

// The chip's label sits this far in from its left edge: past the grip a
// selected chip shows there, so the grip never covers the first letter.
double chipLabelInset(const ChipVisual& chip, double inset);

// The stretches of a caption chip its label may use, lane-area x: the
// part of the chip no chip drawn after it covers, the widest first (the
// cues are drawn in `order`; each chip's label goes in its widest free
// stretch, so overlapping cues keep their labels readable). Chips are
// [x, x + w) spans; the result holds one span per chip, in the same order.
struct Span {
    double left = 0;
    double right = 0;
    double width() const { return right - left; }
};
std::vector<Span> labelSpans(const std::vector<Span>& chipsInDrawingOrder);

}  // namespace brim::views::timeline
