/*
 * Paints the export's own burn-in scene at the playhead under the canvas scale, and lets the user
 * drag the caption block or edit a cue in place. Editor changes only mark the scene dirty; the
 * next paint rebuilds it, and only when the cues, style (position aside), aspect or duration
 * really differ. A drag changes just the style's position, which paint applies as a pixel offset
 * from the position the scene was built with, so no rebuild is needed. While playing, a worker
 * makes the next cue's bitmaps one job at a time, and a generation counter drops results meant for
 * an older scene. A double click opens a line edit over the caption; Return or focus loss commits
 * the draft, and Escape drops it.
 */
#include "views/preview/CaptionLayer.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QTimer>
#include <cmath>

#include "composition/CompositionBuilder.h"
#include "views/Icons.h"
#include "views/Theme.h"
#include "views/Tokens.h"

namespace brim::views::preview {

namespace {

// The inline editor: Return commits, Escape cancels, losing the focus commits.
class CaptionField : public QLineEdit {
public:
    explicit CaptionField(QWidget* parent) : QLineEdit(parent) {}
    // Both hooks call back into the layer, so the destructor empties them before deleting the
    // field.
    std::function<void()> onCommit;
    std::function<void()> onCancel;

protected:
    // The key events are accepted so Escape and Return stop here and do not reach the preview
    // behind the field.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            if (onCancel) onCancel();
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            if (onCommit) onCommit();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
    // Hiding the field inside commitEdit moves the focus away and lands here again. That second
    // call does nothing, because commitEdit has already cleared the edited id.
    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        if (onCommit) onCommit();
    }
};

constexpr double kBadgeOffset = 14;  // points right of and above the block's top-right corner
constexpr int kBadgeGlyph = 10;
// The badge circle's side is the glyph plus padding on both sides: 10 + 2 * 3 = 16 points.
constexpr int kBadgePadding = 3;
constexpr double kDragStart = 1;     // points of movement before a press becomes a drag

}  // namespace

// ownRaster_ is made only when no raster is passed, and raster_ points at whichever one is used.
// ownRaster_ is declared before raster_, so ownRaster_.get() is already set when raster_ reads it.
CaptionLayer::CaptionLayer(editor::EditorViewModel& editor, QWidget* host, std::function<CanvasGeometry()> geometry,
                           render::TextRaster* raster)
    : editor_(editor), host_(host), geometry_(std::move(geometry)),
      ownRaster_(raster ? nullptr : std::make_unique<render::QtTextRaster>()),
      raster_(raster ? raster : ownRaster_.get()), context_(std::make_unique<QObject>()),
      runner_(editor.scheduler(), "caption bitmaps", 1) {
    // The callbacks go to context_, so they stop once the layer and its context_ are destroyed.
    observer_ = std::make_unique<EditorObserver>(editor_, context_.get(), [this] { editorChanged(); });
    clock_ = editor_.clock.time.subscribe([this](const double&) { repaint(); });
}

void CaptionLayer::repaint() {
    // The captions lie inside the canvas: the floating widgets around it stay.
    if (auto* canvas = dynamic_cast<PreviewCanvas*>(host_.data()))
        canvas->updateStack();
    else if (host_)
        host_->update();
}

CaptionLayer::CaptionLayer(editor::EditorViewModel& editor, PreviewCanvas* canvas, render::TextRaster* raster)
    : CaptionLayer(editor, canvas, [canvas] { return canvas->geometryNow(); }, raster) {}

// The runner is drained first, so no completion callback reaches the layer while it is being torn
// down. The hooks are emptied before the delete, so a field losing focus as it dies cannot call
// commitEdit.
CaptionLayer::~CaptionLayer() {
    runner_.drain();
    clock_.reset();
    observer_.reset();
    if (editorField_) {
        auto* field = static_cast<CaptionField*>(editorField_.data());
        field->onCommit = nullptr;
        field->onCancel = nullptr;
        delete field;
    }
}

// Only the field is placed now (its cue, style or text may have moved). The scene itself waits for
// the next paint.
void CaptionLayer::editorChanged() {
    dirty_ = true;
    placeEditor();
    if (host_) host_->update();
}

