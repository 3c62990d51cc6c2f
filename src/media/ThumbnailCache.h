#pragma once
// Media thumbnails, held small. A project may import thousands of files; a
// decoded 320-pixel phone thumbnail is 225 KB, so 2,000 of them would hold
// close to half a gigabyte for pictures of which a screen shows a dozen.
// Each item keeps its thumbnail compressed (JPEG at high quality, PNG when
// it has transparency: a few kilobytes to a few tens), and the decoded
// pictures the panels ask for live in one least-recently-used cache with a
// byte cap, decoded again when asked for after they were dropped.
#include <QByteArray>
#include <QImage>
#include <QSize>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace brim::media {

// One thumbnail as an item holds it: the compressed bytes and the picture's
// size (known without decoding).
class CompressedThumbnail {
public:
    // Compresses `image`; nothing when it is null or cannot be encoded.
    static std::optional<CompressedThumbnail> from(const QImage& image);

    QSize size() const { return size_; }
    std::size_t compressedBytes() const { return static_cast<std::size_t>(bytes_->size()); }
    // Decodes the picture (any thread); a null image when the bytes do not decode.
    QImage decode() const;
    // Identifies this thumbnail in the decoded cache; new for every compression.
    std::uint64_t key() const { return key_; }

private:
    std::shared_ptr<const QByteArray> bytes_;
    QSize size_;
    std::uint64_t key_ = 0;
};

// The decoded pictures, least recently used dropped first once their bytes
// pass the cap. Any thread.
class ThumbnailCache {
public:
    // 48 MB: about 200 decoded phone thumbnails, more rows than any panel shows.
    static constexpr std::size_t kDefaultCapBytes = 48u * 1024u * 1024u;

    static ThumbnailCache& shared();
    explicit ThumbnailCache(std::size_t capBytes = kDefaultCapBytes) : cap_(capBytes) {}

    // The decoded picture of `thumbnail`, from the cache or decoded now.
    QImage image(const CompressedThumbnail& thumbnail);
    // Drops the decoded picture of a thumbnail that no item holds any more.
    void forget(std::uint64_t key);

    std::size_t bytes() const;
    std::size_t count() const;
    std::size_t capBytes() const { return cap_; }

private:
    struct Entry {
        std::uint64_t key;
        QImage image;
    };
    void trimLocked();

    const std::size_t cap_;
    mutable std::mutex mutex_;
    std::list<Entry> order_;  // most recently used first
    std::unordered_map<std::uint64_t, std::list<Entry>::iterator> index_;
    std::size_t bytes_ = 0;
};

}  // namespace brim::media
