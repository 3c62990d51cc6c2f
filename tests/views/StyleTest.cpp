// The application style: token values, the palette's soft selection, scroll
// bars without arrows, flat buttons with a distinct disabled accent, the
// soft menu highlight and the focus ring, each checked on a real render.
#include "views/Alerts.h"
#include "views/Style.h"
#include "views/Theme.h"
#include "views/Tokens.h"

#include "LookTestSupport.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QRegularExpression>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextEdit>
#include <QStyleOptionSlider>
#include <gtest/gtest.h>

namespace brim::views {
namespace {

using testing::colorDistance;
using testing::render;
using testing::showActive;

TEST(Tokens, NamedColoursAndFillsHaveOneFixedValueEach) {
    const std::vector<std::pair<QColor, QColor>> named = {
        {Tokens::Named::blue(), QColor(10, 132, 255)},   {Tokens::Named::green(), QColor(48, 209, 88)},
        {Tokens::Named::purple(), QColor(191, 90, 242)}, {Tokens::Named::teal(), QColor(64, 200, 224)},
        {Tokens::Named::yellow(), QColor(255, 214, 10)}, {Tokens::Named::gray(), QColor(152, 152, 157)},
        {Tokens::Named::orange(), QColor(255, 159, 10)}, {Tokens::Named::red(), QColor(255, 69, 58)},
        {Tokens::Named::pink(), QColor(255, 55, 95)},    {Tokens::Named::mint(), QColor(102, 212, 207)},
        {Tokens::Named::cyan(), QColor(100, 210, 255)},
    };
    for (const auto& [token, value] : named) EXPECT_EQ(token, value);
    const std::vector<std::pair<QColor, double>> fills = {{Tokens::Fill::quiet(), 0.05}, {Tokens::Fill::hover(), 0.09},
                                                          {Tokens::Fill::raised(), 0.10}, {Tokens::Fill::stroke(), 0.12},
                                                          {Tokens::Fill::grip(), 0.18}};
    for (const auto& [fill, alpha] : fills) {
        EXPECT_EQ(fill.rgb(), QColor(Qt::white).rgb());
        EXPECT_NEAR(fill.alphaF(), alpha, 0.003);
    }
    EXPECT_EQ(Tokens::css(Tokens::white(0.1)), QStringLiteral("rgba(255, 255, 255, 0.100)"));
}

TEST(Tokens, DisabledAccentIsDistinctAtAGlanceAndTheSelectionIsSoft) {
    // The disabled accent carries no cream: compared as painted on the panel
    // surface, it is far from the enabled fill.
    const auto over = [](const QColor& top, const QColor& under) {
        const double a = top.alphaF();
        return QColor::fromRgbF(static_cast<float>(top.redF() * a + under.redF() * (1 - a)),
                                static_cast<float>(top.greenF() * a + under.greenF() * (1 - a)),
                                static_cast<float>(top.blueF() * a + under.blueF() * (1 - a)));
    };
    EXPECT_GT(colorDistance(over(Tokens::Accent::disabledFill(), Theme::surface()), Tokens::Accent::fill()), 150);
    EXPECT_GT(colorDistance(Tokens::Accent::selection(), Theme::cream()), 120);
    EXPECT_GT(colorDistance(Tokens::Accent::selection(), Theme::surface()), 40);
    const QPalette palette = QApplication::palette();
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::Highlight), Tokens::Accent::selection());
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::HighlightedText), Theme::cream());
    EXPECT_EQ(QApplication::font().pixelSize(), Tokens::Type::body);
    EXPECT_EQ(Tokens::font(Tokens::Type::caption, QFont::Bold).pixelSize(), Tokens::Type::caption);
}

