// The export job: one export at a time, progress and the end published on
// the main thread, the message in place before the flag clears.
#include "ExportSupport.h"

#include "export/ExportJob.h"
#include "support/Sync.h"

#include <gtest/gtest.h>

namespace brim::exporting {
namespace {

using namespace testing;

struct Harness {
    brim::testing::WatchedScheduler main;
    std::unique_ptr<ExportJob> job;
    std::vector<std::string> events;  // what an observer saw, in order
    Harness(ExporterParts parts = {}) {
        job = std::make_unique<ExportJob>(main, std::move(parts));
        job->setErrorSink([this](const std::string& m) { events.push_back("error: " + m); });
        job->observe([this] { events.push_back(job->isExporting() ? "exporting" : "idle"); });
    }
    // Runs the main thread until the job has ended.
    void waitForEnd() {
        std::size_t seen = 0;
        while (job->isExporting()) {
            ASSERT_TRUE(main.waitForPosts(seen + 1));
            seen = main.posts();
            main.runPending();
        }
    }
};

ExportRequest requestTo(const std::filesystem::path& out, std::vector<models::Track> rows) {
    ExportRequest r;
    for (auto& t : rows) r.tracks.push_back(std::move(t));
    r.settings.shortEdge = 64;
    r.settings.outputURL = out;
    return r;
}

TEST(ExportJobTest, TwoStartsRunOneExportThatEndsAtOne) {
    brim::testing::TempDir dir;
    Harness h;
    EXPECT_TRUE(h.job->start(requestTo(dir / "a.mp4", {rowOf({clipOf(ExportMedia::get().bars, 0, 0.3)})})));
    EXPECT_TRUE(h.job->isExporting());
    EXPECT_EQ(h.job->progress(), 0.0);
    EXPECT_FALSE(h.job->start(requestTo(dir / "b.mp4", {rowOf({clipOf(ExportMedia::get().bars, 0, 0.3)})})));
    h.waitForEnd();
    EXPECT_EQ(h.job->progress(), 1.0);
    EXPECT_TRUE(std::filesystem::exists(dir / "a.mp4"));
    EXPECT_FALSE(std::filesystem::exists(dir / "b.mp4"));
    EXPECT_EQ(h.events.front(), "exporting");
    EXPECT_EQ(h.events.back(), "idle");
    for (const auto& e : h.events) EXPECT_EQ(e.rfind("error", 0), std::string::npos) << e;
}

// A finished export past a source that changed while it ran (cut once the
// timeline is built: no longer the file it was checked and built from, so
// nothing of it shows) tells the user, as a failure would, before the flag
// clears, and says it was replaced; the movie is there.
TEST(ExportJobTest, ADamagedSourceIsReportedWhenTheExportFinishes) {
    brim::testing::TempDir dir;
    media::testing::MovieSpec spec;
    spec.frames = 60;
    spec.fastStart = true;
    const auto phone = media::testing::writeMovie(dir / "phone.mp4", spec);
    auto clip = clipOf(phone, 0, 2);
    clip.sourceDuration = 2;
    clip.hasAudio = false;
    ExporterParts parts;
    parts.build = [&](const composition::BuildRequest& request) {
        auto built = composition::CompositionBuilder::build(request);
        media::testing::cutInsideVideoPacket(phone, 40);
        return built;
    };
    Harness h(parts);
    ASSERT_TRUE(h.job->start(requestTo(dir / "out.mp4", {rowOf({clip})})));
    h.waitForEnd();
    EXPECT_EQ(h.job->progress(), 1.0);
    EXPECT_TRUE(std::filesystem::exists(dir / "out.mp4"));
    ASSERT_GE(h.events.size(), 2u);
    EXPECT_EQ(h.events.back(), "idle");
    EXPECT_EQ(h.events[h.events.size() - 2],
              "error: The export finished, but \u201cphone.mp4\u201d was replaced after 0:00.0: it is no longer the "
              "file that was read, and the movie has none of its picture from there.");
}

TEST(ExportJobTest, AFailureSetsTheMessageBeforeTheFlagClears) {
    brim::testing::TempDir dir;
    Harness h;
    EXPECT_TRUE(h.job->start(requestTo(dir / "a.mp4", {})));
    h.waitForEnd();
    ASSERT_GE(h.events.size(), 3u);
    EXPECT_EQ(h.events[h.events.size() - 2], "error: There is nothing on the timeline to export.");
    EXPECT_EQ(h.events.back(), "idle");
    // Free for the next export at once.
    EXPECT_TRUE(h.job->start(requestTo(dir / "b.mp4", {})));
    h.waitForEnd();
}

// A clip whose file went since it was put on the timeline: the export ends
// at once with the file's name as its message, the old movie kept.
TEST(ExportJobTest, AClipWhoseFileIsGoneEndsTheExportNamingIt) {
    brim::testing::TempDir dir;
    brim::testing::writeFile(dir / "old.mp4", "old");
    Harness h;
    ASSERT_TRUE(h.job->start(requestTo(dir / "old.mp4", {rowOf({clipOf(dir / "clip.mp4", 0, 1)})})));
    h.waitForEnd();
    ASSERT_GE(h.events.size(), 3u);
    EXPECT_EQ(h.events[h.events.size() - 2], "error: \u201cclip.mp4\u201d is missing or cannot be read.");
    EXPECT_EQ(h.events.back(), "idle");
    EXPECT_EQ(brim::testing::readFile(dir / "old.mp4"), "old");
}

TEST(ExportJobTest, DestroyingTheJobMidExportAbandonsItCleanly) {
    brim::testing::TempDir dir;
    brim::testing::writeFile(dir / "old.mp4", "old");
    brim::testing::Signal started;
    ExporterParts parts;
    parts.ensureSDRCopies = [&](const models::Rows&) { started.set(); };
    {
        Harness h(parts);
        h.job->start(requestTo(dir / "old.mp4", {rowOf({clipOf(ExportMedia::get().bars, 0, 3)})}));
        ASSERT_TRUE(started.wait());
    }  // quitting: the runner is drained, the export stops
    EXPECT_EQ(brim::testing::readFile(dir / "old.mp4"), "old");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1u);
}

// A cancel that lands as the movie is about to replace the old file keeps
// the old file and ends the job without a finish; one that lands once the
// movie is in place comes too late, and the job ends finished (progress at
// one), as the disk shows.
TEST(ExportJobTest, ACancelAtTheMoveIntoPlaceIsReportedAsWhatHappenedOnDisk) {
    for (const ExportStep step : {ExportStep::movingIntoPlace, ExportStep::inPlace}) {
        const bool placed = step == ExportStep::inPlace;
        SCOPED_TRACE(placed ? "in place" : "moving into place");
        brim::testing::TempDir dir;
        brim::testing::writeFile(dir / "old.mp4", "old");
        brim::testing::Signal there, resume;
        ExporterParts parts;
        parts.reached = [&](ExportStep s) {
            if (s != step) return;
            there.set();
            ASSERT_TRUE(resume.wait());
        };
        Harness h(parts);
        ASSERT_TRUE(h.job->start(requestTo(dir / "old.mp4", {rowOf({clipOf(ExportMedia::get().bars, 0, 0.3)})})));
        ASSERT_TRUE(there.wait());
        h.job->cancel();
        resume.set();
        h.waitForEnd();
        EXPECT_FALSE(h.job->isExporting());
        EXPECT_EQ(h.job->progress() == 1.0, placed) << h.job->progress();
        EXPECT_EQ(brim::testing::readFile(dir / "old.mp4") != "old", placed);
        for (const auto& e : h.events) EXPECT_EQ(e.rfind("error", 0), std::string::npos) << e;
        EXPECT_EQ(h.events.back(), "idle");
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
        EXPECT_EQ(files, 1u);
    }
}

TEST(ExportJobTest, MessagesForErrorsOfEveryKind) {
    EXPECT_EQ(ExportJob::messageFor(std::make_exception_ptr(ExportError(ExportErrorKind::sessionInit))),
              "Could not create the export session.");
    EXPECT_EQ(ExportJob::messageFor(std::make_exception_ptr(std::runtime_error("disk full"))), "Export failed. disk full");
    EXPECT_EQ(ExportJob::messageFor(nullptr), "Export failed.");
}

}  // namespace
}  // namespace brim::exporting
