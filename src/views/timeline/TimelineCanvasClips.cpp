/*
 * Paints one timeline clip in layers, turning editor state into a per-clip visual and then drawing
 * it. paintClip culls the clip, adds any spring lag and dims Option copies. paintClipBody draws
 * the body and waveform, calls paintClipDecor for the fades, dots, volume line, grips and outline,
 * then draws the labels, diamonds and volume readout directly. Cached pictures are queued in
 * batch_ and written by flushStamps; any direct drawing is preceded by a flush so the layers keep
 * their order. stampEnds splits a wide shape into two pixel-aligned cached ends and a directly
 * filled middle, and returns false so callers fall back to one whole picture.
 */
#include "views/timeline/TimelineCanvas.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "views/Icons.h"
#include "views/Theme.h"
#include "views/Tokens.h"
#include "views/timeline/TimelineCanvasPainting.h"

// The painting of one clip: its body, waveform, fades, volume line, grips
// and outline as pictures from the stamp cache (a wide clip as two cached
// ends and a painted middle), then its badges, name and keyframes.

namespace brim::views::timeline {

namespace T = Tokens::Timeline;

namespace {

// Maps the visual's fill kind to its theme colour; footage, and any kind not listed, gets the
// footage colour.
QColor clipFill(ClipVisual::Fill fill) {
    switch (fill) {
    case ClipVisual::Fill::image: return T::imageClip();
    case ClipVisual::Fill::audio: return T::audioClip();
    case ClipVisual::Fill::footage: break;
    }
    return T::footageClip();
}

}  // namespace

// Gathers the editor state clipVisual needs for one clip: zoom, selection, the selected keyframe,
// level gain and whether an envelope exists. retimeProgress is set only when a retime map is
// present and holds this clip's id; otherwise it keeps its default.
ClipContext TimelineCanvas::contextFor(const models::Clip& clip, double height) const {
    ClipContext ctx;
    ctx.pps = editor_.pixelsPerSecond.get();
    ctx.height = height;
    ctx.selected = editor_.selectedClipIDs.get().contains(clip.id);
    ctx.selectedKeyframe = editor_.selectedKeyframeID.get();
    ctx.levelGainDB = editor_.clipLevelGainDB(clip.id);
    if (retime_)
        if (const auto it = retime_->get().find(clip.id); it != retime_->get().end()) ctx.retimeProgress = it->second;
    ctx.hasEnvelope = envelopeOf(clip) != nullptr;
    return ctx;
}

// Looks in the shared waveform cache under the audio URL when the clip has one, and under the
// source URL otherwise. A missing or null entry falls back to the clip's own waveform. The result
// is a reference into the cache or the clip.
const std::shared_ptr<const std::vector<float>>& TimelineCanvas::envelopeOf(const models::Clip& clip) const {
    const auto& cache = editor_.waveformCache;
    const auto& url = clip.audioURL ? *clip.audioURL : clip.sourceURL;
    if (const auto it = cache.find(url); it != cache.end() && it->second) return it->second;
    return clip.waveform;
}

void TimelineCanvas::paintClip(QPainter& p, const models::Clip& clip, const models::Track& row, double top,
                               double height, const QRectF& visible) {
    const double pps = editor_.pixelsPerSecond.get();
    // A quick reject before building the visual: a clip far outside the
    // view that no live offset concerns.
    const double start = clip.timelineStart * pps, end = clip.end() * pps;
    // A springing clip is drawn shifted by lag(), so it skips the first test. That test uses the
    // unshifted position with a 6-point margin.
    const bool springing = springs_.contains(clip.id);
    if (!springing && !canvas_paint::spans(start - 6, end + 6, visible)) return;
    const auto v = clipVisual(clip, row, drag_, contextFor(clip, height));
    // The second test uses the laid-out x plus any lag, so a clip that passed the rough test can
    // still be dropped here.
    const double left = v.x + (springing ? lag(clip.id) : 0);
    if (!canvas_paint::spans(left, left + v.w, visible)) return;
    if (!v.copy) {
        paintClipBody(p, clip, v, left, top, height, visible);
        return;
    }
    // An Option copy: the clip it copies stays where it is.
    const double opacity = p.opacity();
    // The copy is drawn at three quarters of the painter's current opacity, and that opacity is
    // restored afterwards so later clips are unaffected.
    p.setOpacity(opacity * 0.75);
    paintClipBody(p, clip, v, left, top, height, visible);
    p.setOpacity(opacity);
}

// Writes every queued blit in one pass and empties the queue; with nothing queued it does nothing.
void TimelineCanvas::flushStamps(QPainter& p) {
    if (batch_.empty()) return;
    StampCache::blitAll(p, batch_);
    batch_.clear();
}

void TimelineCanvas::paintClipBody(QPainter& p, const models::Clip& clip, const ClipVisual& v, double left,
                                   double top, double height, const QRectF& visible) {
    const QRectF body(left, top, v.w, height);
    // The visible span of the body, body-local, a little wider for strokes.
    const double visLeft = std::max(0.0, visible.left() - left - 4);
    const double visRight = std::min(v.w, visible.right() - left + 4);
    const QPointF at(left, top);
    const QRectF shown = canvas_paint::nearView(body, visible);

    // The shapes first, as pictures copied in one pass (body, waveform, then
    // fades, handles, volume line, grips and outline); then the label row
    // and the keyframe diamonds over them.
    batching_ = true;
    {
        const QColor fill = clipFill(v.fill);
        const auto shape = [&](QPainter& sp, const QRectF& r) {
            QPainterPath path;
            path.addRoundedRect(r, 5, 5);
            sp.fillPath(path, fill);
        };
        // Only a shown span wider than wideClip tries the split. When stampEnds declines, the body
        // becomes one picture keyed by its shown size. The middle can be a plain rectangle because
        // the rounded corners fall inside the ends.
        const bool ends = shown.width() > wideClip &&
                          stampEnds(p, {Stamp::bodyEnd, fill.rgba(), {stampValue(height)}}, shown, shape,
                                    [&](const QRectF& middle) { p.fillRect(middle, fill); });
        if (!ends) {
            const QRectF r(QPointF(), shown.size());
            stamp(p, {Stamp::body, fill.rgba(), {stampValue(r.width()), stampValue(r.height())}}, shown.topLeft(), r,
                  [&](QPainter& sp) { shape(sp, r); });
        }
    }

    // 2. Waveform: the bars over the visible span only.
    if (v.waveform)
        if (const auto& envelope = envelopeOf(clip)) {
            const auto slice = waveformSlice(envelope->size(), v.waveSourceStart, v.waveDuration,
                                             clip.sourceDuration);
            // Bars step every 3 points. visLeft 46 and visRight 200 give bars 15 up to 68, one
            // extra for a bar cut by the edge. The clamp keeps both in int range.
            const int first = static_cast<int>(std::clamp(std::floor(visLeft / 3), 0.0, 1e9));
            const int end = static_cast<int>(std::clamp(std::ceil(visRight / 3) + 1, 0.0, 1e9));
            // Refills bars_ for bars from..to and groups them into three paths by band, so each
            // band is a single fill. A muted clip merges all three into the muted colour.
            const auto paintBars = [&](QPainter& sp, int from, int to) {
                waveformBars(*envelope, slice, v.waveRect.width(), v.waveRect.height(), v.waveVolume, from, to, bars_);
                if (bars_.empty()) return;
                QPainterPath normal, warm, hot;
                const double mid = v.waveRect.top() + v.waveRect.height() / 2;
                for (const auto& bar : bars_) {
                    const QRectF r(bar.x, mid - bar.half, 2, bar.half * 2);
                    auto& path = bar.band == BarBand::hot ? hot : bar.band == BarBand::warm ? warm : normal;
                    path.addRect(r);
                }
                if (v.muted) {
                    normal.addPath(warm);
                    normal.addPath(hot);
                    sp.fillPath(normal, T::waveformMuted());
                } else {
                    if (!normal.isEmpty()) sp.fillPath(normal, T::waveform());
                    if (!warm.isEmpty()) sp.fillPath(warm, T::waveformWarm());
                    if (!hot.isEmpty()) sp.fillPath(hot, T::waveformHot());
                }
            };
            const int bars = waveformBarCount(v.waveRect.width());
            // The cached picture is used only when the visible span reaches every bar.
            if (first == 0 && end >= bars) {
                // The whole waveform shows: one picture per envelope, slice,
                // size, gain and colours.
                float volume = v.waveVolume;
                std::uint32_t volumeBits = 0;
                // The exact float bits of the volume go into the key, so any change in gain gives
                // a different picture.
                std::memcpy(&volumeBits, &volume, sizeof volumeBits);
                // The three band colours are folded into one value with different multipliers, so
                // changing any of them changes the key.
                const QRgb colour = v.muted ? T::waveformMuted().rgba()
                                            : T::waveform().rgba() ^ (T::waveformWarm().rgba() * 31u) ^
                                                  (T::waveformHot().rgba() * 961u);
                // The envelope is keyed by its address, so clips sharing one envelope share
                // pictures. The wave rect's top shares a slot with its height, and the muted flag
                // sits above the volume bits.
                const StampKey key{Stamp::waveform,
                                   colour,
                                   {static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(envelope.get())),
                                    static_cast<std::int64_t>(slice.lo), static_cast<std::int64_t>(slice.hi),
                                    stampValue(v.waveRect.width()), stampValue(v.waveRect.height()) ^
                                        (stampValue(v.waveRect.top()) << 32),
                                    static_cast<std::int64_t>(volumeBits) | (std::int64_t{v.muted} << 40)}};
                // Bars are rectangles a pixel apart: their pixels are
                // written directly, each covered by its exact area.
                const auto fill = [&](QImage& picture, const QTransform& toPixels) {
                    waveformBars(*envelope, slice, v.waveRect.width(), v.waveRect.height(), v.waveVolume, 0, bars,
                                 bars_);
                    const double mid = v.waveRect.top() + v.waveRect.height() / 2;
                    // Each band is filled in turn with its colour; a muted clip collects every bar
                    // on the first pass and stops there.
                    for (const BarBand band : {BarBand::normal, BarBand::warm, BarBand::hot}) {
                        rects_.clear();
                        for (const auto& bar : bars_)
                            if (v.muted || bar.band == band)
                                rects_.push_back(toPixels.mapRect(QRectF(bar.x, mid - bar.half, 2, bar.half * 2)));
                        const QColor colour = v.muted                 ? T::waveformMuted()
                                              : band == BarBand::hot  ? T::waveformHot()
                                              : band == BarBand::warm ? T::waveformWarm()
                                                                      : T::waveform();
                        fillRectsExactly(picture, rects_, colour);
                        if (v.muted) break;
                    }
                };
                std::optional<StampCache::Blit> copy;
                // When stamps are off or preparePixels gives nothing, the queue is flushed first
                // so the directly painted bars land above it.
                if (stampsEnabled_) copy = stamps_.preparePixels(p, key, at, v.waveRect, fill, envelope);
                if (copy) {
                    batch_.push_back(std::move(*copy));
                } else {
                    flushStamps(p);
                    p.save();
                    p.translate(left, top);
                    paintBars(p, 0, bars);
                    p.restore();
                }
            } else {
                // A partly visible waveform is always painted directly, only bars first to end,
                // after a flush that keeps the layer order.
                flushStamps(p);
                p.save();
                p.translate(left, top);
                paintBars(p, first, end);
                p.restore();
            }
        }

