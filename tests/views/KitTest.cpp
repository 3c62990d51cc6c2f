// The panel kit: each widget's behaviour as its owner relies on it.
#include "views/Style.h"
#include "views/Theme.h"
#include "views/Tokens.h"
#include "views/kit/ColorSwatch.h"
#include "views/kit/ControlRow.h"
#include "views/kit/FontPicker.h"
#include "views/kit/ListRow.h"
#include "views/kit/SectionHeader.h"
#include "views/kit/SegmentedPicker.h"
#include "views/kit/Sheet.h"
#include "views/kit/SliderRow.h"
#include "views/kit/Stepper.h"
#include "views/kit/Toggle.h"
#include "views/widgets/EditableNumber.h"

#include "editor/EditorViewModel.h"
#include "platform/Settings.h"
#include "platform/VirtualScheduler.h"
#include "render/FontTable.h"

#include "LookTestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QColorDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace brim::views::kit {
namespace {

using views::testing::showActive;

// The panel level uses the headline size with 10-pixel margins. The section level uses a bold
// subheadline with no margins.
TEST(KitSectionHeader, PanelAndSectionLevelsAndATrailingButton) {
    SectionHeader panel(QStringLiteral("Captions"), SectionHeader::Level::panel);
    SectionHeader section(QStringLiteral("Style"));
    EXPECT_EQ(panel.titleLabel()->font().pixelSize(), Tokens::Type::headline);
    EXPECT_EQ(section.titleLabel()->font().pixelSize(), Tokens::Type::subheadline);
    EXPECT_EQ(section.titleLabel()->font().weight(), QFont::Bold);
    EXPECT_EQ(panel.layout()->contentsMargins(), QMargins(10, 10, 10, 10));
    EXPECT_EQ(section.layout()->contentsMargins(), QMargins());
    int resets = 0;
    // addButton returns the button it made, with the tooltip and callback it was given.
    QPushButton* reset = section.addButton(QStringLiteral("Reset"), QStringLiteral("Reset caption style to defaults"),
                                           [&] { ++resets; });
    EXPECT_EQ(reset->toolTip(), QStringLiteral("Reset caption style to defaults"));
    EXPECT_EQ(reset->height(), Tokens::Size::smallControl);
    // A single click calls the callback exactly once.
    reset->click();
    EXPECT_EQ(resets, 1);
}

// Side panels stand beside the media pane, whose header carries icon
// buttons: a panel header is as tall with its title alone ("Adjust") as
// with a button ("Text" + "Add") or an icon button, so the dividers line up.
TEST(KitSectionHeader, PanelHeadersAreOneHeightWhateverTheyCarry) {
    SectionHeader alone(QStringLiteral("Adjust"), SectionHeader::Level::panel);
    SectionHeader withButton(QStringLiteral("Text"), SectionHeader::Level::panel);
    withButton.addButton(QStringLiteral("Add"), QString(), [] {});
    SectionHeader withIcon(QStringLiteral("Media"), SectionHeader::Level::panel);
    auto* icon = new QWidget;
    icon->setFixedSize(Tokens::Size::smallControl + 2, Tokens::Size::smallControl + 2);
    withIcon.addTrailing(icon);
    // The icon is smallControl + 2 pixels tall, the tallest thing any of the three carries. All
    // three headers must report that height plus twice Tokens::Space::m, whether the title stands
    // alone or not.
    const int height = 2 * Tokens::Space::m + Tokens::Size::smallControl + 2;
    EXPECT_EQ(alone.sizeHint().height(), height);
    EXPECT_EQ(withButton.sizeHint().height(), height);
    EXPECT_EQ(withIcon.sizeHint().height(), height);
}

// The label keeps a fixed width of 70 and is the control's buddy. The control is reparented into
// the row, named for accessibility after the label, and takes the width left over.
TEST(KitControlRow, FixedWidthLabelBuddiedToTheControl) {
    auto* control = new QLineEdit;
    ControlRow row(QStringLiteral("Font"), control);
    row.resize(300, 30);
    row.show();
    EXPECT_EQ(row.label()->width(), 70);
    EXPECT_EQ(row.label()->buddy(), control);
    EXPECT_EQ(control->parentWidget(), &row);
    EXPECT_EQ(control->accessibleName(), QStringLiteral("Font"));
    // Of a 300-pixel row, the label uses 70; with spacing and margins, the control still gets more
    // than 180.
    EXPECT_GT(control->width(), 180);  // the control takes the rest
}

TEST(KitFontPicker, ReadableNamesFromStoredNames) {
    // Each case maps a stored name to its readable form. Words break at hyphens and wherever a
    // lower-case letter meets a capital. A run of capitals stays together until its last capital
    // starts a lower-case word, so "ABCDef" becomes "ABC Def". A trailing hyphen is dropped, a
    // name already holding a space is left alone, and an empty name stays empty.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"Helvetica-Bold", "Helvetica Bold"},
        {"Avenir-Black", "Avenir Black"},
        {"AvenirNext-Bold", "Avenir Next Bold"},
        {"Futura-Bold", "Futura Bold"},
        {"Georgia-Bold", "Georgia Bold"},
        {"Impact", "Impact"},
        {"Menlo-Bold", "Menlo Bold"},
        {"HelveticaNeue-CondensedBlack", "Helvetica Neue Condensed Black"},
        {"Arial-BoldMT", "Arial Bold MT"},  // a run of capitals stays one word
        {"ABCDef", "ABC Def"},
        {"Comic Neue", "Comic Neue"},      // already readable
        {"Trailing-", "Trailing"},
        {"", ""},
    };
    for (const auto& [stored, readable] : cases)
        EXPECT_EQ(readableFontName(stored), QString::fromUtf8(readable)) << stored;
}

