#pragma once
// Generated media for the render tests, made once per test executable in a
// temporary folder that also serves as the cache root (so no derived file of
// the user's is ever found).
#include "composition/AudioMixer.h"
#include "composition/CompositionBuilder.h"
#include "media/FFmpeg.h"
#include "media/testing/Fixtures.h"
#include "platform/Folders.h"
#include "support/TempDir.h"

#include <QColor>
#include <QImage>

#include <cmath>
#include <cstring>
#include <new>
#include <memory>
#include <vector>

namespace brim::composition::testing {

// A mid-grey 4:2:0 picture of its own buffers (what a decoder hands out).
inline media::FramePtr pictureOf(int width, int height) {
    media::FramePtr f = media::makeFrame();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width;
    f->height = height;
    if (av_frame_get_buffer(f.get(), 0) < 0) throw std::bad_alloc();
    for (int plane = 0; plane < 3; ++plane)
        for (int y = 0; y < (plane ? height / 2 : height); ++y)
            std::memset(f->data[plane] + static_cast<std::ptrdiff_t>(y) * f->linesize[plane], 128,
                        static_cast<std::size_t>(plane ? width / 2 : width));
    return f;
}

class RenderMedia {
public:
    static RenderMedia& get() {
        static RenderMedia media;
        return media;
    }

    std::filesystem::path dir() const { return dir_.path(); }
    // 64 × 112 colour bars, frames numbered 0-89 at 30 fps, a 1 kHz tone
    // from 1.0 s to 2.0 s (the flash of picture 30 and the beep together).
    std::filesystem::path bars;
    // The same picture stored turned a quarter (the display matrix turns it back).
    std::filesystem::path turned;
    // The bars with a single key picture (frame 0): every other frame is
    // reached by decoding on from there.
    std::filesystem::path oneKey;
    // A mono 16-bit WAV: silence, then 1 kHz at half scale from 1.0 s to 2.0 s.
    std::filesystem::path tone;
    // A 100 × 100 opaque red picture and a 100 × 100 half-transparent blue one.
    std::filesystem::path red;
    std::filesystem::path blue;

private:
    RenderMedia() {
        platform::setStandardFolders({dir_ / "Documents", dir_ / "Caches"});
        media::testing::MovieSpec spec;
        spec.frames = 90;
        spec.gopSize = 15;
        spec.tone = media::testing::Tone{1.0, 1.0, 1000, 0.5};
        bars = media::testing::writeMovie(dir_ / "bars.mp4", spec);
        spec.tone.reset();
        spec.gopSize = 90;
        oneKey = media::testing::writeMovie(dir_ / "one-key.mp4", spec);
        spec.gopSize = 15;
        spec.displayRotation = 90;
        turned = media::testing::writeMovie(dir_ / "turned.mov", spec);
        tone = media::testing::writeTone(dir_ / "tone.wav", media::testing::Tone{1.0, 1.0, 1000, 0.5}, 48000, 1);
        QImage r(100, 100, QImage::Format_RGBA8888);
        r.fill(QColor(255, 0, 0));
        red = dir_ / "red.png";
        r.save(QString::fromStdString(red.string()));
        QImage b(100, 100, QImage::Format_RGBA8888);
        b.fill(QColor(0, 0, 255, 128));
        blue = dir_ / "blue.png";
        b.save(QString::fromStdString(blue.string()));
    }
    brim::testing::TempDir dir_{"brimloft-composition-"};
};

inline models::Clip clipOf(const std::filesystem::path& file, double start, double length, double sourceStart = 0,
                           double speed = 1) {
    models::Clip c;
    c.sourceURL = models::Url::fromFilePath(file);
    c.timelineStart = start;
    c.duration = length;
    c.sourceStart = sourceStart;
    c.speed = speed;
    return c;
}

inline std::shared_ptr<const BuiltComposition> buildOf(std::vector<models::Track> rows, CanvasSize canvas = {128, 224},
                                                       double minDuration = 0) {
    BuildRequest r;
    for (auto& row : rows) r.tracks.push_back(std::move(row));
    r.canvasSize = canvas;
    r.minDuration = minDuration;
    return std::make_shared<const BuiltComposition>(CompositionBuilder::build(r));
}

inline models::Track rowOf(models::TrackKind kind, std::vector<models::Clip> clips) {
    models::Track t;
    t.kind = kind;
    t.name = "Row";
    t.clips = std::move(clips);
    return t;
}

// Frequency of interleaved stereo samples from the rising zero crossings of
// the left channel between two times.
inline double frequency(const std::vector<float>& s, double from, double to) {
    const auto frameAt = [](double seconds) { return std::llround(seconds * AudioMixer::kSampleRate); };
    int crossings = 0;
    long long first = -1, last = -1;
    for (long long i = frameAt(from) + 1; i < frameAt(to); ++i) {
        if (s[2 * (i - 1)] < 0 && s[2 * i] >= 0) {
            if (first < 0) first = i;
            last = i;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * double(AudioMixer::kSampleRate) / double(last - first) : 0;
}

}  // namespace brim::composition::testing