    paintClipDecor(p, v, at, height, shown, visLeft, visRight);
    // Puts the queued body, waveform and decor on the canvas before the label row is drawn over
    // them.
    flushStamps(p);
    batching_ = false;

    p.save();
    p.translate(left, top);

    // 4. Label row: badges and the name, in white, when the view shows the
    // start of the body (judged on the whole view, not the part painted).
    const double viewLeft = std::max(0.0, visibleNow_.left() - left - 4);
    // labelRight is the view's right edge in body-local points plus 204, capped at the width. With
    // the body at 100 and the view at 350, viewLeft is 246 and the row is drawn; at 420 it is 316
    // and the row is skipped.
    const double labelRight = std::min(v.w, visibleNow_.right() - left + 4 + 200);
    if (labelRight > 10 && viewLeft < 300) {
        ClipVisual laidOut = v;
        layoutBadges(laidOut, fonts_->speedMetrics, fonts_->nameMetrics);
        const qreal dpr = p.device()->devicePixelRatioF();
        for (const auto& badge : laidOut.badges) {
            // The loop stops at the first badge given no width, so every badge after it is skipped
            // too.
            if (badge.rect.width() <= 0) break;
            switch (badge.kind) {
            case ClipBadge::Kind::name:
                // A name given 4 points or less is not drawn; otherwise it is elided to its width.
                if (badge.rect.width() > 4) {
                    p.setFont(fonts_->name);
                    p.setPen(Qt::white);
                    p.drawText(badge.rect, Qt::AlignLeft | Qt::AlignVCenter,
                               elided(badge.text, badge.rect.width(), fonts_->nameMetrics));
                }
                break;
            case ClipBadge::Kind::speed: {
                QPainterPath plate;
                plate.addRoundedRect(badge.rect, 3, 3);
                p.fillPath(plate, QColor(0, 0, 0, 89));
                p.setFont(fonts_->speed);
                p.setPen(Qt::white);
                p.drawText(badge.rect, Qt::AlignCenter, badge.text);
                break;
            }
            default: {
                // Other kinds are 8-point icons, the level badge in the accent colour and the rest
                // in white, drawn only when given at least 8 points.
                const QColor colour = badge.kind == ClipBadge::Kind::level ? Theme::accent() : QColor(Qt::white);
                if (badge.rect.width() >= 8)
                    p.drawPixmap(badge.rect.topLeft(), Icons::pixmap(badge.symbol, 8, colour, dpr));
                break;
            }
            }
        }
    }

