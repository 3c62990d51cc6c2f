// Still and graded frames, and the image previews they draw from.
#include "PlaybackFixture.h"

#include <QColor>
#include <QImage>

#include <fstream>
#include <thread>

#include "composition/CompositionBuilder.h"
#include "media/testing/Fixtures.h"
#include "platform/Folders.h"
#include "playback/ImagePreviews.h"
#include "playback/StillFrames.h"
#include "support/ReplacedFile.h"
#include "support/TempDir.h"

namespace brim::playback::testing {
namespace {

namespace fs = std::filesystem;

// Tests StillFrames together with ImagePreviews. StillFrames builds compositions for still frames,
// caches them by still revision and project, and answers frame, backdrop, clip-order and size
// queries. ImagePreviews decodes picture files once and remembers failures. StillMedia writes the
// shared real media once per run. StillsTest gives each test a host whose revision, project and
// media facts are plain fixture fields, plus an await helper that runs the virtual main thread
// until a callback answers. Gated fake compositions hold a build so caching, cancelling and
// newest-only requests can be checked mid-build, while the real-media tests read frame numbers and
// pixel colours.
class StillMedia {
public:
    // Made on first use and kept for the rest of the run, so every test shares one set of files.
    static StillMedia& get() {
        static StillMedia media;
        return media;
    }
    fs::path dir() const { return dir_.path(); }
    fs::path bars;   // 64 × 112, frames 0-89 at 30 fps
    fs::path red;    // 100 × 100 opaque red
    fs::path large;  // 3000 × 2000
    fs::path broken;

private:
    StillMedia() {
        // The standard folders are pointed into the temporary directory before any media is
        // written.
        platform::setStandardFolders({dir_ / "Documents", dir_ / "Caches"});
        media::testing::MovieSpec spec;
        spec.frames = 90;
        // A group size of 15 frames at 30 fps puts a keyframe every half second.
        spec.gopSize = 15;
        bars = media::testing::writeMovie(dir_ / "bars.mp4", spec);
        QImage r(100, 100, QImage::Format_RGBA8888);
        r.fill(QColor(255, 0, 0));
        red = dir_ / "red.png";
        r.save(QString::fromStdString(red.string()));
        QImage l(3000, 2000, QImage::Format_RGB888);
        l.fill(QColor(0, 128, 0));
        large = dir_ / "large.png";
        l.save(QString::fromStdString(large.string()));
        broken = dir_ / "broken.png";
        // The file has a png extension but holds text, so decoding it fails.
        std::ofstream(broken) << "not a picture";
    }
    brim::testing::TempDir dir_{"brimloft-stills-"};
};

// A silent clip over the given file, named after its stem; image marks it as a still picture.
Clip clipOf(const fs::path& file, double start, double length, bool image = false) {
    Clip c = footage(start, length, file.stem().string());
    c.sourceURL = models::Url::fromFilePath(file);
    c.isImage = image;
    c.hasAudio = false;
    return c;
}

class StillsTest : public ::testing::Test {
protected:
    MainThread mainThread;
    int revision = 0;
    std::optional<models::Uuid> project;
    std::map<models::Url, MediaFacts> library;
    // Each host function reads or bumps the fixture fields, so a test changes the revision,
    // project or media facts directly.
    PlaybackHost host = [this] {
        PlaybackHost h;
        h.stillRevision = [this] { return revision; };
        h.bumpStillRevision = [this] { ++revision; };
        h.projectID = [this] { return project; };
        h.mediaFacts = [this](const models::Url& url) -> std::optional<MediaFacts> {
            auto it = library.find(url);
            if (it == library.end()) return std::nullopt;
            return it->second;
        };
        return h;
    }();
    ImagePreviews previews{mainThread};
    FakeCompositions fakes;

