// What holding levelled sound under the true-peak ceiling costs an export,
// beside the same export without it, in the same run: 1080 × 1920 at High,
// moving footage without its sound and a row of hard-clipped low drums
// (stored as AAC), exported
//   (a) not levelled: the sound is never read back;
//   (b) levelled far under the ceiling: the written sound is read back once;
//   (c) evened out to −14 LUFS: the sound reads over the ceiling, so it is
//       encoded again, read again, and the movie copied with the new sound.
// For (b) and (c) it also prints the share of the wall time spent after the
// picture pass beside the share of the progress bar left for it then, which
// is what keeps the progress honest.
// Usage: sound_ceiling_bench [folder for the generated files] [seconds, at most 30] [rounds]
#include "audio/LoudnessLevelling.h"
#include "export/Exporter.h"
#include "media/testing/Fixtures.h"
#include "platform/Folders.h"
#include "platform/Processors.h"
#include "support/Footage.h"
#include "support/ProcessMemory.h"
#include "support/ToolRunner.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <vector>

namespace fs = std::filesystem;
using namespace brim;
using bench::clipOf;

namespace {

// Hard-clipped low drums: a 120 Hz and a 180 Hz sine three times over full
// scale, cut at full scale, a hit every half second dying away.
std::vector<float> drums(double seconds) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * 48000) * 2);
    for (std::size_t n = 0; n < samples.size() / 2; ++n) {
        const double t = static_cast<double>(n) / 48000;
        const double decay = std::exp(-8 * std::fmod(t, 0.5));
        samples[2 * n] = static_cast<float>(std::clamp(3 * std::sin(2 * std::numbers::pi * 120 * t) * decay, -1.0, 1.0));
        samples[2 * n + 1] = static_cast<float>(std::clamp(3 * std::sin(2 * std::numbers::pi * 180 * t) * decay, -1.0, 1.0));
    }
    return samples;
}

models::Track rowOf(models::Clip clip, models::TrackKind kind) {
    models::Track t;
    t.kind = kind;
    t.name = "Row";
    t.clips = {std::move(clip)};
    return t;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Run {
    double wall = 0;
    double afterPicture = 0;  // wall seconds from the end of the picture pass to the end
    double progressLeft = 0;  // the share of the progress bar left at the end of the picture pass
    int passes = 0;
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "brimloft-export-bench";
    const double length = argc > 2 ? std::clamp(std::atof(argv[2]), 1.0, 30.0) : 30.0;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    fs::create_directories(folder);
    platform::setStandardFolders({folder / "Documents", folder / "Caches"});
    std::printf("files in %s (generated on first use), %u CPUs, load average %s\n", folder.c_str(),
                platform::availableCPUs(), bench::loadAverage().c_str());

    const fs::path footage = bench::makeFootage(folder / "landscape-1920x1080-tone.mp4", {1920, 1080, 900, 3, 0, true});
    const fs::path drumsFile = media::testing::writeSound(folder / "clipped-drums.m4a", drums(length), 2);
    exporting::ExportRequest request;
    models::Clip picture = clipOf(footage, length);
    picture.hasAudio = false;
    models::Clip sound = clipOf(drumsFile, length);
    sound.kind = models::TrackKind::audio;
    request.tracks = {rowOf(picture, models::TrackKind::video), rowOf(sound, models::TrackKind::audio)};
    request.aspect = models::AspectRatio::vertical;
    request.settings.shortEdge = 1080;
    request.settings.fps = 30;
    request.settings.quality = exporting::Quality::high;
    request.settings.outputURL = folder / "sound-ceiling.mp4";
    const auto evened = audio::Levelling::evenOut(
        audio::Levelling::levelableClips(request.tracks), {}, -14,
        [&](const models::Clip& c) { return audio::Levelling::measureClip(c, request.aspect); },
        [&](const std::map<models::Uuid, float>& gains) {
            return audio::Levelling::scanRows(request.tracks, request.aspect, gains);
        });

    const std::map<models::Uuid, float> variants[] = {{}, {{sound.id, 0.1f}}, audio::Levelling::linearGains(evened.gains)};
    const char* names[] = {"(a) not levelled", "(b) levelled, under the ceiling", "(c) evened out, over the ceiling"};
    std::vector<Run> runs[3];
    for (int r = 0; r < rounds; ++r) {
        for (int v = 0; v < 3; ++v) {
            auto req = request;
            req.loudnessGains = variants[v];
            exporting::ExportStats stats;
            exporting::ExporterParts parts;
            parts.stats = &stats;
            const auto t0 = std::chrono::steady_clock::now();
            // The last report of the picture pass: the progress then and when it came.
            double pictureEnd = 0, pictureProgress = 0;
            exporting::exportMovie(
                req,
                [&](double p) {
                    if (p <= exporting::kPictureShareOfCheckedSound) {
                        pictureEnd = bench::seconds(std::chrono::steady_clock::now() - t0);
                        pictureProgress = p;
                    }
                },
                {}, parts);
            Run run;
            run.wall = bench::seconds(std::chrono::steady_clock::now() - t0);
            if (stats.soundChecked) {
                run.afterPicture = run.wall - pictureEnd;
                run.progressLeft = 1 - pictureProgress;
            }
            run.passes = stats.soundPasses;
            runs[v].push_back(run);
        }
    }
    std::printf("\nexport at High, %.0f s at 1080x1920, %d round(s), medians\n", length, rounds);
    std::printf("%-36s %9s %9s %12s %14s %7s\n", "", "wall", "vs (a)", "after picture", "progress left", "passes");
    const double plain = median([&] {
        std::vector<double> w;
        for (const auto& run : runs[0]) w.push_back(run.wall);
        return w;
    }());
    for (int v = 0; v < 3; ++v) {
        std::vector<double> wall, after, left;
        for (const auto& run : runs[v]) {
            wall.push_back(run.wall);
            after.push_back(run.afterPicture / run.wall);
            left.push_back(run.progressLeft);
        }
        std::printf("%-36s %8.2fs %8.3fx %11.1f%% %13.1f%% %7d\n", names[v], median(wall), median(wall) / plain,
                    100 * median(after), 100 * median(left), runs[v].back().passes);
    }
    std::printf("load average at the end %s\n", bench::loadAverage().c_str());
    return 0;
}
