// The thumbnail designer: its rules (frame steps, the drag's centre snap,
// styles, the canvas fit), the sheet over a headless editor with a scripted
// frame source on a virtual clock (first opening, focus and keys, frame
// ordering and the exact grab), and the PNG export.
#include "views/sheets/ThumbnailDesigner.h"

#include "editor/EditorViewModel.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "platform/VirtualScheduler.h"
#include "render/ThumbnailPicture.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"
#include "views/kit/ColorSwatch.h"
#include "views/kit/FontPicker.h"
#include "views/kit/SliderRow.h"
#include "views/widgets/EditableNumber.h"

#include "FocusChain.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>

namespace brim::views {
namespace {

using Logic = ThumbnailDesignerLogic;
using models::ThumbTextStyle;

// ---- Rules

TEST(ThumbnailDesignerLogicTest, FrameStepsStayInTheTimeline) {
    // An empty timeline still has a range of 0 … 0.1.
    EXPECT_DOUBLE_EQ(Logic::frameUpper(0), 0.1);
    EXPECT_DOUBLE_EQ(Logic::steppedFrameTime(0.05, +1, true, 0), 0.1);
    EXPECT_DOUBLE_EQ(Logic::steppedFrameTime(0, -1, false, 0), 0);
    EXPECT_DOUBLE_EQ(Logic::steppedFrameTime(0, -1, true, 8), 0);
    // Shift+→ 0.4 s before the end stops at the end.
    EXPECT_DOUBLE_EQ(Logic::steppedFrameTime(7.6, +1, true, 8), 8);
    // Thirty frames make a second, as one Shift step does.
    double t = 0;
    for (int i = 0; i < 30; ++i) t = Logic::steppedFrameTime(t, +1, false, 8);
    EXPECT_NEAR(t, 1.0, 1e-9);
    EXPECT_DOUBLE_EQ(Logic::steppedFrameTime(0, +1, true, 8), 1.0);
    EXPECT_DOUBLE_EQ(Logic::clampedFrameTime(std::nan(""), 8), 0);
}

TEST(ThumbnailDesignerLogicTest, TheDragSnapsToTheCentreWithinTwoHundredths) {
    const QSizeF shown(200, 400);
    struct Case {
        double endX;  // where the pointer's move alone would put the centre
        double written;
        bool guide;
    };
    for (const Case c : {Case{0.49, 0.5, true}, Case{0.48, 0.48, false}, Case{0.515, 0.5, true},
                         Case{-0.3, 0.0, false}, Case{1.7, 1.0, false}}) {
        Logic logic;
        // From 0.2: two moves, the result depends on the whole translation.
        logic.drag({0.2, 0.25}, {10, 0}, shown);
        const auto result = logic.drag({0.9, 0.9}, {(c.endX - 0.2) * shown.width(), 0}, shown);
        EXPECT_NEAR(result.x, c.written, 1e-9) << c.endX;
        EXPECT_EQ(result.snapX, c.guide) << c.endX;
        EXPECT_EQ(logic.snapX(), c.guide) << c.endX;
        EXPECT_DOUBLE_EQ(result.y, 0.25);
        EXPECT_FALSE(result.snapY);
        logic.endDrag();
        EXPECT_FALSE(logic.snapX());
        EXPECT_FALSE(logic.dragging());
    }
    Logic vertical;
    const auto y = vertical.drag({0.5, 0.4}, {0, 0.095 * shown.height()}, shown);
    EXPECT_TRUE(y.snapY);
    EXPECT_DOUBLE_EQ(y.y, 0.5);
}

TEST(ThumbnailDesignerLogicTest, StylesNamesFontsCanvasAndFileName) {
    ThumbTextStyle style = ThumbTextStyle::lightBg;
    std::vector<QString> names;
    for (int i = 0; i < 3; ++i) {
        style = Logic::nextStyle(style);
        names.push_back(Logic::styleName(style));
    }
    EXPECT_EQ(style, ThumbTextStyle::lightBg);
    EXPECT_EQ(names, (std::vector<QString>{"Colour background", "No background", "White background"}));
    EXPECT_EQ(Logic::fonts().front(), "Helvetica-Bold");
    EXPECT_EQ(Logic::fonts().back(), "HelveticaNeue-CondensedBlack");
    // A tall canvas in a wide area: the height decides, 4 points of margin.
    const QRectF tall = Logic::fittedCanvas({400, 500}, {1080, 1920});
    EXPECT_DOUBLE_EQ(tall.height(), 492);
    EXPECT_NEAR(tall.width(), 1080 * 492.0 / 1920, 1e-9);
    EXPECT_NEAR(tall.center().x(), 200, 1e-9);
    EXPECT_NEAR(tall.top(), 4, 1e-9);
    const QRectF wide = Logic::fittedCanvas({400, 500}, {1920, 1080});
    EXPECT_DOUBLE_EQ(wide.width(), 392);
    EXPECT_NEAR(wide.left(), 4, 1e-9);
    EXPECT_EQ(Logic::fileName("Trip"), "Trip thumbnail.png");
}

// ---- The sheet

class FakeFrames {
public:
    struct Grab {
        double time;
        bool skim;
        std::function<void(std::optional<QImage>)> done;
    };
    std::vector<Grab> grabs;
    ThumbnailFrameSource source() {
        return [this](double t, bool skim, std::function<void(std::optional<QImage>)> done) {
            grabs.push_back({t, skim, std::move(done)});
        };
    }
    // Answers grab `i` with a picture of one colour.
    void answer(std::size_t i, QColor color) {
        QImage image(90, 160, QImage::Format_RGB32);
        image.fill(color);
        grabs.at(i).done(image);
    }
};

QRgb shownColor(const ThumbnailDesigner& sheet) {
    return sheet.frame() ? sheet.frame()->pixel(0, 0) : qRgba(0, 0, 0, 0);
}

struct DesignerFixture : ::testing::Test {
    platform::VirtualScheduler scheduler;
    platform::InMemorySettings settings;
    editor::EditorViewModel editor{editor::EditorEnvironment{scheduler, settings}};
    platform::ScriptedUserInterface panels;
    FakeFrames frames;
    brim::testing::TempDir dir{"brimloft-cover-"};

