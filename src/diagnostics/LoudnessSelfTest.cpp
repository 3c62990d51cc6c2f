/*
 * Command-line loudness checks and a demo-project writer, chosen by flags in runIfRequested. run
 * builds synthetic sine signals, copies each mono signal to both channels, feeds it to a
 * LoudnessAccumulator at 48 kHz, and compares integrated loudness and true peak with expected
 * figures. runFile and runLevel load media through MediaLoader, wrap each file as a one-clip row
 * and measure it with Levelling::scanRows twice: once raw, and once with the peak-held gain
 * applied as a per-clip linear factor. makeDemo lays the loaded files end to end on one video row
 * and writes the encoded project atomically into the project library. Each mode writes lines to
 * the given stream and returns pass or fail, which runIfRequested turns into exit status 0 or 1.
 */
#include "diagnostics/LoudnessSelfTest.h"
#include "diagnostics/Printed.h"

#include "audio/Loudness.h"
#include "audio/LoudnessAnalyzer.h"
#include "audio/LoudnessLevelling.h"
#include "composition/CompositionBuilder.h"
#include "documents/ProjectLibrary.h"
#include "media/MediaLoader.h"
#include "models/ProjectFile.h"
#include "platform/qt/AtomicFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <numbers>
#include <semaphore>
#include <thread>

