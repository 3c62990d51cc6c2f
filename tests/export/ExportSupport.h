#pragma once
// Generated media and helpers for the export tests: a numbered colour-bar
// movie with a beep at picture 30, made once per test executable in a
// temporary folder that also serves as the cache root.
#include "composition/CompositionBuilder.h"
#include "export/Exporter.h"
#include "media/AudioDecoder.h"
#include "media/FrameConverter.h"
#include "media/InputFile.h"
#include "media/VideoDecoder.h"
#include "media/testing/Fixtures.h"
#include "platform/Folders.h"
#include "render/TextRaster.h"
#include "support/TempDir.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>

namespace brim::exporting::testing {

class ExportMedia {
public:
    static ExportMedia& get() {
        static ExportMedia media;
        return media;
    }
    std::filesystem::path dir() const { return dir_.path(); }
    // 64 × 112 colour bars, pictures numbered 0-89 at 30 fps, a 1 kHz tone
    // from 1.0 s to 2.0 s (the flash of picture 30 and the beep together).
    std::filesystem::path bars;
    // Opaque square pictures (1080 pixels, so they fill a canvas's width): mid-grey, and red.
    std::filesystem::path grey;
    std::filesystem::path red;

private:
    ExportMedia() {
        platform::setStandardFolders({dir_ / "Documents", dir_ / "Caches"});
        media::testing::MovieSpec spec;
        spec.frames = 90;
        spec.gopSize = 15;
        spec.tone = media::testing::Tone{1.0, 1.0, 1000, 0.5};
        bars = media::testing::writeMovie(dir_ / "bars.mp4", spec);
        QImage g(1080, 1080, QImage::Format_RGBA8888);
        g.fill(QColor(128, 128, 128));
        grey = dir_ / "grey.png";
        g.save(QString::fromStdString(grey.string()));
        g.fill(QColor(255, 0, 0));
        red = dir_ / "red.png";
        g.save(QString::fromStdString(red.string()));
    }
    brim::testing::TempDir dir_{"brimloft-export-media-"};
};

// A phone's recording as it writes one: numbered colour bars at 30 fps, a key
// picture every half second, a 1 kHz tone throughout, the index first (so a
// file cut short still opens and states its whole length).
inline std::filesystem::path writeRecording(const std::filesystem::path& path, double seconds) {
    media::testing::MovieSpec spec;
    spec.frames = static_cast<int>(std::lround(seconds * 30));
    spec.gopSize = 15;
    spec.tone = media::testing::Tone{0, seconds, 1000, 0.5};
    spec.fastStart = true;
    return media::testing::writeMovie(path, spec);
}

inline models::Clip clipOf(const std::filesystem::path& file, double start, double length, double speed = 1,
                           bool image = false) {
    models::Clip c;
    c.sourceURL = models::Url::fromFilePath(file);
    c.timelineStart = start;
    c.duration = length;
    c.sourceDuration = image ? length : 3;
    c.speed = speed;
    c.isImage = image;
    c.hasAudio = !image;
    return c;
}

inline models::Track rowOf(std::vector<models::Clip> clips) {
    models::Track t;
    t.kind = models::TrackKind::video;
    t.name = "Row";
    t.clips = std::move(clips);
    return t;
}

// A progress callback that does `act` once, at the first report from
// `share` of the way on. By then the export reads its sources: a file cut
// from then on is read on to the cut, as a recording cut while it is
// exported. (Changed before its readers open it, it is no longer the file
// the export was checked and built from, and counts as lost.) The cut must
// lie well past what the readers hold ahead: a second of sound and the
// demuxers' buffers, a few seconds of these small movies.
inline std::function<void(double)> onceExporting(std::function<void()> act, double share = 0.1) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    return [act = std::move(act), done, share](double p) {
        if (p >= share && p > 0 && !done->exchange(true)) act();
    };
}

// An export that must be refused before it makes anything: the refusal's
// sentence (nothing when it exported), and whether anything ran first (the
// SDR copies, the build, a progress report).
struct Refusal {
    std::optional<std::string> message;
    bool anythingRan = false;
};
inline Refusal refusalOf(const ExportRequest& request) {
    Refusal refusal;
    ExporterParts parts;
    parts.ensureSDRCopies = [&](const models::Rows&) { refusal.anythingRan = true; };
    parts.build = [&](const composition::BuildRequest& b) {
        refusal.anythingRan = true;
        return composition::CompositionBuilder::build(b);
    };
    try {
        exportMovie(request, [&](double) { refusal.anythingRan = true; }, {}, parts);
    } catch (const ExportError& e) {
        refusal.message = e.what();
    }
    return refusal;
}

// A rasteriser that draws every text as a solid white block, so pixel checks
// do not depend on fonts.
class BlockRaster : public render::TextRaster {
public:
    int side = 16;
    std::optional<render::TextBitmap> caption(const std::string&, const models::CaptionStyle&, int,
                                              std::optional<models::RGBAColor>) override {
        return block();
    }
    std::optional<render::TextBitmap> overlay(const models::TextOverlay&, int, int) override { return block(); }

private:
    render::TextBitmap block() const {
        render::TextBitmap b;
        b.image = QImage(side, side, QImage::Format_RGBA8888_Premultiplied);
        b.image.fill(Qt::white);
        b.width = b.height = b.textWidth = side;
        return b;
    }
};

// Every picture of a movie, as RGBA with its time.
struct Picture {
    double time;
    media::RgbaImage image;
};
inline std::vector<Picture> readPictures(const std::filesystem::path& movie) {
    std::vector<Picture> out;
    media::VideoDecoder decoder(movie);
    media::FrameConverter converter;
    while (auto f = decoder.next()) {
        Picture p{f->time, {}};
        converter.toRgba(f->frame.get(), 0, p.image);
        out.push_back(std::move(p));
    }
    return out;
}

// A movie's sound, 48 kHz stereo, from its start.
inline std::vector<float> readSound(const std::filesystem::path& movie) {
    std::vector<float> samples;
    media::AudioDecoder decoder(movie, media::AudioOutput::Stereo48kFloat);
    media::AudioChunk chunk;
    while (decoder.next(chunk)) {
        const auto* s = static_cast<const float*>(chunk.data);
        samples.insert(samples.end(), s, s + static_cast<std::size_t>(chunk.frames) * 2);
    }
    return samples;
}

// The loudest sample of stereo `samples` from `from` to `to` seconds.
inline float peakBetween(const std::vector<float>& samples, double from, double to) {
    const auto at = [&](double t) { return std::min(samples.size(), static_cast<std::size_t>(t * 48000) * 2); };
    float peak = 0;
    for (std::size_t i = at(from); i < at(to); ++i) peak = std::max(peak, std::abs(samples[i]));
    return peak;
}

inline int luma(const media::RgbaImage& image, int x, int y) {
    const auto* p = image.at(x, y);
    return (p[0] * 3 + p[1] * 6 + p[2]) / 10;
}

}  // namespace brim::exporting::testing
