// Quitting: the save first, the question when the open project's changes
// cannot be written, and later launches while the quit is decided and once
// it is.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <deque>
#include <future>
#include <gtest/gtest.h>

#include "../editor/EditorFixture.h"
#include "app/AppDelegate.h"
#include "app/SingleInstance.h"
#include "platform/UserInterface.h"
#include "support/StandardFoldersScope.h"
#include "support/TempDir.h"
#include "views/MainWindow.h"

using namespace brim;
using namespace brim::app;
using brim::editor::testing::EditorTest;
using brim::editor::testing::footage;
using brim::editor::testing::row;
using models::TrackKind;
using SaveState = editor::EditorViewModel::SaveState;

namespace {

// Answers the quit's question from a script, running a hook before each
// answer (the user fixing the disk, a launch made meanwhile); records what
// was asked and whether as a warning.
class QuitDialogs final : public platform::UserInterfacePort {
public:
    struct Asked {
        std::string title, message;
        std::vector<std::string> buttons;
        bool warning = false;
    };
    std::deque<int> answers;
    std::deque<std::function<void()>> hooks;
    std::vector<Asked> asked;

    int alert(const std::string& title, const std::string& message, const std::vector<std::string>& buttons) override {
        return answer({title, message, buttons, false});
    }
    int warn(const std::string& title, const std::string& message, const std::vector<std::string>& buttons) override {
        return answer({title, message, buttons, true});
    }
    std::optional<std::filesystem::path> chooseFileToOpen(const platform::FilePanel&) override { return std::nullopt; }
    std::vector<std::filesystem::path> chooseFilesToOpen(const platform::FilePanel&) override { return {}; }
    std::optional<std::filesystem::path> chooseFileToSave(const platform::FilePanel&) override { return std::nullopt; }
    std::optional<std::filesystem::path> chooseFolder(const std::string&) override { return std::nullopt; }

private:
    int answer(Asked question) {
        asked.push_back(std::move(question));
        if (!hooks.empty()) {
            if (auto hook = std::move(hooks.front())) hook();
            hooks.pop_front();
        }
        if (answers.empty()) return 2;  // Cancel: an unscripted question never loses anything
        const int chosen = answers.front();
        answers.pop_front();
        return chosen;
    }
};

constexpr const char* kDiskFull = "The disk is full, so \u201cTrip\u201d could not be written; the file on disk is unchanged.";

class QuitTest : public EditorTest {
protected:
    brim::testing::StandardFoldersScope folders_;
    views::MainWindow window;
    QuitDialogs dialogs;
    std::unique_ptr<AppDelegate> delegate;

    void SetUp() override {
        EditorTest::SetUp();
        delegate = std::make_unique<AppDelegate>(*editor, window, nullptr);
        editor->setDialogs(&dialogs);
    }
    void TearDown() override {
        delegate.reset();
        EditorTest::TearDown();
    }