    // Starts the asynchronous call and runs the virtual main thread until the callback has stored
    // a value. On timeout the expectation fails and a default T is returned.
    template <class T>
    T await(const std::function<void(std::function<void(T)>)>& start) {
        std::optional<T> result;
        start([&](T value) { result = std::move(value); });
        EXPECT_TRUE(mainThread.runUntil([&] { return result.has_value(); }));
        return result ? std::move(*result) : T{};
    }
};

TEST_F(StillsTest, CachedCompositionsAreReusedUntilTheRevisionOrProjectChanges) {
    StillFrames stills(mainThread, host, previews, &fakes);
    models::Document doc;
    doc.tracks = {row(TrackKind::video, {footage(0, 10)})};
    auto ask = [&] {
        return await<PlayerItem>([&](auto done) { stills.stillComposition(doc, done); });
    };
    const PlayerItem first = ask();
    // The same document, revision and project give the same item without a second build.
    EXPECT_EQ(ask(), first);
    EXPECT_EQ(stills.builds(), 1);
    ++revision;  // a rebuild request
    EXPECT_NE(ask(), first);
    EXPECT_EQ(stills.builds(), 2);
    // A new project id misses the cache just as a new revision does.
    project = models::Uuid::random();
    ask();
    EXPECT_EQ(stills.builds(), 3);
    // invalidateStillCaches bumps the revision through the host, from 1 to 2, so the next request
    // misses the cache like an edit would.
    stills.invalidateStillCaches();
    EXPECT_EQ(revision, 2);
    ask();
    EXPECT_EQ(stills.builds(), 4);
    // The footage cache is its own.
    await<PlayerItem>([&](auto done) { stills.footageStillComposition(doc, done); });
    // The footage cache is empty, so this is a fifth build even though stillComposition was just
    // cached.
    EXPECT_EQ(stills.builds(), 5);
}

TEST_F(StillsTest, AnEditDuringABuildLeavesTheCacheStale) {
    StillFrames stills(mainThread, host, previews, &fakes);
    models::Document doc;
    doc.tracks = {row(TrackKind::video, {footage(0, 10)})};
    brim::testing::Signal started, release;
    // The gate holds the first build on its worker until release is set.
    fakes.gate = [&](int n) {
        if (n != 1) return;
        started.set();
        ASSERT_TRUE(release.wait());
    };
    std::optional<PlayerItem> first;
    stills.stillComposition(doc, [&](PlayerItem item) { first = item; });
    ASSERT_TRUE(started.wait());
    ++revision;  // the edit lands while the build runs
    release.set();
    ASSERT_TRUE(mainThread.runUntil([&] { return first.has_value(); }));
    // The first result was stored under revision 0 while the host now reports 1, so this request
    // builds again.
    await<PlayerItem>([&](auto done) { stills.stillComposition(doc, done); });
    EXPECT_EQ(stills.builds(), 2) << "the result was recorded with the revision it began with";
}

// A request dropped before its answer never answers, whatever stage it had
// reached; a later request on the same runner still does.
TEST_F(StillsTest, ACancelledRequestNeverAnswers) {
    StillFrames stills(mainThread, host, previews, &fakes);
    models::Document doc;
    doc.tracks = {row(TrackKind::video, {footage(0, 10)})};
    brim::testing::Signal started, release;
    fakes.gate = [&](int n) {
        if (n != 1) return;
        started.set();
        ASSERT_TRUE(release.wait());
    };
    std::vector<std::string> answers;
    StillRequest graded = stills.gradedFrame(doc, 1, true, [&](auto) { answers.push_back("graded"); });
    StillRequest ungraded = stills.ungradedFrame(doc, 1, [&](auto) { answers.push_back("ungraded"); });
    ASSERT_TRUE(started.wait());
    // Cancelling marks only the graded request; the ungraded one stays live.
    graded.cancel();
    EXPECT_TRUE(graded.cancelled());
    EXPECT_FALSE(ungraded.cancelled());
    release.set();
    // This backdrop is cancelled right after being made, before it can answer.
    StillRequest backdrop = stills.backdrop(doc, models::Uuid::random(), 1, [&](auto) { answers.push_back("backdrop"); });
    backdrop.cancel();
    // Answers come in the order of the runner's one worker: once this one
    // is in, the cancelled backdrop has had its turn.
    stills.backdrop(doc, models::Uuid::random(), 2, [&](auto) { answers.push_back("last"); });
    ASSERT_TRUE(mainThread.runUntil([&] { return !answers.empty() && answers.back() == "last"; }));
    // Only the live requests answered, in the order they were made.
    EXPECT_EQ(answers, (std::vector<std::string>{"ungraded", "last"}));
    StillRequest().cancel();  // an empty request does nothing
}

// A view that wants only its newest picture: while the composition is being
// built, three requests are made; the two waiting ones are dropped, the
// newest answers. A closed view (destroyed) hears nothing.
TEST_F(StillsTest, LatestStillAnswersOnlyTheNewestWaitingRequest) {
    StillFrames stills(mainThread, host, previews, &fakes);
    models::Document doc;
    doc.tracks = {row(TrackKind::video, {footage(0, 10)})};
    brim::testing::Signal started, release;
    fakes.gate = [&](int n) {
        if (n != 1) return;
        started.set();
        ASSERT_TRUE(release.wait());
    };
    std::vector<double> answered;
    LatestStill slider(stills);
    // Three requests at 1, 2 and 3 s are made while the first build is held.
    for (double t : {1.0, 2.0, 3.0}) slider.gradedFrame(doc, t, true, [&, t](auto) { answered.push_back(t); });
    ASSERT_TRUE(started.wait());
    EXPECT_EQ(slider.pending(), 1u) << "the waiting requests were dropped at once";
    release.set();
    ASSERT_TRUE(mainThread.runUntil([&] { return !answered.empty(); }));
    // Only the newest request, at 3 s, answers once the build is released.
    EXPECT_EQ(answered, std::vector<double>{3.0});
    EXPECT_EQ(slider.pending(), 0u);

    bool heard = false;
    ++revision;  // a build again, so the answer cannot come at once
    {
        // The view is destroyed at the end of this block, before its request can be answered.
        LatestStill closing(stills);
        closing.ungradedFrame(doc, 1, [&](auto) { heard = true; });
    }
    bool after = false;
    // Awaiting a later request on the surviving view gives the destroyed view's request its chance
    // to answer first.
    slider.ungradedFrame(doc, 4, [&](auto) { after = true; });
    ASSERT_TRUE(mainThread.runUntil([&] { return after; }));
    EXPECT_FALSE(heard);
}

TEST_F(StillsTest, BlackFramesAndBaseSizes) {
    struct Black {
        models::AspectRatio aspect;
        bool skim;
        int w, h;
    };
    // Skim frames are half size on each side: 540 × 960 vertical against the full 1080 × 1920.
    // Landscape and square skim frames are 960 × 540 and 960 × 960.
    for (const Black& c : {Black{models::AspectRatio::vertical, true, 540, 960},
                           Black{models::AspectRatio::landscape, true, 960, 540},
                           Black{models::AspectRatio::square, true, 960, 960},
                           Black{models::AspectRatio::vertical, false, 1080, 1920}}) {
        auto black = StillFrames::blackFrame(c.aspect, c.skim);
        ASSERT_TRUE(black);
        EXPECT_EQ(black->size(), QSize(c.w, c.h));
        EXPECT_EQ(black->pixelColor(c.w / 2, c.h / 2), QColor(0, 0, 0));
    }

    StillFrames stills(mainThread, host, previews, &fakes);
    struct Base {
        const char* what;
        std::optional<MediaFacts> media;
        bool image;
        double w, h;
    };
    // All against a 270 × 480 vertical canvas. 4000 × 3000 fits width 270, height 3000 × 270 /
    // 4000 = 202.5. 500 × 500 gives 125 = 500 × 270 / 1080. 1920 × 1080 footage fills the height
    // 480, width about 853.3.
    const Base cases[] = {
        {"a 4000 x 3000 image fits", MediaFacts{4000, 3000, 0}, true, 270, 202.5},
        {"a 500 x 500 image is never enlarged", MediaFacts{500, 500, 0}, true, 125, 125},
        {"1920 x 1080 footage fills", MediaFacts{1920, 1080, 30}, false, 480.0 * 1920 / 1080, 480},
        {"an image of unknown size has none", std::nullopt, true, 0, 0},
        {"footage of unknown size takes the canvas", std::nullopt, false, 270, 480},
    };
    for (const Base& c : cases) {
        // The case text names the clip and hence its url, so each case has its own library entry;
        // unknown media is left out so the host returns nothing.
        Clip clip = footage(0, 5, c.what);
        clip.isImage = c.image;
        if (c.media) library[clip.sourceURL] = *c.media;
        const QSizeF size = stills.renderedBaseSize(clip, QSizeF(270, 480), models::AspectRatio::vertical);
        EXPECT_NEAR(size.width(), c.w, 1e-9) << c.what;
        EXPECT_NEAR(size.height(), c.h, 1e-9) << c.what;
    }
}

TEST_F(StillsTest, ClipsUnderATimeInDrawingAndHitTestOrder) {
    models::Document doc;
    Clip a = footage(0, 10, "a"), b = footage(0, 10, "b"), i1 = footage(0, 10, "i1"), i2 = footage(0, 10, "i2"),
         i3 = footage(0, 10, "i3"), later = footage(20, 5, "later");
    for (Clip* c : {&i1, &i2, &i3}) c->isImage = true;
    Track hidden = row(TrackKind::video, {footage(0, 10, "hidden")});
    hidden.isVisible = false;
    // Five rows: an image and footage, two images and a clip starting at 20 s, a hidden row, an
    // audio row, and more footage.
    doc.tracks = {row(TrackKind::video, {i1, a}), row(TrackKind::video, {i2, i3, later}), hidden,
                  row(TrackKind::audio, {footage(0, 10, "song")}), row(TrackKind::video, {b})};
    auto names = [](const std::vector<Clip>& clips) {
        std::vector<std::string> out;
        for (const auto& c : clips) out.push_back(c.name);
        return out;
    };
    // At 5 s imageClips gives the images in the reverse of the visible order, i3, i2, i1. Both
    // lists leave out the hidden row, the audio row and the clip starting at 20 s.
    EXPECT_EQ(names(StillFrames::imageClips(doc, 5)), (std::vector<std::string>{"i3", "i2", "i1"}));
    EXPECT_EQ(names(StillFrames::visibleClips(doc, 5)), (std::vector<std::string>{"i1", "i2", "i3", "a", "b"}));
    // With footage present the answer is false; with only an image, or an empty document, it is
    // true.
    EXPECT_FALSE(StillFrames::imagesAreInPlayer(doc));
    models::Document images;
    images.tracks = {row(TrackKind::video, {i1})};
    EXPECT_TRUE(StillFrames::imagesAreInPlayer(images));
    EXPECT_TRUE(StillFrames::imagesAreInPlayer(models::Document{}));
}

TEST_F(StillsTest, PreviewsDecodeOncePerFileAndRememberFailuresUntilTheFileChanges) {
    const auto& media = StillMedia::get();
    const auto red = models::Url::fromFilePath(media.red);
    // Three requests for one file while its decode runs give one decode and one in-flight entry.
    for (int i = 0; i < 3; ++i) previews.ensurePreviewImage(red);
    EXPECT_EQ(previews.decodes(), 1);
    EXPECT_EQ(previews.inFlight().size(), 1u);
    ASSERT_TRUE(mainThread.runUntil([&] { return previews.previewImages.get().contains(red); }));
    EXPECT_TRUE(previews.inFlight().empty());
    EXPECT_EQ(previews.previewImages.get().at(red).size(), QSize(100, 100));

    const auto large = models::Url::fromFilePath(media.large);
    previews.ensurePreviewImage(large);
    ASSERT_TRUE(mainThread.runUntil([&] { return previews.previewImages.get().contains(large); }));
    // A 3000 × 2000 picture is scaled to a longest side of 2048: 2000 × 2048 / 3000 ≈ 1365.
    EXPECT_EQ(previews.previewImages.get().at(large).size(), QSize(2048, 1365));

    const fs::path brokenPath = media.dir() / "broken-copy.png";
    // A copy is used so the test can rewrite it without touching the shared broken file.
    fs::copy_file(media.broken, brokenPath, fs::copy_options::overwrite_existing);
    const auto broken = models::Url::fromFilePath(brokenPath);
    previews.ensurePreviewImage(broken);
    ASSERT_TRUE(mainThread.runUntil([&] { return previews.inFlight().empty(); }));
    EXPECT_FALSE(previews.previewImages.get().contains(broken));
    const int decodes = previews.decodes();
    previews.ensurePreviewImage(broken);
    EXPECT_EQ(previews.decodes(), decodes) << "a failed file is not decoded again while unchanged";
    fs::copy_file(media.red, brokenPath, fs::copy_options::overwrite_existing);
    // The copy now holds the red picture and a write time 5 s later, so it counts as changed and
    // is decoded again.
    fs::last_write_time(brokenPath, fs::last_write_time(brokenPath) + std::chrono::seconds(5));
    previews.ensurePreviewImage(broken);
    EXPECT_EQ(previews.decodes(), decodes + 1) << "a changed file is tried again";
    ASSERT_TRUE(mainThread.runUntil([&] { return previews.previewImages.get().contains(broken); }));

    // The loader: one decode per missing file, none when all are there.
    ImagePreviews fresh(mainThread);
    bool done = false;
    // Two clips over the same file give one decode.
    fresh.loadPreviewImages({clipOf(media.red, 0, 1, true), clipOf(media.red, 2, 1, true)}, [&] { done = true; });
    ASSERT_TRUE(mainThread.runUntil([&] { return done; }));
    EXPECT_EQ(fresh.decodes(), 1);
    done = false;
    // The file is already previewed, so the loader calls done before returning.
    fresh.loadPreviewImages({clipOf(media.red, 0, 1, true)}, [&] { done = true; });
    EXPECT_TRUE(done) << "nothing missing: done at once";
    EXPECT_EQ(fresh.decodes(), 1);
}

// A picture replaced on disk (the same size, its time put back) gets a new
// preview when next asked for, the old one shown until the new one lands;
// the loader decodes it again too.
TEST_F(StillsTest, APictureReplacedOnDiskIsDecodedAgainWhenNextAskedFor) {
    using brim::testing::Replacement;
    brim::testing::TempDir dir("brimloft-previews-");
    const auto wide = media::testing::writePng(dir / "wide.png", 60, 40, false);
    const auto tall = media::testing::writePng(dir / "tall.png", 40, 60, false);
    // Both pictures are padded to one byte size and replaceKeepingTime restores the write time, so
    // a replaced photo differs from the old one in neither size nor time.
    brim::testing::padToOneSize({wide, tall});
    const auto photo = dir / "photo.png";
    fs::copy_file(wide, photo);
    const auto url = models::Url::fromFilePath(photo);
    const auto size = [&] { return previews.previewImages.get().at(url).size(); };

    previews.ensurePreviewImage(url);
    ASSERT_TRUE(mainThread.runUntil([&] { return previews.previewImages.get().contains(url); }));
    EXPECT_EQ(size(), QSize(60, 40));
    previews.ensurePreviewImage(url);
    EXPECT_EQ(previews.decodes(), 1) << "unchanged: decoded once";

    brim::testing::replaceKeepingTime(photo, brim::testing::readFile(tall), Replacement::inPlace);
    previews.ensurePreviewImage(url);
    EXPECT_EQ(previews.decodes(), 2);
    EXPECT_EQ(size(), QSize(60, 40)) << "the old preview shows meanwhile";
    ASSERT_TRUE(mainThread.runUntil([&] { return size() == QSize(40, 60); }));

    // This time the wide picture is renamed over the file, and it is the loader that must notice
    // and decode it again.
    brim::testing::replaceKeepingTime(photo, brim::testing::readFile(wide), Replacement::renamedOver);
    bool done = false;
    previews.loadPreviewImages({clipOf(photo, 0, 1, true)}, [&] { done = true; });
    ASSERT_TRUE(mainThread.runUntil([&] { return done; }));
    EXPECT_EQ(size(), QSize(60, 40));
    EXPECT_EQ(previews.decodes(), 3);
}

TEST_F(StillsTest, FramesOfRealMedia) {
    const auto& media = StillMedia::get();
    // With no factory given, the stills are built from the real media.
    StillFrames stills(mainThread, host, previews);
    models::Document doc;
    doc.aspect = models::AspectRatio::vertical;
    doc.tracks = {row(TrackKind::video, {clipOf(media.bars, 0, 3)})};

    auto frameAt = [&](double t, bool skim) {
        return await<std::optional<QImage>>([&](auto done) { stills.gradedFrame(doc, t, skim, done); });
    };
    // At 1 s and 30 fps the frame is number 30; a full still of a vertical document is 1080 ×
    // 1920.
    auto exact = frameAt(1.0, false);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->size(), QSize(1080, 1920));
    EXPECT_EQ(media::testing::readFrameNumber(*exact), 30);
    // A skim still is half size and may land within 10 frames of frame 60.
    auto skim = frameAt(2.0, true);
    ASSERT_TRUE(skim);
    EXPECT_EQ(skim->size(), QSize(540, 960));
    EXPECT_NEAR(media::testing::readFrameNumber(*skim), 60, 10);
    // 99 s is past the 3 s clip, so the still is taken no more than 0.05 s before the end: 2.95 ×
    // 30 = 88.5, frame 88.
    auto end = frameAt(99, false);
    ASSERT_TRUE(end);
    EXPECT_EQ(media::testing::readFrameNumber(*end), 88) << "at most 0.05 s before the end";
    EXPECT_EQ(stills.builds(), 1) << "one composition for every grab";

