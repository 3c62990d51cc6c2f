/*
 * Keeps small copies of key pictures in a FrameStore behind one mutex. add looks the picture up
 * under the lock, scales the copy outside it, then locks again to recheck the generation and the
 * cap before keeping and trimming. Two threads may therefore scale the same picture, but only the
 * first copy is kept. clear and keepOnly raise generation_, so any add begun before them returns
 * 0. near and touch share FrameStore::nearest, which also refreshes recency.
 */
#include "composition/KeyFrameCache.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

namespace brim::composition {

namespace {

// A copy of `f` of its own, at width × height in its own format; nothing
// when swscale cannot take the format.
media::FramePtr scaledCopy(const AVFrame* f, int width, int height) {
    const auto format = static_cast<AVPixelFormat>(f->format);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    // Hardware and bitstream formats carry no pixel planes on the CPU to copy or scale.
    if (!d || (d->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM))) return nullptr;
    media::FramePtr copy = media::makeFrame();
    copy->format = f->format;
    copy->width = width;
    copy->height = height;
    if (av_frame_get_buffer(copy.get(), 0) < 0) return nullptr;
    if (av_frame_copy_props(copy.get(), f) < 0) return nullptr;
    // An equal size needs no swscale: the planes are copied straight into the fresh buffers.
    if (width == f->width && height == f->height) {
        if (av_frame_copy(copy.get(), f) < 0) return nullptr;
        return copy;
    }
    if (!sws_isSupportedInput(format) || !sws_isSupportedOutput(format)) return nullptr;
    // One thread: the caller is the decoding thread, which stays busy
    // enough; the copy costs a small share of decoding the picture.
    media::SwsPtr sws(sws_getContext(f->width, f->height, format, width, height, format, SWS_BILINEAR, nullptr, nullptr,
                                     nullptr));
    if (!sws) return nullptr;
    // sws_scale returns the height it wrote; anything short of the full height counts as failure.
    if (sws_scale(sws.get(), f->data, f->linesize, 0, f->height, copy->data, copy->linesize) != height) return nullptr;
    return copy;
}

}  // namespace

std::pair<int, int> KeyFrameCache::keptSize(int width, int height) {
    // Sizes below 1 become 1 first. 1920 × 1080 gives k = 0.5 and 960 × 540; 1000 × 333 gives k =
    // 0.96 and 960 × 320.
    width = std::max(width, 1);
    height = std::max(height, 1);
    const int longer = std::max(width, height);
    if (longer <= kMaxSide) return {width, height};
    const double k = static_cast<double>(kMaxSide) / longer;
    return {std::max(1, static_cast<int>(std::lround(width * k))), std::max(1, static_cast<int>(std::lround(height * k)))};
}

std::uint64_t KeyFrameCache::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

std::size_t KeyFrameCache::add(const media::FileVersion& file, const AVFrame* keyFrame, double time,
                               std::uint64_t serial, std::uint64_t generation) {
    if (!keyFrame || !std::isfinite(time) || keyFrame->width <= 0 || keyFrame->height <= 0) return 0;
    {
        std::lock_guard lock(mutex_);
        // A cap of 0 keeps nothing.
        if (generation != generation_ || cap_ == 0) return 0;
        // An exact match skips the scaling: its recency is refreshed and its bytes reported.
        if (FrameStore::Entry* kept = store_.at(file, time)) {
            store_.use(file, time, *kept);
            return kept->bytes;
        }
    }
    const auto [width, height] = keptSize(keyFrame->width, keyFrame->height);
    media::FramePtr copy = scaledCopy(keyFrame, width, height);
    if (!copy) return 0;
    // The serial also rides in the copy's opaque field, which FFmpeg carries over to the clones
    // that hit hands out.
    copy->opaque = reinterpret_cast<void*>(static_cast<std::uintptr_t>(serial));
    const std::size_t size = FrameStore::bytesOf(copy.get());
    std::lock_guard lock(mutex_);
    // A copy larger than the whole cap is refused outright.
    if (generation != generation_ || size > cap_) return 0;
    // Another thread may have kept the same picture meanwhile: that one stays.
    const std::size_t kept = store_.keep(file, time, std::move(copy), serial, size).bytes;
    // The new entry is the most recently used, so with size <= cap the trim drops older pictures
    // before it.
    store_.trim(cap_);
    return kept;
}

std::optional<KeyFrameCache::Hit> KeyFrameCache::near(const media::FileVersion& file, double time, double before,
                                                      double after) {
    std::lock_guard lock(mutex_);
    FrameStore::Times* times = store_.timesOf(file);
    if (!times) return std::nullopt;
    auto it = store_.nearest(file, *times, time, before, after);
    if (it == times->end()) return std::nullopt;
    // Returns nothing when cloning the frame fails, though the entry still counts as used.
    return FrameStore::hit(it->first, it->second);
}

std::size_t KeyFrameCache::touch(const media::FileVersion& file, double time, double before, double after) {
    std::lock_guard lock(mutex_);
    FrameStore::Times* times = store_.timesOf(file);
    if (!times) return 0;
    auto it = store_.nearest(file, *times, time, before, after);
    // No clone is made, so a caller can refresh recency and learn the size without taking a frame
    // reference.
    return it == times->end() ? 0 : it->second.bytes;
}

void KeyFrameCache::clear() {
    std::lock_guard lock(mutex_);
    store_.clear();
    ++generation_;
}

void KeyFrameCache::keepOnly(const std::function<bool(const media::FileVersion&, double)>& wanted) {
    std::lock_guard lock(mutex_);
    store_.keepOnly(wanted);
    ++generation_;  // pictures decoded for the composition before are refused, as after clear()
}

void KeyFrameCache::setCap(std::size_t capBytes) {
    std::lock_guard lock(mutex_);
    cap_ = capBytes;
    // A lowered cap evicts at once, least recently used first.
    store_.trim(cap_);
}

std::size_t KeyFrameCache::capBytes() const {
    std::lock_guard lock(mutex_);
    return cap_;
}

std::size_t KeyFrameCache::bytes() const {
    std::lock_guard lock(mutex_);
    return store_.bytes();
}

std::size_t KeyFrameCache::pictures() const {
    std::lock_guard lock(mutex_);
    return store_.count();
}

std::size_t KeyFrameCache::peakBytes() const {
    std::lock_guard lock(mutex_);
    return store_.peakBytes();
}

}  // namespace brim::composition
