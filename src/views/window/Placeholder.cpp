/*
 * Paints a placeholder pane: its background, its name as a small upper-case header in translucent
 * sand above a faint rule, and, once a non-zero canvas aspect is set, an empty rounded frame of
 * that width:height ratio centred in the space under the rule.
 */
#include "views/window/Placeholder.h"

#include <QPainter>

#include "views/Theme.h"

namespace brim::views {

Placeholder::Placeholder(const QString& name, const QColor& background, QWidget* parent)
    : QWidget(parent), name_(name), background_(background) {
    setObjectName(name);
    setAccessibleName(name);
}

void Placeholder::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), background_);
    p.setRenderHint(QPainter::Antialiasing);
    QFont header = font();
    header.setPointSizeF(9);
    header.setWeight(QFont::DemiBold);
    header.setCapitalization(QFont::AllUppercase);
    header.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    p.setFont(header);
    QColor sand = Theme::sand();
    sand.setAlphaF(0.75);
    p.setPen(sand);
    p.drawText(QRectF(14, 10, width() - 28, 18), Qt::AlignLeft | Qt::AlignVCenter, name_);
    QColor line(255, 255, 255, 18);
    p.setPen(line);
    p.drawLine(QPointF(0, 36.5), QPointF(width(), 36.5));
    if (canvasAspect_ > 0) {
        const QRectF room = QRectF(rect()).adjusted(24, 52, -24, -24);
        // A pane too small for the 24-point side margins and the 52-point top band has no room for
        // a frame, so painting ends after the header.
        if (room.width() <= 0 || room.height() <= 0) return;
        QSizeF canvas(room.height() * canvasAspect_, room.height());
        // Fits the frame inside room: try full height, and if that is too wide use full width. For
        // a 100×200 room at 16/9, full height would be 355.6 wide, so the frame becomes 100 ×
        // 56.25.
        if (canvas.width() > room.width()) canvas = QSizeF(room.width(), room.width() / canvasAspect_);
        const QRectF frame(room.center() - QPointF(canvas.width() / 2, canvas.height() / 2), canvas);
        p.setPen(QPen(QColor(255, 255, 255, 22), 1));
        p.setBrush(Theme::ink());
        p.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
}

}  // namespace brim::views