TEST(StyleScrollBar, ThinWithoutArrowButtonsAndTheHandleSpansTheGroove) {
    QWidget backdrop;
    backdrop.setAutoFillBackground(true);
    QScrollBar& bar = *new QScrollBar(Qt::Vertical, &backdrop);
    bar.setRange(0, 100);
    bar.setPageStep(100);
    bar.resize(bar.sizeHint().width(), 200);
    EXPECT_EQ(bar.style()->pixelMetric(QStyle::PM_ScrollBarExtent), Tokens::Size::scrollBar);
    EXPECT_EQ(bar.width(), Tokens::Size::scrollBar);
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = Qt::Vertical;
    option.minimum = 0;
    option.maximum = 100;
    option.pageStep = 100;
    option.sliderPosition = 100;
    for (const auto sub : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine})
        EXPECT_TRUE(bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, sub, &bar).isEmpty());
    EXPECT_EQ(bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, &bar), bar.rect());
    const QRect handle = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
    EXPECT_EQ(handle.bottom(), bar.rect().bottom());  // at the end, no arrow below it

    // Drawn at the end of its range: the top of the bar (where an arrow
    // button would sit) holds nothing but the background.
    bar.setValue(100);
    backdrop.resize(bar.size());
    const QImage image = render(backdrop);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.pixelColor(x, y).rgb(), Theme::ink().rgb()) << x << "," << y;
    EXPECT_GT(colorDistance(image.pixelColor(image.width() / 2, 195), Theme::ink()), 20);  // the handle
}

TEST(StyleButtons, PrimaryIsTheAccentAndItsDisabledFormHasNone) {
    QWidget window;
    window.setAutoFillBackground(true);
    auto* primary = new QPushButton(QStringLiteral("Export"), &window);
    Style::setButtonKind(primary, ButtonKind::primary);
    primary->setGeometry(10, 10, 100, 28);
    auto* secondary = new QPushButton(QStringLiteral("Cancel"), &window);
    secondary->setGeometry(120, 10, 100, 28);
    window.resize(240, 50);
    QImage image = render(window);
    EXPECT_LE(colorDistance(image.pixelColor(14, 24), Theme::cream()), 4);
    // A secondary button is a faint fill on the window, nowhere near cream.
    EXPECT_LE(colorDistance(image.pixelColor(124, 24), Theme::ink()), 24);
    primary->setEnabled(false);
    image = render(window);
    EXPECT_GT(colorDistance(image.pixelColor(14, 24), Theme::cream()), 150);
}

TEST(StyleButtons, ADefaultButtonIsPrimaryUnlessAStyleSheetDrawsItsLabel) {
    QWidget window;
    window.setAutoFillBackground(true);
    auto* plain = new QPushButton(QStringLiteral("OK"), &window);
    plain->setDefault(true);
    plain->setGeometry(10, 10, 100, 28);
    auto* sheeted = new QWidget(&window);
    sheeted->setStyleSheet(QStringLiteral("QPushButton { padding: 4px 12px; }"));
    sheeted->setGeometry(120, 0, 120, 50);
    auto* inside = new QPushButton(QStringLiteral("OK"), sheeted);
    inside->setDefault(true);
    inside->setGeometry(10, 10, 100, 28);
    window.resize(260, 50);
    const QImage image = render(window);
    EXPECT_LE(colorDistance(image.pixelColor(14, 24), Theme::cream()), 4);
    // Under a style sheet the label keeps the palette's cream text, so the
    // button stays quiet rather than turning cream on cream.
    EXPECT_GT(colorDistance(image.pixelColor(134, 24), Theme::cream()), 100);
}

