// The preview player on the composition benchmark's timeline (1080 × 1920,
// 30 fps: landscape footage filling the canvas, a portrait
// picture-in-picture zooming by keyframes, a PNG overlay), on the Qt event
// loop and the monotonic clock (no audio device):
//   - playback: frames shown per second of wall time and frames late
//     (skipped because the clock had passed them) while it plays;
//   - seeks: time from a seek at a random time to its frame being the
//     latest frame, median and 90th percentile: exact seeks on those files
//     (the encoder's default key-frame interval, 250 frames), and exact and
//     scrubbing (0.04 s) seeks on the same timeline made of files with a key
//     frame every second, as cameras and phones write them.
//   - scrubbing: the same random targets on a player whose key-frame cache
//     the warm-up filled, and on fresh players without the warm-up and
//     without a key-frame cache.
// Usage: playback_bench [folder for the generated files] [seconds of playback] [seeks per kind] [scrub|exact|play]
// ("scrub": the scrubbing alone; "exact": the exact seeks alone, without
// playback first; "play": the playback alone).
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "composition/CompositionBuilder.h"
#include "media/MediaWriter.h"
#include "media/testing/Fixtures.h"
#include "support/Footage.h"
#include "support/PlaybackTimeline.h"
#include "support/ToolRunner.h"
#include "platform/Folders.h"
#include "platform/Processors.h"
#include "platform/qt/QtScheduler.h"
#include "playback/CompositionPlayer.h"

namespace fs = std::filesystem;
using brim::bench::makeFootage;
using namespace brim;
using namespace brim::composition;

