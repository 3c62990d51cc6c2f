/*
 * Draws the text overlays over the preview canvas and, when interactive, lets the user select,
 * move, scale, turn and retype them in place. A Mark is built for each visible overlay on every
 * paint and press, its bitmap coming through CachingTextRaster, which keeps one bitmap per overlay
 * id and drops those not requested since the previous sweep. Pointer events are hit-tested here
 * against turned frames and handles, then handed to the TextLayerController built over the same
 * port. A double-click opens an InlineTextEditor over the title, with a ClickCatcher beneath it
 * over the host. Done, Ctrl+Return, Escape, a focus loss or a click on the catcher end the edit,
 * always through closeEditor.
 */
#include "views/preview/TextLayer.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "render/BurnIn.h"
#include "views/Icons.h"
#include "views/Style.h"
#include "views/Theme.h"
#include "views/Tokens.h"
#include "views/preview/TextGestureMath.h"

namespace brim::views::preview {

namespace tg = text_gesture;

namespace {

// What a title's bitmap does not depend on, reset, so a title that moves,
// turns or changes its time draws from the bitmap it has.
models::TextOverlay bitmapLook(const models::TextOverlay& o) {
    // The fields reset below are given fixed values in the copy, so two overlays that differ only
    // in them compare equal in the cache's look check.
    models::TextOverlay look = o;
    look.id = models::Uuid();
    look.start = look.end = 0;
    look.lane = 0;
    look.textOpacity = 1;
    look.positionX = look.positionY = 0;
    look.rotation = 0;
    look.fadeIn = look.fadeOut = 0;
    look.locked = false;
    look.groupID.reset();
    return look;
}

// Invisible, over the whole canvas while a title is edited: a click on it
// ends the edit.
class ClickCatcher : public QWidget {
public:
    ClickCatcher(QWidget* parent, std::function<void()> onClick) : QWidget(parent), onClick_(std::move(onClick)) {
        setObjectName("TextEditClickCatcher");
        // No background is painted, so the catcher stays invisible over the canvas.
        setAttribute(Qt::WA_NoSystemBackground);
        // It takes no focus, so a click on it leaves the keyboard with the editor's text until the
        // handler runs.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // The press is accepted so it does not reach the canvas underneath and start a gesture
        // there.
        event->accept();
        if (onClick_) onClick_();
    }

private:
    std::function<void()> onClick_;
};

// 8 points is wider than the 6-point radius of a drawn handle, so a press just outside the disc
// still counts.
constexpr double kHandleHitRadius = 8;   // points; the handles are 12 across
constexpr double kEditorPadding = 6;
constexpr int kEditorRowGap = 5;

}  // namespace

// ---- CachingTextRaster

std::optional<render::TextBitmap> CachingTextRaster::caption(const std::string& text,
                                                             const models::CaptionStyle& style, int canvasWidth,
                                                             std::optional<models::RGBAColor> fill) {
    // Captions go straight to the inner raster and are not cached.
    return inner_.caption(text, style, canvasWidth, fill);
}

std::optional<render::TextBitmap> CachingTextRaster::overlay(const models::TextOverlay& overlay, int canvasWidth,
                                                             int referenceWidth) {
    models::TextOverlay look = bitmapLook(overlay);
    auto it = entries_.find(overlay.id);
    // A hit needs the same id, both widths and an equal look; marking it used keeps it through the
    // next sweep.
    if (it != entries_.end() && it->second.canvasWidth == canvasWidth && it->second.referenceWidth == referenceWidth &&
        it->second.look == look) {
        it->second.used = true;
        return it->second.bitmap;
    }
    ++misses_;
    // The inner raster's result is stored even when it is empty, so a failed title is not
    // rasterised again until its look or widths change.
    Entry entry{std::move(look), canvasWidth, referenceWidth, inner_.overlay(overlay, canvasWidth, referenceWidth),
                true};
    // operator[] creates the id's slot or replaces a stale entry in place.
    auto& slot = entries_[overlay.id];
    slot = std::move(entry);
    return slot.bitmap;
}

void CachingTextRaster::sweep() {
    // Entries not requested since the last sweep are dropped, and the rest are marked unused for
    // the next round. Since paint sweeps once per paint, a title not drawn in one paint loses its
    // bitmap.
    std::erase_if(entries_, [](const auto& e) { return !e.second.used; });
    for (auto& [id, e] : entries_) e.used = false;
}

// ---- InlineTextEditor

InlineTextEditor::InlineTextEditor(QWidget* parent, QSizeF textSize, double fontPoints) : QWidget(parent) {
    setObjectName("InlineTextEditor");
    setAttribute(Qt::WA_TranslucentBackground);
    text_ = new QPlainTextEdit(this);
    text_->setObjectName("InlineText");
    text_->setFrameShape(QFrame::NoFrame);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The font size is rounded to whole points.
    text_->setFont(Tokens::font(static_cast<int>(std::lround(fontPoints)), QFont::DemiBold));
    QPalette pal = text_->palette();
    // A transparent base and an unfilled viewport let the dark plate painted in paintEvent show
    // through the text area.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, Qt::white);
    text_->setPalette(pal);
    text_->viewport()->setAutoFillBackground(false);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The filter lets eventFilter see the text's keys and its focus loss before the text widget
    // does.
    text_->installEventFilter(this);

    hint_ = new QLabel("esc to cancel", this);
    hint_->setFont(Tokens::font(9));
    QPalette hintPal = hint_->palette();
    hintPal.setColor(QPalette::WindowText, Tokens::white(0.5));
    hint_->setPalette(hintPal);
    done_ = new QPushButton("Done", this);
    done_->setObjectName("Done");
    done_->setToolTip("Done (Ctrl+Return)");
    done_->setFocusPolicy(Qt::NoFocus);  // pressing it must not end the edit as a focus loss first
    done_->setFont(Tokens::font(Tokens::Type::caption));
    Style::setButtonKind(done_, ButtonKind::primary);
    connect(done_, &QPushButton::clicked, this, [this] { call(onCommit); });

    // Layout example: a 240×48 text area with 6 padding gives a 252×60 plate, with the text inset
    // 6 on each side.
    const int tw = static_cast<int>(std::ceil(textSize.width()));
    const int th = static_cast<int>(std::ceil(textSize.height()));
    const int pad = static_cast<int>(kEditorPadding);
    plate_ = QRect(0, 0, tw + 2 * pad, th + 2 * pad);
    text_->setGeometry(pad, pad, tw, th);
    const QSize doneSize(std::max(done_->sizeHint().width(), 48), Tokens::Size::smallControl);
    const QSize hintSize = hint_->sizeHint();
    // QRect::bottom() is one less than y + height, so for a 60-high plate the row starts at 60 + 5
    // + 3 = 68; the 3 leaves room for the pill's top margin.
    const int rowY = plate_.bottom() + 1 + kEditorRowGap + 3;  // room for the row's pill
    const int rowH = std::max(doneSize.height(), hintSize.height());
    // "Done" sits 2 inside the plate's right edge and the hint 8 to its left, both centred
    // vertically in the row.
    done_->setGeometry(plate_.right() - 2 - doneSize.width(), rowY + (rowH - doneSize.height()) / 2, doneSize.width(),
                       doneSize.height());
    hint_->setGeometry(done_->x() - 8 - hintSize.width(), rowY + (rowH - hintSize.height()) / 2, hintSize.width(),
                       hintSize.height());
    // The 3 below the row matches the pill's bottom margin in paintEvent.
    resize(plate_.width(), rowY + rowH + 3);
}

void InlineTextEditor::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A half-pixel inset keeps the 1-pixel outline inside the widget and on pixel centres.
    const QRectF r = QRectF(plate_).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(QColor(0, 0, 0, 217));  // black at 0.85
    p.setPen(QPen(Theme::accent(), 1));
    p.drawRoundedRect(r, 6, 6);
    // The hint and "Done" stand on a dark pill of their own, so they read
    // over any picture.
    const QRectF row = QRectF(hint_->geometry().united(done_->geometry())).adjusted(-8, -3, 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 170));
    // A radius of half the height gives the pill fully round ends.
    p.drawRoundedRect(row, row.height() / 2, row.height() / 2);
}

