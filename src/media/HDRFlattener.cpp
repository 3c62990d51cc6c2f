#include "media/HDRFlattener.h"

#include "media/AudioDecoder.h"
#include "media/CacheFiles.h"
#include "media/DerivedFile.h"
#include "media/MediaLoader.h"
#include "media/MediaWriter.h"
#include "media/SingleFlight.h"
#include "media/VideoDecoder.h"
#include "platform/Log.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace brim::media {

namespace fs = std::filesystem;

namespace {

struct FilterGraphDeleter {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
struct FilterInOutDeleter {
    void operator()(AVFilterInOut* io) const { avfilter_inout_free(&io); }
};

// zimg decodes HLG as display light of a 1000 cd/m² display; SDR white (HLG
// scene light 1/12) shows at 1000 × (1/12)^1.2 cd/m². See the header.
const double kHlgWhiteNits = 1000.0 / std::pow(12.0, 1.2);
const double kHlgPeak = std::pow(12.0, 1.2);

// The filter chain from a decoded picture with these tags to BT.709 SDR.
std::string flattenChain(const ColourTags& tags, int rotation) {
    std::string chain;
    char buf[256];
    if (tags.transfer == AVCOL_TRC_ARIB_STD_B67) {
        std::snprintf(buf, sizeof buf,
                      "zscale=t=linear:npl=%.6f,format=gbrpf32le,zscale=p=709,"
                      "tonemap=tonemap=reinhard:desat=0:peak=%.6f,",
                      kHlgWhiteNits, kHlgPeak);
        chain = buf;
    } else if (tags.transfer == AVCOL_TRC_SMPTE2084) {
        chain = "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=709,tonemap=tonemap=reinhard:desat=0:peak=10,";
    }
    chain += "zscale=p=709:t=709:m=709:r=tv,format=yuv420p";
    if (rotation == 90) chain += ",transpose=clock";
    else if (rotation == 180) chain += ",hflip,vflip";
    else if (rotation == 270) chain += ",transpose=cclock";
    return chain;
}

// Tags the picture carries when the stream says more than the frame (or
// nothing at all): the converter must know what it converts from.
void tagFrame(AVFrame* f, const ColourTags& track) {
    if (f->color_primaries == AVCOL_PRI_UNSPECIFIED || f->color_primaries == AVCOL_PRI_RESERVED ||
        f->color_primaries == AVCOL_PRI_RESERVED0)
        f->color_primaries = track.primaries != AVCOL_PRI_UNSPECIFIED ? track.primaries : AVCOL_PRI_BT709;
    if (f->color_trc == AVCOL_TRC_UNSPECIFIED || f->color_trc == AVCOL_TRC_RESERVED ||
        f->color_trc == AVCOL_TRC_RESERVED0)
        f->color_trc = track.transfer != AVCOL_TRC_UNSPECIFIED ? track.transfer : AVCOL_TRC_BT709;
    if (f->colorspace == AVCOL_SPC_UNSPECIFIED || f->colorspace == AVCOL_SPC_RESERVED) {
        if (track.matrix != AVCOL_SPC_UNSPECIFIED && track.matrix != AVCOL_SPC_RESERVED)
            f->colorspace = track.matrix;
        else
            f->colorspace = f->color_primaries == AVCOL_PRI_BT2020 ? AVCOL_SPC_BT2020_NCL : AVCOL_SPC_BT709;
    }
    if (f->color_range == AVCOL_RANGE_UNSPECIFIED)
        f->color_range = track.range != AVCOL_RANGE_UNSPECIFIED ? track.range : AVCOL_RANGE_MPEG;
}

// One libavfilter graph: decoded pictures in, BT.709 yuv420p out. Built on
// the first picture, whose format and size it takes.
class FlattenGraph {
public:
    FlattenGraph(const AVFrame* first, AVRational timeBase, const std::string& chain) {
        graph_.reset(avfilter_graph_alloc());
        if (!graph_) throw MediaError("out of memory (filter graph)");
        graph_->nb_threads = 0;
        char args[256];
        std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=1/1", first->width,
                      first->height, first->format, timeBase.num, timeBase.den);
        const AVFilter* bufferFilter = avfilter_get_by_name("buffer");
        const AVFilter* sinkFilter = avfilter_get_by_name("buffersink");
        if (!bufferFilter || !sinkFilter) throw MediaError("libavfilter lacks buffer filters");
        check(avfilter_graph_create_filter(&source_, bufferFilter, "in", args, nullptr, graph_.get()),
              "cannot make the filter source");
        check(avfilter_graph_create_filter(&sink_, sinkFilter, "out", nullptr, nullptr, graph_.get()),
              "cannot make the filter sink");
        std::unique_ptr<AVFilterInOut, FilterInOutDeleter> outputs(avfilter_inout_alloc());
        std::unique_ptr<AVFilterInOut, FilterInOutDeleter> inputs(avfilter_inout_alloc());
        if (!outputs || !inputs) throw MediaError("out of memory (filter graph)");
        outputs->name = av_strdup("in");
        outputs->filter_ctx = source_;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink_;
        AVFilterInOut* in = inputs.release();
        AVFilterInOut* out = outputs.release();
        const int rc = avfilter_graph_parse_ptr(graph_.get(), chain.c_str(), &in, &out, nullptr);
        avfilter_inout_free(&in);
        avfilter_inout_free(&out);
        check(rc, "cannot build the tone-mapping filters");
        check(avfilter_graph_config(graph_.get(), nullptr), "cannot configure the tone-mapping filters");
    }