// The position is zeroed in the compared inputs, so a drag leaves them equal and skips the
// rebuild. builds_ > 0 makes the very first call build even when the inputs match the defaults.
void CaptionLayer::rebuildIfNeeded() {
    if (!dirty_) return;
    dirty_ = false;
    // The export's own request: the shown cues shifted by the sync offset,
    // the style, and the movie's duration, which the key times follow.
    const exporting::ExportRequest request = exporting::ExportRequest::from(editor_.document(), {}, {});
    SceneInputs inputs;
    inputs.cues = request.captions;
    inputs.style = request.style;
    inputs.style.positionX = 0;
    inputs.style.positionY = 0;
    inputs.aspect = request.aspect;
    inputs.T = exporting::movieDuration(request);
    if (builds_ > 0 && inputs == inputs_) return;
    inputs_ = std::move(inputs);
    const composition::CanvasSize canvas = composition::CompositionBuilder::canvasFor(inputs_.aspect);
    scenePixels_ = QSizeF(canvas.width, canvas.height);
    builtPosition_ = QPointF(request.style.positionX, request.style.positionY);
    T_ = inputs_.T;
    scene_ = render::BurnInScene::build(inputs_.cues, request.style, {}, canvas.width, canvas.height, inputs_.aspect,
                                        T_, *raster_);
    ++builds_;
    // What was being made belongs to the old scene.
    ++generation_;
    ahead_.cancel();
    preparing_ = false;
}

// Only one job runs at a time, and only while playing. Each completion starts the next one from
// the current playhead, so the jobs chain.
void CaptionLayer::prepareAhead(double t) {
    if (preparing_ || !editor_.isPlaying.get()) return;
    auto recipe = scene_.nextToMake(t, kPrepareAhead);
    if (!recipe) return;
    preparing_ = true;
    const std::uint64_t generation = generation_;
    const std::size_t entry = recipe->entry;
    ahead_ = runner_.submit(
        "caption bitmaps ahead",
        [recipe = std::move(*recipe), raster = raster_](std::stop_token, const platform::ProgressFn&) {
            return render::BurnInScene::make(recipe, *raster);
        },
        [this, generation, entry](platform::JobResult<std::vector<render::BurnLayer>> result) {
            // A rebuild has already reset preparing_ and cancelled the job, so a stale result must
            // not touch the new scene's state.
            if (generation != generation_) return;  // a new scene; its own preparing went on meanwhile
            preparing_ = false;
            if (!result.succeeded()) return;
            if (scene_.provide(entry, std::move(result.value()))) {
                ++prepared_;
                repaint();  // a cue left out for want of them shows now
            }
            prepareAhead(editor_.clock.time.get());
        });
}

// The offset in scene pixels from the position the layers were built at. For example, positionX
// 0.6, built at 0.5, width 1080 gives 0.1 * 1080 = 108 pixels to the right.
QPointF CaptionLayer::shift() const {
    const models::CaptionStyle& style = editor_.style.get();
    return {(style.positionX - builtPosition_.x()) * scenePixels_.width(),
            (style.positionY - builtPosition_.y()) * scenePixels_.height()};
}

const models::Caption* CaptionLayer::editedCue() const {
    if (!editingID_) return nullptr;
    for (const models::Caption& cue : editor_.captions.get())
        if (cue.id == *editingID_) return &cue;
    return nullptr;
}

