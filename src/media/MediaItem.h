#pragma once
// One imported file of a project's media library: what it is, how long it
// plays, its upright size and frame rate, whether it has sound, a small
// thumbnail and whether it needs an SDR copy. Shared by reference between the
// library, the panels and the jobs; never stored in a project (the id is new
// at every probe). Made only by MediaLoader. After the probe hands it out,
// only the main thread writes it.
#include "media/FileDate.h"
#include "media/FileIdentity.h"
#include "media/ThumbnailCache.h"
#include "models/Date.h"
#include "models/MediaKind.h"
#include "models/Uuid.h"

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

namespace brim::media {

using models::MediaKind;

struct PixelSize {
    double width = 0;
    double height = 0;
    bool operator==(const PixelSize&) const = default;
};

class MediaItem {
public:
    MediaItem(std::filesystem::path url, MediaKind kind, double duration, PixelSize naturalSize, float frameRate,
              bool hasAudio);
    ~MediaItem();
    MediaItem(const MediaItem&) = delete;
    MediaItem& operator=(const MediaItem&) = delete;

    const models::Uuid& id() const { return id_; }  // new at every probe
    const std::filesystem::path& url() const { return url_; }
    MediaKind kind() const { return kind_; }

    // Published properties: every setter notifies the observers.
    double duration() const { return duration_; }
    PixelSize naturalSize() const { return naturalSize_; }
    float frameRate() const { return frameRate_; }
    bool hasAudio() const { return hasAudio_; }
    // Decoded on demand through ThumbnailCache::shared(): the item itself
    // keeps only the compressed picture.
    std::optional<QImage> thumbnail() const;
    std::optional<QSize> thumbnailSize() const;
    // What the item holds of its thumbnail: the compressed bytes (0 without one).
    std::size_t thumbnailBytes() const { return thumbnail_ ? thumbnail_->compressedBytes() : 0; }
    // The file is not there or no longer reads as media: not found when the
    // project was opened (nor relinked; such an item knows nothing else of
    // the file), or gone or unreadable when the editor looked again (the
    // item keeps the facts it had). The item keeps its place in the library,
    // so it can be removed.
    bool isMissing() const { return missing_; }
    bool isHDR() const { return isHDR_; }
    bool needsSDRCopy() const { return needsSDRCopy_; }
    std::optional<double> flattenProgress() const { return flattenProgress_; }

    void setDuration(double v);
    void setNaturalSize(PixelSize v);
    void setFrameRate(float v);
    void setHasAudio(bool v);
    void setThumbnail(std::optional<QImage> v);
    void setIsHDR(bool v);
    void setNeedsSDRCopy(bool v);
    void setFlattenProgress(std::optional<double> v);
    // MediaLoader::missing marks an item before handing it out; the editor's
    // check of the files marks an item whose file went, and clears the mark
    // when the file reads again.
    void markMissing() { missing_ = true; }
    void setMissing(bool v);

    // The file's creation time; Date::distantPast() when it cannot be read.
    models::Date fileDate() const { return media::fileDate(url_); }

    // The file as the probe found it, before reading it (none for a missing
    // item): when the file's identity is no longer this, the facts above
    // may be stale and the file is probed again.
    const std::optional<FileIdentity>& identity() const { return identity_; }
    void setIdentity(std::optional<FileIdentity> v) { identity_ = v; }
    // The print of the bytes the probe read (none when it could not be
    // taken): a file whose identity moved on with these bytes (touched, its
    // rights changed, an identical copy put there) is the same file.
    const std::optional<ContentPrint>& bytes() const { return bytes_; }
    void setBytes(std::optional<ContentPrint> v) { bytes_ = v; }
    // Takes every fact of `fresh`, a new probe of the same file (kind,
    // duration, size, rate, sound, thumbnail, colour, identity, bytes, and that it
    // is not missing), keeping this item's id, observers and copy progress;
    // observers hear it once.
    void takeFactsOf(MediaItem& fresh);

    // Observers are called after each published change, on the writer's thread.
    using ObserverId = std::uint64_t;
    ObserverId addObserver(std::function<void()> observer);
    void removeObserver(ObserverId id);

private:
    void changed();

    models::Uuid id_;
    std::filesystem::path url_;
    MediaKind kind_;
    double duration_;
    PixelSize naturalSize_;
    float frameRate_;
    bool hasAudio_;
    std::optional<CompressedThumbnail> thumbnail_;
    bool missing_ = false;
    bool isHDR_ = false;
    bool needsSDRCopy_ = false;
    std::optional<FileIdentity> identity_;
    std::optional<ContentPrint> bytes_;
    std::optional<double> flattenProgress_;
    std::map<ObserverId, std::function<void()>> observers_;
    ObserverId nextObserver_ = 1;
};

}  // namespace brim::media
