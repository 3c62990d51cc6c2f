#include "composition/FrameCache.h"

#include <atomic>
#include <cmath>

namespace brim::composition {

namespace {
// Frame times come from integer timestamps; this absorbs the rounding of
// their conversion to seconds.
constexpr double kEpsilon = 1e-6;

std::size_t bytesOf(const AVFrame* f) {
    std::size_t n = 0;
    for (const AVBufferRef* b : f->buf)
        if (b) n += b->size;
    for (int i = 0; i < f->nb_extended_buf; ++i)
        if (f->extended_buf[i]) n += f->extended_buf[i]->size;
    return n;
}
}  // namespace

std::uint64_t newPictureSerial() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

void FrameCache::touch(const std::filesystem::path& file, double time, Entry& e) {
    if (e.lastUse) byUse_.erase(e.lastUse);
    e.lastUse = ++clock_;
    byUse_.emplace(e.lastUse, std::make_pair(&file, time));
}

void FrameCache::add(const std::filesystem::path& file, const AVFrame* frame, double time, std::uint64_t serial,
                     std::optional<double> previousTime) {
    if (!frame || !std::isfinite(time)) return;
    const std::size_t size = bytesOf(frame);
    std::lock_guard lock(mutex_);
    if (size > cap_) return;
    auto fileIt = files_.try_emplace(file).first;
    Times& times = fileIt->second;
    if (previousTime) {
        auto prev = times.find(*previousTime);
        if (prev != times.end() && *previousTime < time) prev->second.end = time;
    }
    auto it = times.find(time);
    if (it == times.end()) {
        media::FramePtr ref(av_frame_clone(frame));
        if (!ref) return;  // out of memory: simply not kept
        Entry e;
        e.frame = std::move(ref);
        e.serial = serial;
        e.bytes = size;
        it = times.emplace(time, std::move(e)).first;
        bytes_ += size;
        ++count_;
    }
    touch(fileIt->first, time, it->second);
    trim();
    if (bytes_ > peak_) peak_ = bytes_;
}

std::optional<FrameCache::Hit> FrameCache::hit(Times::iterator it) {
    Hit h;
    h.frame.reset(av_frame_clone(it->second.frame.get()));
    if (!h.frame) return std::nullopt;
    h.time = it->first;
    h.serial = it->second.serial;
    return h;
}

std::optional<FrameCache::Hit> FrameCache::exact(const std::filesystem::path& file, double time) {
    std::lock_guard lock(mutex_);
    auto fileIt = files_.find(file);
    if (fileIt == files_.end()) return std::nullopt;
    Times& times = fileIt->second;
    auto it = times.upper_bound(time + kEpsilon);
    if (it == times.begin()) return std::nullopt;
    --it;
    if (!(it->second.end > time + kEpsilon)) return std::nullopt;
    touch(fileIt->first, it->first, it->second);
    return hit(it);
}

std::optional<FrameCache::Hit> FrameCache::near(const std::filesystem::path& file, double time, double before,
                                                double after) {
    std::lock_guard lock(mutex_);
    auto fileIt = files_.find(file);
    if (fileIt == files_.end()) return std::nullopt;
    Times& times = fileIt->second;
    const double low = time - std::max(before, 0.0) - kEpsilon, high = time + std::max(after, 0.0) + kEpsilon;
    auto best = times.end();
    for (auto it = times.lower_bound(low); it != times.end() && it->first <= high; ++it) {
        if (best == times.end() || std::abs(it->first - time) < std::abs(best->first - time)) best = it;
    }
    if (best == times.end()) return std::nullopt;
    touch(fileIt->first, best->first, best->second);
    return hit(best);
}

void FrameCache::trim() {
    while (bytes_ > cap_ && !byUse_.empty()) {
        const auto [file, time] = byUse_.begin()->second;
        byUse_.erase(byUse_.begin());
        auto fileIt = files_.find(*file);
        Times& times = fileIt->second;
        auto it = times.find(time);
        // The span of the frame before stays known: `end` is a time.
        bytes_ -= it->second.bytes;
        --count_;
        times.erase(it);
        if (times.empty()) files_.erase(fileIt);
    }
}

void FrameCache::clear() {
    std::lock_guard lock(mutex_);
    files_.clear();
    byUse_.clear();
    bytes_ = count_ = peak_ = 0;
}

void FrameCache::setCap(std::size_t capBytes) {
    std::lock_guard lock(mutex_);
    cap_ = capBytes;
    trim();
}

std::size_t FrameCache::capBytes() const {
    std::lock_guard lock(mutex_);
    return cap_;
}

std::size_t FrameCache::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::size_t FrameCache::frames() const {
    std::lock_guard lock(mutex_);
    return count_;
}

std::size_t FrameCache::peakBytes() const {
    std::lock_guard lock(mutex_);
    return peak_;
}

}  // namespace brim::composition
