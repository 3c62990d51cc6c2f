/*
 * Builds test media and damages it on purpose. Pictures carry their frame number as a 16-bit stamp
 * of black and white blocks above seven colour bars, and readFrameNumber reads it back from any
 * decoded picture; sound is sine tones, clicks or noise. Files are written either through
 * MediaWriter or straight through libavcodec encoders and libavformat muxers: coded movies, joined
 * or retimed tracks, fragments cut by hand, and a Matroska stream that cannot seek. Other helpers
 * patch finished files: MPEG-4 boxes walked by listBoxes, a Matroska duration, a WAV channel
 * count, PNG and JPEG headers, or stretches cut, zeroed, scrambled or removed.
 */
#include "media/testing/Fixtures.h"

#include "media/CacheFiles.h"
#include "media/FileIdentity.h"
#include "media/FileNames.h"
#include "media/FrameConverter.h"
#include "media/InputFile.h"

extern "C" {
#include <libavutil/crc.h>
}

#include <QBuffer>
#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace brim::media::testing {

namespace fs = std::filesystem;

namespace {
// Sixteen stamp bits in rows of eight blocks, so the stamp takes two block rows and frame numbers
// come back modulo 65536.
constexpr int kBits = 16;
constexpr int kBlocksPerRow = 8;

// A block is an eighth of the width and at least one pixel: 640 gives 80, 20 gives 2 and 7 gives
// 1, which is too small for readStamp, as it needs 2.
int blockSize(int width) { return std::max(1, width / kBlocksPerRow); }

// Fills the half-open rectangle [x0,x1)×[y0,y1) after clamping it to the image, so parts outside
// are dropped and an inverted rectangle fills nothing; every pixel gets the same colour and alpha.
void fillRect(RgbaImage& img, int x0, int y0, int x1, int y1, const uint8_t rgb[3], uint8_t alpha = 255) {
    x0 = std::clamp(x0, 0, img.width);
    x1 = std::clamp(x1, 0, img.width);
    y0 = std::clamp(y0, 0, img.height);
    y1 = std::clamp(y1, 0, img.height);
    for (int y = y0; y < y1; ++y) {
        uint8_t* p = img.row(y) + x0 * 4;
        for (int x = x0; x < x1; ++x, p += 4) {
            p[0] = rgb[0];
            p[1] = rgb[1];
            p[2] = rgb[2];
            p[3] = alpha;
        }
    }
}

// Reads the stamp drawColourBars draws, through a luma callback, so RGBA images and QImages share
// it. Bit k's block sits at column k mod 8 and row k / 8, and a square of side 2r+1 around its
// centre is averaged. For width 64 the block is 8 and r is 2, so bit 9 averages the 25 pixels
// around (12, 12). Returns −1 for an image too small to carry a stamp.
template <typename Luma>
int readStamp(int width, int height, Luma luma) {
    const int block = blockSize(width);
    // Both stamp rows must fit: a 64-wide image needs a height of at least 16.
    if (block < 2 || height < 2 * block) return -1;
    int value = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        const int cx = (bit % kBlocksPerRow) * block + block / 2;
        const int cy = (bit / kBlocksPerRow) * block + block / 2;
        double sum = 0;
        int n = 0;
        const int r = std::max(0, block / 4);
        for (int y = cy - r; y <= cy + r; ++y) {
            for (int x = cx - r; x <= cx + r; ++x) {
                sum += luma(x, y);
                ++n;
            }
        }
        const double mean = sum / n;
        // A mean above 96 and below 160 makes the whole read fail rather than guess; 96 or less
        // reads 0 and 160 or more reads 1, which leaves room for coding losses on pure black and
        // white.
        if (mean > 96 && mean < 160) return -1;  // neither black nor white
        if (mean >= 160) value |= 1 << bit;
    }
    return value;
}
}  // namespace

// Seven bar colours; an index outside 0–6 takes the nearest end.
void barColour(int index, uint8_t rgb[3]) {
    static constexpr uint8_t kBars[7][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                            {255, 0, 255},   {255, 0, 0},   {0, 0, 255}};
    const auto& c = kBars[std::clamp(index, 0, 6)];
    std::copy(c, c + 3, rgb);
}

// A black band two blocks tall across the top holds the 16-bit stamp of frameNumber (white for 1,
// black for 0), with seven vertical bars below it. For width 640 the blocks are 80 wide, the band
// is 160 tall and the bars start at x = i × 640 / 7: 0, 91, 182, 274, 365, 457, 548. The integer
// division leaves no gap between bars.
void drawColourBars(RgbaImage& image, int frameNumber) {
    const int w = image.width, h = image.height;
    const int block = blockSize(w);
    const int band = 2 * block;
    for (int i = 0; i < 7; ++i) {
        uint8_t rgb[3];
        barColour(i, rgb);
        fillRect(image, i * w / 7, band, (i + 1) * w / 7, h, rgb);
    }
    static constexpr uint8_t kBlack[3] = {0, 0, 0}, kWhite[3] = {255, 255, 255};
    // The band is blackened first, so where the width is not a multiple of eight the pixels right
    // of the last stamp column stay black: width 100 has 12-pixel blocks and 4 such columns.
    fillRect(image, 0, 0, w, band, kBlack);
    for (int bit = 0; bit < kBits; ++bit) {
        const int x = (bit % kBlocksPerRow) * block, y = (bit / kBlocksPerRow) * block;
        fillRect(image, x, y, x + block, y + block, (frameNumber >> bit) & 1 ? kWhite : kBlack);
    }
}

// Luma by the BT.601 weights on the first three bytes; alpha is ignored.
int readFrameNumber(const RgbaImage& image) {
    return readStamp(image.width, image.height, [&](int x, int y) {
        const uint8_t* p = image.at(x, y);
        return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    });
}

// Converted to RGB32 first, so pixel() gives RGB whatever the source format; the luma is Qt's own
// grey of each pixel.
int readFrameNumber(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    return readStamp(rgb.width(), rgb.height(), [&](int x, int y) { return static_cast<double>(qGray(rgb.pixel(x, y))); });
}

namespace {
// The sine at t seconds, amplitude × sin(2π f t); t counts from whatever point the caller chooses,
// and tone.start is not added here.
float toneSample(const Tone& tone, double t) {
    return static_cast<float>(tone.amplitude * std::sin(2 * std::numbers::pi * tone.frequency * t));
}

// Writes round(duration × rate) sample frames in chunks of 4096, interleaved, with every channel
// of a frame holding the same value. One second at 48000 makes 11 full chunks and one of 2944.
void writeToneSamples(MediaWriter& writer, const Tone& tone, int rate, int channels) {
    const int64_t total = std::llround(tone.duration * rate);
    std::vector<float> buffer;
    const int chunk = 4096;
    for (int64_t done = 0; done < total;) {
        const int n = static_cast<int>(std::min<int64_t>(chunk, total - done));
        buffer.resize(static_cast<size_t>(n) * channels);
        for (int i = 0; i < n; ++i) {
            const float v = toneSample(tone, static_cast<double>(done + i) / rate);
            for (int c = 0; c < channels; ++c) buffer[static_cast<size_t>(i) * channels + c] = v;
        }
        writer.writeAudio(buffer.data(), n);
        done += n;
    }
}

// Only the extension decides, in any letter case; the contents are not looked at.
bool isWav(const fs::path& p) { return lowerCaseExtension(p) == "wav"; }
}  // namespace

// Writes spec.frames stamped colour-bar pictures at spec.fps through MediaWriter, plus the tone
// when spec.tone is set. For a display rotation of 90 or 270 the stored size is swapped, and each
// upright picture is turned back by 360 − rotation. A reader that applies the rotation therefore
// sees the bars upright at spec.width × spec.height. Throws when finish() yields no path.
fs::path writeMovie(const fs::path& path, const MovieSpec& spec) {
    std::optional<VideoSettings> video;
    // 90 and 270 put the picture on its side; 180 keeps its size.
    const bool turned = spec.displayRotation % 180 != 0;
    if (spec.video) {
        VideoSettings v;
        v.codec = spec.codec;
        v.width = turned ? spec.height : spec.width;
        v.height = turned ? spec.width : spec.height;
        v.frameRate = AVRational{spec.fps, 1};
        v.gopSize = spec.gopSize;
        v.tenBit = spec.tenBit;
        v.colour = spec.colour;
        v.displayRotation = spec.displayRotation;
        v.preset = "veryfast";
        v.crf = 18;
        // Fixtures are tiny; one thread each keeps parallel test runs from
        // starving one another.
        v.threads = 1;
        video = v;
    }
    std::optional<AudioSettings> audio;
    if (spec.tone) {
        AudioSettings a;
        a.codec = spec.audioCodec;
        a.sampleRate = spec.sampleRate;
        a.channels = spec.channels;
        a.start = spec.tone->start;
        a.bitRate = 192000;
        audio = a;
    }
    MediaWriter writer(path, video, audio, WriterOptions{Container::FromExtension, spec.fastStart});
    // The whole tone goes to the writer before any picture does.
    if (spec.tone) writeToneSamples(writer, *spec.tone, spec.sampleRate, spec.channels);
    if (spec.video) {
        RgbaImage upright, stored;
        upright.resize(spec.width, spec.height);
        for (int i = 0; i < spec.frames; ++i) {
            drawColourBars(upright, i);
            // A rotation of 90 stores the picture turned by 270; 360 counts as no rotation.
            if (spec.displayRotation % 360) {
                rotateRgba(upright, 360 - spec.displayRotation % 360, stored);
                // Picture i is presented at i / fps seconds: frame 15 at 30 fps at 0.5 s.
                writer.writeVideo(stored, static_cast<double>(i) / spec.fps);
            } else {
                writer.writeVideo(upright, static_cast<double>(i) / spec.fps);
            }
        }
    }
    // The path finish() publishes is what the caller gets back.
    auto written = writer.finish();
    if (!written) throw MediaError("could not publish " + path.string());
    return *written;
}

