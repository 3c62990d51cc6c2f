#pragma once
// The timeline's lane area, painted with QPainter from the editor's state,
// the live drag state and the geometry: bands (ruler, text, caption and
// grade lanes, clip rows), their clips and chips, the placeholder lanes of
// an empty timeline, the marquee, the drop ghost, the snap line and the
// playhead. One widget paints everything (never a widget per clip), only in
// the exposed rectangle, culling everything else; a clip wider than the view
// draws only its visible span.
//
// It only reads: nothing here writes the editor. It repaints once per batch
// of editor changes (EditorObserver) and on every publication of the drag
// state; the playhead's clock repaints only the old and the new playhead
// strip, and retime progress only the clip it concerns.
//
// While a drag holds a landing (TimelineLanding.h), the rows and lanes are
// drawn as it lands them, in its bands (a new row or lane moves the bands
// below): every clip and chip where the release puts it, the copies the
// release makes at 0.75 opacity, a dropped clip as the drop's ghost. Clips
// that stay on their row but move (pushed, packed) slide there on a spring
// (0.26 s, damping 0.72) stepped by a timer only while something moves; a
// project change (the release putting the landing in place) ends the
// springs, so nothing jumps back.
//
// The canvas shows the content from `scroll()` (the content point at its
// top-left corner); TimelineBody scrolls it.
//
// What neither a drag nor the clock moves (the bands, their chips, every
// clip no drag concerns) is kept as a picture of the view, the still layer:
// a frame copies it and paints only the live clips, the overlays and the
// playhead over it. The layer is painted again after any editor change, a
// new zoom, pixel ratio or width, a change of which clips are live, and
// retime progress; a scroll keeps what stays in view and paints only the
// strips that came into it. A chip drag, a landing with a new row or a
// changed lane, a gliding row, an empty timeline or a painter that does not
// map whole points to whole pixels paints everything directly, as does a
// canvas with the layer switched off.
#include <QElapsedTimer>
#include <QHash>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "editor/EditorViewModel.h"
#include "views/EditorObserver.h"
#include "views/timeline/TimelineDrag.h"
#include "views/timeline/TimelineGeometry.h"
#include "views/timeline/TimelineStamps.h"
#include "views/timeline/TimelineVisuals.h"

namespace brim::views::timeline {

// The retime progress per clip (0 … 1) while a smooth preview renders.
using RetimeProgress = editor::Published<std::map<models::Uuid, double>>;

class TimelineCanvas : public QWidget {
public:
    // `retimeProgress` may be null (headless runs have no preview).
    TimelineCanvas(editor::EditorViewModel& editor, TimelineDrag& drag, RetimeProgress* retimeProgress,
                   QWidget* parent = nullptr);
    ~TimelineCanvas() override;

    // The geometry of what is shown now: the bands of the drag's landing
    // while it has one, else the editor's, at its zoom, with the canvas's
    // width as the visible width and the drag's live end.
    TimelineGeometry geometry() const;
    // The editor's own bands (what the pointer hits and drops land on),
    // whatever a drag shows.
    TimelineGeometry editorGeometry() const;

    QPointF scroll() const { return scroll_; }
    void setScroll(QPointF contentPoint);

    // Called after each batch of editor changes and each drag publication,
    // before the repaint (the body updates its scroll ranges).
    void setLayoutChanged(std::function<void()> changed) { layoutChanged_ = std::move(changed); }

    // Pushed neighbours spring to their places; off, they jump (tests).
    void setSpringEnabled(bool enabled);
    // How far a clip is drawn from where the drawing places it (the
    // landing, or its resting place) while its spring runs; 0 otherwise.
    double lag(const models::Uuid& clipID) const;
    // One step of `dt` seconds of a pushed clip's spring towards `goal`.
    static void advanceSpring(double& shown, double& velocity, double goal, double dt);

    // How far from its band a row is drawn now (a reordered row gliding to
    // its new place); the hit test keeps the bands. None: every row on its band.
    void setRowShift(std::function<double(const models::Uuid& rowID)> shift) { rowShift_ = std::move(shift); }

    // Paints the content rectangle `visible` (content coordinates) with
    // `painter` already translated so that content points land where they
    // should. The frame is `frameHeight` high (the playhead's length).
    void paintContent(QPainter& painter, const QRectF& visible, double frameHeight);

    // The still layer on (the default) or off (everything painted every
    // frame; tests compare the two pictures).
    void setLayerEnabled(bool enabled);
    // The small pictures of repeated shapes (clip bodies, outlines, grips,
    // fades, handles, volume dashes, whole waveforms, chips) on (the
    // default) or off (every shape filled where it lands; tests and the
    // benchmark compare the two pictures).
    void setStampsEnabled(bool enabled);
    const StampCache& stamps() const { return stamps_; }
    // How many times the still layer was painted afresh, whole or in strips.
    int layerPaints() const { return layerPaints_; }

