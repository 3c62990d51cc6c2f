/*
 * Builds and drives one row of the media list: a thumbnail with a centred preview button, a name,
 * an info line with an HDR badge and an "on timeline" chip, and an add button. The row observes
 * its item and refreshes texts and visibility when the item's fields change. The view's setState
 * sets the selected and on-timeline look and opens or closes the row's own MediaPreviewPopover. A
 * left press selects the item, or adds it at the cursor when the click sequencer says so. Moving
 * far enough from the row, or from the preview button, starts a drag that carries the item's id.
 */
#include "views/panels/media/MediaRow.h"

#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "editor/EditorViewModel.h"
#include "views/Icons.h"
#include "views/panels/media/MediaDragPayload.h"
#include "views/Style.h"
#include "views/Theme.h"
#include "views/Tokens.h"
#include "views/kit/KitText.h"

namespace brim::views::media_panel {

using models::MediaKind;

namespace {

// This 56×40 box is shared by the thumbnail, the drag chip, the size hint and the drag hotspot.
constexpr int thumbWidth = 56;
constexpr int thumbHeight = 40;
constexpr int previewGlyph = 18;
constexpr int rowInset = 6;
constexpr double rowRadius = 6;
constexpr int badgeType = 8;

// The thumbnail, cropped to fill `box`, clipped to its rounded corners; or
// the kind's symbol in `symbolColor`.
void paintThumbnail(QPainter& p, const QRectF& box, const media::MediaItem& item, const QColor& backing,
                    const QColor& symbolColor, qreal dpr) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(box, Tokens::Radius::swatch, Tokens::Radius::swatch);
    p.fillPath(shape, backing);
    // The thumbnail fills the box and is cropped. For example, 1920×1080 into 56×40 scales to
    // about 71×40, centred, with roughly 7.6 px clipped on each side.
    if (auto thumb = item.thumbnail(); thumb && !thumb->isNull()) {
        p.save();
        p.setClipPath(shape);
        const QSizeF filled = QSizeF(thumb->size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(box.center().x() - filled.width() / 2, box.center().y() - filled.height() / 2,
                           filled.width(), filled.height()),
                    *thumb);
        p.restore();
        return;
    }
    constexpr int glyph = 18;
    // This is reached only without a thumbnail; a missing item then shows the red triangle instead
    // of its kind's symbol.
    const QPixmap symbol = item.isMissing() ? Icons::pixmap(QStringLiteral("exclamationmark.triangle.fill"), glyph,
                                                            Tokens::Named::red(), dpr)
                                            : Icons::pixmap(Icons::kindSymbol(item.kind()), glyph, symbolColor, dpr);
    p.drawPixmap(QRectF(box.center().x() - glyph / 2.0, box.center().y() - glyph / 2.0, glyph, glyph), symbol,
                 QRectF(symbol.rect()));
}

// The thumbnail box of a row.
class ThumbnailBox : public QWidget {
public:
    ThumbnailBox(const MediaItemRef& item, QWidget* parent) : QWidget(parent), item_(item) {
        setFixedSize(thumbWidth, thumbHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The row uses a half-transparent backing and the secondary text colour; dragChip passes a
        // darker backing and white.
        paintThumbnail(p, QRectF(rect()), *item_, QColor(0, 0, 0, 128), Tokens::Text::secondary(), devicePixelRatioF());
    }

private:
    MediaItemRef item_;
};

// The preview button's glyph: white with a soft dark shadow, readable on
// any thumbnail.
QIcon shadowedGlyph(const QString& symbol, qreal dpr) {
    // A 2-px margin around the 18-px glyph leaves room for the one-pixel shadow shifts: the pixmap
    // is 22 px and the glyph sits at (2, 2).
    const int side = previewGlyph + 4;
    QPixmap out(QSize(side, side) * dpr);
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    QPainter p(&out);
    const QPixmap shadow = Icons::pixmap(symbol, previewGlyph, QColor(0, 0, 0, 84), dpr);
    // Four shadow copies, each moved one pixel up, down, left or right, make a soft outline under
    // the white glyph.
    for (const QPointF d : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)})
        p.drawPixmap(QRectF(QPointF(2, 2) + d, QSizeF(previewGlyph, previewGlyph)), shadow, QRectF(shadow.rect()));
    const QPixmap glyph = Icons::pixmap(symbol, previewGlyph, Qt::white, dpr);
    p.drawPixmap(QRectF(2, 2, previewGlyph, previewGlyph), glyph, QRectF(glyph.rect()));
    p.end();
    return QIcon(out);
}

}  // namespace