    // Hands a picture in (nothing: the end); converted pictures come out of pull().
    void push(AVFrame* frame) {
        check(av_buffersrc_add_frame_flags(source_, frame, AV_BUFFERSRC_FLAG_KEEP_REF), "tone mapping failed");
    }
    bool pull(AVFrame* out) {
        av_frame_unref(out);
        const int rc = av_buffersink_get_frame(sink_, out);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return false;
        check(rc, "tone mapping failed");
        return true;
    }
    AVRational outputTimeBase() const { return av_buffersink_get_time_base(sink_); }

private:
    std::unique_ptr<AVFilterGraph, FilterGraphDeleter> graph_;
    AVFilterContext* source_ = nullptr;  // owned by the graph
    AVFilterContext* sink_ = nullptr;
};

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
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) return path;
    return std::nullopt;
}

int HDRFlattener::waiters(const fs::path& target) const { return flights_->flight.waiters(target.string()); }

std::optional<fs::path> HDRFlattener::flattened(const fs::path& source, const platform::ProgressFn& progress,
                                                std::stop_token stop) {
    // Keyed by the final file, whose name carries the source's date: a
    // source edited while its old copy is made gets a job of its own.
    const fs::path target = cacheURL(source);
    std::error_code ec;
    if (fs::is_regular_file(target, ec)) return target;
    auto outcome = flights_->flight.run(target.string(), stop, [&]() -> std::optional<fs::path> {
        std::error_code again;
        if (fs::is_regular_file(target, again)) return target;
        return transcode(source, target, progress, stop);
    });
    return outcome.value;
}

std::optional<fs::path> HDRFlattener::transcode(const fs::path& source, const fs::path& target,
                                                const platform::ProgressFn& progress, std::stop_token stop) {
    const std::string name = source.filename().string();
    std::error_code ignored;
    fs::remove(CacheFiles::partialPath(target), ignored);

    std::unique_ptr<VideoDecoder> decoder;
    double duration = 0;
    SourceTracks sound;
    try {
        InputFile probe(source);
        if (probe.videoTracks().empty()) return std::nullopt;  // nothing to flatten, no message
        duration = probe.duration();
        decoder = std::make_unique<VideoDecoder>(source);
        sound = SourceTracks::open(source, probe.audioTracks().size());
    } catch (const std::exception& e) {
        platform::log("HDR flatten failed for " + name + ": " + e.what());
        return std::nullopt;
    }
    const double total = std::isfinite(duration) && duration > 0.001 ? duration : 0.001;
    const VideoTrack& track = decoder->track();

    VideoSettings video;
    video.codec = VideoCodec::HEVC;
    video.width = std::max(2, decoder->displayWidth() & ~1);
    video.height = std::max(2, decoder->displayHeight() & ~1);
    video.frameRate = track.frameRate > 0 ? av_d2q(track.frameRate, 100000) : AVRational{30, 1};
    video.timeBase = track.timeBase;  // every picture at its own time
    video.preset = "veryfast";
    std::optional<AudioSettings> audio;
    if (!sound.tracks.empty()) audio = AudioSettings{AudioCodec::AAC, 48000, 2, 256000, sound.start};

    std::unique_ptr<MediaWriter> writer;
    std::unique_ptr<FlattenAudioPump> pump;
    try {
        writer = std::make_unique<MediaWriter>(target, video, audio, WriterOptions{Container::QuickTime});
        if (audio) pump = std::make_unique<FlattenAudioPump>(std::move(sound), *writer);
    } catch (const std::exception& e) {
        platform::log("HDR flatten failed for " + name + ": " + e.what());
        return std::nullopt;
    }

    int written = 0;
    bool writing = false;
    try {
        const std::string chain = flattenChain(track.colour, track.rotation);
        std::unique_ptr<FlattenGraph> graph;
        FramePtr converted = makeFrame();
        auto drainGraph = [&] {
            while (graph->pull(converted.get())) {
                const double t = toSeconds(converted->pts, graph->outputTimeBase());
                if (stop.stop_requested()) return;
                writing = true;
                if (pump) pump->pumpUntil(t);
                writer->writeVideoFrame(converted.get(), std::isfinite(t) ? t : 0.0);
                writing = false;
                ++written;
                if (progress) progress(std::min(std::max(t, 0.0) / total, 0.99));
            }
        };
        while (auto frame = decoder->next()) {
            if (stop.stop_requested()) break;
            AVFrame* f = frame->frame.get();
            tagFrame(f, track.colour);
            // The picture's time as the decoder placed it, in the stream's base
            // (the decoder places every picture; a time out of range would
            // not survive the rounding and is dropped with its picture).
            const double ticks = frame->time / av_q2d(track.timeBase);
            if (!(std::abs(ticks) < 0x1p62)) continue;
            f->pts = std::llround(ticks);
            if (!graph) graph = std::make_unique<FlattenGraph>(f, track.timeBase, chain);
            graph->push(f);
            drainGraph();
        }
        if (graph && !stop.stop_requested()) {
            graph->push(nullptr);
            drainGraph();
        }
        if (!stop.stop_requested() && pump) {
            writing = true;
            pump->pumpUntil(std::numeric_limits<double>::infinity());
            writing = false;
        }
    } catch (const std::exception& e) {
        platform::log(std::string("HDR flatten ") + (writing ? "write" : "read") + " failed for " + name + ": " +
                      e.what());
        writer->abort();
        return std::nullopt;
    }
    if (stop.stop_requested()) {
        writer->abort();
        return std::nullopt;
    }
    return publishDerivedFile(*writer, written > 0,
                              "HDR flatten read failed for " + name + ": no picture could be decoded", "HDR flatten",
                              name, progress);
}

}  // namespace brim::media