    // 5. Keyframe diamonds.
    for (const auto& d : v.diamonds) {
        // Diamonds more than 6 points outside the visible span are skipped. A selected one is 10
        // points and yellow instead of 7, centred on its point.
        if (d.centre.x() < visLeft - 6 || d.centre.x() > visRight + 6) continue;
        const int size = d.selected ? 10 : 7;
        const QColor colour = d.selected ? Tokens::Named::yellow() : Theme::accent();
        p.drawPixmap(d.centre - QPointF(size / 2.0, size / 2.0),
                     Icons::pixmap(QStringLiteral("diamond.fill"), size, colour, p.device()->devicePixelRatioF()));
    }
    p.restore();

    // While the volume is being adjusted, a readout plate sits 10 points in and 20 above the
    // volume line, never above y 1: volumeY 12 places it at 1, and 50 places it at 30.
    if (v.adjusting) {
        const QColor colour = T::volumeLine(v.muted);
        p.save();
        p.translate(left, top);
        const QString text = volumeReadout(v.volume);
        const double tw = fonts_->readoutMetrics.horizontalAdvance(text) + 6;
        const double th = fonts_->readoutMetrics.height() + 2;
        const QRectF plate(10, std::max(v.volumeY - 20, 1.0), tw, th);
        QPainterPath shape2;
        shape2.addRoundedRect(plate, 3, 3);
        p.fillPath(shape2, QColor(0, 0, 0, 179));
        p.setFont(fonts_->readout);
        p.setPen(colour);
        p.drawText(plate, Qt::AlignCenter, text);
        p.restore();
    }
}