    // A grade active with an image over the footage: the footage graded
    // ("mono"), the image drawn over it ungraded.
    Clip image = clipOf(media.red, 0, 3, true);
    // offsetX 0.3 moves the image 0.3 × 1080 = 324 pixels right of centre, so its own centre is at
    // x 864.
    image.offsetX = 0.3;
    doc.tracks = {row(TrackKind::video, {image}), row(TrackKind::video, {clipOf(media.bars, 0, 3)})};
    models::FilterClip grade;
    grade.presetID = "mono";
    grade.timelineStart = 0;
    grade.duration = 3;
    doc.filters = {grade};
    // A new revision keeps the cached composition of the earlier document from answering.
    ++revision;
    auto graded = frameAt(1.0, false);
    ASSERT_TRUE(graded);
    auto isGrey = [](const QColor& c) {
        return std::abs(c.red() - c.green()) <= 3 && std::abs(c.green() - c.blue()) <= 3;
    };
    const QColor centre = graded->pixelColor(540, 960), imageColour = graded->pixelColor(540 + 324, 960);
    EXPECT_TRUE(isGrey(centre)) << "the footage is graded";
    EXPECT_GT(imageColour.red(), 240) << "the image is drawn ungraded";
    EXPECT_LT(imageColour.green(), 15);
    // 45 pixels from the image's centre is still red and 55 pixels is grey footage, so the
    // 100-pixel picture is drawn at its own size.
    EXPECT_GT(graded->pixelColor(540 + 324 + 45, 960).red(), 240);
    EXPECT_TRUE(isGrey(graded->pixelColor(540 + 324 + 55, 960))) << "a 100-pixel image stays 100 pixels wide";

