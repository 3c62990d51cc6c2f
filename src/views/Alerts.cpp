#include "views/Alerts.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QString>
#include <QTimer>
#include <algorithm>

#include "views/Icons.h"
#include "views/Theme.h"
#include "views/Tokens.h"
#include "views/kit/KitText.h"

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
// meanwhile, as the main window does while it is placed at launch. Gives it
// the design system's look each time it shows: the message box lays itself
// out anew when its texts change, which undoes margins set earlier.
class AlertLook : public QObject {
public:
    explicit AlertLook(QMessageBox& box) : QObject(&box), box_(box) {
        setObjectName(QStringLiteral("AlertLook"));
        box.installEventFilter(this);
        watched_ = box.parentWidget() ? box.parentWidget()->window() : nullptr;
        if (watched_) watched_->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        const auto type = event->type();
        if (object == &box_ && type == QEvent::Show) {
            dress(box_);
            if (QPushButton* answer = box_.defaultButton()) answer->setFocus(Qt::OtherFocusReason);
            QTimer::singleShot(0, this, [this] { centre(box_); });
        } else if (object == &box_ && type == QEvent::LayoutRequest && box_.isVisible()) {
            dress(box_);  // a new text while shown lays the box out afresh
        } else if (object == &box_ && type == QEvent::Resize && box_.isVisible()) {
            centre(box_);  // a message box settles its size after it shows
        } else if (object == &box_ && type == QEvent::Paint) {
            // A hairline edge, so the alert stands apart from a panel of the
            // same tone even where the window manager draws no frame.
            QPainter p(&box_);
            p.setPen(Tokens::Fill::stroke());
            p.drawRect(QRectF(box_.rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        } else if (object == watched_ && box_.isVisible() &&
                   (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show)) {
            centre(box_);
        }
        return false;
    }

private:
    static void dress(QMessageBox& box) {
        using namespace Tokens;
        // The title over the message: larger and bold, the message in the
        // body size and the secondary text colour.
        if (auto* title = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            title->setFont(font(Type::title3, QFont::Bold));
            kit::setTextColor(title, Text::primary());
            title->setWordWrap(true);
        }
        if (auto* message = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            message->setFont(font(Type::body));
            kit::setTextColor(message, Text::secondary());
            message->setWordWrap(true);
            message->setMinimumWidth(kMessageWidth);
            // A path in the message wraps rather than running past the edge.
            if (const QString broken = breakableText(message->text()); broken != message->text())
                message->setText(broken);
        }
        if (auto* grid = box.layout()) {
            grid->setContentsMargins(Space::sheet, Space::sheet, Space::sheet, Space::sheet);
            if (auto* g = qobject_cast<QGridLayout*>(grid)) {
                g->setHorizontalSpacing(Space::s);
                g->setVerticalSpacing(Space::s);
            }
        }
        const auto buttons = box.buttons();
        for (QAbstractButton* button : buttons) button->setMinimumWidth(kButtonWidth);
        // Every alert has the answer Return gives, drawn as the primary
        // button; one that set none takes its only button.
        if (!box.defaultButton() && buttons.size() == 1)
            if (auto* only = qobject_cast<QPushButton*>(buttons.front())) box.setDefaultButton(only);
    }

    static constexpr int kMessageWidth = 300;
    static constexpr int kButtonWidth = 90;

    QMessageBox& box_;
    QWidget* watched_ = nullptr;
};

}  // namespace

QString breakableText(const QString& text) {
    constexpr QChar kBreak(0x200B);
    constexpr int kLongRun = 30;
    const auto separates = [&](QChar c) { return c.isSpace() || c == kBreak; };
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (int i = 0; i < text.size();) {
        if (separates(text[i])) {
            out += text[i++];
            continue;
        }
        int end = i;
        while (end < text.size() && !separates(text[end])) ++end;
        const bool longRun = end - i >= kLongRun;
        for (int k = i; k < end; ++k) {
            out += text[k];
            const QChar c = text[k];
            if (longRun && k + 1 < end && (c == '/' || c == '-' || c == '_' || c == '.')) out += kBreak;
        }
        i = end;
    }
    return out;
}

void styleAlert(QMessageBox& box, AlertGlyph glyph) {
    box.setIconPixmap(glyph == AlertGlyph::warning
                          ? Icons::pixmap("exclamationmark.triangle.fill", 44, Tokens::Named::orange(), box.devicePixelRatioF())
                          : Icons::applicationIcon(48, box.devicePixelRatioF()));
    // Styled without a style sheet: under one the application's style could
    // not draw the default button in the accent.
    if (!box.findChild<QObject*>(QStringLiteral("AlertLook"), Qt::FindDirectChildrenOnly)) new AlertLook(box);
}

}  // namespace brim::views
