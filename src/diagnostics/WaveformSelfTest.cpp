/*
 * Checks that the waveform envelope drawn for a file matches where its sound really plays. It
 * loads the file, takes the time of the first decoded sample, extracts the envelope, and compares
 * the bucket where the envelope first rises with that time and with loudness measured by the
 * loudness analyser. Without a path it writes and checks a fixture of 30 s of grey video with a
 * 440 Hz tone from 1 s to 21 s, the fixture the speed check also uses; with a path it checks that
 * file under looser rules. runIfRequested turns a "--wavetest" argument into an exit code.
 */
#include "diagnostics/WaveformSelfTest.h"
#include "diagnostics/Printed.h"

#include "audio/LoudnessAnalyzer.h"
#include "media/AudioDecoder.h"
#include "media/FFmpeg.h"
#include "media/InputFile.h"
#include "media/MediaLoader.h"
#include "media/MediaWriter.h"
#include "media/Waveform.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <numbers>

extern "C" {
#include <libavformat/avformat.h>
}

namespace brim::diagnostics::WaveformSelfTest {

namespace {

// The played loudness of a stretch of the file: its own sound from `start`
// for `length` seconds, unmixed; −100 when nothing can be measured.
double loudness(const std::filesystem::path& file, const media::MediaItem& item, double start, double length) {
    models::Clip probe;
    probe.sourceURL = models::Url::fromFilePath(file);
    // The probe's track kind follows the item's media kind, so audio-only files are scanned as
    // audio.
    probe.kind = item.kind() == models::MediaKind::audio ? models::TrackKind::audio : models::TrackKind::video;
    probe.name = "probe";
    probe.sourceStart = start;
    probe.duration = length;
    probe.sourceDuration = item.duration();
    probe.hasAudio = true;
    const auto scan = audio::LoudnessAnalyzer::scanClip(probe);
    return scan ? scan->integratedLUFS : audio::LoudnessScan::kFloorLUFS;
}

}  // namespace

std::optional<int> runIfRequested(const std::vector<std::string>& args) {
    const auto flag = std::find(args.begin(), args.end(), "--wavetest");
    if (flag == args.end()) return std::nullopt;
    std::optional<std::string> path;
    // The argument after the flag is taken as the file unless it starts with '-'; an empty
    // argument still counts as a path.
    if (auto next = std::next(flag); next != args.end() && (next->empty() || next->front() != '-')) path = *next;
    const bool passed = run(path, std::cout);
    std::cout.flush();
    // Exit code 0 on pass and 1 on failure; nothing when the flag is absent, so start-up goes on
    // normally.
    return passed ? 0 : 1;
}

std::optional<std::filesystem::path> makeDelayedAudioFixture(std::ostream& out) {
    std::error_code ignored;
    const auto location = std::filesystem::temp_directory_path(ignored) / "brimloft-wavetest-delayed.mov";
    std::filesystem::remove(location, ignored);
    try {
        media::VideoSettings video;
        video.codec = media::VideoCodec::H264;
        video.width = 160;
        video.height = 120;
        video.frameRate = {10, 1};
        media::AudioSettings sound;
        sound.codec = media::AudioCodec::AAC;
        sound.sampleRate = 48000;
        sound.channels = 1;
        sound.bitRate = 128000;
        // The audio track begins 1 s into the movie, which leaves a silent head for the checks to
        // find.
        sound.start = 1.0;
        media::MediaWriter writer(location, video, sound, media::WriterOptions{media::Container::QuickTime});
        media::RgbaImage grey;
        grey.resize(160, 120);
        std::fill(grey.pixels.begin(), grey.pixels.end(), std::uint8_t{96});
        // 200 chunks of 0.1 s, the phase running on from chunk to chunk;
        // the pictures interleaved by time so the file is written in order.
        std::vector<float> chunk(4800);
        double phase = 0;
        // Phase advance per sample for 440 Hz at 48 kHz, about 0.0576 rad; the phase carries
        // across chunks, so the tone has no seams.
        const double step = 2 * std::numbers::pi * 440 / 48000;
        int frame = 0;
        // 200 chunks of 4800 samples make 20 s of tone, from 1 s to 21 s.
        for (int k = 0; k < 200; ++k) {
            // Before chunk k, all frames up to time 1 + 0.1·k are written: k = 0 writes frames
            // 0–10, covering 0–1.0 s.
            for (; frame < 300 && frame / 10.0 <= 1.0 + 0.1 * k; ++frame) writer.writeVideo(grey, frame / 10.0);
            for (auto& s : chunk) {
                // Amplitude 0.5 keeps the tone well above the 0.02 envelope threshold and below
                // clipping.
                s = static_cast<float>(0.5 * std::sin(phase));
                phase += step;
            }
            writer.writeAudio(chunk.data(), static_cast<int>(chunk.size()));
        }
        // The remaining frames bring the video to 300 frames, 30 s at 10 fps, so the tail from 21
        // s to 30 s has picture but no sound.
        for (; frame < 300; ++frame) writer.writeVideo(grey, frame / 10.0);
        if (!writer.finish()) {
            out << "[wavetest] writer failed: ?\n";
            return std::nullopt;
        }
    } catch (const std::exception& error) {
        out << "[wavetest] fixture write failed: " << error.what() << "\n";
        return std::nullopt;
    }
    return location;
}

std::optional<double> firstAudioSampleTime(const std::filesystem::path& path) {
    // The first decoded sample's presentation time: the decoder has dropped
    // the encoder's priming samples by then, which the first packet's raw
    // timestamp still counts (an AAC file would start 21 ms early).
    try {
        // Only MediaError is caught here; on it, or if no chunk holds samples, the result is
        // nothing.
        media::AudioDecoder decoder(path, media::AudioOutput::NativeInt16);
        media::AudioChunk chunk;
        while (decoder.next(chunk))
            if (chunk.frames > 0) return chunk.start;
    } catch (const media::MediaError&) {
    }
    return std::nullopt;
}

bool run(const std::optional<std::string>& path, std::ostream& out) {
    std::vector<std::string> failures;
    auto check = [&](bool holds, const std::string& message) {
        out << (holds ? "[wavetest] ok   — " : "[wavetest] FAIL — ") << message << "\n";
        if (!holds) failures.push_back(message);
    };

    std::optional<std::filesystem::path> file;
    if (path)
        file = std::filesystem::path(*path);
    else
        file = makeDelayedAudioFixture(out);
    if (!file) {
        out << "[wavetest] could not write the fixture\n";
        return false;
    }
    const std::string name = file->filename().string();
    const auto item = media::MediaLoader::load(*file);
    if (!item || !item->hasAudio()) {
        out << "[wavetest] no audio in " << name << "\n";
        return false;
    }
    const auto audioStart = firstAudioSampleTime(*file);
    const auto envelope = media::Waveform::extract(*file);
    if (!envelope || envelope->empty()) {
        out << "[wavetest] no envelope\n";
        return false;
    }
    const auto& env = *envelope;
    const int count = static_cast<int>(env.size());
    const double duration = item->duration();
    // b is the seconds per envelope bucket: a 30 s file with 600 buckets gives 0.05 s.
    const double b = duration / count;
    // Stays at the file's duration when no bucket rises above 0.02.
    double opens = duration;
    for (int i = 0; i < count; ++i)
        if (env[i] > 0.02f) {
            opens = b * i;
            break;
        }
    // Without a decoded start time the comparison uses 0.
    const double s = audioStart.value_or(0);
    out << printed("[wavetest] %s: asset %.2fs, audio starts %.2fs, envelope opens %.2fs (%d buckets)", name.c_str(),
                  duration, s, opens, count)
        << "\n";
    auto peakOver = [&](int from, int to) {
        float peak = 0;
        // Bounds are clamped into [0, count), so a range past the end reads as peak 0.
        for (int i = std::max(from, 0); i < std::min(to, count); ++i) peak = std::max(peak, env[i]);
        return static_cast<double>(peak);
    };

    if (path) {
        // Allows two buckets plus 0.05 s between the envelope's opening and the first sample.
        check(std::fabs(opens - s) < 2 * b + 0.05,
              printed("the envelope opens where the audio does (%.2fs vs %.2fs)", opens, s));
        // A head shorter than 0.25 s is not checked; the window stops 0.05 s before the opening.
        if (opens > 0.25) {
            const double head = loudness(*file, *item, 0, opens - 0.05);
            out << printed("[wavetest] played over the envelope's silent head: %.1f LUFS", head) << "\n";
            check(head < -80, "the head the envelope draws silent plays silent");
        }
        // The body window is the time left after the opening, held between 0.25 s and 1 s:
        // duration 10 s with opens 2 s gives 1 s, and duration 2.1 s with opens 2 s gives 0.25 s.
        const double body = loudness(*file, *item, opens, std::min(std::max(duration - opens, 0.25), 1.0));
        out << printed("[wavetest] played where the envelope opens: %.1f LUFS", body) << "\n";
        check(body > -80, "the bars the envelope draws are audible");
    } else {
        // t is the bucket at 1 s: with b = 0.05, t = 20, so the head peak covers buckets 0–18 and
        // the tone peak covers buckets 21–40, one bucket clear of the edge on each side.
        const int t = static_cast<int>(1 / b);
        const double headPeak = peakOver(0, std::max(t - 1, 1));
        const double tonePeak = peakOver(t + 1, t + 1 + 20);
        check(headPeak < 0.02, printed("the head gap draws silence (peak %.3f over the first %.1fs)", headPeak, 1.0));
        check(tonePeak > 0.2, printed("the tone after it draws bars (peak %.3f)", tonePeak));
        check(std::fabs(opens - 1) < 2 * b, printed("the envelope opens where the audio does (%.2fs vs %.2fs)", opens, 1.0));
        check(b <= 0.05,
              printed("the envelope stays detailed over a %.0fs source (%.0f ms per bucket)", duration, b * 1000));
        // With b = 0.05 the tail starts at bucket 424, i.e. 21.2 s, 0.2 s past the tone's end.
        const double tailPeak = peakOver(static_cast<int>(21.2 / b), count);
        check(tailPeak < 0.02, printed("the tail past the audio track draws silence (peak %.3f)", tailPeak));
        // Loudness windows match the envelope ones: 0–0.95 s for the head, 1.1–2.1 s for the body,
        // and 21.2–22.2 s for the tail.
        const double head = loudness(*file, *item, 0, 0.95);
        const double body = loudness(*file, *item, 1.1, 1);
        out << printed("[wavetest] played: head %.1f LUFS, body %.1f LUFS", head, body) << "\n";
        check(head <= -99, "the head really is silent when played");
        check(body > -80, "the body really is audible when played");
        const double tail = loudness(*file, *item, 21.2, 1);
        out << printed("[wavetest] played: tail %.1f LUFS", tail) << "\n";
        check(tail <= -99, "the tail really is silent when played");
    }

    // The verdict is printed in the same format as the speed check's summary.
    if (failures.empty()) {
        out << "[wavetest] PASSED\n";
        return true;
    }
    out << "[wavetest] FAILED (" << failures.size() << "): ";
    for (std::size_t i = 0; i < failures.size(); ++i) out << (i ? "; " : "") << failures[i];
    out << "\n";
    return false;
}

}  // namespace brim::diagnostics::WaveformSelfTest