namespace brim::diagnostics::LoudnessSelfTest {

namespace {

// The sample rate of every synthetic signal and of the accumulator, so frame counts convert to
// seconds by dividing by it: 192000 frames are 4 s.
constexpr double kRate = 48000;
// The levelling target shared by every gain computation here, and also stored as the demo
// project's loudness target.
constexpr double kFileTarget = -14;

// A mono signal on both channels, measured at 48 kHz and counted once (the
// check's figures, a full-scale sine at about −3 LUFS, assume that rule).
audio::LoudnessScan measureMono(const std::vector<float>& mono) {
    // The signal is interleaved into two channels with the same sample in both, so the stereo
    // buffer is twice the mono length.
    std::vector<float> stereo(mono.size() * 2);
    for (std::size_t i = 0; i < mono.size(); ++i) stereo[2 * i] = stereo[2 * i + 1] = mono[i];
    audio::LoudnessAccumulator accumulator(kRate, audio::ChannelCounting::identicalOnce);
    // The count passed is in frames, not in interleaved samples.
    accumulator.feed(stereo.data(), static_cast<long long>(mono.size()));
    // The duration is given in seconds: 192000 frames at 48000 Hz give 4.0 s.
    return accumulator.finish(static_cast<double>(mono.size()) / kRate);
}

// Produces `frames` samples of a fixed-step sine multiplied by `scale`, so its peak is about
// `scale`.
std::vector<float> sine1k(long long frames, double scale) {
    std::vector<float> out(static_cast<std::size_t>(frames));
    for (long long n = 0; n < frames; ++n)
        out[static_cast<std::size_t>(n)] = static_cast<float>(std::sin(static_cast<double>(n) * 0.1308996938995747) * scale);
    return out;
}

// The true peak is taken from the same two-channel, 48 kHz measurement as the loudness.
double truePeakDB(const std::vector<float>& samples) { return measureMono(samples).truePeakDB; }

// Takes the samples by value and returns a scaled copy; the dB gain becomes a linear factor
// 10^(gainDB/20), so +6 dB gives about 1.995 and −20 dB gives 0.1.
std::vector<float> scaled(std::vector<float> samples, double gainDB) {
    const double factor = std::pow(10, gainDB / 20);
    for (auto& s : samples) s = static_cast<float>(s * factor);
    return samples;
}

// Prints one result line; `allPassed` latches to false on the first failure and no later pass can
// set it back.
void rule(std::ostream& out, bool& allPassed, bool passed, const std::string& label, const std::string& detail) {
    out << "[" << (passed ? "PASS" : "FAIL") << "] " << label << ": " << detail << "\n";
    allPassed = allPassed && passed;
}

// The clip a loaded file becomes: the whole file at `start`.
models::Clip clipOf(const media::MediaItem& item, const std::filesystem::path& path, models::TrackKind kind,
                    bool hasAudio, double start = 0) {
    // Each call draws a fresh random id, so two clips made from the same file stay distinct as
    // keys in the gain maps.
    models::Clip clip;
    clip.id = models::Uuid::random();
    clip.sourceURL = models::Url::fromFilePath(path);
    clip.kind = kind;
    clip.name = path.stem().string();
    clip.timelineStart = start;
    clip.sourceStart = 0;
    // The clip covers the whole file: it starts at source time 0, and both the timeline and source
    // durations equal the loaded item's duration.
    clip.duration = clip.sourceDuration = item.duration();
    clip.hasAudio = hasAudio;
    return clip;
}

// The result is a row list with exactly one track, and that track holds only `clip`.
models::Rows rowOf(const models::Clip& clip, models::TrackKind kind, const std::string& name) {
    models::Track row;
    row.kind = kind;
    row.name = name;
    row.clips = {clip};
    models::Rows rows;
    rows.push_back(std::move(row));
    return rows;
}

// The one-row measurement: vertical canvas, 30 fps, the gains given.
std::optional<audio::LoudnessScan> measureRow(const models::Rows& rows, const std::map<models::Uuid, float>& gains) {
    // Returns nothing when no audio can be measured; an empty gain map leaves every clip at unity.
    return audio::Levelling::scanRows(rows, models::AspectRatio::vertical, gains);
}

// Every argument after the flag that does not begin with '-' is kept, empty strings included, so
// the values of any later flags are collected as well.
std::vector<std::string> pathsAfter(const std::vector<std::string>& args, std::vector<std::string>::const_iterator flag) {
    std::vector<std::string> paths;
    for (auto it = std::next(flag); it != args.end(); ++it)
        if (it->empty() || it->front() != '-') paths.push_back(*it);
    return paths;
}

}  // namespace

// The flags are tried in a fixed order and the first one found wins; --loudnessfile and
// --audioonlytest count only when a path follows them, and otherwise the search falls through to
// the next flag.
std::optional<int> runIfRequested(const std::vector<std::string>& args) {
    auto find = [&](const char* flag) { return std::find(args.begin(), args.end(), flag); };
    auto status = [](bool passed) { return std::optional<int>(passed ? 0 : 1); };
    if (auto it = find("--loudnessfile"); it != args.end() && std::next(it) != args.end())
        return status(runFile(*std::next(it), std::cout));
    if (auto it = find("--makedemo"); it != args.end()) {
        // The library and the atomic write need no main thread: the mode runs
        // on a thread of its own while this one waits, as the other
        // file-based modes of the family are meant to.
        const auto paths = pathsAfter(args, it);
        // `passed` is captured by reference and written before the semaphore is released, so
        // reading it after acquire sees the worker's result.
        bool passed = false;
        std::binary_semaphore finished(0);
        std::thread worker([&] {
            passed = makeDemo(paths, std::cout);
            std::cout.flush();
            finished.release();
        });
        // Blocks until the worker has printed and flushed; join then reclaims the thread before
        // the status is returned.
        finished.acquire();
        worker.join();
        return status(passed);
    }
    if (auto it = find("--audioonlytest"); it != args.end() && std::next(it) != args.end())
        return status(runAudioOnly(*std::next(it), std::cout));
    if (auto it = find("--leveltest"); it != args.end()) return status(runLevel(pathsAfter(args, it), std::cout));
    if (find("--loudnesstest") != args.end()) return status(run(std::cout));
    return std::nullopt;
}

bool run(std::ostream& out) {
    bool passed = true;
    // Four seconds of full-scale tone; its loudness `a` becomes the reference for the next rule.
    const auto full = sine1k(192000, 1.0);
    const double a = measureMono(full).integratedLUFS;
    rule(out, passed, std::fabs(a + 3) < 1.2, "1kHz@0dBFS ≈ −3 LUFS", printed("%.2f LUFS", a));

    // The same tone at a smaller scale; the rule expects `a − b` to be within 0.3 of 10.
    const double b = measureMono(sine1k(192000, 0.31622776601683794)).integratedLUFS;
    rule(out, passed, std::fabs((a - b) - 10) < 0.3, "−10 dB ⇒ −10 LU", printed("Δ=%.2f LU", a - b));

    // Two seconds of zeros must measure at or below −99.99 LUFS rather than some finite level.
    const double s = measureMono(std::vector<float>(96000, 0.0f)).integratedLUFS;
    rule(out, passed, s <= -99.99, "silence ⇒ floor", printed("%.1f LUFS", s));

    // Quarter-rate sine at phase π/4: the samples sit at ±0.7064, the
    // waveform between them reaches 0.999. Faded in and out over 512
    // samples: a sine cut off abruptly overshoots at its edges.
    std::vector<float> quarter(4096);
    for (int n = 0; n < 4096; ++n) {
        // `edge` is the distance to the nearer end, and the raised-cosine fade rises from 0 at the
        // ends: n = 256 gives fade 0.5, and from n = 512 to n = 3583 the fade is 1.
        const double edge = std::min(n, 4095 - n);
        const double fade = edge >= 512 ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * edge / 512);
        quarter[n] = static_cast<float>(fade * 0.999 * std::sin(n * std::numbers::pi / 2 + std::numbers::pi / 4));
    }
    float largest = 0;
    for (float v : quarter) largest = std::max(largest, std::fabs(v));
    // The sample peak in dBFS, taken from the largest absolute sample.
    const double p = 20 * std::log10(largest);
    const double t = truePeakDB(quarter);
    // The true peak must exceed the sample peak by more than 1.5 dB, which shows that peaks
    // between samples are recovered.
    rule(out, passed, p + 1.5 < t, "true-peak > sample-peak", printed("TP=%.2f dBTP vs sample=%.2f dBFS", t, p));
    rule(out, passed, t > -1.5, "true-peak recovered near ceiling", printed("%.2f dBTP", t));

