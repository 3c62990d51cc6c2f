#pragma once
// The pieces of loudness levelling and of the meter that need no editor:
// which clips are levelled, what a clip sounds like measured alone, the two
// fingerprints that say when a measurement is still good, and the whole mix
// measured for the meter. Pure functions on values; the measurements block
// (run them off the main thread).
#include "audio/Loudness.h"
#include "audio/LoudnessAnalyzer.h"
#include "media/FileIdentity.h"
#include "models/AspectRatio.h"
#include "models/Clip.h"
#include "models/Document.h"
#include "models/ElementMemo.h"
#include "models/LevelBasis.h"
#include "models/Track.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace brim::audio {

// One clip measured alone, as it plays.
struct ClipLoudness {
    double lufs = LoudnessScan::kFloorLUFS;
    double truePeakDB = LoudnessScan::kFloorDBTP;
    std::string fingerprint;  // clipFingerprint of the clip when measured
    // The file whose sound was measured, as it was read (its identity and
    // the print of its bytes; none when unknown): the measurement holds only
    // while the clip's file holds those bytes (Levelling::levelHolds).
    media::FileVersion sound{};

    // What a level set from this measurement was measured on, as the
    // document keeps it beside the level: nothing when the print of the
    // bytes measured is not known (or a figure is not a finite number), and
    // the level then holds whatever its file holds.
    std::optional<models::LevelBasis> basis() const;

    // The measurement itself: what was measured is not part of it.
    friend bool operator==(const ClipLoudness& a, const ClipLoudness& b) {
        return a.lufs == b.lufs && a.truePeakDB == b.truePeakDB && a.fingerprint == b.fingerprint;
    }
};

namespace Levelling {

inline constexpr double kClipGainLimitDB = 24;  // "Even out"'s per-clip limit
// No levelled sound goes past this true peak (dBTP) in the exported file:
// the headroom loudness-normalising services ask for.
inline constexpr double kTruePeakCeilingDB = -1;
// The AAC encoder overshoots sharp transients (clicks on a quiet tone came
// out up to 0.1 dB over their mix at 192 kbit/s and 0.5 dB at 128 kbit/s),
// so levels hold the mix itself this much lower: at −2 dBTP, the figure
// loudness guidelines give for lossy files under 256 kbit/s.
inline constexpr double kEncoderHeadroomDB = 1.0;
inline constexpr double kLevelledPeakDB = kTruePeakCeilingDB - kEncoderHeadroomDB;
// A clip or mix held under the target by less than this is on the target.
inline constexpr double kHeldToleranceDB = 0.05;

// Clips with sound that are not muted, on rows that are not muted; rows in
// order and each row's clips in order.
std::vector<models::Clip> levelableClips(const models::Rows& rows);

// The file a clip's sound is read from: its separate sound file when it has
// one, else its source; nothing when that is not a file.
std::optional<std::filesystem::path> soundFile(const models::Clip& clip);

// The one rule of whether a level still holds, asked by "Even out" (of the
// measurement it would set a level from) and by the export (of each level
// it applies): the clip's sound file, as `sound` found it, holds the bytes
// the level was measured on. It goes by those bytes alone: a clip trimmed,
// faded, sped up or split since keeps its level, and a file that holds other
// bytes (renamed over, written in place, its time put back or not) does not,
// whatever its name and times say. A sound file whose print could not be
// taken is not known to hold them.
bool levelHolds(const models::LevelBasis& basis, const media::FileVersion& sound);

// What a clip measured alone hears: the file (its separate sound file when
// it has one), the in-point, the source length, the fades and the pitch
// mode. Volume, position and levels are not part of it.
std::string clipFingerprint(const models::Clip& clip);

// The audible mix of the levelable clips: files, ranges, speeds, positions,
// volumes, row volumes, levels (to a hundredth of a dB), fades and pitch
// modes. kSilentMix without any levelable clip, else a 64-bit hash in
// hexadecimal: each clip's own part (FNV-1a of its text), then the parts
// mixed in row and clip order with the row volume and the clip's level.
std::string audioFingerprint(const models::Document& document);
inline constexpr const char* kSilentMix = "empty";

// audioFingerprint of one document as it is edited, kept from one call to
// the next: each clip's own part is kept while the rows still share that
// clip (models/ElementMemo.h), so a call after an edit reads again only the
// clips the edit changed; the rest is a pass over the kept numbers. The
// editor asks at each meter refresh. One thread at a time.
class MixFingerprint {
public:
    std::string of(const models::Document& document);

