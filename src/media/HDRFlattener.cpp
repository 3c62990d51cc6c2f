#include "media/HDRFlattener.h"

#include "media/AudioDecoder.h"
#include "media/InputFile.h"
#include "media/CacheFiles.h"
#include "media/DerivedFile.h"
#include "media/FileEnds.h"
#include "media/MediaLoader.h"
#include "media/MediaWriter.h"
#include "media/SingleFlight.h"
#include "media/ToneMapper.h"
#include "media/VideoDecoder.h"
#include "platform/Log.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace brim::media {

namespace fs = std::filesystem;

namespace {

// Pictures larger than this (more than 2560 × 1440) are flattened in two
// passes. In one, a 4K ten-bit source held its decoder, the tone mapping
// and libx265 (about 400 MB at 4K however lean it is set) at once: with
// the decoder's frame thread per CPU (each with its 25 MB pictures), two
// float pictures of 100 MB between the filters and libx265 at its defaults,
// 2 GB at the peak on 8 CPUs. The first pass decodes and tone-maps into a
// near-lossless H.264 file beside the copy; the second encodes that into
// the copy once the decoder and the filters are gone. At most 1440p, one
// pass holds less than half of that and costs a second encode less.
constexpr long long kOnePassPixels = 2560LL * 1440;
// Two frame threads: each more holds a set of the source's pictures (one
// for a picture larger than 1440p, whose first pass is bound by the tone
// mapping anyway).
constexpr int kDecoderThreads = 2;
constexpr int kLargeDecoderThreads = 1;
// One frame encoder, one reference, no B-frames and no look-ahead: each
// frame libx265 holds costs 25 MB at 4K (400 MB in all so; 580 with a
// look-ahead of 5 frames, 1 GB at its defaults on 8 CPUs; at 1080p a
// quarter of each). A cache copy can spare the few per cent of bit rate
// those save.
const char* const kHevcParams = "frame-threads=1:rc-lookahead=0:bframes=0:ref=1";
// The first pass's H.264: far finer than the copy's HEVC at its default
// quality, so the copy loses nothing visible to it; one thread of x264's
// fastest preset (110 MB at 4K, 155 with two).
constexpr int kFirstPassCrf = 10;
constexpr int kFirstPassThreads = 1;

// Where the first pass writes: beside the copy, under a name the launch's
// pruning removes should a job be killed.
fs::path firstPassPath(const fs::path& target) { return CacheFiles::markedPath(target, "pass1"); }

// Hands the pages freed memory leaves behind back to the system: without
// it the allocator keeps the job's pictures' pages (600 MB after a 4K copy).
void releaseFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// One audio track of the source as a continuous 48 kHz stereo stream: read
// by timestamp, its gaps (and everything past its end) silent.
class TrackSamples {
public:
    static constexpr int kRate = 48000;

    // Opens the track and reads its first sound. Throws MediaError.
    TrackSamples(const fs::path& source, std::size_t track) : decoder_(source, AudioOutput::Stereo48kFloat, track) {
        fetch();
    }

    // Where the track's sound begins, in seconds (never before 0); nothing
    // for a track without any.
    std::optional<double> firstStart() const {
        if (!have_) return std::nullopt;
        return std::max(static_cast<double>(chunkStart_) / kRate, 0.0);
    }

    // Adds the frames [first, first + frames) of the track into `mix`
    // (interleaved stereo); frames before `first` that were not read are
    // passed over. Returns how many frames of the block, from its start, reach
    // to the last one the track had sound for (0 when none).
    int addInto(float* mix, long long first, int frames) {
        const long long end = first + frames;
        long long reached = first;
        while (have_ && chunkStart_ < end) {
            const long long chunkEnd = chunkStart_ + chunk_.frames;
            const long long from = std::max(first, chunkStart_);
            const long long to = std::min(end, chunkEnd);
            const float* src = chunk_.float32();
            for (long long f = from; f < to; ++f) {
                mix[2 * (f - first)] += src[2 * (f - chunkStart_)];
                mix[2 * (f - first) + 1] += src[2 * (f - chunkStart_) + 1];
            }
            if (to > from) reached = std::max(reached, to);
            if (chunkEnd > end) break;  // the rest belongs to the next block
            fetch();
        }
        return static_cast<int>(reached - first);
    }