// A file with only the tone, starting at tone.start: PCM16 in a .wav, AAC in anything else.
fs::path writeTone(const fs::path& path, const Tone& tone, int sampleRate, int channels) {
    AudioSettings a;
    a.codec = isWav(path) ? AudioCodec::PCM16 : AudioCodec::AAC;
    a.sampleRate = sampleRate;
    a.channels = channels;
    a.start = tone.start;
    a.bitRate = 192000;
    MediaWriter writer(path, std::nullopt, a);
    writeToneSamples(writer, tone, sampleRate, channels);
    auto written = writer.finish();
    if (!written) throw MediaError("could not publish " + path.string());
    return *written;
}

// A quiet 440 Hz tone (amplitude 0.01) with a click every half second. Each click lasts 480
// samples (10 ms at 48 kHz) and is a 3 kHz sine scaled by `click`, decaying with a 0.4 ms time
// constant. At n = 24100, 100 samples into the second click, u ≈ 2.1 ms and the decay factor is
// about 0.0055. Every channel carries the same value, interleaved.
std::vector<float> clicksOnATone(double seconds, double click, int channels) {
    constexpr int kRate = 48000;
    const long long frames = std::llround(seconds * kRate);
    std::vector<float> out(static_cast<std::size_t>(frames * channels));
    for (long long n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / kRate;
        double v = 0.01 * std::sin(2 * std::numbers::pi * 440 * t);
        const long long sinceClick = n % (kRate / 2);
        if (sinceClick < kRate / 100) {
            const double u = static_cast<double>(sinceClick) / kRate;
            v += click * std::exp(-u / 0.0004) * std::sin(2 * std::numbers::pi * 3000 * u + 1.0);
        }
        for (int c = 0; c < channels; ++c) out[static_cast<std::size_t>(n * channels + c)] = static_cast<float>(v);
    }
    return out;
}

// The samples are interleaved floats written as they are; the frame count is samples.size() /
// channels, so a trailing partial frame is not counted.
fs::path writeSound(const fs::path& path, const std::vector<float>& samples, int channels) {
    AudioSettings a;
    a.codec = isWav(path) ? AudioCodec::PCM16 : AudioCodec::AAC;
    a.channels = channels;
    a.bitRate = 192000;
    MediaWriter writer(path, std::nullopt, a);
    writer.writeAudio(samples.data(), static_cast<int>(samples.size() / static_cast<std::size_t>(channels)));
    auto written = writer.finish();
    if (!written) throw MediaError("could not publish " + path.string());
    return *written;
}

// Maps linear light e to the HLG signal: √(3e) up to e = 1/12, which gives 0.5, and logarithmic
// above, reaching about 1.0 at e = 1.
double hlgSignal(double e) {
    const double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * std::log(4 * a);
    return e <= 1.0 / 12 ? std::sqrt(3 * e) : a * std::log(12 * e - b) + c;
}

// An HEVC movie in 10 bits, tagged with BT.2020 primaries and matrix, the HLG transfer and limited
// range; its pictures are the usual stamped colour bars.
fs::path writeHlgMovie(const fs::path& path, int frames) {
    MovieSpec spec;
    spec.codec = VideoCodec::HEVC;
    spec.tenBit = true;
    spec.frames = frames;
    spec.colour = {AVCOL_PRI_BT2020, AVCOL_TRC_ARIB_STD_B67, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG};
    return writeMovie(path, spec);
}

namespace {
// Bytes of a file, read or written whole.
std::string readBytes(const fs::path& path) {
    // Reads the whole file into memory; a file that cannot be opened throws.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw MediaError("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Truncates and rewrites the whole file; a failed write throws.
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) throw MediaError("cannot write " + path.string());
}

// An output file made through libavformat, the container chosen by extension.
OutputFormatPtr openOutput(const fs::path& path) {
    AVFormatContext* raw = nullptr;
    // Fails for an extension that no muxer claims.
    check(avformat_alloc_output_context2(&raw, nullptr, nullptr, path.c_str()), "cannot make the file");
    return OutputFormatPtr(raw);
}
void startWriting(AVFormatContext* out, const fs::path& path, AVDictionary** muxerOptions = nullptr) {
    // The file is created first; the header goes out at once, and muxer options it does not use
    // stay in the dictionary.
    check(avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE), "cannot create the file");
    check(avformat_write_header(out, muxerOptions), "cannot write the file header");
}
AVStream* addStream(AVFormatContext* out) {
    AVStream* stream = avformat_new_stream(out, nullptr);
    if (!stream) throw MediaError("out of memory (stream)");
    return stream;
}
CodecContextPtr makeEncoder(const AVCodec* encoder, const std::string& name) {
    if (!encoder) throw MediaError("encoder missing: " + name);
    CodecContextPtr codec(avcodec_alloc_context3(encoder));
    if (!codec) throw MediaError("out of memory (encoder)");
    return codec;
}
// Opens a configured encoder, describes its stream by it and starts the file.
void startEncoding(AVCodecContext* c, AVStream* stream, AVFormatContext* out, const fs::path& path,
                   AVDictionary** options = nullptr, AVDictionary** muxerOptions = nullptr) {
    // Order matters. The encoder is opened first, because its final parameters and extradata exist
    // only then. They are copied to the stream, and only then is the header written from them.
    check(avcodec_open2(c, nullptr, options), "cannot open the encoder");
    check(avcodec_parameters_from_context(stream->codecpar, c), "cannot configure the stream");
    stream->time_base = c->time_base;
    startWriting(out, path, muxerOptions);
}
void finishWriting(AVFormatContext* out) {
    check(av_write_trailer(out), "cannot complete the file");
    check(avio_closep(&out->pb), "cannot complete the file");
}

// Sends one frame (nullptr: the end) to an encoder and writes every packet
// it hands back.
void encodeInto(AVCodecContext* c, AVFormatContext* out, AVStream* stream, AVPacket* packet, const AVFrame* frame) {
    // After a frame, receive_packet returns EAGAIN once the encoder wants more input; after the
    // null frame it drains and ends with EOF. Packets come in the encoder's time base and are
    // moved to the stream's, which the muxer may have changed when it wrote the header.
    check(avcodec_send_frame(c, frame), "encoding failed");
    for (;;) {
        const int rc = avcodec_receive_packet(c, packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        check(rc, "encoding failed");
        av_packet_rescale_ts(packet, c->time_base, stream->time_base);
        packet->stream_index = stream->index;
        check(av_interleaved_write_frame(out, packet), "writing the file failed");
    }
}

// Position and size of packet `index` of the first track of `type`.
std::pair<int64_t, int> packetPlace(const fs::path& path, AVMediaType type, int index) {
    // Opens the file afresh, so counting starts at its first packet. The packets of the best track
    // of `type` are counted, and `index` of them are skipped, so index 0 is its first packet.
    // Throws when there is no such track, the track has `index` or fewer packets, or the container
    // gives no byte position.
    InputFile file(path);
    AVFormatContext* c = file.context();
    const int stream = av_find_best_stream(c, type, -1, -1, nullptr, 0);
    check(stream, "no such track");
    PacketPtr packet = makePacket();
    for (int seen = 0; av_read_frame(c, packet.get()) >= 0; av_packet_unref(packet.get())) {
        if (packet->stream_index != stream || seen++ < index) continue;
        if (packet->pos < 0) throw MediaError("the container does not tell packet positions");
        return {packet->pos, packet->size};
    }
    throw MediaError("the track has fewer packets");
}
}  // namespace

// x264 with a key frame exactly every 10 frames (keyint equals min-keyint, scene cuts off), three
// B-frames and open GOPs, so pictures decoded after a key frame may refer to pictures before it.
CodedMovieSpec openGopH264() {
    CodedMovieSpec spec;
    spec.encoder = "libx264";
    spec.options = {{"x264-params", "keyint=10:min-keyint=10:bframes=3:open-gop=1:scenecut=0"}, {"preset", "veryfast"}};
    return spec;
}

// The mpeg4 encoder with up to two B-frames and a fixed quantiser of 3, which writeCodedMovie
// turns into fixed-quality coding.
CodedMovieSpec mpeg4WithBFrames() {
    CodedMovieSpec spec;
    spec.encoder = "mpeg4";
    spec.maxBFrames = 2;
    spec.qscale = 3;
    return spec;
}