namespace {

constexpr double kLength = 30;

std::shared_ptr<const BuiltComposition> timeline(const fs::path& landscape, const fs::path& portrait,
                                                 const fs::path& logo, double length) {
    return bench::playbackTimeline(landscape, portrait, logo, length);
}

double now();
void pump(double seconds);

// Processor seconds of the whole process: unlike wall time, hardly moved by
// other processes sharing the machine.
double processorSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void printRow(const char* what, const std::vector<double>& ms) {
    std::printf("  %-46s median %7.1f ms, 90th percentile %7.1f ms, worst %7.1f ms (%zu)\n", what,
                percentile(ms, 0.5), percentile(ms, 0.9), percentile(ms, 1.0), ms.size());
}

// The ffmpeg tool's accurate seek to `t` in the source files, one process
// opening them all (as a user would ask it for the frame of each), with as
// many decoding threads as the player's decoders (one per CPU the process
// may use): the floor a cold seek cannot beat. Milliseconds of its own time
// ("rtime", start-up left out) and processor time.
std::pair<double, double> ffmpegSeek(const std::vector<fs::path>& files, double t, const fs::path& log) {
    const std::string threads = std::to_string(platform::availableCPUs());
    char at[32];
    std::snprintf(at, sizeof at, "%.4f", t);
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-nostdin", "-benchmark"};
    for (const auto& file : files) args.insert(args.end(), {"-threads", threads, "-ss", at, "-i", file.string()});
    for (std::size_t i = 0; i < files.size(); ++i)
        args.insert(args.end(), {"-map", std::to_string(i) + ":v", "-frames:v", "1", "-f", "null", "-"});
    const auto r = bench::runTool(args, log);
    return {r.rtime * 1000, r.cpu * 1000};
}

// Pictures the player has shown, counted by its frame handler.
struct Waiter {
    double lastPicture = 0;  // when the frame handler last ran
    long long pictures = 0;
};

void waitUntil(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// Exact seeks at random times: milliseconds from each seek to its frame,
// beside the ffmpeg tool's accurate seek to the same times.
void exactSeeks(const char* what, playback::CompositionPlayer& player, double length, const std::vector<fs::path>& files,
                const fs::path& log, int count) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> when(0, length - 0.1);
    std::vector<double> ours, oursCpu, tool, toolCpu;
    double cpu = 0;
    for (int i = 0; i < count; ++i) {
        const double t = when(random);
        bool done = false;
        const double c0 = processorSeconds(), t0 = now();
        double took = 0;
        player.seek(t, [&] {
            done = true;
            took = now() - t0;
        });
        waitUntil([&] { return done; });
        const double seekCpu = processorSeconds() - c0;
        cpu += seekCpu;
        ours.push_back(took * 1000);
        pump(0.1);  // the next frame, drawn ahead while paused, not beside the tool
        const auto [r, c] = ffmpegSeek(files, t, log);
        tool.push_back(r);
        toolCpu.push_back(c);
        oursCpu.push_back(seekCpu * 1000);
    }
    std::printf("exact seek, %s:\n", what);
    printRow("BrimLoft, seek to its frame", ours);
    std::printf("    processor time per seek %.1f ms on average, %.1f ms median\n", cpu * 1000 / count,
                percentile(oursCpu, 0.5));
    printRow("ffmpeg -ss, one process opening both files (rtime)", tool);
    std::printf("    processor time per seek %.1f ms (median)\n", percentile(toolCpu, 0.5));
    std::printf("    BrimLoft / ffmpeg, medians: %.2fx wall, %.2fx processor time\n",
                percentile(ours, 0.5) / std::max(percentile(tool, 0.5), 1e-9),
                percentile(oursCpu, 0.5) / std::max(percentile(toolCpu, 0.5), 1e-9));
}

// One frame forward (an exact seek 1/30 s on, as the editor's frame step
// makes it) from random places: with a rest of `rest` seconds before each
// step (a key pressed now and then), or none (a key held down).
void frameSteps(playback::CompositionPlayer& player, double length, double rest, const std::vector<fs::path>& files,
                const fs::path& log) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> when(0, length - 1);
    std::vector<double> ms, tool, firstSteps;
    double cpu = 0;
    for (int i = 0; i < 10; ++i) {
        double t = when(random);
        bool done = false;
        player.seek(t, [&] { done = true; });
        waitUntil([&] { return done; });
        for (int k = 0; k < 5; ++k) {
            if (rest > 0) pump(rest);
            t += 1.0 / 30;
            done = false;
            const double c0 = processorSeconds(), t0 = now();
            double took = 0;
            player.seek(t, [&] {
                done = true;
                took = now() - t0;
            });
            waitUntil([&] { return done; });
            cpu += processorSeconds() - c0;
            ms.push_back(took * 1000);
            if (k == 0) firstSteps.push_back(t);
        }
    }
    // The tool afterwards, so that its runs never rest the steps.
    pump(0.1);
    for (double at : firstSteps) tool.push_back(ffmpegSeek(files, at, log).first);
    if (rest > 0)
        std::printf("one frame forward (exact seek 1/30 s on, paused), %.2f s after the step before:\n", rest);
    else
        std::printf("one frame forward (exact seek 1/30 s on, paused), steps back to back:\n");
    printRow("BrimLoft, seek to its frame", ms);
    std::printf("    processor time per step %.1f ms (with a rest, the frame drawn ahead during it is not counted)\n",
                cpu * 1000 / static_cast<double>(ms.size()));
    printRow("ffmpeg -ss to the same time, one process", tool);
}

void printCache(const playback::CompositionPlayer& player) {
    const auto s = player.statistics();
    std::printf("    frame cache: %.1f MB now, %.1f MB at most, cap %.0f MB\n",
                static_cast<double>(s.cacheBytes) / (1 << 20), static_cast<double>(s.cachePeakBytes) / (1 << 20),
                static_cast<double>(s.cacheCapBytes) / (1 << 20));
    std::printf("    key-frame cache: %.1f MB now in %zu pictures, %.1f MB at most, cap %.0f MB; "
                "%lld pictures decoded by the warm-up\n",
                static_cast<double>(s.keyFrameBytes) / (1 << 20), s.keyFrames,
                static_cast<double>(s.keyFramePeakBytes) / (1 << 20), static_cast<double>(s.keyFrameCapBytes) / (1 << 20),
                s.keyFramesWarmed);
}

