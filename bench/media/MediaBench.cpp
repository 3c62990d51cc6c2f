// Compares this layer with the ffmpeg command-line tool doing the same work on
// the same generated files:
//   - waveform extraction of a 10-minute AAC track vs `ffmpeg -i f -f null -`
//   - sequential decoding of 1080 × 1920 H.264 to RGBA vs
//     `ffmpeg -i f -pix_fmt rgba -f null -`
//   - the length of an hour of sound whose container states none or only a
//     guess (raw AAC, MP3 without its Xing header: every packet read, none
//     decoded, then the last seconds decoded) vs
//     `ffmpeg -i f -map 0 -c copy -f null -` (every packet read once); and,
//     for scale, the same for an hour of AAC in MPEG-4, whose length is
//     stated (nothing read), and in fragments of a second each, as a
//     recorder writes it (opening reads every fragment's index; a whole
//     file is then not read, one cut short decoded near its cut)
// Each figure is the best of several runs. The tool's figure is its own
// "rtime" (-benchmark), which leaves out process start-up, and its wall time.
// Usage: media_bench [folder for the generated files]
#include "media/FileEnds.h"
#include "media/InputFile.h"
#include "media/MediaWriter.h"
#include "media/VideoDecoder.h"
#include "media/Waveform.h"
#include "media/testing/Fixtures.h"
#include "support/ToolRunner.h"


#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using brim::bench::ToolTime;
using brim::bench::bestTool;
using brim::bench::runTool;
using brim::bench::seconds;
using namespace brim::media;

namespace {

template <typename F>
double bestOf(int runs, F&& work) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        work();
        best = std::min(best, seconds(std::chrono::steady_clock::now() - t0));
    }
    return best;
}

// 1080 × 1920 footage with texture that moves, so decoding does real work.
fs::path makePortraitFootage(const fs::path& path, int frames) {
    if (fs::exists(path)) return path;
    VideoSettings v;
    v.width = 1080;
    v.height = 1920;
    v.preset = "veryfast";
    v.crf = 20;
    MediaWriter writer(path, v, std::nullopt);
    RgbaImage img;
    img.resize(1080, 1920);
    std::mt19937 random(7);
    std::vector<uint8_t> noise(static_cast<size_t>(1080) * 1920);
    for (auto& n : noise) n = static_cast<uint8_t>(random() % 24);
    for (int f = 0; f < frames; ++f) {
        testing::drawColourBars(img, f);
        // Below the frame-number band: the bars dimmed, a moving gradient
        // and moving noise.
        for (int y = 300; y < 1920; ++y) {
            uint8_t* row = img.row(y);
            for (int x = 0; x < 1080; ++x) {
                const uint8_t n = noise[(static_cast<size_t>(y) * 1080 + x + static_cast<size_t>(f) * 7) % noise.size()];
                for (int c = 0; c < 3; ++c) {
                    const int gradient = ((x + y) / 4 + f * 3 + c * 40) & 0x7f;
                    row[x * 4 + c] = static_cast<uint8_t>(row[x * 4 + c] / 3 + gradient + n);
                }
            }
        }
        writer.writeVideo(img, f / 30.0);
    }
    if (!writer.finish()) std::exit(2);
    return path;
}