    struct ClipPart {
        std::uint64_t hash = 0;  // 0: the clip makes no sound of its own
        models::Uuid id;
    };

private:
    std::vector<models::ElementMemo<models::Clip, ClipPart>> rows_;
};

// The shortest decimal that reads back to the same value.
std::string shortest(double value);
std::string shortest(float value);

// The gain in dB that brings a measurement to the target: target − lufs, or
// 0 for a silent measurement (−100 LUFS or lower).
double gainToTarget(double targetLUFS, double lufs);
// The gain that brings a measurement towards the target while its true peak
// stays at or under kLevelledPeakDB: gainToTarget, lowered to
// kLevelledPeakDB − peak where the peak would pass it (also for a silent
// measurement whose peak is over it). The true peak scales with the gain, so
// the sound after it peaks there at most.
double peakHeldGain(double targetLUFS, double lufs, double truePeakDB);
// "Even out"'s gain of one clip: peakHeldGain limited to ±24 dB.
double evenOutGain(double targetLUFS, const ClipLoudness& measured);
// How many dB under the target its peaks hold a clip measured so: its gain
// to the target less its room under kLevelledPeakDB, 0 when it has room (or
// is silent).
double peakHoldDB(double targetLUFS, const ClipLoudness& measured);
// The trim that brings a levelled mix to the target, lowered so that the
// mix's true peak stays at or under kLevelledPeakDB; not limited otherwise.
// Nothing for a silent mix (−100 LUFS or lower).
std::optional<double> mixTrim(double targetLUFS, const LoudnessScan& mix);
// The levels "Even out" gives: each clip of `clips` (the levelable ones, in
// order) measured unless `cached` holds a measurement of it with its current
// fingerprint on which a level still holds (levelHolds; a failed
// measurement keeps the cached one, whatever it was measured from; none at
// all: the clip gets no level), given evenOutGain; then the mix, measured
// with those gains, trimmed by mixTrim (a failed or silent mix reading
// leaves the gains untrimmed). Nothing is measured twice. Blocking; a stop
// ends it with platform::JobCancelled.
struct EvenOut {
    std::map<models::Uuid, ClipLoudness> measured;  // the new measurements
    std::map<models::Uuid, double> gains;           // dB, every clip that got one
    // What each gain was measured on, where that is known (ClipLoudness::basis).
    std::map<models::Uuid, models::LevelBasis> basis;
};
using ClipMeasure = std::function<std::optional<ClipLoudness>(const models::Clip&)>;
using MixMeasure = std::function<std::optional<LoudnessScan>(const std::map<models::Uuid, float>&)>;
EvenOut evenOut(const std::vector<models::Clip>& clips, const std::map<models::Uuid, ClipLoudness>& cached,
                double targetLUFS, const ClipMeasure& measureClip, const MixMeasure& measureMix,
                std::stop_token stop = {});
// dB gains as the linear factors the composition applies.
std::map<models::Uuid, float> linearGains(const std::map<models::Uuid, double>& gainsDB);
// A levelling target as the project keeps it: rounded to a whole number
// (halves away from zero) and limited to −24 … −9.
double limitedTarget(double lufs);

// The rows built as `aspect` (its canvas, 30 fps, no minimum duration, no
// retime proxies) with `gains`, scanned through the built mix. Nothing when
// the build has no length or the analyser gives nothing.
std::optional<LoudnessScan> scanRows(const models::Rows& rows, models::AspectRatio aspect,
                                     const std::map<models::Uuid, float>& gains, std::stop_token stop = {});

// The clip measured alone: a copy at timeline 0 with volume 1 on a one-row
// timeline of its own, with the file it read as read (`sound`); nothing when
// it makes no sound in the build.
std::optional<ClipLoudness> measureClip(const models::Clip& clip, models::AspectRatio aspect,
                                        std::stop_token stop = {});

// The whole timeline built for measuring with `gains` and scanned through
// its mix; nothing when it has no length or no sound.
// A level set from `basis` (a measurement of the clip), brought over to
// the clip measured anew as `now` (its file holds other bytes since): the
// clip as loud as the level made what it measured before (any trim of the
// mix kept), held where its new true peak would pass kLevelledPeakDB; where
// either measurement is silent, the change "Even out" would make to the
// clip's own gain. `gainDB` is the level as it is.
double carriedOverGain(double gainDB, double targetLUFS, const ClipLoudness& basis, const ClipLoudness& now);

std::optional<LoudnessScan> scanTimeline(const models::Document& document, const std::map<models::Uuid, float>& gains,
                                         std::stop_token stop = {});

}  // namespace Levelling
}  // namespace brim::audio