// Each item reads its readable name, drawn in its own face, and keeps the
// stored name; the owner's names select quietly, exactly as stored.
TEST(KitFontPicker, ItemsShowReadableNamesInTheirFacesAndKeepTheStoredNames) {
    // Items are checked against render::fontChoices() in table order: readable text, stored name,
    // and a FontRole face with the table's family, weight and FontPicker::facePixels.
    FontPicker picker(fontChoiceNames());
    const auto& table = render::fontChoices();
    ASSERT_EQ(picker.count(), static_cast<int>(table.size()));
    for (int i = 0; i < picker.count(); ++i) {
        const auto& choice = table[static_cast<std::size_t>(i)];
        EXPECT_EQ(picker.itemText(i), readableFontName(choice.name));
        EXPECT_EQ(picker.storedName(i), std::string(choice.name));
        const QFont face = picker.itemData(i, Qt::FontRole).value<QFont>();
        EXPECT_EQ(face.families().value(0), QString::fromUtf8(choice.family.data(), choice.family.size()));
        EXPECT_EQ(face.weight(), choice.weight);
        EXPECT_EQ(face.pixelSize(), FontPicker::facePixels);
    }
    QSignalSpy picked(&picker, &QComboBox::activated);
    // setStoredName selects by exact stored name and emits no activated signal; the spy must stay
    // at zero through every call below.
    picker.setStoredName("Futura-Bold");
    EXPECT_EQ(picker.currentIndex(), 3);
    EXPECT_EQ(picker.shownText(), QStringLiteral("Futura Bold"));
    // A name outside the list, or one differing only in case: no choice,
    // the name shown readable, dimmed as a placeholder.
    picker.setStoredName("helvetica-bold");
    // Matching is case-sensitive, so the lower-case name selects nothing and appears as the
    // readable placeholder.
    EXPECT_EQ(picker.currentIndex(), -1);
    EXPECT_EQ(picker.placeholderText(), QStringLiteral("helvetica bold"));
    picker.setStoredName("Comic Neue");
    EXPECT_EQ(picker.currentIndex(), -1);
    EXPECT_EQ(picker.shownText(), QStringLiteral("Comic Neue"));
    // Indexes outside 0..count−1, such as −1 or count itself, give an empty stored name.
    EXPECT_EQ(picker.storedName(-1), "");
    // The choice table holds eight entries.
    EXPECT_EQ(picker.count(), 8);
    EXPECT_EQ(picker.storedName(picker.count()), "");
    EXPECT_EQ(picked.count(), 0);
}

// Rows are padded and as wide as their names in their own faces; the list
// opens at least that wide, and the closed menu ends a name it cannot hold
// in an ellipsis instead of cutting a letter.
TEST(KitFontPicker, NamesAreElidedNeverCutAndTheListFitsThemWhole) {
    QWidget window;
    auto* picker = new FontPicker(fontChoiceNames(), &window);
    // A 90-pixel box is too narrow for the longest name, so the closed picker must end it with an
    // ellipsis (U+2026) and still fit under 90 pixels of text.
    picker->setGeometry(10, 10, 90, Tokens::Size::controlHeight);
    window.resize(400, 200);
    ASSERT_TRUE(showActive(window));
    picker->setStoredName("HelveticaNeue-CondensedBlack");
    const QString shown = picker->shownText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_LT(picker->fontMetrics().horizontalAdvance(shown), 90);
    // At 360 pixels the same name fits and is shown whole.
    picker->resize(360, Tokens::Size::controlHeight);
    EXPECT_EQ(picker->shownText(), QStringLiteral("Helvetica Neue Condensed Black"));

    QAbstractItemView* list = picker->view();
    int widest = 0;
    for (int i = 0; i < picker->count(); ++i) {
        const QModelIndex index = list->model()->index(i, 0);
        const QSize row = list->sizeHintForIndex(index);
        const QFontMetrics face(index.data(Qt::FontRole).value<QFont>());
        EXPECT_GE(row.height(), FontPicker::rowHeight);
        // Each row is at least FontPicker::rowHeight tall and as wide as its name in its own face
        // plus padding on both sides.
        EXPECT_GE(row.width(), face.horizontalAdvance(index.data().toString()) + 2 * FontPicker::padding);
        widest = std::max(widest, row.width());
    }
    // The picker shrinks back to 90 before the popup opens, so the check proves the list is sized
    // by its rows, not by the closed box.
    picker->resize(90, Tokens::Size::controlHeight);
    picker->showPopup();
    QApplication::processEvents();
    EXPECT_GE(list->viewport()->width(), widest);
    picker->hidePopup();
}

