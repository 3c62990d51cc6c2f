#pragma once
// What ffmpeg's ebur128 filter (`ffmpeg -af ebur128=peak=true`) reads as the
// true peak of interleaved stereo float samples: the filter itself, run in
// this process through libavfilter, its reading taken from the metadata it
// attaches to the last frame (linear, three decimals). An independent
// reference for the accumulator's true peak.
#include "media/FFmpeg.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brim::testing {

// The true peak in dBTP, or nothing when the filter graph cannot be made.
inline std::optional<double> ffmpegTruePeakDB(const std::vector<float>& stereo, int rate = 48000) {
    struct GraphFree {
        void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
    };
    media::initialiseFFmpeg();  // quiet: the filter prints its summary when it closes
    std::unique_ptr<AVFilterGraph, GraphFree> graph(avfilter_graph_alloc());
    if (!graph) return std::nullopt;
    AVFilterContext* source = nullptr;
    AVFilterContext* meter = nullptr;
    AVFilterContext* sink = nullptr;
    const std::string args = "sample_rate=" + std::to_string(rate) + ":sample_fmt=flt:channel_layout=stereo";
    if (avfilter_graph_create_filter(&source, avfilter_get_by_name("abuffer"), "in", args.c_str(), nullptr,
                                     graph.get()) < 0 ||
        avfilter_graph_create_filter(&meter, avfilter_get_by_name("ebur128"), "meter", "peak=true:metadata=1", nullptr,
                                     graph.get()) < 0 ||
        avfilter_graph_create_filter(&sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                     graph.get()) < 0)
        return std::nullopt;
    if (avfilter_link(source, 0, meter, 0) < 0 || avfilter_link(meter, 0, sink, 0) < 0 ||
        avfilter_graph_config(graph.get(), nullptr) < 0)
        return std::nullopt;

    double peak = 0;
    media::FramePtr out = media::makeFrame();
    auto drain = [&] {
        while (av_buffersink_get_frame(sink, out.get()) >= 0) {
            if (const AVDictionaryEntry* e = av_dict_get(out->metadata, "lavfi.r128.true_peak", nullptr, 0))
                peak = std::max(peak, std::atof(e->value));
            av_frame_unref(out.get());
        }
    };
    const int total = static_cast<int>(stereo.size() / 2);
    constexpr int kChunk = 1024;
    for (int at = 0; at < total; at += kChunk) {
        const int n = std::min(kChunk, total - at);
        media::FramePtr frame = media::makeFrame();
        frame->format = AV_SAMPLE_FMT_FLT;
        frame->sample_rate = rate;
        frame->nb_samples = n;
        frame->pts = at;
        av_channel_layout_default(&frame->ch_layout, 2);
        if (av_frame_get_buffer(frame.get(), 0) < 0) return std::nullopt;
        std::memcpy(frame->data[0], stereo.data() + 2 * static_cast<std::size_t>(at),
                    static_cast<std::size_t>(n) * 2 * sizeof(float));
        if (av_buffersrc_add_frame(source, frame.get()) < 0) return std::nullopt;
        drain();
    }
    if (av_buffersrc_add_frame(source, nullptr) < 0) return std::nullopt;
    drain();
    return peak > 1e-9 ? 20 * std::log10(peak) : -180.0;
}

}  // namespace brim::testing
