// The filter library: its rules without a widget, and the sheet offscreen
// over a headless editor with a scripted still source and a grader that
// answers at once.
#include "views/sheets/FilterLibraryLogic.h"
#include "views/Style.h"
#include "views/sheets/FilterLibrarySheet.h"

#include "editor/EditorFixture.h"
#include "views/kit/SliderRow.h"
#include "views/widgets/EditableNumber.h"

#include "FocusChain.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

namespace brim::views {
namespace {

using namespace editor::testing;
using editor::EditorViewModel;
using models::FilterClip;

// ---- Rules

TEST(FilterLibraryLogic, OpeningTakesAnExistingSelectedSegment) {
    FilterClip segment;
    segment.presetID = "golden";
    segment.strength = 0.4;
    const models::CowList<FilterClip> filters{segment};
    // A segment that exists in the list and is passed by id: opening adopts its preset as both the
    // chosen preset and the trial, and takes its strength as the trial strength.
    const auto start = filterlibrary::opening(segment.id, filters);
    EXPECT_EQ(start.chosen, "golden");
    EXPECT_EQ(start.trialID, "golden");
    EXPECT_EQ(start.trialStrength, 0.4);
    // Neither an absent id nor a fresh random id that matches no segment may start anything, so
    // each of the three fields stays empty.
    for (const auto& id : {std::optional<models::Uuid>(), std::optional(models::Uuid::random())}) {
        const auto none = filterlibrary::opening(id, filters);
        EXPECT_FALSE(none.chosen);
        EXPECT_FALSE(none.trialID);
        EXPECT_FALSE(none.trialStrength);
    }
    // Without a preset the graded panel falls back to a generic title; a known preset id maps to
    // its display name.
    EXPECT_EQ(filterlibrary::gradedTitle(std::nullopt), "Filtered");
    EXPECT_EQ(filterlibrary::gradedTitle(std::string("golden")), "Golden Hour");
    // The strength row needs either a trial preset or a selected segment, and adding needs a
    // chosen preset.
    EXPECT_FALSE(filterlibrary::strengthRowEnabled(std::nullopt, std::nullopt));
    EXPECT_TRUE(filterlibrary::strengthRowEnabled(std::string("mono"), std::nullopt));
    EXPECT_TRUE(filterlibrary::strengthRowEnabled(std::nullopt, segment));
    EXPECT_FALSE(filterlibrary::addEnabled(std::nullopt));
}

// Precedence is traced case by case: a trial preset shows the trial strength (0.8), no trial shows
// the segment's own strength (0.3), and with neither the trial value is still returned.
TEST(FilterLibraryLogic, StrengthReadTrialFirstThenSegment) {
    FilterClip segment;
    segment.strength = 0.3;
    EXPECT_EQ(filterlibrary::shownStrength(std::string("mono"), 0.8, segment), 0.8);  // a trial wins
    EXPECT_EQ(filterlibrary::shownStrength(std::nullopt, 0.8, segment), 0.3);
    EXPECT_EQ(filterlibrary::shownStrength(std::nullopt, 0.8, std::nullopt), 0.8);
}

TEST(FilterLibraryLogic, ThumbnailFrameRangeAndHint) {
    // The scale targets a 220-pixel-wide thumbnail, so a 1080 source gives about 0.204; widths of
    // 1 or less act as 1, which is why 0.5 gives 220 rather than 440.
    EXPECT_DOUBLE_EQ(filterlibrary::thumbnailScale(1080), 220.0 / 1080);
    EXPECT_EQ(filterlibrary::thumbnailScale(0.5), 220);
    EXPECT_EQ(filterlibrary::thumbnailScale(1), 220);
    // The frame range ends at least at 0.1, so the slider keeps some room on a near-empty
    // timeline; longer ends such as 12 pass through, and a zero-length timeline disables the frame
    // row.
    EXPECT_DOUBLE_EQ(filterlibrary::frameRangeEnd(0.05), 0.1);
    EXPECT_EQ(filterlibrary::frameRangeEnd(12), 12);
    EXPECT_FALSE(filterlibrary::frameRowEnabled(0));
    EXPECT_EQ(filterlibrary::hint(false), "Add a clip to the timeline to preview filters on your footage.");
    EXPECT_TRUE(filterlibrary::hint(true).startsWith("Click a preset to preview it."));
}

// ---- The sheet

// Stills the test answers by hand, in any order.
class ScriptedStills final : public FilterStillSource {
public:
    // One pending grab: the time asked for, and the completion that the test later calls with a
    // frame or with nullopt to stand for a failed grab.
    struct Request {
        double t;
        Done done;
    };
    // The fixture owns this vector; the source only appends to it, so requests stay pending until
    // answer() completes them.
    std::vector<Request>* requests;
    explicit ScriptedStills(std::vector<Request>* list) : requests(list) {}
    void requestFrame(double t, Done done) override { requests->push_back({t, std::move(done)}); }
};

// Grades at once: the picture filled with one colour per preset, counted.
class ImmediateGrader final : public FilterGrader {
public:
    // Counts every grade call so tests can assert exactly how many gradings a step caused.
    int* calls;
    explicit ImmediateGrader(int* counter) : calls(counter) {}
    void grade(const filters::FilterPreset&, QImage image, double strength, Done done) override {
        ++*calls;
        // The red channel carries the strength, so the output changes with strength. done runs
        // before grade returns, which is why grade counts can be checked right after each step.
        image.fill(QColor::fromRgbF(strength, 0.5, 0.25));
        done(std::move(image));
    }
};

// A solid frame whose colour lets a test tell which grab's answer is on screen; the default size
// keeps a 9:16 shape.
QImage frameOf(QColor colour, int width = 108, int height = 192) {
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(colour);
    return image;
}

class FilterLibrarySheetTest : public EditorTest {
protected:
    std::vector<ScriptedStills::Request> requests;
    int grades = 0;
    std::unique_ptr<FilterLibrarySheet> sheet;

