#include "composition/KeyFrameCache.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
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

// A copy of `f` of its own, at width × height in its own format; nothing
// when swscale cannot take the format.
media::FramePtr scaledCopy(const AVFrame* f, int width, int height) {
    const auto format = static_cast<AVPixelFormat>(f->format);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (!d || (d->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM))) return nullptr;
    media::FramePtr copy = media::makeFrame();
    copy->format = f->format;
    copy->width = width;
    copy->height = height;
    if (av_frame_get_buffer(copy.get(), 0) < 0) return nullptr;
    if (av_frame_copy_props(copy.get(), f) < 0) return nullptr;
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
    if (sws_scale(sws.get(), f->data, f->linesize, 0, f->height, copy->data, copy->linesize) != height) return nullptr;
    return copy;
}

}  // namespace

std::pair<int, int> KeyFrameCache::keptSize(int width, int height) {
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

std::size_t KeyFrameCache::add(const std::filesystem::path& file, const AVFrame* keyFrame, double time,
                               std::uint64_t serial, std::uint64_t generation) {
    if (!keyFrame || !std::isfinite(time) || keyFrame->width <= 0 || keyFrame->height <= 0) return 0;
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_ || cap_ == 0) return 0;
        auto fileIt = files_.find(file);
        if (fileIt != files_.end()) {
            auto it = fileIt->second.find(time);
            if (it != fileIt->second.end()) {
                use(fileIt->first, time, it->second);
                return it->second.bytes;
            }
        }
    }
    const auto [width, height] = keptSize(keyFrame->width, keyFrame->height);
    media::FramePtr copy = scaledCopy(keyFrame, width, height);
    if (!copy) return 0;
    copy->opaque = reinterpret_cast<void*>(static_cast<std::uintptr_t>(serial));
    const std::size_t size = bytesOf(copy.get());
    std::lock_guard lock(mutex_);
    if (generation != generation_ || size > cap_) return 0;
    auto fileIt = files_.try_emplace(file).first;
    auto [it, added] = fileIt->second.try_emplace(time);
    if (added) {
        it->second.frame = std::move(copy);
        it->second.serial = serial;
        it->second.bytes = size;
        bytes_ += size;
        ++count_;
    }
    use(fileIt->first, time, it->second);
    const std::size_t kept = it->second.bytes;
    trim();
    peak_ = std::max(peak_, bytes_);
    return kept;
}

KeyFrameCache::Times::iterator KeyFrameCache::nearest(Times& times, double time, double before, double after) {
    const double low = time - std::max(before, 0.0) - kEpsilon, high = time + std::max(after, 0.0) + kEpsilon;
    auto best = times.end();
    for (auto it = times.lower_bound(low); it != times.end() && it->first <= high; ++it)
        if (best == times.end() || std::abs(it->first - time) < std::abs(best->first - time)) best = it;
    return best;
}

std::optional<KeyFrameCache::Hit> KeyFrameCache::near(const std::filesystem::path& file, double time, double before,
                                                      double after) {
    std::lock_guard lock(mutex_);
    auto fileIt = files_.find(file);
    if (fileIt == files_.end()) return std::nullopt;
    auto it = nearest(fileIt->second, time, before, after);
    if (it == fileIt->second.end()) return std::nullopt;
    use(fileIt->first, it->first, it->second);
    Hit h;
    h.frame.reset(av_frame_clone(it->second.frame.get()));
    if (!h.frame) return std::nullopt;
    h.time = it->first;
    h.serial = it->second.serial;
    return h;
}

std::size_t KeyFrameCache::touch(const std::filesystem::path& file, double time, double before, double after) {
    std::lock_guard lock(mutex_);
    auto fileIt = files_.find(file);
    if (fileIt == files_.end()) return 0;
    auto it = nearest(fileIt->second, time, before, after);
    if (it == fileIt->second.end()) return 0;
    use(fileIt->first, it->first, it->second);
    return it->second.bytes;
}

void KeyFrameCache::use(const std::filesystem::path& file, double time, Entry& e) {
    if (e.lastUse) byUse_.erase(e.lastUse);
    e.lastUse = ++clock_;
    byUse_.emplace(e.lastUse, std::make_pair(&file, time));
}

void KeyFrameCache::trim() {
    while (bytes_ > cap_ && !byUse_.empty()) {
        const auto [file, time] = byUse_.begin()->second;
        byUse_.erase(byUse_.begin());
        auto fileIt = files_.find(*file);
        Times& times = fileIt->second;
        auto it = times.find(time);
        bytes_ -= it->second.bytes;
        --count_;
        times.erase(it);
        if (times.empty()) files_.erase(fileIt);
    }
}

void KeyFrameCache::clear() {
    std::lock_guard lock(mutex_);
    files_.clear();
    byUse_.clear();
    bytes_ = count_ = peak_ = 0;
    ++generation_;
}

void KeyFrameCache::setCap(std::size_t capBytes) {
    std::lock_guard lock(mutex_);
    cap_ = capBytes;
    trim();
}

std::size_t KeyFrameCache::capBytes() const {
    std::lock_guard lock(mutex_);
    return cap_;
}

std::size_t KeyFrameCache::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::size_t KeyFrameCache::pictures() const {
    std::lock_guard lock(mutex_);
    return count_;
}

std::size_t KeyFrameCache::peakBytes() const {
    std::lock_guard lock(mutex_);
    return peak_;
}

}  // namespace brim::composition
