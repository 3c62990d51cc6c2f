/*
 * Builds the floating loudness panel: a painted meter area, a legend, a divider, then the target
 * slider, the even-out and reset buttons and the peak-hold note. Editor state arrives three ways.
 * Each change of the clock's time steps `ballistics_`. Each new loudness scan resets `ballistics_`
 * to the new mix at the playhead. Any other editor change calls `refresh`, which syncs the texts,
 * slider, buttons and note. `MeterArea` keeps references to the editor and to this meter's
 * `ballistics_`, so every repaint reads the current values. The panel's background and shadow are
 * cached in a pixmap and redrawn only when the size or pixel ratio changes.
 */
#include "views/preview/LoudnessMeter.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>

#include "views/Style.h"
#include "views/Theme.h"
#include "views/Tokens.h"
#include "views/kit/Divider.h"
#include "views/kit/Spinner.h"

namespace brim::views::preview {

namespace {
// Inner padding on every side of the panel. The top and bottom margins in the constructor are
// derived from it.
constexpr int kPad = 9;
constexpr int kShadowRoom = 4;   // below the panel, for its drop shadow
constexpr int kAreaBleed = 6;    // the meter area reaches this far above and below its scale (the 0 label, the lamp's glow)
// The bar's width in pixels. `barX` centres it in the meter area, so the tick labels and marks are
// placed relative to that centre.
constexpr double kBarWidth = 12;

QColor green() { return QColor::fromRgbF(0.32f, 0.80f, 0.44f); }
QColor yellow() { return QColor::fromRgbF(0.96f, 0.82f, 0.24f); }
QColor red() { return QColor::fromRgbF(0.92f, 0.28f, 0.26f); }

// The scale's colours from the bottom (green) to the top (red).
QLinearGradient scaleGradient(double top, double bottom) {
    // The gradient's start is the bottom edge, so stop 0 is the quietest end. It is called as
    // scaleGradient(0, H), which makes it span the whole bar.
    QLinearGradient g(0, bottom, 0, top);
    g.setColorAt(0, green());
    g.setColorAt(0.8, green());
    g.setColorAt(0.88, yellow());
    g.setColorAt(0.95, yellow());
    g.setColorAt(0.985, red());
    g.setColorAt(1.0, red());
    return g;
}

// At width 1.5 the pattern gives 2.5-pixel dashes and 2-pixel gaps. Flat caps stop each dash from
// growing by its caps.
QPen dashedPen(QColor colour) {
    QPen pen(colour, 1.5);
    pen.setCapStyle(Qt::FlatCap);
    pen.setDashPattern({2.5 / 1.5, 2 / 1.5});  // in units of the pen's width
    return pen;
}

QFont smallFont(double pixels, QFont::Weight weight, bool monospaced = false) {
    const int size = std::max(1, static_cast<int>(std::lround(pixels)));
    return monospaced ? Tokens::monospacedDigitFont(size, weight) : Tokens::font(size, weight);
}

// Sets both WindowText and ButtonText, so the same call colours both labels and push buttons (it
// is used on `resetAll_`).
void tint(QWidget* w, QColor colour) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, colour);
    pal.setColor(QPalette::ButtonText, colour);
    w->setPalette(pal);
}

// The bar, ticks and marks. The scale runs from kAreaBleed to
// kAreaBleed + meterHeight.
class MeterArea : public QWidget {
public:
    // The area is 150 + 2 × 6 = 162 pixels high. It repaints only when the meter calls update on
    // it; it reads the editor's scan and target, and the meter's ballistics, at paint time.
    MeterArea(editor::EditorViewModel& editor, const meter::Ballistics& ballistics, QWidget* parent)
        : QWidget(parent), editor_(editor), ballistics_(ballistics) {
        setFixedHeight(LoudnessMeter::meterHeight + 2 * kAreaBleed);
    }