    // The sheet was built over *editor, so it is destroyed before the base fixture's teardown
    // runs.
    void TearDown() override {
        sheet.reset();
        EditorTest::TearDown();
    }
    void openSheet() {
        sheet = std::make_unique<FilterLibrarySheet>(*editor, std::make_unique<ScriptedStills>(&requests),
                                                     std::make_unique<ImmediateGrader>(&grades));
        // The unique_ptr owns the sheet, so closing must only hide it; with delete-on-close Qt
        // would delete it a second time.
        sheet->setAttribute(Qt::WA_DeleteOnClose, false);
        sheet->show();
        // Lets the sheet's opening work, such as its first still request, happen before a test
        // asserts.
        settle();
    }
    void settle() { QCoreApplication::processEvents(); }
    // Completes the index'th request; at() throws on an index never requested, and the settle lets
    // the sheet react to the frame.
    void answer(std::size_t index, std::optional<QImage> frame) {
        requests.at(index).done(std::move(frame));
        settle();
    }
    // A single video row with one clip; the add test expects a filter over it to last six seconds.
    void withFootage() { open({row(TrackKind::video, {footage(0, 6)})}); }
    // Drives the number field as a user would: begin editing, replace the text, commit, then
    // settle so the value reaches the editor.
    void type(kit::SliderRow* row, const char* text) {
        row->number()->beginEditing();
        row->number()->field()->setText(text);
        row->number()->commit();
        settle();
    }
};

TEST_F(FilterLibrarySheetTest, OpeningWithASegmentChoosesItsPresetAtItsStrength) {
    withFootage();
    // The added filter becomes the selected segment, so opening adopts golden at 0.4 as the trial,
    // and the still is grabbed at the playhead set to 2.
    editor->addFilter("golden", 0.4);
    editor->clock.time.set(2);
    openSheet();
    EXPECT_EQ(sheet->chosen(), "golden");
    EXPECT_EQ(editor->previewFilterID.get(), "golden");
    EXPECT_EQ(editor->previewFilterStrength.get(), 0.4);
    EXPECT_EQ(sheet->gradedTitle(), "Golden Hour");
    // Strength reads in percent: 0.4 shows as 40.
    EXPECT_EQ(sheet->strengthRow()->number()->readOut(), "40");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].t, 2);  // the playhead
    EXPECT_TRUE(sheet->addButton()->isEnabled());
}

TEST_F(FilterLibrarySheetTest, OpeningWithNothingSelectedChoosesNothing) {
    withFootage();
    openSheet();
    EXPECT_FALSE(sheet->chosen());
    EXPECT_FALSE(editor->previewFilterID.get());
    EXPECT_EQ(sheet->gradedTitle(), "Filtered");
    EXPECT_FALSE(sheet->strengthRow()->isEnabled());
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    // Choosing a preset starts a trial, which alone enables the strength row and Add.
    sheet->choose("mono");
    EXPECT_EQ(editor->previewFilterID.get(), "mono");
    EXPECT_EQ(sheet->gradedTitle(), "Mono B&W");
    EXPECT_TRUE(sheet->strengthRow()->isEnabled());
    EXPECT_TRUE(sheet->addButton()->isEnabled());
}

