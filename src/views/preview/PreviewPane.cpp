/*
 * Builds the preview pane: a canvas above a control strip, the player surface painted as the
 * bottom layer and text, caption, meter and pane layers over it. Zoom changes from canvas gestures
 * or strip buttons reach the strip's label and are stored in the view-state store; canvas geometry
 * reaches the surface as a drawn size in device pixels. The editor observer calls refresh(), which
 * sets the canvas pixels for the aspect, refreshes the strip and keeps the surface active only
 * while the preview is not full-screen. editorGrade adapts the editor into the surface's grade
 * source, and ControlStrip rebuilds its layout into one, two or three rows as its width changes.
 */
#include "views/preview/PreviewPane.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "models/Document.h"
#include "views/Icons.h"
#include "views/Style.h"
#include "views/Theme.h"
#include "views/Tokens.h"
#include "views/ViewState.h"
#include "views/kit/SegmentedPicker.h"
#include "views/preview/PaneLayers.h"

#include "views/preview/TextLayer.h"

#include "views/preview/CaptionLayer.h"
#include "views/preview/LoudnessMeter.h"

namespace brim::views::preview {

namespace {
// The view-state key under which the settled zoom is kept and read back at construction.
const char* const kZoomKey = "preview.zoom";

QToolButton* stripButton(QWidget* parent, const QString& name, const QString& symbol) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(name);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setIcon(Icons::icon(symbol, Tokens::Text::primary(), 14));
    b->setIconSize(QSize(14, 14));
    b->setFocusPolicy(Qt::TabFocus);
    Style::setButtonKind(b, ButtonKind::icon);
    return b;
}
}  // namespace

// ---- PictureLayer

void PictureLayer::paint(QPainter& painter, const CanvasGeometry& geometry) {
    // The painter already carries toArea, so the canvas rectangle starts at the origin.
    surface_.paint(painter, QRectF(QPointF(0, 0), geometry.rect()));
}

QSize drawnSize(const CanvasGeometry& geometry, const QWidget& canvas) {
    // Zoom and the screen's pixel ratio both count: a 400 × 711 rectangle at zoom 2 and ratio 2
    // gives 1600 × 2844.
    const double scale = geometry.zoom * canvas.devicePixelRatioF();
    return {qRound(geometry.rect().width() * scale), qRound(geometry.rect().height() * scale)};
}

GradeSource editorGrade(editor::EditorViewModel& editor) {
    return {[&editor](double t) -> std::optional<std::string> {
                // No visible footage: no key, so the player's frame is drawn ungraded.
                if (!models::hasVisibleFootage(editor.tracks.get())) return std::nullopt;
                return editor.previewFilterKey(t);
            },
            [&editor](double t) { return editor.previewFilterStack(t); },
            [&editor](std::function<void()> changed) {
                // What the key and the chain read besides the time: the
                // segments (added, removed, moved, trimmed, their strength,
                // undone and redone), whether grades show, the preset tried
                // from the library and its strength, and whether footage
                // shows. Each tells once its edit is whole.
                auto subscriptions = std::make_shared<std::vector<editor::Subscription>>();
                // Drops whatever value each signal carries; every one just means changed.
                auto tell = [changed](const auto&) { changed(); };
                subscriptions->push_back(editor.filters.subscribe(tell));
                subscriptions->push_back(editor.filtersVisible.subscribe(tell));
                subscriptions->push_back(editor.previewFilterID.subscribe(tell));
                subscriptions->push_back(editor.previewFilterStrength.subscribe(tell));
                subscriptions->push_back(editor.tracks.subscribe(tell));
                // The vector is shared with the returned subscription; ending it clears the vector
                // and drops the five inner subscriptions.
                return editor::Subscription([subscriptions] { subscriptions->clear(); });
            }};
}

// ---- ControlStrip

