/*
 * Keeps decoded pictures in a map by file and then by presentation time, beside a second map
 * ordered by a rising use stamp so the least recently used entry comes first. keep and nearest
 * both end in use, which restamps the entry and refiles it there; trim evicts from the lowest
 * stamp, and keepOnly drops by a predicate. bytes_ and count_ change with every insertion and
 * removal. Stamp records point at file keys inside files_, which stay valid while that file's node
 * exists.
 */
#include "composition/FrameStore.h"

#include <algorithm>
#include <cmath>

namespace brim::composition {

// Counts the fixed buf slots, then the nb_extended_buf extended ones, skipping null slots.
std::size_t FrameStore::bytesOf(const AVFrame* f) {
    std::size_t n = 0;
    for (const AVBufferRef* b : f->buf)
        if (b) n += b->size;
    for (int i = 0; i < f->nb_extended_buf; ++i)
        if (f->extended_buf[i]) n += f->extended_buf[i]->size;
    return n;
}

FrameStore::Times* FrameStore::timesOf(const media::FileVersion& file) {
    auto it = files_.find(file);
    return it == files_.end() ? nullptr : &it->second;
}

FrameStore::Entry* FrameStore::at(const media::FileVersion& file, double time) {
    Times* times = timesOf(file);
    if (!times) return nullptr;
    auto it = times->find(time);
    return it == times->end() ? nullptr : &it->second;
}

FrameStore::Entry& FrameStore::keep(const media::FileVersion& file, double time, media::FramePtr frame,
                                    std::uint64_t serial, std::size_t bytes) {
    auto fileIt = files_.try_emplace(file).first;
    // When a picture is already kept at this exact time, the new frame is dropped and the old
    // entry keeps its frame, serial and bytes; only its recency is refreshed below.
    auto [it, added] = fileIt->second.try_emplace(time);
    if (added) {
        it->second.frame = std::move(frame);
        it->second.serial = serial;
        it->second.bytes = bytes;
        bytes_ += bytes;
        ++count_;
    }
    use(fileIt->first, time, it->second);
    return it->second;
}

void FrameStore::use(const media::FileVersion& file, double time, Entry& e) {
    // The key's own path: it lives as long as the entry does.
    const media::FileVersion* key = &files_.find(file)->first;
    // Stamps start at 1 because clock_ is pre-incremented, so 0 marks an entry never filed; the
    // old stamp must go, or trim would later evict this entry through a stale record.
    if (e.lastUse) byUse_.erase(e.lastUse);
    e.lastUse = ++clock_;
    byUse_.emplace(e.lastUse, std::make_pair(key, time));
}

FrameStore::Times::iterator FrameStore::nearest(const media::FileVersion& file, Times& times, double time,
                                                double before, double after) {
    // Negative margins count as 0, and both ends widen by kEpsilon: time 2, before 0, after 0.1
    // scans [1.999999, 2.100001].
    const double low = time - std::max(before, 0.0) - kEpsilon, high = time + std::max(after, 0.0) + kEpsilon;
    auto best = times.end();
    for (auto it = times.lower_bound(low); it != times.end() && it->first <= high; ++it)
        if (best == times.end() || std::abs(it->first - time) < std::abs(best->first - time)) best = it;
    if (best != times.end()) use(file, best->first, best->second);
    return best;
}

std::optional<FrameHit> FrameStore::hit(double time, const Entry& entry) {
    FrameHit h;
    h.frame.reset(av_frame_clone(entry.frame.get()));
    if (!h.frame) return std::nullopt;
    h.time = time;
    h.serial = entry.serial;
    return h;
}

void FrameStore::trim(std::size_t cap) {
    while (bytes_ > cap && !byUse_.empty()) {
        // The pair is copied, so it stays usable after its record is erased.
        const auto [file, time] = byUse_.begin()->second;
        byUse_.erase(byUse_.begin());
        auto fileIt = files_.find(*file);
        Times& times = fileIt->second;
        auto it = times.find(time);
        // The span of the frame before stays known: `end` is a time.
        bytes_ -= it->second.bytes;
        --count_;
        times.erase(it);
        // A file whose last entry went has no stamp record left pointing at its key, so its node
        // may go.
        if (times.empty()) files_.erase(fileIt);
    }
    // The peak records the total after trimming, not the larger total just before it.
    peak_ = std::max(peak_, bytes_);
}

void FrameStore::keepOnly(const std::function<bool(const media::FileVersion&, double)>& wanted) {
    for (auto fileIt = files_.begin(); fileIt != files_.end();) {
        Times& times = fileIt->second;
        for (auto it = times.begin(); it != times.end();) {
            if (wanted(fileIt->first, it->first)) {
                ++it;
                continue;
            }
            byUse_.erase(it->second.lastUse);
            bytes_ -= it->second.bytes;
            --count_;
            it = times.erase(it);
        }
        fileIt = times.empty() ? files_.erase(fileIt) : std::next(fileIt);
    }
    peak_ = bytes_;
}

void FrameStore::clear() {
    files_.clear();
    byUse_.clear();
    bytes_ = count_ = peak_ = 0;
}

}  // namespace brim::composition
