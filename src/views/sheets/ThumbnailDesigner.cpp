/*
 * Lets the user design a cover thumbnail, a title over a still of the timeline, and export it as a
 * PNG. ThumbnailPictureView draws the picture from the designer's spec and frame, lets the user
 * drag the title, and steps the frame with the arrow keys. Every control and the picture write a
 * changed copy of the editor's thumbnail spec through write(), and refresh() then loads the spec
 * back into every control. Frames come in two passes: requestFrame and runFrameLoop run one quick
 * grab at a time for the newest time, then scheduleExactFrame asks for an exact grab once changes
 * settle. deliver keeps a frame only if its order is higher than the one on screen. Showing the
 * sheet enables the thumbnail and starts grabbing, and a real hide stops it.
 */
#include "views/sheets/ThumbnailDesigner.h"

#include "composition/CompositionBuilder.h"
#include "editor/EditorViewModel.h"
#include "platform/Folders.h"
#include "platform/UserInterface.h"
#include "platform/qt/AtomicFile.h"
#include "render/ThumbnailPicture.h"
#include "views/Icons.h"
#include "views/Style.h"
#include "views/Tokens.h"
#include "views/kit/PanelScroll.h"
#include "views/kit/ColorSwatch.h"
#include "views/kit/ControlRow.h"
#include "views/kit/FontPicker.h"
#include "views/kit/KitText.h"
#include "views/kit/SliderRow.h"
#include "views/widgets/Timecode.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brim::views {

namespace {

using models::ThumbTextStyle;

// The sheet's fixed size, applied with setFixedSize once the body and footer are built.
constexpr int kSheetWidth = 720;
constexpr int kSheetHeight = 560;
// Fixed width of the scrolled control column; the picture area stretches over the rest of the row.
constexpr int kColumnWidth = 250;
// Label width shared by the Frame, Font, Size and Rotate rows, so their controls start at one
// edge.
constexpr int kRowLabelWidth = 44;
// One value column for the rows: the frame's time and the numbers end
// their sliders at one edge.
constexpr int kValueWidth = 52;
// Side of the style button and of the glyph drawn for its face, in device-independent pixels.
constexpr int kGlyphSide = 34;

// Shown under the frame row; the keys it names reach keyPressEvent only while the picture area has
// the focus.
const char* const kFrameHint =
    "Drag the slider, or press \u2190 / \u2192 to step a frame (\u21e7 for a second). Click the picture to leave "
    "the text box.";

// The footer's note; an export's confirmation replaces it until the next
// change to the design.
QString savedNote() { return QStringLiteral("Saved with the project."); }

// A wrapping caption in the tertiary text colour, used for the notes under the frame row and under
// the title box.
QLabel* hint(const QString& text, QWidget* parent) {
    auto* label = kit::makeLabel(text, Tokens::Type::caption2, Tokens::Text::tertiary(), parent);
    label->setWordWrap(true);
    return label;
}

// A one-pixel rule in the raised fill colour, used between the frame controls and the text
// controls.
QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(Tokens::css(Tokens::Fill::raised())));
    return line;
}

// The style button's face: "A" as the style draws the title, on a 34 × 34
// rounded box.
QIcon styleGlyph(const models::ThumbnailSpec& spec) {
    // One icon with pixmaps at ratios 1 and 2, so Qt can pick the sharp one on high-density
    // screens.
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(kGlyphSide, kGlyphSide) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by half a pixel so the one-pixel outline falls on whole pixels instead of blurring
        // across two.
        const QRectF box = QRectF(0, 0, kGlyphSide, kGlyphSide).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, Tokens::Radius::button, Tokens::Radius::button);
        p.fillPath(shape, render::thumbnailPlateColor(spec));
        p.setPen(QPen(Tokens::white(0.3), 1));
        p.drawPath(shape);
        // The plate and the letter use the spec's own plate and text colours, so the glyph shows
        // the style it will draw.
        QFont font = Tokens::font(20, QFont::Black);
        p.setFont(font);
        p.setPen(render::thumbnailTextColor(spec));
        p.drawText(box, Qt::AlignCenter, QStringLiteral("A"));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

// ---- The picture area

