#pragma once
// Key-frame pictures of the sources, kept small, so that a scrub target far
// from anything decoded shows a picture for the price of a look-up.
//
// A key frame decodes alone (one picture, nothing before it), so it is what
// a quick picture shows when no decoded frame lies near the target. The
// cache keeps a copy of each key picture handed to it, scaled down so that
// its longer side is at most `kMaxSide` pixels (in the decoder's own
// format): enough for the picture shown while the playhead moves, which the
// exact frame replaces once it rests. Pictures are kept by file (its path
// and identity) and presentation time; memory is counted as the bytes of
// the copies and never exceeds the cap, the least recently used going first.
//
// Any thread may use one cache; calls are serialised by a mutex, and the
// scaling runs outside it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "composition/FrameStore.h"
#include "media/FFmpeg.h"
#include "media/FileIdentity.h"

namespace brim::composition {

class KeyFrameCache {
public:
    static constexpr std::size_t kDefaultCapBytes = std::size_t{48} << 20;
    // The longer side of a kept picture, at most (a 1080p key frame keeps
    // 960 × 540: about 0.8 MB in 4:2:0).
    static constexpr int kMaxSide = 960;

    using Hit = FrameHit;

    explicit KeyFrameCache(std::size_t capBytes = kDefaultCapBytes) : cap_(capBytes) {}
    KeyFrameCache(const KeyFrameCache&) = delete;
    KeyFrameCache& operator=(const KeyFrameCache&) = delete;

    // Keeps a scaled copy of `keyFrame`, the key picture of `file` presented
    // at `time`; `serial` names the copy (for conversions kept by serial).
    // Not kept when the cache was cleared since `generation` was read (a
    // picture of a composition replaced meanwhile), when the copy would not
    // fit under the cap, or when the picture cannot be scaled (hardware or
    // unknown formats). The number of bytes the copy takes when kept.
    std::size_t add(const media::FileVersion& file, const AVFrame* keyFrame, double time, std::uint64_t serial,
                    std::uint64_t generation);
    // Counts as cleared by clear(): read it before decoding a picture to add.
    std::uint64_t generation() const;

    // The kept picture presented nearest to `time` within
    // [time − before, time + after]; it becomes the most recently used.
    std::optional<Hit> near(const media::FileVersion& file, double time, double before, double after);
    // The bytes of the kept picture within that window nearest to `time`,
    // made the most recently used, without a reference to it; 0 when none.
    std::size_t touch(const media::FileVersion& file, double time, double before, double after);

    void clear();
    // Drops the pictures `wanted` refuses (by file and time): a new
    // composition keeps those of the stretches of files it shows.
    void keepOnly(const std::function<bool(const media::FileVersion&, double)>& wanted);
    void setCap(std::size_t capBytes);
    std::size_t capBytes() const;
    std::size_t bytes() const;
    std::size_t pictures() const;
    // The largest byte count held since the cache was made (or cleared).
    std::size_t peakBytes() const;

    // The size a picture of width × height is kept at (longer side at most
    // kMaxSide, proportions kept, at least 1 × 1).
    static std::pair<int, int> keptSize(int width, int height);

private:
    mutable std::mutex mutex_;
    std::size_t cap_;
    std::uint64_t generation_ = 0;
    FrameStore store_;
};

}  // namespace brim::composition