    double barX() const { return (width() - kBarWidth) / 2; }
    // The lamp is the top 4 pixels of the bar, in the area's own coordinates. It matches the
    // rectangle that `paintEvent` draws at y 0 after its translation by `kAreaBleed`.
    QRectF lamp() const { return QRectF(barX(), kAreaBleed, kBarWidth, 4); }

protected:
    // The lamp's tooltip shows only while the mix clips and the pointer is within 4 pixels of the
    // lamp. Every other tooltip request hides it. The event is always consumed, so the base class
    // never shows a tooltip of its own.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            const auto clip = meter::clipPeak(editor_.liveLoudness.get());
            if (clip && lamp().adjusted(-4, -4, 4, 4).contains(help->pos()))
                QToolTip::showText(help->globalPos(), meter::clipTooltip(*clip), this);
            else
                QToolTip::hideText();
            return true;
        }
        return QWidget::event(event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Moves the origin to the top of the scale, so `meter::y` results are used as they are.
        // Anything drawn above 0 or below H falls in the 6-pixel bleed.
        p.translate(0, kAreaBleed);
        const double H = LoudnessMeter::meterHeight;
        const double x0 = barX();
        const auto& scan = editor_.liveLoudness.get();
        const auto clip = meter::clipPeak(scan);

        // Each label sits right-aligned in a 15-pixel box that ends 7 pixels left of the bar, with
        // a 4-pixel mark against the bar's edge. For example, −6 dB on a 150-pixel scale gives y =
        // 150 × (1 − 34/40) = 22.5.
        for (int tick : meter::scaleTicks) {
            const double ty = meter::y(tick, H);
            // Only the 0 dB label changes while the mix clips: it turns red and black-weight.
            const bool hot = tick == 0 && clip;
            p.setFont(smallFont(7, hot ? QFont::Black : QFont::Medium, true));
            p.setPen(hot ? red() : Tokens::Text::tertiary());
            p.drawText(QRectF(x0 - 22, ty - 5, 15, 10), Qt::AlignRight | Qt::AlignVCenter, QString::number(tick));
            p.fillRect(QRectF(x0 - 4, ty - 0.5, 4, 1), Tokens::withAlpha(Theme::sand(), 0.22));
        }

        // The whole scale dimmed, then the lit part in the colours of its place.
        const QRectF bar(x0, 0, kBarWidth, H);
        QPainterPath barShape;
        barShape.addRoundedRect(bar, 3, 3);
        const QLinearGradient gradient = scaleGradient(0, H);
        // The save and restore keep the 0.14 opacity from applying to the lit part and the marks
        // drawn after it.
        p.save();
        p.setOpacity(0.14);
        p.fillPath(barShape, gradient);
        p.restore();
        // The lit height is the level's fraction of the scale, for example 150 × 0.5 = 75 pixels
        // at −20 dB. The default level of −100 dB gives 0, so nothing is lit.
        const double lit = H * meter::fraction(ballistics_.level);
        if (lit > 0) {
            QPainterPath litShape;
            litShape.addRoundedRect(QRectF(x0, H - lit, kBarWidth, lit), 3, 3);
            // The lit rectangle is kept inside the bar's rounded outline and filled with the same
            // full-height gradient, so each height shows the colour of its place on the scale.
            p.fillPath(litShape.intersected(barShape), gradient);
        }
        if (ballistics_.peakShown()) {
            // Clamped to 1…H−1 so the 2-pixel line stays within the bar. At 0 dB, y is 0 and the
            // line is drawn from 0 to 2.
            const double py = std::clamp(meter::y(ballistics_.peak, H), 1.0, H - 1);
            p.fillRect(QRectF(x0, py - 1, kBarWidth, 2), Tokens::white(0.9));
        }
        if (clip) {
            const QRectF lampRect(x0, 0, kBarWidth, 4);
            // Four rings, 4 pixels out down to 1, each at 8% red. They overlap, so the glow is
            // densest next to the lamp. The outermost ring reaches 4 pixels above the scale,
            // inside the 6-pixel bleed.
            for (int r = 4; r >= 1; --r) {  // the glow
                QPainterPath glow;
                glow.addRoundedRect(lampRect.adjusted(-r, -r, r, r), 1.5 + r, 1.5 + r);
                p.fillPath(glow, Tokens::withAlpha(red(), 0.08));
            }
            QPainterPath lampShape;
            lampShape.addRoundedRect(lampRect, 1.5, 1.5);
            p.fillPath(lampShape, red());
        }

        // The target, dashed; the mix's loudness, solid and numbered.
        const double cx = x0 + kBarWidth / 2;
        // The target is read on every paint, so `refresh` repaints the area after a target change.
        // For example, −14 LUFS sits at 150 × (1 − 26/40) = 52.5 pixels.
        const double targetY = meter::y(editor_.loudnessTargetLUFS.get(), H);
        p.setPen(dashedPen(Theme::sand()));
        p.drawLine(QPointF(cx - 10, targetY), QPointF(cx + 10, targetY));
        // No mark is drawn without a scan, or while the integrated loudness is at the scan's
        // floor.
        if (auto lufs = meter::integrated(scan)) {
            const double iy = meter::y(*lufs, H);
            p.fillRect(QRectF(cx - 10, iy - 1, 20, 2), Theme::cream());
            p.setFont(smallFont(7, QFont::Bold, true));
            p.setPen(Theme::cream());
            const QString label = meter::wholeDB(*lufs);
            const double w = p.fontMetrics().horizontalAdvance(label);
            // The number is centred 19 pixels right of the bar's centre, beside the mark, in a box
            // 2 pixels wider than the text.
            p.drawText(QRectF(cx + 19 - w / 2 - 1, iy - 6, w + 2, 12), Qt::AlignCenter, label);
        }
    }

