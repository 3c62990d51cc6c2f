#include "views/preview/FullscreenPreview.h"

#include <QKeyEvent>
#include <QToolButton>

#include "views/Icons.h"
#include "views/Style.h"
#include "views/Tokens.h"
#include "views/preview/PreviewPane.h"

namespace brim::views::preview {

FullscreenPreview::FullscreenPreview(editor::EditorViewModel& editor, playback::Player& player,
                                     std::function<void(int, int)> frameSize, QWidget* parent)
    : QWidget(parent), editor_(editor),
      surface_(std::make_unique<PlayerSurface>(player, &editor.clock, editor.scheduler(), editorGrade(editor))) {
    setObjectName("FullscreenPreview");
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setFocusPolicy(Qt::StrongFocus);

    canvas_ = new PreviewCanvas(this);
    canvas_->setWheelZooms(false);
    canvas_->setCanvasPixels(canvasPixels(editor_.aspect.get()));
    canvas_->addLayer(LayerOrder::picture, std::make_unique<PictureLayer>(*surface_));
    surface_->onRedraw = [this] { canvas_->update(); };
    surface_->onFrameSize = std::move(frameSize);
    canvas_->onGeometry = [this](const CanvasGeometry& g) { surface_->setDrawnSize(drawnSize(g, *canvas_), g.canvasPixels.toSize()); };
    aspect_ = editor_.aspect.subscribe(
        [this](const models::AspectRatio& a) { canvas_->setCanvasPixels(canvasPixels(a)); });

    exit_ = new QToolButton(this);
    exit_->setObjectName("Exit full screen");
    exit_->setText("Exit full screen");
    exit_->setToolTip("Exit full screen (Esc)");
    exit_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    exit_->setIcon(Icons::icon("arrow.down.right.and.arrow.up.left", Tokens::Text::primary(), 16));
    exit_->setIconSize(QSize(16, 16));
    Style::setButtonKind(exit_, ButtonKind::icon);
    connect(exit_, &QToolButton::clicked, this, [this] { editor_.isPreviewFullscreen.set(false); });
    surface_->setActive(true);
}

FullscreenPreview::~FullscreenPreview() { surface_->setActive(false); }

void FullscreenPreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    canvas_->setGeometry(rect());
    exit_->setGeometry(16, 16, 28, 28);
    exit_->raise();
}

void FullscreenPreview::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    setFocus(Qt::OtherFocusReason);
}

void FullscreenPreview::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        editor_.isPreviewFullscreen.set(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace brim::views::preview
