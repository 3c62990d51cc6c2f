// The media pane, its rows and the preview popover over a headless editor
// on a virtual clock: what reaches the editor (selection, preview, clips,
// imports), what ends the selection, and the popover's own player.
#include "views/panels/media/MediaLibraryView.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <QUrl>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>

#include "editor/EditorServices.h"
#include "editor/EditorViewModel.h"
#include "editor/MediaJobs.h"
#include "media/MediaItem.h"
#include "media/MediaLoader.h"
#include "platform/Settings.h"
#include "platform/VirtualScheduler.h"
#include "playback/FakePlayer.h"
#include "views/ShellServices.h"
#include "views/panels/media/MediaRow.h"
#include "views/panels/media/MediaImport.h"
#include "support/TempDir.h"

#include "../FocusChain.h"

namespace brim::views::media_panel {
namespace {

using models::MediaKind;
using models::Uuid;
namespace fs = std::filesystem;

void settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

MediaItemRef makeItem(const fs::path& file, MediaKind kind = MediaKind::video, double w = 1920, double h = 1080) {
    return std::make_shared<media::MediaItem>(file, kind, 4, media::PixelSize{w, h}, 30.f, kind != MediaKind::image);
}

// Probes answered by the test; ".txt" files are refused.
class FakeMediaJobs final : public editor::MediaJobsService {
public:
    struct Probe {
        fs::path file;
        std::function<void(std::shared_ptr<media::MediaItem>)> done;
    };
    std::deque<Probe> probes;
    std::vector<fs::path> asked;
    void probe(const fs::path& file, std::function<void(std::shared_ptr<media::MediaItem>)> done) override {
        asked.push_back(file);
        probes.push_back({file, std::move(done)});
    }
    bool hasSDRCopy(const media::FileVersion&) override { return true; }
    void flatten(const fs::path&, std::function<void(double)>, std::function<void(bool)>) override {}
    void answerAll() {
        while (!probes.empty()) {
            Probe p = std::move(probes.front());
            probes.pop_front();
            p.done(p.file.extension() == ".txt" ? nullptr : makeItem(p.file));
        }
    }
};

class CountingLibrary final : public LibraryActions {
public:
    int importPanels = 0;
    std::vector<ProjectSummary> list() override { return {}; }
    void duplicate(const models::Url&) override {}
    std::optional<std::string> trash(const models::Url&) override { return std::nullopt; }
    void rename(const models::Url&, const std::string&, const std::string&) override {}
    void newProject() override {}
    void openProject(const models::Url&) override {}
    void openProjectPanel() override {}
    void saveProjectAs() override {}
    void importPanel() override { ++importPanels; }
    void migrateFlatProjects() override {}
    void discardEmptyUntitledProjects() override {}
    fs::path libraryFolder() const override { return {}; }
};

// Builds answered by the test, so "before load" can be held.
struct Builds {
    std::vector<std::function<void(playback::PlayerItem)>> pending;
    std::vector<playback::FakePlayer*> players;
    PlayerHolderFactory factory() {
        return [this] {
            auto player = std::make_unique<playback::FakePlayer>();
            players.push_back(player.get());
            return std::make_unique<PlayerHolder>(
                std::move(player), [this](const models::Document&, std::function<void(playback::PlayerItem)> done) {
                    pending.push_back(std::move(done));
                });
        };
    }
    void answer(double duration) {
        auto built = std::make_shared<composition::BuiltComposition>();
        built->duration = duration;
        for (auto& done : std::exchange(pending, {})) done(built);
    }
};

class MediaPaneTest : public ::testing::Test {
protected:
    platform::VirtualScheduler scheduler;
    platform::InMemorySettings settings;
    editor::EditorViewModel editor{editor::EditorEnvironment{scheduler, settings}};
    playback::FakePlayer timeline;
    FakeMediaJobs jobs;
    CountingLibrary library;
    Builds builds;
    // The editor window: the pane beside a stand-in for the preview and
    // timeline.
    std::unique_ptr<QWidget> window;
    MediaLibraryView* pane = nullptr;
    QWidget* elsewhere = nullptr;

    void SetUp() override {
        editor.onHome.set(false);  // a project is open
        editor.installPlayer(&timeline);
        editor.installMediaJobs(&jobs);
    }
    void TearDown() override {
        window.reset();
        settle();
    }

