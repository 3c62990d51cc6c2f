#pragma once
// The pieces of loudness levelling and of the meter that need no editor:
// which clips are levelled, what a clip sounds like measured alone, the two
// fingerprints that say when a measurement is still good, and the whole mix
// measured for the meter. Pure functions on values; the measurements block
// (run them off the main thread).
#include "audio/Loudness.h"
#include "audio/LoudnessAnalyzer.h"
#include "models/AspectRatio.h"
#include "models/Clip.h"
#include "models/Document.h"
#include "models/ElementMemo.h"
#include "models/Track.h"

#include <cstdint>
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
    friend bool operator==(const ClipLoudness&, const ClipLoudness&) = default;
};

namespace Levelling {

inline constexpr double kClipGainLimitDB = 24;  // "Even out"'s per-clip limit

// Clips with sound that are not muted, on rows that are not muted; rows in
// order and each row's clips in order.
std::vector<models::Clip> levelableClips(const models::Rows& rows);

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
// A levelling target as the project keeps it: rounded to a whole number
// (halves away from zero) and limited to −24 … −9.
double limitedTarget(double lufs);

// The rows built as `aspect` (its canvas, 30 fps, no minimum duration, no
// retime proxies) with `gains`, scanned through the built mix. Nothing when
// the build has no length or the analyser gives nothing.
std::optional<LoudnessScan> scanRows(const models::Rows& rows, models::AspectRatio aspect,
                                     const std::map<models::Uuid, float>& gains, std::stop_token stop = {});

// The clip measured alone: a copy at timeline 0 with volume 1 on a one-row
// timeline of its own; nothing when it makes no sound in the build.
std::optional<ClipLoudness> measureClip(const models::Clip& clip, models::AspectRatio aspect,
                                        std::stop_token stop = {});

// The whole timeline built for measuring with `gains` and scanned through
// its mix; nothing when it has no length or no sound.
std::optional<LoudnessScan> scanTimeline(const models::Document& document, const std::map<models::Uuid, float>& gains,
                                         std::stop_token stop = {});

}  // namespace Levelling
}  // namespace brim::audio