// An alert's default button is drawn as the primary one (a style sheet on
// the alerts once drew it quiet), and its title stands over its message:
// larger and bold, the message in the body size, within the sheet insets.
TEST(StyleAlerts, TheDefaultButtonIsTheAccentAndTheTitleStandsOverTheMessage) {
    QWidget window;
    window.resize(800, 600);
    ASSERT_TRUE(showActive(window));
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Export Video"),
                    QString::fromUtf8("\u201Cfilm.mp4\u201D already exists. Do you want to replace it?"),
                    QMessageBox::NoButton, &window);
    styleAlert(box, AlertGlyph::warning);
    box.setInformativeText(QStringLiteral("Replacing it will overwrite its current contents."));
    QPushButton* replace = box.addButton(QStringLiteral("Replace"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QApplication::processEvents();
    EXPECT_TRUE(box.styleSheet().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), cancel);
    const QImage shot = render(box);
    // Inside each face, left of its label.
    auto face = [&](QPushButton* b) { return shot.pixelColor(b->mapTo(&box, QPoint(5, b->height() / 2))); };
    EXPECT_LE(colorDistance(face(cancel), Theme::cream()), 8);
    EXPECT_GT(colorDistance(face(replace), Theme::cream()), 100);

    auto* title = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* message = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(title && message);
    EXPECT_GT(title->font().pixelSize(), message->font().pixelSize());
    EXPECT_GE(title->font().weight(), QFont::Bold);
    EXPECT_EQ(message->font().pixelSize(), Tokens::Type::body);
    EXPECT_LT(title->geometry().bottom(), message->geometry().top());
    EXPECT_EQ(box.layout()->contentsMargins().left(), Tokens::Space::sheet);
    EXPECT_GE(title->mapTo(&box, QPoint(0, 0)).y(), Tokens::Space::sheet);
    box.close();
}

// A message naming a file by its whole path (a kept copy, a folder) wraps
// inside the alert: no line of it runs past the message's own width.
TEST(StyleAlerts, AMessageNamingAPathWrapsInsideTheAlert) {
    const QString path = QStringLiteral(
        "/home/someone/Documents/BrimLoft/Untitled 16/6A1E1C2B-0D5E-4C59-9E2F-1B2C3D4E5F60.brimloft.before-relink");
    const QString text = QString::fromUtf8("The project as it was opened is kept as \u201c") + path +
                         QString::fromUtf8("\u201d.");
    const QString broken = breakableText(text);
    EXPECT_EQ(breakableText(broken), broken);  // once is enough
    EXPECT_EQ(QString(broken).remove(QChar(0x200B)), text);  // only break places added
    EXPECT_EQ(breakableText(QStringLiteral("A short sentence, a-b/c.")), QStringLiteral("A short sentence, a-b/c."));

    QWidget window;
    window.resize(800, 600);
    ASSERT_TRUE(showActive(window));
    QMessageBox box(QMessageBox::Warning, QStringLiteral("BrimLoft"), QStringLiteral("BrimLoft"), QMessageBox::Ok,
                    &window);
    styleAlert(box, AlertGlyph::warning);
    box.setInformativeText(text);
    box.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QApplication::processEvents();
    auto* message = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(message);
    const QFontMetrics metrics(message->font());
    // The label is as wide as its widest unbreakable piece at most: every
    // piece fits in it.
    for (const QString& piece : message->text().split(QRegularExpression(QStringLiteral("[\\s\\x{200B}]"))))
        EXPECT_LE(metrics.horizontalAdvance(piece), message->width()) << piece.toStdString();
    EXPECT_LE(message->mapTo(&box, QPoint(message->width(), 0)).x(), box.width());
    box.close();
}

TEST(StyleMenus, TheChosenItemIsASoftAccentNotACreamBar) {
    QMenu menu;
    menu.addAction(QStringLiteral("New Project"));
    QAction* chosen = menu.addAction(QStringLiteral("Open Other…"));
    menu.addAction(QStringLiteral("Export…"));
    menu.show();
    menu.setActiveAction(chosen);
    const QRect item = menu.actionGeometry(chosen);
    const QImage image = render(menu);
    const QColor at = image.pixelColor(item.left() + 6, item.center().y());
    EXPECT_EQ(at.rgb(), Tokens::Accent::selection().rgb());
    const QColor other = image.pixelColor(item.left() + 6, menu.actionGeometry(menu.actions().first()).center().y());
    EXPECT_EQ(other.rgb(), Theme::surfaceRaised().rgb());
    menu.hide();
}