namespace {
// A tone coded by a libavcodec encoder beside coded pictures: frames of the
// encoder's own size, fed up to a time as the pictures go.
class CodedTone {
public:
    // A stereo encoder at spec.sampleRate and 128 kb/s, with its own track in `out`; it has to be
    // made before the header is written, since it adds a stream. Counting starts at tone.start in
    // samples, so the first frame's pts sits there: start 0.5 at 48000 gives pts 24000.
    CodedTone(AVFormatContext* out, const CodedMovieSpec& spec)
        : tone_(*spec.tone), rate_(spec.sampleRate), frame_(makeFrame()) {
        const AVCodec* encoder = avcodec_find_encoder_by_name(spec.audioEncoder.c_str());
        codec_ = makeEncoder(encoder, spec.audioEncoder);
        AVCodecContext* c = codec_.get();
        c->sample_rate = rate_;
        c->time_base = AVRational{1, rate_};
        c->bit_rate = 128000;
        av_channel_layout_default(&c->ch_layout, 2);
        c->sample_fmt = AV_SAMPLE_FMT_NONE;
        // Of the encoder's formats, the last one that is planar float or planar 16-bit wins, as
        // the loop does not stop early; an encoder with neither throws.
        for (const AVSampleFormat* f = encoder->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_S16P) c->sample_fmt = *f;
        if (c->sample_fmt == AV_SAMPLE_FMT_NONE) throw MediaError("the encoder takes no planar samples: " + spec.audioEncoder);
        // Containers that keep codec headers once, in the track description, need them in
        // extradata rather than in each packet.
        if (out->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(c, nullptr, nullptr), "cannot open the encoder");
        stream_ = addStream(out);
        check(avcodec_parameters_from_context(stream_->codecpar, c), "cannot configure the stream");
        stream_->time_base = c->time_base;
        total_ = std::llround((tone_.start + tone_.duration) * rate_);
        made_ = std::llround(tone_.start * rate_);
    }

    // Codes the tone up to `seconds` (the whole of it for infinity).
    void upTo(AVFormatContext* out, AVPacket* packet, double seconds) {
        // Codes whole encoder frames (1024 samples where frame_size is 0), so the sound can run up
        // to a frame past `seconds`. At 48000 Hz, coding to 1/30 s (1600 samples) from 0 makes two
        // frames, 2048 samples. Only the tone's last frame is shortened, to what remains of
        // total_.
        AVCodecContext* c = codec_.get();
        const int size = c->frame_size > 0 ? c->frame_size : 1024;
        const long long until = std::min<long long>(total_, std::isfinite(seconds) ? std::llround(seconds * rate_) : total_);
        while (made_ < until) {
            const int n = static_cast<int>(std::min<long long>(size, total_ - made_));
            // A fresh buffer for each frame, because the encoder may still hold the previous one.
            av_frame_unref(frame_.get());
            frame_->format = c->sample_fmt;
            frame_->sample_rate = rate_;
            frame_->nb_samples = n;
            check(av_channel_layout_copy(&frame_->ch_layout, &c->ch_layout), "bad channel layout");
            check(av_frame_get_buffer(frame_.get(), 0), "out of memory (audio frame)");
            for (int ch = 0; ch < c->ch_layout.nb_channels; ++ch) {
                for (int i = 0; i < n; ++i) {
                    const float v = toneSample(tone_, static_cast<double>(made_ + i) / rate_);
                    // Every channel gets the same sample; planar 16-bit samples are scaled by
                    // 32767.
                    if (c->sample_fmt == AV_SAMPLE_FMT_FLTP)
                        reinterpret_cast<float*>(frame_->extended_data[ch])[i] = v;
                    else
                        reinterpret_cast<int16_t*>(frame_->extended_data[ch])[i] = static_cast<int16_t>(std::lround(v * 32767));
                }
            }
            frame_->pts = made_;
            encodeInto(c, out, stream_, packet, frame_.get());
            made_ += n;
        }
    }

    // Codes what is left of the tone, then drains the encoder with a null frame; call it once,
    // after the last picture.
    void finish(AVFormatContext* out, AVPacket* packet) {
        upTo(out, packet, std::numeric_limits<double>::infinity());
        encodeInto(codec_.get(), out, stream_, packet, nullptr);
    }

private:
    Tone tone_;
    int rate_;
    CodecContextPtr codec_;
    AVStream* stream_ = nullptr;
    FramePtr frame_;
    long long made_ = 0, total_ = 0;
};
}  // namespace

// Encodes spec.frames stamped colour-bar pictures with a named libavcodec encoder straight into a
// muxer: one thread, YUV 4:2:0, time base 1/fps, spec's GOP size and B-frame limit, and spec's
// options. With spec.tone, CodedTone's sound is interleaved after each picture. Returns `path`
// itself.
fs::path writeCodedMovie(const fs::path& path, const CodedMovieSpec& spec) {
    initialiseFFmpeg();
    CodecContextPtr codec = makeEncoder(avcodec_find_encoder_by_name(spec.encoder.c_str()), spec.encoder);
    OutputFormatPtr out = openOutput(path);
    AVStream* stream = addStream(out.get());
    AVCodecContext* c = codec.get();
    c->width = spec.width;
    c->height = spec.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, spec.fps};
    c->framerate = AVRational{spec.fps, 1};
    c->gop_size = spec.gopSize;
    c->max_b_frames = spec.maxBFrames;
    c->thread_count = 1;
    // A qscale of 3 becomes global_quality 3 × FF_QP2LAMBDA; each picture also carries it in its
    // quality field below.
    if (spec.qscale > 0) {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * spec.qscale;
    }
    if (out->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    DictionaryGuard options;
    // Options the encoder does not know stay in the dictionary without an error.
    for (const auto& [key, value] : spec.options) av_dict_set(&options.d, key.c_str(), value.c_str(), 0);
    check(avcodec_open2(c, nullptr, &options.d), "cannot open the encoder");
    check(avcodec_parameters_from_context(stream->codecpar, c), "cannot configure the stream");
    stream->time_base = c->time_base;
    std::optional<CodedTone> sound;
    // The sound's track must exist before startWriting writes the header.
    if (spec.tone) sound.emplace(out.get(), spec);
    startWriting(out.get(), path);

    RgbaImage bars;
    bars.resize(spec.width, spec.height);
    FramePtr source = makeFrame(), picture = makeFrame();
    picture->format = c->pix_fmt;
    picture->width = c->width;
    picture->height = c->height;
    check(av_frame_get_buffer(picture.get(), 0), "out of memory (video frame)");
    // Full-range RGBA bars to limited-range YUV 4:2:0 at the same size.
    ScalerSpec scaler;
    scaler.srcWidth = scaler.dstWidth = spec.width;
    scaler.srcHeight = scaler.dstHeight = spec.height;
    scaler.srcFormat = AV_PIX_FMT_RGBA;
    scaler.dstFormat = c->pix_fmt;
    scaler.srcFullRange = true;
    scaler.dstFullRange = false;
    scaler.srcColourspace = scaler.dstColourspace = FrameConverter::swsColourspace(AVCOL_SPC_UNSPECIFIED, spec.height);
    SwsPtr sws = makeScaler(scaler);
    PacketPtr packet = makePacket();
    for (int i = 0; i < spec.frames; ++i) {
        drawColourBars(bars, i);
        av_frame_unref(source.get());
        source->format = AV_PIX_FMT_RGBA;
        source->width = spec.width;
        source->height = spec.height;
        // The source frame points at bars' own pixels; it is unreffed before each picture and
        // after the loop, while bars still exists.
        source->buf[0] = borrowBuffer(bars.pixels.data(), bars.pixels.size());
        source->data[0] = bars.pixels.data();
        source->linesize[0] = bars.stride();
        // The encoder may still hold the last picture; make_writable gives a new buffer in that
        // case instead of overwriting it.
        check(av_frame_make_writable(picture.get()), "out of memory (video frame)");
        check(sws_scale_frame(sws.get(), picture.get(), source.get()), "colour conversion failed");
        picture->pts = i;
        picture->quality = c->global_quality;
        encodeInto(c, out.get(), stream, packet.get(), picture.get());
        // Sound is coded up to the end of picture i: after frame 0 at 30 fps, to 1/30 s.
        if (sound) sound->upTo(out.get(), packet.get(), static_cast<double>(i + 1) / spec.fps);
    }
    av_frame_unref(source.get());
    // The video encoder is drained first, then the tone, then the trailer is written.
    encodeInto(c, out.get(), stream, packet.get(), nullptr);
    if (sound) sound->finish(out.get(), packet.get());
    finishWriting(out.get());
    return path;
}

namespace {
// An output track for each of `in`'s, with its parameters and time base (and
// its metadata, with `metadata`).
std::vector<AVStream*> copyTracks(AVFormatContext* out, const AVFormatContext* in, bool metadata = false) {
    // One output track per input track, in the same order, so input track k maps to streams[k].
    std::vector<AVStream*> streams;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        AVStream* stream = addStream(out);
        check(avcodec_parameters_copy(stream->codecpar, in->streams[i]->codecpar), "cannot copy a track");
        // Cleared so that the output muxer picks a tag that suits its own container.
        stream->codecpar->codec_tag = 0;
        stream->time_base = in->streams[i]->time_base;
        if (metadata) check(av_dict_copy(&stream->metadata, in->streams[i]->metadata, 0), "out of memory (metadata)");
        streams.push_back(stream);
    }
    return streams;
}

