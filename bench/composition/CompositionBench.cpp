// Renders compositions the way playback and export do and prints the speed
// beside the ffmpeg tool doing equivalent work on the same files in the same
// run:
//   - pictures: 30 s of a 1080 × 1920, 30 fps composition of two video rows
//     (landscape footage filling the canvas, a portrait picture-in-picture
//     clip zooming by keyframes) and an image overlay, rendered in order to
//     RGBA frames in memory, vs the filtergraph decode, scale, overlay (and
//     RGBA out) of `ffmpeg ... -f null -`;
//   - sound: four 10-minute rows, one clip sped up 1.5× with its pitch kept,
//     mixed to 48 kHz stereo float, vs amix with rubberband.
// Both sides use as many threads as this process may run on CPUs
// (platform::availableCPUs(); `taskset -c 0,1` makes it two). The tool's
// figure is its own "rtime" (-benchmark), without its start-up.
// Usage: composition_bench [folder for the generated files] [pictures|sound|fast]
#include "composition/AudioMixer.h"
#include "composition/CompositionBuilder.h"
#include "composition/FrameCompositor.h"
#include "media/MediaWriter.h"
#include "media/testing/Fixtures.h"
#include "support/Footage.h"
#include "support/PlaybackTimeline.h"
#include "support/ToolRunner.h"
#include "platform/Folders.h"
#include "platform/Processors.h"


#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using brim::bench::makeFootage;
using brim::bench::ToolTime;
using brim::bench::bestTool;
using brim::bench::runTool;
using brim::bench::seconds;
using namespace brim;
using namespace brim::composition;

