/*
 * Builds and shows a fixed-size about window with a rounded icon, a name, an optional version
 * line, a tagline and a clickable credit. The credit is a custom-painted button that draws a
 * vector mark next to a name, dims itself unless hovered, and opens a link when clicked. show()
 * creates one window lazily, centres it on its screen only at creation, and raises and activates
 * it on every call. window() returns that instance, or null before the first show.
 */
#include "views/about/AboutWindow.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include "views/Icons.h"
#include "views/Theme.h"
#include "views/Tokens.h"
#include "views/menus/KeyRouting.h"

namespace brim::views {

// An empty short version gives an empty string, so no version label appears. "1.2" with "45" gives
// "Version 1.2 (45)"; "1.2" with an empty build gives "Version 1.2".
QString aboutVersion(const QString& shortVersion, const QString& build) {
    if (shortVersion.isEmpty()) return QString();
    QString text = QStringLiteral("Version ") + shortVersion;
    if (!build.isEmpty()) text += QStringLiteral(" (") + build + QStringLiteral(")");
    return text;
}

namespace {

// The maker's mark on a 40 × 40 unit grid scaled to the widget's width.
void drawMark(QPainter& p, const QRectF& box) {
    // One grid unit in pixels; a 22-pixel box gives u = 0.55, so the 15-unit ring radius becomes
    // 8.25 px.
    const double u = box.width() / 40.0;
    p.save();
    p.translate(box.topLeft());
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(243, 243, 245), 2.2 * u));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(20 * u, 20 * u), 15 * u, 15 * u);
    p.drawLine(QPointF(26 * u, 26 * u), QPointF(35 * u, 35 * u));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(245, 234, 216));
    p.drawEllipse(QPointF(20 * u, 20 * u), 5 * u, 5 * u);
    p.restore();
}

class Credit : public QAbstractButton {
public:
    explicit Credit(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Made by Quenmora Studios — visit ") + QString::fromLatin1(makerDomain));
        setAccessibleName(QStringLiteral("Quenmora Studios"));
        connect(this, &QAbstractButton::clicked, this, [] {
            const QUrl url(QString::fromLatin1(makerAddress));
            // The link opens only when the address parses as a valid URL.
            if (url.isValid()) QDesktopServices::openUrl(url);
        });
        QFont f(QStringLiteral("serif"));
        f.setStyleHint(QFont::Serif);
        f.setPixelSize(15);
        f.setWeight(QFont::Medium);
        setFont(f);
        setFixedHeight(26);
        // 22 px for the mark, 8 px of gap, the text width, and 4 px of slack, matching the layout
        // in paintEvent.
        setMinimumWidth(22 + 8 + QFontMetrics(f).horizontalAdvance(QStringLiteral("Quenmora Studios")) + 4);
    }

protected:
    void enterEvent(QEnterEvent*) override {
        hover_ = true;
        update();
    }
    void leaveEvent(QEvent*) override {
        hover_ = false;
        update();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setOpacity(hover_ ? 1.0 : 0.55);
        const QString name = QStringLiteral("Quenmora Studios");
        const int textWidth = QFontMetrics(font()).horizontalAdvance(name);
        // Centres the mark, gap and text as one group. With a width of 200 and text 120 wide, x =
        // (200 − 150) / 2 = 25, and the text starts at x + 30.
        const double x = (width() - (22 + 8 + textWidth)) / 2.0;
        drawMark(p, QRectF(x, (height() - 22) / 2.0, 22, 22));
        p.setPen(QColor(243, 243, 245));
        p.setFont(font());
        p.drawText(QRectF(x + 30, 0, textWidth + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, name);
    }

private:
    bool hover_ = false;
};

class AboutView : public QWidget {
public:
    AboutView() {
        setWindowTitle(QStringLiteral("About BrimLoft"));
        setObjectName("AboutWindow");
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
        setFixedSize(300, 260);
        closeWithEscapeAndCtrlW(this);
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, Theme::surface());
        setPalette(pal);
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(24, 24, 24, 24);
        stack->setSpacing(10);
        auto centred = [&](QWidget* w) { stack->addWidget(w, 0, Qt::AlignHCenter); };

        auto* icon = new QLabel(this);
        icon->setPixmap(rounded(Icons::applicationIcon(76, devicePixelRatioF())));
        icon->setFixedSize(76, 76);
        centred(icon);
        auto* name = new QLabel(QStringLiteral("BrimLoft"), this);
        name->setFont(Tokens::font(20, QFont::Bold));
        name->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::cream().name()));
        centred(name);
        const QFont caption = Tokens::font(Tokens::Type::caption);
        const QString version =
            aboutVersion(QStringLiteral(BRIMLOFT_VERSION), QString());
        if (!version.isEmpty()) {
            auto* v = new QLabel(version, this);
            v->setObjectName("Version");
            v->setFont(caption);
            v->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::sand().name()));
            centred(v);
        }
        auto* line = new QLabel(QStringLiteral("Short-form video editor"), this);
        line->setFont(caption);
        line->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::sand().name()));
        centred(line);
        stack->addSpacing(20);
        centred(new Credit(this));
        stack->addStretch(1);
    }

private:
    // Clips to a 76 × 76 logical rounded rectangle with a radius of 16. Copying the device pixel
    // ratio keeps those logical coordinates matching the source icon.
    QPixmap rounded(const QPixmap& source) {
        QPixmap out(source.size());
        out.setDevicePixelRatio(source.devicePixelRatio());
        out.fill(Qt::transparent);
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, 76, 76), 16, 16);
        p.setClipPath(clip);
        p.drawPixmap(0, 0, source);
        return out;
    }
};

AboutView* theWindow = nullptr;

}  // namespace

namespace AboutWindow {

void show() {
    if (!theWindow) {
        // Never deleted; every later call reuses this window.
        theWindow = new AboutView;  // kept for the life of the process
        if (QScreen* screen = theWindow->screen()) {
            const QRect area = screen->availableGeometry();
            // The offset is half of 300 × 260, so the window's centre lands on the screen's
            // centre. This happens only at creation, so a position the user moves the window to is
            // kept.
            theWindow->move(area.center() - QPoint(150, 130));
        }
    }
    theWindow->show();
    theWindow->raise();
    theWindow->activateWindow();
}

// Null until show() has run once.
QWidget* window() { return theWindow; }

}  // namespace AboutWindow

}  // namespace brim::views
