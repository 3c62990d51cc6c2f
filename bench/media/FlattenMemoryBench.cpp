// Resident memory while the SDR copy of a short 4K HDR clip is made, as an
// import makes it (the process-wide flattener on a job's thread): 3 s of
// 3840 × 2160 ten-bit HEVC tagged HLG with sound (or another size). Prints the process's
// resident size before the copy, its peak during the copy (sampled every
// 5 ms, and the kernel's high-water mark), right after it and a second
// later, for each of a few copies in a row (each made afresh), beside the
// aims: at most +600 MB during a copy and +150 MB after it.
// Usage: flatten_memory_bench [folder for the generated files] [copies, default 3] [seconds, default 3]
//                             [width height, default 3840 2160]
#include "media/HDRFlattener.h"
#include "media/testing/Fixtures.h"
#include "platform/Folders.h"
#include "platform/Processors.h"
#include "support/ProcessMemory.h"

#include <QGuiApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using namespace brim;
using bench::residentMiB;

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "brimloft-flatten-memory-bench";
    const int copies = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int seconds = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 30) : 3;
    const int width = argc > 5 ? std::clamp(std::atoi(argv[4]), 64, 7680) & ~1 : 3840;
    const int height = argc > 5 ? std::clamp(std::atoi(argv[5]), 64, 7680) & ~1 : 2160;
    fs::create_directories(folder);
    platform::setStandardFolders({folder / "Documents", folder / "Caches"});

    const fs::path source =
        folder / ("hlg-" + std::to_string(width) + "x" + std::to_string(height) + "-" + std::to_string(seconds) + "s.mov");
    if (!fs::exists(source)) {
        std::printf("making %s (once)...\n", source.c_str());
        media::testing::MovieSpec spec;
        spec.codec = media::VideoCodec::HEVC;
        spec.tenBit = true;
        spec.width = width;
        spec.height = height;
        spec.frames = 30 * seconds;
        spec.colour = {AVCOL_PRI_BT2020, AVCOL_TRC_ARIB_STD_B67, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG};
        spec.tone = media::testing::Tone{0, static_cast<double>(seconds), 1000, 0.25};
        media::testing::writeMovie(source, spec);
    }
    std::printf("%s: %d s of %d x %d 10-bit HEVC, HLG, with sound; %u CPUs, load average %s\n",
                source.filename().c_str(), seconds, width, height, platform::availableCPUs(),
                bench::loadAverage().c_str());
    std::printf("%-8s %10s %12s %12s %12s %12s %9s\n", "copy", "before", "peak (5 ms)", "peak (HWM)", "right after",
                "1 s after", "time");

    double firstBefore = 0;
    for (int round = 1; round <= copies; ++round) {
        std::error_code ignored;
        fs::remove(media::HDRFlattener::cacheURL(source), ignored);
        const double before = residentMiB();
        if (round == 1) firstBefore = before;
        bench::resetPeak();
        std::atomic<bool> running{true};
        double sampledPeak = before;
        std::thread sampler([&] {
            while (running) {
                sampledPeak = std::max(sampledPeak, residentMiB());
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const auto t0 = std::chrono::steady_clock::now();
        std::optional<fs::path> copy;
        // On a thread of its own, as the editor's copy job runs.
        std::thread job([&] { copy = media::HDRFlattener::shared().flattened(source); });
        job.join();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        running = false;
        sampler.join();
        const double hwm = bench::peakMiB();
        const double after = residentMiB();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double later = residentMiB();
        std::printf("%-8d %8.0f MB %+9.0f MB %+9.0f MB %+9.0f MB %+9.0f MB %8.1fs\n", round, before,
                    sampledPeak - before, hwm - before, after - before, later - before, took);
        if (!copy) {
            std::fprintf(stderr, "no copy was made\n");
            return 2;
        }
    }
    std::printf("after %d copies: %+.0f MB over the memory before the first; load average %s\n", copies,
                residentMiB() - firstBefore, bench::loadAverage().c_str());
    std::printf("aims: at most +600 MB during a copy, at most +150 MB after it\n");
    return 0;
}