    // "Trip" open with an edit its save could not write.
    void openWithAFailedSave() {
        open({row(TrackKind::video, {footage(0, 5)})});
        editor->renameProject("Trip");
        documents.failure = kDiskFull;
        change([](editor::EditorDocument& d) { d.loudnessTargetLUFS = -20; });
        scheduler.advance(1);
        ASSERT_EQ(editor->saveState.get(), SaveState::error);
        editor->errorMessage.set(std::nullopt);  // the window's alert, dismissed
    }
};

// Every answer, in turn: only the user's choice to quit without saving
// loses the changes; Try Again saves once the failure is gone.
TEST_F(QuitTest, AFailedSaveAsksAndOnlyTheUsersChoiceLosesTheChanges) {
    const struct {
        const char* name;
        std::vector<int> answers;
        bool fixedWhileAsked;  // the user frees the disk before answering
        bool quits;
        std::size_t questions;
        int saves;  // the quit's own try, and one for each Try Again
        SaveState after;
    } cases[] = {
        {"cancel", {2}, false, false, 1, 1, SaveState::error},
        {"quit without saving", {1}, false, true, 1, 1, SaveState::error},
        {"try again, still failing, then quit without saving", {0, 1}, false, true, 2, 2, SaveState::error},
        {"try again, still failing, then cancel", {0, 2}, false, false, 2, 2, SaveState::error},
        {"try again once the disk has room", {0}, true, true, 1, 2, SaveState::saved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeEditor();
        delegate = std::make_unique<AppDelegate>(*editor, window, nullptr);
        editor->setDialogs(&dialogs);
        dialogs = QuitDialogs{};
        openWithAFailedSave();
        dialogs.answers.assign(c.answers.begin(), c.answers.end());
        if (c.fixedWhileAsked) dialogs.hooks.push_back([this] { documents.failure.reset(); });
        const int savesBefore = documents.autosaves;
        const std::size_t writtenBefore = documents.saved.size();

        EXPECT_EQ(delegate->applicationShouldTerminate(), c.quits);
        EXPECT_EQ(dialogs.asked.size(), c.questions);
        EXPECT_EQ(documents.autosaves - savesBefore, c.saves);
        EXPECT_EQ(editor->saveState.get(), c.after);
        EXPECT_EQ(documents.saved.size() > writtenBefore, c.after == SaveState::saved);
        // The question is the quit's own: no error alert besides it.
        EXPECT_FALSE(editor->errorMessage.get());
        // A cancelled quit leaves the project open as it was, and asks again
        // at the next quit.
        if (!c.quits) {
            EXPECT_EQ(editor->projectName.get(), "Trip");
            EXPECT_FALSE(editor->onHome.get());
            dialogs.answers = {2};
            EXPECT_FALSE(delegate->applicationShouldTerminate());
            EXPECT_EQ(dialogs.asked.size(), c.questions + 1);
        }
    }
}

// What the question says: the project by its title, the reason, what is
// lost, and the three answers with Try Again first (the default) as a
// warning.
TEST_F(QuitTest, TheQuestionNamesTheProjectAndTheReason) {
    openWithAFailedSave();
    dialogs.answers = {2};
    EXPECT_FALSE(delegate->applicationShouldTerminate());
    ASSERT_EQ(dialogs.asked.size(), 1u);
    const auto& asked = dialogs.asked.front();
    EXPECT_EQ(asked.title, "\u201cTrip\u201d could not be saved");
    EXPECT_EQ(asked.message, std::string(kDiskFull) +
                                 "\n\nIf you quit without saving, the changes made since the project was last saved "
                                 "are lost.");
    EXPECT_EQ(asked.buttons, (std::vector<std::string>{"Try Again", "Quit Without Saving", "Cancel"}));
    EXPECT_TRUE(asked.warning);
}

// Nothing to lose, nothing asked: everything saved, a save that succeeds at
// the quit, a demonstration change no save path writes, an empty untitled
// project (discarded at the quit anyway).
TEST_F(QuitTest, AQuitWithNothingToLoseAsksNothing) {
    open({row(TrackKind::video, {footage(0, 5)})});
    EXPECT_TRUE(delegate->applicationShouldTerminate());
    EXPECT_TRUE(dialogs.asked.empty());

    makeEditor();
    delegate = std::make_unique<AppDelegate>(*editor, window, nullptr);
    editor->setDialogs(&dialogs);
    openWithAFailedSave();
    documents.failure.reset();  // the disk has room again
    EXPECT_TRUE(delegate->applicationShouldTerminate());
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_EQ(editor->saveState.get(), SaveState::saved);

    makeEditor();
    delegate = std::make_unique<AppDelegate>(*editor, window, nullptr);
    editor->setDialogs(&dialogs);
    open({row(TrackKind::video, {footage(0, 5)})});
    editor->demonstrationUnsaved = true;
    documents.failure = kDiskFull;
    change([](editor::EditorDocument& d) { d.loudnessTargetLUFS = -20; });
    EXPECT_TRUE(delegate->applicationShouldTerminate());
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_EQ(documents.autosaves, 0);

    // An empty untitled project whose save fails goes unsaved and unasked.
    makeEditor();
    delegate = std::make_unique<AppDelegate>(*editor, window, nullptr);
    editor->setDialogs(&dialogs);
    open({});
    documents.failure = kDiskFull;
    documents.discardsEmpty = true;
    editor->autosaveNow();
    ASSERT_EQ(editor->saveState.get(), SaveState::error);
    EXPECT_TRUE(delegate->applicationShouldTerminate());
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_FALSE(editor->currentProjectURL.get());
}

// Changes whose save failed on the way home are still in memory there: the
// quit from the home screen tries them once more and asks.
TEST_F(QuitTest, AQuitFromHomeAfterAFailedSaveStillAsks) {
    openWithAFailedSave();
    editor->goHome();
    ASSERT_TRUE(editor->onHome.get());
    dialogs.answers = {2};
    EXPECT_FALSE(delegate->applicationShouldTerminate());
    EXPECT_EQ(dialogs.asked.size(), 1u);
    documents.failure.reset();
    EXPECT_TRUE(delegate->applicationShouldTerminate());
    EXPECT_EQ(dialogs.asked.size(), 1u);
    ASSERT_FALSE(documents.saved.empty());
    EXPECT_EQ(documents.saved.back().project.loudnessTargetLUFS, -20);
}

namespace {

// Sees the quit events the delegate let through (it filters before this
// one) and keeps them from ending anything.
class QuitCatcher final : public QObject {
public:
    int passed = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Quit && watched == qApp) {
            ++passed;
            return true;
        }
        return false;
    }
};

}  // namespace

