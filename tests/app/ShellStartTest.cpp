// The delegate's launch rules and the one-editor-per-user hand-over.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUuid>
#include <fstream>
#include <future>
#include <thread>
#include <gtest/gtest.h>

#include "../editor/EditorFixture.h"
#include "app/AppDelegate.h"
#include "app/LaunchFlags.h"
#include "app/LibraryBridge.h"
#include "app/SingleInstance.h"
#include "documents/ProjectDocuments.h"
#include "documents/ProjectLibrary.h"
#include <QMessageBox>

#include "views/home/HomeView.h"
#include "models/ProjectFile.h"
#include "platform/Folders.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "platform/VirtualScheduler.h"
#include "support/StandardFoldersScope.h"
#include "support/TempDir.h"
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

// Only a value that names no file stops the launch; everything else is left
// to the flags' own rules.
TEST(LaunchFlags, ArgumentsThatNameNoFileAreTheOnlyProblem) {
    const std::filesystem::path here = "/home/u/work";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::filesystem::path workingFolder;
        std::optional<std::string> problem;  // its start
    };
    const std::vector<Case> cases = {
        {"an empty --open", {"--open", ""}, here, "--open needs the path of a project file"},
        {"an empty first --open", {"--open", "", "--open", "/a.brimloft"}, here, "--open needs"},
        {"an empty --makephonedemo", {"--makephonedemo", ""}, here, "--makephonedemo needs the path of a video file"},
        {"a relative --open, no working folder", {"--open", "a.brimloft"}, {}, "cannot open \u201ca.brimloft\u201d"},
        {"a relative project handed over, no working folder", {"x.mov", "a.brimloft"}, {}, "cannot open"},
        {"a relative --open", {"--open", "a.brimloft"}, here, std::nullopt},
        {"an absolute --open, no working folder", {"--open", "/a.brimloft"}, {}, std::nullopt},
        {"a relative file that is no project, no working folder", {"x.mov"}, {}, std::nullopt},
        {"--open last", {"--open"}, here, std::nullopt},
        {"empty values of other flags", {"--adjust", "", "--speed", "", ""}, here, std::nullopt},
        {"an odd --open", {"--open", "--about"}, here, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto problem = launchArgumentProblem(c.args, c.workingFolder);
        ASSERT_EQ(problem.has_value(), c.problem.has_value()) << problem.value_or("");
        if (problem) {
            EXPECT_TRUE(problem->starts_with(*c.problem)) << *problem;
        }
    }
    EXPECT_FALSE(launchFileUrl(""));
    EXPECT_EQ(launchFileUrl("/a b.brimloft"), models::Url::fromFilePath("/a b.brimloft"));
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

// Later launches reach the running editor through the queue beside its
// lock: the request arrives whole, bytes as given, in order, once, and each
// launch ends once its request has been taken.
TEST(SingleInstance, ALaterLaunchQueuesItsRequestForTheEditor) {
    brim::testing::TempDir dir;
    const SingleInstance::Places places{
        QString::fromStdString((dir / "sock").string()), dir / "editor.lock", dir / "editor.queue"};
    SingleInstance first(places);
    ASSERT_EQ(first.claimOrHandOver({}), SingleInstance::Role::editor);
    // A request made before the editor listens waits for it, and so does its
    // launch.
    auto early = std::async(std::launch::async, [&] {
        SingleInstance launch(places);
        return launch.claimOrHandOver({"/p/caf\xE9 b.brimloft"});
    });
    auto queued = [&] {
        std::error_code ec;
        const auto size = std::filesystem::file_size(places.queue, ec);
        return !ec && size > 0;
    };
    while (!queued()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(early.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    std::vector<LaunchRequest> received;
    first.listen([&](const LaunchRequest& r) { received.push_back(r); });
    EXPECT_EQ(received, (std::vector<LaunchRequest>{{"/p/caf\xE9 b.brimloft"}}));
    EXPECT_EQ(early.get(), SingleInstance::Role::handedOver);
    // A later one rings, and ends once it is served.
    auto later = std::async(std::launch::async, [&] {
        SingleInstance second(places);
        return second.claimOrHandOver({});
    });
    QElapsedTimer waited;
    waited.start();
    while (received.size() < 2 && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(received, (std::vector<LaunchRequest>{{"/p/caf\xE9 b.brimloft"}, {std::nullopt}}));
    EXPECT_EQ(later.get(), SingleInstance::Role::handedOver);
    EXPECT_TRUE(SingleInstance::takeQueued(places.queue).empty());
}

// The queue's records: each launch's under its own token, taken whole and in
// order; one launch's record can be looked for and withdrawn alone, and a
// record torn by a killed launch is never served.
TEST(SingleInstance, QueuedRequestsAreFoundAndWithdrawnByToken) {
    brim::testing::TempDir dir;
    const auto queue = dir / "editor.queue";
    ASSERT_TRUE(SingleInstance::enqueue(queue, {"/a.brimloft"}, "aaaaaaaaaaaaaaaa"));
    ASSERT_TRUE(SingleInstance::enqueue(queue, {}, "bbbbbbbbbbbbbbbb"));
    ASSERT_TRUE(SingleInstance::enqueue(queue, {"/c.brimloft"}, "cccccccccccccccc"));
    EXPECT_TRUE(SingleInstance::isQueued(queue, "bbbbbbbbbbbbbbbb"));
    EXPECT_TRUE(SingleInstance::withdraw(queue, "bbbbbbbbbbbbbbbb"));
    EXPECT_FALSE(SingleInstance::isQueued(queue, "bbbbbbbbbbbbbbbb"));
    EXPECT_FALSE(SingleInstance::withdraw(queue, "bbbbbbbbbbbbbbbb"));
    EXPECT_FALSE(SingleInstance::isQueued(queue, "dddddddddddddddd"));
    {
        std::ofstream torn(queue, std::ios::binary | std::ios::app);
        torn << "eeeeeeeeeeeeeeee/half";
    }
    EXPECT_EQ(SingleInstance::takeQueued(queue), (std::vector<LaunchRequest>{{"/a.brimloft"}, {"/c.brimloft"}}));
    EXPECT_FALSE(SingleInstance::isQueued(queue, "aaaaaaaaaaaaaaaa"));
    EXPECT_TRUE(SingleInstance::takeQueued(queue).empty());
}

TEST(SingleInstance, TheRequestOfALaunchIsTheFileOfOpenOrItsFirstProjectMadeAbsolute) {
    const std::filesystem::path here = "/home/u/work";
    EXPECT_FALSE(launchRequest({}, here).open);
    EXPECT_EQ(launchRequest({"--open", "a.brimloft"}, here).open, "/home/u/work/a.brimloft");
    EXPECT_EQ(launchRequest({"--open", "../b/./c.brimloft", "d.brimloft"}, here).open, "/home/u/b/c.brimloft");
    EXPECT_EQ(launchRequest({"x.mov", "sub/d.brimloft", "e.brimloft"}, here).open, "/home/u/work/sub/d.brimloft");
    EXPECT_EQ(launchRequest({"/abs/e.brimloft"}, here).open, "/abs/e.brimloft");
    EXPECT_FALSE(launchRequest({"x.mov", "--captions"}, here).open);
}

// The launch tidy-up prunes the derived-media caches and sweeps the folders
// exports went to: here in standard folders of the test's own, never in the
// ones the other test programs running beside it write their cached copies
// to (a copy being written there would be removed mid-write).
class DelegateTest : public EditorTest {
protected:
    brim::testing::StandardFoldersScope folders_;
};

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

// A path that names no file, on the command line, handed over by the file
// manager or by a later launch, opens nothing and never throws.
TEST_F(DelegateTest, APathThatNamesNoFileOpensNothing) {
    views::MainWindow window;
    AppDelegate delegate(*editor, window, nullptr);
    const auto before = editor->currentProjectURL.get();
    EXPECT_NO_THROW(delegate.applicationDidFinishLaunching({"--open", ""}));
    scheduler.advance(1);
    EXPECT_NO_THROW(delegate.handleForwarded(LaunchRequest{""}));
    EXPECT_NO_THROW(delegate.openFiles({"", ".brimloft"}));
    scheduler.advance(1);
    EXPECT_EQ(editor->currentProjectURL.get(), before);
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

namespace {

// Dialogs that run a hook while the relink alert is up, as the alert's own
// event loop would serve a request arriving meanwhile, then skip the relink.
class AlertWithHook final : public platform::UserInterfacePort {
public:
    std::function<void()> duringAlert;
    int alerts = 0;
    int alert(const std::string&, const std::string&, const std::vector<std::string>&) override {
        ++alerts;
        if (auto hook = std::exchange(duringAlert, {})) hook();
        return 1;  // "Skip"
    }
    std::optional<std::filesystem::path> chooseFileToOpen(const platform::FilePanel&) override { return std::nullopt; }
    std::vector<std::filesystem::path> chooseFilesToOpen(const platform::FilePanel&) override { return {}; }
    std::optional<std::filesystem::path> chooseFileToSave(const platform::FilePanel&) override { return std::nullopt; }
    std::optional<std::filesystem::path> chooseFolder(const std::string&) override { return std::nullopt; }
};

}  // namespace

// A project forwarded by a later launch while a relink alert is up opens
// after the open that alert belongs to, and so is the one left open.
TEST(OpenGate, AnOpenForwardedDuringARelinkAlertWaitsForThatOpen) {
    brim::testing::TempDir dir;
    const auto savedFolders = platform::standardFolders();
    platform::setStandardFolders({dir / "Documents", dir / "Caches"});
    {
        platform::VirtualScheduler scheduler;
        platform::InMemorySettings settings;
        AlertWithHook ui;
        documents::ProjectDocuments documents(scheduler, ui);
        editor::EditorViewModel editor(editor::EditorEnvironment{scheduler, settings});
        editor.installDocumentService(&documents);
        LibraryBridge bridge(editor);
        views::MainWindow window;
        AppDelegate delegate(editor, window, &bridge);
        delegate.setOpenGate([&](std::function<void()> work) { bridge.whenIdle(std::move(work)); });

        models::ProjectFile a;
        a.name = "A";
        models::Track row;
        models::Clip clip;
        clip.sourceURL = models::Url::fromFilePath("/nowhere/gone.mov");
        clip.duration = 5;
        row.clips.push_back(clip);
        a.tracks.push_back(row);
        a.mediaPaths.push_back("/nowhere/gone.mov");
        models::ProjectFile b;
        b.name = "B";
        const auto pathA = dir / "A.brimloft";
        const auto pathB = dir / "B.brimloft";
        brim::testing::writeFile(pathA, models::ProjectStore::encode(a));
        brim::testing::writeFile(pathB, models::ProjectStore::encode(b));

        ui.duringAlert = [&] { delegate.handleForwarded({pathB.string()}); };
        bridge.openProject(models::Url::fromFilePath(pathA));
        for (int i = 0; i < 1000 && (editor.isLoadingProject() || editor.suppressAutosave); ++i) {
            scheduler.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(ui.alerts, 1);
        EXPECT_EQ(editor.currentProjectURL.get(), models::Url::fromFilePath(pathB));
        EXPECT_EQ(editor.projectName.get(), "B");
        EXPECT_FALSE(bridge.busy());
    }
    platform::setStandardFolders(savedFolders);
}

// The launch tidy-up deletes an empty untitled project and what killed
// saves left; a home screen that listed the library before must not keep
// showing a project it deleted.
TEST(LaunchTidyUp, TheHomeScreenListsTheLibraryAsTheTidyUpLeftIt) {
    brim::testing::TempDir dir;
    const auto savedFolders = platform::standardFolders();
    platform::setStandardFolders({dir / "Documents", dir / "Caches"});
    {
        platform::VirtualScheduler scheduler;
        platform::InMemorySettings settings;
        editor::EditorViewModel editor(editor::EditorEnvironment{scheduler, settings});
        models::ProjectFile empty;
        empty.name = "Untitled";
        models::ProjectFile kept;
        kept.name = "Trip";
        for (const auto* project : {&empty, &kept}) {
            const auto folder = documents::ProjectLibrary::folder() / project->name;
            std::filesystem::create_directories(folder);
            brim::testing::writeFile(folder / (project->id.string() + ".brimloft"), models::ProjectStore::encode(*project));
        }
        // A new project whose first save was killed left only this.
        const auto lost = documents::ProjectLibrary::folder() / "Lost" / ".brimloft-save-0123456789ab";
        brim::testing::writeFile(lost, "half a document");
        std::filesystem::last_write_time(lost, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
        LibraryBridge bridge(editor);
        views::MainWindow window;
        views::HomeView home(editor, bridge);
        ASSERT_EQ(home.projects().size(), 2u);
        AppDelegate delegate(editor, window, &bridge);
        delegate.applicationDidFinishLaunching({});
        ASSERT_EQ(home.projects().size(), 1u);
        EXPECT_EQ(home.projects()[0].name, "Trip");
        EXPECT_FALSE(std::filesystem::exists(lost.parent_path()));
    }
    platform::setStandardFolders(savedFolders);
}
