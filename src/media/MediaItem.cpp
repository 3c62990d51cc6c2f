/*
 * Holds one probed file's facts and tells its observers after each setter call through changed().
 * The thumbnail is kept only in compressed form, and its decoded copy lives in the shared
 * ThumbnailCache under the thumbnail's key. That key is therefore forgotten from the cache
 * whenever the thumbnail is replaced, handed over or destroyed. Observers sit in a map under ids
 * that only grow, so they are called in the order they were added.
 */
#include "media/MediaItem.h"

#include <utility>

namespace brim::media {

// The id is random at each construction, so two probes of one file never share an id.
MediaItem::MediaItem(std::filesystem::path url, MediaKind kind, double duration, PixelSize naturalSize,
                     float frameRate, bool hasAudio)
    : id_(models::Uuid::random()), url_(std::move(url)), kind_(kind), duration_(duration), naturalSize_(naturalSize),
      frameRate_(frameRate), hasAudio_(hasAudio) {}

void MediaItem::changed() {
    // Copy first: an observer may remove itself.
    auto observers = observers_;
    // Observers are called on the caller's thread. One removed during this loop is still called in
    // this round, since the loop walks the copy.
    for (auto& [id, observer] : observers) observer();
}

// These setters notify even when the value is unchanged; only setMissing skips an unchanged value.
void MediaItem::setDuration(double v) { duration_ = v; changed(); }
void MediaItem::setNaturalSize(PixelSize v) { naturalSize_ = v; changed(); }
void MediaItem::setFrameRate(float v) { frameRate_ = v; changed(); }
void MediaItem::setHasAudio(bool v) { hasAudio_ = v; changed(); }
// Drops the decoded copy from the cache so it is not kept for an item that is gone.
MediaItem::~MediaItem() {
    if (thumbnail_) ThumbnailCache::shared().forget(thumbnail_->key());
}

std::optional<QImage> MediaItem::thumbnail() const {
    if (!thumbnail_) return std::nullopt;
    QImage image = ThumbnailCache::shared().image(*thumbnail_);
    // A null image from the cache is reported as no thumbnail.
    if (image.isNull()) return std::nullopt;
    return image;
}

std::optional<QSize> MediaItem::thumbnailSize() const {
    if (!thumbnail_) return std::nullopt;
    // The size comes from the compressed picture, so nothing is decoded.
    return thumbnail_->size();
}

void MediaItem::setThumbnail(std::optional<QImage> v) {
    if (thumbnail_) ThumbnailCache::shared().forget(thumbnail_->key());
    // An empty argument clears the thumbnail and still notifies.
    thumbnail_ = v ? CompressedThumbnail::from(*v) : std::nullopt;
    changed();
}
// The url, id, observers, observer counter and flattenProgress_ are not copied, so they stay this
// item's own.
void MediaItem::takeFactsOf(MediaItem& fresh) {
    kind_ = fresh.kind_;
    duration_ = fresh.duration_;
    naturalSize_ = fresh.naturalSize_;
    frameRate_ = fresh.frameRate_;
    hasAudio_ = fresh.hasAudio_;
    isHDR_ = fresh.isHDR_;
    needsSDRCopy_ = fresh.needsSDRCopy_;
    identity_ = fresh.identity_;
    bytes_ = fresh.bytes_;
    missing_ = fresh.missing_;
    if (thumbnail_) ThumbnailCache::shared().forget(thumbnail_->key());
    // The fresh item's compressed picture moves here (its decoded copy, if
    // any, stays in the cache under the same key).
    thumbnail_ = std::exchange(fresh.thumbnail_, std::nullopt);
    changed();
}

// Unlike markMissing, this notifies, and only on a real change.
void MediaItem::setMissing(bool v) {
    if (missing_ == v) return;
    missing_ = v;
    changed();
}
void MediaItem::setIsHDR(bool v) { isHDR_ = v; changed(); }
void MediaItem::setNeedsSDRCopy(bool v) { needsSDRCopy_ = v; changed(); }
void MediaItem::setFlattenProgress(std::optional<double> v) { flattenProgress_ = v; changed(); }

MediaItem::ObserverId MediaItem::addObserver(std::function<void()> observer) {
    // Ids start at 1 and are never handed out twice by one item.
    const ObserverId id = nextObserver_++;
    observers_.emplace(id, std::move(observer));
    return id;
}

// An id that is not there is ignored.
void MediaItem::removeObserver(ObserverId id) { observers_.erase(id); }

}  // namespace brim::media
