#include "views/Alerts.h"

#include <QLabel>
#include <QMessageBox>

#include "views/Icons.h"
#include "views/Theme.h"

namespace brim::views {

void styleAlert(QMessageBox& box) {
    box.setIconPixmap(Icons::applicationIcon(48, box.devicePixelRatioF()));
    box.setStyleSheet(QStringLiteral("QMessageBox { background: %1; border: 1px solid rgba(255,255,255,0.12); }"
                                     "QLabel#qt_msgbox_informativelabel { min-width: 300px; }"
                                     "QPushButton { min-width: 90px; padding: 4px 12px; }")
                          .arg(Theme::surfaceRaised().name()));
    // A long message (a file's path and the reason) wraps instead of being
    // cut at the alert's edge.
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"})
        if (auto* label = box.findChild<QLabel*>(QString::fromLatin1(name))) label->setWordWrap(true);
}

}  // namespace brim::views