ControlStrip::ControlStrip(editor::EditorViewModel& editor, QWidget* parent) : QWidget(parent), editor_(editor) {
    setObjectName("PreviewControls");
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::surfaceRaised());
    setPalette(pal);
    // The height follows the layout's size hint, which changes with the number of rows.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    zoomCluster_ = new QWidget(this);
    zoomCluster_->setObjectName("ZoomCluster");
    auto* zoomRow = new QHBoxLayout(zoomCluster_);
    zoomRow->setContentsMargins(0, 0, 0, 0);
    zoomRow->setSpacing(10);
    auto* buttons = new QWidget(zoomCluster_);
    buttons->setToolTip("Zoom the preview (pinch to zoom)");
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(4);
    zoomOut_ = stripButton(buttons, "Zoom out", "minus.magnifyingglass");
    zoomReset_ = new QToolButton(buttons);
    zoomReset_->setObjectName("Zoom percentage");
    zoomReset_->setFont(Tokens::monospacedDigitFont(Tokens::Type::caption));
    zoomReset_->setFixedWidth(42);
    zoomReset_->setToolTip("Reset preview zoom (or double-click the preview)");
    zoomReset_->setFocusPolicy(Qt::TabFocus);
    Style::setButtonKind(zoomReset_, ButtonKind::icon);
    zoomIn_ = stripButton(buttons, "Zoom in", "plus.magnifyingglass");
    buttonRow->addWidget(zoomOut_);
    buttonRow->addWidget(zoomReset_);
    buttonRow->addWidget(zoomIn_);
    zoomRow->addWidget(buttons);
    timecode_ = new TimecodeLabel(editor_, zoomCluster_);
    zoomRow->addWidget(timecode_);

    transport_ = new TransportControls(editor_, this);

    formatCluster_ = new QWidget(this);
    formatCluster_->setObjectName("FormatCluster");
    auto* formatRow = new QHBoxLayout(formatCluster_);
    formatRow->setContentsMargins(0, 0, 0, 0);
    formatRow->setSpacing(8);
    platform_ = new QComboBox(formatCluster_);
    platform_->setObjectName("Platform");
    platform_->setFixedWidth(108);
    platform_->setToolTip("Platform safe-area overlay (vertical only)");
    for (models::PlatformOverlay p : models::allPlatformOverlays)
        platform_->addItem(QString::fromUtf8(models::rawValue(p).data(), static_cast<int>(models::rawValue(p).size())),
                           static_cast<int>(p));
    platformDim_ = new QGraphicsOpacityEffect(platform_);
    platformDim_->setOpacity(1);
    platform_->setGraphicsEffect(platformDim_);
    std::vector<kit::Segment> segments;
    for (models::AspectRatio a : models::allAspectRatios)
        segments.push_back({QString::fromUtf8(models::rawValue(a).data(), static_cast<int>(models::rawValue(a).size())),
                            static_cast<int>(a)});
    // The picker starts on the editor's current aspect.
    aspect_ = new kit::SegmentedPicker(std::move(segments), static_cast<int>(editor_.aspect.get()), formatCluster_);
    aspect_->setObjectName("Aspect");
    aspect_->setFixedWidth(130);
    aspect_->setToolTip("Aspect ratio / orientation");
    formatRow->addWidget(platform_);
    formatRow->addWidget(aspect_);

    // activated fires only on the user's choice, not on setCurrentIndex, so refresh() never writes
    // back to the editor.
    connect(platform_, &QComboBox::activated, this, [this](int index) {
        editor_.setPlatform(static_cast<models::PlatformOverlay>(platform_->itemData(index).toInt()));
    });
    aspect_->onPicked = [this](int id) { editor_.setAspect(static_cast<models::AspectRatio>(id)); };

    arrange(1);  // the first layout is one row, until the strip is measured
    refresh();
}

double ControlStrip::platformOpacity() const { return platformDim_->opacity(); }

void ControlStrip::showZoom(double settled) { zoomReset_->setText(zoomLabel(settled)); }

void ControlStrip::refresh() {
    const bool vertical = editor_.aspect.get() == models::AspectRatio::vertical;
    {
        const QSignalBlocker block(platform_);
        // findData gives −1 for a platform not in the list, which clears the shown choice.
        const int index = platform_->findData(static_cast<int>(editor_.platform.get()));
        if (index != platform_->currentIndex()) platform_->setCurrentIndex(index);
    }
    platform_->setEnabled(vertical);
    // The overlay is disabled and dimmed unless the aspect is vertical.
    platformDim_->setOpacity(vertical ? 1.0 : 0.4);
    aspect_->setCurrent(static_cast<int>(editor_.aspect.get()));
    transport_->refresh();
    timecode_->refresh();
}

void ControlStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int rows = rowsFor(width());
    // The layout is rebuilt only when the row count changes, not on every resize.
    if (rows != rows_) arrange(rows);
}

int ControlStrip::rowsFor(int width) const {
    if (stripUsesOneRow(width)) return 1;
    // Below 640 the count is found by measurement: zoom cluster 250 and format cluster 246 need 12
    // + 250 + 16 + 246 + 12 = 536, so a 500-wide strip takes three rows.
    const int secondRow = 12 + zoomCluster_->sizeHint().width() + 16 + formatCluster_->sizeHint().width() + 12;
    return width >= secondRow ? 2 : 3;
}