MediaRow::MediaRow(editor::EditorViewModel& editor, MediaItemRef item, PlayerHolderFactory players, QWidget* parent)
    : QWidget(parent), editor_(editor), item_(std::move(item)), players_(std::move(players)) {
    setToolTip(QString::fromUtf8(rowToolTip));
    setAttribute(Qt::WA_Hover);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(rowInset, rowInset, rowInset, rowInset);
    line->setSpacing(Tokens::Space::s);

    thumb_ = new ThumbnailBox(item_, this);
    // The button is a child of the thumbnail, centred at ((56 − 26) / 2, (40 − 26) / 2) = (15, 7).
    previewButton_ = new QToolButton(thumb_);
    previewButton_->setAutoRaise(true);
    Style::setButtonKind(previewButton_, ButtonKind::icon);
    previewButton_->setIcon(shadowedGlyph(item_->kind() == MediaKind::image ? QStringLiteral("magnifyingglass.circle.fill")
                                                                             : QStringLiteral("play.circle.fill"),
                                          devicePixelRatioF()));
    previewButton_->setIconSize(QSize(previewGlyph + 4, previewGlyph + 4));
    previewButton_->setFixedSize(previewGlyph + 8, previewGlyph + 8);
    previewButton_->move((thumbWidth - previewButton_->width()) / 2, (thumbHeight - previewButton_->height()) / 2);
    previewButton_->setToolTip(QStringLiteral("Preview"));
    previewButton_->setAccessibleName(QStringLiteral("Preview"));
    previewButton_->installEventFilter(this);  // the button drags like the row
    connect(previewButton_, &QToolButton::clicked, this, [this] {
        // Opens this item's preview; the timeline keeps playing.
        const models::Uuid id = item_->id();
        editor_.selectMedia(id);
        // This only selects and sets the preview id; the popover opens when setState is next
        // called with previewing true.
        editor_.previewMediaID.set(id);
    });
    line->addWidget(thumb_);

    auto* text = new QWidget(this);
    auto* column = new QVBoxLayout(text);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Tokens::Space::hairline);
    name_ = kit::makeElidedLabel(mediaName(item_->url()), Tokens::Type::caption, Tokens::Text::primary(), text);
    column->addWidget(name_);
    auto* infoLine = new QHBoxLayout;
    infoLine->setContentsMargins(0, 0, 0, 0);
    infoLine->setSpacing(Tokens::Space::xxs);
    info_ = kit::makeLabel(QString(), Tokens::Type::caption2, Tokens::Text::secondary(), text);
    info_->setFont(Tokens::monospacedDigitFont(Tokens::Type::caption2));
    infoLine->addWidget(info_);
    hdr_ = new QLabel(text);
    hdr_->setFont(Tokens::font(badgeType, QFont::Bold));
    hdr_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 3px; padding: 1px 3px; }")
                            .arg(Tokens::css(Theme::accent()), Tokens::css(Tokens::withAlpha(Theme::accent(), 0.18))));
    infoLine->addWidget(hdr_);
    chip_ = new QWidget(text);
    auto* chipLine = new QHBoxLayout(chip_);
    chipLine->setContentsMargins(0, 0, 0, 0);
    chipLine->setSpacing(Tokens::Space::hairline);
    auto* check = new QLabel(chip_);
    check->setPixmap(Icons::pixmap(QStringLiteral("checkmark.circle.fill"), 9, Theme::accent(), devicePixelRatioF()));
    // The chip's words give way first when the pane is narrow ("on tim…").
    auto* chipText = kit::makeElidedLabel(QStringLiteral("on timeline"), badgeType, Theme::accent(), chip_);
    chipText->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    chipText->setFont(Tokens::font(badgeType, QFont::DemiBold));
    chipLine->addWidget(check);
    chipLine->addWidget(chipText);
    infoLine->addWidget(chip_);
    infoLine->addStretch(1);
    column->addLayout(infoLine);
    // The text column takes what the thumbnail and the add button leave, even
    // when its words are wider, so the row never outgrows the pane and the
    // add button stays in reach at the pane's narrowest.
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(text, 1);

    addButton_ = new QToolButton(this);
    addButton_->setAutoRaise(true);
    Style::setButtonKind(addButton_, ButtonKind::icon);
    addButton_->setIcon(Icons::icon(QStringLiteral("plus.circle"), Tokens::Text::secondary(), 16));
    addButton_->setIconSize(QSize(16, 16));
    addButton_->setFixedSize(Tokens::Size::smallControl + 2, Tokens::Size::smallControl + 2);
    addButton_->setToolTip(QStringLiteral("Add to timeline at the playhead"));
    addButton_->setAccessibleName(QStringLiteral("Add to timeline at the playhead"));
    connect(addButton_, &QToolButton::clicked, this,
            [this] { editor_.addClipAtCursor(editor::MediaSource::from(*item_)); });
    line->addWidget(addButton_);

    // Redraw whenever the item's published fields change (thumbnail, copy
    // progress, length, the missing mark).
    observer_ = item_->addObserver([this] { refreshItem(); });
    refreshItem();
    // Hidden here because setState changes the chip only when a flag differs from its stored
    // value.
    chip_->setVisible(false);
}