// Every packet of `in`, from its start, written to `streams` (by input
// track) with its timestamps moved on by `shift` seconds; the sound's as
// `sound` says, and at the times `times` gives, where given.
void copyPackets(AVFormatContext* in, const std::vector<AVStream*>& streams, AVFormatContext* out, double shift = 0,
                 SoundCopy sound = SoundCopy::asWritten, const SoundTimes& times = {}) {
    // Rewinds to the start, so a source that was already read from is still copied whole.
    check(av_seek_frame(in, -1, 0, AVSEEK_FLAG_BACKWARD), "cannot rewind a source");
    PacketPtr packet = makePacket();
    std::vector<int> soundPackets(in->nb_streams, 0);  // by input track
    while (av_read_frame(in, packet.get()) >= 0) {
        if (in->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            if (sound == SoundCopy::none) {
                av_packet_unref(packet.get());
                continue;
            }
            if (sound == SoundCopy::unmarked) packet->flags &= ~AV_PKT_FLAG_KEY;
        }
        AVStream* stream = streams[static_cast<std::size_t>(packet->stream_index)];
        const AVStream* source = in->streams[packet->stream_index];
        const AVRational from = source->time_base;
        // The packet's own time in the source time base, pts or else dts, taken before any
        // rescaling: this is what `times` is asked about.
        const int64_t written = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        // Rounds the sound's pts and dts down into the output time base instead of to the nearest
        // tick: 0.0215 s in a 1/1000 base becomes 21, not 22.
        if (sound == SoundCopy::timesCutDown && source->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            const auto down = [&](int64_t t) {
                return t == AV_NOPTS_VALUE ? t : av_rescale_q_rnd(t, from, stream->time_base, AV_ROUND_DOWN);
            };
            packet->pts = down(packet->pts);
            packet->dts = down(packet->dts);
            packet->duration = av_rescale_q(packet->duration, from, stream->time_base);
        } else {
            av_packet_rescale_ts(packet.get(), from, stream->time_base);
        }
        // `times` gets the packet's index within its input track, counted from 0 for each track,
        // and its time in seconds; the answer replaces both pts and dts.
        if (times && source->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && written != AV_NOPTS_VALUE) {
            // Sound is presented as decoded: one time serves both.
            const double at = times(soundPackets[static_cast<std::size_t>(source->index)]++,
                                    static_cast<double>(written) * av_q2d(from));
            packet->pts = packet->dts = std::llround(at / av_q2d(stream->time_base));
        }
        // The shift goes through microseconds: 2.5 s in a 1/1000 base adds 2500 ticks. Missing
        // timestamps stay missing.
        const int64_t moved = av_rescale_q(std::llround(shift * 1e6), AVRational{1, 1000000}, stream->time_base);
        if (packet->pts != AV_NOPTS_VALUE) packet->pts += moved;
        if (packet->dts != AV_NOPTS_VALUE) packet->dts += moved;
        packet->stream_index = stream->index;
        // The source's byte position means nothing in the output file.
        packet->pos = -1;
        // The interleaving writer buffers packets, so tracks copied one source after another still
        // come out ordered by time.
        check(av_interleaved_write_frame(out, packet.get()), "writing the file failed");
    }
}
}  // namespace

namespace {
// Puts every track of every source into one output, source 0's tracks first and each with its
// metadata. The header is written with muxerOptions, then the sources are copied one after
// another, each from time 0 with no shift.
fs::path joinTracks(const fs::path& path, const std::vector<fs::path>& sources,
                    const std::vector<std::pair<std::string, std::string>>& muxerOptions,
                    SoundCopy sound = SoundCopy::asWritten, const SoundTimes& times = {}) {
    initialiseFFmpeg();
    std::vector<std::unique_ptr<InputFile>> inputs;
    for (const auto& source : sources) inputs.push_back(std::make_unique<InputFile>(source));
    OutputFormatPtr out = openOutput(path);
    // Output stream of each input stream, by input.
    std::vector<std::vector<AVStream*>> streams;
    for (const auto& input : inputs) streams.push_back(copyTracks(out.get(), input->context(), true));
    DictionaryGuard options;
    for (const auto& [key, value] : muxerOptions) av_dict_set(&options.d, key.c_str(), value.c_str(), 0);
    startWriting(out.get(), path, &options.d);
    for (std::size_t k = 0; k < inputs.size(); ++k)
        copyPackets(inputs[k]->context(), streams[k], out.get(), 0, sound, times);
    finishWriting(out.get());
    return path;
}
}  // namespace

fs::path writeJoinedTracks(const fs::path& path, const std::vector<fs::path>& sources, SoundCopy sound) {
    return joinTracks(path, sources, {}, sound);
}

fs::path writeRetimedSound(const fs::path& path, const std::vector<fs::path>& sources, const SoundTimes& times) {
    return joinTracks(path, sources, {}, SoundCopy::asWritten, times);
}

SoundTimes lacedSoundTimes(double frame, double lace) {
    return [frame, lace](int index, double seconds) {
        const int inBlock = index % 8;
        return std::round((seconds - inBlock * frame) * 1000) / 1000 + inBlock * lace;
    };
}

// A fixed seed, so every run moves the packets alike: 4096 offsets are drawn uniformly from
// [−most, most) and used in turn by packet index, repeating after 4096 packets.
SoundTimes jitteredSoundTimes(double most) {
    std::mt19937 random(20240501);
    std::uniform_real_distribution<double> move(-most, most);
    std::vector<double> moves(4096);
    for (double& m : moves) m = move(random);
    return [moves = std::move(moves)](int index, double seconds) {
        return seconds + moves[static_cast<std::size_t>(index) % moves.size()];
    };
}

// Same as writeJoinedTracks, with muxerOptions passed to the header.
fs::path writeFragmented(const fs::path& path, const std::vector<fs::path>& sources,
                         const std::vector<std::pair<std::string, std::string>>& muxerOptions, SoundCopy sound) {
    return joinTracks(path, sources, muxerOptions, sound);
}

// Writes fragmented MPEG-4 whose fragment boundaries are set here; with frag_custom the muxer cuts
// a fragment only when given a null packet. All packets of all sources are read into memory,
// sorted by decoding time and held per track. A track's held packets go out as one fragment when
// one of its packets reaches the next time in its list of ends. ends.muxerOptions are set after
// the fixed flags, so they can override them.
fs::path writeOwnFragments(const fs::path& path, const std::vector<fs::path>& sources, const OwnFragments& ends) {
    initialiseFFmpeg();
    std::vector<std::unique_ptr<InputFile>> inputs;
    for (const auto& source : sources) inputs.push_back(std::make_unique<InputFile>(source));
    OutputFormatPtr out = openOutput(path);
    // Ties one input track to its output track and its list of fragment ends: ends.pictures for
    // video, ends.sound for every other kind.
    struct Track {
        AVFormatContext* in;
        AVStream* from;
        AVStream* to;
        const std::vector<double>* ends;
        std::size_t next = 0;             // the fragment end it fills up to
        std::vector<PacketPtr> held;      // its packets since its last fragment
    };
    std::vector<Track> tracks;
    for (const auto& input : inputs) {
        AVFormatContext* in = input->context();
        const std::vector<AVStream*> streams = copyTracks(out.get(), in, true);
        for (unsigned i = 0; i < in->nb_streams; ++i) {
            const bool picture = in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
            tracks.push_back({in, in->streams[i], streams[i], picture ? &ends.pictures : &ends.sound, 0, {}});
        }
    }
    DictionaryGuard options;
    av_dict_set(&options.d, "movflags", "frag_custom+empty_moov+separate_moof+default_base_moof", 0);
    for (const auto& [key, value] : ends.muxerOptions) av_dict_set(&options.d, key.c_str(), value.c_str(), 0);
    startWriting(out.get(), path, &options.d);
    // A fragment holds what the muxer was given since the last one: each
    // track's packets are held back until its own fragment is due.
    const auto flush = [&](Track& t) {
        if (t.held.empty()) return;
        for (PacketPtr& p : t.held) check(av_write_frame(out.get(), p.get()), "writing the file failed");
        t.held.clear();
        check(av_write_frame(out.get(), nullptr), "writing a fragment failed");
    };
    // Every packet of every source, in the order of their times.
    struct Timed {
        double at;     // decoding time: the order written
        double shown;  // presentation time: where a fragment ends
        std::size_t track;
        PacketPtr packet;
    };
    std::vector<Timed> all;
    for (const auto& input : inputs) {
        AVFormatContext* in = input->context();
        check(av_seek_frame(in, -1, 0, AVSEEK_FLAG_BACKWARD), "cannot rewind a source");
        PacketPtr packet = makePacket();
        while (av_read_frame(in, packet.get()) >= 0) {
            // Finds the packet's track by source and input stream index.
            std::size_t k = 0;
            while (k < tracks.size() && !(tracks[k].in == in && tracks[k].from->index == packet->stream_index)) ++k;
            // A missing dts falls back to pts and a missing pts to dts; both are turned into
            // seconds before rescaling.
            const int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
            const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : dts;
            const double unit = av_q2d(tracks[k].from->time_base);
            const double at = static_cast<double>(dts) * unit, shown = static_cast<double>(pts) * unit;
            av_packet_rescale_ts(packet.get(), tracks[k].from->time_base, tracks[k].to->time_base);
            packet->stream_index = tracks[k].to->index;
            packet->pos = -1;
            all.push_back({at, shown, k, std::move(packet)});
            // The packet was moved into `all`, so a fresh one receives the next read.
            packet = makePacket();
        }
    }
    // Stable, so packets with equal decoding times keep the order they were read in, source by
    // source.
    std::stable_sort(all.begin(), all.end(), [](const Timed& a, const Timed& b) { return a.at < b.at; });
    for (Timed& p : all) {
        Track& t = tracks[p.track];
        // A fragment of pictures starts with a key picture, as writers
        // start them.
        const bool mayStart = t.ends != &ends.pictures || (p.packet->flags & AV_PKT_FLAG_KEY);
        // With picture ends {1, 2} and key pictures at 0, 1.5 and 3 s, the key at 1.5 s closes the
        // first fragment and moves next to 1; the key at 3 s closes the second and passes the end
        // at 2. Non-key pictures past an end stay in the open fragment. The 1e-6 allows for times
        // that come out a hair under an end.
        if (mayStart && t.next < t.ends->size() && p.shown >= (*t.ends)[t.next] - 1e-6) {
            flush(t);
            while (t.next < t.ends->size() && p.shown >= (*t.ends)[t.next] - 1e-6) ++t.next;
        }
        // The packet that opened a new fragment is held, so it goes out first in that fragment.
        t.held.push_back(std::move(p.packet));
    }
    // Whatever each track still holds becomes its last fragment.
    for (Track& t : tracks) flush(t);
    finishWriting(out.get());
    return path;
}