TEST(KitSliderRow, OwnerValuesAreQuietUserChangesAreClampedIntoTheRange) {
    SliderRow row(QStringLiteral("Size"), 30, 160);
    std::vector<double> changes;
    row.onChanged = [&](double v) { changes.push_back(v); };
    // An owner's setValue reports nothing, but it still updates the read-out and the slider
    // position.
    row.setValue(84);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(row.number()->readOut(), QStringLiteral("84"));
    EXPECT_EQ(row.slider()->value(), row.positionFor(84));

    // The slider runs from 0 to SliderRow::steps, which map to the lower and upper ends: steps
    // gives 160 and 0 gives 30.
    row.slider()->setValue(SliderRow::steps);  // the user drags to the end
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes.back(), 160);
    row.slider()->setValue(0);
    EXPECT_EQ(changes.back(), 30);

    // Typed numbers are clamped; text that does not parse changes nothing.
    const std::vector<std::pair<QString, std::optional<double>>> typed = {
        {"500", 160}, {"-3", 30}, {" 12.5e1 ", 125}, {"abc", std::nullopt}, {"1,5", std::nullopt}};
    for (const auto& [text, expected] : typed) {
        SCOPED_TRACE(text.toStdString());
        const size_t before = changes.size();
        // Each entry opens the field, types and commits, as a user would; a rejected entry must
        // leave the change count unchanged.
        row.number()->beginEditing();
        row.number()->field()->setText(text);
        row.number()->commit();
        if (expected) {
            ASSERT_EQ(changes.size(), before + 1);
            EXPECT_DOUBLE_EQ(changes.back(), *expected);
            EXPECT_EQ(row.slider()->value(), row.positionFor(*expected));
        } else {
            EXPECT_EQ(changes.size(), before);
        }
    }
    // A reversed or negative range maps both ways.
    SliderRow lead(QStringLiteral("Highlight lead"), 0.5, -0.1);
    EXPECT_EQ(lead.lower(), -0.1);
    EXPECT_DOUBLE_EQ(lead.valueAt(lead.positionFor(0.2)), 0.2);
}

TEST(KitSliderRow, AReadOutInAnotherUnitAndTypedNumbersForTheOwner) {
    // A fraction shown in percent; typed percents go to the owner unclamped.
    SliderRow row(QStringLiteral("Strength"), 0, 1, nullptr, 0);
    std::vector<double> changes, typed;
    row.numberFor = [](double v) { return v * 100; };
    row.onChanged = [&](double v) { changes.push_back(v); };
    row.onTyped = [&](double v) { typed.push_back(v); };
    row.setValue(0.25);
    EXPECT_EQ(row.number()->readOut(), QStringLiteral("25"));
    // Half of the slider's steps is the midpoint of 0–1, so 0.5 is reported and the read-out shows
    // 50.
    row.slider()->setValue(SliderRow::steps / 2);
    EXPECT_EQ(changes, std::vector<double>{0.5});
    EXPECT_EQ(row.number()->readOut(), QStringLiteral("50"));
    row.number()->beginEditing();
    row.number()->field()->setText(QStringLiteral("150"));
    // Typed numbers go to onTyped as typed (150, outside the range) and reach neither onChanged
    // nor the slider.
    row.number()->commit();
    EXPECT_EQ(typed, std::vector<double>{150});
    EXPECT_EQ(changes.size(), 1u);  // the slider did not move for it

    // A new range keeps the value and moves the handle, quietly.
    row.setRange(0, 2);
    EXPECT_EQ(row.upper(), 2);
    EXPECT_EQ(row.slider()->value(), row.positionFor(0.5));
    EXPECT_EQ(changes.size(), 1u);
}