    void makePane(int height = 500, int width = 260) {
        window = std::make_unique<QWidget>();
        auto* line = new QHBoxLayout(window.get());
        line->setContentsMargins(0, 0, 0, 0);
        pane = new MediaLibraryView(editor, library, builds.factory(), window.get());
        pane->setFixedWidth(width);
        line->addWidget(pane);
        elsewhere = new QWidget(window.get());
        elsewhere->setMinimumWidth(300);
        line->addWidget(elsewhere);
        window->resize(560, height);
        window->show();
        settle();
    }

    MediaItemRef add(const fs::path& file, MediaKind kind = MediaKind::video, double w = 1920, double h = 1080) {
        auto item = makeItem(file, kind, w, h);
        editor.edit(editor::EditorViewModel::noUndo, [&](editor::EditorDocument& d) { d.mediaItems.push_back(item); });
        settle();
        return item;
    }

    std::size_t clipCount() const {
        std::size_t n = 0;
        for (const auto& row : editor.tracks.get()) n += row.clips.size();
        return n;
    }

    // A press where the row has no button (its text column).
    void clickRow(MediaRow* row) { QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2)); }

    void startTimeline() {
        editor.edit(editor::EditorViewModel::noUndo, [](editor::EditorDocument&) {});
        timeline.setRate(1);
        editor.isPlaying.set(true);
    }
};

TEST_F(MediaPaneTest, EmptyPaneInvitesAnImportAndShowsNoSortMenu) {
    makePane();
    EXPECT_TRUE(pane->emptyState()->isVisible());
    EXPECT_FALSE(pane->sortButton()->isVisible());
    EXPECT_EQ(pane->importButton()->toolTip(), QStringLiteral("Import media (Ctrl+I)"));
    QTest::mouseClick(pane->emptyState(), Qt::LeftButton, {}, QPoint(20, 60));
    pane->importButton()->click();
    EXPECT_EQ(library.importPanels, 2);

    add("/m/a.mov");
    EXPECT_FALSE(pane->emptyState()->isVisible());
    EXPECT_TRUE(pane->sortButton()->isVisible());
    EXPECT_EQ(pane->rows().size(), 1u);
}

TEST_F(MediaPaneTest, RowsFollowTheOrderAndSurviveReorderingAndImports) {
    makePane();
    auto b = add("/m/b.mov");
    auto a = add("/m/A.png", MediaKind::image, 4032, 3024);
    MediaRow* rowB = pane->row(b->id());
    MediaRow* rowA = pane->row(a->id());
    ASSERT_TRUE(rowA && rowB);
    EXPECT_EQ(rowA->infoLabel()->text(), QString::fromUtf8("4032×3024"));
    pane->setSort(MediaSort::name);
    settle();
    EXPECT_EQ(pane->rows(), (std::vector<MediaRow*>{rowA, rowB}));
    EXPECT_LT(rowA->y(), rowB->y());
    add("/m/c.mov");
    EXPECT_EQ(pane->row(a->id()), rowA);  // kept, not rebuilt
    EXPECT_EQ(pane->rows().size(), 3u);
    editor.removeMedia(a->id());
    settle();
    EXPECT_EQ(pane->row(a->id()), nullptr);
    EXPECT_EQ(pane->rows().size(), 2u);
}

// Tab reaches the header's buttons and each row's controls, and never stops
// on the rows' scroller.
TEST_F(MediaPaneTest, TabReachesEveryControlAndNotTheScroller) {
    makePane();
    add("/m/a.mov");
    add("/m/b.png", MediaKind::image, 4032, 3024);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    views::testing::expectWholeFocusChain(pane);
}