// Every way of quitting arrives as the application's quit event: a
// cancelled quit stops it there; an accepted one lets it through.
TEST_F(QuitTest, TheQuitEventIsStoppedOnlyWhenTheUserCancels) {
    QuitCatcher catcher;
    qApp->installEventFilter(&catcher);  // before the delegate's, so it sees what the delegate lets through
    delegate->applicationDidFinishLaunching({});
    openWithAFailedSave();
    dialogs.answers = {2, 1};
    QEvent cancelled(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &cancelled);
    EXPECT_EQ(catcher.passed, 0);
    EXPECT_FALSE(cancelled.isAccepted());
    QEvent accepted(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &accepted);
    EXPECT_EQ(catcher.passed, 1);
    EXPECT_EQ(dialogs.asked.size(), 2u);
    delegate.reset();
    qApp->removeEventFilter(&catcher);
}

namespace {

// The running editor's side of the hand-over in a folder of the test's own,
// and launches made on threads of their own.
class HandOver {
public:
    HandOver()
        : places_{QString::fromStdString((dir_ / "sock").string()), dir_ / "editor.lock", dir_ / "editor.queue"},
          editor_(std::make_unique<SingleInstance>(places_)) {
        EXPECT_EQ(editor_->claimOrHandOver({}), SingleInstance::Role::editor);
        editor_->listen([this](const LaunchRequest& r) { served.push_back(r); });
    }
    SingleInstance& editor() { return *editor_; }
    // The running editor's process ends: the system lets go of its locks.
    void end() { editor_.reset(); }
    std::future<SingleInstance::Role> launch(const std::string& project) {
        return std::async(std::launch::async, [places = places_, project] {
            SingleInstance later(places);
            return later.claimOrHandOver({project});
        });
    }
    // Runs the main thread's events until `done` or five seconds.
    static void pumpUntil(const std::function<bool()>& done) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    const SingleInstance::Places& places() const { return places_; }

    std::vector<LaunchRequest> served;

private:
    brim::testing::TempDir dir_;
    SingleInstance::Places places_;
    std::unique_ptr<SingleInstance> editor_;
};

bool ready(std::future<SingleInstance::Role>& f) { return f.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }

}  // namespace

// A launch made while the user answers the quit's question waits; a
// cancelled quit then serves it.
TEST_F(QuitTest, ALaunchDuringTheQuestionWaitsAndIsServedWhenTheQuitIsCancelled) {
    HandOver handOver;
    delegate->setSingleInstance(&handOver.editor());
    openWithAFailedSave();
    std::future<SingleInstance::Role> later;
    dialogs.hooks.push_back([&] {
        later = handOver.launch("/p/b.brimloft");
        // It cannot be served under the question, not even by its events.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(handOver.served.empty());
        EXPECT_FALSE(ready(later));
    });
    dialogs.answers = {2};
    EXPECT_FALSE(delegate->applicationShouldTerminate());
    HandOver::pumpUntil([&] { return !handOver.served.empty() && ready(later); });
    EXPECT_EQ(handOver.served, (std::vector<LaunchRequest>{{"/p/b.brimloft"}}));
    ASSERT_TRUE(ready(later));
    EXPECT_EQ(later.get(), SingleInstance::Role::handedOver);
}

// Once the quit is decided no request is taken: a launch made meanwhile, or
// waiting from before, becomes the editor once the quitting one has ended,
// with its request its own to serve.
TEST_F(QuitTest, ALaunchDuringAQuitStartsItsOwnEditorOnceTheOldOneHasEnded) {
    HandOver handOver;
    delegate->setSingleInstance(&handOver.editor());
    open({row(TrackKind::video, {footage(0, 5)})});
    EXPECT_TRUE(delegate->applicationShouldTerminate());
    EXPECT_TRUE(handOver.editor().refusing());
    auto later = handOver.launch("/p/c.brimloft");
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(ready(later)) << "a launch must not hand its request to a quitting editor";
    handOver.end();
    ASSERT_EQ(later.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(later.get(), SingleInstance::Role::editor);
    EXPECT_TRUE(handOver.served.empty());
    EXPECT_TRUE(SingleInstance::takeQueued(handOver.places().queue).empty()) << "the request was withdrawn";
}

}  // namespace
