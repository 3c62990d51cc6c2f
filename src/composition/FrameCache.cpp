/*
 * Puts every FrameStore access behind one mutex. add closes the previous frame's span, then keeps
 * the frame or marks the kept copy used, and trims to the cap. exact and near look frames up by
 * file and time; the rest clear, filter, resize or report the store.
 */
#include "composition/FrameCache.h"

#include <atomic>
#include <cmath>

namespace brim::composition {

namespace {
constexpr double kEpsilon = FrameStore::kEpsilon;
}  // namespace

std::uint64_t newPictureSerial() {
    // Atomic and pre-incremented, so serials start at 1 and concurrent callers get distinct
    // values.
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

void FrameCache::add(const media::FileVersion& file, const AVFrame* frame, double time, std::uint64_t serial,
                     std::optional<double> previousTime) {
    // A null frame or a non-finite time is ignored before locking.
    if (!frame || !std::isfinite(time)) return;
    const std::size_t size = FrameStore::bytesOf(frame);
    std::lock_guard lock(mutex_);
    // A frame over the cap is refused before anything changes, so its predecessor's span stays
    // open.
    if (size > cap_) return;
    if (previousTime && *previousTime < time) {
        if (FrameStore::Entry* prev = store_.at(file, *previousTime)) prev->end = time;
    }
    // A frame already kept at this time is only marked used; the new one is not cloned and the
    // kept serial stays.
    if (FrameStore::Entry* kept = store_.at(file, time)) {
        store_.use(file, time, *kept);
    } else {
        media::FramePtr ref(av_frame_clone(frame));
        if (!ref) return;  // out of memory: simply not kept
        store_.keep(file, time, std::move(ref), serial, size);
    }
    store_.trim(cap_);
}

std::optional<FrameCache::Hit> FrameCache::exact(const media::FileVersion& file, double time) {
    std::lock_guard lock(mutex_);
    FrameStore::Times* times = store_.timesOf(file);
    if (!times) return std::nullopt;
    // Example: frames at 1.0 (ending 1.04) and 1.04; asking 1.02 finds 1.04, steps back to 1.0 and
    // hits. The epsilon lets a time just under a frame's start match that frame.
    auto it = times->upper_bound(time + kEpsilon);
    if (it == times->begin()) return std::nullopt;
    --it;
    // The last frame of a run has no known end and fails here.
    if (!(it->second.end > time + kEpsilon)) return std::nullopt;
    store_.use(file, it->first, it->second);
    return FrameStore::hit(it->first, it->second);
}

std::optional<FrameCache::Hit> FrameCache::near(const media::FileVersion& file, double time, double before,
                                                double after) {
    std::lock_guard lock(mutex_);
    FrameStore::Times* times = store_.timesOf(file);
    if (!times) return std::nullopt;
    auto best = store_.nearest(file, *times, time, before, after);
    if (best == times->end()) return std::nullopt;
    return FrameStore::hit(best->first, best->second);
}

void FrameCache::clear() {
    std::lock_guard lock(mutex_);
    store_.clear();
}

void FrameCache::keepOnly(const std::function<bool(const media::FileVersion&, double)>& wanted) {
    std::lock_guard lock(mutex_);
    store_.keepOnly(wanted);
}

void FrameCache::setCap(std::size_t capBytes) {
    std::lock_guard lock(mutex_);
    cap_ = capBytes;
    store_.trim(cap_);
}

std::size_t FrameCache::capBytes() const {
    std::lock_guard lock(mutex_);
    return cap_;
}

std::size_t FrameCache::bytes() const {
    std::lock_guard lock(mutex_);
    return store_.bytes();
}

std::size_t FrameCache::frames() const {
    std::lock_guard lock(mutex_);
    return store_.count();
}

std::size_t FrameCache::peakBytes() const {
    std::lock_guard lock(mutex_);
    return store_.peakBytes();
}

}  // namespace brim::composition