TEST_F(MediaPaneTest, ClicksSelectThenAddAndTheAddButtonDoesNotSelect) {
    makePane();
    auto a = add("/m/a.mov");
    auto b = add("/m/b.mov");
    MediaRow* rowA = pane->row(a->id());
    MediaRow* rowB = pane->row(b->id());

    clickRow(rowA);
    EXPECT_EQ(editor.selectedMediaID.get(), a->id());
    EXPECT_EQ(clipCount(), 0u);
    scheduler.advance(0.1);
    clickRow(rowB);  // another row within 0.3 s: selects it, adds nothing
    EXPECT_EQ(editor.selectedMediaID.get(), b->id());
    EXPECT_EQ(clipCount(), 0u);
    scheduler.advance(0.2);
    clickRow(rowB);  // double click
    EXPECT_EQ(clipCount(), 1u);
    scheduler.advance(0.2);
    clickRow(rowB);  // and a third
    EXPECT_EQ(clipCount(), 2u);
    scheduler.advance(1);

    editor.clearMediaSelection();
    rowA->addButton()->click();
    EXPECT_EQ(clipCount(), 3u);
    EXPECT_FALSE(editor.selectedMediaID.get());
    settle();
    EXPECT_TRUE(rowA->onTimeline());
    EXPECT_TRUE(rowA->timelineChip()->isVisible());
    clickRow(rowA);
    settle();
    EXPECT_EQ(rowA->look(), rowLook(true, true));  // the selected look wins
}

// A row with the longest info line (a picture's size and the chip) stays
// inside the pane at its narrowest: the outline keeps its inset and the add
// button stays in reach; the chip's words give way.
TEST_F(MediaPaneTest, RowsFitTheNarrowestPaneWithTheAddButtonInReach) {
    makePane(500, 170);
    auto still = add("/m/a rather long picture name.png", MediaKind::image, 4032, 3024);
    MediaRow* row = pane->row(still->id());
    ASSERT_TRUE(row);
    row->addButton()->click();
    settle();
    ASSERT_TRUE(row->timelineChip()->isVisible());
    const int right = row->mapTo(pane, QPoint(row->width(), 0)).x();
    EXPECT_LE(right, pane->width() - 8) << "the row keeps the column's inset";
    const QRect button(row->addButton()->mapTo(pane, QPoint(0, 0)), row->addButton()->size());
    EXPECT_LE(button.right(), right);
    EXPECT_GE(button.left(), row->mapTo(pane, QPoint(0, 0)).x());
}

// A file missing since the project was opened: its row says so and where
// the file was, and can be selected (to remove it) but neither previewed nor
// put on the timeline. Importing the file once it is back replaces it.
TEST_F(MediaPaneTest, AMissingFilesRowIsMarkedAndCanOnlyBeSelected) {
    makePane();
    auto gone = media::MediaLoader::missing("/m/gone.mov");
    editor.edit(editor::EditorViewModel::noUndo, [&](editor::EditorDocument& d) { d.mediaItems.push_back(gone); });
    settle();
    MediaRow* row = pane->row(gone->id());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->infoLabel()->text(), QStringLiteral("Missing"));
    EXPECT_TRUE(row->toolTip().contains(QStringLiteral("/m/gone.mov"))) << row->toolTip().toStdString();
    EXPECT_FALSE(row->previewButton()->isVisible());
    EXPECT_FALSE(row->addButton()->isVisible());

    clickRow(row);
    EXPECT_EQ(editor.selectedMediaID.get(), gone->id());
    scheduler.advance(0.1);
    clickRow(row);  // a double click adds nothing
    EXPECT_EQ(clipCount(), 0u);
    editor.toggleMediaPreview();  // Space
    EXPECT_FALSE(editor.previewMediaID.get());

    editor.importURLs({"/m/gone.mov"}, {});
    ASSERT_EQ(jobs.asked, std::vector<fs::path>{"/m/gone.mov"}) << "the missing item does not hold the file's place";
    jobs.answerAll();
    settle();
    ASSERT_EQ(editor.mediaItems.get().size(), 1u);
    EXPECT_FALSE(editor.mediaItems.get()[0]->isMissing());
    EXPECT_EQ(pane->rows().size(), 1u);
}

