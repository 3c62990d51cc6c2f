#include "views/Alerts.h"

#include <QEvent>
#include <algorithm>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include "views/Icons.h"
#include "views/Theme.h"
#include "views/Tokens.h"

namespace brim::views {

namespace {

// Puts the alert in the middle of its parent window, kept on the screen.
void centre(QWidget& alert) {
    QWidget* parent = alert.parentWidget() ? alert.parentWidget()->window() : nullptr;
    if (!parent || !parent->isVisible()) return;
    QRect frame = alert.frameGeometry();
    frame.moveCenter(parent->frameGeometry().center());
    if (QScreen* screen = parent->screen()) {
        const QRect room = screen->availableGeometry();
        frame.moveLeft(std::clamp(frame.left(), room.left(), std::max(room.left(), room.right() - frame.width())));
        frame.moveTop(std::clamp(frame.top(), room.top(), std::max(room.top(), room.bottom() - frame.height())));
    }
    alert.move(frame.topLeft());
}

// Centres the alert each time it shows, after the dialog placed itself (by
// then its own size is known), and when its window moves or resizes under it
// meanwhile, as the main window does while it is placed at launch.
class Centring : public QObject {
public:
    explicit Centring(QMessageBox& box) : QObject(&box), box_(box) {
        setObjectName(QStringLiteral("AlertCentring"));
        box.installEventFilter(this);
        watched_ = box.parentWidget() ? box.parentWidget()->window() : nullptr;
        if (watched_) watched_->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        const auto type = event->type();
        if (object == &box_ && type == QEvent::Show) {
            QTimer::singleShot(0, this, [this] { centre(box_); });
        } else if (object == &box_ && type == QEvent::Resize && box_.isVisible()) {
            centre(box_);  // a message box settles its size after it shows
        } else if (object == watched_ && box_.isVisible() &&
                   (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show)) {
            centre(box_);
        }
        return false;
    }

private:
    QMessageBox& box_;
    QWidget* watched_ = nullptr;
};

}  // namespace

void styleAlert(QMessageBox& box, AlertGlyph glyph) {
    box.setIconPixmap(glyph == AlertGlyph::warning
                          ? Icons::pixmap("exclamationmark.triangle.fill", 44, Tokens::Named::orange(), box.devicePixelRatioF())
                          : Icons::applicationIcon(48, box.devicePixelRatioF()));
    box.setStyleSheet(QStringLiteral("QMessageBox { background: %1; border: 1px solid %2; }"
                                     "QLabel#qt_msgbox_informativelabel { min-width: 300px; }"
                                     "QPushButton { min-width: 90px; padding: 4px 12px; }")
                          .arg(Theme::surfaceRaised().name(), Tokens::css(Tokens::Fill::stroke())));
    // A long message (a file's path and the reason) wraps instead of being
    // cut at the alert's edge.
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"})
        if (auto* label = box.findChild<QLabel*>(QString::fromLatin1(name))) label->setWordWrap(true);
    if (!box.findChild<QObject*>(QStringLiteral("AlertCentring"), Qt::FindDirectChildrenOnly)) new Centring(box);
}

}  // namespace brim::views
