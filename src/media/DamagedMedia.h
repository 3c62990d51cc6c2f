#pragma once
// Sources that turned out to be cut off or unreadable part-way while a
// movie or a sound file was being made from them. Playback and export keep
// going as far as such a file plays (its last good frame held, silence
// after its sound); these notes let the finished job tell the user which
// files were damaged and from which time.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace brim::media {

struct DamagedSource {
    std::filesystem::path file;
    // Seconds of the timeline (the movie being made) from which the movie
    // lacks what the file should have given: where the user looks.
    double readableUntil = 0;
    bool picture = false;      // its picture froze from there
    bool sound = false;        // its sound fell silent from there
    bool lost = false;         // it could not be opened at all from there: nothing of it shows
};

// Thread-safe: the readers of one job note what they hit, from any thread.
class DamageNotes {
public:
    // One entry per file, in the order first noted; the earliest time wins.
    // `lost`: the file could not be opened, rather than read on to its end.
    void note(const std::filesystem::path& file, double readableUntil, bool picture, bool lost = false);
    std::vector<DamagedSource> list() const;
    bool empty() const;

private:
    mutable std::mutex mutex_;
    std::vector<DamagedSource> entries_;
};

// The two lists as one (entries for the same file joined).
std::vector<DamagedSource> merged(std::vector<DamagedSource> a, const std::vector<DamagedSource>& b);

// A time of a file as a player shows it: "0:02.0", minutes, seconds and
// tenths (cut, not rounded: the damage lies after it), "1:02:03.4" from an
// hour on.
std::string clockTime(double seconds);

}  // namespace brim::media
