#include "media/VideoDecoder.h"

#include <cmath>
#include <limits>

namespace brim::media {

namespace {
// Times closer than this count as equal; frame times come from integer
// timestamps, so this only absorbs the rounding of the conversion.
constexpr double kEpsilon = 1e-6;
}  // namespace

VideoDecoder::VideoDecoder(const std::filesystem::path& path)
    : input_(std::make_unique<InputFile>(path)), packet_(makePacket()) {
    if (input_->videoTracks().empty()) throw MediaError("no video track");
    track_ = input_->videoTracks().front();
    stream_ = input_->stream(track_.streamIndex);
    // Only this track's packets are read.
    for (unsigned i = 0; i < input_->context()->nb_streams; ++i) {
        if (static_cast<int>(i) != track_.streamIndex) input_->stream(static_cast<int>(i))->discard = AVDISCARD_ALL;
    }
    const AVCodec* decoder = avcodec_find_decoder(stream_->codecpar->codec_id);
    if (!decoder) throw MediaError("no decoder for this video format");
    codec_.reset(avcodec_alloc_context3(decoder));
    if (!codec_) throw MediaError("out of memory (decoder)");
    check(avcodec_parameters_to_context(codec_.get(), stream_->codecpar), "cannot configure the decoder");
    codec_->pkt_timebase = stream_->time_base;
    codec_->thread_count = 0;  // one per core
    codec_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    check(avcodec_open2(codec_.get(), decoder, nullptr), "cannot open the decoder");
}

VideoDecoder::~VideoDecoder() = default;

double VideoDecoder::frameTime(const AVFrame* f) const {
    int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    double t = toSeconds(ts, stream_->time_base);
    return std::isfinite(t) ? t : 0.0;
}

std::optional<DecodedFrame> VideoDecoder::decodeNext() {
    if (finished_) return std::nullopt;
    FramePtr frame = makeFrame();
    for (;;) {
        int rc = avcodec_receive_frame(codec_.get(), frame.get());
        if (rc == 0) {
            double t = frameTime(frame.get());
            return DecodedFrame{t, std::move(frame)};
        }
        if (rc == AVERROR_EOF) {
            finished_ = true;
            return std::nullopt;
        }
        if (rc != AVERROR(EAGAIN)) check(rc, "video decoding failed");
        if (draining_) {  // EAGAIN while draining cannot happen; treat as the end
            finished_ = true;
            return std::nullopt;
        }
        if (sendNextPacket(input_->context(), codec_.get(), packet_.get(), track_.streamIndex, "video decoding failed"))
            draining_ = true;
    }
}

std::optional<DecodedFrame> VideoDecoder::next() {
    if (pending_) {
        auto f = std::move(pending_);
        pending_.reset();
        return f;
    }
    return decodeNext();
}

bool VideoDecoder::seekDemuxer(double seconds) {
    pending_.reset();
    const double t = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
    const int64_t ts = static_cast<int64_t>(std::floor(t / av_q2d(stream_->time_base)));
    int rc = av_seek_frame(input_->context(), track_.streamIndex, ts, AVSEEK_FLAG_BACKWARD);
    if (rc < 0) {
        // Some files only seek by bytes or not at all: start over from the top.
        rc = avformat_seek_file(input_->context(), track_.streamIndex, std::numeric_limits<int64_t>::min(), 0, 0,
                                AVSEEK_FLAG_BACKWARD);
    }
    avcodec_flush_buffers(codec_.get());
    draining_ = false;
    finished_ = false;
    return rc >= 0;
}

std::optional<DecodedFrame> VideoDecoder::seekExact(double seconds) {
    if (!seekDemuxer(seconds)) return std::nullopt;
    std::optional<DecodedFrame> previous;
    while (auto f = decodeNext()) {
        if (f->time > seconds + kEpsilon) {
            if (!previous) return f;  // the time lies before the first frame
            pending_ = std::move(f);
            return previous;
        }
        previous = std::move(f);
    }
    return previous;
}

std::optional<DecodedFrame> VideoDecoder::seekTolerant(double seconds, double before, double after) {
    if (!seekDemuxer(seconds)) return std::nullopt;
    const double low = seconds - std::max(before, 0.0) - kEpsilon;
    const double high = seconds + std::max(after, 0.0) + kEpsilon;
    std::optional<DecodedFrame> previous;
    while (auto f = decodeNext()) {
        if (f->time >= low && f->time <= high) return f;
        if (f->time > high) {
            if (!previous) return f;
            pending_ = std::move(f);
            return previous;
        }
        previous = std::move(f);
    }
    return previous;
}

void VideoDecoder::toRgba(const DecodedFrame& frame, RgbaImage& out, int maxSide) {
    converter_.toRgba(frame.frame.get(), track_.rotation, out, maxSide);
}

}  // namespace brim::media