namespace {

// Builds a clip that starts at `start` on the timeline, lasts `length` seconds and plays at
// `speed`. Every other field keeps its default.
models::Clip clipOf(const fs::path& file, double start, double length, double speed = 1) {
    models::Clip c;
    c.sourceURL = models::Url::fromFilePath(file);
    c.timelineStart = start;
    c.duration = length;
    c.speed = speed;
    return c;
}

// Wraps the clips in one track. The kind defaults to video, and the sound bench passes audio.
models::Track rowOf(std::vector<models::Clip> clips, models::TrackKind kind = models::TrackKind::video) {
    models::Track t;
    t.kind = kind;
    t.name = "Row";
    t.clips = std::move(clips);
    return t;
}

// The best of two runs for one kind of work. `ours` is wall seconds here, and `tool` holds the
// ffmpeg run with the lowest rtime.
struct Figures {
    double ours = 0;
    double oursCpu = 0;  // processor seconds of our best run
    ToolTime tool;
};

// Counts processor time for every thread of this process, so the compositor's worker threads are
// included. Subtracting a reading taken before a run gives that run's processor seconds.
double processorSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

constexpr double kLength = 30;
// 30 s at 30 fps gives 900 frames.
constexpr int kFrames = 900;

Figures benchPictures(const fs::path& folder, const std::string& threads, const fs::path& log) {
    const auto files = brim::bench::playbackFiles(folder);
    const fs::path& landscape = files.landscape;
    const fs::path& portrait = files.portrait;
    const fs::path& logo = files.logo;
    const auto built = brim::bench::playbackTimeline(landscape, portrait, logo, kLength);

    Figures f;
    // Starting at 1e30 makes the first run always count as the best.
    f.ours = 1e30;
    for (int run = 0; run < 2; ++run) {
        // Each run builds its own compositor from the same built composition.
        FrameCompositor compositor(built);
        media::RgbaImage frame;
        FrameOptions options;
        options.readAhead = true;
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = processorSeconds();
        // Frame n is rendered at n/30 s, so the 900 frames cover 0 to about 29.97 s in order, with
        // read-ahead on.
        for (int n = 0; n < kFrames; ++n) compositor.render(n / 30.0, frame, options);
        const double wall = seconds(std::chrono::steady_clock::now() - t0);
        // Processor time is kept only from the faster run, so both figures describe the same run.
        if (wall < f.ours) {
            f.ours = wall;
            f.oursCpu = processorSeconds() - c0;
        }
    }
    const std::string graph = brim::bench::playbackFiltergraph(1080, 1920, kLength);
    // These huge starting values make the first ffmpeg run, compared on rtime, always replace
    // them.
    f.tool = {1e30, 1e30, 0};
    for (int run = 0; run < 2; ++run) {
        // The same thread count goes to decoding, the filter threads and output, so ffmpeg may use
        // as many CPUs as this process.
        const ToolTime t = runTool({"ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-v", "info", "-benchmark", "-threads",
                                    threads, "-i", landscape.string(), "-i", portrait.string(), "-i", logo.string(),
                                    "-filter_threads", threads, "-filter_complex_threads", threads, "-filter_complex", graph,
                                    "-threads", threads, "-f", "null", "-"},
                                   log);
        if (t.rtime < f.tool.rtime) f.tool = t;
    }
    return f;
}

// Mixes three rows that play the tone for 600 s each and a fourth row at 1.5×. The mixer renders
// 10-second blocks, and each side keeps its faster run.
Figures benchSound(const fs::path& folder, const std::string& threads, const fs::path& log, TimeStretch stretch) {
    const fs::path tone = folder / "ten-minutes.m4a";
    // The tone file is made once in the folder and reused by later runs and by the second stretch.
    if (!fs::exists(tone)) media::testing::writeTone(tone, media::testing::Tone{0, 600.0, 1000, 0.25}, 48000, 2);
    BuildRequest sound;
    for (int i = 0; i < 3; ++i) sound.tracks.push_back(rowOf({clipOf(tone, 0, 600)}, models::TrackKind::audio));
    // 400 timeline seconds at 1.5× read 600 s of source, so this row ends where the tone ends. The
    // mix is 600 s long, which is the 600 in the real-time figures.
    sound.tracks.push_back(rowOf({clipOf(tone, 0, 400, 1.5)}, models::TrackKind::audio));
    const auto mixed = std::make_shared<const BuiltComposition>(CompositionBuilder::build(sound));
    Figures f;
    f.ours = 1e30;
    for (int run = 0; run < 2; ++run) {
        AudioMixer mixer(mixed, nullptr, stretch);
        // Holds 10 s of interleaved stereo: kSampleRate × 2 channels × 10 floats.
        std::vector<float> block(static_cast<size_t>(AudioMixer::kSampleRate) * 2 * 10);
        const auto t0 = std::chrono::steady_clock::now();
        for (long long at = 0; at < mixer.frameCount(); at += AudioMixer::kSampleRate * 10) {
            // The last block is shorter when frameCount is not a multiple of 10 s, so n is
            // whichever is smaller: 10 s or the frames left.
            const int n = static_cast<int>(std::min<long long>(AudioMixer::kSampleRate * 10, mixer.frameCount() - at));
            mixer.render(at, n, block.data());
        }
        f.ours = std::min(f.ours, seconds(std::chrono::steady_clock::now() - t0));
    }
    // The fast stretch is compared with atempo, and the high-quality stretch with rubberband.
    const std::string filter = stretch == TimeStretch::fast ? "atempo=1.5" : "rubberband=tempo=1.5";
    f.tool = {1e30, 1e30, 0};
    for (int run = 0; run < 2; ++run) {
        // Here "-t 600" comes before the fourth input, so it limits how much of that input is
        // read. amix with normalize=0 adds the rows without scaling them, duration=longest runs to
        // the end of the longest input, and aformat gives float 48 kHz stereo like the mixer.
        const ToolTime t = runTool({"ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-v", "info", "-benchmark", "-threads",
                                    threads, "-i", tone.string(), "-i", tone.string(), "-i", tone.string(), "-t", "600",
                                    "-i", tone.string(), "-filter_threads", threads, "-filter_complex_threads", threads,
                                    "-filter_complex",
                                    "[3:a]" + filter + "[s];[0:a][1:a][2:a][s]amix=inputs=4:normalize=0:duration=longest,"
                                    "aformat=sample_fmts=flt:sample_rates=48000:channel_layouts=stereo",
                                    "-f", "null", "-"},
                                   log);
        if (t.rtime < f.tool.rtime) f.tool = t;
    }
    return f;
}

void line(const char* what, const Figures& f) {
    // The ratio is our wall time over ffmpeg's rtime, so below 1 means faster here.
    std::printf("%-62s %8.2f s %8.2f s %8.2f s %7.2fx\n", what, f.ours, f.tool.rtime, f.tool.wall, f.ours / f.tool.rtime);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "brimloft-composition-bench";
    // With no second argument everything runs. "pictures" runs only pictures, "sound" runs both
    // stretches, and "fast" runs only atempo. Any other word runs nothing but still prints the
    // table header.
    const std::string only = argc > 2 ? argv[2] : "";
    fs::create_directories(folder);
    platform::setStandardFolders({folder / "Documents", folder / "Caches"});
    const fs::path log = folder / "ffmpeg.log";
    const unsigned cpus = platform::availableCPUs();
    // One thread count, taken from the CPUs this process may use, is passed to every ffmpeg run.
    const std::string threads = std::to_string(cpus);

    std::printf("files in %s (generated on first use), %u CPUs\n", folder.c_str(), cpus);
    std::optional<Figures> pictures, fast, best;
    if (only.empty() || only == "pictures") pictures = benchPictures(folder, threads, log);
    if (only.empty() || only == "sound" || only == "fast") fast = benchSound(folder, threads, log, TimeStretch::fast);
    if (only.empty() || only == "sound") best = benchSound(folder, threads, log, TimeStretch::highQuality);
    std::printf("\n%-62s %10s %10s %10s %8s\n", "work", "BrimLoft", "ffmpeg", "ffmpeg wall", "ratio");
    if (pictures) line("30 s 1080x1920 composition, 900 frames to RGBA", *pictures);
    if (fast) line("four 10-min rows, one at 1.5x pitch kept (atempo), mixed", *fast);
    if (best) line("four 10-min rows, one at 1.5x pitch kept (rubberband), mixed", *best);
    std::printf("\n");
    if (pictures)
        std::printf("pictures: %.1f frames/s here (aim >= 45), ffmpeg %.1f frames/s; processor time %.1f s here, %.1f s "
                    "ffmpeg\n",
                    kFrames / pictures->ours, kFrames / pictures->tool.rtime, pictures->oursCpu, pictures->tool.cpu);
    // 600 s of sound divided by the seconds taken gives the real-time factor. For example, 2 s
    // gives 300x.
    if (fast) std::printf("sound, fast stretch: %.0fx real time here (aim >= 200x), ffmpeg %.0fx\n", 600 / fast->ours, 600 / fast->tool.rtime);
    if (best) std::printf("sound, rubberband: %.0fx real time here, ffmpeg %.0fx\n", 600 / best->ours, 600 / best->tool.rtime);
    std::printf("ratio = BrimLoft / ffmpeg rtime (the tool's own figure, start-up left out)\n");
    return 0;
}
