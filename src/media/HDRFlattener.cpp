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

// Pumps the first audio track into the writer up to a time, filling gaps
// with silence so the sound stays in place.
class FlattenAudioPump {
public:
    FlattenAudioPump(const fs::path& source, MediaWriter& writer) : decoder_(source, AudioOutput::Stereo48kFloat), writer_(writer) {}

    static std::optional<double> firstStart(const fs::path& source) {
        AudioDecoder probe(source, AudioOutput::Stereo48kFloat);
        AudioChunk chunk;
        if (!probe.next(chunk)) return std::nullopt;
        return std::max(chunk.start, 0.0);
    }

    void setStart(double seconds) { position_ = seconds; }

    // Writes the sound before `seconds` (all of it for infinity).
    void pumpUntil(double seconds) {
        while (!ended_ && position_ < seconds) {
            AudioChunk chunk;
            if (!decoder_.next(chunk)) {
                ended_ = true;
                return;
            }
            const int rate = chunk.sampleRate;
            int64_t skip = 0;
            const double gap = chunk.start - position_;
            if (gap > 1.0 / rate) {
                const auto silent = static_cast<int64_t>(std::llround(gap * rate));
                silence_.assign(static_cast<std::size_t>(std::min<int64_t>(silent, 1 << 20)) * 2, 0.0f);
                for (int64_t left = silent; left > 0;) {
                    const int n = static_cast<int>(std::min<int64_t>(left, 1 << 20));
                    writer_.writeAudio(silence_.data(), n);
                    left -= n;
                }
                position_ += static_cast<double>(silent) / rate;
            } else if (gap < -1.0 / rate) {
                skip = std::min<int64_t>(std::llround(-gap * rate), chunk.frames);  // overlaps what was written
            }
            const int frames = chunk.frames - static_cast<int>(skip);
            if (frames <= 0) continue;
            writer_.writeAudio(chunk.float32() + skip * chunk.channels, frames);
            position_ += static_cast<double>(frames) / rate;
        }
    }

private:
    AudioDecoder decoder_;
    MediaWriter& writer_;
    double position_ = 0;
    bool ended_ = false;
    std::vector<float> silence_;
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
    std::optional<double> audioStart;
    try {
        InputFile probe(source);
        if (probe.videoTracks().empty()) return std::nullopt;  // nothing to flatten, no message
        duration = probe.duration();
        decoder = std::make_unique<VideoDecoder>(source);
        if (!probe.audioTracks().empty()) {
            try {
                audioStart = FlattenAudioPump::firstStart(source);
            } catch (const MediaError&) {
                audioStart.reset();  // sound no decoder opens: a copy without sound
            }
        }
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
    if (audioStart) audio = AudioSettings{AudioCodec::AAC, 48000, 2, 256000, *audioStart};

    std::unique_ptr<MediaWriter> writer;
    std::unique_ptr<FlattenAudioPump> pump;
    try {
        writer = std::make_unique<MediaWriter>(target, video, audio, WriterOptions{Container::QuickTime});
        if (audio) {
            pump = std::make_unique<FlattenAudioPump>(source, *writer);
            pump->setStart(*audioStart);
        }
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