ThumbnailPictureView::ThumbnailPictureView(ThumbnailDesigner& designer, QWidget* parent)
    : QWidget(parent), designer_(designer), spinner_(new QTimer(this)) {
    // Strong focus lets a click or Tab give the area the keyboard, which the frame-stepping arrows
    // need.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Cover picture"));
    // Tracking lets mouseMoveEvent show the open hand over the title before any button is pressed.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Each 80 ms tick turns the arc 30 degrees, so a full turn takes 12 ticks (960 ms). The first
    // tick after a frame exists stops the timer and repaints once more.
    spinner_->setInterval(80);
    connect(spinner_, &QTimer::timeout, this, [this] {
        spinnerAngle_ = (spinnerAngle_ + 30) % 360;
        if (designer_.frame()) spinner_->stop();
        update();
    });
}

// The area inside the widget, inset so the focus ring drawn around it stays within the widget's
// bounds.
QRectF ThumbnailPictureView::areaRect() const {
    // Room for the focus ring around the area.
    const int m = Tokens::Focus::margin;
    return QRectF(rect()).adjusted(m, m, -m, -m);
}

// The design's canvas, fitted into the area by the logic and moved to the area's corner, then
// rounded to whole pixels. Every hit test and the drag use this same rectangle.
QRectF ThumbnailPictureView::canvasRect() const {
    const QRectF area = areaRect();
    const QRectF fitted =
        ThumbnailDesignerLogic::fittedCanvas(area.size(), designer_.canvasSize()).translated(area.topLeft());
    // On whole pixels, so the frame's edges and the outline stay sharp.
    return QRectF(QPointF(std::round(fitted.left()), std::round(fitted.top())),
                  QSizeF(std::round(fitted.width()), std::round(fitted.height())));
}

// The title's box as drawn on screen. It is laid out at the canvas's display width, centred at
// positionX and positionY (fractions of the canvas) and turned by the rotation. For example, a
// 400-wide canvas at x 10 with positionX 0.5 centres it at x 210. With nothing to lay out, the
// polygon is empty and every hit test misses.
QPolygonF ThumbnailPictureView::titleOutline() const {
    const QRectF canvas = canvasRect();
    const models::ThumbnailSpec spec = designer_.spec();
    const auto layout = render::layoutThumbnailTitle(spec, designer_.canvasSize().width(), canvas.width());
    if (layout.empty()) return {};
    QTransform turn;
    turn.translate(canvas.left() + canvas.width() * spec.positionX, canvas.top() + canvas.height() * spec.positionY);
    // A rotation that is NaN or infinite is drawn unturned instead of corrupting the transform.
    turn.rotate(std::isfinite(spec.rotation) ? spec.rotation : 0);
    return turn.map(QPolygonF(QRectF(QPointF(-layout.size.width() / 2, -layout.size.height() / 2), layout.size)));
}

// Paints in layers: black area, focus ring, picture, waiting spinner, centre guides, then the
// canvas outline on top.
void ThumbnailPictureView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath area;
    area.addRoundedRect(areaRect(), Tokens::Radius::button, Tokens::Radius::button);
    p.fillPath(area, Qt::black);
    if (hasFocus()) Style::drawFocusRing(p, areaRect(), Tokens::Radius::button);

    const QRectF canvas = canvasRect();
    // An area too small for any canvas shows only the black box and the focus ring.
    if (canvas.isEmpty()) return;
    const models::ThumbnailSpec spec = designer_.spec();
    render::drawThumbnailPicture(p, designer_.frame(), spec, designer_.canvasSize().width(), canvas);

    // The picture is drawn even without a frame, so the title is visible while the first grab is
    // pending.
    if (!designer_.frame()) {
        // Waiting for the first frame: a turning arc in the middle.
        if (!spinner_->isActive()) spinner_->start();
        p.save();
        p.setPen(QPen(Tokens::white(0.55), 2, Qt::SolidLine, Qt::RoundCap));
        // Qt measures angles in sixteenths of a degree, counter-clockwise. So the negated, growing
        // start angle turns a 270-degree arc clockwise.
        p.drawArc(QRectF(canvas.center() - QPointF(10, 10), QSizeF(20, 20)), -spinnerAngle_ * 16, 270 * 16);
        p.restore();
    }

    // The centre guides, one whole pixel wide so they read crisp.
    const ThumbnailDesignerLogic& logic = designer_.logic();
    const QColor guide = Tokens::withAlpha(Tokens::Named::cyan(), 0.9);
    const QRect whole = canvas.toAlignedRect();
    const QPoint middle = canvas.center().toPoint();
    // The guides show only while the logic reports snapX or snapY; the one-pixel rects sit on the
    // canvas's rounded centre.
    if (logic.snapX()) p.fillRect(QRect(middle.x(), whole.top(), 1, whole.height()), guide);
    if (logic.snapY()) p.fillRect(QRect(whole.left(), middle.y(), whole.width(), 1), guide);

    p.setPen(QPen(Tokens::white(0.15), 1));
    p.setBrush(Qt::NoBrush);
    // Half-pixel inset again, so the thin outline stays crisp over the picture's edge.
    p.drawRoundedRect(canvas.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
}

