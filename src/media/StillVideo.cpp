#include "media/StillVideo.h"

#include "media/CacheFiles.h"
#include "media/FileIdentity.h"
#include "media/ImageMedia.h"
#include "media/MediaWriter.h"
#include "media/SingleFlight.h"

#include <QImage>
#include <QPainter>

#include <cstring>

namespace brim::media {

namespace fs = std::filesystem;

struct ImageVideoCache::Flights {
    SingleFlight<fs::path> flight;
};

ImageVideoCache::ImageVideoCache() : flights_(std::make_unique<Flights>()) {}
ImageVideoCache::~ImageVideoCache() = default;

ImageVideoCache& ImageVideoCache::shared() {
    static auto* instance = new ImageVideoCache();  // never destroyed: jobs may outlive static teardown
    return *instance;
}

fs::path ImageVideoCache::cacheDir() { return CacheFiles::stillVideoFolder(); }

fs::path ImageVideoCache::cacheURL(const fs::path& image) { return CacheFiles::stillVideoPath(image); }

int ImageVideoCache::waiters(const fs::path& target) const { return flights_->flight.waiters(target.string()); }

std::optional<fs::path> ImageVideoCache::videoURL(const fs::path& image, std::stop_token joinStop) {
    // Keyed by the final file, whose name carries the image's date: an image
    // edited while its old movie is written gets a job of its own.
    // A still video on disk serves only the bytes its record names.
    const fs::path target = cacheURL(image);
    if (CacheFiles::standsFor(target, FileVersion::checked(image))) return target;
    return flights_->flight.run(target.string(), joinStop, [&] { return generate(image); }).value;
}

std::optional<fs::path> ImageVideoCache::generate(const fs::path& image) {
    const fs::path target = cacheURL(image);
    const FileVersion from = FileVersion::checked(image);
    if (CacheFiles::standsFor(target, from)) return target;
    CacheFiles::forget(target);
    return CacheFiles::recordMadeFrom(write(image, target), from, "the still video");
}

std::optional<fs::path> ImageVideoCache::write(const fs::path& image, const fs::path& target) {

    const auto decoded = ImageMedia::orientedCGImage(image, 3840);
    if (!decoded || decoded->isNull()) return std::nullopt;
    const bool alpha = ImageMedia::hasAlpha(image);
    if (decoded->width() < 2 || decoded->height() < 2) return std::nullopt;
    const int width = decoded->width() & ~1;
    const int height = decoded->height() & ~1;

    // Transparent where the image is (alpha), over opaque black otherwise;
    // the image drawn over the whole frame.
    QImage canvas(width, height, QImage::Format_RGBA8888_Premultiplied);
    canvas.fill(alpha ? Qt::transparent : Qt::black);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, width, height), *decoded);
    }
    const QImage straight = canvas.convertToFormat(QImage::Format_RGBA8888);
    RgbaImage picture;
    picture.resize(width, height);
    for (int y = 0; y < height; ++y) std::memcpy(picture.row(y), straight.constScanLine(y), std::size_t(width) * 4);

    VideoSettings video;
    video.codec = alpha ? VideoCodec::ProRes4444 : VideoCodec::ProRes422;
    video.width = width;
    video.height = height;
    video.frameRate = AVRational{12, 1};
    try {
        // A writer that fails throws: the job ends at once, never waits.
        MediaWriter writer(target, video, std::nullopt, WriterOptions{Container::QuickTime});
        for (int i = 0; i < 6; ++i) writer.writeVideo(picture, i / 12.0);
        return writer.finish();
    } catch (const MediaError&) {
        return std::nullopt;  // the partial file went with the writer
    }
}

}  // namespace brim::media