// With the focus elsewhere the slider leaves a wheel event unaccepted, so it can pass up to a
// scrolling parent. With the slider focused, the wheel moves it and reports one change.
TEST(KitSliderRow, TheWheelScrollsThePanelUnlessTheSliderHasTheFocus) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* row = new SliderRow(QStringLiteral("Size"), 30, 160);
    auto* other = new QLineEdit;
    column->addWidget(row);
    column->addWidget(other);
    ASSERT_TRUE(showActive(window));
    row->setValue(84);
    int changes = 0;
    row->onChanged = [&](double) { ++changes; };
    const auto wheel = [&] {
        const QPointF at = row->slider()->rect().center();
        // A one-notch downward wheel event (−120), aimed at the slider's centre.
        QWheelEvent event(at, row->slider()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(row->slider(), &event);
        return event.isAccepted();
    };
    other->setFocus();
    EXPECT_FALSE(wheel());  // ignored: the application hands it to the scroll area
    EXPECT_EQ(changes, 0);
    row->slider()->setFocus();
    EXPECT_TRUE(wheel());
    EXPECT_EQ(changes, 1);
}

TEST(KitEditableNumber, TheKeyboardOpensTheFieldAndReturnCommitsOnce) {
    std::vector<double> sets;
    QWidget window;
    // A read-out with a setter callback and a range of 2–48, followed by a second read-out in the
    // same window for the focus check.
    auto* number = new EditableNumber([&](double v) { sets.push_back(v); }, 2, 48, &window);
    auto* next = new EditableNumber([](double) {}, 2, 48, &window);
    next->move(60, 0);
    ASSERT_TRUE(showActive(window));
    number->setFocus(Qt::TabFocusReason);
    // With keyboard focus, Return opens the field for editing.
    QTest::keyClick(number, Qt::Key_Return);
    ASSERT_TRUE(number->editing());
    number->field()->setText(QStringLiteral("4.5"));
    QTest::keyClick(number->field(), Qt::Key_Return);
    // The Return that commits must not reopen the field, and the commit must call the setter once,
    // with 4.5.
    EXPECT_FALSE(number->editing());  // not reopened by the same key
    EXPECT_EQ(sets, std::vector<double>{4.5});
    // The keyboard stays here, not on the next read-out in the row.
    EXPECT_TRUE(number->hasFocus());
    EXPECT_FALSE(next->hasFocus());
    // Space opens the field just as Return does.
    QTest::keyClick(number, Qt::Key_Space);
    EXPECT_TRUE(number->editing());
}

TEST(KitStepper, StepsStayInsideTheRangeWithoutDriftAndShowTheirLabel) {
    Stepper words(1, 6, 1);
    words.setLabelText([](double v) { return QString::number(static_cast<int>(v)) + QStringLiteral(" at a time"); });
    std::vector<double> changes;
    words.onChanged = [&](double v) { changes.push_back(v); };
    words.setValue(3);
    EXPECT_EQ(words.labelText(), QStringLiteral("3 at a time"));
    EXPECT_TRUE(changes.empty());
    // Stepping by 10 from 3 stops at 6 and reports 6 once; further steps up at the top report
    // nothing.
    words.stepBy(10);
    EXPECT_EQ(words.value(), 6);
    EXPECT_FALSE(words.canStepUp());
    words.stepBy(1);  // at the top: nothing
    EXPECT_EQ(changes, (std::vector<double>{6}));
    words.setValue(1);
    // setValue(1) is quiet, and stepping down from the lower bound does nothing, so the change
    // count stays at one.
    words.stepBy(-1);
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_EQ(words.labelText(), QStringLiteral("1 at a time"));

    Stepper time(0, 100, 0.1);
    for (int i = 0; i < 10; ++i) time.stepBy(1);
    // Adding 0.1 ten times in double arithmetic gives 0.9999999999999999; the stepper must land on
    // exactly 1.0.
    EXPECT_EQ(time.value(), 1.0);  // exactly, not 0.9999…

    // Bounds that follow other values: the value is kept inside them.
    time.setRange(0, 0.8);
    // A narrower range pulls the value in: 1.0 becomes 0.8, and stepping up is no longer possible.
    EXPECT_EQ(time.value(), 0.8);
    EXPECT_FALSE(time.canStepUp());
    time.setRange(0.5, 3);
    // From 0.8, five steps down would reach 0.3, but the value stops at the new lower bound, 0.5.
    time.stepBy(-5);
    EXPECT_EQ(time.value(), 0.5);

    // The arrows and keys.
    Stepper keyed(0, 10, 1);
    // The widget is sized to its hint and shown so that upRect and downRect have real positions
    // for the clicks.
    keyed.resize(keyed.sizeHint());
    keyed.show();
    QTest::mouseClick(&keyed, Qt::LeftButton, {}, keyed.upRect().center());
    EXPECT_EQ(keyed.value(), 1);
    QTest::mouseClick(&keyed, Qt::LeftButton, {}, keyed.downRect().center());
    EXPECT_EQ(keyed.value(), 0);
    QTest::keyClick(&keyed, Qt::Key_Up);
    QTest::keyClick(&keyed, Qt::Key_Up);
    QTest::keyClick(&keyed, Qt::Key_Down);
    // Clicks move 0 → 1 → 0, then Up, Up, Down move 0 → 1 → 2 → 1.
    EXPECT_EQ(keyed.value(), 1);
}

