/*
 * Runs the speed check: for each SpeedCase it builds rows around the delayed-audio fixture,
 * exports them through the injected Engines, then measures the movie's length, its loudness in
 * windows placed where the retime should move the tone, and the tone's frequency. It then checks
 * the retime proxy of a 10× clip against a ramp movie, along with two compositions built with and
 * without proxies. Rules is the shared state: each check prints a line and records its failure,
 * and summary gives the verdict. run needs the fixture first, removes it after the cases, and runs
 * the proxy checks last on their own ramp movie.
 */
#include "diagnostics/SpeedSelfTest.h"
#include "diagnostics/Printed.h"

#include "audio/LoudnessAnalyzer.h"
#include "composition/CompositionBuilder.h"
#include "diagnostics/WaveformSelfTest.h"
#include "export/Exporter.h"
#include "media/AudioDecoder.h"
#include "media/FFmpeg.h"
#include "media/InputFile.h"
#include "media/MediaLoader.h"
#include "media/MediaWriter.h"
#include "media/RetimeProxy.h"
#include "media/VideoDecoder.h"
#include "playback/RetimeScheduler.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace brim::diagnostics::SpeedSelfTest {

namespace {

// The fixture's facts the rules rest on: 30 s long, the tone from 1 s to 21 s.
constexpr double kSourceLength = 30;
// Tone edges in source seconds; runCase divides them by the speed to find them on the timeline.
constexpr double kToneStart = 1;
constexpr double kToneEnd = 21;

void removeQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// The timeline length is the source length divided by speed, so 30 s at 2× lasts 15 s while
// sourceDuration stays 30; each call draws a fresh random id.
models::Clip fixtureClip(const std::filesystem::path& source, const std::string& name, double sourceLength,
                         double speed) {
    models::Clip clip;
    clip.id = models::Uuid::random();
    clip.sourceURL = models::Url::fromFilePath(source);
    clip.kind = models::TrackKind::video;
    clip.name = name;
    clip.timelineStart = 0;
    clip.sourceStart = 0;
    clip.duration = sourceLength / speed;
    clip.sourceDuration = sourceLength;
    clip.speed = speed;
    clip.preservesPitch = true;
    clip.hasAudio = true;
    clip.isMuted = false;
    clip.volume = 1;
    return clip;
}

// Wraps one clip in a track with a fresh id and the same defaults each time.
models::Track row(models::TrackKind kind, const std::string& name, const models::Clip& clip) {
    models::Track t;
    t.id = models::Uuid::random();
    t.kind = kind;
    t.name = name;
    t.clips = {clip};
    t.isMuted = false;
    t.volume = 1;
    t.isVisible = true;
    t.locked = false;
    return t;
}

// Any exception while opening or probing reads as no audio track.
bool hasAudioTrack(const std::filesystem::path& file) {
    try {
        return !media::InputFile(file).audioTracks().empty();
    } catch (const std::exception&) {
        return false;
    }
}

// Failure or a non-finite duration gives 0, which then misses any positive expected length.
double movieLength(const std::filesystem::path& file) {
    try {
        const double d = media::InputFile(file).duration();
        return std::isfinite(d) ? d : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// Collects the rule lines and prints the summary.
class Rules {
public:
    explicit Rules(std::ostream& out) : out_(out) {}
    // Every rule is printed, pass or fail, and only the failures are kept for the summary.
    void check(bool holds, const std::string& message) {
        out_ << (holds ? "[speedtest] ok   — " : "[speedtest] FAIL — ") << message << "\n";
        if (!holds) failures_.push_back(message);
    }
    // The failing messages are joined with "; " after their count; the return value becomes run's
    // verdict.
    bool summary() {
        if (failures_.empty()) {
            out_ << "[speedtest] PASSED\n";
            return true;
        }
        out_ << "[speedtest] FAILED (" << failures_.size() << "): ";
        for (std::size_t i = 0; i < failures_.size(); ++i) out_ << (i ? "; " : "") << failures_[i];
        out_ << "\n";
        return false;
    }

private:
    std::ostream& out_;
    std::vector<std::string> failures_;
};

void runCase(const SpeedCase& c, const std::filesystem::path& fixture, const Engines& engines, Rules& rules,
             std::ostream& out) {
    const double s = c.speed;
    const std::string n = caseName(c);
    const auto output = outputPath(c);
    // Removes a leftover from an earlier run, so the measurements below can only read this
    // export's file.
    removeQuietly(output);

    exporting::ExportRequest request;
    request.tracks = caseRows(c, fixture);
    request.aspect = models::AspectRatio::landscape;
    request.settings.shortEdge = 480;
    request.settings.fps = 30;
    request.settings.quality = exporting::Quality::low;
    request.settings.outputURL = output;
    // A failed export records one failed rule and skips the rest of the case, leaving the
    // remaining cases to run.
    try {
        engines.exportMovie(request);
    } catch (const std::exception& error) {
        rules.check(false, n + ": export failed — " + error.what());
        return;
    }

    const double d = movieLength(output);
    // Length must be within 0.15 s of 30 ÷ speed: 15 s at 2×, 60 s at 0.5×, 0.6 s at 50×.
    rules.check(std::fabs(d - kSourceLength / s) < 0.15,
                printed("%s: the export is %.2f s (source %.0f s ÷ speed = %.1f s)", n.c_str(), d, kSourceLength,
                        kSourceLength / s));

    auto window = [&](double from, double to) {
        // A window that cannot be measured counts as the floor, i.e. as silent.
        return engines.loudness(output, from, to).value_or(audio::LoudnessScan::kFloorLUFS);
    };
    // At 2× the tone should sit from 0.5 s to 10.5 s of the export; at 0.5× from 2 s to 42 s.
    const double toneStart = kToneStart / s;
    const double toneEnd = kToneEnd / s;
    // Before 0.2 s there is too little head to measure: it counts as silent.
    const double head = toneStart > 0.2 ? window(0, toneStart - 0.1) : audio::LoudnessScan::kFloorLUFS;
    // The body window skips the first 0.2 s of the tone and measures one second of it.
    const double body = window(toneStart + 0.2, toneStart + 1.2);
    // The tail start is clamped to leave 0.2 s before the end: at 20× toneEnd is 1.05 and d about
    // 1.5, so min(1.35, 1.3) gives the window 1.3–1.5 s.
    const double tail = window(std::min(toneEnd + 0.3, d - 0.2), d);
    out << printed("[speedtest] %s: head %.1f, body %.1f, tail %.1f LUFS (tone expected %.2f–%.2f s)", n.c_str(), head,
                   body, tail, toneStart, toneEnd)
        << "\n";
    rules.check(head <= -99, n + ": silent before the tone's retimed start");
    // Below kSilentSpeed the sound must be placed and pitched correctly; from it on, only its
    // absence is checked.
    if (s < kSilentSpeed) {
        rules.check(body > -80, n + ": the tone plays where the retime puts it");
        rules.check(tail <= -99, n + ": silent after the tone's retimed end");
        // h is half the tone's retimed length, capped at 1 s, and the measurement starts h/2 into
        // the tone. At 2× (tone 0.5–10.5 s) h is 1 and the window is 1.0–2.0 s; at 20× (0.05–1.05
        // s) h is 0.5 and the window is 0.3–0.8 s.
        const double h = std::min((toneEnd - toneStart) * 0.5, 1.0);
        const double f = dominantHz(output, toneStart + h * 0.5, h);
        // Varispeed scales the pitch with the speed: 2× expects 880 Hz, and the 8 % tolerance
        // allows ±70.4 Hz.
        const double want = c.keepsPitch ? 440 : 440 * s;
        rules.check(std::fabs(f - want) < want * 0.08,
                    printed("%s: the tone measures %.0f Hz (want %.0f)", n.c_str(), f, want));
    } else {
        // The export must have no audio track, and the body window must still read silent.
        rules.check(!hasAudioTrack(output) && body <= -99, n + ": audio is left out past 32×");
        rules.check(tail <= -99, n + ": silent after the tone's retimed end");
    }
    removeQuietly(output);
}

// The proxy of a clip sped up 10×: its frames, and which file each
// composition reads.
void runProxyChecks(const Engines& engines, Rules& rules) {
    // Proxy checks need their own movie with countable frames; without it they record one failure
    // and stop.
    const auto ramp = makeRampFixture();
    if (!ramp) {
        rules.check(false, "the ramp fixture writes");
        return;
    }
    // A 10 s source at 10× gives a 1 s clip on the timeline.
    auto clip = fixtureClip(*ramp, "ramp", 10, 10);
    // The ramp is written with no audio settings, so the clip must not claim sound.
    clip.hasAudio = false;

    // The preview's own need rule, on fixed inputs.
    const auto videoRow = row(models::TrackKind::video, "Video 1", clip);
    // needsRetimeProxy is checked on fixed media facts, without decoding any file.
    rules.check(playback::needsRetimeProxy(videoRow, clip, playback::MediaFacts{1920, 1080, 30}),
                "1080p30 at 10× is past what the decoder can play live");
    rules.check(!playback::needsRetimeProxy(videoRow, clip, playback::MediaFacts{640, 360, 30}),
                "…but a tiny clip is not");
    auto slow = clip;
    slow.speed = 0.5;
    rules.check(!playback::needsRetimeProxy(videoRow, slow, playback::MediaFacts{1920, 1080, 30}),
                "slow motion never needs one");

    // Rendered at 30 fps, the 1 s clip should give 30 proxy frames.
    const auto proxy = engines.retimeProxy(clip, 30);
    if (!proxy) {
        rules.check(false, "the proxy renders");
        removeQuietly(*ramp);
        return;
    }
    const auto levels = centreLevels(*proxy);
    rules.check(levels.size() == 30, "the 1 s proxy has 30 frames (got " + std::to_string(levels.size()) + ")");
    int worst = 0;
    for (std::size_t i = 0; i < levels.size(); ++i)
        worst = std::max(worst, std::abs(static_cast<int>(levels[i]) - static_cast<int>((50 * i) % 256)));
    rules.check(worst < 7, "every proxy frame is the source frame 10× along (worst level error " +
                               std::to_string(worst) + ")");

    composition::BuildRequest request;
    request.tracks = {row(models::TrackKind::video, "Video 1", clip)};
    request.aspect = models::AspectRatio::landscape;
    request.canvasSize = {1920, 1080};
    request.fps = 30;
    request.minDuration = 0;
    request.retimeProxies = true;
    // The same request is built twice and differs only in retimeProxies, so any change in the file
    // read comes from that flag.
    const auto player = composition::CompositionBuilder::build(request);
    request.retimeProxies = false;
    const auto exported = composition::CompositionBuilder::build(request);
    // Returns the first segment's file of the first video track; an empty result compares unequal
    // to any path, so a composition without video fails both file rules.
    auto firstVideoFile = [](const composition::BuiltComposition& built) -> std::optional<std::filesystem::path> {
        for (const auto& track : built.composition.tracks)
            if (track.type == composition::MediaType::video)
                return track.segments.empty() ? std::nullopt : std::optional(track.segments.front().file);
        return std::nullopt;
    };
    rules.check(firstVideoFile(player) == *proxy, "the player composition plays the proxy");
    rules.check(firstVideoFile(exported) == *ramp, "the export composition reads the real source");
    // Each duration must be within 1 ms of 1 s.
    rules.check(std::fabs(player.duration - 1) < 0.001 && std::fabs(exported.duration - 1) < 0.001,
                "both are the clip's length");
    removeQuietly(*proxy);
    removeQuietly(*ramp);
}

}  // namespace

// For example {2, false, true} gives "2× varispeed (audio clip)"; %g prints 0.5 as "0.5".
std::string caseName(const SpeedCase& c) {
    return printed("%g× %s%s", c.speed, c.keepsPitch ? "pitch kept" : "varispeed", c.onAudioRow ? " (audio clip)" : "");
}

std::filesystem::path outputPath(const SpeedCase& c) {
    std::error_code ignored;
    // Speed × 10 is truncated to an int: 0.5 → 5, 2 → 20, 50 → 500. With the pitch and row
    // suffixes, the six kCases get six distinct names.
    const std::string name = "brimloft-speedtest-" + std::to_string(static_cast<int>(c.speed * 10)) + "-" +
                             (c.keepsPitch ? "kept" : "vari") + (c.onAudioRow ? "-audio" : "") + ".mp4";
    return std::filesystem::temp_directory_path(ignored) / name;
}

// The clip under test carries the case's speed and pitch choice; without an audio row it is the
// only clip.
models::Rows caseRows(const SpeedCase& c, const std::filesystem::path& fixture) {
    auto clip = fixtureClip(fixture, "fixture", kSourceLength, c.speed);
    clip.preservesPitch = c.keepsPitch;
    models::Rows rows;
    if (!c.onAudioRow) {
        rows.push_back(row(models::TrackKind::video, "Video 1", clip));
        return rows;
    }
    clip.kind = models::TrackKind::audio;
    // The bed plays at speed 1 but is cut to the tested clip's timeline length and has no sound,
    // so it only supplies the picture and the tone comes from the audio row alone.
    auto bed = fixtureClip(fixture, "bed", kSourceLength, 1);
    bed.duration = kSourceLength / c.speed;
    bed.hasAudio = false;
    rows.push_back(row(models::TrackKind::video, "Video 1", bed));
    rows.push_back(row(models::TrackKind::audio, "Audio 1", clip));
    return rows;
}

// Counts sign changes: a 440 Hz tone changes sign about 880 times a second, and 880 × 0.5 over 1 s
// gives 440. Any error gives 0.
double dominantHz(const std::filesystem::path& file, double from, double seconds) {
    try {
        media::AudioDecoder decoder(file, media::AudioOutput::Stereo48kFloat);
        decoder.seek(from);
        const double to = from + seconds;
        long long crossings = 0, total = 0;
        float previous = 0;
        media::AudioChunk chunk;
        while (decoder.next(chunk)) {
            // Decoding stops at the first chunk that starts past the window; samples before `from`
            // are skipped, since a seek can land early.
            if (chunk.start >= to) break;
            const float* samples = chunk.float32();
            for (int i = 0; i < chunk.frames; ++i) {
                const double t = chunk.start + static_cast<double>(i) / chunk.sampleRate;
                if (t < from) continue;
                if (t >= to) break;
                float v = 0;
                // Channels are averaged into one value per frame before the sign is compared.
                for (int ch = 0; ch < chunk.channels; ++ch) v += samples[i * chunk.channels + ch];
                v /= static_cast<float>(std::max(chunk.channels, 1));
                if ((previous >= 0) != (v >= 0)) ++crossings;
                previous = v;
                ++total;
            }
        }
        if (total < 1) return 0;
        // Dividing by 48000 turns the sample count into seconds, matching the 48 kHz output the
        // decoder was asked for.
        return static_cast<double>(crossings) * 0.5 / (static_cast<double>(total) / 48000);
    } catch (const std::exception&) {
        return 0;
    }
}

// The old file is removed first; any failure in writing or finishing gives nothing.
std::optional<std::filesystem::path> makeRampFixture() {
    std::error_code ignored;
    const auto location = std::filesystem::temp_directory_path(ignored) / "brimloft-speedtest-ramp.mov";
    removeQuietly(location);
    try {
        media::VideoSettings video;
        video.codec = media::VideoCodec::ProRes422;
        video.width = 320;
        video.height = 240;
        video.frameRate = {30, 1};
        media::MediaWriter writer(location, video, std::nullopt, media::WriterOptions{media::Container::QuickTime});
        media::RgbaImage frame;
        frame.resize(320, 240);
        for (int i = 0; i < 300; ++i) {
            // Frame i is grey at (5·i) mod 256, so the level rises by 5 per frame and wraps: frame
            // 51 is 255 and frame 52 is 4.
            const auto level = static_cast<std::uint8_t>((5 * i) % 256);
            for (int y = 0; y < 240; ++y) {
                std::uint8_t* p = frame.pixels.data() + static_cast<std::size_t>(y) * frame.stride();
                for (int x = 0; x < 320; ++x) {
                    p[4 * x] = p[4 * x + 1] = p[4 * x + 2] = level;
                    p[4 * x + 3] = 255;
                }
            }
            // The timestamp i / 30 s puts the 300 frames over 10 s at 30 fps.
            writer.writeVideo(frame, i / 30.0);
        }
        if (!writer.finish()) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return location;
}

std::vector<std::uint8_t> centreLevels(const std::filesystem::path& movie) {
    std::vector<std::uint8_t> levels;
    try {
        media::VideoDecoder decoder(movie);
        media::RgbaImage rgba;
        while (auto frame = decoder.next()) {
            decoder.toRgba(*frame, rgba);
            // An empty conversion ends the scan, keeping the levels read so far.
            if (rgba.empty()) break;
            // Reads byte 1 of the centre RGBA pixel, the green channel; on the grey frames it
            // equals the frame's level.
            levels.push_back(rgba.pixels[static_cast<std::size_t>(rgba.height / 2) * rgba.stride() +
                                         static_cast<std::size_t>(rgba.width / 2) * 4 + 1]);
        }
    } catch (const std::exception&) {
        return {};
    }
    return levels;
}

Engines realEngines() {
    Engines engines;
    engines.makeFixture = [](std::ostream& out) { return WaveformSelfTest::makeDelayedAudioFixture(out); };
    engines.exportMovie = [](const exporting::ExportRequest& request) {
        // Progress reports are dropped.
        exporting::exportMovie(request, [](double) {});
    };
    // Measures a window by scanning a probe clip that covers [start, end) of the file; nothing
    // when the file does not load, the window is empty or reversed, or the scan fails.
    engines.loudness = [](const std::filesystem::path& file, double start, double end) -> std::optional<double> {
        const auto item = media::MediaLoader::load(file);
        if (!item || end <= start) return std::nullopt;
        models::Clip probe;
        probe.sourceURL = models::Url::fromFilePath(file);
        probe.kind = models::TrackKind::video;
        probe.name = "window";
        probe.sourceStart = start;
        probe.duration = end - start;
        probe.sourceDuration = item->duration();
        probe.hasAudio = true;
        const auto scan = audio::LoudnessAnalyzer::scanClip(probe);
        if (!scan) return std::nullopt;
        return scan->integratedLUFS;
    };
    engines.retimeProxy = [](const models::Clip& clip, int fps) {
        // Proxies come from the shared cache, so an existing proxy for the clip may be returned.
        return media::RetimeProxyCache::shared().proxy(clip, fps);
    };
    return engines;
}

bool run(std::ostream& out, const Engines& engines) {
    Rules rules(out);
    const auto fixture = engines.makeFixture(out);
    if (!fixture) {
        out << "[speedtest] could not write the fixture\n";
        return false;
    }
    // Every case reads the same fixture and records into the same Rules.
    for (const auto& c : kCases) runCase(c, *fixture, engines, rules, out);
    removeQuietly(*fixture);
    // Runs after the fixture is removed because it writes and removes its own ramp movie.
    runProxyChecks(engines, rules);
    return rules.summary();
}

}  // namespace brim::diagnostics::SpeedSelfTest