void InlineTextEditor::call(const std::function<void()>& handler) {
    // A copy: ending the edit clears the handlers while one of them runs.
    if (auto run = handler) run();
}

bool InlineTextEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == text_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Only Ctrl+Return or Ctrl+Enter commits; a plain Return falls through and inserts a new
        // line.
        if (enter && (key->modifiers() & Qt::ControlModifier)) {
            call(onCommit);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            call(onCancel);
            return true;
        }
    }
    if (watched == text_ && event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // The text's own context menu takes the focus for a moment.
        if (reason != Qt::PopupFocusReason) call(onCommit);
    }
    // Every event still goes on to the base handler; only the commit and cancel keys are consumed
    // above.
    return QWidget::eventFilter(watched, event);
}

// ---- TextLayer

TextLayer::TextLayer(std::unique_ptr<TextEditorPort> editor, PreviewCanvas& host, bool interactive,
                     render::TextRaster* raster)
    : port_(std::move(editor)), host_(host), interactive_(interactive),
      ownRaster_(raster ? nullptr : std::make_unique<render::QtTextRaster>()),
      cache_(raster ? *raster : *ownRaster_), controller_(*port_) {}

// commitEdit does nothing when no edit is open.
TextLayer::~TextLayer() {
    // The edit ends with the layer: what was typed is kept.
    commitEdit();
}