    // The content rectangles a drag's drawing covers now: each row's live
    // clips where they are drawn and where they rest, moving clips and
    // their copies, the snap line, the marquee and the drop ghost. None
    // when the whole view must repaint (a chip or group drag, a gliding
    // row). A publication repaints the union of the last and this one.
    std::optional<std::vector<QRectF>> dragFootprint() const;
    // The viewport region the last drag publication or spring step asked
    // to repaint; none when it repainted the whole view.
    const std::optional<QRegion>& lastDragDamage() const { return lastDamage_; }

    // The tooltip of what lies at a content point: a badge's, else empty.
    QString tooltipAt(QPointF contentPoint) const;

    // What the drawing places now, in content points, band by band: each
    // clip and each lane chip (where it is drawn, its name, whether it is
    // drawn as a copy the release would make) and the drop's ghost, placed
    // as the painting places them (shown rows and lanes, their bands, the
    // springs' lag). Nothing is culled. For tests and tools that compare
    // what is drawn with what an edit makes.
    struct DrawnItem {
        enum class Kind { clip, text, caption, grade, ghost };
        Kind kind = Kind::clip;
        QRectF rect;
        QString label;
        bool copy = false;
    };
    std::vector<DrawnItem> drawnItems() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Fonts;
    // The rows and lanes drawn: the drag's landing while it has one, else
    // the editor's.
    struct Shown {
        const models::Rows& rows;
        const models::CowList<models::Caption>& captions;
        const models::CowList<models::TextOverlay>& texts;
        const models::CowList<models::FilterClip>& filters;
    };
    Shown shown() const;
    // A drag repaints only its footprint, and keeps the still layer, unless
    // it moves whole bands (chips, new rows or lanes, gliding rows).
    bool footprintApplies() const;
    // What one painting pass draws: everything, only the still layer's
    // content, or only what lies over it (live clips).
    enum class Pass { all, still, live };
    void refresh();
    void dropLayer();
    bool isLive(const models::Uuid& clipID) const;
    std::vector<models::Uuid> liveIDs() const;
    bool layerApplies(const QPainter& p, const TimelineGeometry& g, const QRectF& visible, qreal& ratio) const;
    void updateLayer(const TimelineGeometry& g, const QRect& area, qreal ratio);
    // Paints the still content of `missing` into the layer's picture.
    void paintLayerStrips(QPainter& p, const TimelineGeometry& g, const QRegion& missing, const QRect& area);
    // Where the clips that became live or still since `before` rest, in `area`.
    QRegion restingPlaces(const TimelineGeometry& g, const std::vector<models::Uuid>& before,
                          const std::vector<models::Uuid>& now, const QRect& area) const;
    void paintBands(QPainter& p, const TimelineGeometry& g, const QRectF& visible, Pass pass);
    void dragPublished(bool shiftChanged);
    void playheadMoved(double time);
    void retimeChanged(const std::map<models::Uuid, double>& progress);
    void stepSpring();
    void updateContentRect(const QRectF& content);
    // Repaints what the drag's drawing covered before and covers now.
    void updateDragFootprint();
    std::optional<QRectF> clipContentRect(const models::Uuid& clipID) const;

