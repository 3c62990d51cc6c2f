// Scans a 10-minute 48 kHz stereo track the way the meter and levelling do
// (the file built as a clip on one row, its sound rendered by the audio mixer
// and fed to the accumulator) and prints the time beside the ffmpeg tool's
// `-af ebur128=peak=true` on the same file in the same run, with both
// integrated loudness readings (they should agree within 0.1 LU: the
// programme's two channels differ, so the dual-mono rule does not apply).
// The accumulator alone is timed too.
// Usage: loudness_bench [folder for the generated files]
#include "audio/Loudness.h"
#include "audio/LoudnessLevelling.h"
#include "media/MediaWriter.h"
#include "platform/Folders.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace brim;

namespace {

constexpr int kRate = 48000;
constexpr int kSeconds = 600;

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Programme material: noise shaped differently on each side, its level
// moving every few seconds (with quiet passages the relative gate drops)
// and a tone underneath.
std::vector<float> programme() {
    std::vector<float> out(static_cast<std::size_t>(kRate) * kSeconds * 2);
    std::mt19937 random(7);
    std::normal_distribution<double> gauss(0, 1);
    double lowL = 0, lowR = 0, level = 0.2;
    for (std::size_t n = 0; n < out.size() / 2; ++n) {
        if (n % (kRate * 3) == 0) level = std::pow(10, (-30 + 25 * (random() % 1000) / 1000.0) / 20);
        lowL = 0.95 * lowL + 0.05 * gauss(random);
        const double white = gauss(random);
        lowR = 0.5 * lowR + 0.5 * white;
        const double tone = 0.05 * std::sin(2 * M_PI * 220 * static_cast<double>(n) / kRate);
        out[2 * n] = static_cast<float>(level * lowL * 1.5 + tone);
        out[2 * n + 1] = static_cast<float>(level * (white - lowR) * 0.7 + tone);
    }
    return out;
}

fs::path writeProgramme(const fs::path& path, const std::vector<float>& samples, media::AudioCodec codec) {
    if (fs::exists(path)) return path;
    media::AudioSettings a;
    a.codec = codec;
    a.sampleRate = kRate;
    a.channels = 2;
    if (codec == media::AudioCodec::AAC) a.bitRate = 256000;
    media::MediaWriter writer(path, std::nullopt, a);
    for (std::size_t at = 0; at < samples.size() / 2; at += kRate)
        writer.writeAudio(samples.data() + 2 * at, kRate);
    writer.finish();
    return path;
}

struct ToolRun {
    double wall = 0;
    double integrated = NAN;
    double truePeak = NAN;
};

ToolRun runFFmpeg(const fs::path& file, const fs::path& log) {
    std::vector<std::string> args{"ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-v", "info", "-i", file.string(),
                                  "-af", "ebur128=peak=true", "-f", "null", "-"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const auto t0 = std::chrono::steady_clock::now();
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start ffmpeg\n");
        std::exit(2);
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    ToolRun run;
    run.wall = seconds(std::chrono::steady_clock::now() - t0);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    // The summary at the end: "I:   -23.0 LUFS" ... "Peak:   -1.2 dBFS".
    const auto summary = s.rfind("Summary:");
    if (summary != std::string::npos) {
        if (auto i = s.find("I:", summary); i != std::string::npos) run.integrated = std::atof(s.c_str() + i + 2);
        if (auto p = s.find("Peak:", summary); p != std::string::npos) run.truePeak = std::atof(s.c_str() + p + 5);
    }
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "brimloft-loudness-bench";
    fs::create_directories(folder);
    platform::setStandardFolders({folder / "Documents", folder / "Caches"});
    std::printf("generating 10 minutes of stereo programme in %s ...\n", folder.c_str());
    const auto samples = programme();
    const fs::path wav = writeProgramme(folder / "programme.wav", samples, media::AudioCodec::PCM16);
    const fs::path m4a = writeProgramme(folder / "programme.m4a", samples, media::AudioCodec::AAC);

    {
        const auto t0 = std::chrono::steady_clock::now();
        audio::LoudnessAccumulator accumulator(kRate);
        accumulator.feed(samples.data(), static_cast<long long>(samples.size() / 2));
        const auto scan = accumulator.finish(kSeconds);
        const double t = seconds(std::chrono::steady_clock::now() - t0);
        std::printf("\naccumulator alone, 10 min in memory: %.3f s (%.0fx real time), %.2f LUFS, TP %.2f dBTP\n", t,
                    kSeconds / t, scan.integratedLUFS, scan.truePeakDB);
    }

    std::printf("\n%-34s %10s %10s %7s %11s %11s %9s %9s\n", "file", "BrimLoft", "ffmpeg", "ratio", "I here", "I ffmpeg",
                "TP here", "TP ffmpeg");
    for (const auto& file : {wav, m4a}) {
        models::Clip clip;
        clip.sourceURL = models::Url::fromFilePath(file);
        clip.name = file.stem().string();
        clip.duration = clip.sourceDuration = kSeconds;
        const auto t0 = std::chrono::steady_clock::now();
        const auto measured = audio::Levelling::measureClip(clip, models::AspectRatio::vertical);
        const double ours = seconds(std::chrono::steady_clock::now() - t0);
        const auto tool = runFFmpeg(file, folder / "ffmpeg.log");
        std::printf("%-34s %9.2fs %9.2fs %6.2fx %11.2f %11.2f %9.2f %9.2f\n", file.filename().c_str(), ours, tool.wall,
                    tool.wall / ours, measured ? measured->lufs : NAN, tool.integrated,
                    measured ? measured->truePeakDB : NAN, tool.truePeak);
    }
    std::printf("\nratio = ffmpeg time / BrimLoft time (aim >= 2x). Integrated loudness should agree within 0.1 LU.\n");
    return 0;
}
