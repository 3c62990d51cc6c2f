/*
 * Builds the full-screen preview: a PreviewCanvas filling the window, drawn through its own
 * PlayerSurface, with a click-to-play layer, image clips, captions and titles, and over it an exit
 * button and a transport bar. Pointer moves seen by event filters feed ChromeVisibility, whose
 * onChange toggles mouse transparency and runs the opacity animations. FullscreenControls follows
 * the clock through a subscription and scrubs the editor when the slider is moved, using
 * following_ to tell the two apart. Both fadingOut and the destructor deactivate the surface and
 * drop the chrome callback.
 */
#include "views/preview/FullscreenPreview.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QSlider>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "views/Icons.h"
#include "views/Style.h"
#include "views/Theme.h"
#include "views/Tokens.h"
#include "views/preview/CaptionLayer.h"
#include "views/preview/ImageClipsLayer.h"
#include "views/preview/PaneLayers.h"
#include "views/preview/PreviewPane.h"
#include "views/preview/TextLayer.h"
#include "views/preview/Transport.h"
#include "views/widgets/Timecode.h"

namespace brim::views::preview {

namespace {

// The distance, in points, of the exit button and the transport bar from the window's edges.
constexpr int kChromeInset = 24;
constexpr int kExitIcon = 15;
constexpr int kExitInset = 10;
constexpr double kClickTravel = 4;  // points a click may travel and still play or pause


// The frosted plates the chrome sits on.
QColor chromePlate() { return Tokens::withAlpha(Theme::surfaceRaised(), 0.82); }

// The exit button: its symbol on a round plate.
class ExitButton : public QToolButton {
public:
    explicit ExitButton(QWidget* parent) : QToolButton(parent) {
        setObjectName("Exit full screen");
        setText("Exit full screen");
        setToolTip("Exit full screen (Esc)");
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        // The button is 15 + 2 × 10 = 35 points square, with the icon inset 10 on every side.
        const int side = kExitIcon + 2 * kExitInset;
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Tokens::Fill::stroke(), 1));
        // Under the pointer the plate becomes more opaque than the usual chrome plate.
        p.setBrush(underMouse() ? Tokens::withAlpha(Theme::surfaceRaised(), 0.95) : chromePlate());
        // The half-pixel inset keeps the whole 1 px stroke inside the widget's rectangle.
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        const QPixmap icon = Icons::icon("arrow.down.right.and.arrow.up.left", Tokens::Text::primary(), kExitIcon)
                                 .pixmap(QSize(kExitIcon, kExitIcon), devicePixelRatioF());
        p.drawPixmap(QRect(kExitInset, kExitInset, kExitIcon, kExitIcon), icon);
        // The focus ring is drawn one pixel in, over the plate.
        if (hasFocus()) {
            p.setPen(QPen(Tokens::Focus::color(), Tokens::Focus::width));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    }
};

// Below every other layer: a click that nothing above takes plays or
// pauses (on release, so a press that wanders off does nothing).
class PlayOnClickLayer : public CanvasLayer {
public:
    explicit PlayOnClickLayer(editor::EditorViewModel& editor) : editor_(editor) {}
    void paint(QPainter&, const CanvasGeometry&) override {}
    bool mousePress(QMouseEvent* event, QPointF at, const CanvasGeometry&) override {
        if (event->button() != Qt::LeftButton) return false;
        // Takes the press and keeps its point, so the release can measure how far the pointer
        // travelled.
        pressed_ = at;
        return true;
    }
    void mouseRelease(QMouseEvent*, QPointF at, const CanvasGeometry& g) override {
        // The travel is multiplied by the zoom so that the 4-point limit applies on screen. For
        // example, 2 canvas units at zoom 2.5 is 5 points, which is too far, so nothing is
        // toggled.
        const QPointF travel = (at - pressed_) * g.zoom;
        if (std::hypot(travel.x(), travel.y()) <= kClickTravel) editor_.togglePlay();
    }
    bool mouseDoubleClick(QMouseEvent* event, QPointF, const CanvasGeometry&) override {
        // The second click of a quick pair is a click of its own.
        if (event->button() != Qt::LeftButton) return false;
        editor_.togglePlay();
        return true;
    }

private:
    editor::EditorViewModel& editor_;
    QPointF pressed_;
};

// Draws another layer and takes no pointer input.
class PaintOnlyLayer : public CanvasLayer {
public:
    // Owns the wrapped layer and forwards only painting and the two clipping queries; no pointer
    // handler is overridden.
    explicit PaintOnlyLayer(std::unique_ptr<CanvasLayer> inner) : inner_(std::move(inner)) {}
    void paint(QPainter& painter, const CanvasGeometry& geometry) override { inner_->paint(painter, geometry); }
    bool clipsToCanvas() const override { return inner_->clipsToCanvas(); }
    bool drawsOutsideCanvas() const override { return inner_->drawsOutsideCanvas(); }

private:
    std::unique_ptr<CanvasLayer> inner_;
};

}  // namespace

