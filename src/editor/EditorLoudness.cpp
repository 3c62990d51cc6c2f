// Loudness levelling and the meter: the editor's side. Measuring runs on the
// editor's loudness runner (one job at a time, so "Even out" and clip
// levelling never measure side by side); everything else runs here on the
// main thread.
#include "editor/EditorViewModel.h"

#include <algorithm>
#include <cmath>

#include "platform/Log.h"

namespace brim::editor {

using audio::ClipLoudness;
using models::Uuid;
namespace Levelling = audio::Levelling;

std::vector<models::Clip> EditorViewModel::levelableClips() const { return Levelling::levelableClips(tracks.get()); }

std::optional<models::Clip> EditorViewModel::clip(const Uuid& clipID) const {
    for (const auto& row : std::as_const(tracks.get()))
        for (const auto& c : row.clips)
            if (c.id == clipID) return c;
    return std::nullopt;
}

float EditorViewModel::trackVolume(const Uuid& clipID) const {
    for (const auto& row : std::as_const(tracks.get())) {
        if (row.isMuted) continue;
        for (const auto& c : row.clips)
            if (c.id == clipID) return row.volume;
    }
    return 0;
}

std::string EditorViewModel::audioFingerprint() const { return mixFingerprint_.of(document()); }

std::optional<double> EditorViewModel::clipLevelGainDB(const Uuid& clipID) const {
    const auto& levels = clipLevelDB.get();
    if (auto it = levels.find(clipID); it != levels.end()) return it->second;
    return std::nullopt;
}

std::optional<double> EditorViewModel::clipPeakHoldDB(const Uuid& clipID) const {
    if (!clipLevelGainDB(clipID)) return std::nullopt;
    const auto measured = clipMeasurements.find(clipID);
    const auto found = clip(clipID);
    if (measured == clipMeasurements.end() || !found ||
        measured->second.fingerprint != Levelling::clipFingerprint(*found))
        return std::nullopt;
    const double held = Levelling::peakHoldDB(loudnessTargetLUFS.get(), measured->second);
    if (held <= Levelling::kHeldToleranceDB) return std::nullopt;
    return held;
}

std::optional<double> EditorViewModel::mixPeakHoldDB() const {
    const auto& scan = liveLoudness.get();
    if (!scan || clipLevelDB.get().empty() || !(scan->integratedLUFS > audio::LoudnessScan::kFloorLUFS))
        return std::nullopt;
    // Levelled and trimmed, the mix stays under the target only where its
    // peaks reached the ceiling.
    const double under = loudnessTargetLUFS.get() - scan->integratedLUFS;
    const bool atCeiling = scan->truePeakDB >= Levelling::kLevelledPeakDB - 0.1;
    if (under <= 0.5 || !atCeiling) return std::nullopt;
    return under;
}

void EditorViewModel::beginAnalysing(std::uint64_t job, platform::JobHandle handle) {
    levellingJobs_.push_back({job, jobOwner(), std::move(handle)});
    if (!isAnalyzingLoudness.get()) isAnalyzingLoudness.set(true);
}

// A job no longer counted (its project was closed) ends here unheard: the
// project in place may be levelling on its own meanwhile.
void EditorViewModel::endAnalysing(std::uint64_t job) {
    const auto it = std::find_if(levellingJobs_.begin(), levellingJobs_.end(),
                                 [&](const LevellingJob& j) { return j.number == job; });
    if (it == levellingJobs_.end()) return;
    levellingJobs_.erase(it);
    if (levellingJobs_.empty()) isAnalyzingLoudness.set(false);
}

// A closed project's levelling is of no use: its result would be dropped.
// Left running, it would hold the loudness runner's one worker (the next
// project's levelling waiting behind it) and, still counted, show the
// project in place as analysing and refuse its "Even out".
void EditorViewModel::stopLevellingNotOwned() {
    if (levellingJobs_.empty()) return;
    std::vector<LevellingJob> kept;
    for (auto& job : levellingJobs_) {
        if (stillOwns(job.owner))
            kept.push_back(std::move(job));
        else
            job.handle.cancel();
    }
    levellingJobs_ = std::move(kept);
    if (levellingJobs_.empty()) isAnalyzingLoudness.set(false);
}

// New levels (set or cleared) reach the playing item at once, the meter
// measures the new mix and the project is saved.
void EditorViewModel::afterLevelChange() {
    applyLoudnessGainLive();
    refreshLoudnessMeter();
    autosaveNow();
}

void EditorViewModel::evenOutAllClips(std::function<void()> done) {
    if (!levellingJobs_.empty()) {
        if (done) done();
        return;
    }
    using Outcome = Levelling::EvenOut;
    const models::Document base = document();
    const double target = loudnessTargetLUFS.get();
    auto work = [base, target, clips = levelableClips(), cached = clipMeasurements, measurer = loudnessMeasurer_](
                    std::stop_token stop, const platform::ProgressFn&) {
        return Levelling::evenOut(
            clips, cached, target, [&](const models::Clip& c) { return measurer.clip(c, base.aspect, stop); },
            [&](const std::map<Uuid, float>& gains) { return measurer.mix(base, gains, stop); }, stop);
    };
    const std::uint64_t job = ++levellingJobsStarted_;
    auto handle = loudnessJobs_.submit(
        "even out", std::move(work),
        [this, job, owner = jobOwner(), done = std::move(done)](platform::JobResult<Outcome> result) {
            // The levels of the project it was started in: in another
            // project they would replace its own.
            if (result.succeeded() && stillOwns(owner)) {
                auto& outcome = result.value();
                for (const auto& [id, m] : outcome.measured) clipMeasurements[id] = m;
                // Replaced whole: clips not levelled now lose their level.
                edit("even-out", [&](EditorDocument& d) { d.setLevels(outcome.gains, outcome.basis); },
                     PreviewUpdate::none);
                afterLevelChange();
            } else if (result.failed()) {
                platform::log("even out failed: " + result.errorMessage());
            }
            endAnalysing(job);
            if (done) done();
        });
    beginAnalysing(job, std::move(handle));
}

void EditorViewModel::levelClip(const Uuid& clipID, std::function<void()> done) {
    const auto found = clip(clipID);
    if (!found || !found->hasAudio || found->isMuted) {
        if (done) done();
        return;
    }
    auto work = [c = *found, aspect = aspect.get(), measurer = loudnessMeasurer_](std::stop_token stop,
                                                                                  const platform::ProgressFn&) {
        return measurer.clip(c, aspect, stop);
    };
    const std::uint64_t job = ++levellingJobsStarted_;
    auto handle = loudnessJobs_.submit(
        "level clip", std::move(work),
        [this, clipID, job, owner = jobOwner(),
         done = std::move(done)](platform::JobResult<std::optional<ClipLoudness>> result) {
            if (result.succeeded() && result.value() && stillOwns(owner)) {
                const ClipLoudness measured = *result.value();
                clipMeasurements[clipID] = measured;
                // The target as it is now; the clip may have gone meanwhile.
                const double gain =
                    Levelling::peakHeldGain(loudnessTargetLUFS.get(), measured.lufs, measured.truePeakDB);
                if (clip(clipID)) {
                    edit("level-clip", [&](EditorDocument& d) { d.setLevel(clipID, gain, measured.basis()); },
                         PreviewUpdate::none);
                    afterLevelChange();
                }
            } else if (result.failed()) {
                platform::log("clip levelling failed: " + result.errorMessage());
            }
            endAnalysing(job);
            if (done) done();
        });
    beginAnalysing(job, std::move(handle));
}

void EditorViewModel::clearClipLevel(const Uuid& clipID) {
    if (!clipLevelDB.get().contains(clipID)) return;
    edit("clear-level", [&](EditorDocument& d) { d.clearLevel(clipID); }, PreviewUpdate::none);
    afterLevelChange();
}

void EditorViewModel::clearAllLevels() {
    if (clipLevelDB.get().empty()) return;
    edit("reset-levels", [](EditorDocument& d) { d.setLevels({}, {}); }, PreviewUpdate::none);
    afterLevelChange();
}

void EditorViewModel::setLoudnessTarget(double lufs) {
    if (!std::isfinite(lufs)) {
        platform::log("loudness target ignored: not a finite number");
        return;
    }
    const double target = Levelling::limitedTarget(lufs);
    if (target == loudnessTargetLUFS.get()) return;
    edit("loudness-target", [&](EditorDocument& d) { d.loudnessTargetLUFS = target; }, PreviewUpdate::none);
}

void EditorViewModel::refreshLoudnessMeter() {
    const std::string fingerprint = audioFingerprint();
    // The reading in hand is of this very mix (a mix with nothing audible
    // included, whose reading is none).
    if (lastMeterFingerprint == fingerprint) return;
    if (!playback_) {
        logMissing("loudness meter refresh", loggedNoMeter_);
        return;
    }
    playback_->refreshLoudnessMeter(document());
}

void EditorViewModel::loudnessMeasured(const std::string& fingerprint, std::optional<audio::LoudnessScan> scan) {
    lastMeterFingerprint = fingerprint;
    liveLoudness.set(std::move(scan));
}

}  // namespace brim::editor
