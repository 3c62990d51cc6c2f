#pragma once
// A file's sound as the ffmpeg tool decodes it, for comparing with what the
// readers make of it: every frame of its first audio track decoded and laid
// end to end from where the first one starts, whatever the later frames'
// timestamps say, as 48 kHz stereo float. Written on FFmpeg's libraries
// alone, apart from the project's readers, so that it shares none of their
// placing.
#include "media/FFmpeg.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <filesystem>
#include <stdexcept>
#include <vector>

namespace brim::testing {

struct EndToEndSound {
    double start = 0;            // seconds of the file where the first frame starts
    std::vector<float> samples;  // interleaved stereo, 48 kHz
    long long frames() const { return static_cast<long long>(samples.size() / 2); }
};

inline EndToEndSound decodeEndToEnd(const std::filesystem::path& file) {
    media::initialiseFFmpeg();
    EndToEndSound sound;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0) throw std::runtime_error("cannot open");
    media::InputFormatPtr input(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0) throw std::runtime_error("no stream information");
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index < 0 || !codec) throw std::runtime_error("no sound");
    const AVStream* stream = raw->streams[index];
    media::CodecContextPtr decoder(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    decoder->pkt_timebase = stream->time_base;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) throw std::runtime_error("cannot decode");
    media::SwrPtr swr;
    bool first = true;
    const auto convert = [&](const AVFrame* f) {
        const int room = swr_get_out_samples(swr.get(), f ? f->nb_samples : 0) + 16;
        std::vector<float> out(static_cast<std::size_t>(room) * 2);
        auto* bytes = reinterpret_cast<uint8_t*>(out.data());
        const int n = swr_convert(swr.get(), &bytes, room, f ? const_cast<const uint8_t**>(f->extended_data) : nullptr,
                                  f ? f->nb_samples : 0);
        if (n > 0) sound.samples.insert(sound.samples.end(), out.begin(), out.begin() + n * 2);
    };
    const auto take = [&](AVFrame* f) {
        if (first) {
            first = false;
            const int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
            sound.start = ts != AV_NOPTS_VALUE ? static_cast<double>(ts) * av_q2d(stream->time_base) : 0;
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            SwrContext* s = nullptr;
            swr_alloc_set_opts2(&s, &stereo, AV_SAMPLE_FMT_FLT, 48000, &f->ch_layout,
                                static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
            swr.reset(s);
            if (swr_init(s) < 0) throw std::runtime_error("cannot convert");
        }
        convert(f);
    };
    media::PacketPtr packet = media::makePacket();
    media::FramePtr frame = media::makeFrame();
    const auto drain = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            take(frame.get());
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(raw, packet.get()) >= 0) {
        if (packet->stream_index == index) avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        drain();
    }
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
    if (swr) convert(nullptr);
    return sound;
}

}  // namespace brim::testing
