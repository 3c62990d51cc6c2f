/*
 * A one-row picker whose segments each show a symbol or text, with one segment current. It is
 * painted and hit-tested by hand, and both use `segmentRect`, which splits the width by integer
 * division. `current_` holds a segment's id, not its index. `setCurrent` changes it silently,
 * while `pick` (reached by a left click or the arrow keys) also calls `onPicked`, and only for a
 * different, known id. Mouse tracking feeds `hovered_` so the segment under the pointer is painted
 * lighter.
 */
#include "views/kit/SegmentedPicker.h"

#include "views/Icons.h"
#include "views/Theme.h"
#include "views/Tokens.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace brim::views::kit {

SegmentedPicker::SegmentedPicker(std::vector<Segment> segments, int current, QWidget* parent)
    : QWidget(parent), segments_(std::move(segments)), current_(current) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setFont(Tokens::font(Tokens::Type::callout, QFont::Medium));
    setProperty("focusRingRadius", Tokens::Radius::control);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

namespace {
constexpr int segmentSymbolSize = 14;
}  // namespace

int SegmentedPicker::widestSegment() const {
    int widest = 0;
    for (const auto& s : segments_)
        widest = std::max(widest, s.symbol.isEmpty() ? fontMetrics().horizontalAdvance(s.text) : segmentSymbolSize);
    return widest;
}

QSize SegmentedPicker::sizeHint() const {
    // Every segment gets the widest segment's width plus `Space::l` on each side. `max(1,
    // count())` keeps an empty picker from a zero width.
    return {std::max(1, count()) * (widestSegment() + 2 * Tokens::Space::l), Tokens::Size::controlHeight};
}

QSize SegmentedPicker::minimumSizeHint() const {
    // The minimum shrinks the padding to `Space::s` per segment.
    return {std::max(1, count()) * (widestSegment() + Tokens::Space::s), Tokens::Size::controlHeight};
}

int SegmentedPicker::indexOf(int id) const {
    for (int i = 0; i < count(); ++i)
        if (segments_[static_cast<size_t>(i)].id == id) return i;
    return -1;
}

QRect SegmentedPicker::segmentRect(int index) const {
    if (index < 0 || index >= count()) return {};
    const int n = count();
    // Both edges come from the same formula, so segments tile with no gap. With width 100 and 3
    // segments the edges are 0, 33, 66 and 100, and the last segment takes the extra pixel.
    const int left = width() * index / n;
    const int right = width() * (index + 1) / n;
    return {left, 0, right - left, height()};
}

int SegmentedPicker::indexAt(const QPoint& point) const {
    // A point outside every segment, such as one below the widget, gives -1.
    for (int i = 0; i < count(); ++i)
        if (segmentRect(i).contains(point)) return i;
    return -1;
}

void SegmentedPicker::setCurrent(int id) {
    // An unknown id is ignored, and no callback runs.
    if (indexOf(id) < 0) return;
    current_ = id;
    update();
}

void SegmentedPicker::pick(int id) {
    // Picking the current id again does nothing, so `onPicked` fires only on a real change.
    if (indexOf(id) < 0 || id == current_) return;
    setCurrent(id);
    if (onPicked) onPicked(id);
}

void SegmentedPicker::paintEvent(QPaintEvent*) {
    using namespace Tokens;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool enabled = isEnabled();
    p.setPen(QPen(Fill::stroke(), 1));
    p.setBrush(white(0.04));
    p.drawRoundedRect(outer, Radius::control, Radius::control);
    const int chosen = indexOf(current_);
    for (int i = 0; i < count(); ++i) {
        // The chosen and hovered fills are inset 2 px, and their radius is 1.5 less, so they nest
        // inside the outer track.
        const QRectF r = QRectF(segmentRect(i)).adjusted(2, 2, -2, -2);
        if (i == chosen) {
            p.setPen(Qt::NoPen);
            p.setBrush(enabled ? Accent::fill() : Accent::disabledFill());
            p.drawRoundedRect(r, Radius::control - 1.5, Radius::control - 1.5);
        } else if (i == hovered_ && enabled) {
            p.setPen(Qt::NoPen);
            p.setBrush(Fill::hover());
            p.drawRoundedRect(r, Radius::control - 1.5, Radius::control - 1.5);
        }
        // Hairlines between two unchosen neighbours only.
        if (i > 0 && i != chosen && i - 1 != chosen) {
            p.setPen(QPen(Fill::stroke(), 1));
            const double x = segmentRect(i).left() + 0.5;
            p.drawLine(QPointF(x, 6), QPointF(x, height() - 6));
        }
        const QColor ink = i == chosen ? (enabled ? Accent::text() : Accent::disabledText())
                                       : (enabled ? Text::primary() : Text::disabled());
        const Segment& segment = segments_[static_cast<size_t>(i)];
        if (!segment.symbol.isEmpty()) {
            const QPixmap glyph = Icons::pixmap(segment.symbol, segmentSymbolSize, ink, devicePixelRatioF());
            const QRect cell = segmentRect(i);
            // The glyph is centred on the segment cell.
            p.drawPixmap(QPoint(cell.center().x() + 1 - segmentSymbolSize / 2, cell.center().y() + 1 - segmentSymbolSize / 2),
                         glyph);
        } else {
            p.setPen(ink);
            p.drawText(segmentRect(i), Qt::AlignCenter, segment.text);
        }
    }
}

void SegmentedPicker::mousePressEvent(QMouseEvent* event) {
    // Only the left button picks, and a handled press is not passed on.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const int index = indexAt(event->position().toPoint());
    if (index >= 0) pick(segments_[static_cast<size_t>(index)].id);
}

void SegmentedPicker::mouseMoveEvent(QMouseEvent* event) {
    const int index = indexAt(event->position().toPoint());
    // Repaints only when the hovered segment changes.
    if (index != hovered_) {
        hovered_ = index;
        update();
    }
}

void SegmentedPicker::leaveEvent(QEvent* event) {
    hovered_ = -1;
    update();
    QWidget::leaveEvent(event);
}

bool SegmentedPicker::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        // A symbol segment is named by its text.
        const auto* help = static_cast<QHelpEvent*>(event);
        const int index = indexAt(help->pos());
        if (index >= 0 && !segments_[static_cast<size_t>(index)].symbol.isEmpty())
            QToolTip::showText(help->globalPos(), segments_[static_cast<size_t>(index)].text, this, segmentRect(index));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void SegmentedPicker::keyPressEvent(QKeyEvent* event) {
    const int index = indexOf(current_);
    int next = index;
    // A press moves one segment, clamped at the ends. With no current segment (index -1), either
    // arrow gives 0.
    if (event->key() == Qt::Key_Left) next = std::max(0, index - 1);
    else if (event->key() == Qt::Key_Right) next = std::min(count() - 1, index + 1);
    else return QWidget::keyPressEvent(event);
    // Traced in right-to-left: at index 1, Right gives 2, which is mirrored to 0. At the last
    // index, Left gives one less, which is mirrored to `count()` and dropped by the bounds check
    // below. With index -1, next 0 mirrors to -2 and is dropped too.
    if (layoutDirection() == Qt::RightToLeft && next != index) next = index - (next - index);
    if (next >= 0 && next < count()) pick(segments_[static_cast<size_t>(next)].id);
}

}  // namespace brim::views::kit