TEST_F(FilterLibrarySheetTest, StrengthWritesTheTrialAndTheSelectedSegment) {
    withFootage();
    editor->addFilter("golden", 1);
    openSheet();
    // The trial is now mono, but the selected segment keeps golden and still follows the strength.
    sheet->choose("mono");  // another preset tried: the segment still follows
    const auto before = editor->undoStack().size();
    auto* slider = sheet->strengthRow()->slider();
    // The slider runs in thousandths: 500 gives 0.5. Three moves must leave one undo entry, keyed
    // filterstrength.
    for (int position : {300, 400, 500}) {
        slider->setValue(position);
        settle();
    }
    EXPECT_DOUBLE_EQ(editor->previewFilterStrength.get(), 0.5);
    EXPECT_DOUBLE_EQ(editor->filters.get()[0].strength, 0.5);
    EXPECT_EQ(editor->filters.get()[0].presetID, "golden");
    EXPECT_EQ(editor->undoStack().size(), before + 1);
    EXPECT_EQ(editor->lastPush()->key, "filterstrength");
    struct Case {
        const char* typed;
        double strength;
        const char* shown;
    };
    // Typed values are clamped and echoed: 150 gives 1 and shows 100, -5 gives 0, and 33 gives
    // 0.33.
    for (auto [typed, strength, shown] : {Case{"150", 1, "100"}, Case{"-5", 0, "0"}, Case{"33", 0.33, "33"}}) {
        type(sheet->strengthRow(), typed);
        EXPECT_DOUBLE_EQ(editor->previewFilterStrength.get(), strength) << typed;
        EXPECT_DOUBLE_EQ(editor->filters.get()[0].strength, strength) << typed;
        EXPECT_EQ(sheet->strengthRow()->number()->readOut(), shown) << typed;
    }
}

TEST_F(FilterLibrarySheetTest, AddToTimelineAddsTheChosenPresetAtTheTrialStrength) {
    withFootage();
    openSheet();
    sheet->choose("vintage");
    // 60 percent becomes a strength of 0.6 on the added segment.
    type(sheet->strengthRow(), "60");
    sheet->addButton()->click();
    settle();
    ASSERT_EQ(editor->filters.get().size(), 1u);
    const auto& added = editor->filters.get()[0];
    EXPECT_EQ(added.presetID, "vintage");
    EXPECT_DOUBLE_EQ(added.strength, 0.6);
    // The new filter spans the six-second footage, is selected, and the sheet closes accepted with
    // the trial ended.
    EXPECT_EQ(added.duration, 6);
    EXPECT_EQ(editor->selectedFilterID.get(), added.id);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_FALSE(editor->previewFilterID.get());
}

TEST_F(FilterLibrarySheetTest, AnEmptyTimelineShowsPlaceholdersAndAddsFourSeconds) {
    open({});
    openSheet();
    ASSERT_EQ(requests.size(), 1u);
    // A failed grab leaves no frame and no graded picture, shows the empty-timeline hint, disables
    // the frame row, and grades nothing.
    answer(0, std::nullopt);
    EXPECT_FALSE(sheet->hasFrame());
    EXPECT_TRUE(sheet->gradedPicture().isNull());
    EXPECT_EQ(sheet->hintText(), "Add a clip to the timeline to preview filters on your footage.");
    EXPECT_FALSE(sheet->frameRow()->isEnabled());
    EXPECT_EQ(grades, 0);
    sheet->choose("clean");
    // With no footage to span, an added filter lasts four seconds.
    sheet->addToTimeline();
    ASSERT_EQ(editor->filters.get().size(), 1u);
    EXPECT_EQ(editor->filters.get()[0].duration, 4);
}