    bool ended() const { return !have_; }

private:
    void fetch() {
        have_ = decoder_.next(chunk_);
        if (have_) chunkStart_ = std::llround(chunk_.start * kRate);
    }

    AudioDecoder decoder_;
    AudioChunk chunk_;
    long long chunkStart_ = 0;
    bool have_ = false;
};

// Every audio track of the source opened for mixing, and where the
// earliest sound begins. Tracks that cannot be decoded, or hold no sound,
// are left out; with none, there is nothing to mix.
struct SourceTracks {
    std::vector<std::unique_ptr<TrackSamples>> tracks;
    double start = 0;

    static SourceTracks open(const fs::path& source, std::size_t count) {
        SourceTracks out;
        std::optional<double> earliest;
        for (std::size_t i = 0; i < count; ++i) {
            try {
                auto track = std::make_unique<TrackSamples>(source, i);
                const auto first = track->firstStart();
                if (!first) continue;
                earliest = earliest ? std::min(*earliest, *first) : *first;
                out.tracks.push_back(std::move(track));
            } catch (const MediaError&) {
                // sound no decoder opens: the copy goes on without it
            }
        }
        out.start = earliest.value_or(0.0);
        return out;
    }
};

// Writes the mix of all the source's audio tracks (summed at unity gain and
// kept within full scale) up to a time, from the earliest sound on; gaps
// stay silent, so every track's sound stays in place.
class FlattenAudioPump {
public:
    FlattenAudioPump(SourceTracks tracks, MediaWriter& writer)
        : tracks_(std::move(tracks.tracks)),
          writer_(writer),
          position_(std::llround(tracks.start * TrackSamples::kRate)) {}

    // Writes the sound before `seconds` (all of it for infinity).
    void pumpUntil(double seconds) {
        constexpr int kBlock = 4096;
        const bool toTheEnd = !std::isfinite(seconds);
        const long long target = toTheEnd ? 0 : std::llround(seconds * TrackSamples::kRate);
        while (!ended_ && (toTheEnd || position_ < target)) {
            const int frames = toTheEnd ? kBlock : static_cast<int>(std::min<long long>(kBlock, target - position_));
            mix_.assign(static_cast<std::size_t>(frames) * 2, 0.0f);
            int reached = 0;
            bool allEnded = true;
            for (auto& track : tracks_) {
                reached = std::max(reached, track->addInto(mix_.data(), position_, frames));
                allEnded = allEnded && track->ended();
            }
            // The sound ends inside this block: nothing after it is written.
            const int write = allEnded ? reached : frames;
            for (float& v : mix_) v = std::clamp(v, -1.0f, 1.0f);
            if (write > 0) writer_.writeAudio(mix_.data(), write);
            position_ += write;
            ended_ = allEnded;
        }
    }

private:
    std::vector<std::unique_ptr<TrackSamples>> tracks_;
    MediaWriter& writer_;
    long long position_;  // frames at 48 kHz from the file's time 0
    bool ended_ = false;
    std::vector<float> mix_;
};

}  // namespace

struct HDRFlattener::Flights {
    SingleFlight<fs::path> flight;
};

HDRFlattener::HDRFlattener() : flights_(std::make_unique<Flights>()) {}
HDRFlattener::~HDRFlattener() = default;

HDRFlattener& HDRFlattener::shared() {
    static auto* instance = new HDRFlattener();  // never destroyed: jobs may outlive static teardown
    return *instance;
}

fs::path HDRFlattener::cacheURL(const fs::path& source) { return CacheFiles::sdrCopyPath(source); }

fs::path HDRFlattener::cacheDir() { return CacheFiles::sdrFolder(); }

std::optional<fs::path> HDRFlattener::cached(const fs::path& source) {
    const fs::path path = cacheURL(source);
    if (CacheFiles::standsFor(path, FileVersion::checked(source))) return path;
    return std::nullopt;
}

int HDRFlattener::waiters(const fs::path& target) const { return flights_->flight.waiters(target.string()); }