void ThumbnailPictureView::mousePressEvent(QMouseEvent* event) {
    // A click anywhere in the area takes the keyboard focus from the title
    // editor, so the arrows step the frame.
    setFocus(Qt::MouseFocusReason);
    // Only a left press inside the title's outline arms a drag; a press elsewhere just takes the
    // focus.
    if (event->button() == Qt::LeftButton && titleOutline().containsPoint(event->position(), Qt::OddEvenFill))
        pressAt_ = event->position();
    event->accept();
}

void ThumbnailPictureView::mouseMoveEvent(QMouseEvent* event) {
    // With no armed press, movement only switches between the open hand over the title and the
    // arrow elsewhere.
    if (!pressAt_) {
        const bool overTitle = titleOutline().containsPoint(event->position(), Qt::OddEvenFill);
        setCursor(overTitle ? Qt::OpenHandCursor : Qt::ArrowCursor);
        return;
    }
    const QPointF moved = event->position() - *pressAt_;
    // Small jitters after a press are ignored until the threshold is crossed. From then on
    // dragging_ stays set, so even small moves shift the title.
    if (!dragging_ && std::hypot(moved.x(), moved.y()) < ThumbnailDesignerLogic::dragThreshold) return;
    dragging_ = true;
    setCursor(Qt::ClosedHandCursor);
    models::ThumbnailSpec spec = designer_.spec();
    // The logic gets the current position, the offset since the press and the canvas size in
    // screen pixels, and returns the new position as fractions. endDrag on release closes its drag
    // state.
    const auto result =
        designer_.logic().drag(QPointF(spec.positionX, spec.positionY), moved, canvasRect().size());
    spec.positionX = result.x;
    spec.positionY = result.y;
    // Each move writes the spec at once, so the editor and the controls follow the pointer.
    designer_.write(spec);
    update();
}

// Runs on every release, even for a plain click, so pressAt_, dragging_ and the logic's drag state
// always reset together.
void ThumbnailPictureView::mouseReleaseEvent(QMouseEvent*) {
    pressAt_.reset();
    if (dragging_) setCursor(Qt::OpenHandCursor);
    dragging_ = false;
    designer_.logic().endDrag();
    update();
}