void TextLayer::watch(editor::EditorViewModel& editor) {
    // Each call replaces the context object and the observer, so editor changes reach refresh
    // through the newest observer.
    context_ = std::make_unique<QObject>();
    observer_ = std::make_unique<EditorObserver>(editor, context_.get(), [this] { refresh(); });
    clock_ = editor.clock.time.subscribe([this](const double&) { host_.updateStack(); });
}

void TextLayer::refresh() {
    // An edited title removed from the document cancels the edit rather than committing to a
    // missing overlay.
    if (const auto& id = controller_.editingID(); id && !port_->overlay(*id)) {
        cancelEdit();  // the title went away meanwhile
    }
    // The editor follows the title when it moves or the canvas changes.
    placeEditor();
    host_.update();
}

std::vector<TextLayer::Mark> TextLayer::marks(const CanvasGeometry& g) {
    std::vector<Mark> out;
    // k is canvas points per canvas pixel: a 360-point-wide rect over a 1080-pixel canvas gives k
    // = 1/3.
    const double k = g.rect().width() / std::max(g.canvasWidth(), 1.0);
    const int W = static_cast<int>(std::lround(g.canvasPixels.width()));
    const int H = static_cast<int>(std::lround(g.canvasPixels.height()));
    const auto aspect = port_->aspect();
    const double T = port_->movieLength();
    const int reference = render::overlayReferenceWidth(aspect);
    const auto& editing = controller_.editingID();
    for (const auto& o : controller_.visible()) {
        // The title being edited is neither drawn nor hit-tested, so the inline editor stands in
        // for it.
        if (editing && o.id == *editing) continue;
        auto layer = render::overlayLayer(o, W, H, aspect, T, cache_);
        // An overlay for which overlayLayer returns nothing gets no mark, so it cannot be drawn or
        // clicked.
        if (!layer) continue;
        const int P = render::overlayMetrics(o, W, reference).outerPadding;
        const QPointF centre(g.rect().width() * o.positionX, g.rect().height() * o.positionY);
        Mark m;
        m.frame = tg::markFrame(QSizeF(layer->image.size()), P, k, centre);
        // Selection shows only on an interactive layer, so a passive one never draws chrome or
        // handles.
        m.selected = interactive_ && port_->isSelected(o.id);
        m.overlay = o;
        m.layer = std::move(*layer);
        out.push_back(std::move(m));
    }
    return out;
}