// Scrubbing seeks (0.04 s either side) at random times: the first picture
// shown for the target (a quick one, or the seek's own frame), the seek's
// completion (a frame within the tolerance) and the exact frame once the
// target rests.
void scrubSeeks(const char* what, playback::CompositionPlayer& player, Waiter& pictures, double length, int count,
                const std::vector<fs::path>& files, const fs::path& log) {
    std::mt19937 random(13);
    std::uniform_real_distribution<double> when(0, length - 0.1);
    std::vector<double> first, done, exact, tool;
    double cpu = 0;
    for (int i = 0; i < count; ++i) {
        const double t = when(random);
        bool completed = false;
        const long long before = pictures.pictures;
        const double c0 = processorSeconds(), t0 = now();
        double doneAt = 0, firstAt = 0;
        player.seek(t, 0.04, 0.04, [&] {
            completed = true;
            doneAt = now();
        });
        waitUntil([&] {
            if (!firstAt && pictures.pictures > before) firstAt = pictures.lastPicture;
            return completed;
        });
        if (!firstAt) firstAt = pictures.lastPicture;
        // The exact frame follows once the target has rested; wait for it.
        pump(0.3);
        cpu += processorSeconds() - c0;
        first.push_back((firstAt - t0) * 1000);
        done.push_back((doneAt - t0) * 1000);
        exact.push_back((pictures.lastPicture - t0) * 1000);
        tool.push_back(ffmpegSeek(files, t, log).first);
    }
    std::printf("scrubbing (0.04 s), random targets, a key frame every second, %s:\n", what);
    printRow("first picture shown", first);
    printRow("seek complete (a frame within 0.04 s)", done);
    printRow("exact frame shown (after the 50 ms rest)", exact);
    std::printf("    processor time per target %.1f ms (the exact frame included)\n", cpu * 1000 / count);
    printRow("ffmpeg -ss to the same times, one process", tool);
}

// A drag: the playhead moves 1 s of timeline per second of wall time, a
// mouse event every 1/60 s, through the editor's scrub rule (one seek in
// flight, the latest target waiting). For every picture shown: how long ago
// the mouse was at its target.
void drag(playback::CompositionPlayer& player, Waiter& pictures, double from, double to, double speed) {
    std::vector<std::pair<double, double>> events;  // wall time, target
    std::vector<double> age;
    bool busy = false;
    std::optional<double> pending;
    std::function<void(double)> issue = [&](double t) {
        busy = true;
        player.seek(t, 0.04, 0.04, [&] {
            busy = false;
            if (pending) {
                const double next = *pending;
                pending.reset();
                issue(next);
            }
        });
    };
    player.setFrameHandler([&] {
        pictures.lastPicture = now();
        ++pictures.pictures;
        const auto frame = player.latestFrame();
        if (!frame) return;
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (std::abs(it->second - frame->time) < 1e-9) {
                age.push_back((now() - it->first) * 1000);
                break;
            }
    });
    const long long before = pictures.pictures;
    const double c0 = processorSeconds(), t0 = now();
    const int steps = static_cast<int>(std::abs(to - from) / std::abs(speed) * 60);
    for (int i = 0; i <= steps; ++i) {
        const double t = from + (to - from) * i / std::max(steps, 1);
        events.emplace_back(now(), t);
        if (busy) pending = t;
        else issue(t);
        pump(1.0 / 60);
    }
    waitUntil([&] { return !busy; });
    const double wall = now() - t0;
    pump(0.2);
    std::printf("drag at %.1f s of timeline per second, from %.1f to %.1f s:\n", std::abs(speed), from, to);
    std::printf("    %lld pictures in %.1f s (%.1f per second), processor time %.0f ms per second\n",
                pictures.pictures - before, wall, static_cast<double>(pictures.pictures - before) / wall,
                (processorSeconds() - c0) * 1000 / wall);
    printRow("age of each picture's target when shown", age);
    player.setFrameHandler([&] {
        pictures.lastPicture = now();
        ++pictures.pictures;
    });
}

