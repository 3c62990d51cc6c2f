#include "media/MediaItem.h"

#include <fcntl.h>
#include <random>
#include <sys/stat.h>

namespace brim::media {

std::string makeUuidString() {
    thread_local std::mt19937_64 generator{[] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }()};
    uint8_t bytes[16];
    for (int i = 0; i < 16; i += 8) {
        uint64_t v = generator();
        for (int j = 0; j < 8; ++j) bytes[i + j] = static_cast<uint8_t>(v >> (8 * j));
    }
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0xf];
    }
    return out;
}

MediaItem::MediaItem(std::filesystem::path url, MediaKind kind, double duration, PixelSize naturalSize,
                     float frameRate, bool hasAudio)
    : id_(makeUuidString()), url_(std::move(url)), kind_(kind), duration_(duration), naturalSize_(naturalSize),
      frameRate_(frameRate), hasAudio_(hasAudio) {}

void MediaItem::changed() {
    // Copy first: an observer may remove itself.
    auto observers = observers_;
    for (auto& [id, observer] : observers) observer();
}

void MediaItem::setDuration(double v) { duration_ = v; changed(); }
void MediaItem::setNaturalSize(PixelSize v) { naturalSize_ = v; changed(); }
void MediaItem::setFrameRate(float v) { frameRate_ = v; changed(); }
void MediaItem::setHasAudio(bool v) { hasAudio_ = v; changed(); }
void MediaItem::setThumbnail(std::optional<QImage> v) { thumbnail_ = std::move(v); changed(); }
void MediaItem::setIsHDR(bool v) { isHDR_ = v; changed(); }
void MediaItem::setNeedsSDRCopy(bool v) { needsSDRCopy_ = v; changed(); }
void MediaItem::setFlattenProgress(std::optional<double> v) { flattenProgress_ = v; changed(); }

MediaItem::ObserverId MediaItem::addObserver(std::function<void()> observer) {
    const ObserverId id = nextObserver_++;
    observers_.emplace(id, std::move(observer));
    return id;
}

void MediaItem::removeObserver(ObserverId id) { observers_.erase(id); }

std::chrono::system_clock::time_point MediaItem::fileDate() const {
    struct statx st {};
    if (::statx(AT_FDCWD, url_.c_str(), 0, STATX_BTIME, &st) != 0 || !(st.stx_mask & STATX_BTIME)) {
        return distantPast();
    }
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(st.stx_btime.tv_sec) +
                                                                         std::chrono::nanoseconds(st.stx_btime.tv_nsec)));
}

}  // namespace brim::media