    // The clip's own frame: speed 2 from 0.5 s, placed at 10 s.
    Clip fast = clipOf(media.bars, 10, 1);
    fast.sourceStart = 0.5;
    fast.speed = 2;
    struct Raw {
        double t;
        int frame;
    };
    // The clip starts at 10 s and reads from 0.5 s at speed 2. At 10.5 s the source time is 0.5 +
    // 0.5 × 2 = 1.5 s, frame 45. At 9 s, before the clip, the in-point 0.5 s gives frame 15.
    for (const Raw& c : {Raw{10.5, 45}, Raw{9, 15}}) {
        auto raw = await<std::optional<QImage>>([&](auto done) { stills.rawClipFrame(fast, c.t, done); });
        ASSERT_TRUE(raw);
        // A raw clip frame keeps the movie's own 64 × 112 size.
        EXPECT_EQ(raw->size(), QSize(64, 112));
        EXPECT_EQ(media::testing::readFrameNumber(*raw), c.frame) << c.t;
    }

    // Backdrops: none when the only footage is the one left out.
    const auto only = doc.tracks[1].clips[0].id;
    EXPECT_FALSE(await<std::optional<QImage>>([&](auto done) { stills.backdrop(doc, only, 1, done); }));
    doc.tracks = {row(TrackKind::video, {clipOf(media.bars, 0, 3)}), row(TrackKind::video, {clipOf(media.bars, 0, 3)})};
    auto backdrop = await<std::optional<QImage>>(
        [&](auto done) { stills.backdrop(doc, doc.tracks[0].clips[0].id, 1, done); });
    ASSERT_TRUE(backdrop);
    EXPECT_EQ(backdrop->size(), QSize(1080, 1920));
    // At 3 s both 3 s clips have ended, so there is no backdrop.
    EXPECT_FALSE(await<std::optional<QImage>>(
        [&](auto done) { stills.backdrop(doc, doc.tracks[0].clips[0].id, 3, done); }))
        << "at its end";
}

// Graded stills grade where the export grades: never a timeline of images
// alone (nor images over footage on a hidden row), and with footage the
// footage only, images drawn over it ungraded.
TEST_F(StillsTest, GradedStillsGradeOnlyWhereTheExportGrades) {
    const auto& media = StillMedia::get();
    StillFrames stills(mainThread, host, previews);
    models::FilterClip grade;
    grade.presetID = "mono";
    grade.timelineStart = 0;
    grade.duration = 3;
    // Each call bumps the revision so no composition cached for another document answers, then
    // takes a graded and an ungraded still at 1 s.
    auto frames = [&](const models::Document& doc) {
        ++revision;
        auto graded = await<std::optional<QImage>>([&](auto done) { stills.gradedFrame(doc, 1, false, done); });
        auto ungraded = await<std::optional<QImage>>([&](auto done) { stills.ungradedFrame(doc, 1, done); });
        return std::make_pair(graded, ungraded);
    };
    auto isGrey = [](const QColor& c) {
        return std::abs(c.red() - c.green()) <= 3 && std::abs(c.green() - c.blue()) <= 3;
    };
    // Both stills are converted to one format so they compare pixel by pixel.
    auto asRgba = [](const QImage& image) { return image.convertToFormat(QImage::Format_RGBA8888); };

    models::Document images;
    images.tracks = {row(TrackKind::video, {clipOf(media.red, 0, 3, true)})};
    images.filters = {grade};
    Track hidden = row(TrackKind::video, {clipOf(media.bars, 0, 3)});
    hidden.isVisible = false;
    models::Document imagesOverHidden = images;
    imagesOverHidden.tracks = {row(TrackKind::video, {clipOf(media.red, 0, 3, true)}), hidden};
    // Images alone, and images over footage on a hidden row, must give identical graded and
    // ungraded stills, red at the centre.
    for (const auto* doc : {&images, &imagesOverHidden}) {
        const auto [graded, ungraded] = frames(*doc);
        ASSERT_TRUE(graded && ungraded);
        EXPECT_EQ(asRgba(*graded), asRgba(*ungraded)) << "no footage: not graded";
        EXPECT_GT(graded->pixelColor(540, 960).red(), 240);
        EXPECT_LT(graded->pixelColor(540, 960).green(), 15);
    }

    // Footage with an image over it: the footage graded, the image not;
    // the ungraded still shows the footage's colours.
    models::Document both;
    Clip image = clipOf(media.red, 0, 3, true);
    image.offsetX = 0.3;
    both.tracks = {row(TrackKind::video, {image}), row(TrackKind::video, {clipOf(media.bars, 0, 3)})};
    both.filters = {grade};
    const auto [graded, ungraded] = frames(both);
    ASSERT_TRUE(graded && ungraded);
    EXPECT_TRUE(isGrey(graded->pixelColor(540, 960))) << "footage graded";
    EXPECT_GT(graded->pixelColor(540 + 324, 960).red(), 240) << "image ungraded";
    EXPECT_LT(graded->pixelColor(540 + 324, 960).green(), 15);
    // The ungraded still keeps the bars' colour and shows frame 30 at 1 s.
    EXPECT_FALSE(isGrey(ungraded->pixelColor(540, 960))) << "the ungraded still keeps the bars' colour";
    EXPECT_EQ(media::testing::readFrameNumber(*ungraded), 30);
}

}  // namespace
}  // namespace brim::playback::testing
