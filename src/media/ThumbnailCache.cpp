#include "media/ThumbnailCache.h"

#include <QBuffer>

#include <atomic>

namespace brim::media {

namespace {
std::atomic<std::uint64_t> nextKey{1};

std::size_t imageBytes(const QImage& image) { return static_cast<std::size_t>(image.sizeInBytes()); }

// Decoded footage comes in formats with an alpha channel that is opaque
// everywhere; only a picture that is really see-through needs PNG.
bool seeThrough(const QImage& image) {
    if (!image.hasAlphaChannel()) return false;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(line[x]) != 255) return true;
    }
    return false;
}
}  // namespace

std::optional<CompressedThumbnail> CompressedThumbnail::from(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Transparency survives only in PNG; footage and opaque stills lose
    // nothing a thumbnail shows at quality 92.
    const bool written = seeThrough(image) ? image.save(&buffer, "PNG")
                                           : image.convertToFormat(QImage::Format_RGB888).save(&buffer, "JPG", 92);
    if (!written || bytes.isEmpty()) return std::nullopt;
    CompressedThumbnail thumbnail;
    thumbnail.bytes_ = std::make_shared<const QByteArray>(std::move(bytes));
    thumbnail.size_ = image.size();
    thumbnail.key_ = nextKey.fetch_add(1);
    return thumbnail;
}

QImage CompressedThumbnail::decode() const {
    QImage image;
    if (bytes_) image.loadFromData(*bytes_);
    return image;
}

ThumbnailCache& ThumbnailCache::shared() {
    static ThumbnailCache cache;
    return cache;
}

QImage ThumbnailCache::image(const CompressedThumbnail& thumbnail) {
    {
        std::lock_guard lock(mutex_);
        if (auto found = index_.find(thumbnail.key()); found != index_.end()) {
            order_.splice(order_.begin(), order_, found->second);
            return found->second->image;
        }
    }
    // Decoded outside the lock: two threads asking at once both decode, and
    // the second insert finds the first.
    QImage decoded = thumbnail.decode();
    if (decoded.isNull()) return decoded;
    std::lock_guard lock(mutex_);
    if (auto found = index_.find(thumbnail.key()); found != index_.end()) return found->second->image;
    order_.push_front({thumbnail.key(), decoded});
    index_.emplace(thumbnail.key(), order_.begin());
    bytes_ += imageBytes(decoded);
    trimLocked();
    return decoded;
}

void ThumbnailCache::forget(std::uint64_t key) {
    std::lock_guard lock(mutex_);
    auto found = index_.find(key);
    if (found == index_.end()) return;
    bytes_ -= imageBytes(found->second->image);
    order_.erase(found->second);
    index_.erase(found);
}

void ThumbnailCache::trimLocked() {
    // The picture just asked for stays even when it alone passes the cap.
    while (bytes_ > cap_ && order_.size() > 1) {
        const Entry& last = order_.back();
        bytes_ -= imageBytes(last.image);
        index_.erase(last.key);
        order_.pop_back();
    }
}

std::size_t ThumbnailCache::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::size_t ThumbnailCache::count() const {
    std::lock_guard lock(mutex_);
    return order_.size();
}

}  // namespace brim::media