CanvasFit fullscreenFit(QSizeF area, QSizeF canvas) {
    // An empty canvas gets a default fit rather than a division by zero.
    if (canvas.isEmpty()) return {};
    const double W = area.width(), H = area.height();
    // 32 points of margin across, and 96 for the transport plus 32 down; the floor of 1 keeps the
    // scale positive in tiny windows. For example, area 1920×1080 with canvas 1080×1920 gives
    // min(1888/1080, 952/1920) ≈ 0.496, so the canvas is drawn about 535.5×952 at (692.25, 64).
    const double s = std::min(std::max(W - 32, 1.0) / canvas.width(), std::max(H - 96 - 32, 1.0) / canvas.height());
    const double w = canvas.width() * s, h = canvas.height() * s;
    return {s, QRectF((W - w) / 2, (H - h) / 2, w, h)};
}

// A NaN or infinite duration counts as 0. The 0.1 floor keeps the slider's range non-empty:
// duration 0 gives an end of 0.1 s, which is 100 on the millisecond slider.
double fullscreenSliderEnd(double duration) { return std::max(std::isfinite(duration) ? duration : 0.0, 0.1); }

FullscreenLayers addFullscreenLayers(PreviewCanvas& canvas, editor::EditorViewModel& editor) {
    FullscreenLayers layers;
    // Every image clip is drawn: full screen has no gizmo proxy to skip.
    const auto services = PictureServices::shared();
    // Image clips are added only when both shared services exist.
    if (services.stills && services.images)
        canvas.addLayer(LayerOrder::imageClips,
                        std::make_unique<ImageClipsLayer>(editor, *services.stills, *services.images,
                                                          [c = &canvas] { c->updateStack(); }));
    // Captions as in the pane, drawn only: full screen is for watching, and
    // a click there plays or pauses.
    canvas.addLayer(LayerOrder::captions,
                    std::make_unique<PaintOnlyLayer>(std::make_unique<CaptionLayer>(editor, &canvas)));
    // The title layer's pointer is kept so that textLayer() can return it.
    layers.text = addTextLayer(canvas, editor, false);
    return layers;
}

// ---- FullscreenControls

