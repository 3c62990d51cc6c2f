#include "EditorFixture.h"
#include "editor/MediaJobs.h"
#include "media/CacheFiles.h"
#include "media/HDRFlattener.h"
#include "media/MediaItem.h"
#include "media/testing/Fixtures.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "support/ReplacedFile.h"
#include "support/TempDir.h"

#include <deque>

namespace brim::editor::testing {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<media::MediaItem> itemOf(const fs::path& file, bool needsCopy = false) {
    auto item = std::make_shared<media::MediaItem>(file, models::MediaKind::video, 4, media::PixelSize{64, 112}, 30.f, true);
    item->setNeedsSDRCopy(needsCopy);
    item->setIsHDR(needsCopy);
    return item;
}

// Answers each request only when the test says so.
class FakeMediaJobs final : public MediaJobsService {
public:
    struct Probe {
        fs::path file;
        std::function<void(std::shared_ptr<media::MediaItem>)> done;
    };
    struct Copy {
        fs::path file;
        std::function<void(double)> progress;
        std::function<void(bool)> done;
    };
    std::deque<Probe> probes;
    std::vector<Copy> copies;
    std::set<fs::path> onDisk;

    void probe(const fs::path& file, std::function<void(std::shared_ptr<media::MediaItem>)> done) override {
        probes.push_back({file, std::move(done)});
    }
    bool hasSDRCopy(const media::FileVersion& file) override { return onDisk.contains(file.path); }
    void flatten(const fs::path& file, std::function<void(double)> progress, std::function<void(bool)> done) override {
        copies.push_back({file, std::move(progress), std::move(done)});
    }
    // Ends the oldest probe: an item for a movie, nothing for anything else.
    void answerProbe(bool hdr = false) {
        Probe p = std::move(probes.front());
        probes.pop_front();
        p.done(p.file.extension() == ".txt" ? nullptr : itemOf(p.file, hdr));
    }
};

class MediaLibraryTest : public EditorTest {
protected:
    FakeMediaJobs jobs;
    void SetUp() override {
        EditorTest::SetUp();
        editor->installMediaJobs(&jobs);
    }
    std::vector<fs::path> library() const {
        std::vector<fs::path> out;
        for (const auto& item : editor->mediaItems.get()) out.push_back(item->url());
        return out;
    }
};

TEST_F(MediaLibraryTest, ImportProbesOneFileAfterAnotherAndSkipsWhatIsThereOrUnreadable) {
    open({});
    editor->importURLs({"/m/a.mov", "/m/notes.txt", "/m/a.mov", "/m/b.png"});
    ASSERT_EQ(jobs.probes.size(), 1u);  // one at a time
    jobs.answerProbe();
    EXPECT_EQ(library(), (std::vector<fs::path>{"/m/a.mov"}));  // shown as soon as its probe ends
    ASSERT_EQ(jobs.probes.size(), 1u);
    EXPECT_EQ(jobs.probes.front().file, "/m/notes.txt");
    jobs.answerProbe();
    ASSERT_EQ(jobs.probes.size(), 1u);  // the second a.mov is already in the library
    EXPECT_EQ(jobs.probes.front().file, "/m/b.png");
    jobs.answerProbe();
    EXPECT_EQ(library(), (std::vector<fs::path>{"/m/a.mov", "/m/b.png"}));
    EXPECT_TRUE(jobs.probes.empty());
    EXPECT_TRUE(editor->undoStack().empty());
    EXPECT_FALSE(editor->hasUnsavedChanges.get());
    scheduler.advance(1);
    EXPECT_EQ(playback.rebuilds, 0);

    // Already in the library: nothing is probed.
    editor->importURLs({"/m/b.png"});
    EXPECT_TRUE(jobs.probes.empty());
}

TEST_F(MediaLibraryTest, TheImportsCompletionListsWhatTheProbeRefusedAfterTheLastFile) {
    open({});
    std::vector<std::vector<fs::path>> reports;
    auto record = [&](std::vector<fs::path> refused) { reports.push_back(std::move(refused)); };
    editor->importURLs({"/m/a.txt", "/m/a.mov", "/m/b.txt"}, record);
    jobs.answerProbe();
    jobs.answerProbe();
    EXPECT_TRUE(reports.empty());  // not before the last file
    jobs.answerProbe();
    EXPECT_EQ(reports, (std::vector<std::vector<fs::path>>{{"/m/a.txt", "/m/b.txt"}}));

    // Files already in the library are skipped, not refused; a job that
    // probes nothing still reports, once.
    editor->importURLs({"/m/a.mov"}, record);
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_TRUE(reports.back().empty());
    editor->importURLs({}, record);
    EXPECT_EQ(reports.size(), 3u);
}

TEST_F(MediaLibraryTest, TwoImportsOfTheSameFileAddItOnce) {
    open({});
    editor->importURLs({"/m/a.mov"});
    editor->importURLs({"/m/a.mov", "/m/c.mov"});  // a drop while the first probe runs
    ASSERT_EQ(jobs.probes.size(), 2u);
    EXPECT_EQ(jobs.probes[0].file, "/m/a.mov");
    EXPECT_EQ(jobs.probes[1].file, "/m/c.mov");
    jobs.answerProbe();
    jobs.answerProbe();
    EXPECT_EQ(library(), (std::vector<fs::path>{"/m/a.mov", "/m/c.mov"}));
}

// An import belongs to the project it was started in. Once that project is
// closed (the home screen, another project opened) before a probe answers,
// the job ends there: nothing of it lands in the project open then, in its
// library or its saved document, no refusal is reported there, and its
// other files are not probed. The project open then imports the same file
// afresh.
TEST_F(MediaLibraryTest, AnImportFinishesIntoItsOwnProjectOrNowhere) {
    for (const bool home : {false, true}) {
        SCOPED_TRACE(home ? "the home screen when the probe answers" : "another project open when it answers");
        jobs.probes.clear();
        open({});
        std::vector<std::vector<fs::path>> reports;
        editor->importURLs({"/m/big.mkv", "/m/notes.txt", "/m/c.mov"},
                           [&](std::vector<fs::path> refused) { reports.push_back(std::move(refused)); });
        ASSERT_EQ(jobs.probes.size(), 1u);
        FakeMediaJobs::Probe late = std::move(jobs.probes.front());
        jobs.probes.pop_front();
        editor->goHome();
        if (!home) {
            models::ProjectFile other;
            other.id = Uuid::random();
            other.mediaPaths = {"/m/other.mov"};
            openStored(other);
            change([](EditorDocument& d) { d.mediaItems = {itemOf("/m/other.mov")}; });
        }
        const std::vector<fs::path> before = library();
        documents.saved.clear();
        late.done(itemOf(late.file));
        EXPECT_EQ(library(), before);
        EXPECT_TRUE(jobs.probes.empty()) << "the job went on with its next file";
        EXPECT_TRUE(reports.empty());
        EXPECT_EQ(editor->errorMessage.get(), std::nullopt);
        scheduler.advance(5);  // autosave
        for (const auto& saved : documents.saved)
            for (const auto& file : saved.project.mediaPaths) EXPECT_NE(file, "/m/big.mkv") << "saved with it";
        if (home) continue;
        // The open project imports the file for itself.
        editor->importURLs({"/m/big.mkv"});
        ASSERT_EQ(jobs.probes.size(), 1u) << "skipped as still being imported";
        jobs.answerProbe();
        EXPECT_EQ(library(), (std::vector<fs::path>{"/m/other.mov", "/m/big.mkv"}));
    }
}

TEST_F(MediaLibraryTest, HdrImportsShowCopyProgressAndAFinishedCopyRebuilds) {
    open({});
    editor->importURLs({"/m/hlg.mov", "/m/next.mov"});
    jobs.answerProbe(true);
    ASSERT_EQ(jobs.copies.size(), 1u);
    auto item = editor->mediaItems.get().at(0);
    EXPECT_EQ(item->flattenProgress(), 0.0);
    ASSERT_EQ(jobs.probes.size(), 1u);  // the import goes on without waiting for the copy
    jobs.copies[0].progress(0.4);
    EXPECT_EQ(item->flattenProgress(), 0.4);
    const int revision = editor->stillRevision;
    jobs.copies[0].done(true);
    EXPECT_FALSE(item->flattenProgress());
    EXPECT_GT(editor->stillRevision, revision);
    scheduler.advance(1);
    EXPECT_EQ(playback.rebuilds, 1);

    // A failed copy: progress gone, no rebuild, the item still needs one.
    editor->flattenHDR(item);
    ASSERT_EQ(jobs.copies.size(), 2u);
    jobs.copies[1].done(false);
    EXPECT_FALSE(item->flattenProgress());
    EXPECT_TRUE(item->needsSDRCopy());
    scheduler.advance(1);
    EXPECT_EQ(playback.rebuilds, 1);

    // A copy on disk, or an item that needs none: nothing starts.
    jobs.onDisk.insert("/m/hlg.mov");
    editor->flattenHDR(item);
    auto plain = itemOf("/m/plain.mov");
    editor->flattenHDR(plain);
    EXPECT_EQ(jobs.copies.size(), 2u);
    EXPECT_FALSE(item->flattenProgress());

    // At load: every item that needs a copy, in library order.
    jobs.onDisk.clear();
    jobs.answerProbe(true);
    editor->flattenHDRMediaIfNeeded();
    ASSERT_EQ(jobs.copies.size(), 5u);  // next.mov at import, then both again
    EXPECT_EQ(jobs.copies[3].file, "/m/hlg.mov");
    EXPECT_EQ(jobs.copies[4].file, "/m/next.mov");
    for (auto& c : jobs.copies) c.done(false);
}

TEST_F(MediaLibraryTest, OpeningAProjectStartsTheCopiesItsMediaNeed) {
    documents.libraryItems = {itemOf("/m/hlg.mov", true), itemOf("/m/plain.mov")};
    OpenedProject opened;
    opened.project.name = "Trip";
    opened.urlMap = {{"/m/hlg.mov", models::Url::fromFilePath("/m/hlg.mov")},
                     {"/m/plain.mov", models::Url::fromFilePath("/m/plain.mov")}};
    documents.nextOpen = opened;
    editor->openProject(models::Url::fromFilePath("/projects/Trip/t.brimloft"));
    ASSERT_EQ(jobs.copies.size(), 1u);
    EXPECT_EQ(jobs.copies[0].file, "/m/hlg.mov");
    for (auto& c : jobs.copies) c.done(false);
}

TEST_F(MediaLibraryTest, RemovingMediaTakesItsClipsAsOneUndoStep) {
    auto a = [](double start, double length) {
        Clip c = footage(start, length, "a");
        return c;
    };
    Clip merged = footage(9, 1, "b");
    merged.audioURL = models::Url::fromFilePath("/media/a.mov");  // only borrows a's sound
    open({row(TrackKind::video, {footage(0, 2, "b"), a(2, 2), footage(4, 2, "b")}, "V1"),
          row(TrackKind::video, {a(1, 1), a(3, 1)}, "V2"), row(TrackKind::video, {merged}, "V3"),
          row(TrackKind::audio, {}, "A1")});
    auto item = itemOf("/media/a.mov");
    auto other = itemOf("/media/b.mov");
    change([&](EditorDocument& d) { d.mediaItems = {item, other}; });
    editor->rippleEnabled.set(true);
    scheduler.advance(5);
    playback = FakePlayback{};
    const Uuid kept = rowAt(0).clips[2].id;
    editor->select(rowAt(0).clips[1].id, false);
    editor->select(kept, true);
    editor->selectedMediaID.set(item->id());
    const auto before = editor->document();
    const std::size_t steps = editor->undoStack().size();

    editor->removeMedia(item->id());
    EXPECT_EQ(editor->undoStack().size(), steps + 1);
    EXPECT_EQ(editor->mediaItems.get().size(), 1u);
    EXPECT_FALSE(editor->selectedMediaID.get());
    ASSERT_EQ(editor->tracks.get().size(), 2u);  // V2 lost every clip, A1 was empty already
    EXPECT_EQ(rowAt(0).name, "V1");
    EXPECT_EQ(spans(rowAt(0)), (std::vector<std::pair<double, double>>{{0, 2}, {2, 4}}));  // closed up
    EXPECT_EQ(rowAt(1).name, "V3");
    EXPECT_EQ(rowAt(1).clips.size(), 1u);  // the clip that only borrows the sound stays
    EXPECT_EQ(editor->selectedClipIDs.get(), std::set<Uuid>{kept});
    EXPECT_EQ(editor->selectedClipID.get(), kept);
    EXPECT_TRUE(editor->hasUnsavedChanges.get());
    scheduler.advance(1);
    EXPECT_EQ(playback.rebuilds, 1);

    editor->undo();
    const auto after = editor->document();
    auto layout = [](const EditorDocument& d) {
        std::vector<std::vector<std::pair<Uuid, double>>> rows;
        for (const auto& r : d.tracks) {
            rows.emplace_back();
            for (const auto& c : r.clips) rows.back().emplace_back(c.id, c.timelineStart);
        }
        return rows;
    };
    EXPECT_EQ(layout(after), layout(before));
    EXPECT_EQ(after.mediaItems, before.mediaItems);

    // An id not in the library: nothing, no step.
    const std::size_t now = editor->undoStack().size();
    editor->removeMedia(Uuid::random());
    EXPECT_EQ(editor->undoStack().size(), now);
}

TEST_F(MediaLibraryTest, WithoutRippleTheOtherClipsStayWhereTheyWere) {
    open({row(TrackKind::video, {footage(0, 2, "b"), footage(2, 2, "a"), footage(4, 2, "b")})});
    auto item = itemOf("/media/a.mov");
    change([&](EditorDocument& d) { d.mediaItems = {item}; });
    editor->removeMedia(item->id());
    EXPECT_EQ(spans(rowAt(0)), (std::vector<std::pair<double, double>>{{0, 2}, {4, 6}}));
}

TEST_F(MediaLibraryTest, WithoutMediaJobsImportIsSkippedAndSaysSo) {
    platform::LogCapture log;
    editor->installMediaJobs(nullptr);
    editor->importURLs({"/m/a.mov"});
    editor->importURLs({"/m/b.mov"});
    EXPECT_TRUE(editor->mediaItems.get().empty());
    EXPECT_EQ(log.lines().size(), 1u);
}

// A library item follows its file when the file changes on disk, also
// written over with its size and time as they were: the editor probes it
// again when it next looks (a rebuild: the timeline's files; the window
// active again: every item) and the item takes the new facts in place.
TEST_F(MediaLibraryTest, AnItemWhoseFileChangedOnDiskTakesTheNewFactsWhenTheEditorNextLooks) {
    using brim::testing::Replacement;
    using Check = EditorViewModel::MediaCheck;
    brim::testing::TempDir dir;
    const fs::path shown = dir / "shown.mov", spare = dir / "spare.mov";
    brim::testing::writeFile(shown, "landscape take");
    brim::testing::writeFile(spare, "spare take");
    std::vector<std::shared_ptr<media::MediaItem>> items;
    for (const auto& file : {shown, spare}) {
        items.push_back(itemOf(file));
        items.back()->setIdentity(media::FileIdentity::of(file));
    }
    Clip clip = footage(0, 4, "shown");
    clip.sourceURL = models::Url::fromFilePath(shown);
    clip.hasAudio = true;
    FakeWaveforms waveforms;
    editor->installWaveformSource(&waveforms);
    change([&](EditorDocument& d) { d.mediaItems = items; });
    open({row(TrackKind::video, {clip})});
    editor->waveformCache[clip.sourceURL] = std::make_shared<const std::vector<float>>(std::vector<float>{0.5f});
    // The meter's reading and the clip's measurement are of the old file.
    editor->loudnessMeasured(editor->audioFingerprint(), audio::LoudnessScan{});
    editor->clipMeasurements[clip.id] = audio::ClipLoudness{-20, -3, "of the old file"};
    const models::Uuid id = items[0]->id();
    int heard = 0;
    items[0]->addObserver([&] { ++heard; });
    // A fresh probe's answer: another picture, twice as long, no sound.
    const auto answer = [&](std::shared_ptr<media::MediaItem> fresh) {
        FakeMediaJobs::Probe probe = std::move(jobs.probes.front());
        jobs.probes.pop_front();
        if (fresh) {
            fresh->setIdentity(media::FileIdentity::of(probe.file));
            fresh->setThumbnail(QImage(8, 16, QImage::Format_RGB32));
        }
        probe.done(fresh);
    };

    editor->recheckMediaFiles(Check::library);
    EXPECT_TRUE(jobs.probes.empty()) << "nothing changed";

    brim::testing::replaceKeepingTime(shown, "portrait takes", Replacement::inPlace);
    brim::testing::replaceKeepingTime(spare, "spare take", Replacement::renamedOver);
    editor->scheduleRebuild();
    scheduler.advance(1);
    ASSERT_EQ(jobs.probes.size(), 1u) << "a rebuild reads the timeline's files only";
    EXPECT_EQ(jobs.probes.front().file, shown);
    editor->recheckMediaFiles(Check::library);
    ASSERT_EQ(jobs.probes.size(), 2u) << "the shown file is probed once";
    EXPECT_EQ(jobs.probes.back().file, spare);

    playback = FakePlayback{};
    answer(std::make_shared<media::MediaItem>(shown, models::MediaKind::video, 8, media::PixelSize{112, 64}, 25.f,
                                              false));
    ASSERT_EQ(editor->mediaItems.get().size(), 2u);
    const auto& item = editor->mediaItems.get()[0];
    EXPECT_EQ(item, items[0]) << "the same item, updated in place";
    EXPECT_EQ(item->id(), id);
    EXPECT_EQ(item->duration(), 8);
    EXPECT_EQ(item->naturalSize(), (media::PixelSize{112, 64}));
    EXPECT_FALSE(item->hasAudio());
    EXPECT_EQ(item->thumbnailSize(), QSize(8, 16));
    EXPECT_EQ(item->identity(), media::FileIdentity::of(shown));
    EXPECT_EQ(heard, 1) << "its observers hear it once";
    EXPECT_FALSE(editor->waveformCache.contains(clip.sourceURL));
    ASSERT_EQ(waveforms.requests.size(), 1u) << "the clip's envelope is read again";
    EXPECT_EQ(waveforms.requests[0].first, clip.sourceURL);
    EXPECT_FALSE(editor->clipMeasurements.contains(clip.id));
    scheduler.advance(1);
    EXPECT_EQ(playback.rebuilds, 1) << "the timeline shows the file";
    EXPECT_EQ(playback.meterRefreshes, 1) << "the mix is measured again";

    // A file whose new probe fails keeps its facts, and is not probed again
    // until it changes once more.
    answer(nullptr);
    EXPECT_EQ(editor->mediaItems.get()[1]->duration(), 4);
    editor->recheckMediaFiles(Check::library);
    EXPECT_TRUE(jobs.probes.empty());
    brim::testing::replaceKeepingTime(spare, "spare tak2", Replacement::inPlace);
    editor->recheckMediaFiles(Check::library);
    ASSERT_EQ(jobs.probes.size(), 1u);
    answer(std::make_shared<media::MediaItem>(spare, models::MediaKind::video, 2, media::PixelSize{64, 112}, 30.f,
                                              true));
    EXPECT_EQ(editor->mediaItems.get()[1]->duration(), 2);
    scheduler.advance(1);
    EXPECT_EQ(playback.rebuilds, 1) << "nothing on the timeline changed";
    editor->installWaveformSource(nullptr);
}

// A change that keeps a file's bytes (touched, its rights changed, an
// identical copy put there) gives it a new identity, so the editor probes it
// again; the probe finds the bytes it had, and the item, its clip's sound
// envelope and loudness measurement, the meter's reading and the preview all
// stay as they were. Only the identity is taken, so the next look probes
// nothing.
TEST_F(MediaLibraryTest, AnItemWhoseFileKeptItsBytesKeepsItsFactsAndMeasurements) {
    using Check = EditorViewModel::MediaCheck;
    brim::testing::TempDir dir;
    const fs::path shown = dir / "shown.mov";
    for (const auto& harmless : brim::testing::harmlessChanges()) {
        SCOPED_TRACE(harmless.what);
        brim::testing::writeFile(shown, "landscape take");
        auto item = itemOf(shown);
        const auto read = media::FileVersion::checked(shown);
        item->setIdentity(read.identity);
        item->setBytes(read.bytes);
        Clip clip = footage(0, 4, "shown");
        clip.sourceURL = models::Url::fromFilePath(shown);
        clip.hasAudio = true;
        FakeWaveforms waveforms;
        editor->installWaveformSource(&waveforms);
        change([&](EditorDocument& d) { d.mediaItems = {item}; });
        open({row(TrackKind::video, {clip})});
        editor->waveformCache[clip.sourceURL] = std::make_shared<const std::vector<float>>(std::vector<float>{0.5f});
        editor->loudnessMeasured(editor->audioFingerprint(), audio::LoudnessScan{});
        editor->clipMeasurements[clip.id] = audio::ClipLoudness{-20, -3, "of the file"};
        int heard = 0;
        item->addObserver([&] { ++heard; });
        playback = FakePlayback{};

        if (!harmless.change(shown)) continue;
        editor->recheckMediaFiles(Check::library);
        ASSERT_EQ(jobs.probes.size(), 1u) << "a new identity is looked at";
        FakeMediaJobs::Probe probe = std::move(jobs.probes.front());
        jobs.probes.pop_front();
        // The probe of the same bytes: the same facts.
        auto fresh = itemOf(shown);
        const auto now = media::FileVersion::checked(shown);
        fresh->setIdentity(now.identity);
        fresh->setBytes(now.bytes);
        probe.done(fresh);

        EXPECT_EQ(item->identity(), now.identity);
        EXPECT_EQ(heard, 0) << "nothing the item shows changed";
        EXPECT_TRUE(editor->waveformCache.contains(clip.sourceURL));
        EXPECT_TRUE(waveforms.requests.empty());
        EXPECT_TRUE(editor->clipMeasurements.contains(clip.id));
        EXPECT_TRUE(editor->lastMeterFingerprint);
        scheduler.advance(1);
        EXPECT_EQ(playback.rebuilds, 0);
        EXPECT_EQ(playback.meterRefreshes, 0);
        editor->recheckMediaFiles(Check::library);
        EXPECT_TRUE(jobs.probes.empty());
        editor->installWaveformSource(nullptr);
        fs::remove(shown.string() + ".link");
    }
}

// A library item whose file goes while the project is open (moved away,
// or written over with what reads as no media) is marked missing when the
// editor next looks, as an item not found at opening is; it keeps its facts.
// It loses the mark when the very file is back, with no probe, or when a
// new file there probes well.
TEST_F(MediaLibraryTest, AnItemWhoseFileIsGoneOrNoLongerReadsIsMarkedMissingWhenTheEditorNextLooks) {
    using Check = EditorViewModel::MediaCheck;
    brim::testing::TempDir dir;
    fs::create_directory(dir / "card");
    const fs::path shown = dir / "card" / "shown.mov", spare = dir / "spare.mov";
    brim::testing::writeFile(shown, "landscape take");
    brim::testing::writeFile(spare, "spare take");
    std::vector<std::shared_ptr<media::MediaItem>> items;
    for (const auto& file : {shown, spare}) {
        items.push_back(itemOf(file));
        items.back()->setIdentity(media::FileIdentity::of(file));
    }
    Clip clip = footage(0, 4, "shown");
    clip.sourceURL = models::Url::fromFilePath(shown);
    change([&](EditorDocument& d) { d.mediaItems = items; });
    open({row(TrackKind::video, {clip})});
    int heard = 0;
    items[0]->addObserver([&] { ++heard; });
    const auto answer = [&](std::shared_ptr<media::MediaItem> fresh) {
        FakeMediaJobs::Probe probe = std::move(jobs.probes.front());
        jobs.probes.pop_front();
        if (fresh) fresh->setIdentity(media::FileIdentity::of(probe.file));
        probe.done(fresh);
    };

    // The card is taken out: a rebuild looks at the timeline's file, gone.
    fs::rename(dir / "card", dir / "away");
    brim::testing::writeFile(spare, "\x13\x7f random bytes");
    editor->scheduleRebuild();
    scheduler.advance(1);
    EXPECT_TRUE(items[0]->isMissing());
    EXPECT_EQ(heard, 1) << "its row hears it";
    EXPECT_EQ(items[0]->duration(), 4) << "its facts stay";
    EXPECT_FALSE(items[1]->isMissing()) << "a rebuild reads the timeline's files only";
    EXPECT_TRUE(jobs.probes.empty()) << "a file that is not there is not probed";

    // The window active again: the spare file is probed and reads as no media.
    editor->recheckMediaFiles(Check::library);
    ASSERT_EQ(jobs.probes.size(), 1u);
    EXPECT_EQ(jobs.probes.front().file, spare);
    answer(nullptr);
    EXPECT_TRUE(items[1]->isMissing());
    EXPECT_EQ(items[1]->duration(), 4);
    editor->recheckMediaFiles(Check::library);
    EXPECT_TRUE(jobs.probes.empty()) << "not probed again until it changes";
    EXPECT_TRUE(items[0]->isMissing());
    EXPECT_TRUE(items[1]->isMissing());
    EXPECT_EQ(heard, 1);

    // The card is back: the very file the facts are of, no probe needed.
    fs::rename(dir / "away", dir / "card");
    editor->recheckMediaFiles(Check::library);
    EXPECT_FALSE(items[0]->isMissing());
    EXPECT_EQ(heard, 2);
    EXPECT_TRUE(jobs.probes.empty());
    // A good file in the spare's place: probed, it takes the new facts.
    brim::testing::writeFile(spare, "another spare take");
    editor->recheckMediaFiles(Check::library);
    ASSERT_EQ(jobs.probes.size(), 1u);
    answer(std::make_shared<media::MediaItem>(spare, models::MediaKind::video, 2, media::PixelSize{64, 112}, 30.f,
                                              true));
    EXPECT_FALSE(items[1]->isMissing());
    EXPECT_EQ(items[1]->duration(), 2);
    EXPECT_EQ(editor->mediaItems.get(), items) << "the same items throughout";
}

// The real probe: a movie written over with random bytes, or a folder put
// in its place, reads as no media and its item is marked missing.
TEST_F(MediaLibraryTest, RealJobsMarkAMovieWrittenOverWithRandomBytesMissing) {
    brim::testing::TempDir dir;
    MediaJobs real(scheduler);
    editor->installMediaJobs(&real);
    open({});
    const auto settle = [&] {
        for (int i = 0; i < 3; ++i) {
            real.waitUntilIdle();
            scheduler.runPending();
        }
    };
    const fs::path clip = media::testing::writeMovie(dir / "clip.mp4", {});
    editor->importURLs({clip});
    settle();
    ASSERT_EQ(library(), std::vector<fs::path>{clip});
    const auto item = editor->mediaItems.get()[0];
    EXPECT_FALSE(item->isMissing());

    std::string garbage(static_cast<std::size_t>(fs::file_size(clip)), '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 7919 + 13) % 251);
    brim::testing::writeFile(clip, garbage);
    editor->recheckMediaFiles(EditorViewModel::MediaCheck::library);
    settle();
    EXPECT_TRUE(item->isMissing());

    fs::remove(clip);
    fs::create_directory(clip);
    editor->recheckMediaFiles(EditorViewModel::MediaCheck::library);
    settle();
    EXPECT_TRUE(item->isMissing());
    EXPECT_EQ(editor->mediaItems.get()[0], item);
    editor->installMediaJobs(nullptr);
}

// The real jobs: a probe and an SDR copy of an HLG file made by the
// project's writer, delivered on the virtual main thread.
TEST_F(MediaLibraryTest, RealJobsImportHlgFootageAndMakeItsCopy) {
    brim::testing::TempDir dir;
    const auto saved = platform::standardFolders();
    platform::setStandardFolders({dir / "Documents", dir / "Caches"});
    {
        MediaJobs real(scheduler);
        editor->installMediaJobs(&real);
        open({});
        const fs::path hlg = media::testing::writeHlgMovie(dir / "hlg.mov", 6);
        brim::testing::writeFile(dir / "notes.txt", "text");
        editor->importURLs({hlg, dir / "notes.txt"});
        std::vector<double> seen;
        for (int i = 0; i < 1000 && !(editor->mediaItems.get().size() == 1 && !editor->mediaItems.get()[0]->flattenProgress() &&
                                       media::HDRFlattener::cached(hlg));
             ++i) {
            real.waitUntilIdle();
            scheduler.runPending();
            if (!editor->mediaItems.get().empty() && editor->mediaItems.get()[0]->flattenProgress())
                seen.push_back(*editor->mediaItems.get()[0]->flattenProgress());
        }
        real.waitUntilIdle();
        scheduler.runPending();
        ASSERT_EQ(library(), std::vector<fs::path>{hlg});
        const auto item = editor->mediaItems.get()[0];
        EXPECT_TRUE(item->needsSDRCopy());
        EXPECT_FALSE(item->flattenProgress());
        EXPECT_TRUE(media::HDRFlattener::cached(hlg));
        scheduler.advance(1);
        EXPECT_EQ(playback.rebuilds, 1);
        editor->installMediaJobs(nullptr);
    }
    platform::setStandardFolders(saved);
}

}  // namespace
}  // namespace brim::editor::testing
