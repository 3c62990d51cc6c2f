/*
 * Encodes pictures and sound into a movie or WAV file, and remuxes one movie with another file's
 * sound track. The constructor opens an output context on the partial path, adds a video and/or
 * audio encoder stream, then opens the file and writes the header. Video frames are converted by
 * swscale unless they already match the encoder. Audio samples are converted by swresample into a
 * FIFO that is cut into encoder-sized frames. drain() moves each frame through the encoder into
 * the interleaving muxer, and finish() flushes everything, writes the trailer and commits the
 * partial file to its final name. Any failure goes through fail(), which sets done_, frees the
 * encoders and output, and deletes the partial file, so every later call is refused.
 */
#include "media/MediaWriter.h"

#include "media/CacheFiles.h"
#include "media/FileNames.h"
#include "media/FrameConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

namespace brim::media {

namespace fs = std::filesystem;

// The per-encoder state for one output stream. The video members are used only by the video
// stream, and the audio members only by the audio stream.
struct MediaWriter::Stream {
    AVStream* stream = nullptr;
    CodecContextPtr codec;
    // Reused for every packet received: av_interleaved_write_frame takes its data and leaves it
    // blank for the next receive.
    PacketPtr packet = makePacket();
    FramePtr frame = makeFrame();  // reused encoder input
    // Video: conversion of incoming pictures to the encoder's format.
    SwsPtr sws;
    ScalerSpec spec;
    FramePtr source = makeFrame();  // borrows the caller's RGBA
    // Audio: conversion of incoming samples, and the queue that cuts them into
    // encoder frames.
    SwrPtr swr;
    // -1 until a converter exists; otherwise the incoming sample format the current converter was
    // built for.
    int swrInFormat = -1;
    // Plane pointers from av_samples_alloc_array_and_samples; convertedCapacity is their size in
    // sample frames and only ever grows.
    uint8_t** converted = nullptr;
    int convertedCapacity = 0;
    AudioFifoPtr fifo;
    // The decode time of the previous video packet, used by repairDecodeTime to replace a bad one.
    int64_t lastDts = AV_NOPTS_VALUE;
    // Replaced in openAudio by the encoder's fixed frame size when it reports one.
    int frameSize = 1024;
    // In samples, because the audio time base is 1/sampleRate; it starts at AudioSettings::start
    // and advances by each frame sent.
    int64_t nextPts = 0;