// Joins parts one after another in time. The output takes the first part's tracks without
// metadata, and each part's packets are shifted by its `at` seconds. Every part must have the same
// number of tracks, matched by index; an empty list throws.
fs::path writeJoinedInTime(const fs::path& path, const std::vector<JoinedPart>& parts) {
    initialiseFFmpeg();
    if (parts.empty()) throw MediaError("nothing to join");
    std::vector<std::unique_ptr<InputFile>> inputs;
    for (const auto& part : parts) inputs.push_back(std::make_unique<InputFile>(part.file));
    OutputFormatPtr out = openOutput(path);
    const std::vector<AVStream*> streams = copyTracks(out.get(), inputs.front()->context());
    startWriting(out.get(), path);
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        AVFormatContext* in = inputs[k]->context();
        if (in->nb_streams != streams.size()) throw MediaError("the parts to join differ in their tracks");
        copyPackets(in, streams, out.get(), parts[k].at);
    }
    finishWriting(out.get());
    return path;
}

fs::path writeAdtsTone(const fs::path& path, const Tone& tone, int sampleRate, int channels) {
    return writeCodedTone(path, tone, "aac", sampleRate, channels);
}

// The sound is the tone's sine from time 0 for tone.duration seconds; tone.start plays no part
// here.
fs::path writeCodedTone(const fs::path& path, const Tone& tone, const std::string& encoderName, int sampleRate,
                        int channels) {
    CodedSound sound;
    sound.encoder = encoderName;
    sound.seconds = tone.duration;
    sound.shape = [tone](double t) { return static_cast<double>(toneSample(tone, t)); };
    sound.sampleRate = sampleRate;
    sound.channels = channels;
    return writeCodedSound(path, sound);
}

// Encodes sound.shape, sampled at sampleRate and the same on every channel, for sound.seconds with
// a named encoder, into the container the extension chooses. A quality above 0 selects
// fixed-quality coding at quality × FF_QP2LAMBDA; otherwise the rate is 192 kb/s.
fs::path writeCodedSound(const fs::path& path, const CodedSound& sound) {
    initialiseFFmpeg();
    const std::string& encoderName = sound.encoder;
    const int sampleRate = sound.sampleRate;
    const int channels = sound.channels;
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName.c_str());
    CodecContextPtr codec = makeEncoder(encoder, encoderName);
    OutputFormatPtr out = openOutput(path);
    AVStream* stream = addStream(out.get());
    AVCodecContext* c = codec.get();
    c->sample_rate = sampleRate;
    av_channel_layout_default(&c->ch_layout, channels);
    // The first of the encoder's sample formats the sound is written in.
    c->sample_fmt = AV_SAMPLE_FMT_NONE;
    // Takes the first format, planar or packed, whose packed form is float, 16-bit or 32-bit; the
    // samples are then written in that form.
    for (const AVSampleFormat* f = encoder->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f) {
        const AVSampleFormat packed = av_get_packed_sample_fmt(*f);
        if (packed == AV_SAMPLE_FMT_FLT || packed == AV_SAMPLE_FMT_S16 || packed == AV_SAMPLE_FMT_S32) {
            c->sample_fmt = *f;
            break;
        }
    }
    if (c->sample_fmt == AV_SAMPLE_FMT_NONE)
        throw MediaError(encoderName + " takes none of the sample formats written");
    c->time_base = AVRational{1, sampleRate};
    if (sound.quality > 0) {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = sound.quality * FF_QP2LAMBDA;
    } else {
        c->bit_rate = 192000;
    }
    {
        DictionaryGuard muxerOptions;
        for (const auto& [key, value] : sound.muxerOptions) av_dict_set(&muxerOptions.d, key.c_str(), value.c_str(), 0);
        // The encoder gets no options; sound.muxerOptions go only to the header.
        startEncoding(c, stream, out.get(), path, nullptr, &muxerOptions.d);
    }
    const bool planar = av_sample_fmt_is_planar(c->sample_fmt);
    const AVSampleFormat packed = av_get_packed_sample_fmt(c->sample_fmt);
    FramePtr frame = makeFrame();
    frame->format = c->sample_fmt;
    frame->sample_rate = sampleRate;
    // An encoder without a fixed frame size gets 1024 samples per frame.
    const int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
    frame->nb_samples = frameSize;
    check(av_channel_layout_copy(&frame->ch_layout, &c->ch_layout), "bad channel layout");
    check(av_frame_get_buffer(frame.get(), 0), "out of memory (audio frame)");
    PacketPtr packet = makePacket();
    const int64_t total = std::llround(sound.seconds * sampleRate);
    // The buffer is allocated once for frameSize, and the last frame only lowers nb_samples: 1 s
    // at 44100 with 1024-sample frames is 43 full frames and one of 68. make_writable gives a new
    // buffer when the encoder still holds the old one.
    for (int64_t done = 0; done < total; done += frame->nb_samples) {
        check(av_frame_make_writable(frame.get()), "out of memory (audio frame)");
        frame->nb_samples = static_cast<int>(std::min<int64_t>(frameSize, total - done));
        for (int i = 0; i < frame->nb_samples; ++i) {
            const double v = sound.shape(static_cast<double>(done + i) / sampleRate);
            for (int ch = 0; ch < channels; ++ch) {
                // Planar: plane ch, index i. Packed: plane 0, index i × channels + ch, so sample 3
                // of the second channel of a stereo frame is at 7.
                const int at = planar ? i : i * channels + ch;
                uint8_t* data = frame->extended_data[planar ? ch : 0];
                if (packed == AV_SAMPLE_FMT_FLT)
                    reinterpret_cast<float*>(data)[at] = static_cast<float>(v);
                else if (packed == AV_SAMPLE_FMT_S16)
                    reinterpret_cast<int16_t*>(data)[at] = static_cast<int16_t>(std::lround(v * 32767));
                else
                    reinterpret_cast<int32_t*>(data)[at] = static_cast<int32_t>(std::llround(v * 2147483647.0));
            }
        }
        // pts counts samples, matching the 1/sampleRate time base.
        frame->pts = done;
        encodeInto(c, out.get(), stream, packet.get(), frame.get());
    }
    encodeInto(c, out.get(), stream, packet.get(), nullptr);
    finishWriting(out.get());
    return path;
}

// Ten seconds of sound: silence for the first three, then pseudo-random noise within ±0.5. It is
// coded at fixed quality 2, as MP3 by libmp3lame for .mp3 and as AAC otherwise.
fs::path writeGrowingRateSound(const fs::path& path) {
    const std::string ext = lowerCaseExtension(path);
    CodedSound sound;
    sound.encoder = ext == "mp3" ? "libmp3lame" : "aac";
    sound.seconds = 10;
    sound.quality = 2;
    // The same noise every run.
    auto noise = std::make_shared<uint32_t>(12345);
    // The state sits behind a shared pointer because the lambda is not mutable and lives in a
    // std::function: every call steps the one generator. Each value takes the top 24 bits of the
    // state, scaled to [−1, 1) and halved.
    sound.shape = [noise](double t) {
        if (t < 3) return 0.0;
        *noise = *noise * 1664525u + 1013904223u;
        return 0.5 * (static_cast<double>(*noise >> 8) / (1u << 24) * 2 - 1);
    };
    // Leaves out the Xing header the MP3 muxer otherwise writes.
    if (ext == "mp3") sound.muxerOptions = {{"write_xing", "0"}};
    return writeCodedSound(path, sound);
}

namespace {
// An output of libavformat's that cannot go back, as a pipe is.
int writeOnward(void* opaque, uint8_t* bytes, int size) {
    // Returns the byte count on success and an I/O error otherwise, as an avio write callback
    // must.
    auto* out = static_cast<std::ofstream*>(opaque);
    return out->write(reinterpret_cast<const char*>(bytes), size) ? size : AVERROR(EIO);
}
}  // namespace