    void paintRuler(QPainter& p, const TimelineGeometry& g, const QRectF& visible);
    void paintTextLane(QPainter& p, const TimelineGeometry& g, int lane, const QRectF& visible, Pass pass);
    void paintCaptionLane(QPainter& p, const TimelineGeometry& g, const QRectF& visible, Pass pass);
    void paintGradeLane(QPainter& p, const TimelineGeometry& g, int lane, const QRectF& visible, Pass pass);
    // Whether this pass draws a chip spanning [x, x + w]: a chip the view's
    // edge cuts places its label against the view, so it is not kept in the
    // still layer but painted over it.
    bool chipInPass(double x, double w, Pass pass) const;
    void paintRow(QPainter& p, const TimelineGeometry& g, int k, const QRectF& visible, bool moving, Pass pass);
    void paintClip(QPainter& p, const models::Clip& clip, const models::Track& row, double top, double height,
                   const QRectF& visible);
    void paintClipBody(QPainter& p, const models::Clip& clip, const ClipVisual& v, double left, double top,
                       double height, const QRectF& visible);
    // Fade ramps and handles, volume line, grips and outline of a clip whose
    // body's top-left corner is `at`; `shown` is the part of the body near
    // the view, [visLeft, visRight] its visible span (body-local).
    void paintClipDecor(QPainter& p, const ClipVisual& v, QPointF at, double height, const QRectF& shown,
                        double visLeft, double visRight);
    // Copies the pictures gathered while batching_.
    void flushStamps(QPainter& p);
    // A clip's body or outline over `r` when it is wider than wideClip: its
    // two rounded ends as pictures cut at whole device pixels (shared by
    // every clip of that height and colour, at any width or zoom), its
    // straight middle painted by `middle` over whole pixels. False, with
    // nothing drawn, when the painter cannot take it so.
    static constexpr double wideClip = 16;
    bool stampEnds(QPainter& p, StampKey key, const QRectF& r,
                   const std::function<void(QPainter&, const QRectF&)>& shape,
                   const std::function<void(const QRectF&)>& middle);
    struct ChipLook {
        QColor fill;
        QColor outline;
        QColor label;
        QColor grip;
        QString symbol;
        double inset = 4;
    };
    // `labelRoom`: where the label may go (the part no chip over it covers).
    void paintChip(QPainter& p, const ChipVisual& c, const ChipLook& look, double top,
                   std::optional<Span> labelRoom = std::nullopt);
    // The same at 0.75 opacity for a copy the release would make.
    void paintChipCopy(QPainter& p, const ChipVisual& c, const ChipLook& look, double top,
                       std::optional<Span> labelRoom = std::nullopt);
    // Every caption chip in drawing order with the room of its label, kept
    // while the cues, their selection, the zoom and the landing stay.
    struct CaptionLayout {
        bool valid = false;
        models::CowList<models::Caption> cues;
        std::set<models::Uuid> selected;
        double pps = 0;
        std::shared_ptr<const DragLanding> landing;
        std::vector<ChipVisual> chips;
        std::vector<Span> rooms;
    };
    const CaptionLayout& captionLayout(double pps);
    void paintPlaceholders(QPainter& p, const TimelineGeometry& g, const QRectF& visible);
    void paintOverlays(QPainter& p, const QRectF& visible, double frameHeight);

    ClipContext contextFor(const models::Clip& clip, double height) const;
    const std::shared_ptr<const std::vector<float>>& envelopeOf(const models::Clip& clip) const;
    // Draws `paint` (in points around `origin`) through the stamp cache, or
    // directly when the cache is off or cannot copy to this painter.
    template <class Paint>
    void stamp(QPainter& p, const StampKey& key, QPointF origin, const QRectF& bounds, Paint&& paint,
               std::shared_ptr<const void> keep = {});
    // The shapes kept as stamps.
    struct Stamp {
        enum : std::uint32_t { body = 1, outline, waveform, fade, dot, volume, grip, chip, decor, bodyEnd, outlineEnd };
    };
    // While a clip's shapes are drawn, their pictures are gathered here and
    // copied together (flushStamps); a shape painted in place copies what
    // came before it first.
    bool batching_ = false;
    std::vector<StampCache::Blit> batch_;
    QString elided(const QString& text, double width, const QFontMetricsF& metrics);

    editor::EditorViewModel& editor_;
    TimelineDrag& drag_;
    RetimeProgress* retime_;
    EditorObserver observer_;
    editor::Subscription dragSubscription_;
    editor::Subscription clockSubscription_;
    editor::Subscription retimeSubscription_;
    std::function<void()> layoutChanged_;
    std::function<double(const models::Uuid&)> rowShift_;
    QPointF scroll_;
    QRectF visibleNow_;  // the view being painted: where labels cut by its edge go
    double playheadX_ = 0;
    std::map<models::Uuid, double> retimeShown_;

    // The spring of pushed neighbours: shown offset and velocity per clip.
    struct SpringState {
        double shown = 0;
        double velocity = 0;
    };
    std::map<models::Uuid, SpringState> springs_;
    bool springEnabled_ = true;
    QTimer springTimer_;
    QElapsedTimer springClock_;

    // The still layer: a picture of `area` (content points) at `ratio`,
    // with the surface behind it, valid for the editor revision, zoom,
    // width and set of live clips it was painted with.
    struct Layer {
        QImage image;  // device pixels, kept at ratio 1 between paints
        QRect area;
        qreal ratio = 0;
        double pps = 0;
        int width = 0;
        quint64 revision = 0;
        std::vector<models::Uuid> live;
    };
    Layer layer_;
    quint64 revision_ = 1;  // counts editor changes
    bool layerEnabled_ = true;
    int layerPaints_ = 0;
    std::optional<QRectF> viewArea_;  // the whole view, while a paint event runs
    editor::Subscription willChangeSubscription_;
    std::optional<std::vector<QRectF>> lastFootprint_;
    std::optional<QRegion> lastDamage_;

    std::unique_ptr<Fonts> fonts_;
    QHash<QString, QString> elideCache_;
    CaptionLayout captionLayout_;
    std::vector<WaveBar> bars_;  // reused by every waveform
    std::vector<QRectF> rects_;
    StampCache stamps_;
    bool stampsEnabled_ = true;
};

}  // namespace brim::views::timeline