    void timeline(double seconds) {
        models::Track row;
        models::Clip clip;
        clip.sourceURL = models::Url::fromFilePath("/m/a.mov");
        clip.duration = seconds;
        row.clips.push_back(clip);
        editor.edit(editor::EditorViewModel::noUndo, [&](editor::EditorDocument& d) { d.tracks = {row}; });
    }
    std::unique_ptr<ThumbnailDesigner> open() {
        auto sheet = std::make_unique<ThumbnailDesigner>(editor, panels, frames.source());
        sheet->show();
        return sheet;
    }
};

TEST_F(DesignerFixture, TheFirstOpeningSwitchesTheCoverOnAtThePlayhead) {
    timeline(8);
    editor.clock.time.set(2.5);
    const std::size_t undoSteps = editor.undoStack().size();
    {
        auto sheet = open();
        EXPECT_TRUE(editor.thumbnail.get().enabled);
        EXPECT_DOUBLE_EQ(editor.thumbnail.get().frameTime, 2.5);
        EXPECT_TRUE(editor.isModalPresented);
        ASSERT_EQ(frames.grabs.size(), 1u);
        EXPECT_DOUBLE_EQ(frames.grabs[0].time, 2.5);
        EXPECT_TRUE(frames.grabs[0].skim);
        EXPECT_EQ(sheet->focusWidget(), sheet->picture());
        EXPECT_EQ(sheet->frameTimecode()->text(), "00:02.5");
        sheet->close();
    }
    EXPECT_FALSE(editor.isModalPresented);
    // A later opening keeps the stored frame, wherever the playhead is.
    editor.clock.time.set(6);
    auto again = open();
    EXPECT_DOUBLE_EQ(editor.thumbnail.get().frameTime, 2.5);
    EXPECT_DOUBLE_EQ(frames.grabs.back().time, 2.5);
    // "Use current frame" takes it.
    again->useFrameButton()->click();
    EXPECT_DOUBLE_EQ(editor.thumbnail.get().frameTime, 6);
    // The design is not undone.
    EXPECT_EQ(editor.undoStack().size(), undoSteps);
}

TEST_F(DesignerFixture, ArrowsMoveTheTextCursorUntilThePictureIsClicked) {
    timeline(8);
    auto sheet = open();
    QPlainTextEdit* title = sheet->titleEditor();
    title->setFocus();
    QTextCursor cursor = title->textCursor();
    cursor.setPosition(2);
    title->setTextCursor(cursor);
    QTest::keyClick(title, Qt::Key_Right);
    EXPECT_EQ(title->textCursor().position(), 3);
    EXPECT_DOUBLE_EQ(editor.thumbnail.get().frameTime, 0);
    // A click on the picture's margin takes the focus; the arrows step.
    QTest::mouseClick(sheet->picture(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(sheet->focusWidget(), sheet->picture());
    QTest::keyClick(sheet->picture(), Qt::Key_Right);
    EXPECT_NEAR(editor.thumbnail.get().frameTime, 1.0 / 30, 1e-9);
    QTest::keyClick(sheet->picture(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_NEAR(editor.thumbnail.get().frameTime, 1 + 1.0 / 30, 1e-9);
    QTest::keyClick(sheet->picture(), Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(sheet->picture(), Qt::Key_Left);
    QTest::keyClick(sheet->picture(), Qt::Key_Left);
    EXPECT_DOUBLE_EQ(editor.thumbnail.get().frameTime, 0);
    // Typing reaches the design.
    title->selectAll();
    QTest::keyClicks(title, "HI");
    EXPECT_EQ(editor.thumbnail.get().text, "HI");
}

TEST_F(DesignerFixture, QuickFramesForTheNewestRequestThenTheExactOne) {
    timeline(8);
    auto sheet = open();
    ASSERT_EQ(frames.grabs.size(), 1u);
    // Two steps while the first grab runs: only the newest is fetched next.
    sheet->stepFrame(+1, true);
    sheet->stepFrame(+1, true);
    EXPECT_EQ(frames.grabs.size(), 1u);
    frames.answer(0, Qt::red);
    EXPECT_EQ(shownColor(*sheet), qRgb(255, 0, 0));
    ASSERT_EQ(frames.grabs.size(), 2u);
    EXPECT_DOUBLE_EQ(frames.grabs[1].time, 2);
    EXPECT_TRUE(frames.grabs[1].skim);
    frames.answer(1, Qt::blue);
    EXPECT_EQ(shownColor(*sheet), qRgb(0, 0, 255));
    // No grab answered nothing: the picture stays.
    // The exact frame after 140 ms of quiet.
    EXPECT_TRUE(sheet->exactGrabPending());
    scheduler.advance(0.13);
    EXPECT_EQ(frames.grabs.size(), 2u);
    scheduler.advance(0.02);
    ASSERT_EQ(frames.grabs.size(), 3u);
    EXPECT_FALSE(frames.grabs[2].skim);
    EXPECT_DOUBLE_EQ(frames.grabs[2].time, 2);
    frames.grabs[2].done(std::nullopt);  // nothing: the quick frame stays
    EXPECT_EQ(shownColor(*sheet), qRgb(0, 0, 255));
}

TEST_F(DesignerFixture, AnExactFrameOlderThanTheOneShownIsDropped) {
    timeline(8);
    auto sheet = open();
    frames.answer(0, Qt::red);
    scheduler.advance(0.15);
    ASSERT_EQ(frames.grabs.size(), 2u);  // the exact grab for 0 s, under way
    sheet->stepFrame(+1, false);
    ASSERT_EQ(frames.grabs.size(), 3u);  // a quick one for the new time
    frames.answer(2, Qt::blue);
    frames.answer(1, Qt::green);  // the old exact grab ends last
    EXPECT_EQ(shownColor(*sheet), qRgb(0, 0, 255));
    // The exact grab of the newest time does replace its quick frame.
    scheduler.advance(0.15);
    ASSERT_EQ(frames.grabs.size(), 4u);
    frames.answer(3, Qt::white);
    EXPECT_EQ(shownColor(*sheet), qRgb(255, 255, 255));
}

TEST_F(DesignerFixture, ClosingCancelsTheExactGrabAndDropsLateFrames) {
    timeline(8);
    auto sheet = open();
    frames.answer(0, Qt::red);
    EXPECT_TRUE(sheet->exactGrabPending());
    sheet->close();  // during the 140 ms wait
    EXPECT_FALSE(sheet->exactGrabPending());
    scheduler.advance(1);
    EXPECT_EQ(frames.grabs.size(), 1u);

    // A grab that ends after the sheet closed, or after it is gone, shows
    // nothing and breaks nothing.
    auto second = open();
    ASSERT_EQ(frames.grabs.size(), 2u);
    second->close();
    frames.answer(1, Qt::blue);
    EXPECT_FALSE(second->frame());
    EXPECT_FALSE(second->loadingFrame());
    auto third = open();
    ASSERT_EQ(frames.grabs.size(), 3u);
    third.reset();
    frames.answer(2, Qt::green);
    scheduler.advance(1);
    EXPECT_EQ(frames.grabs.size(), 3u);
}

TEST_F(DesignerFixture, EveryControlWritesTheDesign) {
    timeline(8);
    auto sheet = open();
    // Size: a typed number is clamped; letters change nothing.
    EditableNumber* size = sheet->sizeRow()->number();
    size->beginEditing();
    size->field()->setText("500");
    size->commit();
    EXPECT_DOUBLE_EQ(editor.thumbnail.get().fontSize, 320);
    size->beginEditing();
    size->field()->setText("big");
    size->commit();
    EXPECT_DOUBLE_EQ(editor.thumbnail.get().fontSize, 320);
    sheet->rotationRow()->onChanged(-12.5);
    EXPECT_DOUBLE_EQ(editor.thumbnail.get().rotation, -12.5);
    // Style: three cycles return; the name follows each.
    const ThumbTextStyle start = editor.thumbnail.get().textStyle;
    std::vector<QString> names;
    for (int i = 0; i < 3; ++i) {
        sheet->styleButton()->click();
        names.push_back(sheet->styleLabel()->text());
    }
    EXPECT_EQ(editor.thumbnail.get().textStyle, start);
    EXPECT_EQ(names, (std::vector<QString>{"No background", "White background", "Colour background"}));
    // Font and colour.
    sheet->fontPicker()->activated(3);
    EXPECT_EQ(editor.thumbnail.get().fontName, "Futura-Bold");
    sheet->colorButton()->onColorChanged(QColor(0, 255, 0));
    EXPECT_EQ(editor.thumbnail.get().color, (models::RGBAColor{0, 1, 0, 1}));
    // A font name from elsewhere shows no choice.
    models::ThumbnailSpec other = editor.thumbnail.get();
    other.fontName = "Papyrus";
    editor.setThumbnail(other);
    QApplication::processEvents();
    EXPECT_EQ(sheet->fontPicker()->currentIndex(), -1);
}

TEST_F(DesignerFixture, DraggingTheTitleSnapsItToTheCentreAndShowsTheGuide) {
    timeline(8);
    auto sheet = open();
    QApplication::processEvents();
    ThumbnailPictureView* picture = sheet->picture();
    ASSERT_GT(picture->width(), 100);
    const QRectF canvas = picture->canvasRect();
    models::ThumbnailSpec spec = editor.thumbnail.get();
    spec.positionX = 0.3;
    editor.setThumbnail(spec);
    const QPoint grab(qRound(canvas.left() + canvas.width() * 0.3), qRound(canvas.center().y()));
    QTest::mousePress(picture, Qt::LeftButton, {}, grab);
    // To 0.49 of the width: the centre line catches it.
    QMouseEvent move(QEvent::MouseMove, QPointF(grab.x() + canvas.width() * 0.19, grab.y() + 30),
                     picture->mapToGlobal(QPointF(grab)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(picture, &move);
    EXPECT_DOUBLE_EQ(editor.thumbnail.get().positionX, 0.5);
    EXPECT_TRUE(sheet->logic().snapX());
    EXPECT_NEAR(editor.thumbnail.get().positionY, 0.5 + 30 / canvas.height(), 1e-9);
    QTest::mouseRelease(picture, Qt::LeftButton, {}, grab);
    EXPECT_FALSE(sheet->logic().snapX());
    EXPECT_DOUBLE_EQ(editor.thumbnail.get().positionX, 0.5);
}

// The PNG at `path` as an image.
QImage readPNG(const std::filesystem::path& path) {
    QImage image;
    image.load(QString::fromStdString(path.string()), "PNG");
    return image;
}

TEST_F(DesignerFixture, TheExportWritesThePictureAtTheCanvasSize) {
    timeline(8);
    auto sheet = open();
    frames.answer(0, QColor(0, 200, 0));
    models::ThumbnailSpec spec = editor.thumbnail.get();
    spec.text = "COVER";
    spec.textStyle = ThumbTextStyle::colorBg;
    spec.color = {0, 0, 1, 1};
    spec.positionX = 0.25;
    spec.positionY = 0.75;
    editor.setThumbnail(spec);
    const auto path = dir / "Untitled thumbnail.png";
    panels.panelAnswers.push_back(path);
    sheet->exportPNG();
    ASSERT_EQ(panels.panels.size(), 1u);
    const platform::FilePanel& panel = panels.panels[0];
    EXPECT_EQ(panel.suggestedName, "Untitled thumbnail.png");
    EXPECT_EQ(panel.defaultSuffix, "png");
    ASSERT_EQ(panel.types.size(), 1u);
    EXPECT_EQ(panel.types[0].extensions, std::vector<std::string>{"png"});
    EXPECT_FALSE(editor.errorMessage.get());
    const QImage png = readPNG(path);
    ASSERT_EQ(png.size(), QSize(1080, 1920));
    EXPECT_EQ(png.pixel(5, 5), qRgb(0, 200, 0));       // the frame chosen
    EXPECT_EQ(png.pixel(1075, 100), qRgb(0, 200, 0));
    // The plate where the title was placed: left of its text, below centre.
    const auto layout = render::layoutThumbnailTitle(spec, 1080, 1080);
    const QPointF plate(270 - layout.size.width() / 2 + layout.sidePadding / 2, 1440);
    EXPECT_EQ(png.pixel(plate.toPoint()), qRgb(0, 0, 255));
    EXPECT_EQ(png.pixel(540, 960), qRgb(0, 200, 0));
    EXPECT_TRUE(sheet->noteLabel()->text().contains("Untitled thumbnail.png"));
    sheet->cycleStyle();
    EXPECT_EQ(sheet->noteLabel()->text(), "Saved with the project.");

    // A landscape project's cover is 1920 × 1080, whatever the preview's size.
    editor.setAspect(models::AspectRatio::landscape);
    panels.panelAnswers.push_back(dir / "wide.png");
    sheet->exportPNG();
    EXPECT_EQ(readPNG(dir / "wide.png").size(), QSize(1920, 1080));
}

// Return presses "Export PNG", the sheet's default button, except in the
// title, where it starts a new line.
TEST_F(DesignerFixture, ReturnExportsExceptInTheTitle) {
    timeline(8);
    auto sheet = open();
    EXPECT_TRUE(sheet->exportButton()->isDefault());
    sheet->titleEditor()->setFocus();
    const QString before = sheet->titleEditor()->toPlainText();
    QTest::keyClick(sheet->titleEditor(), Qt::Key_Return);
    EXPECT_TRUE(panels.panels.empty());
    EXPECT_EQ(sheet->titleEditor()->toPlainText().count(u'\n'), before.count(u'\n') + 1);
    sheet->frameSlider()->setFocus();
    QTest::keyClick(sheet->frameSlider(), Qt::Key_Return);
    ASSERT_EQ(panels.panels.size(), 1u);
    EXPECT_EQ(panels.panels[0].title, "Export Thumbnail");
}

TEST_F(DesignerFixture, CancelIsSilentAndAFailedWriteKeepsTheOldFile) {
    timeline(8);
    auto sheet = open();
    sheet->exportPNG();  // the panel is cancelled
    EXPECT_EQ(panels.panels.size(), 1u);
    EXPECT_FALSE(editor.errorMessage.get());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    // A folder that cannot be made: the alert says so.
    brim::testing::writeFile(dir / "file", "x");
    panels.panelAnswers.push_back(dir / "file" / "cover.png");
    sheet->exportPNG();
    ASSERT_TRUE(editor.errorMessage.get());
    EXPECT_EQ(editor.errorMessage.get()->rfind("Could not save the thumbnail. ", 0), 0u) << *editor.errorMessage.get();
    EXPECT_GT(editor.errorMessage.get()->size(), std::string("Could not save the thumbnail. ").size());

    // A disk too small for the picture: the picture already there stays.
    brim::testing::SmallDisk disk(64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs mount here";
    const auto old = disk.path() / "cover.png";
    brim::testing::writeFile(old, "the old cover");
    QImage noise(270, 480, QImage::Format_RGB32);
    auto* random = QRandomGenerator::global();
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, random->generate() | 0xff000000u);
    frames.answer(0, Qt::black);
    scheduler.advance(0.15);
    ASSERT_EQ(frames.grabs.size(), 2u);
    frames.grabs[1].done(noise);  // the exact frame: noise, which PNG cannot squeeze
    editor.errorMessage.set(std::nullopt);
    panels.panelAnswers.push_back(old);
    sheet->exportPNG();
    ASSERT_TRUE(editor.errorMessage.get());
    EXPECT_EQ(editor.errorMessage.get()->rfind("Could not save the thumbnail. ", 0), 0u);
    EXPECT_EQ(brim::testing::readFile(old), "the old cover");
}

// Tab reaches every control of the sheet (the picture, the right column,
// the footer), stops on no scroller, and the title's editor rings; the
// column's rows end their sliders at one edge.
TEST_F(DesignerFixture, TabReachesEveryControlAndTheRowsShareOneValueColumn) {
    timeline(8);
    auto sheet = open();
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    testing::expectWholeFocusChain(sheet.get());
    auto* title = sheet->findChild<QPlainTextEdit*>();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(Style::focusRingTarget(title), title);

    const auto sliderEnd = [&](QWidget* slider) { return slider->mapTo(sheet.get(), QPoint(slider->width(), 0)).x(); };
    QSlider* frame = nullptr;
    for (auto* slider : sheet->findChildren<QSlider*>())
        if (slider->accessibleName() == QStringLiteral("Frame")) frame = slider;
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(sliderEnd(frame), sliderEnd(sheet->sizeRow()->slider()));
    EXPECT_EQ(sliderEnd(frame), sliderEnd(sheet->rotationRow()->slider()));
}

}  // namespace
}  // namespace brim::views