private:
    editor::EditorViewModel& editor_;
    const meter::Ballistics& ballistics_;
};

// "now" (solid cream) and "target" (dashed sand).
class Legend : public QWidget {
public:
    explicit Legend(QWidget* parent) : QWidget(parent) { setFixedHeight(10); }

protected:
    // Both entries are measured first so that the pair can be centred as a whole. Each entry is an
    // 11-pixel swatch, a 3-pixel gap and its word, with 8 pixels between the entries. The words
    // start at x + 14 (11 + 3).
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(smallFont(7.5, QFont::Normal));
        const QFontMetricsF fm(p.font());
        const double nowWidth = 11 + 3 + fm.horizontalAdvance("now");
        const double total = nowWidth + 8 + 11 + 3 + fm.horizontalAdvance("target");
        double x = (width() - total) / 2;
        const double mid = height() / 2.0;
        p.fillRect(QRectF(x, mid - 1, 11, 2), Theme::cream());
        p.setPen(Tokens::Text::secondary());
        p.drawText(QRectF(x + 14, 0, 40, height()), Qt::AlignLeft | Qt::AlignVCenter, "now");
        x += nowWidth + 8;
        p.setPen(dashedPen(Theme::sand()));
        p.drawLine(QPointF(x, mid), QPointF(x + 11, mid));
        p.setPen(Tokens::Text::secondary());
        p.drawText(QRectF(x + 14, 0, 60, height()), Qt::AlignLeft | Qt::AlignVCenter, "target");
    }
};
}  // namespace

