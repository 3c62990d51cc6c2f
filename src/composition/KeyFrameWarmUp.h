#pragma once
// Fills a KeyFrameCache with the key pictures of a composition's movie
// sources around a timeline time, nearest first, one picture per step, so
// that a scrub target there later costs a look-up.
//
// Timeline times are visited outward from the time (t, t + ½ s, t − ½ s,
// t + 1 s, …) to both ends; at each, every movie layer's key frame at or
// before its source time (as the file's index tells) is decoded alone,
// single-threaded, on a file handle of the warm-up's own, unless the cache
// keeps it already. A round ends when the whole timeline is covered or the
// pictures it covered take three quarters of the cache's cap, so a round
// never pushes out its own pictures (the rest of the cap is for those the
// scrubbing decodes). Files without an index are left out (where their key
// frames lie is unknown until decoded).
//
// One warm-up serves one thread at a time; the cache may be shared.
#include "composition/Composition.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace brim::media {
class KeyFramePictures;
}

namespace brim::composition {

class KeyFrameCache;

class KeyFrameWarmUp {
public:
    static constexpr double kStep = 0.5;  // seconds of timeline between the times visited

    KeyFrameWarmUp(std::shared_ptr<const BuiltComposition> composition, std::shared_ptr<KeyFrameCache> cache);
    ~KeyFrameWarmUp();
    KeyFrameWarmUp(const KeyFrameWarmUp&) = delete;
    KeyFrameWarmUp& operator=(const KeyFrameWarmUp&) = delete;

    const std::shared_ptr<const BuiltComposition>& composition() const { return composition_; }

    // Starts a round outward from timeline time t.
    void restart(double t);
    // Decodes the next key picture of the round that the cache lacks (at
    // most one); false once the round is over, with nothing decoded.
    bool step();
    // Key pictures decoded since the warm-up was made.
    long long decoded() const { return decoded_; }

    // The movie sources a frame at timeline time t shows: file (as the
    // composition read it) and source time, back to front. Pure.
    static std::vector<std::pair<media::FileVersion, double>> movieSourcesAt(const BuiltComposition& composition,
                                                                             double t);

private:
    media::KeyFramePictures* pictures(const std::filesystem::path& file);

    std::shared_ptr<const BuiltComposition> composition_;
    std::shared_ptr<KeyFrameCache> cache_;
    std::map<std::filesystem::path, std::unique_ptr<media::KeyFramePictures>> files_;
    std::set<std::filesystem::path> failed_;
    // The round: its time, how many times it has visited, the key pictures
    // it has covered and their bytes.
    double origin_ = 0;
    int visited_ = 0;
    bool over_ = true;
    std::set<std::pair<std::filesystem::path, double>> covered_;
    std::size_t coveredBytes_ = 0;
    // Sources of the time being visited, not yet looked at.
    std::vector<std::pair<media::FileVersion, double>> pending_;
    long long decoded_ = 0;
};

}  // namespace brim::composition