// Remuxes every track of `source` to Matroska through an output with no seek callback that is
// marked unseekable. The muxer therefore writes as it would to a pipe and cannot go back to fill
// in what it learns only at the end. Sound is copied as `sound` says.
fs::path writeLiveMatroska(const fs::path& path, const fs::path& source, SoundCopy sound) {
    initialiseFFmpeg();
    InputFile input(source);
    AVFormatContext* in = input.context();
    AVFormatContext* raw = nullptr;
    // The format is named because there is no filename to guess it from.
    check(avformat_alloc_output_context2(&raw, nullptr, "matroska", nullptr), "cannot make the file");
    OutputFormatPtr out(raw);
    const std::vector<AVStream*> streams = copyTracks(out.get(), in);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    constexpr int kBuffer = 1 << 16;
    // The buffer comes from av_malloc because the AVIO context takes it over and may replace it;
    // the cleanup frees pipe->buffer, not this pointer.
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
    if (!buffer) throw MediaError("out of memory (buffer)");
    AVIOContext* pipe = avio_alloc_context(buffer, kBuffer, 1, &file, nullptr, &writeOnward, nullptr);
    if (!pipe) {
        av_free(buffer);
        throw MediaError("out of memory (output)");
    }
    // Frees the AVIO context on every way out, throws included. Declared after `out`, it runs
    // before the container is freed. It unhooks pb first, so the container is never left pointing
    // at a freed context.
    struct Pipe {
        AVIOContext*& pipe;
        AVFormatContext* out;
        ~Pipe() {
            out->pb = nullptr;  // ours, not the container's to close
            av_freep(&pipe->buffer);
            avio_context_free(&pipe);
        }
    } owned{pipe, out.get()};
    pipe->seekable = 0;
    out->pb = pipe;
    out->flags |= AVFMT_FLAG_CUSTOM_IO;
    check(avformat_write_header(out.get(), nullptr), "cannot write the file header");
    copyPackets(in, streams, out.get(), 0, sound);
    check(av_write_trailer(out.get()), "cannot complete the file");
    // Pushes out what is still in the AVIO buffer before the stream is closed and checked.
    avio_flush(pipe);
    file.close();
    // Closing flushes the ofstream; a failure anywhere in writing shows in its state here.
    if (!file) throw MediaError("cannot write " + path.string());
    return path;
}

// Overwrites every byte of one packet with `fill`, in place: the file keeps its length and layout,
// and only that packet's data change.
void damagePacket(const fs::path& path, AVMediaType type, int index, uint8_t fill) {
    const auto [pos, size] = packetPlace(path, type, index);
    std::string bytes = readBytes(path);
    if (pos + size > static_cast<int64_t>(bytes.size())) throw MediaError("packet outside the file");
    std::memset(bytes.data() + pos, fill, static_cast<size_t>(size));
    writeBytes(path, bytes);
}

// Harms a stretch given as shares of the file's length, clamped to [0, 1]: in a 1000-byte file,
// 0.25 to 0.5 is bytes 250 to 499. A `to` below `from` gives an empty stretch. Zeroed and
// scrambled keep the length; removed closes the gap and shifts everything after it.
void harmBytes(const fs::path& path, double from, double to, ByteHarm harm) {
    std::string bytes = readBytes(path);
    const auto at = [&](double share) {
        return static_cast<std::size_t>(std::clamp(share, 0.0, 1.0) * static_cast<double>(bytes.size()));
    };
    const std::size_t begin = at(from), end = std::max(begin, at(to));
    switch (harm) {
    case ByteHarm::zeroed: std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(begin), bytes.begin() + static_cast<std::ptrdiff_t>(end), '\0'); break;
    case ByteHarm::scrambled: {
        uint32_t state = 0x2545F491u;  // a fixed sequence: the same file every run
        for (std::size_t i = begin; i < end; ++i) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            bytes[i] = static_cast<char>(state & 0xFF);
        }
        break;
    }
    case ByteHarm::removed: bytes.erase(begin, end - begin); break;
    }
    writeBytes(path, bytes);
}

// Sixty stamped pictures with a tone, then cut half-way into video packet 40, so the file stops in
// the middle of a picture.
fs::path writeCutOffMovie(const fs::path& path) {
    MovieSpec spec;
    spec.frames = 60;
    spec.tone = Tone{0, 2.0, 1000, 0.5};
    spec.fastStart = true;
    const auto movie = writeMovie(path, spec);
    cutInsideVideoPacket(movie, 40);
    return movie;
}

// Truncates the file at the packet's start plus half its size: a 300-byte packet at 5000 leaves
// 5150 bytes.
void cutInsideVideoPacket(const fs::path& path, int index) {
    const auto [pos, size] = packetPlace(path, AVMEDIA_TYPE_VIDEO, index);
    fs::resize_file(path, static_cast<uintmax_t>(pos + size / 2));
}