    // Levelling with a true-peak ceiling, on two programmes 16 dB under the
    // −14 LUFS target (a 1 kHz tone on both channels at −30 LUFS):
    //  - with a single-sample spike every half second the full 16 dB would
    //    push the true peak past the ceiling: the gain is held back, and the
    //    true peak measured after applying it must not pass the ceiling;
    //  - the plain tone has the headroom: the gain is the full 16 dB and the
    //    loudness measured after applying it must land on the target.
    const double toneScale = std::pow(10, (-30 + 3.0103) / 20);
    // The exponent is about −26.99 dB, so the tone's linear scale is about 0.0447.
    auto spiky = sine1k(192000, toneScale);
    // Spikes at frames 12000, 36000 and so on up to 180000 (eight in all) are far above the tone
    // but barely change its loudness.
    for (std::size_t n = 12000; n < spiky.size(); n += 24000) spiky[n] = 0.5f;
    const auto spikyScan = measureMono(spiky);
    const double capGain = audio::Levelling::peakHeldGain(kFileTarget, spikyScan.integratedLUFS, spikyScan.truePeakDB);
    const double cappedPeak = truePeakDB(scaled(spiky, capGain));
    // Both parts must hold: the gain falls more than 0.1 dB short of the full target distance, and
    // the scaled signal's true peak stays within 0.01 dB of the ceiling.
    rule(out, passed,
         capGain < kFileTarget - spikyScan.integratedLUFS - 0.1 &&
             cappedPeak <= audio::Levelling::kLevelledPeakDB + 0.01,
         "peak cap respected", printed("gain=%.2f dB ⇒ TP=%.2f dBTP", capGain, cappedPeak));

    const auto tone = sine1k(192000, toneScale);
    const auto toneScan = measureMono(tone);
    const double fullGain = audio::Levelling::peakHeldGain(kFileTarget, toneScan.integratedLUFS, toneScan.truePeakDB);
    const double levelled = measureMono(scaled(tone, fullGain)).integratedLUFS;
    rule(out, passed,
         std::fabs(fullGain - (kFileTarget - toneScan.integratedLUFS)) < 1e-9 && std::fabs(levelled - kFileTarget) < 0.1,
         "hits target when headroom allows", printed("gain=%.2f dB", fullGain));

