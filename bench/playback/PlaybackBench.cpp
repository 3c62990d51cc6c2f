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
// Usage: playback_bench [folder for the generated files] [seconds of playback]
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
#include <random>
#include <vector>

#include "composition/CompositionBuilder.h"
#include "media/MediaWriter.h"
#include "media/testing/Fixtures.h"
#include "support/Footage.h"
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
constexpr int kFrames = 900;

models::Clip clipOf(const fs::path& file, double start, double length) {
    models::Clip c;
    c.sourceURL = models::Url::fromFilePath(file);
    c.timelineStart = start;
    c.duration = length;
    return c;
}

models::Track rowOf(std::vector<models::Clip> clips) {
    models::Track t;
    t.kind = models::TrackKind::video;
    t.name = "Row";
    t.clips = std::move(clips);
    return t;
}

std::shared_ptr<const BuiltComposition> timeline(const fs::path& landscape, const fs::path& portrait,
                                                 const fs::path& logo, double length) {
    models::Clip pip = clipOf(portrait, 0, length);
    pip.keyframes.resize(2);
    pip.keyframes[0].time = 0;
    pip.keyframes[0].scale = 0.35;
    pip.keyframes[1].time = length;
    pip.keyframes[1].scale = 0.6;
    for (auto& k : pip.keyframes) {
        k.offsetX = 0.2;
        k.offsetY = 0.25;
    }
    models::Clip overlay = clipOf(logo, 0, length);
    overlay.isImage = true;
    overlay.hasAudio = false;
    overlay.offsetY = -0.35;
    BuildRequest request;
    request.tracks = {rowOf({pip}), rowOf({clipOf(landscape, 0, length)}), rowOf({overlay})};
    request.canvasSize = {1080, 1920};
    return std::make_shared<const BuiltComposition>(CompositionBuilder::build(request));
}

double now();

// Processor seconds of the whole process: unlike wall time, hardly moved by
// other processes sharing the machine.
double processorSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// Milliseconds from each seek to its frame, sorted.
std::vector<double> seekLatencies(playback::CompositionPlayer& player, double length, double tolerance) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> when(0, length - 0.1);
    std::vector<double> latencies;
    const double c0 = processorSeconds();
    for (int i = 0; i < 30; ++i) {
        const double t = when(random);
        bool done = false;
        const double t0 = now();
        double took = 0;
        player.seek(t, tolerance, tolerance, [&] {
            done = true;
            took = now() - t0;
        });
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        latencies.push_back(took * 1000);
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("  processor time per seek: %.1f ms\n", (processorSeconds() - c0) * 1000 / 30);
    return latencies;
}

void printSeeks(const char* what, const std::vector<double>& l) {
    std::printf("seek to displayed frame, %s: median %.1f ms, 90th percentile %.1f ms, worst %.1f ms (%zu seeks)\n",
                what, l[l.size() / 2], l[l.size() * 9 / 10], l.back(), l.size());
}

void pump(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "brimloft-composition-bench";
    const double playSeconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    fs::create_directories(folder);
    platform::setStandardFolders({folder / "Documents", folder / "Caches"});

    const fs::path landscape = makeFootage(folder / "landscape-1920x1080.mp4", {1920, 1080, kFrames, 3});
    const fs::path portrait = makeFootage(folder / "portrait-1080x1920.mp4", {1080, 1920, kFrames, 5});
    const fs::path logo = folder / "logo-600x200.png";
    if (!fs::exists(logo)) media::testing::writePng(logo, 600, 200, true);
    const auto built = timeline(landscape, portrait, logo, kLength);

    auto& scheduler = platform::QtScheduler::shared();
    playback::CompositionPlayer player(scheduler, playback::CompositionPlayer::Options{.audioDevice = false});
    player.replaceCurrentItem(built);
    bool ready = false;
    player.seek(0, [&] { ready = true; });
    while (!ready) pump(0.01);
    pump(0.5);  // let the frames ahead fill

    // Playback in real time.
    const auto before = player.statistics();
    const double start = now();
    const double c0 = processorSeconds();
    player.play();
    pump(playSeconds);
    player.pause();
    const double wall = now() - start;
    const auto after = player.statistics();
    const double shown = static_cast<double>(after.framesShown - before.framesShown);
    const long long late = after.framesLate - before.framesLate;
    std::printf("CPUs: %u\n", platform::availableCPUs());
    std::printf("playback: %.1f s played, %.0f frames shown (%.1f frames/s of 30), %lld late, "
                "%.1f ms of processor time per frame shown\n",
                wall, shown, shown / wall, late, (processorSeconds() - c0) * 1000 / std::max(shown, 1.0));

    printSeeks("exact, key frames every 250 frames", seekLatencies(player, kLength, 0));

    // The same timeline of files with a key frame every second.
    const double seekLength = 10;
    const auto everySecond = timeline(makeFootage(folder / "landscape-1920x1080-gop30.mp4", {1920, 1080, 300, 3, 30}),
                                      makeFootage(folder / "portrait-1080x1920-gop30.mp4", {1080, 1920, 300, 5, 30}),
                                      logo, seekLength);
    player.replaceCurrentItem(everySecond);
    printSeeks("exact, a key frame every second", seekLatencies(player, seekLength, 0));
    printSeeks("scrubbing (0.04 s), a key frame every second", seekLatencies(player, seekLength, 0.04));
    return 0;
}
