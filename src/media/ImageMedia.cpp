#include "media/ImageMedia.h"

#include "media/FileNames.h"
#include "platform/ReadFile.h"

#include <QFile>
#include <QImageReader>
#include <QString>

#include <algorithm>
#include <cmath>

#ifdef BRIMLOFT_HAVE_HEIF
#include <libheif/heif.h>
#endif

namespace brim::media::ImageMedia {

namespace fs = std::filesystem;

const std::set<std::string>& imageExtensions() {
    static const std::set<std::string> kExtensions{"jpg", "jpeg", "png", "heic", "heif", "tiff", "tif", "bmp", "gif"};
    return kExtensions;
}

namespace {

// Qt refuses by default to decode a picture needing more than 128 MB, which
// turns away a 48-megapixel phone photo (8064 x 6048 at four bytes a pixel
// is 195 MB) and an 8000 x 8000 drawing as if they were no pictures at all.
// A cap stays, high enough for such pictures (16384 x 16384), so that a
// forged header still cannot ask for many gigabytes.
constexpr int pictureDecodeLimitMegabytes = 1024;

void allowLargePictures() {
    static const bool raised = [] {
        QImageReader::setAllocationLimit(pictureDecodeLimitMegabytes);
        return true;
    }();
    (void)raised;
}

// The platform's bytes of the path, decoded as Qt decodes file names, so a
// name that is not UTF-8 opens the very file it names.
QString qtPath(const fs::path& path) { return QFile::decodeName(QByteArray::fromStdString(path.native())); }

// The size whose longer side is maxPixel, keeping the shape; unchanged when
// already small enough.
QSize capped(QSize size, std::optional<int> maxPixel) {
    if (!maxPixel || *maxPixel <= 0 || size.isEmpty()) return size;
    const int longer = std::max(size.width(), size.height());
    if (longer <= *maxPixel) return size;
    const double k = static_cast<double>(*maxPixel) / longer;
    return QSize(std::max(1, static_cast<int>(std::lround(size.width() * k))),
                 std::max(1, static_cast<int>(std::lround(size.height() * k))));
}

#ifdef BRIMLOFT_HAVE_HEIF
struct HeifContext {
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    ~HeifContext() {
        if (handle) heif_image_handle_release(handle);
        heif_context_free(context);
    }
    bool open(const fs::path& path) {
        if (!context) return false;
        if (heif_context_read_from_file(context, path.c_str(), nullptr).code != heif_error_Ok) return false;
        return heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok;
    }
};

std::optional<QImage> decodeHeif(const fs::path& path, std::optional<int> maxPixel) {
    HeifContext heif;
    if (!heif.open(path)) return std::nullopt;
    const bool alpha = heif_image_handle_has_alpha_channel(heif.handle);
    heif_image* image = nullptr;
    // libheif applies the stored rotation and mirroring while decoding.
    if (heif_decode_image(heif.handle, &image, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr)
            .code != heif_error_Ok) {
        return std::nullopt;
    }
    const int w = heif_image_get_width(image, heif_channel_interleaved);
    const int h = heif_image_get_height(image, heif_channel_interleaved);
    int stride = 0;
    const uint8_t* data = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    std::optional<QImage> result;
    if (data && w > 0 && h > 0) {
        QImage view(data, w, h, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
        QImage copy = view.copy();
        const QSize target = capped(copy.size(), maxPixel);
        result = target == copy.size() ? copy : copy.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    heif_image_release(image);
    return result;
}

bool isHeif(const fs::path& path) {
    const std::string ext = lowerCaseExtension(path);
    return ext == "heic" || ext == "heif";
}
#endif

}  // namespace

std::optional<QImage> orientedCGImage(const fs::path& path, std::optional<int> maxPixel) {
    // A folder or a pipe named like a picture is never opened.
    if (!platform::isRegularFile(path)) return std::nullopt;
#ifdef BRIMLOFT_HAVE_HEIF
    if (isHeif(path)) return decodeHeif(path, maxPixel);
#endif
    allowLargePictures();
    QImageReader reader(qtPath(path));
    reader.setAutoTransform(true);
    // The cap is on the longer side, which a quarter turn does not change,
    // so the stored size serves to scale before the turn.
    const QSize stored = reader.size();
    if (maxPixel && stored.isValid()) {
        const QSize target = capped(stored, maxPixel);
        if (target != stored) reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    if (maxPixel && !stored.isValid()) {
        const QSize target = capped(image.size(), maxPixel);
        if (target != image.size()) image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

bool hasAlpha(const fs::path& path) {
    if (!platform::isRegularFile(path)) return false;
#ifdef BRIMLOFT_HAVE_HEIF
    if (isHeif(path)) {
        HeifContext heif;
        return heif.open(path) && heif_image_handle_has_alpha_channel(heif.handle);
    }
#endif
    {
        allowLargePictures();
        QImageReader reader(qtPath(path));
        if (reader.canRead()) {
            // Formats whose header states the pixel layout answer without a decode.
            const QImage::Format format = reader.imageFormat();
            if (format != QImage::Format_Invalid) return QImage(1, 1, format).hasAlphaChannel();
        }
    }
    auto image = orientedCGImage(path);
    return image && image->hasAlphaChannel();
}

}  // namespace brim::media::ImageMedia