    out << (passed ? "LOUDNESS SELFTEST PASSED" : "LOUDNESS SELFTEST FAILED") << "\n";
    out.flush();
    return passed;
}

bool runFile(const std::string& path, std::ostream& out) {
    const std::filesystem::path file(path);
    const auto item = media::MediaLoader::load(file);
    // A file that fails to load ends the check without any measurement.
    if (!item) {
        out << "[loud] cannot load " << path << "\n";
        return false;
    }
    const auto clip = clipOf(*item, file, models::TrackKind::video, item->hasAudio());
    const auto rows = rowOf(clip, models::TrackKind::video, "V");
    const auto raw = measureRow(rows, {});
    if (!raw) {
        out << "[loud] no audio in " << path << "\n";
        return false;
    }
    const double r = raw->integratedLUFS;
    // The gain is computed from the raw loudness and true peak; a raw −20 LUFS with enough
    // headroom would give +6 dB.
    const double g = audio::Levelling::peakHeldGain(kFileTarget, r, raw->truePeakDB);
    out << printed("[loud] raw: %.2f LUFS, TP %.2f dBTP  →  gain %+.2f dB", r, raw->truePeakDB, g) << "\n";
    // A silent file has nothing to level: the check has not shown anything.
    if (r <= audio::LoudnessScan::kFloorLUFS) {
        out << "[FAIL] no sound in " << path << "\n" << "LOUDNESS FILE TEST FAILED\n";
        return false;
    }
    // The dB gain is applied as a linear factor keyed by this clip's id, so only this clip is
    // scaled.
    const auto normalized = measureRow(rows, {{clip.id, static_cast<float>(std::pow(10, g / 20))}});
    if (!normalized) return false;
    const double n = normalized->integratedLUFS;
    const double p = normalized->truePeakDB;
    out << printed("[loud] normalized: %.2f LUFS, TP %.2f dBTP  (target −14)", n, p) << "\n";
    bool failed = false;
    // The measured change in loudness must match the applied gain within 0.5 dB.
    if (std::fabs((n - r) - g) > 0.5) {
        out << "[FAIL] gain not applied as expected\n";
        failed = true;
    }
    // The clip counts as peak-limited when its gain falls more than 0.1 dB short of the full
    // target distance; such clips are exempt from the on-target check but not from the ceiling
    // check.
    const bool peakLimited = g < (kFileTarget - r) - 0.1;
    if (!peakLimited && std::fabs(n - kFileTarget) > 0.6) {
        out << "[FAIL] normalized loudness missed target\n";
        failed = true;
    }
    // −0.7 dBTP is this check's own ceiling, applied to the levelled measurement.
    if (p > -0.7) {
        out << "[FAIL] true-peak exceeded ceiling\n";
        failed = true;
    }
    if (failed) {
        out << "LOUDNESS FILE TEST FAILED\n";
        return false;
    }
    out << "LOUDNESS FILE TEST OK" << (peakLimited ? " (peak-limited)" : "") << "\n";
    return true;
}

