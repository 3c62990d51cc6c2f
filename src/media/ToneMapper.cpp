#include "media/ToneMapper.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include "filters/WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace brim::media {

namespace {

// zimg decodes HLG as display light of a 1000 cd/m² display; SDR white (HLG
// scene light 1/12) shows at 1000 × (1/12)^1.2 cd/m². See HDRFlattener.h.
const double kHlgWhiteNits = 1000.0 / std::pow(12.0, 1.2);
const double kHlgPeak = std::pow(12.0, 1.2);

// The filter chain from a decoded picture with these tags to BT.709 SDR.
std::string toneChain(const ColourTags& tags) {
    std::string chain;
    char buf[256];
    // To linear light and BT.709 primaries in one zscale: one float picture
    // (100 MB at 4K) fewer held between the filters than in two steps.
    if (tags.transfer == AVCOL_TRC_ARIB_STD_B67) {
        std::snprintf(buf, sizeof buf,
                      "zscale=t=linear:npl=%.6f:p=709,format=gbrpf32le,"
                      "tonemap=tonemap=reinhard:desat=0:peak=%.6f,",
                      kHlgWhiteNits, kHlgPeak);
        chain = buf;
    } else if (tags.transfer == AVCOL_TRC_SMPTE2084) {
        chain = "zscale=t=linear:npl=100:p=709,format=gbrpf32le,tonemap=tonemap=reinhard:desat=0:peak=10,";
    }
    chain += "zscale=p=709:t=709:m=709:r=tv,format=yuv420p";
    return chain;
}

// The filters that stand a picture stored turned upright; empty for none.
std::string turnChain(int rotation) {
    if (rotation == 90) return "transpose=clock";
    if (rotation == 180) return "hflip,vflip";
    if (rotation == 270) return "transpose=cclock";
    return {};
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

}  // namespace

// One libavfilter graph: decoded pictures in, BT.709 yuv420p out. Built on
// the first picture, whose format and size it takes.
class ToneMapper::Graph {
    struct FilterGraphDeleter {
        void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
    };
    struct FilterInOutDeleter {
        void operator()(AVFilterInOut* io) const { avfilter_inout_free(&io); }
    };

public:
    Graph(const AVFrame* first, AVRational timeBase, const std::string& chain) {
        graph_.reset(avfilter_graph_alloc());
        if (!graph_) throw MediaError("out of memory (filter graph)");
        // One thread: libavfilter's own slices of a zscale conversion each
        // end at their edges, so neighbouring chroma rows are read across
        // them differently and the colour steps (16 levels and more)
        // wherever a slice ends. The bands run side by side instead.
        graph_->nb_threads = 1;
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

struct ToneMapper::Lane {
    std::unique_ptr<Graph> graph;
    FramePtr band = makeFrame();
    FramePtr strip = makeFrame();
};

ToneMapper::ToneMapper(const ColourTags& track, int rotation, AVRational timeBase, int bandRows)
    : track_(track),
      tone_(toneChain(track)),
      turn_(turnChain(rotation)),
      timeBase_(timeBase),
      bandRows_(std::max(2, bandRows & ~1)),
      whole_(makeFrame()),
      turned_(makeFrame()) {}

ToneMapper::~ToneMapper() = default;

void ToneMapper::through(const std::string& chain, std::unique_ptr<Graph>& graph, AVFrame* in, AVFrame* out) {
    if (!graph) graph = std::make_unique<Graph>(in, timeBase_, chain);
    graph->push(in);
    if (!graph->pull(out)) throw MediaError("tone mapping gave no picture");
}

void ToneMapper::band(Lane& lane, AVFrame* decoded, int top) {
    const int height = decoded->height;
    const int window = bandRows_ + 2 * kMargin;
    const int rows = std::min(bandRows_, height - top);
    const int from = std::clamp(top - kMargin, 0, height - window);
    av_frame_unref(lane.band.get());
    check(av_frame_ref(lane.band.get(), decoded), "out of memory (picture)");
    lane.band->crop_top = static_cast<std::size_t>(from);
    lane.band->crop_bottom = static_cast<std::size_t>(height - from - window);
    check(av_frame_apply_cropping(lane.band.get(), AV_FRAME_CROP_UNALIGNED), "cannot cut the picture");
    through(tone_, lane.graph, lane.band.get(), lane.strip.get());
    for (int plane = 0; plane < 3; ++plane) {
        const int shift = plane == 0 ? 0 : 1;
        const int width = plane == 0 ? decoded->width : (decoded->width + 1) / 2;
        const int skip = (top - from) >> shift;
        for (int y = 0; y < rows >> shift; ++y)
            std::memcpy(whole_->data[plane] + static_cast<std::ptrdiff_t>((top >> shift) + y) * whole_->linesize[plane],
                        lane.strip->data[plane] + static_cast<std::ptrdiff_t>(skip + y) * lane.strip->linesize[plane],
                        static_cast<std::size_t>(width));
    }
}

const AVFrame* ToneMapper::convert(AVFrame* decoded) {
    tagFrame(decoded, track_);
    const int height = decoded->height;
    if (height <= bandRows_ + 2 * kMargin || height % 2) {
        if (lanes_.empty()) lanes_.resize(1);
        through(tone_, lanes_[0].graph, decoded, whole_.get());
    } else {
        if (!whole_->data[0] || whole_->width != decoded->width || whole_->height != height) {
            av_frame_unref(whole_.get());
            whole_->format = AV_PIX_FMT_YUV420P;
            whole_->width = decoded->width;
            whole_->height = height;
            check(av_frame_get_buffer(whole_.get(), 0), "out of memory (picture)");
        }
        // The encoder may still hold the last picture.
        check(av_frame_make_writable(whole_.get()), "out of memory (picture)");
        filters::WorkerPool& pool = filters::WorkerPool::shared();
        const int bands = (height + bandRows_ - 1) / bandRows_;
        const int lanes = std::max(1, std::min({bands, kLanes, static_cast<int>(pool.threadCount())}));
        if (static_cast<int>(lanes_.size()) < lanes) lanes_.resize(static_cast<std::size_t>(lanes));
        pool.parallelFor(lanes, [&](int lane) {
            for (int b = lane; b < bands; b += lanes) band(lanes_[static_cast<std::size_t>(lane)], decoded, b * bandRows_);
        });
        check(av_frame_copy_props(whole_.get(), lanes_[0].strip.get()), "out of memory (picture)");
        whole_->pts = decoded->pts;
    }
    if (turn_.empty()) return whole_.get();
    through(turn_, turnGraph_, whole_.get(), turned_.get());
    return turned_.get();
}

}  // namespace brim::media
