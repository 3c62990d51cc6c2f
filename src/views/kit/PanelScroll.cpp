#include "views/kit/PanelScroll.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScrollArea>

namespace brim::views::kit {

void setUpPanelScroller(QScrollArea* area) {
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A stop on the area would ring the whole panel and do nothing the
    // controls inside do not.
    area->setFocusPolicy(Qt::NoFocus);
    QObject::connect(qApp, &QApplication::focusChanged, area, [area](QWidget*, QWidget* now) {
        // A click focuses what the pointer already shows; only the keyboard
        // (Tab from outside the area as well as within) needs the scroll.
        if (!now || QGuiApplication::mouseButtons() != Qt::NoButton) return;
        QWidget* content = area->widget();
        if (content && content->isAncestorOf(now)) area->ensureWidgetVisible(now, focusScrollMargin, focusScrollMargin);
    });
}

}  // namespace brim::views::kit