TEST(KitColour, ConversionsToAndFromTheStoredColour) {
    // QColor keeps 16-bit components, so a round trip lands near the stored doubles, not on them;
    // 1e-4 allows for that.
    const auto near = [](const models::RGBAColor& a, const models::RGBAColor& b) {
        return std::abs(a.r - b.r) < 1e-4 && std::abs(a.g - b.g) < 1e-4 && std::abs(a.b - b.b) < 1e-4 && std::abs(a.a - b.a) < 1e-4;
    };
    const std::vector<std::pair<QColor, models::RGBAColor>> table = {
        {QColor(255, 255, 255), {1, 1, 1, 1}},
        {QColor(0, 0, 0), {0, 0, 0, 1}},
        {Theme::cream(), {245 / 255.0, 234 / 255.0, 216 / 255.0, 1}},
        {QColor::fromRgbF(0.2f, 0.4f, 0.6f, 0.35f), {0.2, 0.4, 0.6, 0.35}},  // alpha kept
        {QColor::fromHsvF(0, 1, 1), {1, 0, 0, 1}},                            // other specs convert
        {QColor(), {1, 1, 1, 1}},                                              // no sRGB form: white
    };
    for (const auto& [color, stored] : table) {
        SCOPED_TRACE(color.name(QColor::HexArgb).toStdString());
        EXPECT_TRUE(near(rgba(color), stored));
    }
    // Extended-range components pass through unclamped.
    QColor wide = QColor::fromRgbF(0, 0, 0).toExtendedRgb();
    wide.setRgbF(1.25f, -0.1f, 0.5f, 1);
    EXPECT_TRUE(near(rgba(wide), {1.25, -0.1, 0.5, 1}));
    EXPECT_TRUE(near(rgba(colorFrom({1.25, -0.1, 0.5, 1})), {1.25, -0.1, 0.5, 1}));
    for (const models::RGBAColor c : {models::RGBAColor{1, 0.85, 0.1, 1}, models::RGBAColor{0, 0, 0, 0.5}})
        EXPECT_TRUE(near(rgba(colorFrom(c)), c));

    // The palette's first four entries and its twelfth are fixed, so indexes 0–3 and 11 must
    // exist.
    const auto& palette = swatchPalette();
    EXPECT_EQ(palette[0], QColor(Qt::white));
    EXPECT_EQ(palette[1], QColor(Qt::black));
    EXPECT_EQ(palette[2], Theme::cream());
    EXPECT_EQ(palette[3], Tokens::Named::yellow());
    EXPECT_EQ(palette[11], Tokens::Named::purple());
}

TEST(KitColour, ASwatchWritesAndClosesTheColourWellWritesAndStaysOpen) {
    QWidget window;
    auto* chip = new SwatchColorButton(QStringLiteral("Text colour"), &window);
    chip->move(20, 20);
    window.resize(300, 200);
    ASSERT_TRUE(showActive(window));
    chip->setColor(QColor(Qt::white));
    std::vector<QColor> writes;
    chip->onColorChanged = [&](const QColor& c) { writes.push_back(c); };
    // The chip is 30 × 20, and the popover it opens is 220 wide.
    EXPECT_EQ(chip->size(), QSize(30, 20));

    chip->click();
    ASSERT_NE(chip->popover(), nullptr);
    EXPECT_EQ(chip->popover()->width(), 220);
    // Index 2 matches swatchPalette()[2]. One click writes the colour once, and the popover closes
    // and is gone by the time events are processed.
    chip->popover()->swatch(2)->click();  // cream
    QApplication::processEvents();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes.back(), Theme::cream());
    EXPECT_EQ(chip->color(), Theme::cream());
    EXPECT_EQ(chip->popover(), nullptr);  // closed (and gone)

    chip->click();
    ASSERT_NE(chip->popover(), nullptr);
    // The custom button opens a QColorDialog with an alpha channel. Each change of its current
    // colour is written at once, and the dialog stays open.
    chip->popover()->customButton()->click();
    QApplication::processEvents();
    ASSERT_NE(chip->picker(), nullptr);
    EXPECT_TRUE(chip->picker()->testOption(QColorDialog::ShowAlphaChannel));
    chip->picker()->setCurrentColor(QColor(10, 20, 30, 128));
    chip->picker()->setCurrentColor(QColor(10, 20, 40, 128));
    // At least three writes: the earlier swatch plus the two dialog changes.
    ASSERT_GE(writes.size(), 3u);  // every change is written
    EXPECT_EQ(writes.back(), QColor(10, 20, 40, 128));
    EXPECT_EQ(chip->color(), QColor(10, 20, 40, 128));
    EXPECT_TRUE(chip->picker()->isVisible());
    chip->picker()->close();
}