// The popover is a child and dies with the row. Clearing its onClosed first keeps its hide from
// calling back into a row being destroyed.
MediaRow::~MediaRow() {
    item_->removeObserver(observer_);
    if (popover_) popover_->onClosed = nullptr;
}

// The height is 40 + 2 × 6 = 52; the width is only a nominal default.
QSize MediaRow::sizeHint() const { return {200, thumbHeight + 2 * rowInset}; }

void MediaRow::refreshItem() {
    // A missing file can be selected and removed, nothing more: there is
    // nothing to preview or to put on the timeline. The mark may come (the
    // file went while the project was open) and go (it came back).
    const bool missing = item_->isMissing();
    // Tooltip, button visibility and colours are redone only when the missing mark differs from
    // the one last shown.
    if (missing != shownMissing_) {
        shownMissing_ = missing;
        // An item probed once has an identity: its file went since.
        setToolTip(missing ? missingToolTip(item_->url(), !item_->identity()) : QString::fromUtf8(rowToolTip));
        previewButton_->setVisible(!missing);
        addButton_->setVisible(!missing);
        kit::setTextColor(name_, missing ? Tokens::Text::secondary() : Tokens::Text::primary());
        kit::setTextColor(info_, missing ? Tokens::Named::red() : Tokens::Text::secondary());
    }
    const auto size = item_->naturalSize();
    // Info text and badge are refreshed on every call, because length, size and flatten progress
    // can change without the missing mark changing.
    info_->setText(missing ? QString::fromUtf8(missingInfo)
                                      : infoText(item_->kind(), item_->duration(), size.width, size.height));
    hdr_->setVisible(item_->isHDR());
    hdr_->setText(hdrBadgeText(item_->flattenProgress()));
    hdr_->setToolTip(hdrToolTip(item_->flattenProgress()));
    thumb_->update();
}

// Repaints only when selection or the timeline flag changes. Opening and closing are idempotent:
// two calls with previewing true open one popover.
void MediaRow::setState(bool selected, bool onTimeline, bool previewing) {
    if (selected != selected_ || onTimeline != onTimeline_) {
        selected_ = selected;
        onTimeline_ = onTimeline;
        chip_->setVisible(onTimeline);
        update();
    }
    if (previewing && !popover_) openPopover();
    if (!previewing && popover_) closePopover();
}

void MediaRow::openPopover() {
    // No holder for images or without a factory; the popover then shows the thumbnail instead of
    // playing.
    auto holder = item_->kind() == MediaKind::image || !players_ ? nullptr : players_();
    popover_ = new MediaPreviewPopover(editor_, item_, std::move(holder), this);
    const models::Uuid id = item_->id();
    // The preview id is cleared only if it still names this item, so a preview that has already
    // moved to another row is not cancelled.
    popover_->onClosed = [this, id] {
        // The platform closed it: the preview ends if it is still this one's.
        if (editor_.previewMediaID.get() == id) editor_.previewMediaID.set(std::nullopt);
    };
    // Anchored on the preview button and kept clear of the whole row.
    popover_->showBeside(previewButton_, this);
}