// Draws the decor in body-local points offset to `at`. A narrow clip seen whole is one combined
// picture; otherwise each piece is its own picture, and the outline may be split into ends and a
// middle.
void TimelineCanvas::paintClipDecor(QPainter& p, const ClipVisual& v, QPointF at, double height, const QRectF& shown,
                                    double visLeft, double visRight) {
    const double H = height, W = v.w;
    const QColor fadeFill = T::fadeFill(), fadeStroke = T::fadeStroke();
    const QColor volume = T::volumeLine(v.muted);
    const QColor grip = v.selected ? Theme::accent() : Tokens::white(0.35);
    const QColor outline = v.selected ? Theme::accent() : Tokens::white(0.15);
    // The pieces, each in points around its own origin.
    // A ramp from the body's bottom corner, `length` inwards towards `sign`.
    const auto ramp = [&](QPainter& sp, double length, double sign) {
        QPainterPath curve;
        curve.moveTo(0, H);
        // The curve rises from the bottom corner to half height at `length`, and the fill closes
        // back along the bottom. A sign of -1 mirrors it for a fade out drawn from the right edge.
        curve.quadTo(sign * length / 2, H, sign * length, H / 2);
        QPainterPath fill = curve;
        fill.lineTo(sign * length, H);
        fill.closeSubpath();
        sp.fillPath(fill, fadeFill);
        sp.strokePath(curve, QPen(fadeStroke, 1.5));
    };
    const auto dot = [](QPainter& sp) {
        sp.setPen(Qt::NoPen);
        sp.setBrush(QColor(0, 0, 0, 77));
        sp.drawEllipse(QPointF(), 4, 4);  // the soft shadow
        sp.setBrush(Qt::white);
        sp.setPen(QPen(QColor(0, 0, 0, 89), 0.5));
        sp.drawEllipse(QPointF(), 3.5, 3.5);
    };
    const auto dashes = [&](QPainter& sp, double length) {
        QPen pen(volume, 2, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setDashPattern({2.5, 1.5});  // 5 on, 3 off at width 2
        pen.setDashOffset(0);
        sp.setPen(pen);
        sp.drawLine(QPointF(0, 0), QPointF(length, 0));
    };
    const auto gripShape = [&](QPainter& sp, const QRectF& local) {
        QPainterPath shape;
        shape.addRoundedRect(local, 1.5, 1.5);
        sp.fillPath(shape, grip);
    };
    const auto outlineShape = [&](QPainter& sp, const QRectF& r) {
        sp.setBrush(Qt::NoBrush);
        if (v.selected) {
            sp.setPen(QPen(outline, 2));
            // A selected outline is 2 wide and inset by 1; an unselected one is 1 wide and inset
            // by half. The radius shrinks by the inset so the stroke follows the body's 5-point
            // corners.
            sp.drawRoundedRect(r.adjusted(1, 1, -1, -1), 4, 4);
        } else {
            sp.setPen(QPen(outline, 1));
            sp.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4.5, 4.5);
        }
    };
    // Fades of half a point or less are not drawn.
    const bool fadeIn = v.ramps && v.fi > 0.5, fadeOut = v.ramps && v.fo > 0.5;

    // A narrow clip seen whole (every clip at Fit) is all of these in one
    // picture: many clips share it, and one copy costs less than seven.
    if (W <= wideClip && shown.width() == W && visLeft == 0 && visRight == W) {
        // Puts a in the low 32 bits and b in the high 32 bits of one key value.
        const auto pack = [](double a, double b) {
            return (stampValue(a) & 0xffffffffll) | (stampValue(b) << 32);
        };
        // -1 or 0 marks an absent piece, and the volume position is offset by one so that 0 means
        // no line. The last slot holds the selected, dots and volume-line flags. The picture
        // reaches 6 points past every edge to take overhanging dots and strokes.
        const StampKey key{Stamp::decor,
                           outline.rgba(),
                           {pack(W, H), fadeIn || fadeOut ? pack(fadeIn ? v.fi : 0, fadeOut ? v.fo : 0) : -1,
                            v.dots ? pack(v.fadeInDot.x(), v.fadeOutDot.x()) : -1,
                            v.volumeLine ? stampValue(v.volumeY) + 1 : 0,
                            static_cast<std::int64_t>(volume.rgba()) | (static_cast<std::int64_t>(grip.rgba()) << 32),
                            std::int64_t{v.selected} | std::int64_t{v.dots} << 1 | std::int64_t{v.volumeLine} << 2}};
        stamp(p, key, at, QRectF(-6, -6, W + 12, H + 12), [&](QPainter& sp) {
            if (fadeIn) ramp(sp, v.fi, 1);
            if (fadeOut) {
                sp.save();
                sp.translate(W, 0);
                ramp(sp, v.fo, -1);
                sp.restore();
            }
            if (v.dots)
                for (const QPointF centre : {v.fadeInDot, v.fadeOutDot}) {
                    sp.save();
                    sp.translate(centre);
                    dot(sp);
                    sp.restore();
                }
            if (v.volumeLine) {
                sp.save();
                sp.translate(0, v.volumeY);
                dashes(sp, W);
                sp.restore();
            }
            for (const QRectF& r : {v.leadGrip, v.trailGrip}) gripShape(sp, r);
            outlineShape(sp, QRectF(0, 0, W, H));
        });
        return;
    }

    // A wide clip: each piece its own picture (many clips share each), the
    // volume line over the visible span only, its dashes keeping their phase
    // from the clip's left edge.
    if (fadeIn)
        stamp(p, {Stamp::fade, fadeFill.rgba(), {stampValue(v.fi), stampValue(H), fadeStroke.rgba()}}, at,
              QRectF(-2, H / 2 - 2, v.fi + 4, H / 2 + 4), [&](QPainter& sp) { ramp(sp, v.fi, 1); });
    // A fade out is keyed by its negated length, so it never shares a picture with an equal fade
    // in, and it is anchored at the right edge. Each fade picture covers the lower half with a
    // 2-point margin.
    if (fadeOut)
        stamp(p, {Stamp::fade, fadeFill.rgba(), {stampValue(-v.fo), stampValue(H), fadeStroke.rgba()}},
              at + QPointF(W, 0), QRectF(-v.fo - 2, H / 2 - 2, v.fo + 4, H / 2 + 4),
              [&](QPainter& sp) { ramp(sp, v.fo, -1); });
    if (v.dots)
        for (const QPointF centre : {v.fadeInDot, v.fadeOutDot}) {
            // Dots more than 8 points outside the visible span are skipped. The 10-point square
            // covers the 4-point shadow.
            if (centre.x() < visLeft - 8 || centre.x() > visRight + 8) continue;
            stamp(p, {Stamp::dot, QColor(Qt::white).rgba(), {}}, at + centre, QRectF(-5, -5, 10, 10), dot);
        }
    if (v.volumeLine && visRight > visLeft) {
        // In pieces of eight dashes, each piece the same picture at any
        // length or zoom, and the rest.
        constexpr double piece = 64;
        // The dashes repeat every 8 points, so starting on a multiple of 8 keeps their phase tied
        // to the clip edge. With visLeft 46 and visRight 200, pieces go at 40 and 104, then a
        // 32-point rest at 168.
        double from = std::floor(visLeft / 8) * 8;
        for (; from + piece <= visRight; from += piece)
            stamp(p, {Stamp::volume, volume.rgba(), {stampValue(piece)}}, at + QPointF(from, v.volumeY),
                  QRectF(-1, -2, piece + 2, 4), [&](QPainter& sp) { dashes(sp, piece); });
        if (const double rest = visRight - from; rest > 0)
            stamp(p, {Stamp::volume, volume.rgba(), {stampValue(rest)}}, at + QPointF(from, v.volumeY),
                  QRectF(-1, -2, rest + 2, 4), [&](QPainter& sp) { dashes(sp, rest); });
    }
    for (const QRectF& r : {v.leadGrip, v.trailGrip}) {
        // Each grip is stamped from a local origin, so grips of equal size share one picture
        // wherever they sit.
        const QRectF local(QPointF(), r.size());
        stamp(p, {Stamp::grip, grip.rgba(), {stampValue(r.width()), stampValue(r.height())}}, at + r.topLeft(), local,
              [&](QPainter& sp) { gripShape(sp, local); });
    }
    // The outline's straight middle is its top and bottom edge, a pixel row
    // or two (selected) each.
    const double edge = v.selected ? 2 : 1;
    // The outline's middle is only the top and bottom rows, `edge` thick, because its sides lie
    // within the ends.
    const bool ends =
        shown.width() > wideClip &&
        stampEnds(p, {Stamp::outlineEnd, outline.rgba(), {stampValue(H), v.selected}}, shown, outlineShape,
                  [&](const QRectF& middle) {
                      p.fillRect(QRectF(middle.left(), middle.top(), middle.width(), edge), outline);
                      p.fillRect(QRectF(middle.left(), middle.bottom() - edge, middle.width(), edge), outline);
                  });
    // When the split is declined, the outline is one picture keyed by its shown size and
    // selection.
    if (!ends) {
        const QRectF r(QPointF(), shown.size());
        stamp(p, {Stamp::outline, outline.rgba(), {stampValue(r.width()), stampValue(r.height()), v.selected}},
              shown.topLeft(), r, [&](QPainter& sp) { outlineShape(sp, r); });
    }
}