// An hour of sound in a container without an index, made by joining a
// minute of it 60 times byte by byte (the container has no header that
// would say otherwise: ADTS, and MP3 written without ID3 or Xing headers).
fs::path anHourOf(const fs::path& path) {
    if (fs::exists(path)) return path;
    const fs::path minute = path.parent_path() / ("minute." + path.extension().string().substr(1));
    testing::CodedSound sound;
    sound.encoder = path.extension() == ".mp3" ? "libmp3lame" : "aac";
    sound.seconds = 60;
    sound.shape = [](double t) { return 0.5 * std::sin(2 * 3.14159265358979 * 440 * t); };
    if (path.extension() == ".mp3") sound.muxerOptions = {{"write_xing", "0"}, {"id3v2_version", "0"}};
    testing::writeCodedSound(minute, sound);
    std::ifstream in(minute, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 60; ++i) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The length the import takes, measured afresh (no version given: nothing
// remembered between runs), the file opened as the import opens it.
double heldLengthOf(const fs::path& file) {
    InputFile opened(file);
    return fileEnds(opened, FileVersion{file, std::nullopt, std::nullopt}).length;
}

void line(const char* what, double ours, const ToolTime& tool, const char* aim) {
    std::printf("%-46s %9.3f s %9.3f s %9.3f s %7.2fx   (aim %s)\n", what, ours, tool.rtime, tool.wall, ours / tool.rtime, aim);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "brimloft-media-bench";
    fs::create_directories(folder);
    const fs::path log = folder / "ffmpeg.log";
    const int runs = 3;

    std::printf("generating files in %s ...\n", folder.c_str());
    const fs::path track = folder / "ten-minutes.m4a";
    if (!fs::exists(track)) testing::writeTone(track, testing::Tone{0, 600.0, 1000, 0.5}, 48000, 2);
    const fs::path footage = makePortraitFootage(folder / "portrait-1080x1920.mp4", 300);

    std::printf("\n%-46s %11s %11s %11s %8s\n", "work", "BrimLoft", "ffmpeg", "ffmpeg wall", "ratio");

    size_t slices = 0;
    const double wave = bestOf(runs, [&] {
        auto env = Waveform::extract(track);
        slices = env ? env->size() : 0;
    });
    const ToolTime waveTool =
        bestTool(runs, {"ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-v", "info", "-benchmark", "-i", track.string(), "-f", "null", "-"}, log);
    line("waveform of 10-min AAC vs decode to null", wave, waveTool, "<= 1.2x");

    int frames = 0;
    const double decode = bestOf(runs, [&] {
        VideoDecoder d(footage);
        RgbaImage img;
        frames = 0;
        while (auto f = d.next()) {
            d.toRgba(*f, img);
            ++frames;
        }
    });
    const ToolTime decodeTool = bestTool(
        runs,
        {"ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-v", "info", "-benchmark", "-i", footage.string(), "-pix_fmt", "rgba", "-f", "null", "-"},
        log);
    line("1080x1920 H.264 to RGBA, sequential", decode, decodeTool, "<= 1.1x");

    const fs::path inMpeg4 = folder / "an-hour.m4a";
    if (!fs::exists(inMpeg4)) testing::writeTone(inMpeg4, testing::Tone{0, 3600.0, 1000, 0.5}, 48000, 2);
    const fs::path fragments = folder / "an-hour-in-fragments.m4a";
    const fs::path cut = folder / "an-hour-in-fragments-cut.m4a";
    if (!fs::exists(cut)) {
        testing::writeFragmented(fragments, {inMpeg4},
                                 {{"movflags", "frag_keyframe+empty_moov"}, {"frag_duration", "1000000"}});
        fs::copy_file(fragments, cut, fs::copy_options::overwrite_existing);
        fs::resize_file(cut, fs::file_size(cut) * 9 / 10);
    }
    for (const char* name :
         {"an-hour.aac", "an-hour.mp3", "an-hour.m4a", "an-hour-in-fragments.m4a", "an-hour-in-fragments-cut.m4a"}) {
        const fs::path hour = std::string(name).ends_with(".m4a") ? folder / name : anHourOf(folder / name);
        double length = 0;
        const double ours = bestOf(runs, [&] { length = heldLengthOf(hour); });
        const ToolTime tool = bestTool(runs,
                                       {"ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-v", "info", "-benchmark",
                                        "-i", hour.string(), "-map", "0", "-c", "copy", "-f", "null", "-"},
                                       log);
        const std::string what = std::string("length of ") + name + " (" + std::to_string(std::lround(length)) + " s)";
        line(what.c_str(), ours, tool, "<= 2x");
    }

    std::printf("\n(%zu slices; %d frames, %.0f frames/s here)\n", slices, frames, frames / decode);
    std::printf("ratio = BrimLoft / ffmpeg rtime (the tool's own figure, start-up left out)\n");
    return 0;
}
