// Media paths that are not regular files, and reads that must end: a named
// pipe or a folder named like a movie is refused without being opened
// (nothing waits for a writer), and a job's stop ends FFmpeg's reads, so
// draining the jobs at quit always finishes.
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "media/InputFile.h"
#include "media/MediaItem.h"
#include "media/MediaLoader.h"
#include "media/Waveform.h"
#include "media/testing/Fixtures.h"
#include "platform/JobRunner.h"
#include "platform/Log.h"
#include "platform/VirtualScheduler.h"
#include "support/TempDir.h"
#include "support/PipeUnblocker.h"

namespace brim::media {
namespace {

namespace fs = std::filesystem;
using brim::testing::PipeUnblocker;

TEST(HostileMedia, PipesAndFoldersNamedLikeMediaAreRefusedAtOnce) {
    platform::LogCapture log;
    brim::testing::TempDir dir;
    const fs::path pipe = dir / "clip.mov";
    const fs::path image = dir / "still.png";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(image.c_str(), 0600), 0);
    fs::create_directories(dir / "folder.mp4");
    PipeUnblocker writerA(pipe), writerB(image);
    EXPECT_THROW(InputFile{pipe}, MediaError);
    EXPECT_THROW(InputFile{dir / "folder.mp4"}, MediaError);
    EXPECT_EQ(MediaLoader::load(pipe), nullptr);
    EXPECT_EQ(MediaLoader::load(image), nullptr);
    EXPECT_EQ(MediaLoader::load(dir / "folder.mp4"), nullptr);
    EXPECT_FALSE(writerA.readerCame()) << "the movie pipe was opened";
    EXPECT_FALSE(writerB.readerCame()) << "the image pipe was opened";
}

TEST(HostileMedia, AStoppedJobsReadsEndAndTheDrainFinishes) {
    platform::LogCapture log;
    brim::testing::TempDir dir;
    media::testing::MovieSpec spec;
    spec.frames = 3;
    const fs::path movie = media::testing::writeMovie(dir / "a.mov", spec);
    const fs::path pipe = dir / "b.mov";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    PipeUnblocker writer(pipe);

    platform::VirtualScheduler scheduler;
    std::atomic<int> opened{0}, refused{0};
    {
        platform::JobRunner runner(scheduler, "hostile", 2);
        // A job stopped before it reads: its open is interrupted at once.
        std::atomic<bool> started{false}, go{false};
        auto handle = runner.submit(
            "stopped", [&](std::stop_token stop, const platform::ProgressFn&) {
                started = true;
                while (!stop.stop_requested()) std::this_thread::yield();
                try {
                    InputFile file(movie);
                    ++opened;
                } catch (const MediaError&) {
                    ++refused;
                }
                go = true;
            },
            [](platform::JobResult<void>) {});
        for (const auto& path : {movie, pipe})
            runner.submit(
                "probe", [path](std::stop_token, const platform::ProgressFn&) { return MediaLoader::load(path); },
                [](platform::JobResult<std::shared_ptr<MediaItem>>) {});
        while (!started) std::this_thread::yield();
        handle.cancel();
        while (!go) std::this_thread::yield();
        runner.drain();
    }
    EXPECT_FALSE(writer.readerCame()) << "a probe opened the pipe, where it would wait for a writer";
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(refused, 1);
    // Outside a job nothing is stopped: the same file opens.
    EXPECT_NO_THROW(InputFile{movie});
}

}  // namespace
}  // namespace brim::media