namespace {
// The boxes of an MPEG-4 or QuickTime file from `from` to `to` (bytes), each
// with where it starts, its length and its type; a box of these types is
// looked into as well (depth first).
struct Box {
    std::size_t at = 0, length = 0;
    std::string type;
};
void listBoxes(const std::string& bytes, std::size_t from, std::size_t to, const std::set<std::string>& into,
               std::vector<Box>& boxes) {
    const auto word = [&](std::size_t at) {
        uint64_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    for (std::size_t at = from; at + 8 <= to;) {
        uint64_t length = word(at);
        std::size_t header = 8;
        // Size 1 means a 64-bit size follows the type and the header is 16 bytes; size 0 means the
        // box runs to `to`.
        if (length == 1 && at + 16 <= to) {
            length = word(at + 8) << 32 | word(at + 12);
            header = 16;
        }
        if (length == 0) length = to - at;
        // A size smaller than its own header, or running past `to`, stops the listing there, so a
        // damaged or cut file yields the boxes before that point.
        if (length < header || length > to - at) return;
        const std::string type = bytes.substr(at + 4, 4);
        boxes.push_back({at, static_cast<std::size_t>(length), type});
        // A child list starts right after the 8- or 16-byte header.
        if (into.count(type)) listBoxes(bytes, at + header, at + length, into, boxes);
        at += length;
    }
}
}  // namespace

// Truncates the file just after its top-level moov plus `extra` bytes, never past the end and with
// a negative count taken as 0, so the index stays whole and the media data are cut. Throws when
// mdat comes before moov or when neither is found.
void cutAfterIndex(const fs::path& path, int extra) {
    const std::string bytes = readBytes(path);
    std::vector<Box> top;
    listBoxes(bytes, 0, bytes.size(), {}, top);
    for (const Box& box : top) {
        if (box.type == "mdat") break;
        if (box.type == "moov") {
            fs::resize_file(path, std::min<uint64_t>(box.at + box.length + static_cast<uint64_t>(std::max(extra, 0)),
                                                      bytes.size()));
            return;
        }
    }
    throw MediaError("no index before the media data in " + path.string());
}


// Cuts the file `into` bytes past the start of the moof that begins nearest to `share` of the
// file's length. With `holding` set to a media kind, only fragments whose every tfhd names a track
// of that kind count; AVMEDIA_TYPE_UNKNOWN takes any fragment with a track box. On a tie the
// earlier fragment is kept.
void cutBeforeFragment(const fs::path& path, double share, AVMediaType holding, int64_t into) {
    std::set<uint64_t> tracks;  // the track ids of the kind asked for
    {
        // The input is closed at the block's end, before the file is read and resized.
        InputFile input(path);
        for (unsigned i = 0; i < input.context()->nb_streams; ++i)
            if (input.stream(static_cast<int>(i))->codecpar->codec_type == holding)
                tracks.insert(static_cast<uint64_t>(input.stream(static_cast<int>(i))->id));
    }
    const std::string bytes = readBytes(path);
    std::vector<Box> top;
    listBoxes(bytes, 0, bytes.size(), {}, top);
    std::optional<std::size_t> best;
    const double target = share * static_cast<double>(bytes.size());
    for (const Box& box : top) {
        if (box.type != "moof") continue;
        std::vector<Box> inside;
        // The moof's header is taken as 8 bytes; traf is listed into so that its tfhd boxes
        // appear.
        listBoxes(bytes, box.at + 8, box.at + box.length, {"traf"}, inside);
        bool only = true, any = false;
        for (const Box& b : inside) {
            if (b.type != "tfhd") continue;
            // Full box: version and flags, then the track's id.
            uint64_t id = 0;
            for (std::size_t i = 0; i < 4; ++i) id = id << 8 | static_cast<unsigned char>(bytes[b.at + 12 + i]);
            any = true;
            only = only && tracks.count(id);
        }
        if (!any || (holding != AVMEDIA_TYPE_UNKNOWN && !only)) continue;
        const auto distance = [&](std::size_t at) { return std::abs(static_cast<double>(at) - target); };
        if (!best || distance(box.at) < distance(*best)) best = box.at;
    }
    if (!best) throw MediaError("no such fragment in " + path.string());
    fs::resize_file(path, *best + static_cast<std::size_t>(std::max<int64_t>(into, 0)));
}

// Overwrites stated durations with all ones, which in MPEG-4 marks a length as unknown. Without
// soundOnly this covers mvhd, mehd and every tkhd and mdhd; with it, only the tkhd and mdhd of
// sound tracks. A version 1 box has an 8-byte duration and a version 0 box a 4-byte one.
void giveUnknownLengths(const fs::path& path, bool soundOnly) {
    std::string bytes = readBytes(path);
    std::vector<Box> boxes;
    listBoxes(bytes, 0, bytes.size(), {"moov", "trak", "mdia", "mvex"}, boxes);
    const auto allOnes = [&](std::size_t at, int size) {
        for (int i = 0; i < size; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(0xFF);
    };
    bool sound = false;  // the track whose boxes come next is a sound track
    for (std::size_t k = 0; k < boxes.size(); ++k) {
        const Box& b = boxes[k];
        // Read for every listed box, but only used for the four header boxes.
        const bool wide = static_cast<unsigned char>(bytes[b.at + 8]) == 1;  // version 1: 64-bit times
        // After the version and flags: creation and modification times,
        // then (movie, media) the time scale and the duration, or (track)
        // the track's id, 4 reserved bytes and the duration.
        const std::size_t times = wide ? 16 : 8;
        if (b.type == "trak") {
            sound = false;
            // Boxes are listed depth first, so a trak comes before its children; its hdlr is
            // looked up ahead, within the trak's bytes, before its tkhd is reached. The handler
            // type sits 16 bytes in, after the header, the version and flags, and 4 more bytes.
            for (std::size_t j = k + 1; j < boxes.size() && boxes[j].at < b.at + b.length; ++j)
                if (boxes[j].type == "hdlr") sound = bytes.compare(boxes[j].at + 16, 4, "soun") == 0;
        } else if (b.type == "mvhd" && !soundOnly) {
            // mvhd: 12 bytes of header, version and flags, then the two times, then the 4-byte
            // time scale, then the duration, at offset 24 in version 0 and 32 in version 1.
            allOnes(b.at + 12 + times + 4, wide ? 8 : 4);
        } else if (b.type == "tkhd" && (!soundOnly || sound)) {
            // tkhd: after the times come the track id and 4 reserved bytes, so the duration is at
            // 28 in version 0 and 36 in version 1.
            allOnes(b.at + 12 + times + 8, wide ? 8 : 4);
        } else if (b.type == "mdhd" && (!soundOnly || sound)) {
            allOnes(b.at + 12 + times + 4, wide ? 8 : 4);
        } else if (b.type == "mehd" && !soundOnly) {
            allOnes(b.at + 12, wide ? 8 : 4);  // the fragments' length, right after the version and flags
        }
    }
    writeBytes(path, bytes);
}

// Removes a trailing mfra by truncating the file at its start; throws unless it is the last
// top-level box.
void stripFragmentIndex(const fs::path& path) {
    const std::string bytes = readBytes(path);
    std::vector<Box> top;
    listBoxes(bytes, 0, bytes.size(), {}, top);
    if (top.empty() || top.back().type != "mfra")
        throw MediaError("no index of fragments at the end of " + path.string());
    fs::resize_file(path, top.back().at);
}

// Rewrites the moov header in the 64-bit form, making the box 8 bytes longer while its contents
// stay as they were. Everything after moov moves by 8, so a file whose mdat follows moov is
// refused, as the index's offsets into it would no longer match.
void widenMovieBox(const fs::path& path) {
    std::string bytes = readBytes(path);
    std::vector<Box> top;
    listBoxes(bytes, 0, bytes.size(), {}, top);
    const auto movie = std::find_if(top.begin(), top.end(), [](const Box& b) { return b.type == "moov"; });
    if (movie == top.end()) throw MediaError("no movie box in " + path.string());
    for (const Box& b : top)
        if (b.type == "mdat" && b.at > movie->at)
            throw MediaError("the media data follow the movie box in " + path.string());
    // Length 1 says a 64-bit length follows the type; the data before the
    // movie box stay where they were.
    std::string header;
    const uint64_t length = movie->length + 8;
    // The big-endian 32-bit value 1: bytes 0, 0, 0, 1.
    for (const int shift : {24, 16, 8, 0}) header.push_back(static_cast<char>((1u >> shift) & 0xFF));
    header += "moov";
    // The new size is the old size + 8, as an 8-byte big-endian number: a 1000-byte moov becomes
    // 1008.
    for (int i = 7; i >= 0; --i) header.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
    bytes.replace(movie->at, 8, header);
    writeBytes(path, bytes);
}

// Adds `seconds` to the Duration value at the first place the three bytes occur, read as a
// big-endian double: 2 seconds add 2000 to a stored 5000. Only an element stored as an 8-byte
// float matches the bytes searched for.
void stateLongerLength(const fs::path& path, double seconds) {
    std::string bytes = readBytes(path);
    // The segment's Duration element (id 0x4489) as an 8-byte float, in the
    // units of its time scale (milliseconds, as writers leave it).
    const std::string id = {static_cast<char>(0x44), static_cast<char>(0x89), static_cast<char>(0x88)};
    const std::size_t at = bytes.find(id);
    if (at == std::string::npos || at + 11 > bytes.size())
        throw MediaError("no stated length in " + path.string());
    const std::size_t value = at + 3;
    uint64_t raw = 0;
    for (std::size_t i = 0; i < 8; ++i) raw = raw << 8 | static_cast<unsigned char>(bytes[value + i]);
    double length = 0;
    // The bytes become an integer first, so memcpy gives the double whatever the machine's byte
    // order.
    std::memcpy(&length, &raw, sizeof length);
    length += seconds * 1000;
    std::memcpy(&raw, &length, sizeof raw);
    for (std::size_t i = 0; i < 8; ++i) bytes[value + i] = static_cast<char>((raw >> (8 * (7 - i))) & 0xFF);
    writeBytes(path, bytes);
}

// Turns each version-1 sidx into a version-0 one of the same total size. The earliest time and the
// first offset shrink from 8 to 4 bytes each, keeping only their low 32 bits, and an 8-byte free
// box fills the space saved. Throws when there is no version-1 sidx.
void writeIndexInVersionZero(const fs::path& path) {
    std::string bytes = readBytes(path);
    std::vector<Box> top;
    listBoxes(bytes, 0, bytes.size(), {}, top);
    const auto read = [&](std::size_t at, int size) {
        uint64_t v = 0;
        for (int i = 0; i < size; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
        return v;
    };
    const auto put = [](std::string& into, uint64_t v, int size) {
        for (int i = size - 1; i >= 0; --i) into.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    bool any = false;
    // From the last, so that the places of those before stay as listed.
    for (auto index = top.rbegin(); index != top.rend(); ++index) {
        if (index->type != "sidx" || static_cast<unsigned char>(bytes[index->at + 8]) != 1) continue;
        any = true;
        // Header, version and flags, track, time scale; then the earliest
        // time and the first offset, 64 bits each; then the rest as it is.
        const std::size_t at = index->at;
        std::string box;
        put(box, index->length - 8, 4);
        box += "sidx";
        box.push_back(0);
        box += bytes.substr(at + 9, 3 + 4 + 4);
        // The earliest presentation time, at offset 20 in the old box.
        put(box, read(at + 20, 8), 4);
        // What it lists lies past the "free" box put after it.
        put(box, read(at + 28, 8) + 8, 4);
        // The rest starts at 36 in version 1; in version 0 it sits 8 bytes earlier, which the free
        // box after it makes up.
        box += bytes.substr(at + 36, index->length - 36);
        put(box, 8, 4);
        box += "free";
        bytes.replace(at, index->length, box);
    }
    if (!any) throw MediaError("no global index in version 1 in " + path.string());
    writeBytes(path, bytes);
}

// Writes a one-second, two-channel, 48 kHz WAV tone, then makes its format chunk claim `channels`
// channels; the samples and every other field are left as they were.
fs::path writeWavClaimingChannels(const fs::path& path, int channels) {
    writeTone(path, Tone{0, 1.0}, 48000, 2);
    std::string bytes = readBytes(path);
    const auto fmt = bytes.find("fmt ");
    if (fmt == std::string::npos) throw MediaError("no format chunk in " + path.string());
    // Format chunk: id, size, format tag (2 bytes), then the channel count.
    bytes[fmt + 10] = static_cast<char>(channels & 0xFF);
    bytes[fmt + 11] = static_cast<char>((channels >> 8) & 0xFF);
    writeBytes(path, bytes);
    return path;
}

// Five identical PNG pictures whose header claims width × height while the image data hold 16 × 16
// grey pixels. With containerClaimsSize the container states the claimed size, otherwise 16 × 16.
// One key packet each, 1/30 s apart.
fs::path writeOversizedMovie(const fs::path& path, int width, int height, bool containerClaimsSize) {
    initialiseFFmpeg();
    constexpr int kCoded = 16;
    QImage small(kCoded, kCoded, QImage::Format_RGB888);
    small.fill(Qt::gray);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!small.save(&buffer, "PNG")) throw MediaError("cannot encode PNG");
    }
    // The header chunk follows the 8-byte signature: length, "IHDR", width and
    // height (big-endian), five more bytes, then the CRC of type and data.
    constexpr int kIhdr = 8 + 4;
    if (png.mid(kIhdr, 4) != "IHDR") throw MediaError("no header chunk in the PNG");
    const auto putBigEndian = [&](qsizetype at, uint32_t value) {
        for (int k = 0; k < 4; ++k) png[at + k] = static_cast<char>((value >> (24 - 8 * k)) & 0xFF);
    };
    putBigEndian(kIhdr + 4, static_cast<uint32_t>(width));
    putBigEndian(kIhdr + 8, static_cast<uint32_t>(height));
    const auto* header = reinterpret_cast<const uint8_t*>(png.constData()) + kIhdr;
    // The CRC covers the chunk type and its 13 data bytes (17 in all, starting at "IHDR") and is
    // stored right after them: IEEE CRC-32 starting from all ones and inverted at the end.
    putBigEndian(kIhdr + 17, av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), UINT32_MAX, header, 17) ^ UINT32_MAX);