FullscreenControls::FullscreenControls(editor::EditorViewModel& editor, ChromeVisibility& chrome, QWidget* parent)
    : QWidget(parent), editor_(editor), chrome_(chrome), observer_(editor, this, [this] { refresh(); }) {
    setObjectName("FullscreenControls");
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(16);
    previous_ = transportButton(this, "Previous frame", "backward.frame.fill", "Previous frame", 14);
    play_ = transportButton(this, "Play", "play.fill", "Play / pause (Space)", 16);
    // A fixed width keeps the row from shifting when the button switches between Play and Pause.
    play_->setFixedWidth(18 + 8);
    next_ = transportButton(this, "Next frame", "forward.frame.fill", "Next frame", 14);
    time_ = new QLabel(this);
    time_->setObjectName("FullscreenTime");
    time_->setFont(Tokens::monospacedDigitFont(Tokens::Type::caption));
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName("FullscreenSlider");
    slider_->setMinimumWidth(200);
    slider_->setFocusPolicy(Qt::NoFocus);  // the arrows stay the editor's frame steps
    duration_ = new QLabel(this);
    duration_->setObjectName("FullscreenDuration");
    duration_->setFont(Tokens::monospacedDigitFont(Tokens::Type::caption));
    // The duration label uses the secondary text colour, set through its palette.
    QPalette secondary = duration_->palette();
    secondary.setColor(QPalette::WindowText, Tokens::Text::secondary());
    duration_->setPalette(secondary);
    for (QWidget* w : {static_cast<QWidget*>(previous_), static_cast<QWidget*>(play_), static_cast<QWidget*>(next_),
                       static_cast<QWidget*>(time_)})
        row->addWidget(w, 0, Qt::AlignVCenter);
    // Only the slider has a stretch factor, so it takes whatever width the four fixed widgets and
    // the duration label leave.
    row->addWidget(slider_, 1, Qt::AlignVCenter);
    row->addWidget(duration_, 0, Qt::AlignVCenter);

    connect(previous_, &QToolButton::clicked, this, [this] { editor_.stepFrame(-1); });
    connect(play_, &QToolButton::clicked, this, [this] { editor_.togglePlay(); });
    connect(next_, &QToolButton::clicked, this, [this] { editor_.stepFrame(1); });
    // A drag pauses and keeps the chrome up; playback does not resume after.
    connect(slider_, &QSlider::sliderPressed, this, [this] {
        // Pausing first means the scrubs that follow the drag are not overtaken by playback.
        editor_.pause();
        chrome_.hold();
    });
    // Releasing the drag schedules the hide afresh and leaves playback paused.
    connect(slider_, &QSlider::sliderReleased, this, [this] { chrome_.release(); });
    connect(slider_, &QSlider::valueChanged, this, [this](int ms) {
        // The slider holds whole milliseconds, so 1500 scrubs to 1.5 s. Values set by followClock
        // or refresh are skipped; otherwise each clock update would scrub the editor back to where
        // it already is.
        if (!following_) editor_.scrub(ms / 1000.0);
    });
    // Every clock update moves the time label and the slider's handle.
    clock_ = editor_.clock.time.subscribe([this](const double& t) { followClock(t); });
    // Sets the icon, the range, the duration and the handle once before any change arrives.
    refresh();
}

void FullscreenControls::followClock(double t) {
    const double end = editor_.duration.get();
    time_->setText(timecode(t));
    following_ = true;
    // t is capped at the duration, clamped into 0 to the slider end and turned into milliseconds.
    // For example, t 12.3456 with duration 10 gives 10000, and a negative t gives 0.
    slider_->setValue(static_cast<int>(std::lround(std::clamp(std::min(t, end), 0.0, fullscreenSliderEnd(end)) * 1000)));
    following_ = false;
}

void FullscreenControls::refresh() {
    const bool playing = editor_.isPlaying.get();
    // The property is null until the first call. That forces the icon to be set once, even though
    // shownPlaying_ starts false and would match a paused editor.
    if (playing != shownPlaying_ || play_->property("symbolSet").isNull()) {
        shownPlaying_ = playing;
        play_->setIcon(Icons::icon(playing ? "pause.fill" : "play.fill", Tokens::Text::primary(), 16));
        play_->setText(playing ? "Pause" : "Play");
        play_->setProperty("symbolSet", true);
    }
    const double end = editor_.duration.get();
    following_ = true;
    // Changing the range can clamp the slider's value and emit valueChanged, so it is guarded like
    // a clock update.
    slider_->setRange(0, static_cast<int>(std::lround(fullscreenSliderEnd(end) * 1000)));
    following_ = false;
    // A negative duration is shown as 0.
    duration_->setText(timecode(std::max(end, 0.0)));
    // After the range changes, the handle is placed again for the current playhead.
    followClock(editor_.clock.time.get());
}