void pump(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "brimloft-composition-bench";
    const double playSeconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    const int seekCount = argc > 3 ? std::max(3, std::atoi(argv[3])) : 30;
    const bool scrubOnly = argc > 4 && std::string(argv[4]) == "scrub";
    const bool exactOnly = argc > 4 && std::string(argv[4]) == "exact";
    const bool playOnly = argc > 4 && std::string(argv[4]) == "play";
    fs::create_directories(folder);
    platform::setStandardFolders({folder / "Documents", folder / "Caches"});

    const auto files = bench::playbackFiles(folder);
    const fs::path landscape = files.landscape, portrait = files.portrait, logo = files.logo;
    const auto built = timeline(landscape, portrait, logo, kLength);

    auto& scheduler = platform::QtScheduler::shared();
    playback::CompositionPlayer player(scheduler, playback::CompositionPlayer::Options{.audioDevice = false});
    player.replaceCurrentItem(built);
    bool ready = false;
    player.seek(0, [&] { ready = true; });
    while (!ready) pump(0.01);
    pump(0.5);  // let the frames ahead fill

    Waiter pictures;
    const fs::path log = folder / "ffmpeg-seek.log";
    const auto load = [] {
        std::FILE* f = std::fopen("/proc/loadavg", "r");
        char text[64] = {0};
        if (f) {
            if (!std::fgets(text, sizeof text, f)) text[0] = 0;
            std::fclose(f);
        }
        return std::string(text);
    };
    std::printf("CPUs: %u\n", platform::availableCPUs());
    if (exactOnly) {
        std::printf("load average: %s", load().c_str());
        exactSeeks("key frames every 250 frames", player, kLength, {landscape, portrait}, log, seekCount);
        const fs::path landscape30 = makeFootage(folder / "landscape-1920x1080-gop30.mp4", {1920, 1080, 300, 3, 30});
        const fs::path portrait30 = makeFootage(folder / "portrait-1080x1920-gop30.mp4", {1080, 1920, 300, 5, 30});
        player.replaceCurrentItem(timeline(landscape30, portrait30, logo, 10));
        exactSeeks("a key frame every second", player, 10, {landscape30, portrait30}, log, seekCount);
        std::printf("load average: %s", load().c_str());
        return 0;
    }
    if (!scrubOnly) {
        // Playback in real time. Behind its clock (a busy machine) the
        // player shows what it reaches: how far each picture trailed the
        // clock when it was shown.
        std::vector<double> trailing;
        player.setFrameHandler([&] {
            if (const auto frame = player.latestFrame()) trailing.push_back((player.currentTime() - frame->time) * 1000);
        });
        const auto before = player.statistics();
        const double start = now();
        const double c0 = processorSeconds();
        player.play();
        pump(playSeconds);
        player.pause();
        player.setFrameHandler(nullptr);
        const double wall = now() - start;
        const auto after = player.statistics();
        const double shown = static_cast<double>(after.framesShown - before.framesShown);
        const long long late = after.framesLate - before.framesLate;
        std::printf("playback: %.1f s played, %.0f frames shown (%.1f frames/s of 30), %lld late, "
                    "%.1f ms of processor time per frame shown\n",
                    wall, shown, shown / wall, late, (processorSeconds() - c0) * 1000 / std::max(shown, 1.0));
        printRow("how far each picture trailed the clock", trailing);
        if (playOnly) {
            std::printf("load average: %s", load().c_str());
            return 0;
        }

        player.setFrameHandler([&] {
            pictures.lastPicture = now();
            ++pictures.pictures;
        });
        std::printf("load average: %s", load().c_str());
        exactSeeks("key frames every 250 frames", player, kLength, {landscape, portrait}, log, seekCount);
        printCache(player);
        frameSteps(player, kLength, 0.25, {landscape, portrait}, log);
        frameSteps(player, kLength, 0, {landscape, portrait}, log);
        printCache(player);
    }

    // The same timeline of files with a key frame every second.
    const double seekLength = 10;
    const fs::path landscape30 = makeFootage(folder / "landscape-1920x1080-gop30.mp4", {1920, 1080, 300, 3, 30});
    const fs::path portrait30 = makeFootage(folder / "portrait-1080x1920-gop30.mp4", {1080, 1920, 300, 5, 30});
    const auto everySecond = timeline(landscape30, portrait30, logo, seekLength);
    player.replaceCurrentItem(everySecond);
    // Scrubbing on a player of its own, fresh: without the warm-up (its
    // key-frame cache filled only by what the scrubbing decodes), and
    // without a key-frame cache at all (each cold target decodes its key
    // pictures).
    const auto coldScrubs = [&](const char* what, playback::CompositionPlayer::Options options) {
        playback::CompositionPlayer cold(scheduler, options);
        cold.setFrameHandler([&] {
            pictures.lastPicture = now();
            ++pictures.pictures;
        });
        cold.replaceCurrentItem(everySecond);
        bool coldReady = false;
        cold.seek(0, [&] { coldReady = true; });
        waitUntil([&] { return coldReady; });
        scrubSeeks(what, cold, pictures, seekLength, seekCount, {landscape30, portrait30}, log);
        printCache(cold);
    };
    const auto scrubVariants = [&] {
        coldScrubs("fresh player, no warm-up",
                   playback::CompositionPlayer::Options{.audioDevice = false, .keyFrameWarmUp = false});
        coldScrubs("fresh player, no key-frame cache",
                   playback::CompositionPlayer::Options{.audioDevice = false, .keyFrameCacheBytes = 0});
    };
    if (scrubOnly) {
        player.setFrameHandler([&] {
            pictures.lastPicture = now();
            ++pictures.pictures;
        });
        std::printf("load average: %s", load().c_str());
        // The item's first seek, then a rest of a second in which the
        // warm-up may work, as after the exact seeks of a whole run.
        bool itemReady = false;
        player.seek(0, [&] { itemReady = true; });
        waitUntil([&] { return itemReady; });
        pump(1.0);
        printCache(player);
        scrubSeeks("warm-up on", player, pictures, seekLength, seekCount, {landscape30, portrait30}, log);
        printCache(player);
        scrubVariants();
        std::printf("load average: %s", load().c_str());
        return 0;
    }
    exactSeeks("a key frame every second", player, seekLength, {landscape30, portrait30}, log, seekCount);
    printCache(player);
    frameSteps(player, seekLength, 0.25, {landscape30, portrait30}, log);
    frameSteps(player, seekLength, 0, {landscape30, portrait30}, log);
    scrubSeeks("warm-up on", player, pictures, seekLength, seekCount, {landscape30, portrait30}, log);
    printCache(player);
    scrubVariants();
    drag(player, pictures, 2, 6, 1.0);
    drag(player, pictures, 6, 2, -1.0);
    printCache(player);

    // Side by side: the same player without a frame cache.
    {
        playback::CompositionPlayer bare(scheduler, playback::CompositionPlayer::Options{.audioDevice = false,
                                                                                          .frameCacheBytes = 0});
        bare.setFrameHandler([&] {
            pictures.lastPicture = now();
            ++pictures.pictures;
        });
        bare.replaceCurrentItem(everySecond);
        std::printf("-- the same without a frame cache --\n");
        exactSeeks("a key frame every second, no cache", bare, seekLength, {landscape30, portrait30}, log, seekCount);
        drag(bare, pictures, 2, 6, 1.0);
        drag(bare, pictures, 6, 2, -1.0);
    }
    std::printf("frame cache: %.1f MB now, %.1f MB at most, cap %.0f MB\n",
                static_cast<double>(player.statistics().cacheBytes) / (1 << 20),
                static_cast<double>(player.statistics().cachePeakBytes) / (1 << 20),
                static_cast<double>(player.statistics().cacheCapBytes) / (1 << 20));
    std::printf("load average: %s", load().c_str());
    return 0;
}