// The widgets must all exist before the subscriptions are made and before the closing
// `readingChanged` and `refresh` calls, which write to all of them.
LoudnessMeter::LoudnessMeter(editor::EditorViewModel& editor, QWidget* parent) : QWidget(parent), editor_(editor) {
    setObjectName("LoudnessMeter");
    // The width is fixed at 108, so `adjustSize` in `refresh` changes only the height.
    setFixedWidth(panelWidth);
    // The corners outside the rounded panel and the area around its shadow stay see-through; only
    // the cached pixmap paints the background.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    // The top margin is 9 − 6 = 3, so the scale itself starts 9 pixels below the panel's top edge.
    // The bottom margin is 9 + 4 = 13, which leaves room for the shadow drawn below the panel.
    column->setContentsMargins(kPad, kPad - kAreaBleed, kPad, kPad + kShadowRoom);
    column->setSpacing(0);
    area_ = new MeterArea(editor_, ballistics_, this);
    area_->setObjectName("LoudnessMeterArea");
    column->addWidget(area_);
    // 9 − 6 = 3 pixels, so the legend sits 9 pixels below the end of the scale itself.
    column->addSpacing(9 - kAreaBleed);
    column->addWidget(new Legend(this));
    column->addSpacing(9);
    column->addWidget(kit::makeDivider(this));
    column->addSpacing(9);

    auto* control = new QVBoxLayout;
    control->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(2);
    // 9 pixels: the header's two texts share the panel's 90 points.
    auto* caption = new QLabel("Even out to", this);
    caption->setFont(smallFont(9, QFont::Normal));
    tint(caption, Tokens::Text::secondary());
    target_ = new QLabel(this);
    target_->setObjectName("LoudnessTarget");
    target_->setFont(smallFont(9, QFont::DemiBold, true));
    tint(target_, Theme::sand());
    header->addWidget(caption);
    header->addStretch(1);
    header->addWidget(target_);
    control->addLayout(header);

    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName("LoudnessTargetSlider");
    slider_->setAccessibleName("Loudness target");
    slider_->setRange(-240, -90);  // tenths of a dB: the editor keeps whole ones
    // One arrow-key step is 1 dB, and one page step is 3 dB.
    slider_->setSingleStep(10);
    slider_->setPageStep(30);
    slider_->setToolTip("Loudness target (LUFS)");
    // Converts tenths to dB, for example −145 to −14.5. `refresh` blocks this signal while it sets
    // the slider from the editor, so that write does not come back here.
    connect(slider_, &QSlider::valueChanged, this, [this](int v) { editor_.setLoudnessTarget(v / 10.0); });
    control->addWidget(slider_);

    evenOut_ = new QPushButton(this);
    evenOut_->setObjectName("EvenOut");
    evenOut_->setAccessibleName("Even out");
    evenOut_->setToolTip("Level every clip to the target");
    evenOut_->setFixedHeight(24);
    Style::setButtonKind(evenOut_, ButtonKind::secondary);
    // The button has no text of its own. The spinner and label are centred between two stretches
    // inside it, so the spinner can appear beside the words.
    auto* label = new QHBoxLayout(evenOut_);
    label->setContentsMargins(0, 5, 0, 5);
    label->setSpacing(4);
    spinner_ = new kit::Spinner(10, Theme::cream(), evenOut_);
    // The spinner and label are transparent to the mouse, so clicks on them reach the button.
    spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    evenOutLabel_ = new QLabel("Even out", evenOut_);
    evenOutLabel_->setFont(smallFont(10.5, QFont::DemiBold));
    evenOutLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    tint(evenOutLabel_, Theme::cream());
    label->addStretch(1);
    label->addWidget(spinner_);
    label->addWidget(evenOutLabel_);
    label->addStretch(1);
    // The levelling runs as the editor's job; the button does not wait for it.
    connect(evenOut_, &QPushButton::clicked, this, [this] { editor_.evenOutAllClips(); });
    control->addWidget(evenOut_);

    resetAll_ = new QPushButton("Reset all", this);
    resetAll_->setObjectName("ResetAll");
    resetAll_->setFont(smallFont(9, QFont::Normal));
    resetAll_->setToolTip("Clear every clip's level");
    Style::setButtonKind(resetAll_, ButtonKind::icon);
    tint(resetAll_, Tokens::Text::secondary());
    connect(resetAll_, &QPushButton::clicked, this, [this] { editor_.clearAllLevels(); });
    control->addWidget(resetAll_);
    // The note starts hidden; `refresh` shows it once `peakHoldNote` returns any text.
    peakHold_ = new QLabel(this);
    peakHold_->setObjectName("PeakHold");
    peakHold_->setFont(smallFont(9, QFont::Normal));
    peakHold_->setAlignment(Qt::AlignHCenter);
    peakHold_->setWordWrap(true);
    tint(peakHold_, yellow());
    peakHold_->hide();
    control->addWidget(peakHold_);
    column->addLayout(control);

    // Each change of the clock's time feeds `playheadMoved`, which is the only thing that steps
    // the bar.
    clock_ = editor_.clock.time.subscribe([this](const double& t) { playheadMoved(t); });
    // Each new loudness reading restarts the bar and peak line from the new mix.
    reading_ = editor_.liveLoudness.subscribe([this](const auto&) { readingChanged(); });
    observer_ = std::make_unique<EditorObserver>(editor_, this, [this] { refresh(); });
    // Fills the bar and the controls from the current state, without waiting for a first change.
    readingChanged();
    refresh();
}