bool TextLayer::drawsOutsideCanvas() const {
    if (!interactive_) return false;
    // Once chrome has been drawn, the outside area must still be repainted in order to erase it
    // after the selection ends.
    if (chromeDrawn_) return true;  // it may have to go
    for (const auto& o : port_->overlaysAt(port_->time()))
        if (port_->isSelected(o.id)) return true;
    return false;
}

void TextLayer::paint(QPainter& painter, const CanvasGeometry& g) {
    const auto shown = marks(g);
    // This is recorded on every paint for drawsOutsideCanvas to read.
    chromeDrawn_ = interactive_ && std::any_of(shown.begin(), shown.end(), [](const Mark& m) { return m.selected; });
    const double t = port_->time();
    const double k = g.rect().width() / std::max(g.canvasWidth(), 1.0);
    const QRectF canvas(QPointF(0, 0), g.rect());
    painter.save();
    // Only the titles are clipped to the canvas; the chrome is drawn after restore, so its handles
    // can stand outside the canvas.
    painter.setClipRect(canvas, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Marks are drawn in visible order, so a later title covers an earlier one, which is why hit
    // tests run in reverse.
    for (const Mark& m : shown) render::drawBurnLayer(painter, m.layer, t, k);
    painter.restore();
    // The sweep runs after the marks are built, so every bitmap drawn this paint survives it.
    cache_.sweep();
    placeEditor();  // the zoom or the area may have changed

    if (interactive_) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        for (const Mark& m : shown) {
            if (!m.selected) continue;
            painter.save();
            // Translating to the frame's centre and turning with the title lets the
            // centre-relative helpers below be used unturned.
            painter.translate(m.frame.center());
            painter.rotate(m.overlay.rotation);
            const QSizeF size = m.frame.size();
            QPen dashed(Theme::accent(), 1.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
            // QPen measures dashes in line widths, so 5 and 3 points are divided by the 1.5 pen
            // width.
            dashed.setDashPattern({5 / 1.5, 3 / 1.5});
            dashed.setMiterLimit(10);
            painter.setPen(dashed);
            painter.setBrush(Qt::NoBrush);
            // A half-pen inset keeps the dashed stroke inside the selection box.
            painter.drawRect(tg::selectionBox(size).adjusted(0.75, 0.75, -0.75, -0.75));
            painter.setPen(Qt::NoPen);
            // A locked title gets a badge instead of handles, matching handleAt, which gives
            // locked titles no handles.
            if (m.overlay.locked) {
                const QPointF c = tg::lockBadge(size);
                painter.setBrush(QColor(0, 0, 0, 128));
                painter.drawEllipse(c, 7.5, 7.5);
                const QPixmap lock = Icons::icon("lock.fill", Theme::accent(), 9).pixmap(9, 9);
                painter.drawPixmap(QRectF(c.x() - 4.5, c.y() - 4.5, 9, 9), lock, QRectF(lock.rect()));
            } else {
                const double r = tg::handleDiameter / 2;
                painter.setBrush(Theme::accent());
                painter.drawEllipse(tg::scaleHandle(size), r, r);
                const QPointF c = tg::rotationHandle(size);
                painter.setBrush(Qt::white);
                painter.drawEllipse(c, r, r);
                const QPixmap turn = Icons::icon("arrow.clockwise", Qt::black, 8).pixmap(8, 8);
                painter.drawPixmap(QRectF(c.x() - 4, c.y() - 4, 8, 8), turn, QRectF(turn.rect()));
            }
            painter.restore();
        }
        // The snap guides of a move: full-length lines through the centre.
        QPen guide(Tokens::withAlpha(Tokens::Named::cyan(), 0.9), 1);
        // The guide is not cosmetic, so its 1-point width scales with the painter's transform.
        guide.setCosmetic(false);
        painter.setPen(guide);
        painter.setRenderHint(QPainter::Antialiasing, false);
        // The snap flags come from the controller's current move, so the guides show only while a
        // move holds a centre line.
        if (controller_.snapX()) painter.drawLine(QPointF(canvas.width() / 2, 0), QPointF(canvas.width() / 2, canvas.height()));
        if (controller_.snapY()) painter.drawLine(QPointF(0, canvas.height() / 2), QPointF(canvas.width(), canvas.height() / 2));
        painter.restore();
    }
}

std::optional<TextLayerController::Handle> TextLayer::handleAt(const Mark& m, QPointF at, const CanvasGeometry&) const {
    // Only a selected, unlocked mark has handles.
    if (!m.selected || m.overlay.locked) return std::nullopt;
    const QPointF c = m.frame.center();
    const auto near = [&](QPointF local) {
        // Each handle's centre is turned with the title about the frame's centre, then measured in
        // canvas points.
        const QPointF p = tg::turnedPoint(local, c, m.overlay.rotation);
        return std::hypot(at.x() - p.x(), at.y() - p.y()) <= kHandleHitRadius;
    };
    // Rotation is tested first, so where both handles are within reach the rotation handle wins.
    if (near(tg::rotationHandle(m.frame.size()))) return TextLayerController::Handle::rotation;
    if (near(tg::scaleHandle(m.frame.size()))) return TextLayerController::Handle::scale;
    return std::nullopt;
}

bool TextLayer::mousePress(QMouseEvent* event, QPointF at, const CanvasGeometry& g) {
    if (!interactive_ || event->button() != Qt::LeftButton) return false;
    const auto shown = marks(g);
    // Handles first: they stand outside the marks and above them.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
        if (auto handle = handleAt(*it, at, g)) {
            // Reverse order means the topmost drawn mark's handle is taken first.
            controller_.pressHandle(it->overlay.id, *handle, at);
            return true;
        }
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
        if (tg::hitsTurned(at, it->frame, it->overlay.rotation)) {
            controller_.pressMark(it->overlay.id, at);
            host_.update();
            return true;
        }
    return false;
}

void TextLayer::mouseMove(QMouseEvent*, QPointF at, const CanvasGeometry& g) {
    // Moves and releases are forwarded unconditionally; which gesture, if any, they belong to is
    // left to the controller.
    controller_.drag(at, g.rect());
    host_.update();
}

void TextLayer::mouseRelease(QMouseEvent*, QPointF at, const CanvasGeometry& g) {
    controller_.release(at, g.rect());
    host_.update();
}

bool TextLayer::mouseDoubleClick(QMouseEvent* event, QPointF at, const CanvasGeometry& g) {
    if (!interactive_ || event->button() != Qt::LeftButton) return false;
    const auto shown = marks(g);
    // The same topmost-first frame test as a press decides which title a double-click opens.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
        if (tg::hitsTurned(at, it->frame, it->overlay.rotation)) {
            beginEditing(it->overlay.id);
            return true;
        }
    return false;
}

void TextLayer::beginEditing(const models::Uuid& id) {
    if (!interactive_) return;
    // Any earlier editor widgets are closed first. Nothing is built when the controller declines
    // to start editing.
    closeEditor();
    controller_.beginEditing(id);
    if (!controller_.editingID()) return;
    const auto overlay = port_->overlay(id);
    const CanvasGeometry g = host_.geometryNow();
    const double k = g.rect().width() / std::max(g.canvasWidth(), 1.0);
    // The catcher covers the whole host, so a click anywhere outside the editor commits.
    catcher_ = new ClickCatcher(&host_, [this] { commitEdit(); });
    catcher_->setGeometry(host_.rect());
    catcher_->show();
    catcher_->raise();
    // The text area and font come from the canvas size and the title's font size and scale at the
    // current zoom.
    auto* editor = new InlineTextEditor(&host_, tg::editorTextSize(g.rect()),
                                        tg::editorFontPoints(k, overlay->fontSize, overlay->scale));
    editorWidget_ = editor;
    // The draft is shown fully selected, so typing replaces it.
    editor->text()->setPlainText(QString::fromStdString(controller_.draft()));
    editor->text()->selectAll();
    QObject::connect(editor->text(), &QPlainTextEdit::textChanged, editor,
                     [this, editor] { controller_.setDraft(editor->text()->toPlainText().toStdString()); });
    editor->onCommit = [this] { commitEdit(); };
    editor->onCancel = [this] { cancelEdit(); };
    // The editor is placed before it is shown, and raised after the catcher so it sits above it.
    placeEditor();
    editor->show();
    editor->raise();
    // Focus is set last, once the text widget is visible.
    editor->text()->setFocus(Qt::OtherFocusReason);
    host_.update();
}

void TextLayer::placeEditor() {
    const auto& id = controller_.editingID();
    if (!editorWidget_ || !id) return;
    const auto overlay = port_->overlay(*id);
    if (!overlay) return;
    const CanvasGeometry g = host_.geometryNow();
    // The title's centre is mapped from canvas points to host widget coordinates.
    const QPointF centre = host_.mapFromCanvas(QPointF(g.rect().width() * overlay->positionX,
                                                       g.rect().height() * overlay->positionY));
    // Centred on the title by its text area; the Done row hangs below.
    const QSize size = editorWidget_->size();
    // Example: centre (300, 200), a 252-wide widget and a 60-high plate give x = 174 and y = 170,
    // with the Done row below.
    const int plateHeight = editorWidget_->text()->height() + 2 * static_cast<int>(kEditorPadding);
    // Kept inside the canvas area, so a title near an edge is still edited
    // in full view.
    const int x = static_cast<int>(std::lround(centre.x() - size.width() / 2.0));
    const int y = static_cast<int>(std::lround(centre.y() - plateHeight / 2.0));
    // The max with 0 keeps each upper bound at least the lower one, which std::clamp needs; an
    // editor larger than the host sticks to 0.
    const QPoint at(std::clamp(x, 0, std::max(host_.width() - size.width(), 0)),
                    std::clamp(y, 0, std::max(host_.height() - size.height(), 0)));
    // The widgets are moved or resized only when their position or size differs.
    if (editorWidget_->pos() != at) editorWidget_->move(at);
    if (catcher_ && catcher_->geometry() != host_.rect()) catcher_->setGeometry(host_.rect());
}

void TextLayer::closeEditor() {
    // closing_ and the cleared handlers make any commit or cancel set off by hiding or losing
    // focus return at once.
    closing_ = true;
    if (editorWidget_) {
        editorWidget_->onCommit = nullptr;
        editorWidget_->onCancel = nullptr;
        // The focus goes nowhere rather than to the next control in the
        // window, so the editor's keys act again at once.
        if (editorWidget_->text()->hasFocus()) editorWidget_->text()->clearFocus();
        editorWidget_->hide();
        // deleteLater rather than delete, since this can run inside the editor's own click or key
        // handling.
        editorWidget_->deleteLater();
        editorWidget_ = nullptr;
    }
    if (catcher_) {
        catcher_->hide();
        catcher_->deleteLater();
        catcher_ = nullptr;
    }
    closing_ = false;
    // The repaint brings back the title that was hidden while it was edited.
    host_.update();
}

void TextLayer::commitEdit() {
    // A second trigger, such as a focus loss after Done, finds no edit or a close under way and
    // does nothing.
    if (closing_ || !controller_.editingID()) return;
    // The widget's text is read once more, so the committed draft matches what is shown.
    if (editorWidget_) controller_.setDraft(editorWidget_->text()->toPlainText().toStdString());
    controller_.commitEdit();
    closeEditor();
}

void TextLayer::cancelEdit() {
    if (closing_ || !controller_.editingID()) return;
    controller_.cancelEdit();
    closeEditor();
}

TextLayer* addTextLayer(PreviewCanvas& canvas, editor::EditorViewModel& editor, bool interactive) {
    // The layer watches the editor before ownership passes to the canvas; the cast returns the
    // same object that addLayer now holds.
    auto layer = std::make_unique<TextLayer>(std::make_unique<EditorTextPort>(editor), canvas, interactive);
    layer->watch(editor);
    return static_cast<TextLayer*>(canvas.addLayer(LayerOrder::textOverlays, std::move(layer)));
}

}  // namespace brim::views::preview
