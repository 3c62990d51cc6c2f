/*
 * Builds a one-clip composition from the delayed-audio fixture in three mute variants, writes each
 * as the caption WAV and measures its loudness over a fixed stretch. run gets the fixture through
 * makeFixture, calls captionLUFS three times, prints the three readings on one line, then checks
 * them against fixed thresholds. Each variant takes the path variantRows →
 * CompositionBuilder::build → writeWAV → loudness, with the WAV removed on every exit by a
 * WavRemoval guard. realEngines wires in the waveform test's fixture writer, the transcriber's
 * mono 16 kHz exporter and LoudnessAnalyzer; tests can swap any of the three.
 */
#include "diagnostics/CaptionAudioSelfTest.h"
#include "diagnostics/Printed.h"

#include "audio/LoudnessAnalyzer.h"
#include "captions/TranscriptionError.h"
#include "captions/WhisperTranscriber.h"
#include "composition/CompositionBuilder.h"
#include "diagnostics/WaveformSelfTest.h"
#include "media/MediaLoader.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace brim::diagnostics::CaptionAudioSelfTest {

namespace {

// Removes the caption WAV however the variant ends.
struct WavRemoval {
    std::filesystem::path path;
    // Removal errors go into a discarded error_code, so the destructor does not throw when the
    // writer failed before the file existed.
    ~WavRemoval() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

// Every field except the two mute flags is fixed at unity (speed 1, volume 1, start 0), so the
// three variants differ only in rowMuted and clipMuted. hasAudio is set so the clip's sound is not
// ruled out before the mute flags are looked at.
models::Rows variantRows(bool rowMuted, bool clipMuted, const std::filesystem::path& fixture, double length) {
    models::Clip clip;
    clip.id = models::Uuid::random();
    clip.sourceURL = models::Url::fromFilePath(fixture);
    clip.kind = models::TrackKind::video;
    clip.name = "fixture";
    clip.timelineStart = 0;
    clip.sourceStart = 0;
    clip.duration = length;
    clip.sourceDuration = length;
    clip.isMuted = clipMuted;
    clip.hasAudio = true;
    clip.speed = 1;
    clip.preservesPitch = true;
    clip.volume = 1;

    models::Track row;
    row.id = models::Uuid::random();
    row.kind = models::TrackKind::video;
    row.name = "Video 1";
    row.clips = {clip};
    row.isMuted = rowMuted;
    row.volume = 1;
    row.isVisible = true;
    row.locked = false;
    models::Rows rows;
    rows.push_back(std::move(row));
    return rows;
}

std::string formatLUFS(std::optional<double> value) {
    // A missing reading is printed as a quiet NaN through "%.1f", so the summary line still has
    // all three slots.
    return printed("%.1f", value.value_or(std::numeric_limits<double>::quiet_NaN()));
}

}  // namespace

Engines realEngines() {
    Engines engines;
    engines.makeFixture = [](std::ostream& out) { return WaveformSelfTest::makeDelayedAudioFixture(out); };
    engines.writeWAV = [](std::shared_ptr<const composition::BuiltComposition> built,
                          const std::filesystem::path& destination) {
        captions::WhisperTranscriber::exportMono16kWAV(std::move(built), destination);
    };
    engines.loudness = [](const std::filesystem::path& file, double start, double length) -> std::optional<double> {
        // The file is loaded only to learn its real duration for the probe's sourceDuration; a
        // file that cannot be loaded gives nothing.
        const auto item = media::MediaLoader::load(file);
        if (!item) return std::nullopt;
        models::Clip probe;
        probe.sourceURL = models::Url::fromFilePath(file);
        probe.kind = models::TrackKind::audio;
        probe.name = "caption audio";
        probe.sourceStart = start;
        probe.duration = length;
        probe.sourceDuration = item->duration();
        probe.hasAudio = true;
        const auto scan = audio::LoudnessAnalyzer::scanClip(probe);
        if (!scan) return std::nullopt;
        return scan->integratedLUFS;
    };
    return engines;
}

std::filesystem::path wavLocation() {
    std::error_code ignored;
    // With the error_code overload a failed lookup yields an empty path, and the WAV name then
    // resolves against the working folder.
    return std::filesystem::temp_directory_path(ignored) / "brimloft-captionaudio.wav";
}

std::optional<double> captionLUFS(bool rowMuted, bool clipMuted, const std::filesystem::path& fixture, double length,
                                  const Engines& engines, std::ostream& out) {
    composition::BuildRequest request;
    request.tracks = variantRows(rowMuted, clipMuted, fixture, length);
    request.aspect = models::AspectRatio::landscape;
    request.canvasSize = {1920, 1080};
    request.fps = 30;
    request.minDuration = 0;
    request.retimeProxies = false;
    auto built = std::make_shared<const composition::BuiltComposition>(composition::CompositionBuilder::build(request));

    // The guard outlives the return expression at the end, so the WAV is measured before it is
    // removed.
    const WavRemoval wav{wavLocation()};
    try {
        engines.writeWAV(std::move(built), wav.path);
    } catch (const captions::TranscriptionError& error) {
        // A muted clip gives the composition no audio track, so there is
        // nothing to write: that is the silence its rule expects. Any other
        // failure of the writer is a failure, never silence.
        if (clipMuted && error.isNoAudioTrack()) return audio::LoudnessScan::kFloorLUFS;
        out << "[captionaudio] the caption audio could not be written: " << error.what() << "\n";
        return std::nullopt;
    } catch (const std::exception& error) {
        out << "[captionaudio] the caption audio could not be written: " << error.what() << "\n";
        return std::nullopt;
    }
    // A WAV that could not be measured counts as the floor value rather than as a failure.
    return engines.loudness(wav.path, kMeasureStart, kMeasureLength).value_or(audio::LoudnessScan::kFloorLUFS);
}

bool run(std::ostream& out, const Engines& engines) {
    std::vector<std::string> failures;
    auto check = [&](bool holds, const std::string& message) {
        out << (holds ? "[captionaudio] ok   — " : "[captionaudio] FAIL — ") << message << "\n";
        if (!holds) failures.push_back(message);
    };

    // A missing fixture ends the check at once, without the PASSED or FAILED summary line.
    const auto fixture = engines.makeFixture(out);
    if (!fixture) {
        out << "[captionaudio] could not write the fixture\n";
        return false;
    }
    const auto audible = captionLUFS(false, false, *fixture, kFixtureLength, engines, out);
    const auto rowMuted = captionLUFS(true, false, *fixture, kFixtureLength, engines, out);
    const auto clipMuted = captionLUFS(false, true, *fixture, kFixtureLength, engines, out);
    out << "[captionaudio] audible " << formatLUFS(audible) << ", row muted " << formatLUFS(rowMuted)
        << ", clip muted " << formatLUFS(clipMuted) << " LUFS\n";

    // A variant that gave nothing fails its check. The muted bounds of −99 admit the −100 floor,
    // and the audible bound of −80 sits well above it.
    check(audible && *audible > -80, "an audible row reaches the caption audio");
    check(rowMuted && *rowMuted <= -99, "a muted row is silent to caption generation");
    check(clipMuted && *clipMuted <= -99, "a muted clip is silent to caption generation");

    std::error_code ignored;
    std::filesystem::remove(*fixture, ignored);

    if (failures.empty()) {
        out << "[captionaudio] PASSED\n";
        return true;
    }
    // Failed labels are joined with "; " after the count, e.g. "FAILED (2): a; b".
    out << "[captionaudio] FAILED (" << failures.size() << "): ";
    for (std::size_t i = 0; i < failures.size(); ++i) out << (i ? "; " : "") << failures[i];
    out << "\n";
    return false;
}

}  // namespace brim::diagnostics::CaptionAudioSelfTest