bool runAudioOnly(const std::string& path, std::ostream& out) {
    const std::filesystem::path file(path);
    const auto item = media::MediaLoader::load(file);
    if (!item) {
        out << "[audio] cannot load\n";
        return false;
    }
    const auto clip = clipOf(*item, file, models::TrackKind::audio, true);
    composition::BuildRequest request;
    // An audio row on a 1080×1920 canvas at 30 fps, built through the same composition builder as
    // playback.
    request.tracks = rowOf(clip, models::TrackKind::audio, "Audio 1");
    request.aspect = models::AspectRatio::vertical;
    request.canvasSize = {1080, 1920};
    request.fps = 30;
    auto built = std::make_shared<const composition::BuiltComposition>(composition::CompositionBuilder::build(request));
    out << printed("[audio] built duration %.1fs, %zu audio comp track(s), audioMix=%s", built->duration,
                  built->composition.trackIDs(composition::MediaType::audio).size(),
                  built->audioMix ? "true" : "false")
        << "\n";
    auto mix = built->audioMix;
    // The scan reads the built composition through the shared pointer and is handed its own copy
    // of the audio mix.
    const auto scan = audio::LoudnessAnalyzer::scan(built, std::move(mix));
    if (!scan) {
        out << "[audio] SCAN RETURNED NIL — this is why the meter is flat\n";
        return false;
    }
    // A momentary bin counts as carrying signal when its value is above −99.
    const auto carrying = std::count_if(scan->momentaryLUFS.begin(), scan->momentaryLUFS.end(),
                                        [](float m) { return m > -99; });
    out << printed("[audio] integrated %.1f LUFS, %d/%d momentary bins carry signal", scan->integratedLUFS,
                  static_cast<int>(carrying), static_cast<int>(scan->momentaryLUFS.size()))
        << "\n";
    if (carrying > 0 && scan->integratedLUFS > audio::LoudnessScan::kFloorLUFS) {
        out << "AUDIO-ONLY SCAN OK (data is fine → runtime issue)\n";
        return true;
    }
    out << "AUDIO-ONLY SCAN EMPTY (data bug)\n";
    return false;
}

bool runLevel(const std::vector<std::string>& paths, std::ostream& out) {
    std::vector<models::Clip> clips;
    for (const auto& path : paths) {
        const std::filesystem::path file(path);
        // Files that do not load are dropped silently; only the empty-result case is reported.
        if (const auto item = media::MediaLoader::load(file))
            clips.push_back(clipOf(*item, file, models::TrackKind::video, item->hasAudio()));
    }
    if (clips.empty()) {
        out << "[level] need loadable clips\n";
        return false;
    }
    // Each measurement puts the clip alone at time 0 with volume 1; a gain of exactly 1 adds no
    // map entry, so that case is a plain unity scan.
    auto measure = [](const models::Clip& clip, float gain) {
        models::Clip copy = clip;
        copy.timelineStart = 0;
        copy.volume = 1;
        std::map<models::Uuid, float> gains;
        if (gain != 1.0f) gains[copy.id] = gain;
        return measureRow(rowOf(copy, models::TrackKind::video, "m"), gains);
    };
    std::map<models::Uuid, float> gains;
    // Clips whose first measurement failed get neither a gain nor a held value, and the second
    // pass measures them at unity with nothing held.
    std::map<models::Uuid, double> held;  // dB under the target, by the peak ceiling
    int audible = 0;
    for (const auto& clip : clips) {
        const auto r = measure(clip, 1.0f);
        if (!r) continue;
        if (r->integratedLUFS > audio::LoudnessScan::kFloorLUFS) ++audible;
        const double g = audio::Levelling::peakHeldGain(kFileTarget, r->integratedLUFS, r->truePeakDB);
        held[clip.id] = audio::Levelling::peakHoldDB(kFileTarget, {r->integratedLUFS, r->truePeakDB, {}});
        gains[clip.id] = static_cast<float>(std::pow(10, g / 20));
        out << printed("[level] %s: raw %.1f LUFS → gain %+.1f dB", clip.name.c_str(), r->integratedLUFS, g) << "\n";
    }
    bool failed = false;
    for (const auto& clip : clips) {
        const auto stored = gains.find(clip.id);
        const auto m = measure(clip, stored != gains.end() ? stored->second : 1.0f);
        if (!m) continue;
        // When the peak ceiling held the clip back by `under` dB, the target is lowered by that
        // amount: held 3 dB and measured −17 give −17 + 3 = −14, which passes.
        const double under = held.contains(clip.id) ? held[clip.id] : 0.0;
        out << printed("[level] %s → %.1f LUFS", clip.name.c_str(), m->integratedLUFS)
            << (under > audio::Levelling::kHeldToleranceDB ? printed(", held %.1f dB under by its peaks", under) : "")
            << "\n";
        // The ceiling here allows 0.05 dB over the levelling ceiling.
        if (m->truePeakDB > audio::Levelling::kLevelledPeakDB + 0.05) {
            out << "[FAIL] " << clip.name << " peaks past the ceiling\n";
            failed = true;
        }
        if (std::fabs(m->integratedLUFS + under - kFileTarget) > 1) {
            out << "[FAIL] " << clip.name << " not near target\n";
            failed = true;
        }
    }
    // Files without sound are left out above; when nothing was heard at all,
    // nothing was levelled, and that is not a pass.
    if (audible == 0) {
        out << "[FAIL] no file has sound\n";
        failed = true;
    }
    out << (failed ? "LEVEL TEST FAILED" : "LEVEL TEST OK") << "\n";
    return !failed;
}