std::optional<fs::path> HDRFlattener::flattened(const fs::path& source, const platform::ProgressFn& progress,
                                                std::stop_token stop) {
    // Keyed by the final file, whose name carries the source's date: a
    // source edited while its old copy is made gets a job of its own. A copy
    // on disk serves only the bytes its record names; one of other bytes
    // (a source replaced with its time kept) is made anew.
    const fs::path target = cacheURL(source);
    const FileVersion from = FileVersion::checked(source);
    if (CacheFiles::standsFor(target, from)) return target;
    auto outcome = flights_->flight.run(target.string(), stop, [&]() -> std::optional<fs::path> {
        const FileVersion now = FileVersion::checked(source);
        if (CacheFiles::standsFor(target, now)) return target;
        CacheFiles::forget(target);
        return CacheFiles::recordMadeFrom(transcode(source, target, progress, stop), now, "the SDR copy");
    });
    return outcome.value;
}

std::optional<fs::path> HDRFlattener::transcode(const fs::path& source, const fs::path& target,
                                                const platform::ProgressFn& progress, std::stop_token stop) {
    return transcode(source, target, progress, stop, Passes::bySize);
}

std::optional<fs::path> HDRFlattener::transcode(const fs::path& source, const fs::path& target,
                                                const platform::ProgressFn& progress, std::stop_token stop,
                                                Passes passes) {
    const std::string name = source.filename().string();
    const fs::path firstPass = firstPassPath(target);
    std::error_code ignored;
    fs::remove(CacheFiles::partialPath(target), ignored);
    fs::remove(firstPass, ignored);
    // Whatever happens below, the first pass's file goes, and the pages the
    // job's pictures and encoders freed go back to the system rather than
    // staying with the process after the copy.
    struct Tidy {
        const fs::path& firstPass;
        ~Tidy() {
            std::error_code e;
            fs::remove(firstPass, e);
            fs::remove(CacheFiles::partialPath(firstPass), e);
            releaseFreedMemory();
        }
    } tidy{firstPass};

    std::unique_ptr<InputFile> probe;
    try {
        probe = std::make_unique<InputFile>(source);
    } catch (const std::exception& e) {
        platform::log("HDR flatten failed for " + name + ": " + e.what());
        return std::nullopt;
    }
    if (probe->videoTracks().empty()) return std::nullopt;  // nothing to flatten, no message
    const VideoTrack& shown = probe->videoTracks().front();
    const bool twoPasses = passes == Passes::two ||
                           (passes == Passes::bySize && static_cast<long long>(shown.displayWidth()) *
                                                                shown.displayHeight() > kOnePassPixels);
    const double duration = fileEnds(*probe).length;
    const std::size_t audioTracks = probe->audioTracks().size();
    probe.reset();
    const double total = std::isfinite(duration) && duration > 0.001 ? duration : 0.001;

    std::unique_ptr<VideoDecoder> decoder;
    try {
        decoder = std::make_unique<VideoDecoder>(source, twoPasses ? kLargeDecoderThreads : kDecoderThreads);
    } catch (const std::exception& e) {
        platform::log("HDR flatten failed for " + name + ": " + e.what());
        return std::nullopt;
    }
    const VideoTrack& track = decoder->track();

    VideoSettings video;
    video.codec = VideoCodec::HEVC;
    video.width = std::max(2, decoder->displayWidth() & ~1);
    video.height = std::max(2, decoder->displayHeight() & ~1);
    video.frameRate = track.frameRate > 0 ? av_d2q(track.frameRate, 100000) : AVRational{30, 1};
    video.timeBase = track.timeBase;  // every picture at its own time
    video.preset = "veryfast";
    video.encoderParams = kHevcParams;

    // Progress over both passes when there are two.
    auto report = [&](int pass, double t) {
        if (!progress) return;
        const double part = std::min(std::max(t, 0.0) / total, 1.0);
        progress(std::min(twoPasses ? (pass + part) / 2 : part, 0.99));
    };

    int written = 0;
    bool writing = false;
    std::unique_ptr<MediaWriter> writer;
    std::unique_ptr<FlattenAudioPump> pump;
    // The copy's writer and its sound, opened once the pictures are about
    // to be written to it (after the first pass, when there is one).
    auto openCopy = [&]() -> bool {
        try {
            SourceTracks sound = SourceTracks::open(source, audioTracks);
            std::optional<AudioSettings> audio;
            if (!sound.tracks.empty()) audio = AudioSettings{AudioCodec::AAC, 48000, 2, 256000, sound.start};
            writer = std::make_unique<MediaWriter>(target, video, audio, WriterOptions{Container::QuickTime});
            if (audio) pump = std::make_unique<FlattenAudioPump>(std::move(sound), *writer);
            return true;
        } catch (const std::exception& e) {
            platform::log("HDR flatten failed for " + name + ": " + e.what());
            return false;
        }
    };
    auto writeCopy = [&](const AVFrame* frame, double t) {
        writing = true;
        if (pump) pump->pumpUntil(t);
        writer->writeVideoFrame(frame, std::isfinite(t) ? t : 0.0);
        writing = false;
        ++written;
        report(twoPasses ? 1 : 0, t);
    };

    std::unique_ptr<MediaWriter> firstWriter;
    if (twoPasses) {
        VideoSettings first = video;
        first.codec = VideoCodec::H264;
        first.preset = "ultrafast";
        first.crf = kFirstPassCrf;
        first.threads = kFirstPassThreads;
        first.encoderParams = "rc-lookahead=0:bframes=0";
        try {
            firstWriter = std::make_unique<MediaWriter>(firstPass, first, std::nullopt, WriterOptions{Container::QuickTime});
        } catch (const std::exception& e) {
            platform::log("HDR flatten failed for " + name + ": " + e.what());
            return std::nullopt;
        }
    } else if (!openCopy()) {
        return std::nullopt;
    }

    try {
        // Pass one (or the only pass): the source's pictures tone-mapped.
        int converted = 0;
        {
            ToneMapper flatten(track.colour, track.rotation, track.timeBase);
            while (auto frame = decoder->next()) {
                if (stop.stop_requested()) break;
                AVFrame* f = frame->frame.get();
                // The picture's time as the decoder placed it, in the stream's base
                // (the decoder places every picture; a time out of range would
                // not survive the rounding and is dropped with its picture).
                const double ticks = frame->time / av_q2d(track.timeBase);
                if (!(std::abs(ticks) < 0x1p62)) continue;
                f->pts = std::llround(ticks);
                const AVFrame* out = flatten.convert(f);
                const double t = toSeconds(out->pts, track.timeBase);
                if (firstWriter) {
                    writing = true;
                    firstWriter->writeVideoFrame(out, std::isfinite(t) ? t : 0.0);
                    writing = false;
                    ++converted;
                    report(0, t);
                } else {
                    writeCopy(out, t);
                }
            }
        }  // the filters go with their pictures
        decoder.reset();

        // Pass two: the first pass's pictures into the copy, once the
        // decoder and the tone mapping have given their memory back, so the
        // HEVC encoder never holds its own beside theirs.
        if (firstWriter && !stop.stop_requested()) {
            writing = true;
            const bool finished = converted > 0 && firstWriter->finish().has_value();
            writing = false;
            firstWriter.reset();
            if (!finished) {
                platform::log("HDR flatten read failed for " + name + ": no picture could be decoded");
                return std::nullopt;
            }
            releaseFreedMemory();
            if (!openCopy()) return std::nullopt;
            VideoDecoder pictures(firstPass, 1);
            while (auto frame = pictures.next()) {
                if (stop.stop_requested()) break;
                writeCopy(frame->frame.get(), frame->time);
            }
        }
        if (!stop.stop_requested() && pump) {
            writing = true;
            pump->pumpUntil(std::numeric_limits<double>::infinity());
            writing = false;
        }
    } catch (const std::exception& e) {
        platform::log(std::string("HDR flatten ") + (writing ? "write" : "read") + " failed for " + name + ": " +
                      e.what());
        if (firstWriter) firstWriter->abort();
        if (writer) writer->abort();
        return std::nullopt;
    }
    if (stop.stop_requested()) {
        if (firstWriter) firstWriter->abort();
        if (writer) writer->abort();
        return std::nullopt;
    }
    if (!writer) return std::nullopt;
    return publishDerivedFile(*writer, written > 0,
                              "HDR flatten read failed for " + name + ": no picture could be decoded", "HDR flatten",
                              name, progress);
}

}  // namespace brim::media