TEST(KitColour, ThePopoverOpensBelowTheChipOrAboveItAtTheScreensFoot) {
    const QRect screen(0, 0, 1000, 800);
    const QSize size(220, 130);
    // The popover is centred under the chip with a 4-pixel gap. The chip's centre x is 114, and
    // 114 − 110 gives 4; the chip's bottom, 120, plus 4 gives 124.
    EXPECT_EQ(SwatchPopover::placement(QRect(100, 100, 30, 20), size, screen), QPoint(4, 124));
    // Centred on this chip, the popover would end at 1099, so it is pushed left to 1000 − 220 =
    // 780.
    EXPECT_EQ(SwatchPopover::placement(QRect(980, 100, 20, 20), size, screen).x(), 780);  // kept on screen
    // Below this chip there is too little room (784 + 130 > 800), so the popover goes above it:
    // 760 − 4 − 130 = 626.
    EXPECT_EQ(SwatchPopover::placement(QRect(100, 760, 30, 20), size, screen).y(), 760 - 4 - 130);
}

TEST(KitToggle, UserFlipsAreReportedOwnerChangesAreNot) {
    QWidget window;
    auto* toggle = new Toggle(QStringLiteral("UPPERCASE"), &window);
    toggle->resize(toggle->sizeHint());
    ASSERT_TRUE(showActive(window));
    std::vector<bool> flips;
    toggle->onToggled = [&](bool on) { flips.push_back(on); };
    // The owner's setChecked reports nothing; only user flips reach onToggled.
    toggle->setChecked(true);
    EXPECT_TRUE(flips.empty());
    // A mouse click flips the toggle to off but brings no focus ring.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
    EXPECT_EQ(Style::focusRingWidget(), nullptr);  // a click brings no ring
    // Focus is cleared first so the tab-reason focus is a real change; then Space flips the toggle
    // back on and the ring appears.
    toggle->clearFocus();
    toggle->setFocus(Qt::TabFocusReason);
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_EQ(flips, (std::vector<bool>{false, true}));
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(Style::focusRingWidget(), toggle);
}

TEST(KitSegmentedPicker, ClicksAndArrowKeysPickOwnerChoicesAreQuiet) {
    SegmentedPicker picker({{"1080p", 1080}, {"720p", 720}, {"480p", 480}}, 1080);
    picker.resize(240, 24);
    picker.show();
    std::vector<int> picks;
    picker.onPicked = [&](int id) { picks.push_back(id); };
    // An owner's choice is quiet, and an id not among the segments leaves the current one as it
    // was.
    picker.setCurrent(480);
    picker.setCurrent(999);  // unknown: ignored
    EXPECT_EQ(picker.current(), 480);
    EXPECT_TRUE(picks.empty());
    QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.segmentRect(1).center());
    EXPECT_EQ(picker.current(), 720);
    QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.segmentRect(1).center());  // same: nothing
    // Left from 720 picks 1080. Left again at the first segment does nothing. Right picks 720
    // again: three reports in all.
    QTest::keyClick(&picker, Qt::Key_Left);
    QTest::keyClick(&picker, Qt::Key_Left);  // at the first segment: nothing
    QTest::keyClick(&picker, Qt::Key_Right);
    EXPECT_EQ(picks, (std::vector<int>{720, 1080, 720}));
    // The three segments together cover the whole 240-pixel width, with no gap or remainder.
    EXPECT_EQ(picker.segmentRect(0).width() + picker.segmentRect(1).width() + picker.segmentRect(2).width(), 240);

    // The chosen segment is drawn in the accent, the others are not.
    const QImage image = views::testing::render(picker);
    // Sampling 6 pixels inside each segment at mid-height (12 of 24): the chosen one must be close
    // to cream, and the unchosen one far from it.
    EXPECT_LE(views::testing::colorDistance(image.pixelColor(picker.segmentRect(1).left() + 6, 12), Theme::cream()), 4);
    EXPECT_GT(views::testing::colorDistance(image.pixelColor(picker.segmentRect(0).left() + 6, 12), Theme::cream()), 100);
}