namespace {
// "%.1f" whatever the process locale (Qt takes the user's, which may write a
// decimal comma).
std::string oneDecimal(double value) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1).ptr;
    return std::string(buffer, end);
}
}  // namespace

bool makeDemo(const std::vector<std::string>& paths, std::ostream& out) {
    if (paths.empty()) {
        out << "[demo] no input paths\n";
        return false;
    }
    std::vector<models::Clip> clips;
    double position = 0;
    for (const auto& path : paths) {
        // Absolute, so the stored project still finds a file given relative
        // to the folder the command ran in.
        std::error_code ec;
        // If the path cannot be made absolute, it is kept as given.
        std::filesystem::path file = std::filesystem::absolute(path, ec);
        if (ec) file = path;
        const auto item = media::MediaLoader::load(file);
        if (!item) {
            out << "[demo] skip (can't load) " << path << "\n";
            continue;
        }
        clips.push_back(clipOf(*item, file, models::TrackKind::video, item->hasAudio(), position));
        // Only loaded files advance the position, so clips sit back to back: files of 5 s and 7 s
        // start at 0 and 5, for 12.0 s in total.
        position += item->duration();
    }
    if (clips.empty()) {
        out << "[demo] no loadable clips\n";
        return false;
    }
    models::Track row;
    row.kind = models::TrackKind::video;
    row.name = "Video 1";
    row.clips = models::CowList<models::Clip>(clips);

    models::ProjectFile project;
    project.id = models::Uuid::random();
    // The library chooses the project's stored name and location from the id and the suggested
    // title; the project takes that name.
    const auto place = documents::ProjectLibrary::newProject(project.id, "Loudness Demo");
    project.name = place.name;
    project.tracks.push_back(std::move(row));
    for (const auto& clip : clips)
        if (auto source = clip.sourceURL.filePath()) project.mediaPaths.push_back(source->string());
    // Written distinct and sorted by the encoder as well; sorted here so the
    // value matches what is stored.
    std::sort(project.mediaPaths.begin(), project.mediaPaths.end());
    // Sorting first lets unique remove every duplicate, so a file given twice is listed once even
    // though it yields two clips.
    project.mediaPaths.erase(std::unique(project.mediaPaths.begin(), project.mediaPaths.end()),
                             project.mediaPaths.end());
    project.loudnessTargetLUFS = kFileTarget;
    // File bookmarks do not exist on this platform: media resolve by path.

    std::string error;
    // Encoding may throw, and the atomic write reports failure through its return value; both
    // cases end the mode with the error text.
    try {
        const std::string bytes = models::ProjectStore::encode(project);
        if (!platform::writeFileAtomically(place.url, QByteArray::fromStdString(bytes), &error)) {
            out << "[demo] write failed: " << error << "\n";
            return false;
        }
    } catch (const std::exception& e) {
        out << "[demo] write failed: " << e.what() << "\n";
        return false;
    }
    out << "[demo] wrote " << place.name << ": " << place.url.string() << "\n";
    // The total printed is the end of the last clip, formatted without the locale so 12.34 prints
    // as "12.3".
    out << "[demo] " << clips.size() << " clip(s), " << oneDecimal(position) << "s\n";
    return true;
}

}  // namespace brim::diagnostics::LoudnessSelfTest
