// The delegate's launch rules and the one-editor-per-user hand-over.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUuid>
#include <gtest/gtest.h>

#include "../editor/EditorFixture.h"
#include "app/AppDelegate.h"
#include "app/LaunchFlags.h"
#include "app/SingleInstance.h"
#include "views/MainWindow.h"

using namespace brim;
using namespace brim::app;
using brim::editor::testing::EditorTest;
using brim::editor::testing::footage;
using brim::editor::testing::image;
using brim::editor::testing::row;
using brim::editor::testing::sound;
using models::TrackKind;

TEST(LaunchFlags, FirstOccurrenceOnlyAndAMissingArgumentIsIgnored) {
    auto flags = parseLaunchFlags({"--open", "/a.brimloft", "--open", "/b.brimloft"});
    EXPECT_EQ(flags.open, "/a.brimloft");
    EXPECT_FALSE(parseLaunchFlags({"--open"}).open);
    EXPECT_FALSE(parseLaunchFlags({"--makephonedemo"}).makePhoneDemo);
    EXPECT_EQ(parseLaunchFlags({"--makephonedemo", "v.mov"}).makePhoneDemo, "v.mov");

    flags = parseLaunchFlags({"--adjust", "audio", "--captions", "--speed", "2"});
    ASSERT_TRUE(flags.adjust);
    EXPECT_TRUE(flags.adjust->audio);
    EXPECT_EQ(flags.adjust->speed, 2.0);
    EXPECT_TRUE(flags.captions);
    EXPECT_FALSE(flags.thumbnail || flags.about || flags.shotSize);

    flags = parseLaunchFlags({"--speed", "--adjust"});  // "--speed" reads "--adjust" as its number
    ASSERT_TRUE(flags.adjust);
    EXPECT_FALSE(flags.adjust->audio);
    EXPECT_FALSE(flags.adjust->speed);
    flags = parseLaunchFlags({"--adjust", "--speed"});  // "--speed" last: no speed
    ASSERT_TRUE(flags.adjust);
    EXPECT_FALSE(flags.adjust->speed);
    EXPECT_FALSE(parseLaunchFlags({"--adjust", "--speed", "nan"}).adjust->speed);
    EXPECT_FALSE(parseLaunchFlags({"--speed", "2"}).adjust);
    EXPECT_TRUE(parseLaunchFlags({"--about", "--shotsize", "--thumbnail"}).about);
}

TEST(LaunchFlags, FilesHandedOverAndTheOneToOpen) {
    EXPECT_EQ(pickProjectToOpen({"a.txt", "b.brimloft", "c.brimloft"}), "b.brimloft");
    EXPECT_FALSE(pickProjectToOpen({"a.txt", "d.BRIMLOFT", ".BRIMLOFT", ".brimloft"}));
    EXPECT_FALSE(pickProjectToOpen({}));
    EXPECT_EQ(fileArguments({"--open", "x.brimloft", "y.brimloft", "--adjust", "audio", "--speed", "2", "z.txt",
                             "--captions"}),
              (std::vector<std::string>{"y.brimloft", "z.txt"}));
}

TEST(LaunchFlags, TheClipToAdjust) {
    const auto still = image(0, 2);
    const auto clipA = footage(2, 3, "a");
    const auto voice = sound(0, 4, "voice");
    models::Rows rows;
    rows.push_back(row(TrackKind::video, {still, clipA}));
    rows.push_back(row(TrackKind::audio, {voice}));
    EXPECT_EQ(firstClipToAdjust(rows, false), clipA.id);
    EXPECT_EQ(firstClipToAdjust(rows, true), voice.id);
    EXPECT_FALSE(firstClipToAdjust(models::Rows{}, true));
}