void FullscreenControls::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Tokens::Fill::stroke(), 1));
    p.setBrush(chromePlate());
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A corner radius of half the height gives the bar round ends.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

// ---- FullscreenPreview

FullscreenPreview::FullscreenPreview(editor::EditorViewModel& editor, playback::Player& player,
                                     std::function<void(int, int)> frameSize, QWidget* parent)
    : QWidget(parent), editor_(editor),
      surface_(std::make_unique<PlayerSurface>(player, &editor.clock, editor.scheduler(), editorGrade(editor))),
      chrome_(std::make_unique<ChromeVisibility>(editor.scheduler())) {
    setObjectName("FullscreenPreview");
    // The window behind the fitted canvas is filled black.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setFocusPolicy(Qt::StrongFocus);
    // It takes the focus for Escape; a ring around the whole window's
    // content would only show as a line along its edge.
    Style::setShowsFocusRing(this, false);

    canvas_ = new PreviewCanvas(this);
    // The wheel does not zoom here; the fit alone decides the scale.
    canvas_->setWheelZooms(false);
    canvas_->setFit(fullscreenFit);
    canvas_->setCanvasPixels(canvasPixels(editor_.aspect.get()));
    canvas_->addLayer(LayerOrder::picture, std::make_unique<PictureLayer>(*surface_));
    canvas_->addLayer(LayerOrder::picture, std::make_unique<PlayOnClickLayer>(editor_));
    layers_ = addFullscreenLayers(*canvas_, editor_);
    // Each redraw the surface asks for repaints the canvas stack.
    surface_->onRedraw = [this] { canvas_->updateStack(); };
    surface_->onFrameSize = std::move(frameSize);
    // Each geometry change tells the surface the size it is drawn at and the canvas's pixel size.
    canvas_->onGeometry = [this](const CanvasGeometry& g) {
        surface_->setDrawnSize(drawnSize(g, *canvas_), g.canvasPixels.toSize());
    };
    // A new aspect ratio resizes the canvas in pixels, and the fit follows.
    aspect_ = editor_.aspect.subscribe(
        [this](const models::AspectRatio& a) { canvas_->setCanvasPixels(canvasPixels(a)); });

    exit_ = new ExitButton(this);
    // The exit button only clears the editor's full-screen flag, just as Escape does.
    connect(exit_, &QToolButton::clicked, this, [this] { editor_.isPreviewFullscreen.set(false); });
    controls_ = new FullscreenControls(editor_, *chrome_, this);
    // Each opacity effect is parented to the widget it fades and starts opaque, matching the
    // chrome's shown state at construction.
    exitFade_ = new QGraphicsOpacityEffect(exit_);
    exitFade_->setOpacity(1);
    exit_->setGraphicsEffect(exitFade_);
    controlsFade_ = new QGraphicsOpacityEffect(controls_);
    controlsFade_->setOpacity(1);
    controls_->setGraphicsEffect(controlsFade_);
    // One 250 ms animation per effect, each parented to its effect, so chromeChanged can stop and
    // restart it.
    for (auto* effect : {exitFade_, controlsFade_}) {
        auto* animation = new QPropertyAnimation(effect, "opacity", effect);
        animation->setDuration(static_cast<int>(ChromeVisibility::fade * 1000));
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        (effect == exitFade_ ? exitAnimation_ : controlsAnimation_) = animation;
    }

    // This runs after the canvas, the exit button and the transport bar exist, because only
    // children present now get the filter and mouse tracking.
    watchPointer(this);
    // Set before activity(); since the chrome starts shown, that call schedules the hide without
    // calling onChange.
    chrome_->onChange = [this](bool shown) { chromeChanged(shown); };
    surface_->setActive(true);
    // Shown on entry; hidden 2.5 s later unless the pointer moves.
    chrome_->activity();
}

