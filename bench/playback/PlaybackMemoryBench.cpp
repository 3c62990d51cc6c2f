// Resident memory of the preview player over a long playback of a project
// made of many files: 50 phone-shaped clips (1080 × 1920, 30 fps, with
// sound) one after another on a row, as a user's cut of a day's footage.
// Prints resident memory before the timeline is loaded, once it is loaded,
// as playback starts and every ten seconds while it plays, beside the
// media's own size on disk, so growth during playback shows as a curve.
// With "unbounded" the renderer keeps its decoders open until it holds
// eight and every still picture it decodes, as it did before idle decoders
// were closed and the stills were capped: the figure to compare against.
// Usage: playback_memory_bench [folder for the generated files] [seconds of playback, default 60] [files, default 50]
//                              [bounded|unbounded, default bounded]
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <malloc.h>
#include <string>
#include <thread>
#include <vector>

#include "composition/CompositionBuilder.h"
#include "platform/Folders.h"
#include "platform/Processors.h"
#include "platform/qt/QtScheduler.h"
#include "playback/CompositionPlayer.h"
#include "support/Footage.h"

namespace fs = std::filesystem;
using namespace brim;

namespace {

constexpr int kFramesPerClip = 90;  // 3 s a clip

double residentMB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

void pump(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "brimloft-playback-memory-bench";
    const double playSeconds = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 60.0;
    const int files = argc > 3 ? std::max(1, std::atoi(argv[3])) : 50;
    const bool unbounded = argc > 4 && std::string(argv[4]) == "unbounded";
    fs::create_directories(folder);
    platform::setStandardFolders({folder / "Documents", folder / "Caches"});

    // The clips, made once and reused, on every core.
    std::vector<fs::path> paths;
    for (int i = 0; i < files; ++i) paths.push_back(folder / ("phone-" + std::to_string(i) + ".mp4"));
    {
        std::atomic<int> next{0};
        std::vector<std::thread> makers;
        for (unsigned t = 0; t < platform::availableCPUs(); ++t)
            makers.emplace_back([&] {
                for (int i = next++; i < files; i = next++)
                    bench::makeFootage(paths[static_cast<std::size_t>(i)],
                                       {1080, 1920, kFramesPerClip, static_cast<unsigned>(i + 1), 30, true});
            });
        for (auto& m : makers) m.join();
    }
    double mediaMB = 0;
    for (const auto& p : paths) mediaMB += static_cast<double>(fs::file_size(p)) / (1024.0 * 1024.0);

    const double clipSeconds = kFramesPerClip / 30.0;
    models::Track row;
    row.kind = models::TrackKind::video;
    row.name = "Row";
    for (int i = 0; i < files; ++i) {
        models::Clip c;
        c.sourceURL = models::Url::fromFilePath(paths[static_cast<std::size_t>(i)]);
        c.timelineStart = i * clipSeconds;
        c.duration = clipSeconds;
        row.clips.push_back(c);
    }
    composition::BuildRequest request;
    request.tracks = {row};
    request.canvasSize = {1080, 1920};

    const double before = residentMB();
    auto& scheduler = platform::QtScheduler::shared();
    playback::CompositionPlayer::Options options{.audioDevice = false};
    if (unbounded)
        options.sources = {.maxReaders = 8,
                           .idleFrames = std::numeric_limits<std::uint64_t>::max(),
                           .stillBytes = std::numeric_limits<std::size_t>::max()};
    playback::CompositionPlayer player(scheduler, options);
    player.replaceCurrentItem(
        std::make_shared<const composition::BuiltComposition>(composition::CompositionBuilder::build(request)));
    bool ready = false;
    player.seek(0, [&] { ready = true; });
    while (!ready) pump(0.01);
    pump(0.5);
    const double loaded = residentMB();

    std::printf("CPUs: %u; sources %s\n", platform::availableCPUs(),
                unbounded ? "unbounded (up to 8 decoders, idle ones kept; every still kept)"
                          : "bounded (decoders idle for 60 frames closed; stills capped)");
    std::printf("media files              %d phone clips of %.0f s (%.1f MB on disk, %.0f s of timeline)\n", files,
                clipSeconds, mediaMB, files * clipSeconds);
    std::printf("resident memory          %.1f MB before the timeline, %.1f MB loaded and paused\n", before, loaded);
    const auto stats0 = player.statistics();
    player.play();
    pump(1.0);
    std::printf("  playing 1 s            %.1f MB\n", residentMB());
    double peak = 0;
    for (double played = 1; played < playSeconds;) {
        const double step = std::min(10.0, playSeconds - played);
        pump(step);
        played += step;
        const double now = residentMB();
        peak = std::max(peak, now);
        const auto st = player.statistics();
        std::printf("  playing %3.0f s          %.1f MB (timeline at %.1f s; %d decoders open, %lld closed idle, "
                    "frame cache %.0f MB)\n",
                    played, now, player.currentTime(), st.openDecoders, st.decodersClosedIdle,
                    static_cast<double>(st.cacheBytes) / (1 << 20));
    }
    player.pause();
    const auto stats1 = player.statistics();
    pump(0.5);
    const double paused = residentMB();
    malloc_trim(0);
    std::printf("paused after playback    %.1f MB (%.1f MB after returning freed memory to the system); peak %.1f MB\n",
                paused, residentMB(), peak);
    std::printf("frames shown             %lld (%lld late)\n",
                static_cast<long long>(stats1.framesShown - stats0.framesShown),
                static_cast<long long>(stats1.framesLate - stats0.framesLate));
    return 0;
}