// The popover pointer is taken and nulled first. onClosed is cleared before hide, so this close,
// which follows the editor's state, doesn't reset the preview id. deleteLater defers the deletion
// to the event loop.
void MediaRow::closePopover() {
    MediaPreviewPopover* popover = std::exchange(popover_, nullptr);
    popover->onClosed = nullptr;
    popover->hide();
    popover->deleteLater();
}

// Nothing is drawn when the look has no fill or stroke and the mouse is elsewhere; a hover gets
// the quiet fill. The shape is inset by half the stroke width, so a 2-px stroke is inset by 1 and
// isn't clipped.
void MediaRow::paintEvent(QPaintEvent*) {
    const RowLook l = look();
    if (l.fillAlpha <= 0 && l.strokeAlpha <= 0 && !underMouse()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double half = l.strokeWidth / 2;
    const QRectF shape = QRectF(rect()).adjusted(half, half, -half, -half);
    const QColor fill = l.fillAlpha > 0 ? Tokens::withAlpha(Theme::accent(), l.fillAlpha) : Tokens::Fill::quiet();
    p.setBrush(fill);
    p.setPen(l.strokeAlpha > 0 ? QPen(Tokens::withAlpha(Theme::accent(), l.strokeAlpha), l.strokeWidth) : Qt::NoPen);
    p.drawRoundedRect(shape, rowRadius, rowRadius);
}

// The sequencer's add answer adds at the cursor only for a present file. Every other press,
// including an add on a missing item, selects.
void MediaRow::clicked() {
    if (clicks_.click(editor_.scheduler().now()) == ClickSequencer::Action::add && !item_->isMissing())
        editor_.addClipAtCursor(editor::MediaSource::from(*item_));
    else
        editor_.selectMedia(item_->id());
}

void MediaRow::mousePressEvent(QMouseEvent* event) {
    // Non-left presses go to the base class and don't select or arm a drag.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressAt_ = event->position().toPoint();
    dragged_ = false;
    // Acts at the press, as a single-click does: a double click is the
    // second press within 0.3 s.
    clicked();
}

void MediaRow::mouseMoveEvent(QMouseEvent* event) {
    // A press can start at most one drag, only with the left button held, and never for a missing
    // item.
    if (!pressAt_ || dragged_ || !(event->buttons() & Qt::LeftButton) || item_->isMissing()) return;
    // Manhattan distance: moving from (10, 10) to (13, 12) counts as 5 px, and the drag waits
    // until it reaches the platform's start-drag distance.
    if ((event->position().toPoint() - *pressAt_).manhattanLength() < QApplication::startDragDistance()) return;
    dragged_ = true;
    pressAt_.reset();
    startDrag();
}

void MediaRow::mouseReleaseEvent(QMouseEvent* event) {
    pressAt_.reset();
    QWidget::mouseReleaseEvent(event);
}

// Lets a drag begin on the preview button as on the row. Calling setDown(false) stops the button
// drawing as pressed; QAbstractButton emits clicked only from the down state, so the later release
// opens no preview. Returning true consumes the move.
bool MediaRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == previewButton_) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) pressAt_ = mouse->position().toPoint();
        } else if (event->type() == QEvent::MouseMove && pressAt_) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if ((mouse->position().toPoint() - *pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
                pressAt_.reset();
                previewButton_->setDown(false);
                startDrag();
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            pressAt_.reset();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Same box and painter as the row's thumbnail, with a darker backing and a white symbol so it
// reads over any target.
QPixmap MediaRow::dragChip() const {
    const qreal dpr = devicePixelRatioF();
    QPixmap chip(QSize(thumbWidth, thumbHeight) * dpr);
    chip.setDevicePixelRatio(dpr);
    chip.fill(Qt::transparent);
    QPainter p(&chip);
    paintThumbnail(p, QRectF(0, 0, thumbWidth, thumbHeight), *item_, QColor(0, 0, 0, 153), Qt::white, dpr);
    p.end();
    return chip;
}

// The hotspot is the chip's centre, (28, 20). exec offers only a copy and returns when the drag
// ends.
void MediaRow::startDrag() {
    auto* drag = new QDrag(this);
    drag->setMimeData(MediaDragPayload::makeMimeData(item_->id()));
    drag->setPixmap(dragChip());
    drag->setHotSpot(QPoint(thumbWidth / 2, thumbHeight / 2));
    drag->exec(Qt::CopyAction);
}

}  // namespace brim::views::media_panel