FullscreenPreview::~FullscreenPreview() {
    // The callback is dropped first, so nothing reaches the animations or widgets while the
    // preview is being torn down.
    chrome_->onChange = nullptr;
    surface_->setActive(false);
}

void FullscreenPreview::watchPointer(QWidget* widget) {
    widget->setMouseTracking(true);
    widget->installEventFilter(this);
    // findChildren searches the whole subtree, so the transport's buttons and slider report moves
    // too.
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        child->setMouseTracking(true);
        child->installEventFilter(this);
    }
}

bool FullscreenPreview::eventFilter(QObject* watched, QEvent* event) {
    // While the preview itself is transparent to the mouse, pointer moves do not bring the chrome
    // back. The event always continues to its widget.
    if (event->type() == QEvent::MouseMove && !testAttribute(Qt::WA_TransparentForMouseEvents)) chrome_->activity();
    return QWidget::eventFilter(watched, event);
}

// Both plates fade together, so the exit button's opacity stands for the whole chrome.
double FullscreenPreview::chromeOpacity() const { return exitFade_->opacity(); }

void FullscreenPreview::chromeChanged(bool shown) {
    // Hidden chrome takes no clicks: they reach the picture (play / pause).
    for (QWidget* w : {static_cast<QWidget*>(exit_), static_cast<QWidget*>(controls_)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    // One animation per plate, turned round from where it stands when the
    // chrome changes its mind half-way.
    for (QPropertyAnimation* animation : {exitAnimation_, controlsAnimation_}) {
        animation->stop();
        // The start value is read from the effect's current opacity, so a reversal continues from
        // where the fade stands. For example, a fade-out at 0.4 that is reversed runs from 0.4 to
        // 1 over the full 250 ms.
        animation->setStartValue(static_cast<QGraphicsOpacityEffect*>(animation->targetObject())->opacity());
        animation->setEndValue(shown ? 1.0 : 0.0);
        animation->start();
    }
}

void FullscreenPreview::fadingOut() {
    // Stops the surface before the widget goes, and from then on chrome changes no longer animate
    // anything.
    surface_->setActive(false);
    chrome_->onChange = nullptr;
}

void FullscreenPreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The canvas covers the whole widget; the chrome sits on top of it.
    canvas_->setGeometry(rect());
    const QRect inner = rect().adjusted(kChromeInset, kChromeInset, -kChromeInset, -kChromeInset);
    // QRect::right() is the last pixel inside, so +1 gives the edge. For a 1920-wide window,
    // inner.right() is 1895 and the button's x is 1896 − 35 = 1861.
    exit_->move(inner.right() + 1 - exit_->width(), inner.top());
    const QSize hint = controls_->sizeHint();
    // The bar is as wide as the inner area up to 680, never negative. For a 1920-wide window the
    // inner width 1872 gives 680 at x = 24 + (1872 − 680) / 2 = 620.
    const int width = std::max(std::min(inner.width(), FullscreenControls::maximumWidth), 0);
    controls_->setGeometry(inner.left() + (inner.width() - width) / 2, inner.bottom() + 1 - hint.height(), width,
                           hint.height());
    // Raised above the canvas, which was created before both.
    exit_->raise();
    controls_->raise();
}

void FullscreenPreview::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Takes the focus on showing so that Escape reaches keyPressEvent.
    setFocus(Qt::OtherFocusReason);
}

void FullscreenPreview::keyPressEvent(QKeyEvent* event) {
    // Only a bare Escape leaves; other keys, and Escape with modifiers, go to QWidget.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        editor_.isPreviewFullscreen.set(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace brim::views::preview