void ThumbnailPictureView::keyPressEvent(QKeyEvent* event) {
    // Shift makes the step coarse, which the hint describes as a second instead of a frame.
    const bool coarse = event->modifiers().testFlag(Qt::ShiftModifier);
    if (event->key() == Qt::Key_Left) {
        designer_.stepFrame(-1, coarse);
    } else if (event->key() == Qt::Key_Right) {
        designer_.stepFrame(+1, coarse);
    } else {
        // Any other key goes to QWidget, so Tab and the sheet's own keys keep working.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

// Repaints so paintEvent adds the focus ring, and after focus out removes it.
void ThumbnailPictureView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void ThumbnailPictureView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

// ---- The sheet

ThumbnailDesigner::ThumbnailDesigner(editor::EditorViewModel& editor, platform::UserInterfacePort& panels,
                                     ThumbnailFrameSource frames, QWidget* parent)
    : kit::Sheet(&editor, QStringLiteral("Thumbnail"), kSheetWidth, parent), editor_(editor), panels_(panels),
      frames_(std::move(frames)), observer_(editor, this, [this] { refresh(); }) {
    using namespace Tokens;
    // The picture takes all the row's stretch; the scrolled control column beside it has a fixed
    // width.
    auto* row = new QHBoxLayout;
    row->setSpacing(Space::xxl);
    picture_ = new ThumbnailPictureView(*this, this);
    row->addWidget(picture_, 1);

    auto* column = new QWidget;
    auto* controls = new QVBoxLayout(column);
    // Room for the focus ring of the controls at the column's edges, which
    // the scroller would otherwise cut.
    controls->setContentsMargins(Focus::margin, Focus::margin, Focus::margin, Focus::margin);
    controls->setSpacing(Space::l);

    useFrame_ = new QPushButton(QStringLiteral("Use current frame"), column);
    useFrame_->setIcon(Icons::icon(QStringLiteral("camera"), Text::primary(), 14));
    // Not auto-default, so Return in the sheet does not press this button.
    useFrame_->setAutoDefault(false);
    useFrame_->setMinimumHeight(Size::controlHeight + Space::xs);
    Style::setButtonKind(useFrame_, ButtonKind::secondary);
    controls->addWidget(useFrame_);

    // Its range and position are set in refresh, from the timeline's duration and the spec's frame
    // time.
    frameSlider_ = new QSlider(Qt::Horizontal);
    frameSlider_->setAccessibleName(QStringLiteral("Frame"));
    auto* frameRow = new kit::ControlRow(QStringLiteral("Frame"), frameSlider_, column, kRowLabelWidth);
    frameTime_ = new QLabel(column);
    frameTime_->setFont(monospacedDigitFont(Type::caption2));
    kit::setTextColor(frameTime_, Text::secondary());
    frameTime_->setFixedWidth(kValueWidth);
    frameTime_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The time label sits at the row's trailing edge, in the value column the slider rows share.
    frameRow->addTrailing(frameTime_);
    controls->addWidget(frameRow);
    controls->addWidget(hint(QString::fromUtf8(kFrameHint), column));
    controls->addWidget(divider(column));

    title_ = new QPlainTextEdit(column);
    title_->setAccessibleName(QStringLiteral("Title"));
    title_->setFont(Tokens::font(Type::body));
    title_->setFixedHeight(56);
    // Tab leaves the title box instead of typing a tab, keeping keyboard movement through the
    // column.
    title_->setTabChangesFocus(true);
    controls->addWidget(title_);
    controls->addWidget(hint(QStringLiteral("Use line breaks for multiple lines."), column));

    auto* styleRow = new QHBoxLayout;
    styleRow->setSpacing(Space::m);
    styleButton_ = new QPushButton(column);
    styleButton_->setAccessibleName(QStringLiteral("Text style"));
    styleButton_->setToolTip(QStringLiteral("Cycle text style"));
    // Not auto-default, for the same reason as the frame button.
    styleButton_->setAutoDefault(false);
    styleButton_->setFixedSize(kGlyphSide, kGlyphSide);
    styleButton_->setIconSize(QSize(kGlyphSide, kGlyphSide));
    Style::setButtonKind(styleButton_, ButtonKind::icon);
    color_ = new kit::SwatchColorButton(QStringLiteral("Colour"), column);
    color_->setAccessibleName(QStringLiteral("Colour"));
    color_->setToolTip(QStringLiteral("Colour"));
    styleName_ = kit::makeLabel({}, Type::caption, Text::secondary(), column);
    styleRow->addWidget(styleButton_);
    styleRow->addWidget(color_);
    styleRow->addWidget(styleName_);
    styleRow->addStretch(1);
    controls->addLayout(styleRow);

    const auto& offered = ThumbnailDesignerLogic::fonts();
    font_ = new kit::FontPicker({offered.begin(), offered.end()});
    font_->setAccessibleName(QStringLiteral("Font"));
    // The longest name must not widen the column; the list shows it whole.
    font_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    font_->setMinimumContentsLength(12);
    controls->addWidget(new kit::ControlRow(QStringLiteral("Font"), font_, column, kRowLabelWidth));

    // Both rows take their ranges from the logic's bounds and share the value and label widths
    // with the other rows.
    size_ = new kit::SliderRow(QStringLiteral("Size"), ThumbnailDesignerLogic::sizeLower,
                               ThumbnailDesignerLogic::sizeUpper, column, 2, kValueWidth, kRowLabelWidth);
    rotation_ = new kit::SliderRow(QStringLiteral("Rotate"), ThumbnailDesignerLogic::rotationLower,
                                   ThumbnailDesignerLogic::rotationUpper, column, 2, kValueWidth, kRowLabelWidth);
    controls->addWidget(size_);
    controls->addWidget(rotation_);
    controls->addStretch(1);

    // The column scrolls inside a fixed-width area, so a short sheet never squeezes the controls.
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(column);
    kit::setUpPanelScroller(scroll);
    scroll->setFixedWidth(kColumnWidth);
    scroll->setBackgroundRole(QPalette::Window);
    // With the column unfilled, the scroller's window-coloured background shows through behind the
    // controls.
    column->setAutoFillBackground(false);
    row->addWidget(scroll);
    body()->addLayout(row, 1);

    // Footer order: Close, then the note inserted at position 1, then the primary Export button.
    addCancelButton(QStringLiteral("Close"));
    note_ = kit::makeLabel(savedNote(), Type::caption2, Text::tertiary(), this);
    footer()->insertWidget(1, note_);
    export_ = addPrimaryButton(QStringLiteral("Export PNG"), QStringLiteral("square.and.arrow.up"));

    // The sheet has a fixed size; its body takes what the title and the
    // footer leave.
    layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
    setFixedSize(kSheetWidth, kSheetHeight);

    // Every handler below copies the current spec, changes one field and hands it to write().
    connect(useFrame_, &QPushButton::clicked, this, [this] { useCurrentFrame(); });
    connect(frameSlider_, &QSlider::valueChanged, this, [this](int position) {
        // The position is read as a fraction of the slider's range. For example, 150 of 300 over
        // an upper bound of 10 s gives 5 s, which is then clamped to the timeline.
        const double upper = ThumbnailDesignerLogic::frameUpper(editor_.duration.get());
        models::ThumbnailSpec s = spec();
        s.frameTime = ThumbnailDesignerLogic::clampedFrameTime(upper * position / frameSlider_->maximum(),
                                                                editor_.duration.get());
        write(s);
    });
    // The comparison skips writes when the text matches the spec, so an edit that leaves the text
    // the same changes nothing.
    connect(title_, &QPlainTextEdit::textChanged, this, [this] {
        models::ThumbnailSpec s = spec();
        s.text = title_->toPlainText().toStdString();
        if (s.text != spec().text) write(s);
    });
    connect(styleButton_, &QPushButton::clicked, this, [this] { cycleStyle(); });
    color_->onColorChanged = [this](const QColor& color) {
        models::ThumbnailSpec s = spec();
        s.color = kit::rgba(color);
        write(s);
    };
    // activated fires only on a user's choice, not when refresh sets the picker. A choice whose
    // stored name is empty is ignored.
    connect(font_, &QComboBox::activated, this, [this](int index) {
        models::ThumbnailSpec s = spec();
        s.fontName = font_->storedName(index);
        if (s.fontName.empty()) return;
        write(s);
    });
    size_->onChanged = [this](double value) {
        models::ThumbnailSpec s = spec();
        s.fontSize = value;
        write(s);
    };
    rotation_->onChanged = [this](double value) {
        models::ThumbnailSpec s = spec();
        s.rotation = value;
        write(s);
    };
    connect(export_, &QPushButton::clicked, this, [this] { exportPNG(); });
    // Loads the spec into every control before the sheet is first shown.
    refresh();
}

// Cancels a pending exact grab; the grab's callback also checks its QPointer before touching the
// sheet.
ThumbnailDesigner::~ThumbnailDesigner() { settleTask_.cancel(); }

// Read from the editor on every call; the sheet keeps no copy of the spec.
models::ThumbnailSpec ThumbnailDesigner::spec() const { return editor_.thumbnail.get(); }

// All edits go through here. Restoring the saved note means an export's message lasts only until
// the next change to the design.
void ThumbnailDesigner::write(const models::ThumbnailSpec& spec) {
    editor_.setThumbnail(spec);
    note_->setText(savedNote());
    // Not waiting for the next turn of the loop: a frame asked for now
    // starts its grab now, and the picture follows the pointer.
    refresh();
}

// The canvas follows the editor's aspect, so the fitted picture and the exported PNG use the
// timeline's size.
QSize ThumbnailDesigner::canvasSize() const {
    const auto canvas = composition::CompositionBuilder::canvasFor(editor_.aspect.get());
    return {canvas.width, canvas.height};
}

// Takes the playhead's time, clamped to the timeline's bounds by the logic.
void ThumbnailDesigner::useCurrentFrame() {
    models::ThumbnailSpec s = spec();
    s.frameTime = ThumbnailDesignerLogic::clampedFrameTime(editor_.clock.time.get(), editor_.duration.get());
    write(s);
}

// The logic moves the frame time by delta frames, or by seconds when coarse, and keeps it within
// the duration.
void ThumbnailDesigner::stepFrame(int delta, bool coarse) {
    models::ThumbnailSpec s = spec();
    s.frameTime = ThumbnailDesignerLogic::steppedFrameTime(s.frameTime, delta, coarse, editor_.duration.get());
    write(s);
}

void ThumbnailDesigner::cycleStyle() {
    models::ThumbnailSpec s = spec();
    // Each press moves the spec to the style after its current one, as the logic orders them.
    s.textStyle = ThumbnailDesignerLogic::nextStyle(s.textStyle);
    write(s);
}

// Mirrors the spec into every control, with their signals held back where a write-back would loop.
// It ends by asking for a frame if the time changed.
void ThumbnailDesigner::refresh() {
    const models::ThumbnailSpec s = spec();
    const double upper = ThumbnailDesignerLogic::frameUpper(editor_.duration.get());
    {
        // Blocked so setRange and setValue do not fire valueChanged and write a rounded time back
        // into the spec.
        const QSignalBlocker block(frameSlider_);
        // One position per frame at 30 fps, so the slider lands on frames.
        const int steps = static_cast<int>(std::clamp(std::ceil(upper * 30), 1.0, 1'000'000.0));
        frameSlider_->setRange(0, steps);
        frameSlider_->setValue(static_cast<int>(std::lround(std::clamp(s.frameTime / upper, 0.0, 1.0) * steps)));
    }
    frameTime_->setText(timecode(s.frameTime));
    // Replaced only when it differs, because setPlainText resets the caret and would disturb
    // typing.
    if (title_->toPlainText().toStdString() != s.text) {
        const QSignalBlocker block(title_);
        title_->setPlainText(QString::fromStdString(s.text));
    }
    styleButton_->setIcon(styleGlyph(s));
    styleName_->setText(ThumbnailDesignerLogic::styleName(s.textStyle));
    color_->setColor(kit::colorFrom(s.color));
    font_->setStoredName(s.fontName);
    size_->setValue(s.fontSize);
    rotation_->setValue(s.rotation);
    picture_->update();
    // Frames are asked for only while shown, and only when the time differs from the last request,
    // so edits that leave the time alone cause no new grab.
    if (shown_ && requestedTime_ != s.frameTime) requestFrame(s.frameTime);
}

// ---- Frames

void ThumbnailDesigner::requestFrame(double time) {
    // Only the newest time is kept. Raising requests_ gives this request higher orders than any
    // answer still on the way, and the pending exact grab is cancelled.
    requestedTime_ = time;
    pendingTime_ = time;
    ++requests_;
    settleTask_.cancel();
    // While a quick grab is in flight, its answer restarts the loop, which then takes
    // pendingTime_.
    if (loadingFrame_) return;  // the running loop takes it up
    runFrameLoop();
}

void ThumbnailDesigner::runFrameLoop() {
    // With nothing queued the loop stops; if still shown, it schedules the exact grab for the
    // spec's current time.
    if (!pendingTime_ || !shown_) {
        loadingFrame_ = false;
        if (shown_) scheduleExactFrame();
        return;
    }
    loadingFrame_ = true;
    const double time = *pendingTime_;
    pendingTime_.reset();
    // A quick grab of request n ranks 2n, its exact grab 2n + 1.
    const std::uint64_t order = 2 * requests_;
    // Without a frame source the loop stops and no exact grab is scheduled.
    if (!frames_) {
        loadingFrame_ = false;
        return;
    }
    QPointer<ThumbnailDesigner> self(this);
    // The true argument asks for the quick grab; scheduleExactFrame passes false for the exact
    // one.
    frames_(time, true, [self, order](std::optional<QImage> image) {
        if (!self) return;
        // Hidden while waiting: the answer is dropped and the loop ends, so a later show starts it
        // afresh.
        if (!self->shown_) {
            self->loadingFrame_ = false;
            return;
        }
        self->deliver(std::move(image), order);
        // Continues with any time queued while this grab ran, or settles into the exact grab.
        self->runFrameLoop();
    });
}

// After the logic's settle delay, grabs the exact frame for the spec's time at that moment. Any
// newer request cancels this task first.
void ThumbnailDesigner::scheduleExactFrame() {
    settleTask_.cancel();
    const double time = spec().frameTime;
    const std::uint64_t order = 2 * requests_ + 1;
    QPointer<ThumbnailDesigner> self(this);
    settleTask_ = editor_.scheduler().after(ThumbnailDesignerLogic::settleDelay, [self, time, order] {
        if (!self || !self->shown_ || !self->frames_) return;
        self->frames_(time, false, [self, order](std::optional<QImage> image) {
            if (self && self->shown_) self->deliver(std::move(image), order);
        });
    });
}

// Drops missing or null images, and any frame not newer than the one shown. So an exact frame
// arriving after a later quick one never replaces it.
void ThumbnailDesigner::deliver(std::optional<QImage> image, std::uint64_t order) {
    if (!image || image->isNull() || order <= shownOrder_) return;
    shownOrder_ = order;
    frame_ = std::move(image);
    picture_->update();
}

// ---- Showing and closing

void ThumbnailDesigner::showEvent(QShowEvent* event) {
    kit::Sheet::showEvent(event);
    // Repeated show events while already shown change nothing; only the first show after a hide
    // sets the sheet up.
    if (shown_) return;
    shown_ = true;
    models::ThumbnailSpec s = spec();
    // Opening the sheet on a disabled thumbnail enables it at the playhead. It goes straight to
    // the editor, since refresh follows anyway.
    if (!s.enabled) {
        s.enabled = true;
        s.frameTime = ThumbnailDesignerLogic::clampedFrameTime(editor_.clock.time.get(), editor_.duration.get());
        editor_.setThumbnail(s);
    }
    // Forgetting the last request makes the refresh below always ask for the spec's frame.
    requestedTime_.reset();
    refresh();
    // The picture takes the focus, so the arrow keys step frames at once.
    picture_->setFocus(Qt::OtherFocusReason);
}

void ThumbnailDesigner::hideEvent(QHideEvent* event) {
    kit::Sheet::hideEvent(event);
    // A spontaneous hide, such as the window being minimised, keeps the sheet's state. Only a real
    // hide stops grabbing.
    if (event->spontaneous()) return;
    shown_ = false;
    settleTask_.cancel();
    // Clearing the queue and shown_ means a grab still in flight ends the loop without delivering.
    pendingTime_.reset();
}

// ---- Export

void ThumbnailDesigner::exportPNG() {
    // End any text editing before the panel takes the focus; the focus
    // comes back where it was once the panel is gone.
    const QPointer<QWidget> focus = QApplication::focusWidget();
    if (focus) focus->clearFocus();
    const auto restoreFocus = qScopeGuard([focus] {
        if (focus) focus->setFocus(Qt::OtherFocusReason);
    });
    const QString failure = QStringLiteral("Could not save the thumbnail. ");
    // Rendered at the full canvas size from the frame on screen, which may still be missing or
    // only the quick grab.
    const QImage picture = render::renderThumbnail(frame_, spec(), canvasSize());
    QByteArray png;
    if (!picture.isNull()) {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // A failed encode empties the bytes, so both failures reach the single error below.
        if (!picture.save(&buffer, "PNG")) png.clear();
    }
    if (png.isEmpty()) {
        editor_.errorMessage.set(failure.toStdString() + "The picture could not be drawn.");
        return;
    }
    platform::FilePanel panel;
    panel.title = "Export Thumbnail";
    panel.types = {{"PNG image", {"png"}}};
    panel.folder = platform::standardFolders().videos;
    panel.suggestedName = ThumbnailDesignerLogic::fileName(editor_.projectName.get());
    panel.defaultSuffix = "png";
    panel.remembers = "thumbnail";
    const auto chosen = panels_.chooseFileToSave(panel);
    // A cancelled or empty choice ends the export silently.
    if (!chosen || chosen->empty()) return;
    std::string error;
    // The file is written atomically; on failure the reason from the writer is added to the
    // message.
    if (!platform::writeFileAtomically(*chosen, png, &error)) {
        editor_.errorMessage.set(failure.toStdString() + error);
        return;
    }
    // Shows the saved file's name until the next write restores the saved note.
    note_->setText(QStringLiteral("Exported \u201c%1\u201d.").arg(QString::fromStdString(chosen->filename().string())));
}

ThumbnailDesigner* showThumbnailDesigner(QWidget* window, editor::EditorViewModel& editor,
                                         platform::UserInterfacePort& panels, ThumbnailFrameSource frames) {
    // The sheet is parented to the window and presented at once.
    auto* sheet = new ThumbnailDesigner(editor, panels, std::move(frames), window);
    sheet->present();
    return sheet;
}

}  // namespace brim::views
