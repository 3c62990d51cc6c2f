#pragma once
// Footage whose texture and noise move, so decoding and encoding do real
// work: colour bars with a moving gradient and noise below the top sixth.
// Made once and reused when the file exists, so benchmarks that share a
// folder share their files.
#include "media/MediaWriter.h"
#include "media/testing/Fixtures.h"
#include "models/Clip.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <vector>

namespace brim::bench {

struct FootageSpec {
    int width = 1920;
    int height = 1080;
    int frames = 900;  // at 30 per second
    unsigned seed = 1;
    int gop = 0;             // 0: the encoder's own key-frame interval
    bool withTone = false;   // a 48 kHz stereo tone beside the picture
};

inline std::filesystem::path makeFootage(const std::filesystem::path& path, const FootageSpec& spec) {
    if (std::filesystem::exists(path)) return path;
    media::VideoSettings v;
    v.width = spec.width;
    v.height = spec.height;
    v.preset = "veryfast";
    v.crf = 20;
    v.gopSize = spec.gop;
    std::optional<media::AudioSettings> a;
    if (spec.withTone) a = media::AudioSettings{};
    media::MediaWriter writer(path, v, a);
    media::RgbaImage img;
    img.resize(spec.width, spec.height);
    std::mt19937 random(spec.seed);
    std::vector<uint8_t> noise(static_cast<size_t>(spec.width) * spec.height);
    for (auto& n : noise) n = static_cast<uint8_t>(random() % 24);
    std::vector<float> tone(1600 * 2);
    for (int f = 0; f < spec.frames; ++f) {
        media::testing::drawColourBars(img, f);
        for (int y = spec.height / 6; y < spec.height; ++y) {
            uint8_t* row = img.row(y);
            for (int x = 0; x < spec.width; ++x) {
                const uint8_t n =
                    noise[(static_cast<size_t>(y) * spec.width + x + static_cast<size_t>(f) * 7) % noise.size()];
                for (int c = 0; c < 3; ++c) {
                    const int gradient = ((x + y) / 4 + f * 3 + c * 40) & 0x7f;
                    row[x * 4 + c] = static_cast<uint8_t>(row[x * 4 + c] / 3 + gradient + n);
                }
            }
        }
        writer.writeVideo(img, f / 30.0);
        if (spec.withTone) {
            for (int i = 0; i < 1600; ++i) tone[2 * i] = tone[2 * i + 1] = 0.2f * std::sin((f * 1600 + i) * 0.05f);
            writer.writeAudio(tone.data(), 1600);
        }
    }
    if (!writer.finish()) std::exit(2);
    return path;
}

// A clip of the first `length` seconds of a file, at the timeline's start.
inline models::Clip clipOf(const std::filesystem::path& file, double length) {
    models::Clip c;
    c.sourceURL = models::Url::fromFilePath(file);
    c.duration = length;
    c.sourceDuration = length;
    return c;
}

}  // namespace brim::bench