// A segment with a symbol draws the symbol, in the accent's ink when chosen,
// instead of its text; the text still names it.
TEST(KitSegmentedPicker, SymbolSegmentsDrawTheirSymbol) {
    SegmentedPicker symbols({{"Left", 0, "text.alignleft"}, {"Centre", 1, "text.aligncenter"}}, 0);
    SegmentedPicker words({{"Left", 0}, {"Centre", 1}}, 0);
    for (auto* picker : {&symbols, &words}) {
        picker->resize(120, 24);
        picker->show();
    }
    // A symbol segment keeps its text as its name even though it draws the symbol.
    EXPECT_EQ(symbols.segment(0).text, QStringLiteral("Left"));
    // A symbol segment asks for less width than its word.
    EXPECT_LT(symbols.sizeHint().width(), words.sizeHint().width());
    const QImage drawn = views::testing::render(symbols);
    EXPECT_NE(drawn, views::testing::render(words));
    // Dark marks on the chosen segment's accent, around its centre: the glyph.
    int ink = 0;
    // A 15 × 15 square around the chosen segment's centre is searched; more than 15 pixels far
    // from cream mean a glyph is drawn there.
    const QPoint centre = symbols.segmentRect(0).center();
    for (int y = centre.y() - 7; y <= centre.y() + 7; ++y)
        for (int x = centre.x() - 7; x <= centre.x() + 7; ++x)
            if (views::testing::colorDistance(drawn.pixelColor(x, y), Theme::cream()) > 80) ++ink;
    EXPECT_GT(ink, 15);
}

TEST(KitListRow, HoverShowsTheActionsAClickOpensAnActionDoesOnlyItsOwnWork) {
    QWidget window;
    // The line edit takes the first focus; a focused row shows its actions, so the row must not
    // start focused.
    auto* elsewhere = new QLineEdit(&window);  // takes the window's first focus
    auto* row = new ListRow(&window);
    row->move(0, 40);
    row->setSymbol(QStringLiteral("film"), Theme::accent());
    row->setTitle(QStringLiteral("Beach day"));
    row->setSubtitle(QStringLiteral("Edited 2 min ago"));
    int opened = 0, duplicated = 0;
    row->onActivated = [&] { ++opened; };
    row->addHoverAction(QStringLiteral("plus.square.on.square"), QStringLiteral("Duplicate project"), [&] { ++duplicated; });
    row->addHoverAction(QStringLiteral("trash"), QStringLiteral("Delete project"), [] {});
    row->resize(420, 56);
    ASSERT_TRUE(showActive(window));
    elsewhere->setFocus();
    EXPECT_FALSE(row->actionsShown());
    row->setHovering(true);
    EXPECT_TRUE(row->actionsShown());
    row->setHovering(false);
    EXPECT_FALSE(row->actionsShown());
    // Pinning shows the actions without hover.
    row->setActionsPinned(true);
    EXPECT_TRUE(row->actionsShown());

    // Events are processed so the action buttons are laid out before one is clicked.
    QApplication::processEvents();
    QToolButton* duplicate = row->hoverActions().front();
    QTest::mouseClick(duplicate, Qt::LeftButton, {}, duplicate->rect().center());
    EXPECT_EQ(duplicated, 1);
    EXPECT_EQ(opened, 0);
    // A click on the duplicate action runs only that action; a click on the row body at (60, 28)
    // opens the row.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(60, 28));
    EXPECT_EQ(opened, 1);
    row->setActionsPinned(false);
    // With pinning off, keyboard focus alone shows the actions, and Return opens the row.
    row->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(row->actionsShown());  // the keyboard can reach them
    QTest::keyClick(row, Qt::Key_Return);
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(duplicate->toolTip(), QStringLiteral("Duplicate project"));
}

// The editor is built from the scheduler and settings, so those two members are declared before
// it; members are constructed in the order they are declared.
struct KitSheetTest : ::testing::Test {
    platform::VirtualScheduler scheduler;
    platform::InMemorySettings settings;
    editor::EditorViewModel editor{editor::EditorEnvironment{scheduler, settings}};
};