LoudnessMeter::~LoudnessMeter() = default;

QString LoudnessMeter::evenOutText() const { return evenOutLabel_->text(); }

// Checks visibility relative to the button, so the answer holds even while the meter itself is not
// on screen.
bool LoudnessMeter::spinnerShown() const { return spinner_->isVisibleTo(evenOut_); }

QString LoudnessMeter::lampToolTip() const {
    const auto clip = meter::clipPeak(editor_.liveLoudness.get());
    return clip ? meter::clipTooltip(*clip) : QString();
}

// `area_` is declared as a plain widget but is always the `MeterArea` made in the constructor.
QRectF LoudnessMeter::lampRect() const { return static_cast<MeterArea*>(area_)->lamp(); }

// The width is always `panelWidth`; the height comes from the layout's own hint.
QSize LoudnessMeter::sizeHint() const { return {panelWidth, QWidget::sizeHint().height()}; }

void LoudnessMeter::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Notifies the editor each time the meter is shown, after the base class handles the event.
    editor_.meterAppeared();
}

void LoudnessMeter::playheadMoved(double t) {
    // One ballistics step per change of the playhead's time; a playhead
    // that stands still moves nothing.
    if (lastTime_ && *lastTime_ == t) return;
    lastTime_ = t;
    // Each step moves towards the sample taken at the new time. For example, with the level at −10
    // and a sample of −30, the level becomes −10.9 and a peak at −10 becomes −10.12.
    const meter::Ballistics next = ballistics_.step(meter::sampled(editor_.liveLoudness.get(), t));
    // Repaints only when the change is visible. Steps that only move values below the scale's
    // bottom skip the repaint.
    const bool moved = !next.drawsAs(ballistics_);
    ballistics_ = next;
    if (moved) area_->update();
}

void LoudnessMeter::readingChanged() {
    // Another mix (levels reset, a new project, the last sound removed): the
    // bar and the peak line start again from it at the playhead, so a still
    // playhead never keeps showing the mix before. No scan: no level at all.
    const auto& scan = editor_.liveLoudness.get();
    // Without a scan, the level is the default −100 dB, below the scale, so the bar is empty and
    // the peak line is hidden.
    const double s = scan ? meter::sampled(scan, editor_.clock.time.get()) : meter::Ballistics{}.level;
    // Both the level and the peak jump straight to the sample, with no fall from the old mix's
    // values.
    ballistics_ = meter::Ballistics{s, s};
    area_->update();
}

