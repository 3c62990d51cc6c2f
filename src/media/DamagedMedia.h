#pragma once
// Sources that turned out to be cut off or unreadable part-way, or damaged
// inside, while a movie or a sound file was being made from them. Playback
// and export keep going as far as such a file plays (its last good frame
// held, silence after its sound) and on past damage inside it (its last
// good frame held, silence, over the stretch); these notes let the finished
// job tell the user which files were damaged and at which times.
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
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
    bool replaced = false;     // lost because it is no longer the file that was read (replaced or written over)
};

// A stretch of the movie over which a source had nothing good to give,
// though the source goes on after it: data its reader skipped as damaged,
// bytes its container's reader could not read, and the pictures after them
// that lean on what was lost (see StreamDecoder's holes).
struct DamagedStretch {
    std::filesystem::path file;
    double from = 0, to = 0;  // seconds of the timeline (the movie being made)
    bool picture = false;     // no good picture of it over the stretch: its last one held, or broken ones
    bool sound = false;       // its sound silent over the stretch
    // Where each of the two is lacking, inside [from, to]: the picture
    // often longer, up to its next key picture. Not set: all of [from, to].
    double pictureFrom = kUnset, pictureTo = kUnset;
    double soundFrom = kUnset, soundTo = kUnset;

    static constexpr double kUnset = -1;
    std::pair<double, double> pictureSpan() const {
        return pictureFrom == kUnset ? std::pair{from, to} : std::pair{pictureFrom, pictureTo};
    }
    std::pair<double, double> soundSpan() const {
        return soundFrom == kUnset ? std::pair{from, to} : std::pair{soundFrom, soundTo};
    }
};

// Thread-safe: the readers of one job note what they hit, from any thread.
class DamageNotes {
public:
    // One entry per file, in the order first noted; the earliest time wins.
    // `lost`: the file could not be opened, rather than read on to its end;
    // `replaced`: because it no longer holds the bytes that were read.
    void note(const std::filesystem::path& file, double readableUntil, bool picture, bool lost = false,
              bool replaced = false);
    std::vector<DamagedSource> list() const;
    bool empty() const;

    // A stretch [from, to] of the movie over which the file had no good
    // picture (`picture`) or its sound was silent. Stretches of one file
    // that overlap are joined, picture and sound alike, each kind keeping
    // its own span.
    void noteStretch(const std::filesystem::path& file, double from, double to, bool picture);
    // Each file's stretches in time order, the files in the order first noted.
    std::vector<DamagedStretch> stretches() const;

private:
    mutable std::mutex mutex_;
    std::vector<DamagedSource> entries_;
    std::vector<DamagedStretch> stretches_;
};

// The two lists as one (entries for the same file joined).
std::vector<DamagedSource> merged(std::vector<DamagedSource> a, const std::vector<DamagedSource>& b);
// The same for stretches: those of one file that overlap joined, each file's
// in time order.
std::vector<DamagedStretch> merged(std::vector<DamagedStretch> a, const std::vector<DamagedStretch>& b);

// A time of a file as a player shows it: "0:02.0", minutes, seconds and
// tenths (cut, not rounded: the damage lies after it), "1:02:03.4" from an
// hour on.
std::string clockTime(double seconds);

}  // namespace brim::media