// block_ and badge_ are cleared first, so hit tests only see what this paint drew. Nothing is
// drawn while a cue is edited, because the inline field stands in for it.
void CaptionLayer::paint(QPainter& painter, const CanvasGeometry& geometry) {
    rebuildIfNeeded();
    block_ = QRectF();
    badge_.reset();
    if (editedCue() || scene_.empty() || geometry.canvasWidth() <= 0) return;
    const double t = editor_.clock.time.get();
    // While playing, a cue's bitmaps are never made here: the rasteriser with
    // its blurred shadow held the frame a quarter of a second. A cue whose
    // bitmaps the worker has not brought yet (its time came sooner than the
    // worker could make it: a seek, a new scene, a starved worker) is left
    // out of the frames until they come, and asked for first.
    const auto missing = editor_.isPlaying.get() ? render::BurnInScene::Missing::leaveOut
                                                 : render::BurnInScene::Missing::make;
    const render::BurnInScene::Held held = scene_.hold(t, missing);
    const std::vector<const render::BurnLayer*>& layers = held.layers;
    if (held.leftOut > 0) ++leftOut_;
    prepareAhead(t);
    if (layers.empty()) return;
    // Points per canvas pixel. For example, a view 540 points wide over a 1080-pixel canvas gives
    // 0.5.
    const double k = geometry.rect().width() / geometry.canvasWidth();
    const QPointF by = shift();
    painter.save();
    painter.scale(k, k);
    painter.translate(by);
    render::BurnInScene::render(painter, layers, t);
    painter.restore();
    // block_ stays in canvas pixels, already shifted by the offset.
    block_ = blockBox(layers, t, by, captionInset(editor_.style.get()));

    if (editor_.style.get().locked && !block_.isEmpty()) {
        const QPixmap glyph = Icons::pixmap("lock.fill", kBadgeGlyph, Tokens::white(0.75), painter.device()->devicePixelRatioF());
        const double side = kBadgeGlyph + 2 * kBadgePadding;
        // The badge is drawn after restore, in unscaled points, so block_ is multiplied by k. For
        // example, right edge 900 at k 0.5 gives 450 + 14 = 464.
        const QPointF corner(block_.right() * k + kBadgeOffset, block_.top() * k - kBadgeOffset);
        const QRectF badge(corner.x() - side / 2, corner.y() - side / 2, side, side);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.35f));
        painter.drawEllipse(badge);
        painter.drawPixmap(QRectF(badge.center() - QPointF(kBadgeGlyph / 2.0, kBadgeGlyph / 2.0), QSizeF(kBadgeGlyph, kBadgeGlyph)),
                           glyph, QRectF(glyph.rect()));
        painter.restore();
        badge_ = badge;
    }
}

// Any press ends an open edit, even one that misses the block. Returning true claims the press for
// a drag.
bool CaptionLayer::mousePress(QMouseEvent* event, QPointF point, const CanvasGeometry& geometry) {
    if (editingID_) commitEdit();  // a click elsewhere ends an edit, as the focus leaving would
    if (event->button() != Qt::LeftButton || block_.isEmpty() || geometry.canvasWidth() <= 0) return false;
    const double k = geometry.rect().width() / geometry.canvasWidth();
    // The point is in canvas points and block_ is in canvas pixels, so the point is divided by k
    // first.
    if (!block_.contains(point / k)) return false;
    pressPoint_ = point;
    dragging_ = false;
    return true;
}

void CaptionLayer::mouseMove(QMouseEvent*, QPointF point, const CanvasGeometry& geometry) {
    if (!pressPoint_ || geometry.canvasWidth() <= 0) return;
    const QPointF moved = point - *pressPoint_;
    // Once the threshold is passed, dragging_ stays set until release, even if the pointer comes
    // back near the start.
    if (!dragging_ && std::hypot(moved.x(), moved.y()) < kDragStart) return;
    dragging_ = true;
    models::CaptionStyle style = editor_.style.get();
    // A locked style still counts as a drag but does not move.
    if (style.locked) return;
    // The start position is taken on the first moving step, and each later step is measured from
    // it, not from the previous step.
    if (!dragStart_) dragStart_ = QPointF(style.positionX, style.positionY);
    const double k = geometry.rect().width() / geometry.canvasWidth();
    const QPointF to = dragPosition(*dragStart_, moved / k, scenePixels_);
    style.positionX = to.x();
    style.positionY = to.y();
    editor_.setCaptionStyle(style);
    if (host_) host_->update();
}

void CaptionLayer::mouseRelease(QMouseEvent*, QPointF, const CanvasGeometry&) {
    pressPoint_.reset();
    dragStart_.reset();
    dragging_ = false;
}

bool CaptionLayer::mouseDoubleClick(QMouseEvent* event, QPointF point, const CanvasGeometry& geometry) {
    if (event->button() != Qt::LeftButton || block_.isEmpty() || geometry.canvasWidth() <= 0) return false;
    const double k = geometry.rect().width() / geometry.canvasWidth();
    if (!block_.contains(point / k)) return false;
    // The cues under the playhead come from the scene inputs, the same ones that were painted.
    const auto id = cueToEdit(cuesAt(inputs_.cues, editor_.clock.time.get()));
    if (!id) return false;
    beginEditing(*id);
    return true;
}

QLineEdit* CaptionLayer::inlineEditor() const { return editorField_.data(); }

