#pragma once
// The bookkeeping both picture caches share: decoded pictures kept by file
// (its path and identity: a file replaced on disk is another file, whose
// pictures are never those of the one before) and presentation time, their
// bytes counted, the least recently used first to go. Not thread-safe: each
// cache holds its own mutex around every call.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "media/FFmpeg.h"
#include "media/FileIdentity.h"

namespace brim::composition {

// A picture handed out by a cache.
struct FrameHit {
    media::FramePtr frame;  // a new reference to the kept picture
    double time = 0;
    std::uint64_t serial = 0;  // as given when it was kept
};

class FrameStore {
public:
    // Frame times come from integer timestamps; this absorbs the rounding of
    // their conversion to seconds.
    static constexpr double kEpsilon = 1e-6;

    struct Entry {
        media::FramePtr frame;
        std::uint64_t serial = 0;
        double end = -1;  // the next frame's time when known, else below the entry's own time
        std::size_t bytes = 0;
        std::uint64_t lastUse = 0;
    };
    using Times = std::map<double, Entry>;

    // The bytes of a picture's buffers (shared buffers counted in full).
    static std::size_t bytesOf(const AVFrame* frame);

    // The pictures kept for `file`, or null.
    Times* timesOf(const media::FileVersion& file);
    // The picture kept at exactly `time`, or null.
    Entry* at(const media::FileVersion& file, double time);
    // Keeps `frame` at `time` unless a picture is kept there already (which
    // stays as it was), and makes the entry the most recently used.
    Entry& keep(const media::FileVersion& file, double time, media::FramePtr frame, std::uint64_t serial,
                std::size_t bytes);
    // Makes the entry of `file` at `time` the most recently used.
    void use(const media::FileVersion& file, double time, Entry& entry);
    // The picture presented nearest to `time` within [time − before,
    // time + after], made the most recently used; end() of `times` when none.
    Times::iterator nearest(const media::FileVersion& file, Times& times, double time, double before, double after);
    // A new reference to the entry's picture; nothing when out of memory.
    static std::optional<FrameHit> hit(double time, const Entry& entry);

    // Drops the least recently used pictures until at most `cap` bytes are
    // kept, then notes the peak.
    void trim(std::size_t cap);
    void clear();
    // Drops the pictures `wanted` refuses (file, time); the peak starts
    // again from what is left.
    void keepOnly(const std::function<bool(const media::FileVersion&, double)>& wanted);

    std::size_t bytes() const { return bytes_; }
    std::size_t count() const { return count_; }
    std::size_t peakBytes() const { return peak_; }

private:
    std::size_t bytes_ = 0;
    std::size_t peak_ = 0;
    std::size_t count_ = 0;
    std::uint64_t clock_ = 0;
    std::map<media::FileVersion, Times> files_;
    // Least recently used first: use count to the entry's file and time.
    std::map<std::uint64_t, std::pair<const media::FileVersion*, double>> byUse_;
};

}  // namespace brim::composition