// A second launch reaches the running editor: the message arrives whole.
TEST(SingleInstance, ASecondLaunchHandsItsFilesToTheFirst) {
    const QString name = QStringLiteral("brimloft-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    EXPECT_FALSE(SingleInstance::forward(name, {"show"}, 200));  // nobody listens yet
    SingleInstance first;
    QStringList received;
    ASSERT_TRUE(first.listen(name, [&](const QStringList& m) { received = m; }));
    SingleInstance second;
    EXPECT_FALSE(second.listen(name, {}));  // the name is taken by a live editor
    // The forwarding side blocks; the listening side needs the event loop,
    // so the client runs on a thread of its own.
    bool delivered = false;
    std::thread client([&] { delivered = SingleInstance::forward(name, {"/p/a b.brimloft", "/q.brimloft"}, 3000); });
    QElapsedTimer waited;
    waited.start();
    while (received.isEmpty() && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    client.join();
    EXPECT_TRUE(delivered);
    EXPECT_EQ(received, (QStringList{"/p/a b.brimloft", "/q.brimloft"}));
}

class DelegateTest : public EditorTest {};

// Closing hides the window and goes home; the window lives on and comes
// back on request.
TEST_F(DelegateTest, CloseKeepsTheWindowAliveHiddenOnHome) {
    views::MainWindow window;
    AppDelegate delegate(*editor, window, nullptr);
    open({row(TrackKind::video, {footage(0, 5)})});
    window.show();
    EXPECT_FALSE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(editor->onHome.get());
    EXPECT_GE(documents.autosaves, 1);  // going home saved
    delegate.showMainWindow();
    EXPECT_TRUE(window.isVisible());
}

// "--adjust audio --speed 2": the first audio clip at speed 2, selected, the
// inspector asked for, and no save path writes the change.
TEST_F(DelegateTest, AdjustChangesTheSpeedButNoSavePathWritesIt) {
    views::MainWindow window;
    AppDelegate delegate(*editor, window, nullptr);
    const auto voice = sound(0, 4, "voice");
    open({row(TrackKind::video, {footage(0, 5)}), row(TrackKind::audio, {voice})});
    delegate.applicationDidFinishLaunching({"--adjust", "audio", "--speed", "2"});
    scheduler.advance(AppDelegate::requestDelay - 0.01);
    EXPECT_EQ(editor->inspectorRequestToken.get(), 0);
    scheduler.advance(0.02);
    EXPECT_EQ(editor->inspectorRequestToken.get(), 1);
    EXPECT_EQ(editor->selectedClipID.get(), voice.id);
    EXPECT_DOUBLE_EQ(std::as_const(editor->tracks.get()[1].clips)[0].speed, 2.0);
    scheduler.advance(5);
    delegate.applicationDidResignActive();
    editor->goHome();
    delegate.applicationWillTerminate();
    EXPECT_EQ(documents.autosaves, 0);
}

// Requests raised by launch flags while the home screen shows are counted;
// the window decides they open nothing there.
TEST_F(DelegateTest, RequestFlagsRaiseTheirCountersAfterTheirDelays) {
    views::MainWindow window;
    AppDelegate delegate(*editor, window, nullptr);
    delegate.applicationDidFinishLaunching({"--captions", "--thumbnail"});
    scheduler.advance(2.4);
    EXPECT_EQ(editor->captionsRequestToken.get(), 0);
    scheduler.advance(0.2);
    EXPECT_EQ(editor->captionsRequestToken.get(), 1);
    EXPECT_EQ(editor->thumbnailRequestToken.get(), 1);
    delegate.applicationWillTerminate();
}

// "--shotsize": a second after launching, the window becomes 1100 × 752 and
// keeps its top edge (and its left one); nothing changes before.
TEST_F(DelegateTest, ShotSizeResizesTheWindowKeepingItsTopEdge) {
    views::MainWindow window;
    AppDelegate delegate(*editor, window, nullptr);
    window.setGeometry(120, 80, 1400, 900);
    window.show();
    const QRect before = window.geometry();
    delegate.applicationDidFinishLaunching({"--shotsize"});
    scheduler.advance(AppDelegate::shotSizeDelay - 0.01);
    EXPECT_EQ(window.geometry(), before);
    scheduler.advance(0.02);
    EXPECT_EQ(window.size(), QSize(shotWidth, shotHeight));
    EXPECT_EQ(window.geometry().top(), before.top());
    EXPECT_EQ(window.geometry().left(), before.left());
    // Without the flag the window keeps its size.
    views::MainWindow other;
    AppDelegate plain(*editor, other, nullptr);
    other.setGeometry(120, 80, 1400, 900);
    other.show();
    plain.applicationDidFinishLaunching({});
    scheduler.advance(AppDelegate::shotSizeDelay + 1);
    EXPECT_EQ(other.size(), QSize(1400, 900));
    delegate.applicationWillTerminate();
}

// Ctrl+W hides the window where it is (no trip home) and saves.
TEST_F(DelegateTest, CtrlWHidesTheWindowAndSaves) {
    views::MainWindow window;
    AppDelegate delegate(*editor, window, nullptr);
    open({row(TrackKind::video, {footage(0, 5)})});
    editor->pixelsPerSecond.set(90);
    window.show();
    EXPECT_TRUE(editor->handleKeyDown(Qt::Key_W, Qt::ControlModifier, false));
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(editor->onHome.get());
    EXPECT_GE(documents.autosaves, 1);
}