TEST_F(KitSheetTest, APresentedSheetMarksTheEditorModalUntilTheLastOneCloses) {
    QWidget window;
    window.resize(800, 600);
    ASSERT_TRUE(showActive(window));
    EXPECT_FALSE(editor.isModalPresented);
    auto* sheet = new Sheet(&editor, QStringLiteral("Filters"), 460, &window);
    auto* cancel = sheet->addCancelButton();
    auto* primary = sheet->addPrimaryButton(QStringLiteral("Export…"), QStringLiteral("square.and.arrow.up"));
    EXPECT_EQ(Style::buttonKind(primary), ButtonKind::primary);
    EXPECT_FALSE(primary->icon().isNull());
    EXPECT_EQ(sheet->width(), 460);
    EXPECT_EQ(sheet->titleLabel()->font().pixelSize(), Tokens::Type::title2);
    // A header button sits on the title's row, after it, and closes nothing.
    auto* done = sheet->addHeaderButton(QStringLiteral("Done"));
    EXPECT_EQ(Style::buttonKind(done), ButtonKind::secondary);
    // The QPointer turns null once the sheet is deleted, which the end of the test checks.
    QPointer<Sheet> watched(sheet);
    sheet->present();
    EXPECT_TRUE(editor.isModalPresented);
    EXPECT_EQ(Sheet::presentedCount(), 1);
    // Processing events activates the sheet's layout; the width must still be 460, with the Done
    // button on the title's row and to its right.
    QApplication::processEvents();
    // Its layout, now active, keeps the width asked for.
    EXPECT_EQ(sheet->width(), 460);
    EXPECT_NEAR(done->geometry().center().y(), sheet->titleLabel()->geometry().center().y(), 2);
    EXPECT_GT(done->x(), sheet->titleLabel()->x());
    // A header button closes nothing; the sheet stays visible after Done is clicked.
    done->click();
    EXPECT_TRUE(sheet->isVisible());

    Sheet second(&editor, QStringLiteral("Thumbnail"), 0, &window);
    // Showing a sheet counts it as presented, just as present() does; hiding the second one leaves
    // the editor modal while the first is still up.
    second.show();
    EXPECT_EQ(Sheet::presentedCount(), 2);
    second.hide();
    EXPECT_TRUE(editor.isModalPresented);  // the first is still up

    cancel->click();
    QApplication::processEvents();
    // processEvents does not run deferred deletes, so they are sent explicitly before the QPointer
    // is checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(editor.isModalPresented);
    EXPECT_EQ(Sheet::presentedCount(), 0);
    EXPECT_TRUE(watched.isNull());  // deleted on close
}

// The primary action is the sheet's default button: Return presses it from
// a field or a slider, while a text area keeps Return for its new line.
TEST_F(KitSheetTest, ReturnPressesThePrimaryActionUnlessTheControlUsesIt) {
    QWidget window;
    window.resize(800, 600);
    ASSERT_TRUE(showActive(window));
    Sheet sheet(&editor, QStringLiteral("Export Video"), 460, &window);
    auto* field = new QLineEdit(&sheet);
    auto* slider = new QSlider(Qt::Horizontal, &sheet);
    auto* area = new QPlainTextEdit(&sheet);
    sheet.body()->addWidget(field);
    sheet.body()->addWidget(slider);
    sheet.body()->addWidget(area);
    sheet.addCancelButton();
    QPushButton* primary = sheet.addPrimaryButton(QStringLiteral("Export\u2026"));
    EXPECT_TRUE(primary->isDefault());
    int pressed = 0;
    QObject::connect(primary, &QPushButton::clicked, [&] { ++pressed; });
    // The sheet must be exposed and active before key clicks, so the Return presses go to its
    // focused controls.
    sheet.present(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    // Return in the field and in the slider each press the default primary button once.
    for (QWidget* focused : {static_cast<QWidget*>(field), static_cast<QWidget*>(slider)}) {
        focused->setFocus();
        QTest::keyClick(focused, Qt::Key_Return);
    }
    EXPECT_EQ(pressed, 2);
    area->setFocus();
    // The text area keeps Return: it inserts a newline, and the count stays at 2.
    QTest::keyClick(area, Qt::Key_Return);
    EXPECT_EQ(pressed, 2);
    EXPECT_EQ(area->toPlainText(), "\n");
    sheet.close();
}

TEST_F(KitSheetTest, EscapeAndCtrlWCloseTheSheet) {
    QWidget window;
    window.resize(800, 600);
    ASSERT_TRUE(showActive(window));
    // Each key gets a fresh sheet, destroyed at the end of its iteration. Either key must hide the
    // sheet and clear the editor's modal mark.
    for (const auto& key : {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::ControlModifier, Qt::Key_W)}) {
        Sheet sheet(&editor, QStringLiteral("Export Video"), 460, &window);
        sheet.addCancelButton();
        sheet.present(false);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        sheet.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
        EXPECT_TRUE(editor.isModalPresented);
        QTest::keyClick(&sheet, key.key(), key.keyboardModifiers());
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_FALSE(editor.isModalPresented);
    }
}

}  // namespace
}  // namespace brim::views::kit