// The field is made once, on the host, and reused for later edits.
void CaptionLayer::beginEditing(const models::Uuid& id) {
    const models::Caption* cue = nullptr;
    for (const models::Caption& c : editor_.captions.get())
        if (c.id == id) cue = &c;
    if (!cue || !host_) return;
    editingID_ = id;
    if (!editorField_) {
        auto* field = new CaptionField(host_);
        field->setObjectName("Caption");
        field->setAccessibleName("Caption");
        field->setAlignment(Qt::AlignCenter);
        field->setFrame(false);
        field->setStyleSheet(QStringLiteral("QLineEdit { color: white; background: %1; border: 1.5px solid %2;"
                                            " border-radius: 6px; padding: 6px 10px; }")
                                 .arg(Tokens::css(QColor::fromRgbF(0, 0, 0, 0.8f)), Tokens::css(Theme::accent())));
        field->onCommit = [this] { commitEdit(); };
        field->onCancel = [this] { cancelEdit(); };
        QObject::connect(field, &QLineEdit::textChanged, field, [this] { placeEditor(); });
        editorField_ = field;
    }
    {
        // The blocker stops textChanged from running placeEditor during setText; the field is
        // placed explicitly just below.
        const QSignalBlocker block(editorField_.data());
        editorField_->setText(QString::fromStdString(cue->text()));
    }
    placeEditor();
    editorField_->show();
    editorField_->raise();
    // The focus goes to the field once it is on screen.
    QTimer::singleShot(0, editorField_.data(), [field = editorField_] {
        if (field && field->isVisible()) field->setFocus(Qt::OtherFocusReason);
    });
    if (host_) host_->update();
}

void CaptionLayer::commitEdit() {
    if (!editingID_) return;
    // The id is cleared before the hide, so the focus-out caused by hiding re-enters here and
    // returns at once. The draft is read before the field is hidden.
    const models::Uuid id = *std::exchange(editingID_, std::nullopt);
    const std::string draft = editorField_ ? editorField_->text().toStdString() : std::string();
    if (editorField_) editorField_->hide();
    for (const models::Caption& cue : editor_.captions.get())
        if (cue.id == id) {
            // The text is changed only when the cue still exists and commitChangesText accepts the
            // draft.
            if (commitChangesText(draft, cue.text())) editor_.editCaptionText(id, draft);
            break;
        }
    if (host_) host_->update();
}

void CaptionLayer::cancelEdit() {
    if (!editingID_) return;
    editingID_.reset();
    if (editorField_) editorField_->hide();
    if (host_) host_->update();
}

// The field is centred on the style's position, mapped from canvas points into the host, with a
// font sized from k and the style's font size.
void CaptionLayer::placeEditor() {
    if (!editorField_) return;
    const models::Caption* cue = editedCue();
    if (!cue || !geometry_) {
        // An edited cue that went away (deleted, undone) hides the editor;
        // it shows again with its draft if the cue comes back.
        if (editorField_->isVisible()) editorField_->hide();
        return;
    }
    const CanvasGeometry g = geometry_();
    // A zero-width canvas leaves the field where it was, without hiding it.
    if (g.canvasWidth() <= 0) return;
    const double k = g.rect().width() / g.canvasWidth();
    const models::CaptionStyle& style = editor_.style.get();
    QFont font = editorField_->font();
    font.setBold(true);
    font.setPixelSize(static_cast<int>(std::lround(editorFontSize(k, style.fontSize))));
    editorField_->setFont(font);
    const QFontMetricsF metrics(font);
    const double maxWidth = 0.9 * g.rect().width() * g.zoom;
    // The field is the text's advance plus the stylesheet's 10px padding on each side plus 24. It
    // is at least 80 and at most 90% of the zoomed view width. For example, an advance of 200
    // gives 244.
    const double width = std::min(maxWidth, std::max(metrics.horizontalAdvance(editorField_->text()) + 2 * 10 + 24, 80.0));
    // The height is the font height plus the 6px padding and the 1.5px border on both sides.
    const double height = metrics.height() + 2 * 6 + 3;
    const QPointF centre =
        g.toArea.map(QPointF(style.positionX * g.canvasPixels.width() * k, style.positionY * g.canvasPixels.height() * k));
    editorField_->setGeometry(QRectF(centre.x() - width / 2, centre.y() - height / 2, width, height).toRect());
    if (!editorField_->isVisible()) editorField_->show();
}

}  // namespace brim::views::preview