void ControlStrip::arrange(int rows) {
    if (rows == rows_) return;
    rows_ = rows;
    // Deleting a layout leaves its widgets as children of the strip; the new layout takes them.
    delete layout();  // the widgets stay; only their arrangement changes
    if (rows == 1) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(8);
        auto* left = new QHBoxLayout;
        left->setSpacing(10);
        left->addWidget(zoomCluster_);
        left->addStretch(1);
        auto* right = new QHBoxLayout;
        right->setSpacing(8);
        right->addStretch(1);
        right->addWidget(formatCluster_);
        // Equal stretch on both sides keeps the transport centred whatever the clusters' widths.
        row->addLayout(left, 1);
        row->addWidget(transport_, 0, Qt::AlignVCenter);
        row->addLayout(right, 1);
    } else {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 8, 12, 8);
        column->setSpacing(8);
        column->addWidget(transport_, 0, Qt::AlignHCenter);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(zoomCluster_);
        row->addStretch(1);
        // Two rows: zoom and format share the lower row; three: the format cluster gets its own
        // row, right-aligned.
        if (rows == 2) {
            row->addSpacing(8);
            row->addWidget(formatCluster_);
            column->addLayout(row);
        } else {
            column->addLayout(row);
            column->addWidget(formatCluster_, 0, Qt::AlignRight);
        }
    }
    // Tells the parent layout that the strip's height may have changed.
    updateGeometry();
}

// ---- PreviewPane

PreviewPane::PreviewPane(editor::EditorViewModel& editor, playback::Player& player,
                         std::function<void(int, int)> frameSize, QWidget* parent)
    : QWidget(parent), editor_(editor),
      surface_(std::make_unique<PlayerSurface>(player, &editor.clock, editor.scheduler(), editorGrade(editor))),
      observer_(editor, this, [this] { refresh(); }) {
    setObjectName("PreviewPane");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    canvas_ = new PreviewCanvas(this);
    strip_ = new ControlStrip(editor_, this);
    // The canvas takes all spare height; the strip keeps its fixed height.
    column->addWidget(canvas_, 1);
    column->addWidget(strip_);

    // Order 0: the player's picture is the bottom of the stack.
    canvas_->addLayer(LayerOrder::picture, std::make_unique<PictureLayer>(*surface_));
    addTextLayer(*canvas_, editor_, true);

    canvas_->addLayer(LayerOrder::captions, std::make_unique<CaptionLayer>(editor_, canvas_));
    canvas_->setCornerWidget(new LoudnessMeter(editor_));
    // A new frame repaints only the canvas stack, or the whole area while a layer draws outside
    // it.
    surface_->onRedraw = [this] { canvas_->updateStack(); };
    surface_->onFrameSize = std::move(frameSize);
    canvas_->onGeometry = [this](const CanvasGeometry& g) {
        // Each geometry change sends the drawn size, bounded by the canvas pixels.
        surface_->setDrawnSize(drawnSize(g, *canvas_), g.canvasPixels.toSize());
    };
    canvas_->onZoom = [this](const Zoom& z) { zoomChanged(z); };
    canvas_->onBackgroundClick = [this] { editor_.deselectAll(); };
    gizmo_ = addPaneLayers(*canvas_, surface_.get(), editor_, PictureServices::shared());
    connect(strip_->zoomOut(), &QToolButton::clicked, this, [this] { setZoom(zoom().zoomOut()); });
    connect(strip_->zoomReset(), &QToolButton::clicked, this, [this] { setZoom(zoom().reset()); });
    connect(strip_->zoomIn(), &QToolButton::clicked, this, [this] { setZoom(zoom().zoomIn()); });

    Zoom start;
    if (auto* store = ViewStateStore::of(parent))
        if (auto kept = store->number(kZoomKey); kept && std::isfinite(*kept))
            start.settled = std::clamp(*kept, Zoom::minimum, Zoom::maximum);
    // setZoom calls onZoom nowhere, so restoring does not write the value straight back to the
    // store.
    canvas_->setZoom(start);
    strip_->showZoom(start.settled);
    // The first refresh sets the canvas pixels and activates the surface unless the preview is
    // full-screen.
    refresh();
}

// The surface gives up the player's frame handler and time observer before the pane's members go.
PreviewPane::~PreviewPane() { surface_->setActive(false); }

void PreviewPane::setZoom(const Zoom& zoom) {
    // canvas_->setZoom does not call onZoom, so the pane reports the new zoom itself; buttons
    // store it even when unchanged.
    canvas_->setZoom(zoom);
    zoomChanged(canvas_->zoom());
}

void PreviewPane::zoomChanged(const Zoom& zoom) {
    strip_->showZoom(zoom.settled);
    if (auto* store = ViewStateStore::of(this)) store->setNumber(kZoomKey, zoom.settled);
}

void PreviewPane::refresh() {
    canvas_->setCanvasPixels(canvasPixels(editor_.aspect.get()));
    strip_->refresh();
    // While the preview is full-screen this surface stands down; it takes the frame handler back
    // and redraws when full-screen ends.
    surface_->setActive(!editor_.isPreviewFullscreen.get());
}

}  // namespace brim::views::preview