// A file that goes while the project is open: its row takes the missing
// mark as the item gets it (no add or preview, where the file was), and
// loses it when the file is back.
TEST_F(MediaPaneTest, ARowFollowsTheMissingMarkOfItsItem) {
    makePane();
    auto clip = add("/m/clip.mov");
    clip->setIdentity(media::FileIdentity{1, 2, 3, 4, 5});  // probed once
    MediaRow* row = pane->row(clip->id());
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->addButton()->isVisible());
    clip->setMissing(true);
    EXPECT_EQ(row->infoLabel()->text(), QStringLiteral("Missing"));
    EXPECT_TRUE(row->toolTip().contains(QStringLiteral("no longer at /m/clip.mov"))) << row->toolTip().toStdString();
    EXPECT_FALSE(row->previewButton()->isVisible());
    EXPECT_FALSE(row->addButton()->isVisible());
    clickRow(row);
    scheduler.advance(0.1);
    clickRow(row);  // a double click adds nothing
    EXPECT_EQ(clipCount(), 0u);

    clip->setMissing(false);
    EXPECT_NE(row->infoLabel()->text(), QStringLiteral("Missing"));
    EXPECT_TRUE(row->previewButton()->isVisible());
    EXPECT_TRUE(row->addButton()->isVisible());
    EXPECT_FALSE(row->toolTip().contains(QStringLiteral("/m/clip.mov")));
}

TEST_F(MediaPaneTest, HdrBadgeFollowsTheCopyLive) {
    makePane();
    auto hdr = add("/m/hlg.mov");
    MediaRow* row = pane->row(hdr->id());
    EXPECT_FALSE(row->hdrBadge()->isVisibleTo(row));
    hdr->setIsHDR(true);
    hdr->setFlattenProgress(0.429);
    EXPECT_TRUE(row->hdrBadge()->isVisibleTo(row));
    EXPECT_EQ(row->hdrBadge()->text(), QStringLiteral("HDR 42%"));
    EXPECT_TRUE(row->hdrBadge()->toolTip().startsWith(QStringLiteral("Flattening")));
    hdr->setFlattenProgress(std::nullopt);
    EXPECT_EQ(row->hdrBadge()->text(), QStringLiteral("HDR"));
    EXPECT_TRUE(row->hdrBadge()->toolTip().startsWith(QStringLiteral("HDR footage")));
    EXPECT_EQ(row->dragChip().deviceIndependentSize(), QSizeF(56, 40));
}

TEST_F(MediaPaneTest, SpaceOpensAndClosesThePreviewAndPausesTheTimelineOnlyThen) {
    makePane();
    auto a = add("/m/a.mov");
    auto b = add("/m/b.mov");
    pane->row(a->id())->addButton()->click();  // something to play
    ASSERT_GT(editor.duration.get(), 0);
    startTimeline();

    // Nothing selected: Space plays or pauses the timeline.
    editor.handleKeyDown(Qt::Key_Space, Qt::NoModifier, false, false);
    EXPECT_FALSE(editor.isPlaying.get());
    startTimeline();

    // The thumbnail's button opens the preview and leaves the timeline playing.
    pane->row(a->id())->previewButton()->click();
    settle();
    EXPECT_EQ(editor.previewMediaID.get(), a->id());
    EXPECT_TRUE(editor.isPlaying.get());
    ASSERT_NE(pane->row(a->id())->popover(), nullptr);

    // Another item closes A's preview; A again keeps its own open.
    editor.selectMedia(b->id());
    settle();
    EXPECT_EQ(pane->row(a->id())->popover(), nullptr);
    editor.handleKeyDown(Qt::Key_Space, Qt::NoModifier, false, false);
    settle();
    EXPECT_EQ(editor.previewMediaID.get(), b->id());
    EXPECT_FALSE(editor.isPlaying.get());  // Space paused the timeline
    editor.selectMedia(b->id());
    settle();
    EXPECT_NE(pane->row(b->id())->popover(), nullptr);

    // Space inside the popup (it holds the keyboard) closes it and ends the selection.
    QTest::keyClick(pane->row(b->id())->popover(), Qt::Key_Space);
    settle();
    EXPECT_FALSE(editor.selectedMediaID.get());
    EXPECT_FALSE(editor.previewMediaID.get());
    EXPECT_EQ(pane->row(b->id())->popover(), nullptr);

    // A stale selection (its item gone) counts as none: Space plays.
    editor.selectMedia(b->id());
    editor.removeMedia(b->id());  // a's clip stays to be played
    settle();
    editor.handleKeyDown(Qt::Key_Space, Qt::NoModifier, false, false);
    EXPECT_TRUE(editor.isPlaying.get());
}