    OutputFormatPtr out = openOutput(path);
    AVStream* stream = addStream(out.get());
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = AV_CODEC_ID_PNG;
    stream->codecpar->width = containerClaimsSize ? width : kCoded;
    stream->codecpar->height = containerClaimsSize ? height : kCoded;
    stream->codecpar->format = AV_PIX_FMT_RGB24;
    stream->time_base = AVRational{1, 30};
    startWriting(out.get(), path);
    PacketPtr packet = makePacket();
    for (int i = 0; i < 5; ++i) {
        check(av_new_packet(packet.get(), static_cast<int>(png.size())), "out of memory (packet)");
        std::memcpy(packet->data, png.constData(), static_cast<size_t>(png.size()));
        packet->pts = packet->dts = i;
        packet->duration = 1;
        packet->flags |= AV_PKT_FLAG_KEY;
        packet->stream_index = stream->index;
        check(av_interleaved_write_frame(out.get(), packet.get()), "writing the file failed");
    }
    finishWriting(out.get());
    return path;
}

namespace {
// copy() detaches the QImage from img's pixels, which the wrapping constructor does not own.
QImage toQImage(const RgbaImage& img) {
    return QImage(img.pixels.data(), img.width, img.height, img.stride(), QImage::Format_RGBA8888).copy();
}
}  // namespace

// Frame 0's bars at width × height. With alpha, the left width / 2 columns become fully
// transparent; without it, converting to RGB888 drops the alpha channel.
fs::path writePng(const fs::path& path, int width, int height, bool alpha) {
    RgbaImage img;
    img.resize(width, height);
    drawColourBars(img, 0);
    QImage q = toQImage(img);
    if (alpha) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width / 2; ++x) q.setPixelColor(x, y, QColor(0, 0, 0, 0));
        }
    } else {
        q = q.convertToFormat(QImage::Format_RGB888);
    }
    if (!q.save(QString::fromStdString(path.string()), "PNG")) throw MediaError("cannot write " + path.string());
    return path;
}

// Writes spec.frames H.264 pictures: each BGRA frame has every byte set to spec.fill, alpha
// included, and goes to MediaWriter as a raw frame at i / fps. Any file already at `path` is
// removed first, with errors ignored. Failures become BgraMovieError by stage: opening the writer
// → start, frame buffers → buffer, writing a frame or finishing → finish.
fs::path writeBgraMovie(const fs::path& path, const BgraMovieSpec& spec) {
    using Stage = BgraMovieError::Stage;
    std::error_code ignored;
    fs::remove(path, ignored);
    VideoSettings video;
    video.codec = VideoCodec::H264;
    video.width = spec.width;
    video.height = spec.height;
    video.frameRate = AVRational{spec.fps, 1};
    video.colour = spec.colour;
    std::unique_ptr<MediaWriter> writer;
    try {
        writer = std::make_unique<MediaWriter>(path, video, std::nullopt);
    } catch (const MediaError& e) {
        throw BgraMovieError(Stage::start, e.what());
    }
    FramePtr frame(av_frame_alloc());
    if (!frame) throw BgraMovieError(Stage::buffer, "out of memory");
    frame->format = AV_PIX_FMT_BGRA;
    frame->width = spec.width;
    frame->height = spec.height;
    // The source buffers carry no matrix of their own: RGB is RGB.
    frame->color_range = AVCOL_RANGE_JPEG;
    for (int i = 0; i < spec.frames; ++i) {
        // A new buffer for every frame, since the writer may keep a reference to the last one;
        // unref clears format, size and range, so they are set again below.
        if (av_frame_get_buffer(frame.get(), 0) < 0) throw BgraMovieError(Stage::buffer, "no frame buffer");
        for (int y = 0; y < spec.height; ++y)
            std::memset(frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0], spec.fill,
                        static_cast<std::size_t>(spec.width) * 4);
        try {
            writer->writeVideoFrame(frame.get(), static_cast<double>(i) / spec.fps);
        } catch (const MediaError& e) {
            throw BgraMovieError(Stage::finish, e.what());
        }
        av_frame_unref(frame.get());
        frame->format = AV_PIX_FMT_BGRA;
        frame->width = spec.width;
        frame->height = spec.height;
        frame->color_range = AVCOL_RANGE_JPEG;
    }
    try {
        auto done = writer->finish();
        if (!done) throw BgraMovieError(Stage::finish, "the finished file could not be moved into place");
        return *done;
    } catch (const BgraMovieError&) {
        throw;
    } catch (const MediaError& e) {
        throw BgraMovieError(Stage::finish, e.what());
    }
}

// Fills the background, then each rectangle in order, clipped to the picture, so later rectangles
// paint over earlier ones pixel by pixel. Without alpha the background is made opaque. A picture
// Qt cannot allocate comes back null.
QImage drawRectPicture(const RectPicture& picture) {
    // Premultiplied drawing, as a bitmap context with premultiplied alpha
    // draws; PNG stores it straight again.
    QImage image(picture.width, picture.height,
                 picture.alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull()) return image;
    const auto colour = [](const RectFill& f) { return QColor::fromRgbF(float(f.r), float(f.g), float(f.b), float(f.a)); };
    QColor bg = colour(picture.background);
    if (!picture.alpha) bg.setAlphaF(1);
    image.fill(bg);
    for (const RectFill& f : picture.rects) {
        for (int y = std::max(0, f.y); y < std::min(picture.height, f.y + f.height); ++y)
            for (int x = std::max(0, f.x); x < std::min(picture.width, f.x + f.width); ++x)
                image.setPixelColor(x, y, colour(f));
    }
    return image;
}

// Encodes to PNG in memory, then writes all of it; a null picture or a short write throws.
fs::path writeRectPng(const fs::path& path, const RectPicture& picture) {
    const QImage image = drawRectPicture(picture);
    if (image.isNull()) throw MediaError("cannot make a " + std::to_string(picture.width) + "x" +
                                         std::to_string(picture.height) + " picture");
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) throw MediaError("cannot encode PNG");
    }
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size()) throw MediaError("cannot write " + path.string());
    return path;
}

// The stored pixels are the upright picture, blue with a red top quarter, turned by 270. The Exif
// segment's orientation then brings it upright again for a reader that applies it.
fs::path writeExifRotatedJpeg(const fs::path& path, int width, int height) {
    RgbaImage upright, stored;
    upright.resize(width, height);
    static constexpr uint8_t kRed[3] = {255, 0, 0}, kBlue[3] = {0, 0, 255};
    fillRect(upright, 0, 0, width, height, kBlue);
    fillRect(upright, 0, 0, width, height / 4, kRed);
    rotateRgba(upright, 270, stored);  // shown after a clockwise quarter turn
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        if (!toQImage(stored).convertToFormat(QImage::Format_RGB888).save(&buffer, "JPEG", 95)) {
            throw MediaError("cannot encode JPEG");
        }
    }
    // APP1 "Exif" with one IFD entry: Orientation (0x0112), SHORT, 6.
    static const unsigned char kExif[] = {
        0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,                      // marker, length 34
        'M', 'M', 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08,                          // TIFF header
        0x00, 0x01,                                                            // one entry
        0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00, // orientation 6
        0x00, 0x00, 0x00, 0x00};                                               // no next IFD
    // Inserted at offset 2, right after the start-of-image marker and ahead of every segment Qt
    // wrote.
    jpeg.insert(2, reinterpret_cast<const char*>(kExif), sizeof kExif);
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size()) throw MediaError("cannot write " + path.string());
    return path;
}

// −2 when there is no frame, so it differs from readStamp's −1 for an unreadable stamp; otherwise
// the frame is converted upright at full size and its stamp read.
int readFrameNumber(VideoDecoder& decoder, const std::optional<DecodedFrame>& frame) {
    if (!frame) return -2;
    RgbaImage image;
    decoder.toRgba(*frame, image);
    return readFrameNumber(image);
}

// Copies `content` over `derived` and writes a CacheFiles record for it from the `bytes` of
// `source`'s checked version; throws when that value is missing or the record cannot be written.
// forget runs before the copy replaces the file.
void plantDerived(const fs::path& derived, const fs::path& content, const fs::path& source) {
    const FileVersion from = FileVersion::checked(source);
    if (!from.bytes) throw MediaError("cannot read " + source.string());
    CacheFiles::forget(derived);
    fs::copy_file(content, derived, fs::copy_options::overwrite_existing);
    if (!CacheFiles::writeRecord(derived, *from.bytes)) throw MediaError("cannot record " + derived.string());
}

}  // namespace brim::media::testing
