#pragma once
// Decoded source frames kept for seeks that come back to them: the preview
// scrubbing back over what it just played or sought costs no decoding.
//
// Frames are kept by file (its path and identity, media::FileVersion) and
// presentation time, as the decoder handed them out (still in the decoder's
// own format). A frame decoded right after another of the same file in one
// run of decoding closes that one's span, so the cache knows which frame is
// on screen from one frame time up to the next and can answer exact seeks;
// the last frame of a run answers only tolerant ones. Memory is counted as
// the bytes of the frames' buffers and never exceeds the cap: the least
// recently used frames go first. Buffers shared by two frames are counted
// twice (an estimate on the safe side).
//
// Any thread may use one cache; calls are serialised by a mutex.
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

// A serial for a decoded picture, never handed out twice in the process:
// conversions of pictures are kept by serial, whichever reader or cache
// hands the picture out.
std::uint64_t newPictureSerial();

class FrameCache {
public:
    static constexpr std::size_t kDefaultCapBytes = std::size_t{256} << 20;

    using Hit = FrameHit;

    explicit FrameCache(std::size_t capBytes = kDefaultCapBytes) : cap_(capBytes) {}
    FrameCache(const FrameCache&) = delete;
    FrameCache& operator=(const FrameCache&) = delete;

    // Keeps a reference to `frame` of `file` (as the composition read it)
    // presented at `time`. When `previousTime` is given, the frame followed
    // the one at that time directly in decoding, which is then known to be
    // on screen until `time`.
    // `serial` identifies the picture (the same picture keeps its serial, so
    // its conversions can be reused). A frame larger than the cap is not kept.
    void add(const media::FileVersion& file, const AVFrame* frame, double time, std::uint64_t serial,
             std::optional<double> previousTime);

    // The frame on screen at `time`: presented at or before it, with the
    // next frame known to come after it.
    std::optional<Hit> exact(const media::FileVersion& file, double time);
    // The frame presented nearest to `time` within [time − before, time + after].
    std::optional<Hit> near(const media::FileVersion& file, double time, double before, double after);

    void clear();
    // Drops the pictures `wanted` refuses (by file and time): a new
    // composition keeps those of the stretches of files it shows.
    void keepOnly(const std::function<bool(const media::FileVersion&, double)>& wanted);
    void setCap(std::size_t capBytes);
    std::size_t capBytes() const;
    std::size_t bytes() const;
    std::size_t frames() const;
    // The largest byte count held since the cache was made (or cleared).
    std::size_t peakBytes() const;

private:
    mutable std::mutex mutex_;
    std::size_t cap_;
    FrameStore store_;
};

}  // namespace brim::composition