TEST_F(MediaPaneTest, PressesOutsideTheVisibleRowsEndTheSelection) {
    makePane(220);
    std::vector<MediaItemRef> items;
    for (int i = 0; i < 12; ++i) items.push_back(add("/m/clip" + std::to_string(i) + ".mov"));
    MediaRow* first = pane->row(items[0]->id());
    EXPECT_FALSE(pane->watchingPresses());

    clickRow(first);
    EXPECT_TRUE(pane->watchingPresses());
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(2, 2));  // inside: kept
    EXPECT_EQ(editor.selectedMediaID.get(), items[0]->id());
    QTest::mouseClick(elsewhere, Qt::RightButton, {}, QPoint(10, 10));  // a right press acts as a left
    EXPECT_FALSE(editor.selectedMediaID.get());
    settle();
    EXPECT_FALSE(pane->watchingPresses());

    // The rows reach far below the pane; a press on the pane's header,
    // above the visible rows, ends it, and so does one right below the
    // pane's visible part where scrolled-out rows lie.
    clickRow(first);
    scheduler.advance(1);
    ASSERT_GT(pane->scrollArea()->verticalScrollBar()->maximum(), 0);
    QTest::mouseClick(pane, Qt::LeftButton, {}, QPoint(20, 8));
    EXPECT_FALSE(editor.selectedMediaID.get());
    clickRow(first);
    scheduler.advance(1);
    const auto area = pane->rowsArea();
    ASSERT_TRUE(area);
    EXPECT_LE(area->visible.bottom(), pane->height() + 1);

    // The preview popover is another window: presses there keep it.
    first->previewButton()->click();
    settle();
    ASSERT_NE(first->popover(), nullptr);
    QTest::mouseClick(first->popover(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(editor.selectedMediaID.get(), items[0]->id());
    // A press outside the open popover goes to it and closes it; it counts
    // where it landed: here the pane's header.
    const QPoint header = first->popover()->mapFromGlobal(pane->mapToGlobal(QPoint(20, 8)));
    QTest::mouseClick(first->popover(), Qt::LeftButton, {}, header);
    EXPECT_FALSE(editor.selectedMediaID.get());
}

TEST_F(MediaPaneTest, DropsImportEachFileAndReportWhatCouldNotBeUsedOnce) {
    makePane();
    // The refused file is there: it is not media BrimLoft reads.
    brim::testing::TempDir dir;
    const fs::path notes = dir / "notes.txt";
    brim::testing::writeFile(notes, "text");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/d/one.mov"), QUrl::fromLocalFile(QString::fromStdString(notes.string())),
                  QUrl(QStringLiteral("https://example.com/x.mov")), QUrl::fromLocalFile("/d/two.mov")});
    QDragEnterEvent enter(QPoint(20, 100), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(pane, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(pane->isTargeted());
    // BRIMLOFT_MEDIA_SHOTS=<folder> keeps a picture of the targeted pane.
    if (const char* folder = std::getenv("BRIMLOFT_MEDIA_SHOTS"))
        pane->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/drop-target.png"));
    QDropEvent drop(QPointF(20, 100), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(pane, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(pane->isTargeted());
    // Three jobs, started together, one per local file.
    EXPECT_EQ(jobs.asked, (std::vector<fs::path>{"/d/one.mov", notes, "/d/two.mov"}));
    EXPECT_FALSE(editor.errorMessage.get());
    jobs.answerAll();
    settle();
    EXPECT_EQ(pane->rows().size(), 2u);
    EXPECT_EQ(editor.errorMessage.get(),
              "Could not import \u201Cnotes.txt\u201D: the file is damaged or is not a video, audio or image file BrimLoft reads.");

    // A drag of text (a row going to the timeline) is not taken.
    QMimeData text;
    text.setText(QStringLiteral("not a file"));
    QDragEnterEvent textEnter(QPoint(20, 100), Qt::CopyAction, &text, Qt::LeftButton, {});
    QApplication::sendEvent(pane, &textEnter);
    EXPECT_FALSE(textEnter.isAccepted());
    EXPECT_FALSE(pane->isTargeted());
    QDragEnterEvent again(QPoint(20, 100), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(pane, &again);
    QDragLeaveEvent leave;
    QApplication::sendEvent(pane, &leave);
    EXPECT_FALSE(pane->isTargeted());
}

// Files chosen to import that the real probe refuses: one that is not
// there is said to be not found; one that is there but is no media keeps
// the sentence of a damaged file.
TEST_F(MediaPaneTest, AnImportedFileThatIsNotThereIsSaidToBeNotFound) {
    brim::testing::TempDir dir;
    brim::testing::writeFile(dir / "notes.mp4", "not a movie");
    editor::MediaJobs real(scheduler);
    editor.installMediaJobs(&real);
    const auto importAndWait = [&](std::vector<fs::path> files) {
        editor.errorMessage.set(std::nullopt);
        importFiles(editor, files);
        for (int i = 0; i < 2 * static_cast<int>(files.size()) + 2; ++i) {
            real.waitUntilIdle();
            scheduler.runPending();
        }
        return editor.errorMessage.get();
    };
    EXPECT_EQ(importAndWait({dir / "x.mp4"}), "Could not import \u201Cx.mp4\u201D: the file cannot be found.");
    EXPECT_EQ(importAndWait({dir / "notes.mp4"}),
              "Could not import \u201Cnotes.mp4\u201D: the file is damaged or is not a video, audio or image file "
              "BrimLoft reads.");
    EXPECT_EQ(importAndWait({dir / "x.mp4", dir / "notes.mp4", dir / "y.mov"}),
              "Could not import \u201Cx.mp4\u201D and 1 other file: the files cannot be found. "
              "Could not import \u201Cnotes.mp4\u201D: the file is damaged or is not a video, audio or image file "
              "BrimLoft reads.");
    EXPECT_TRUE(editor.mediaItems.get().empty());
    editor.installMediaJobs(&jobs);
}

TEST_F(MediaPaneTest, ThePopoverPlaysOnItsOwnPlayer) {
    makePane();
    auto video = add("/m/a.mov");
    auto sound = add("/m/tone.wav", MediaKind::audio, 0, 0);
    startTimeline();
    MediaRow* row = pane->row(video->id());
    row->previewButton()->click();
    settle();
    MediaPreviewPopover* popover = row->popover();
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->boxSize(), QSize(240, 400));
    EXPECT_EQ(popover->width(), 260);
    ASSERT_EQ(builds.players.size(), 1u);
    playback::FakePlayer& own = *builds.players[0];
    EXPECT_EQ(own.rate(), 1);  // autoplay, waiting for its item
    // Before the file is loaded the scrubber spans the item's own length.
    EXPECT_EQ(popover->scrubber()->maximum(), 4000);
    builds.answer(6);
    EXPECT_EQ(popover->scrubber()->maximum(), 6000);
    EXPECT_EQ(timeline.rate(), 1);

    // Time arrives every 0.05 s.
    own.advance(1.25);
    EXPECT_EQ(popover->timeLabel()->text(), QStringLiteral("00:01.2"));

    // A scrub while playing resumes; while paused it stays paused.
    popover->scrubber()->setSliderDown(true);
    EXPECT_EQ(own.rate(), 0);
    popover->scrubber()->setValue(3000);
    EXPECT_DOUBLE_EQ(own.seeks.back().time, 3);
    EXPECT_EQ(own.seeks.back().before, 0);
    popover->scrubber()->setSliderDown(false);
    EXPECT_EQ(own.rate(), 1);
    popover->toggle();
    EXPECT_EQ(own.rate(), 0);
    popover->scrubber()->setSliderDown(true);
    popover->scrubber()->setValue(2000);
    popover->scrubber()->setSliderDown(false);
    EXPECT_EQ(own.rate(), 0);
    popover->toggle();

    // Its end stops only itself: the timeline keeps playing.
    own.advance(10);
    EXPECT_EQ(own.rate(), 0);
    EXPECT_TRUE(editor.isPlaying.get());
    EXPECT_EQ(timeline.rate(), 1);
    EXPECT_TRUE(popover->playing());

    // Closing pauses; the preview ends only if it still names this item.
    own.setRate(1);
    popover->close();
    EXPECT_EQ(own.rate(), 0);
    EXPECT_FALSE(editor.previewMediaID.get());
    settle();
    EXPECT_EQ(row->popover(), nullptr);

    // Audio: 300 × 120.
    pane->row(sound->id())->previewButton()->click();
    settle();
    ASSERT_NE(pane->row(sound->id())->popover(), nullptr);
    EXPECT_EQ(pane->row(sound->id())->popover()->boxSize(), QSize(300, 120));
}

}  // namespace
}  // namespace brim::views::media_panel