// Queues the left and right ends of r as cached pictures, each at least cap points wide and
// widened to whole device pixels, then hands the middle to `middle`. It returns false and queues
// nothing when stamps are off, the transform is not an equal positive scale plus translation, the
// middle is under a device pixel, the coordinates are huge, or an end cannot be prepared.
bool TimelineCanvas::stampEnds(QPainter& p, StampKey key, const QRectF& r,
                               const std::function<void(QPainter&, const QRectF&)>& shape,
                               const std::function<void(const QRectF&)>& middle) {
    if (!stampsEnabled_) return false;
    const QTransform& t = p.deviceTransform();
    // !(m11 > 0) also rejects a NaN scale.
    if (t.type() > QTransform::TxScale || t.m11() != t.m22() || !(t.m11() > 0)) return false;
    // Each end is the first (last) `cap` points, widened to a whole device
    // pixel; the middle is the whole pixels between.
    constexpr double cap = 6;
    const double ratio = t.m11();
    const double deviceLeft = r.left() * ratio + t.dx(), deviceRight = r.right() * ratio + t.dx();
    // At ratio 2, device edges 101.3 and 901.3 give a middle from 114 to 889, so each end stops on
    // a whole pixel.
    const double middleLeft = std::ceil(deviceLeft + cap * ratio), middleRight = std::floor(deviceRight - cap * ratio);
    if (!(middleRight - middleLeft >= 1) || std::abs(deviceLeft) > 1e7 || std::abs(deviceRight) > 1e7) return false;
    const double h = r.height();
    // The shape is drawn longer than the end and cut where the middle
    // starts; the picture depends only on the height, the colour, the side
    // and the sub-pixel phase (part of every picture's key).
    const double leftEnd = (middleLeft - deviceLeft) / ratio;
    // Slot 4 marks the side, 0 for the left and 1 for the right, so the two ends never share a
    // picture.
    key.values[4] = 0;
    auto first = stamps_.prepare(p, key, r.topLeft(), QRectF(0, 0, leftEnd, h), [&](QPainter& sp) {
        // The shape runs 2·cap past the end and is clipped exactly at leftEnd, so its straight run
        // stops where the middle begins. The clip reaches 4 points past the other edges for
        // strokes.
        sp.setClipRect(QRectF(-4, -4, leftEnd + 4, h + 8));
        shape(sp, QRectF(0, 0, leftEnd + 2 * cap, h));
    });
    const double rightEnd = (middleRight - deviceRight) / ratio;  // below 0
    key.values[4] = 1;
    // The right end hangs left of r's top-right corner; with the numbers above, rightEnd is (889 −
    // 901.3) / 2, or −6.15.
    auto last = stamps_.prepare(p, key, r.topRight(), QRectF(rightEnd, 0, -rightEnd, h), [&](QPainter& sp) {
        sp.setClipRect(QRectF(rightEnd, -4, -rightEnd + 4, h + 8));
        shape(sp, QRectF(rightEnd - 2 * cap, 0, 2 * cap - rightEnd, h));
    });
    // If either end fails, neither is queued, and the caller's whole-shape picture is drawn
    // instead.
    if (!first || !last) return false;
    batch_.push_back(std::move(*first));
    batch_.push_back(std::move(*last));
    // The middle over what came before it.
    flushStamps(p);
    // Converts the device-pixel middle back to points for the caller.
    middle(QRectF((middleLeft - t.dx()) / ratio, r.top(), (middleRight - middleLeft) / ratio, h));
    return true;
}

}  // namespace brim::views::timeline