TEST_F(FilterLibrarySheetTest, OnlyTheNewestFrameIsShown) {
    withFootage();
    openSheet();
    sheet->choose("punch");
    // 500 of the slider's thousandths over six seconds of footage asks for t = 3, as a second
    // request.
    sheet->frameSlider()->setValue(500);  // a move of the frame slider grabs again
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_DOUBLE_EQ(requests[1].t, 3);
    answer(1, frameOf(Qt::blue));
    EXPECT_EQ(sheet->frame().pixelColor(0, 0), QColor(Qt::blue));
    // Request 0 is answered after request 1, so its red frame is stale and must be discarded.
    answer(0, frameOf(Qt::red));  // the older grab finishes late
    EXPECT_EQ(sheet->frame().pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(sheet->hintText().startsWith("Click a preset"), true);
    // A failed grab later clears the frame; the cards keep their thumbnails.
    sheet->showFrameAt(5);
    answer(2, std::nullopt);
    EXPECT_FALSE(sheet->hasFrame());
    EXPECT_NE(sheet->cardPicture("punch"), nullptr);
    EXPECT_FALSE(sheet->thumbnail().isNull());
}

TEST_F(FilterLibrarySheetTest, CardsAreGradedOncePerThumbnail) {
    withFootage();
    openSheet();
    // A 1080×1920 frame scales by 220/1080, so the thumbnail's height is 1920 × 220 / 1080 ≈
    // 391.1, giving 391.
    answer(0, frameOf(Qt::darkGreen, 1080, 1920));
    EXPECT_EQ(sheet->thumbnail().width(), 220);
    EXPECT_EQ(sheet->thumbnail().height(), 391);
    // One grade per preset card; with nothing chosen there is no graded panel to grade.
    EXPECT_EQ(grades, 10);  // the cards; no preset chosen, no graded panel
    for (const auto& preset : filters::FilterLibrary::presets())
        EXPECT_NE(sheet->cardPicture(preset.id), nullptr) << preset.id;
    // Painting and grabbing the sheet must reuse the cached card pictures and cause no new grades.
    sheet->repaint();
    sheet->grab();
    EXPECT_EQ(grades, 10);
    sheet->choose("moody");
    // Choosing grades only the graded panel, at its drawn size rather than the source width of
    // 1080.
    EXPECT_EQ(grades, 11);  // the graded panel only
    EXPECT_FALSE(sheet->gradedPicture().isNull());
    EXPECT_LT(sheet->gradedPicture().width(), 1080);  // at its drawn size
    // A strength change regrades the panel alone.
    sheet->strengthRow()->slider()->setValue(300);
    EXPECT_EQ(grades, 12);
    sheet->showFrameAt(1);
    // A new frame regrades all ten cards plus the panel: 12 + 10 + 1 = 23.
    answer(1, frameOf(Qt::darkRed, 1080, 1920));
    EXPECT_EQ(grades, 12 + 10 + 1);
}

TEST_F(FilterLibrarySheetTest, EveryWayOfClosingEndsTheTrial) {
    withFootage();
    // Each way of leaving, including plain destruction of the sheet with no close at all, must
    // clear the trial and the modal flag.
    const std::vector<std::pair<const char*, std::function<void(FilterLibrarySheet&)>>> ways{
        {"Done", [](FilterLibrarySheet& s) { s.doneButton()->click(); }},
        {"Add to Timeline", [](FilterLibrarySheet& s) { s.addButton()->click(); }},
        {"Escape",
         [](FilterLibrarySheet& s) {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&s, &escape);
         }},
        {"Return, which presses Done",
         [](FilterLibrarySheet& s) {
             QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
             QApplication::sendEvent(&s, &press);
         }},
        {"the window's close button", [](FilterLibrarySheet& s) { s.close(); }},
        {"going away", [this](FilterLibrarySheet&) { sheet.reset(); }},
    };
    // "Done" is the default button, drawn as the primary one.
    openSheet();
    // Return reaches Done because Done is the default button.
    EXPECT_TRUE(sheet->doneButton()->isDefault());
    EXPECT_EQ(Style::buttonKind(sheet->doneButton()), ButtonKind::primary);
    // The sheet is dropped so that every way starts from a freshly opened one.
    sheet.reset();
    for (const auto& [name, close] : ways) {
        openSheet();
        // The editor counts the sheet as a modal while it is open.
        EXPECT_TRUE(editor->isModalPresented) << name;
        sheet->choose("vivid");
        ASSERT_TRUE(editor->previewFilterID.get()) << name;
        close(*sheet);
        // Lets a close that goes through Qt's event handling finish before the checks.
        settle();
        EXPECT_FALSE(editor->previewFilterID.get()) << name;
        EXPECT_FALSE(editor->isModalPresented) << name;
        // Drops the sheet for the next way; for "going away" it is already gone, and reset on an
        // empty pointer does nothing.
        sheet.reset();
    }
}

// Tab reaches every card, slider and button and stops on no scroller; the
// strength reads in percent, as in the inspector, and its slider ends where
// the frame's does.
TEST_F(FilterLibrarySheetTest, TabReachesEveryCardAndTheRowsShareOneValueColumn) {
    withFootage();
    openSheet();
    // Focus moves from Tab need an active window, so the test waits until the window manager
    // grants it.
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    // Walks Tab from the first control and fails on any unreached control or on a stop that shows
    // no ring.
    testing::expectWholeFocusChain(sheet.get());
    auto* strength = sheet->findChild<kit::SliderRow*>("Strength");
    ASSERT_NE(strength, nullptr);
    ASSERT_NE(strength->unit(), nullptr);
    EXPECT_EQ(strength->unit()->text(), QStringLiteral("%"));
    // The frame row's slider is found inside its named container.
    auto* frame = sheet->findChild<QWidget*>("Frame")->findChild<QSlider*>();
    ASSERT_NE(frame, nullptr);
    // Maps each slider's right edge into sheet coordinates; equal x values mean the two sliders
    // end in one column.
    const auto end = [&](QWidget* w) { return w->mapTo(sheet.get(), QPoint(w->width(), 0)).x(); };
    EXPECT_EQ(end(frame), end(strength->slider()));
}

}  // namespace
}  // namespace brim::views