TEST(StyleFocusRing, KeyboardFocusRingsAButtonAMouseClickDoesNotAndFieldsAlwaysRing) {
    QWidget window;
    window.setAutoFillBackground(true);
    auto* first = new QPushButton(QStringLiteral("First"), &window);
    first->setGeometry(20, 20, 100, 28);
    auto* second = new QPushButton(QStringLiteral("Second"), &window);
    second->setGeometry(140, 20, 100, 28);
    auto* field = new QLineEdit(&window);
    field->setGeometry(20, 70, 120, 24);
    auto* spin = new QSpinBox(&window);
    spin->setGeometry(160, 70, 80, 24);
    window.resize(280, 120);
    ASSERT_TRUE(showActive(window));

    // Start from a text field the mouse focused: fields ring whatever
    // brought the focus.
    field->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(Style::focusRingWidget(), field);

    first->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(Style::focusRingWidget(), first);
    QImage image = render(window);
    // The ring sits 1 px outside the button, 2 px wide, in the accent.
    EXPECT_LE(colorDistance(image.pixelColor(20 - 2, 34), Theme::cream()), 60);
    EXPECT_LE(colorDistance(image.pixelColor(70, 20 - 2), Theme::cream()), 60);

    second->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(Style::focusRingWidget(), nullptr);
    image = render(window);
    EXPECT_LE(colorDistance(image.pixelColor(140 - 2, 34), Theme::ink()), 4);
    EXPECT_LE(colorDistance(image.pixelColor(20 - 2, 34), Theme::ink()), 4);  // gone from the first

    // A spin box rings as a whole, not its inner line edit.
    spin->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(Style::focusRingWidget(), spin);
    image = render(window);
    EXPECT_LE(colorDistance(image.pixelColor(160 - 2, 82), Theme::cream()), 60);
}

TEST(StyleFocusRing, TargetsByKindOfWidget) {
    QWidget window;
    auto* button = new QPushButton(&window);
    auto* menu = new QMenu(&window);
    auto* spin = new QSpinBox(&window);
    auto* plain = new QWidget(&window);
    EXPECT_EQ(Style::focusRingTarget(button), button);
    EXPECT_EQ(Style::focusRingTarget(menu), nullptr);
    EXPECT_EQ(Style::focusRingTarget(&window), nullptr);  // a window
    EXPECT_EQ(Style::focusRingTarget(plain), nullptr);     // takes no focus
    plain->setFocusPolicy(Qt::StrongFocus);
    EXPECT_EQ(Style::focusRingTarget(plain), plain);       // a custom-painted control
    EXPECT_EQ(Style::focusRingTarget(spin->findChild<QLineEdit*>()), spin);
    EXPECT_TRUE(Style::takesText(spin));
    EXPECT_FALSE(Style::takesText(button));
    // Multi-line text rings like a line: itself, or the well it is drawn in.
    auto* lines = new QPlainTextEdit(&window);
    auto* rich = new QTextEdit(&window);
    EXPECT_EQ(Style::focusRingTarget(lines), lines);
    EXPECT_EQ(Style::focusRingTarget(rich), rich);
    auto* well = new QWidget(&window);
    auto* inWell = new QPlainTextEdit(well);
    Style::setFocusRingAround(inWell, well);
    EXPECT_EQ(Style::focusRingTarget(inWell), well);
    Style::setFocusRingAround(lines, well);  // not its ancestor: ignored
    EXPECT_EQ(Style::focusRingTarget(lines), lines);
}

// A multi-line field clicked into shows the ring, as a line field does.
TEST(StyleFocusRing, AMultiLineFieldRingsWhateverBroughtTheFocus) {
    QWidget window;
    auto* plain = new QPlainTextEdit(&window);
    plain->setGeometry(20, 20, 160, 60);
    window.resize(200, 100);
    ASSERT_TRUE(showActive(window));
    plain->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(Style::focusRingWidget(), plain);
    const QImage image = render(window);
    EXPECT_LE(colorDistance(image.pixelColor(20 - 2, 50), Theme::cream()), 60);
}

}  // namespace
}  // namespace brim::views