void LoudnessMeter::refresh() {
    const double target = editor_.loudnessTargetLUFS.get();
    // Rounded to whole dB, halves away from zero, for example −14.5 as "-15 dB".
    target_->setText(meter::wholeDB(target) + " dB");
    {
        const QSignalBlocker block(slider_);
        // Stored in tenths, for example −14 becomes −140. The blocker above keeps this write from
        // calling `setLoudnessTarget` again.
        slider_->setValue(static_cast<int>(std::lround(target * 10)));
    }
    const bool analysing = editor_.isAnalyzingLoudness.get();
    // Disabling the focused button would pass the focus along the chain to
    // whatever comes next (the timeline's Split, where Return would act);
    // the panel holds it instead, without a ring.
    if (analysing && evenOut_->hasFocus()) setFocus(Qt::OtherFocusReason);
    evenOut_->setEnabled(!analysing);
    spinner_->setVisible(analysing);
    evenOutLabel_->setText(analysing ? QString::fromUtf8("Levelling\u2026") : QString("Even out"));
    // Reset all shows only while some clip has a level. The clips are checked for a held peak only
    // in that case.
    const bool levels = !editor_.clipLevelDB.get().empty();
    std::vector<meter::HeldClip> held;
    if (levels)
        for (const auto& row : editor_.tracks.get())
            for (const auto& c : row.clips)
                if (const auto h = editor_.clipPeakHoldDB(c.id)) held.push_back({QString::fromStdString(c.name), *h});
    const auto mixHeld = editor_.mixPeakHoldDB();
    const QString note = meter::peakHoldNote(static_cast<int>(held.size()), mixHeld.has_value());
    peakHold_->setText(note);
    peakHold_->setToolTip(note.isEmpty() ? QString() : meter::peakHoldToolTip(held, mixHeld));
    // A resize is needed only when a visibility has to change. That is when the reset button's
    // visibility differs from `levels`, or when the note is visible while empty or hidden while it
    // has text.
    const bool resize = resetAll_->isVisibleTo(this) != levels || peakHold_->isVisibleTo(this) == note.isEmpty();
    if (resize) {
        resetAll_->setVisible(levels);
        peakHold_->setVisible(!note.isEmpty());
        // Keep the top-trailing corner where it is: the panel grows downwards.
        const QRect before = geometry();
        layout()->activate();  // the hint must already count the button in or out
        adjustSize();
        // The width is fixed, so moving the top-left corner back also keeps the top-trailing
        // corner in place.
        move(before.topLeft());
    }
    // The target line and the loudness mark depend on values that `refresh` may have just changed.
    area_->update();
}

void LoudnessMeter::paintEvent(QPaintEvent*) {
    // The bar moves with every playhead change, and the panel under it is
    // painted again each time: it is drawn once per size and copied.
    const double dpr = devicePixelRatioF();
    // Measured in device pixels: a 108-wide panel at ratio 2 needs a 216-pixel-wide pixmap.
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    // A change of size, or a move to a screen with another pixel ratio, rebuilds the cache. Any
    // other repaint only copies it.
    if (panel_.size() != pixels || panel_.devicePixelRatio() != dpr) {
        panel_ = QPixmap(pixels);
        panel_.setDevicePixelRatio(dpr);
        // Starts transparent, so the rounded corners and the shadow's edges let the parent show
        // through.
        panel_.fill(Qt::transparent);
        QPainter p(&panel_);
        paintPanel(p);
    }
    QPainter(this).drawPixmap(0, 0, panel_);
}

void LoudnessMeter::paintPanel(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel outline on pixel centres. The bottom `kShadowRoom`
    // pixels are left for the shadow.
    const QRectF panel = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5 - kShadowRoom);
    // Four rounded rectangles, each shifted 2 pixels down and growing by half a pixel per pass.
    // They are filled with 16/255 black and overlap, so the shadow is darkest near the panel's
    // edge.
    for (int i = 1; i <= 4; ++i) {  // a soft drop shadow, 2 down
        QPainterPath shadow;
        shadow.addRoundedRect(panel.translated(0, 2).adjusted(-i / 2.0, -i / 2.0 + 1, i / 2.0, i / 2.0), 10 + i / 2.0,
                              10 + i / 2.0);
        p.fillPath(shadow, QColor(0, 0, 0, 16));
    }
    QPainterPath shape;
    shape.addRoundedRect(panel, 10, 10);
    // 94% opaque, so a little of the preview shows through the panel.
    p.fillPath(shape, Tokens::withAlpha(Theme::surface(), 0.94));
    p.setPen(QPen(Tokens::withAlpha(Theme::sand(), 0.14), 1));
    p.drawPath(shape);
}

}  // namespace brim::views::preview
