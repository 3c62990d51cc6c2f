/*
 * Levelling turns measured loudness and true peak into per-clip gains and a mix trim. It builds
 * rows, a lone clip or the whole document into a composition and scans it through
 * LoudnessAnalyzer. Two fingerprints decide when a stored measurement is stale: one per clip, and
 * one for the audible mix. evenOut ties the parts together: it reuses cached clip measurements
 * whose fingerprint and file bytes still match, measures the rest through the caller's callback
 * and gives each clip evenOutGain. It then measures the mix with those gains and shifts every gain
 * by the mix trim. MixFingerprint keeps per-row memos of clip hashes between calls, so only edited
 * clips are hashed again.
 */
#include "audio/LoudnessLevelling.h"

#include "composition/CompositionBuilder.h"
#include "platform/JobRunner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace brim::audio {

// A basis needs the print of the measured bytes and two finite figures.
std::optional<models::LevelBasis> ClipLoudness::basis() const {
    if (!sound.bytes || !std::isfinite(lufs) || !std::isfinite(truePeakDB)) return std::nullopt;
    return models::LevelBasis{sound.bytes->text(), lufs, truePeakDB};
}

namespace Levelling {

namespace {

std::string pathOf(const models::Clip& clip) {
    const auto& url = clip.audioURL ? *clip.audioURL : clip.sourceURL;
    const auto path = url.filePath();
    // A source that is not a file still yields distinct text through its absolute URL string.
    return path ? path->string() : url.absoluteString();
}

std::uint64_t fnv1a(const std::string& text) {
    // The 64-bit FNV-1a parameters named in the header; empty text hashes to the starting value.
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string hex(std::uint64_t hash) {
    char buffer[24];
    // Lowercase hexadecimal without prefix or leading zeros, at most 16 digits, well inside the
    // buffer.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, hash, 16).ptr;
    return std::string(buffer, end);
}

// One 64-bit word into the running hash.
std::uint64_t mixed(std::uint64_t hash, std::uint64_t word) {
    // Multiplying after the xor and then folding the high bits down makes the result depend on the
    // order the words arrive in.
    hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
    return hash ^ (hash >> 29);
}

std::uint64_t bitsOf(double v) {
    // Adding 0.0 turns −0 into +0, so a row volume of −0 hashes like 0.
    v += 0.0;  // -0 as 0
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// What a clip adds to the mix by itself: everything but its row's volume
// and its level. Never 0 (that marks a clip without sound).
MixFingerprint::ClipPart clipPart(const models::Clip& clip) {
    // Hash 0 marks a clip without sound; of() skips it.
    if (!clip.hasAudio || clip.isMuted) return {0, clip.id};
    std::string text = pathOf(clip);
    // Unlike clipFingerprint, this text includes the timeline position, speed and volume, so
    // moving or re-gaining a clip changes the mix fingerprint.
    for (double v : {clip.sourceStart, clip.duration, clip.speed, clip.timelineStart, clip.fadeIn, clip.fadeOut}) {
        text.push_back('|');
        text.append(shortest(v));
    }
    text.push_back('|');
    text.append(shortest(clip.volume));
    text.append(clip.preservesPitch ? "|pitch" : "|varispeed");
    // Setting the low bit keeps a real part from ever being 0.
    return {fnv1a(text) | 1, clip.id};
}

}  // namespace

std::string shortest(double value) {
    char buffer[64];
    // to_chars without a precision writes the shortest text that reads back exactly, e.g. 0.1 as
    // "0.1".
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

std::string shortest(float value) {
    char buffer[64];
    // The float overload keeps 0.1f as "0.1" rather than the longer digits of its double value.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

std::optional<std::filesystem::path> soundFile(const models::Clip& clip) {
    return (clip.audioURL ? *clip.audioURL : clip.sourceURL).filePath();
}

bool levelHolds(const models::LevelBasis& basis, const media::FileVersion& sound) {
    // A file whose bytes could not be printed never holds a level.
    return sound.bytes && media::ContentPrint::fromText(basis.print) == sound.bytes;
}

std::vector<models::Clip> levelableClips(const models::Rows& rows) {
    std::vector<models::Clip> out;
    for (const auto& row : rows) {
        // A muted row drops all of its clips, whatever their own mute state.
        if (row.isMuted) continue;
        for (const auto& clip : row.clips)
            if (clip.hasAudio && !clip.isMuted) out.push_back(clip);
    }
    return out;
}

// The fades and the pitch mode are part of it: the measurement hears them
// (a long fade lowers a short clip's loudness; varispeed moves its pitch
// through the K-weighting), so a measurement made without them is stale.
std::string clipFingerprint(const models::Clip& clip) {
    std::string text = pathOf(clip);
    // Only the source length counts: 4 s at speed 1.5 and 6 s at speed 1 both write "6". Position
    // and volume are left out, so moving or re-gaining a clip keeps its measurement.
    for (double v : {clip.sourceStart, clip.duration * clip.speed, clip.fadeIn, clip.fadeOut}) {
        text.push_back('|');
        text.append(shortest(v));
    }
    text.append(clip.preservesPitch ? "|pitch" : "|varispeed");
    return text;
}

std::string MixFingerprint::of(const models::Document& document) {
    // One memo per document row, so clips the rows still share reuse their stored parts.
    alignMemos(rows_, document.tracks, [](const models::Track& row) -> const models::CowList<models::Clip>& {
        return row.clips;
    });
    const auto& levels = document.clipLevelDB;
    std::uint64_t hash = 14695981039346656037ull;
    bool any = false;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        const models::Track& row = document.tracks[r];
        // Updated before the mute check so a muted row's memo stays current for when it is
        // unmuted.
        const auto& parts = rows_[r].update(row.clips, clipPart);
        if (row.isMuted) continue;
        const std::uint64_t volume = bitsOf(row.volume);
        for (const ClipPart& part : parts) {
            if (part.hash == 0) continue;
            any = true;
            double level = 0;
            if (!levels.empty())
                if (auto it = levels.find(part.id); it != levels.end()) level = std::round(it->second * 100);
            // Each clip mixes in its own part, then its row's volume, then its level.
            hash = mixed(mixed(mixed(hash, part.hash), volume), bitsOf(level));
        }
    }
    // Only when no clip contributed sound is the result kSilentMix.
    return any ? hex(hash) : kSilentMix;
}

// A fresh MixFingerprint each time, so nothing carries over between calls.
std::string audioFingerprint(const models::Document& document) { return MixFingerprint().of(document); }

double gainToTarget(double targetLUFS, double lufs) {
    // A measurement at or below −100 LUFS, or NaN, gets no gain.
    return lufs > LoudnessScan::kFloorLUFS ? targetLUFS - lufs : 0.0;
}

double peakHeldGain(double targetLUFS, double lufs, double truePeakDB) {
    const double gain = gainToTarget(targetLUFS, lufs);
    // A silent or NaN peak puts no limit on the gain.
    if (!(truePeakDB > LoudnessScan::kFloorDBTP)) return gain;
    // Target −14, measured −20 LUFS with a −4 dBTP peak: gain 6, room −2 − (−4) = 2, so 2 dB.
    return std::min(gain, kLevelledPeakDB - truePeakDB);
}

double evenOutGain(double targetLUFS, const ClipLoudness& measured) {
    // Far-off clips stop at the limit: −60 LUFS towards −14 wants 46 dB and gets 24.
    return std::clamp(peakHeldGain(targetLUFS, measured.lufs, measured.truePeakDB), -kClipGainLimitDB,
                      kClipGainLimitDB);
}

double peakHoldDB(double targetLUFS, const ClipLoudness& measured) {
    // In the example above, 6 − 2 = 4 dB held under the target; max keeps it from going negative.
    return std::max(0.0, gainToTarget(targetLUFS, measured.lufs) -
                             peakHeldGain(targetLUFS, measured.lufs, measured.truePeakDB));
}

std::optional<double> mixTrim(double targetLUFS, const LoudnessScan& mix) {
    // Also rejects a NaN reading.
    if (!(mix.integratedLUFS > LoudnessScan::kFloorLUFS)) return std::nullopt;
    return peakHeldGain(targetLUFS, mix.integratedLUFS, mix.truePeakDB);
}

EvenOut evenOut(const std::vector<models::Clip>& clips, const std::map<models::Uuid, ClipLoudness>& cached,
                double targetLUFS, const ClipMeasure& measureClip, const MixMeasure& measureMix, std::stop_token stop) {
    EvenOut outcome;
    for (const auto& c : clips) {
        // A stop throws before each clip is looked at.
        platform::throwIfStopped(stop);
        std::optional<ClipLoudness> entry;
        if (auto it = cached.find(c.id); it != cached.end()) entry = it->second;
        // A measurement of other bytes than the file holds now (replaced
        // since, whatever its name and time say) is measured again: no level
        // set from it would hold, by the rule the export asks of each level.
        const auto onItsBytes = [&] {
            const auto basis = entry->basis();
            const auto file = soundFile(c);
            // With no byte print or no file to check, the cached measurement is taken as still
            // holding.
            return !basis || !file || levelHolds(*basis, media::FileVersion::checked(*file));
        };
        // The checks short-circuit in this order, so onItsBytes only runs once an entry exists.
        if (!entry || entry->fingerprint != clipFingerprint(c) || !onItsBytes()) {
            // A failed measurement leaves any cached entry in place.
            if (auto measured = measureClip(c)) {
                entry = measured;
                outcome.measured[c.id] = *measured;
            }
        }
        // Held where the clip's true peak reaches the ceiling.
        if (entry) {
            outcome.gains[c.id] = evenOutGain(targetLUFS, *entry);
            if (auto basis = entry->basis()) outcome.basis[c.id] = std::move(*basis);
        }
    }
    // No clip has a gain, so the mix is never measured.
    if (outcome.gains.empty()) return outcome;
    platform::throwIfStopped(stop);
    // The trim is limited only by the ceiling (clips sounding together add
    // their peaks): a final gain may lie beyond ±24 dB.
    const auto mix = measureMix(linearGains(outcome.gains));
    if (const auto trim = mix ? mixTrim(targetLUFS, *mix) : std::nullopt)
        for (auto& [id, gain] : outcome.gains) gain += *trim;
    return outcome;
}

std::map<models::Uuid, float> linearGains(const std::map<models::Uuid, double>& gainsDB) {
    std::map<models::Uuid, float> linear;
    // dB to amplitude: −6 dB gives about 0.501.
    for (const auto& [id, gain] : gainsDB) linear[id] = static_cast<float>(std::pow(10, gain / 20));
    return linear;
}

double limitedTarget(double lufs) {
    // A target that is not finite falls back to the project default.
    if (!std::isfinite(lufs)) return models::ProjectFile::defaultLoudnessTarget;
    // std::round goes away from zero at halves: −14.5 becomes −15.
    return std::clamp(std::round(lufs), models::ProjectFile::minimumLoudnessTarget,
                      models::ProjectFile::maximumLoudnessTarget);
}

namespace {
std::shared_ptr<const composition::BuiltComposition> buildRows(const models::Rows& rows, models::AspectRatio aspect,
                                                                const std::map<models::Uuid, float>& gains) {
    composition::BuildRequest request;
    request.tracks = rows;
    request.aspect = aspect;
    request.canvasSize = composition::CompositionBuilder::canvasFor(aspect);
    request.fps = 30;
    request.minDuration = 0;
    request.loudnessGains = gains;
    request.retimeProxies = false;
    return std::make_shared<const composition::BuiltComposition>(composition::CompositionBuilder::build(request));
}

std::optional<LoudnessScan> scanBuilt(std::shared_ptr<const composition::BuiltComposition> built,
                                      std::stop_token stop) {
    // The negated test also turns away a NaN duration.
    if (!(built->duration > 0)) return std::nullopt;
    // The mix is copied out before the build is moved into the scan.
    auto mix = built->audioMix;
    return LoudnessAnalyzer::scan(std::move(built), std::move(mix), std::nullopt, stop);
}
}  // namespace

std::optional<LoudnessScan> scanRows(const models::Rows& rows, models::AspectRatio aspect,
                                     const std::map<models::Uuid, float>& gains, std::stop_token stop) {
    return scanBuilt(buildRows(rows, aspect, gains), stop);
}

std::optional<ClipLoudness> measureClip(const models::Clip& clip, models::AspectRatio aspect, std::stop_token stop) {
    models::Clip copy = clip;
    // At timeline 0 with volume 1, neither the clip's place nor its volume reaches the
    // measurement.
    copy.timelineStart = 0;
    copy.volume = 1;
    models::Track row;
    row.kind = models::TrackKind::video;
    row.name = "m";
    row.clips = {copy};
    models::Rows rows;
    rows.push_back(std::move(row));
    auto built = buildRows(rows, aspect, {});
    // The file the measurement hears, as the build read it.
    media::FileVersion sound;
    for (const auto& track : built->composition.tracks) {
        if (track.type != composition::MediaType::audio) continue;
        for (const auto& segment : track.segments)
            if (!segment.empty() && sound.path.empty()) sound = segment.version();
    }
    const auto scan = scanBuilt(std::move(built), stop);
    if (!scan) return std::nullopt;
    // The fingerprint is taken of the caller's clip; it leaves out position and volume, so it
    // matches the copy's.
    return ClipLoudness{scan->integratedLUFS, scan->truePeakDB, clipFingerprint(clip), std::move(sound)};
}

double carriedOverGain(double gainDB, double targetLUFS, const ClipLoudness& basis, const ClipLoudness& now) {
    // Both measurements must lie above −100 LUFS.
    const bool heard = basis.lufs > LoudnessScan::kFloorLUFS && now.lufs > LoudnessScan::kFloorLUFS;
    // Silence on either side has no loudness to keep: the change "Even out"
    // would make to the clip's own gain.
    if (!heard) return gainDB + evenOutGain(targetLUFS, now) - evenOutGain(targetLUFS, basis);
    // As loud as the level made the bytes it was measured on, held where the
    // new sound's true peak would pass the levels' ceiling.
    const double carried = gainDB + (basis.lufs - now.lufs);
    // Unlike evenOutGain, the result is not limited to ±24 dB.
    return std::min(carried, kLevelledPeakDB - now.truePeakDB);
}

std::optional<LoudnessScan> scanTimeline(const models::Document& document, const std::map<models::Uuid, float>& gains,
                                         std::stop_token stop) {
    auto built = std::make_shared<const composition::BuiltComposition>(
        composition::CompositionBuilder::build(composition::BuildRequest::full(document, gains)));
    // A document with no length, or a NaN one, gives nothing.
    if (!(built->duration > 0)) return std::nullopt;
    auto mix = built->audioMix;
    return LoudnessAnalyzer::scan(std::move(built), std::move(mix), std::nullopt, stop);
}

}  // namespace Levelling
}  // namespace brim::audio
