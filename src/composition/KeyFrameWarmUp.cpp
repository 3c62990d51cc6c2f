#include "composition/KeyFrameWarmUp.h"

#include "composition/FrameCache.h"
#include "composition/KeyFrameCache.h"
#include "media/VideoDecoder.h"

#include <algorithm>
#include <cmath>

namespace brim::composition {

namespace {
// An index counts key frames by decoding time, at or a little before their
// presentation time when frames are reordered.
constexpr double kKeySlack = 0.1;
}  // namespace

KeyFrameWarmUp::KeyFrameWarmUp(std::shared_ptr<const BuiltComposition> composition,
                               std::shared_ptr<KeyFrameCache> cache)
    : composition_(std::move(composition)), cache_(std::move(cache)) {}

KeyFrameWarmUp::~KeyFrameWarmUp() = default;

std::vector<std::pair<media::FileVersion, double>> KeyFrameWarmUp::movieSourcesAt(const BuiltComposition& c,
                                                                                   double t) {
    std::vector<std::pair<media::FileVersion, double>> out;
    if (!c.videoComposition || c.videoComposition->instructions.empty()) return out;
    const VideoComposition& vc = *c.videoComposition;
    if (!std::isfinite(t) || t < 0 || t >= vc.instructions.back().end.seconds()) return out;
    const VideoInstruction* instruction = vc.instructionAt(t);
    if (!instruction) return out;
    for (auto it = instruction->layers.rbegin(); it != instruction->layers.rend(); ++it) {
        const VideoLayer& vl = vc.layers[static_cast<std::size_t>(it->layer)];
        const CompositionTrack* track = c.composition.track(vl.trackID);
        const TrackSegment* media = track ? track->segmentAt(t) : nullptr;
        if (!media || media->empty() || media->kind == SourceKind::stillPicture) continue;
        out.emplace_back(media->version(), media->sourceTime(t));
    }
    return out;
}

void KeyFrameWarmUp::restart(double t) {
    origin_ = std::isfinite(t) ? t : 0;
    visited_ = 0;
    over_ = false;
    covered_.clear();
    coveredBytes_ = 0;
    pending_.clear();
}

media::KeyFramePictures* KeyFrameWarmUp::pictures(const std::filesystem::path& file) {
    if (failed_.count(file)) return nullptr;
    auto it = files_.find(file);
    if (it != files_.end()) return it->second.get();
    try {
        auto reader = std::make_unique<media::KeyFramePictures>(file);
        return files_.emplace(file, std::move(reader)).first->second.get();
    } catch (const media::MediaError&) {
        // The preview's own reader reports the file; here it is only left out.
        failed_.insert(file);
        return nullptr;
    }
}

bool KeyFrameWarmUp::step() {
    if (over_ || !cache_) return false;
    const BuiltComposition& c = *composition_;
    const double end =
        c.videoComposition && !c.videoComposition->instructions.empty()
            ? c.videoComposition->instructions.back().end.seconds()
            : 0.0;
    // Three quarters of the cap: the round's own pictures stay the most
    // recently used, so adding one never pushes out another.
    const std::size_t budget = cache_->capBytes() / 4 * 3;
    for (;;) {
        if (coveredBytes_ >= budget) break;
        if (pending_.empty()) {
            // The next time outward: origin, +½, −½, +1, −1, …
            bool inside = false;
            while (!inside) {
                const int n = (visited_ + 1) / 2;
                const double t = origin_ + (visited_ % 2 == 1 ? n : -n) * kStep;
                if (origin_ + n * kStep >= end && origin_ - n * kStep < 0) {
                    over_ = true;
                    return false;
                }
                ++visited_;
                // A time a rounding below 0 (a playhead at 1 s that the
                // clock made 0.999…) still visits the start.
                inside = t > -1e-6 && t < end;
                if (inside) pending_ = movieSourcesAt(c, std::max(t, 0.0));
            }
            continue;
        }
        const auto [file, sourceTime] = pending_.back();
        pending_.pop_back();
        media::KeyFramePictures* reader = pictures(file.path);
        if (!reader) continue;
        const auto keyAt = reader->keyFrameAtOrBefore(sourceTime);
        if (!keyAt || !covered_.emplace(file.path, *keyAt).second) continue;
        if (const std::size_t kept = cache_->touch(file, *keyAt, 0, kKeySlack)) {
            coveredBytes_ += kept;
            continue;
        }
        const std::uint64_t generation = cache_->generation();
        // Asked for at its own presentation time at the latest: a time
        // between a key frame's decoding and presentation times seeks to
        // the key frame before it.
        auto key = reader->at(std::max(sourceTime, *keyAt + kKeySlack));
        if (!key) continue;
        ++decoded_;
        coveredBytes_ += cache_->add(file, key->frame.get(), key->time, newPictureSerial(), generation);
        return true;
    }
    over_ = true;
    return false;
}

}  // namespace brim::composition
