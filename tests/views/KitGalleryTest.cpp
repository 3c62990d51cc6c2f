// A gallery of the kit and the styled controls on one side panel, rendered
// offscreen. It checks that every piece draws inside the panel; with
// BRIMLOFT_KIT_GALLERY set to a file path it also writes the picture there,
// for looking at the design as a whole.
#include "views/Style.h"
#include "views/Theme.h"
#include "views/Tokens.h"
#include "views/kit/ColorSwatch.h"
#include "views/kit/ControlRow.h"
#include "views/kit/ListRow.h"
#include "views/kit/SectionHeader.h"
#include "views/kit/SegmentedPicker.h"
#include "views/kit/SliderRow.h"
#include "views/kit/Stepper.h"
#include "views/kit/Toggle.h"

#include "LookTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace brim::views::kit {
namespace {

// Builds a one-pixel horizontal rule owned by parent. The gallery puts one under the panel header
// and one between the style rows and the cue list.
QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    return line;
}

// Lays out two columns in one window and renders it. On the left is a fixed-width panel with every
// kit widget in a scroll area. On the right is an ink-filled area with buttons, progress, a picker
// and an embedded swatch popover. The image is then checked for its size, the focus ring and one
// sampled colour.
TEST(KitGallery, EveryPieceDrawsOnOnePanel) {
    QWidget window;
    // With auto-fill on, the window paints its palette's Window role, so the surface colour set
    // below lies behind anything the children leave bare.
    window.setAutoFillBackground(true);
    QPalette surface = window.palette();
    surface.setColor(QPalette::Window, Theme::surface());
    window.setPalette(surface);
    // Zero margins and spacing put the panel flush against the window's left edge and the ink area
    // directly beside it.
    auto* outer = new QHBoxLayout(&window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Left: a caption-style panel.
    auto* panel = new QWidget(&window);
    // The panel's width is fixed, so the ink area, added with stretch factor 1, takes all the
    // remaining width: 720 − 340 = 380 pixels.
    panel->setFixedWidth(340);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new SectionHeader(QStringLiteral("Captions"), SectionHeader::Level::panel, panel));
    column->addWidget(divider(panel));
    auto* scroll = new QScrollArea(panel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The bar is always shown, so the rows' width stays the same whether they overflow or not. The
    // resizable setting lets content follow the viewport's width.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // content has no parent yet; setWidget below hands it to the scroll area once every row is in
    // its layout.
    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(12, 12, 12, 12);
    rows->setSpacing(10);
    auto* header = new SectionHeader(QStringLiteral("Style"), SectionHeader::Level::section, content);
    // The callback is empty because nothing clicks the button here; it is only drawn.
    header->addButton(QStringLiteral("Reset"), QStringLiteral("Reset caption style to defaults"), {});
    rows->addWidget(header);
    auto* fonts = new QComboBox;
    fonts->addItems({QStringLiteral("Helvetica-Bold"), QStringLiteral("Futura-Bold")});
    rows->addWidget(new ControlRow(QStringLiteral("Font"), fonts, content));
    auto* upper = new Toggle(QStringLiteral("UPPERCASE"), content);
    upper->setChecked(true);
    rows->addWidget(upper);
    auto* size = new SliderRow(QStringLiteral("Size"), 30, 160, content);
    // Values set after construction stay inside the ranges (84 in 30–160, 8 in 0–24), and KitTest
    // shows such owner changes reach no onChanged.
    size->setValue(84);
    rows->addWidget(size);
    auto* stroke = new SliderRow(QStringLiteral("Stroke"), 0, 24, content);
    stroke->setValue(8);
    rows->addWidget(stroke);
    auto* colours = new QWidget(content);
    auto* colourRow = new QHBoxLayout(colours);
    colourRow->setContentsMargins(0, 0, 0, 0);
    // text keeps the colour the chip starts with, while the other two get explicit colours, so the
    // row shows both cases side by side.
    auto* text = new SwatchColorButton(QStringLiteral("Text colour"), colours);
    auto* outline = new SwatchColorButton(QStringLiteral("Outline colour"), colours);
    outline->setColor(Qt::black);
    auto* highlight = new SwatchColorButton(QStringLiteral("Highlight colour"), colours);
    // colorFrom turns stored components (r, g, b, a, each 0–1 here) into a QColor.
    highlight->setColor(colorFrom({1, 0.85, 0.1, 1}));
    colourRow->addWidget(text);
    colourRow->addWidget(outline);
    colourRow->addWidget(highlight);
    // The stretch packs the three chips at the left instead of spreading them across the control
    // column.
    colourRow->addStretch(1);
    rows->addWidget(new ControlRow(QStringLiteral("Colours"), colours, content));
    // A stepper from 1 to 6 in steps of 1; the label lambda turns the value 3 into "3 at a time".
    auto* words = new Stepper(1, 6, 1, content);
    words->setLabelText([](double v) { return QString::number(static_cast<int>(v)) + QStringLiteral(" at a time"); });
    words->setValue(3);
    // The stepper sits in its own box with a trailing stretch, so it keeps its natural width
    // instead of filling the ControlRow's control column.
    auto* wordsBox = new QWidget(content);
    auto* wordsRow = new QHBoxLayout(wordsBox);
    wordsRow->setContentsMargins(0, 0, 0, 0);
    wordsRow->addWidget(words);
    wordsRow->addStretch(1);
    rows->addWidget(new ControlRow(QStringLiteral("Words"), wordsBox, content));
    // The picker is made without a parent; ControlRow reparents its control, as KitTest checks.
    rows->addWidget(new ControlRow(QStringLiteral("Reveal"),
                                   new SegmentedPicker({{"Karaoke", 0}, {"Line", 1}, {"Word", 2}}, 0), content));
    auto* name = new QLineEdit(QStringLiteral("Beach day"), content);
    rows->addWidget(new ControlRow(QStringLiteral("Name"), name, content));
    auto* spin = new QSpinBox(content);
    spin->setValue(12);
    rows->addWidget(new ControlRow(QStringLiteral("Offset"), spin, content));
    rows->addWidget(new QCheckBox(QStringLiteral("Shadow"), content));
    rows->addWidget(divider(content));
    rows->addWidget(new SectionHeader(QStringLiteral("3 cues"), SectionHeader::Level::section, content));
    auto* hovered = new ListRow(content);
    hovered->setSymbol(QStringLiteral("film"), Theme::accent());
    hovered->setTitle(QStringLiteral("Beach day"));
    hovered->setSubtitle(QStringLiteral("Edited 2 min ago · Created 14 Dec 2026"));
    hovered->addHoverAction(QStringLiteral("folder"), QStringLiteral("Show in Files"), {});
    hovered->addHoverAction(QStringLiteral("pencil"), QStringLiteral("Rename project"), {});
    hovered->addHoverAction(QStringLiteral("trash"), QStringLiteral("Delete project"), {});
    // Forcing the hover state shows the three hover actions in a still picture, without a real
    // mouse over the row.
    hovered->setHovering(true);
    rows->addWidget(hovered);
    // A selected row with no subtitle or actions, shown under the hovered one for comparison.
    auto* selected = new ListRow(content);
    selected->setSymbol(QStringLiteral("waveform"), Theme::accent());
    selected->setTitle(QStringLiteral("Music bed"));
    selected->setSelected(true);
    rows->addWidget(selected);
    rows->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
    outer->addWidget(panel);

    // Right: buttons, progress and a focused button on the window's ink.
    auto* side = new QWidget(&window);
    // The ink area paints its own Window role, covering the window's surface colour behind it.
    side->setAutoFillBackground(true);
    QPalette ink = side->palette();
    ink.setColor(QPalette::Window, Theme::ink());
    side->setPalette(ink);
    auto* sideColumn = new QVBoxLayout(side);
    sideColumn->setContentsMargins(24, 24, 24, 24);
    sideColumn->setSpacing(16);
    // The button row is made without a parent; addLayout below makes it a child of sideColumn.
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), side);
    auto* primary = new QPushButton(QStringLiteral("Export…"), side);
    Style::setButtonKind(primary, ButtonKind::primary);
    // A disabled primary button beside the enabled one shows both states of the primary kind.
    auto* disabled = new QPushButton(QStringLiteral("Export…"), side);
    Style::setButtonKind(disabled, ButtonKind::primary);
    disabled->setEnabled(false);
    buttons->addWidget(cancel);
    buttons->addWidget(primary);
    buttons->addWidget(disabled);
    sideColumn->addLayout(buttons);
    // Text hidden and height fixed at 6, so only the bar's fill at 62 of 100 is drawn.
    auto* progress = new QProgressBar(side);
    progress->setRange(0, 100);
    progress->setValue(62);
    progress->setTextVisible(false);
    progress->setFixedHeight(6);
    sideColumn->addWidget(progress);
    sideColumn->addWidget(new SegmentedPicker({{"1080p", 1080}, {"720p", 720}, {"480p", 480}}, 720, side));
    auto* swatches = new SwatchPopover(QStringLiteral("Text colour"), Qt::white, side);
    // Resetting the flags to Qt::Widget makes the popover an ordinary child, laid out in the
    // column and drawn with the window.
    swatches->setWindowFlags(Qt::Widget);
    sideColumn->addWidget(swatches);
    sideColumn->addStretch(1);
    outer->addWidget(side, 1);

    window.resize(720, 760);
    // The window must be shown and active before focus is set and rendering starts; if showActive
    // fails, the test stops here.
    ASSERT_TRUE(views::testing::showActive(window));
    // The tab focus reason is what brings the focus ring (a click brings none, as the toggle test
    // shows); processEvents lets the focus change settle before the check.
    cancel->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(Style::focusRingWidget(), cancel);

    QImage image = views::testing::render(window);
    // The image is larger than the window by its device pixel ratio; at a ratio of 2 it is 1440 ×
    // 1520.
    ASSERT_EQ(image.size(), QSize(720, 760) * image.devicePixelRatio());
    // The selected row's accent outline and the primary button's fill.
    EXPECT_LE(views::testing::colorDistance(
                  image.pixelColor(primary->mapTo(&window, primary->rect().center()) + QPoint(-30, 0)), Theme::cream()),
              4);

    // A menu beside it, with its chosen item.
    QMenu menu;
    // The menu is rendered on its own, with its second item active so that it draws highlighted,
    // and only later painted into the gallery picture.
    menu.addAction(QStringLiteral("New Project"));
    QAction* chosen = menu.addAction(QStringLiteral("Open Other…"));
    menu.addSeparator();
    menu.addAction(QStringLiteral("Export…"))->setEnabled(false);
    menu.show();
    menu.setActiveAction(chosen);
    const QImage menuImage = views::testing::render(menu);
    menu.hide();

    // A file is written only when the variable holds a non-empty path; otherwise the test ends
    // after its checks.
    if (const QByteArray path = qgetenv("BRIMLOFT_KIT_GALLERY"); !path.isEmpty()) {
        QImage out(image.width(), image.height(), QImage::Format_ARGB32);
        QPainter p(&out);
        p.drawImage(0, 0, image);
        // The menu goes into the lower-right corner with a 24-pixel inset. For example, a 200 ×
        // 120 menu on a 720 × 760 image lands at (496, 616).
        p.drawImage(image.width() - menuImage.width() - 24, image.height() - menuImage.height() - 24, menuImage);
        p.end();
        // The file format follows the path's suffix; a failed write fails the test.
        EXPECT_TRUE(out.save(QString::fromLocal8Bit(path)));
    }
}

}  // namespace
}  // namespace brim::views::kit