    // The sample buffer is one allocation at converted[0] and the pointer array is another, so
    // both are freed.
    ~Stream() {
        if (converted) av_freep(&converted[0]);
        av_freep(&converted);
    }
};

namespace {

// Resolves FromExtension from the final path's lower-cased extension, so "Take.M4A" gives the
// "mp4" muxer; an unknown extension throws.
const char* containerName(Container c, const fs::path& finalPath) {
    if (c == Container::FromExtension) {
        const std::string ext = lowerCaseExtension(finalPath);
        if (ext == "mov") c = Container::QuickTime;
        else if (ext == "mp4" || ext == "m4v" || ext == "m4a") c = Container::Mp4;
        else if (ext == "wav") c = Container::Wav;
        else throw MediaError("no container for the extension \"" + finalPath.extension().string() + "\"");
    }
    switch (c) {
    case Container::Mp4: return "mp4";
    case Container::QuickTime: return "mov";
    case Container::Wav: return "wav";
    // Values outside the four listed fall back to QuickTime; FromExtension never reaches this
    // switch.
    default: return "mov";
    }
}

// With flags 0, av_dict_set copies both key and value, so the temporary string only has to live
// for the call.
void setOption(AVDictionary** d, const char* key, const std::string& value) { av_dict_set(d, key, value.c_str(), 0); }

}  // namespace

fs::path MediaWriter::partialPathFor(const fs::path& finalPath) { return CacheFiles::partialPath(finalPath); }

MediaWriter::MediaWriter(const fs::path& finalPath, std::optional<VideoSettings> video,
                         std::optional<AudioSettings> audio, WriterOptions options)
    : finalPath_(finalPath), partialPath_(partialPathFor(finalPath)), videoSettings_(video),
      audioSettings_(audio) {
    // Runs before any FFmpeg call below.
    initialiseFFmpeg();
    if (!video && !audio) throw MediaError("nothing to write");
    const char* format = containerName(options.container, finalPath);
    std::error_code ignored;
    // A leftover partial from an earlier run would otherwise be written over or mistaken for
    // output.
    fs::remove(partialPath_, ignored);
    try {
        AVFormatContext* raw = nullptr;
        // The muxer is chosen from the final name, so the partial name's own extension does not
        // matter.
        check(avformat_alloc_output_context2(&raw, nullptr, format, partialPath_.c_str()), "cannot make the file");
        output_.reset(raw);
        // Streams must exist before avio_open and the header. Video is added first, so it gets
        // stream index 0 and audio the next one.
        if (video) openVideo(*video);
        if (audio) openAudio(*audio);
        check(avio_open(&output_->pb, partialPath_.c_str(), AVIO_FLAG_WRITE), "cannot create the file");
        DictionaryGuard muxerOptions;
        if (options.fastStart) setOption(&muxerOptions.d, "movflags", "+faststart");
        // The muxer may change each stream's time base here; drain rescales every packet from the
        // codec time base, so this is harmless.
        check(avformat_write_header(output_.get(), &muxerOptions.d), "cannot write the file header");
        headerWritten_ = true;
        // WAV has no timeline to place late sound on: it gets leading silence.
        if (audio_ && std::string(format) == "wav" && audio_->nextPts > 0) {
            // Example: start 0.5 s at 48000 Hz gives 24000 samples of silence, written as five
            // blocks of 4096 and one of 3520. nextPts is reset first so the silence begins at
            // sample 0 and real samples follow at 24000.
            int64_t silence = audio_->nextPts;
            audio_->nextPts = 0;
            const std::vector<int16_t> zeros(static_cast<size_t>(4096) * audio->channels, 0);
            while (silence > 0) {
                const int n = static_cast<int>(std::min<int64_t>(silence, 4096));
                writeAudio(zeros.data(), n);
                silence -= n;
            }
        }
    } catch (...) {
        fail();
        throw;
    }
}

MediaWriter::~MediaWriter() { abort(); }

// Sets done_ first so abort() and every write refuse afterwards. Encoders are freed before the
// output context that holds their streams.
void MediaWriter::fail() {
    done_ = true;
    video_.reset();
    audio_.reset();
    output_.reset();  // closes the file before it is removed
    std::error_code ignored;
    fs::remove(partialPath_, ignored);
}

// Safe to repeat: after finish() or fail(), done_ makes this a no-op.
void MediaWriter::abort() {
    if (!done_) fail();
}

void MediaWriter::openVideo(const VideoSettings& s) {
    if (s.width <= 0 || s.height <= 0) throw MediaError("video size missing");
    if (s.frameRate.num <= 0 || s.frameRate.den <= 0) throw MediaError("video frame rate missing");
    const char* name = nullptr;
    // The default serves H.264 and 8-bit HEVC; only 10-bit HEVC and the ProRes variants change it.
    AVPixelFormat pixelFormat = AV_PIX_FMT_YUV420P;
    switch (s.codec) {
    case VideoCodec::H264: name = "libx264"; break;
    case VideoCodec::HEVC:
        name = "libx265";
        pixelFormat = s.tenBit ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
        break;
    case VideoCodec::ProRes4444:
        name = "prores_ks";
        pixelFormat = AV_PIX_FMT_YUVA444P10LE;
        break;
    case VideoCodec::ProRes422:
        name = "prores_ks";
        pixelFormat = AV_PIX_FMT_YUV422P10LE;
        break;
    }
    const AVCodec* encoder = avcodec_find_encoder_by_name(name);
    if (!encoder) throw MediaError(std::string("encoder missing: ") + name);
    video_ = std::make_unique<Stream>();
    Stream& v = *video_;
    v.stream = avformat_new_stream(output_.get(), nullptr);
    if (!v.stream) throw MediaError("out of memory (stream)");
    v.codec.reset(avcodec_alloc_context3(encoder));
    if (!v.codec) throw MediaError("out of memory (encoder)");
    AVCodecContext* c = v.codec.get();
    c->width = s.width;
    c->height = s.height;
    c->pix_fmt = pixelFormat;
    // Without a valid timeBase, one tick is one frame: 30/1 gives 1/30, and 30000/1001 gives
    // 1001/30000.
    c->time_base = s.timeBase.num > 0 && s.timeBase.den > 0 ? s.timeBase : AVRational{s.frameRate.den, s.frameRate.num};
    c->framerate = s.frameRate;
    c->sample_aspect_ratio = AVRational{1, 1};
    c->color_primaries = s.colour.primaries;
    c->color_trc = s.colour.transfer;
    c->colorspace = s.colour.matrix;
    // Any range other than full (JPEG) is written as limited (MPEG).
    c->color_range = s.colour.range == AVCOL_RANGE_JPEG ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    if (s.bitRate > 0) c->bit_rate = s.bitRate;
    if (s.gopSize > 0) c->gop_size = s.gopSize;
    if (s.threads > 0) c->thread_count = s.threads;
    // MPEG-4 and QuickTime want the codec's parameter sets in the header as extradata, not
    // repeated in the stream.
    if (output_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    DictionaryGuard opts;
    if (s.codec == VideoCodec::H264 || s.codec == VideoCodec::HEVC) {
        if (!s.preset.empty()) setOption(&opts.d, "preset", s.preset);
        if (s.crf >= 0) setOption(&opts.d, "crf", std::to_string(s.crf));
        if (s.codec == VideoCodec::HEVC) {
            // Log level error is always set. A single-thread request also turns off x265's thread
            // pools and frame threads, and caller parameters are appended after these.
            std::string params = s.threads == 1 ? "log-level=error:pools=none:frame-threads=1" : "log-level=error";
            if (!s.encoderParams.empty()) params += ":" + s.encoderParams;
            setOption(&opts.d, "x265-params", params);
        } else if (!s.encoderParams.empty()) {
            setOption(&opts.d, "x264-params", s.encoderParams);
        }
    } else {
        setOption(&opts.d, "profile", s.codec == VideoCodec::ProRes4444 ? "4444" : "standard");
        setOption(&opts.d, "vendor", "apl0");
    }
    check(avcodec_open2(c, encoder, &opts.d), "cannot open the video encoder");
    check(avcodec_parameters_from_context(v.stream->codecpar, c), "cannot configure the video stream");
    // QuickTime players want HEVC as hvc1 (parameter sets in the sample
    // description), not FFmpeg's default hev1.
    if (s.codec == VideoCodec::HEVC) v.stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    // Packets are rescaled from this to whatever time base the muxer settles on in drain.
    v.stream->time_base = c->time_base;
    v.stream->avg_frame_rate = s.frameRate;
    // Rotations of 0, 360 or -360 write no display matrix; any other value writes a 3×3 matrix as
    // stream side data.
    if (s.displayRotation % 360 != 0) {
        auto* matrix = reinterpret_cast<int32_t*>(
            av_stream_new_side_data(v.stream, AV_PKT_DATA_DISPLAYMATRIX, sizeof(int32_t) * 9));
        if (!matrix) throw MediaError("out of memory (display matrix)");
        // av_display_rotation_set takes clockwise degrees (its getter answers
        // counter-clockwise ones).
        av_display_rotation_set(matrix, static_cast<double>(s.displayRotation));
    }
    // The conversion target is allocated once in the encoder's format and size and reused for
    // every converted picture.
    v.frame->format = c->pix_fmt;
    v.frame->width = c->width;
    v.frame->height = c->height;
    // Some encoders (ProRes) take the colour description from each frame.
    v.frame->color_primaries = c->color_primaries;
    v.frame->color_trc = c->color_trc;
    v.frame->colorspace = c->colorspace;
    v.frame->color_range = c->color_range;
    check(av_frame_get_buffer(v.frame.get(), 0), "out of memory (video frame)");
}

void MediaWriter::openAudio(const AudioSettings& s) {
    if (s.sampleRate <= 0 || s.channels <= 0) throw MediaError("audio format missing");
    // AAC or 16-bit little-endian PCM; AAC takes planar float, PCM takes interleaved 16-bit.
    const char* name = s.codec == AudioCodec::AAC ? "aac" : "pcm_s16le";
    const AVCodec* encoder = avcodec_find_encoder_by_name(name);
    if (!encoder) throw MediaError(std::string("encoder missing: ") + name);
    audio_ = std::make_unique<Stream>();
    Stream& a = *audio_;
    a.stream = avformat_new_stream(output_.get(), nullptr);
    if (!a.stream) throw MediaError("out of memory (stream)");
    a.codec.reset(avcodec_alloc_context3(encoder));
    if (!a.codec) throw MediaError("out of memory (encoder)");
    AVCodecContext* c = a.codec.get();
    c->sample_rate = s.sampleRate;
    av_channel_layout_default(&c->ch_layout, s.channels);
    c->sample_fmt = s.codec == AudioCodec::AAC ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    // One tick per sample, so frame times count samples.
    c->time_base = AVRational{1, s.sampleRate};
    if (s.codec == AudioCodec::AAC && s.bitRate > 0) c->bit_rate = s.bitRate;
    if (output_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(c, encoder, nullptr), "cannot open the audio encoder");
    check(avcodec_parameters_from_context(a.stream->codecpar, c), "cannot configure the audio stream");
    a.stream->time_base = c->time_base;
    // An encoder that reports no fixed frame size gets 1024-sample frames.
    a.frameSize = c->frame_size > 0 ? c->frame_size : 1024;
    // Starts with room for four frames; av_audio_fifo_write grows it when more is queued.
    a.fifo.reset(av_audio_fifo_alloc(c->sample_fmt, s.channels, a.frameSize * 4));
    if (!a.fifo) throw MediaError("out of memory (audio queue)");
    // A negative or non-finite start counts as 0; 1.25 s at 48000 Hz gives a first pts of 60000.
    a.nextPts = std::llround((std::isfinite(s.start) ? std::max(s.start, 0.0) : 0.0) * s.sampleRate);
    a.frame->format = c->sample_fmt;
    a.frame->sample_rate = c->sample_rate;
    // The buffer is sized for a full frame; encodeAudioFromFifo lowers nb_samples for a short last
    // frame.
    a.frame->nb_samples = a.frameSize;
    check(av_channel_layout_copy(&a.frame->ch_layout, &c->ch_layout), "bad channel layout");
    check(av_frame_get_buffer(a.frame.get(), 0), "out of memory (audio frame)");
}

// libx265 reports a garbage decode time (uninitialised memory) when a stream
// has fewer frames than its reordering delay, and the muxer then refuses the
// packet. A decode time that is missing, after the presentation time or
// implausibly early is replaced by the nearest valid one.
void MediaWriter::repairDecodeTime(Stream& s) {
    AVPacket* p = s.packet.get();
    if (s.codec->codec_type != AVMEDIA_TYPE_VIDEO || p->pts == AV_NOPTS_VALUE) return;
    const AVRational frame = av_inv_q(s.codec->framerate);
    // 32 frames in codec ticks: at 30 fps with a 1/3000 time base this is 3200.
    const int64_t maxReorder = av_rescale_q(32, frame, s.codec->time_base);
    if (p->dts == AV_NOPTS_VALUE || p->dts > p->pts || p->dts < p->pts - maxReorder) {
        // The first repaired packet takes its pts. Later ones take one tick past the previous
        // decode time, capped at pts: lastDts 100 and pts 150 give 101.
        p->dts = s.lastDts == AV_NOPTS_VALUE ? p->pts : std::min(p->pts, s.lastDts + 1);
    }
    s.lastDts = p->dts;
}

// A null frame flushes the encoder. Flushing one already flushed returns EOF, which is ignored.
// EAGAIN from receive means the encoder wants more input before it has more packets.
void MediaWriter::drain(Stream& s, AVFrame* frame) {
    int rc = avcodec_send_frame(s.codec.get(), frame);
    if (rc == AVERROR_EOF && !frame) return;
    check(rc, "encoding failed");
    for (;;) {
        rc = avcodec_receive_packet(s.codec.get(), s.packet.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        check(rc, "encoding failed");
        repairDecodeTime(s);
        av_packet_rescale_ts(s.packet.get(), s.codec->time_base, s.stream->time_base);
        s.packet->stream_index = s.stream->index;
        rc = av_interleaved_write_frame(output_.get(), s.packet.get());  // takes the packet's data
        check(rc, "writing the file failed");
    }
}

// An encoder or mux failure ends the writer and removes the partial file before the error
// propagates.
void MediaWriter::sendVideo(AVFrame* frame) {
    try {
        drain(*video_, frame);
    } catch (...) {
        fail();
        throw;
    }
}

// Example: 1.5 s on a 1/3000 time base gives pts 4500.
void MediaWriter::writeVideoFrame(const AVFrame* frame, double seconds) {
    if (done_ || !video_) throw MediaError("this writer takes no video");
    Stream& v = *video_;
    AVCodecContext* c = v.codec.get();
    // A time that is not finite, or too far out for a timestamp, has no tick
    // to round to: it is refused before rounding.
    const double ticks = seconds / av_q2d(c->time_base);
    // A NaN fails this comparison too, so it is refused along with huge values.
    if (!(std::abs(ticks) < 0x1p62)) throw MediaError("video frame times must rise");
    const int64_t pts = std::llround(ticks);
    // Checked after rounding: on a 1/30 time base, 0.0 s and 0.01 s both give pts 0, so the second
    // is refused.
    if (lastVideoPts_ != AV_NOPTS_VALUE && pts <= lastVideoPts_) throw MediaError("video frame times must rise");
    // All of format, size, matrix and range must match, and the frame must carry no side data, for
    // the frame to go to the encoder uncopied.
    if (frame->format == c->pix_fmt && frame->width == c->width && frame->height == c->height &&
        frame->colorspace == c->colorspace && isFullRange(frame) == (c->color_range == AVCOL_RANGE_JPEG) &&
        frame->nb_side_data == 0) {
        // Already the encoder's picture: no copy. A decoded frame with side
        // data (an HDR source's mastering metadata) goes through the copy
        // below: handed over as it is, the encoder keeps a piece of it when
        // it is closed mid-stream.
        FramePtr ready = makeFrame();
        try {
            check(av_frame_ref(ready.get(), frame), "out of memory (video frame)");
        } catch (...) {
            fail();
            throw;
        }
        ready->pts = pts;
        lastVideoPts_ = pts;
        sendVideo(ready.get());
        return;
    }
    try {
        // The encoder may still hold a reference to this frame from the last send. Writable
        // buffers keep the new picture from overwriting one it has queued.
        check(av_frame_make_writable(v.frame.get()), "out of memory (video frame)");
        ScalerSpec spec;
        spec.srcWidth = frame->width;
        spec.srcHeight = frame->height;
        spec.srcFormat = frame->format;
        spec.srcColourspace = FrameConverter::swsColourspace(frame->colorspace, frame->height);
        spec.srcFullRange = isFullRange(frame);
        spec.dstWidth = c->width;
        spec.dstHeight = c->height;
        spec.dstFormat = c->pix_fmt;
        spec.dstColourspace = FrameConverter::swsColourspace(c->colorspace, c->height);
        spec.dstFullRange = c->color_range == AVCOL_RANGE_JPEG;
        // The scaler is rebuilt only when the source's size, format, matrix or range differs from
        // the previous frame's.
        if (!v.sws || !(spec == v.spec)) {
            v.sws = makeScaler(spec);
            v.spec = spec;
        }
        check(sws_scale_frame(v.sws.get(), v.frame.get(), frame), "colour conversion failed");
    } catch (...) {
        fail();
        throw;
    }
    v.frame->pts = pts;
    lastVideoPts_ = pts;
    sendVideo(v.frame.get());
}

AVPixelFormat MediaWriter::videoFormat() const {
    // AV_PIX_FMT_NONE when the writer has no video stream.
    return video_ ? video_->codec->pix_fmt : AV_PIX_FMT_NONE;
}

void MediaWriter::writeVideo(const RgbaImage& image, double seconds) {
    if (done_ || !video_) throw MediaError("this writer takes no video");
    if (image.empty()) throw MediaError("empty picture");
    AVFrame* src = video_->source.get();
    // Clears any reference left over, so only this image's pixels are attached.
    av_frame_unref(src);
    src->format = AV_PIX_FMT_RGBA;
    src->width = image.width;
    src->height = image.height;
    // RGBA input is treated as full range; the scaler maps it to the stream's range.
    src->color_range = AVCOL_RANGE_JPEG;
    // Wraps the image's pixels without copying; they must stay unchanged until the call below
    // returns.
    src->buf[0] = borrowBuffer(const_cast<uint8_t*>(image.pixels.data()), image.pixels.size());
    src->data[0] = const_cast<uint8_t*>(image.pixels.data());
    src->linesize[0] = image.stride();
    writeVideoFrame(src, seconds);
    // Drops the frame's hold on the caller's pixels once encoding has taken what it needs.
    av_frame_unref(src);
}

void MediaWriter::writeAudioSamples(const uint8_t* data, AVSampleFormat format, int frames) {
    if (done_ || !audio_) throw MediaError("this writer takes no audio");
    // Zero or negative counts are ignored without error.
    if (frames <= 0) return;
    Stream& a = *audio_;
    AVCodecContext* c = a.codec.get();
    try {
        // Only a packed format can match here, so the single plane holds the interleaved samples;
        // planar AAC input always goes through the converter.
        if (format == c->sample_fmt) {
            void* planes[1] = {const_cast<uint8_t*>(data)};
            if (av_audio_fifo_write(a.fifo.get(), planes, frames) < frames) throw MediaError("out of memory (audio)");
        } else {
            // Channel layout and rate are the same on both sides; only the sample format is
            // converted, and the converter is rebuilt when the caller switches between float and
            // 16-bit.
            if (!a.swr || a.swrInFormat != format) {
                SwrContext* raw = nullptr;
                check(swr_alloc_set_opts2(&raw, &c->ch_layout, c->sample_fmt, c->sample_rate, &c->ch_layout, format,
                                          c->sample_rate, 0, nullptr),
                      "cannot set up the audio conversion");
                a.swr.reset(raw);
                check(swr_init(raw), "cannot set up the audio conversion");
                a.swrInFormat = format;
            }
            // The buffer grows to the largest call seen and is freed and reallocated only then.
            if (frames > a.convertedCapacity) {
                if (a.converted) av_freep(&a.converted[0]);
                av_freep(&a.converted);
                check(av_samples_alloc_array_and_samples(&a.converted, nullptr, c->ch_layout.nb_channels, frames,
                                                         c->sample_fmt, 0),
                      "out of memory (audio)");
                a.convertedCapacity = frames;
            }
            const uint8_t* in[1] = {data};
            const int got = check(swr_convert(a.swr.get(), a.converted, frames, in, frames), "audio conversion failed");
            if (av_audio_fifo_write(a.fifo.get(), reinterpret_cast<void**>(a.converted), got) < got) {
                throw MediaError("out of memory (audio)");
            }
        }
        // Only whole frames are encoded now; the remainder waits in the FIFO for more samples or
        // for finish().
        encodeAudioFromFifo(false);
    } catch (...) {
        fail();
        throw;
    }
}

void MediaWriter::writeAudio(const float* interleaved, int frames) {
    writeAudioSamples(reinterpret_cast<const uint8_t*>(interleaved), AV_SAMPLE_FMT_FLT, frames);
}

void MediaWriter::writeAudio(const int16_t* interleaved, int frames) {
    writeAudioSamples(reinterpret_cast<const uint8_t*>(interleaved), AV_SAMPLE_FMT_S16, frames);
}

void MediaWriter::encodeAudioFromFifo(bool flush) {
    Stream& a = *audio_;
    for (;;) {
        const int available = av_audio_fifo_size(a.fifo.get());
        // Example with 1024-sample frames and 2500 queued: two frames are sent and 452 stay. With
        // flush, the 452 then go as a short final frame.
        if (available <= 0 || (!flush && available < a.frameSize)) return;
        const int n = std::min(available, a.frameSize);
        // The encoder may still reference the previous frame's buffers.
        check(av_frame_make_writable(a.frame.get()), "out of memory (audio frame)");
        a.frame->nb_samples = n;
        if (av_audio_fifo_read(a.fifo.get(), reinterpret_cast<void**>(a.frame->data), n) < n) {
            throw MediaError("audio queue failed");
        }
        // Each frame follows the last without gaps, counted in samples from the start offset.
        a.frame->pts = a.nextPts;
        a.nextPts += n;
        drain(a, a.frame.get());
    }
}

std::optional<fs::path> MediaWriter::finish() {
    if (done_) throw MediaError("this writer has already ended");
    try {
        // Audio is flushed before video: first the FIFO's remainder, then the encoder's delayed
        // packets. The muxer interleaves both by time.
        if (audio_) {
            encodeAudioFromFifo(true);
            drain(*audio_, nullptr);
        }
        if (video_) drain(*video_, nullptr);
        // Writes the index; with fastStart the muxer also moves it to the front here.
        check(av_write_trailer(output_.get()), "cannot complete the file");
        check(avio_closep(&output_->pb), "cannot complete the file");
    } catch (...) {
        fail();
        throw;
    }
    // Set before releasing, so the destructor's abort() does not delete the completed partial
    // file.
    done_ = true;
    video_.reset();
    audio_.reset();
    output_.reset();
    // Returns whatever CacheFiles::commit reports for the move to the final name.
    return CacheFiles::commit(partialPath_, finalPath_);
}

namespace {

// A track of an input copied into `out`: its codec parameters, timing,
// disposition, tags and side data.
AVStream* copyTrack(AVFormatContext* out, const AVStream* from) {
    AVStream* to = avformat_new_stream(out, nullptr);
    if (!to) throw MediaError("out of memory (stream)");
    check(avcodec_parameters_copy(to->codecpar, from->codecpar), "cannot copy a track");
    to->codecpar->codec_tag = 0;  // the muxer's own tag for the codec
    to->time_base = from->time_base;
    to->avg_frame_rate = from->avg_frame_rate;
    to->r_frame_rate = from->r_frame_rate;
    to->disposition = from->disposition;
    check(av_dict_copy(&to->metadata, from->metadata, 0), "out of memory (metadata)");
    // Each side-data entry is copied byte for byte into a new entry on the output stream.
    for (int i = 0; i < from->nb_side_data; ++i) {
        const AVPacketSideData& d = from->side_data[i];
        uint8_t* copy = av_stream_new_side_data(to, d.type, d.size);
        if (!copy) throw MediaError("out of memory (side data)");
        std::memcpy(copy, d.data, d.size);
    }
    return to;
}

// The packets of one input's copied tracks, read one ahead so two inputs
// can be written in time order.
struct CopiedInput {
    AVFormatContext* in = nullptr;
    std::vector<AVStream*> outStreams;  // by input stream index; null for tracks left out
    PacketPtr next = makePacket();
    bool ended = false;

    // Reads until a packet of a kept track or the end of the input; packets of other tracks are
    // dropped.
    void advance() {
        for (;;) {
            // av_read_frame expects a blank packet, so the previous one is released first.
            av_packet_unref(next.get());
            const int rc = av_read_frame(in, next.get());
            if (rc == AVERROR_EOF) {
                ended = true;
                return;
            }
            check(rc, "cannot read a track to copy");
            if (outStreams[static_cast<std::size_t>(next->stream_index)]) return;
        }
    }
    // Falls back to pts when a packet has no decode time.
    int64_t time() const { return next->dts != AV_NOPTS_VALUE ? next->dts : next->pts; }
    AVRational timeBase() const { return in->streams[next->stream_index]->time_base; }
};

}  // namespace

void replaceSound(const fs::path& movie, const fs::path& sound, const fs::path& output, WriterOptions options) {
    initialiseFFmpeg();
    InputFile picture(movie);
    InputFile sounds(sound);
    const fs::path partial = MediaWriter::partialPathFor(output);
    std::error_code ignored;
    fs::remove(partial, ignored);
    OutputFormatPtr out;
    try {
        AVFormatContext* raw = nullptr;
        check(avformat_alloc_output_context2(&raw, nullptr, containerName(options.container, output), partial.c_str()),
              "cannot make the file");
        out.reset(raw);
        // Index 0 reads the movie and index 1 reads the sound file.
        CopiedInput inputs[2];
        inputs[0].in = picture.context();
        inputs[1].in = sounds.context();
        for (auto& input : inputs) input.outStreams.assign(input.in->nb_streams, nullptr);
        for (unsigned i = 0; i < picture.context()->nb_streams; ++i) {
            AVStream* s = picture.context()->streams[i];
            // Sound tracks of the movie are discarded and have no output stream, so advance()
            // skips any that are still read.
            if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) s->discard = AVDISCARD_ALL;
            else inputs[0].outStreams[i] = copyTrack(out.get(), s);
        }
        // Only the first sound track of the sound file is copied.
        if (sounds.audioTracks().empty()) throw MediaError("no sound to copy in " + sound.filename().string());
        const int soundIndex = sounds.audioTracks().front().streamIndex;
        sounds.readOnly(soundIndex);
        inputs[1].outStreams[static_cast<std::size_t>(soundIndex)] =
            copyTrack(out.get(), sounds.context()->streams[soundIndex]);
        check(avio_open(&out->pb, partial.c_str(), AVIO_FLAG_WRITE), "cannot create the file");
        DictionaryGuard muxerOptions;
        if (options.fastStart) setOption(&muxerOptions.d, "movflags", "+faststart");
        check(avformat_write_header(out.get(), &muxerOptions.d), "cannot write the file header");
        // Loads the first packet of each input before merging.
        for (auto& input : inputs) input.advance();
        for (;;) {
            CopiedInput* first = nullptr;
            for (auto& input : inputs) {
                if (input.ended) continue;
                // The earliest pending packet is written next. With a strict comparison, a tie
                // keeps the movie's packet.
                if (!first || av_compare_ts(input.time(), input.timeBase(), first->time(), first->timeBase()) < 0)
                    first = &input;
            }
            if (!first) break;
            AVPacket* packet = first->next.get();
            AVStream* to = first->outStreams[static_cast<std::size_t>(packet->stream_index)];
            // Converts from the input track's time base to the output stream's, which the header
            // may have changed.
            av_packet_rescale_ts(packet, first->in->streams[packet->stream_index]->time_base, to->time_base);
            packet->stream_index = to->index;
            // A byte position in the input means nothing in the new file.
            packet->pos = -1;
            check(av_interleaved_write_frame(out.get(), packet), "writing the file failed");
            first->advance();
        }
        check(av_write_trailer(out.get()), "cannot complete the file");
        check(avio_closep(&out->pb), "cannot complete the file");
    } catch (...) {
        out.reset();  // closes the file before it is removed
        fs::remove(partial, ignored);
        throw;
    }
    out.reset();
    // Unlike finish(), a failed move is reported by throwing.
    if (!CacheFiles::commit(partial, output)) throw MediaError("cannot move " + output.filename().string() + " into place");
}

}  // namespace brim::media
