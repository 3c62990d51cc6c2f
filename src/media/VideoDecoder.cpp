#include "media/VideoDecoder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brim::media {

namespace {
// Times closer than this count as equal; frame times come from integer
// timestamps, so this only absorbs the rounding of the conversion.
constexpr double kEpsilon = 1e-6;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Pictures closer than this (or three frames) before a seek's window are
// always decoded.
constexpr double kSkipMargin = 0.1;

double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }
}  // namespace

namespace {

// The presentation time of the key frame a seek to `seconds` starts from,
// as the stream's index tells.
std::optional<double> indexedKeyFrameAtOrBefore(AVStream* s, double seconds) {
    if (!std::isfinite(seconds) || avformat_index_get_entries_count(s) <= 0) return std::nullopt;
    const double unit = av_q2d(s->time_base);
    const double units = std::floor(seconds / unit);
    if (!(units < 0x1p62) || !(units > -0x1p62)) return std::nullopt;
    const AVIndexEntry* e =
        avformat_index_get_entry_from_timestamp(s, static_cast<int64_t>(units), AVSEEK_FLAG_BACKWARD);
    if (!e) return std::nullopt;
    return static_cast<double>(e->timestamp) * unit;
}

int firstVideoTrack(const InputFile& file) {
    if (file.videoTracks().empty()) throw MediaError("no video track");
    return file.videoTracks().front().streamIndex;
}

}  // namespace

KeyFramePictures::KeyFramePictures(const std::filesystem::path& path, std::optional<int> streamIndex)
    : KeyFramePictures(FileVersion{path, std::nullopt, std::nullopt}, streamIndex) {}

KeyFramePictures::KeyFramePictures(const FileVersion& file, std::optional<int> streamIndex)
    : file_(file),
      stream_(file_.stream(streamIndex ? *streamIndex : firstVideoTrack(file_))),
      codec_(openDecoder(stream_, 1)),
      packet_(makePacket()) {
    file_.readOnly(stream_->index);
}

KeyFramePictures::~KeyFramePictures() = default;

std::optional<double> KeyFramePictures::keyFrameAtOrBefore(double seconds) const {
    return indexedKeyFrameAtOrBefore(stream_, seconds);
}

std::optional<DecodedFrame> KeyFramePictures::at(double seconds) {
    if (!std::isfinite(seconds)) seconds = 0;
    AVFormatContext* c = file_.context();
    const double unit = av_q2d(stream_->time_base);
    const int64_t start = stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
    const double units = std::floor(std::max(seconds, static_cast<double>(start) * unit) / unit);
    const int64_t ts = units < 0x1p62 ? static_cast<int64_t>(units) : int64_t{1} << 62;
    if (av_seek_frame(c, stream_->index, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(c, stream_->index, start, AVSEEK_FLAG_BACKWARD) < 0)
        return std::nullopt;
    avcodec_flush_buffers(codec_.get());
    AVPacket* packet = packet_.get();
    // The first packet of the track is the key frame; a demuxer that
    // lands elsewhere gets a few packets to reach one.
    for (int n = 0; n < 64; ++n) {
        av_packet_unref(packet);
        if (av_read_frame(c, packet) < 0) return std::nullopt;
        if (packet->stream_index != stream_->index) continue;
        if (!(packet->flags & AV_PKT_FLAG_KEY) || (packet->flags & AV_PKT_FLAG_CORRUPT)) continue;
        // Alone, then drained: the picture comes out at once.
        const int sent = avcodec_send_packet(codec_.get(), packet);
        av_packet_unref(packet);
        if (sent < 0) return std::nullopt;
        avcodec_send_packet(codec_.get(), nullptr);
        FramePtr frame = makeFrame();
        const int rc = avcodec_receive_frame(codec_.get(), frame.get());
        avcodec_flush_buffers(codec_.get());
        if (rc < 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT)) return std::nullopt;
        const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        if (pts == AV_NOPTS_VALUE) return std::nullopt;
        return DecodedFrame{static_cast<double>(pts) * unit, std::move(frame)};
    }
    return std::nullopt;
}

std::optional<DecodedFrame> VideoDecoder::keyFramePicture(double seconds) {
    try {
        if (!keyFrames_) keyFrames_ = std::make_unique<KeyFramePictures>(input_->version(), track_.streamIndex);
        return keyFrames_->at(seconds);
    } catch (const MediaError&) {
        return std::nullopt;
    }
}

VideoDecoder::VideoDecoder(const std::filesystem::path& path, int threads)
    : VideoDecoder(FileVersion{path, std::nullopt, std::nullopt}, threads) {}

VideoDecoder::VideoDecoder(const FileVersion& file, int threads) : input_(std::make_unique<InputFile>(file)) {
    if (input_->videoTracks().empty()) throw MediaError("no video track");
    track_ = input_->videoTracks().front();
    decoder_ = std::make_unique<StreamDecoder>(*input_, track_.streamIndex, threads);
}

VideoDecoder::~VideoDecoder() = default;

double VideoDecoder::frameTime(const AVFrame* f) {
    const AVRational timeBase = decoder_->stream()->time_base;
    double t = toSeconds(f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts, timeBase);
    if (!std::isfinite(t)) {
        // No timestamp (the last frame of an AVI with B-frames has none): it
        // follows the frame before it, or else starts where decoding did.
        if (std::isfinite(lastTime_)) {
            t = lastTime_ + lastDuration_;
        } else {
            const int64_t first = decoder_->firstPacketPts() != AV_NOPTS_VALUE ? decoder_->firstPacketPts()
                                                                               : decoder_->firstPacketDts();
            t = finiteOr(toSeconds(first, timeBase), 0.0);
        }
    }
    double duration = f->pkt_duration > 0 ? static_cast<double>(f->pkt_duration) * av_q2d(timeBase) : 0.0;
    if (!(duration > 0) || !std::isfinite(duration)) {
        duration = track_.frameRate > 0 ? 1.0 / track_.frameRate : finiteOr(t - lastTime_, 0.0);
    }
    lastTime_ = t;
    lastDuration_ = duration;
    return t;
}

std::optional<DecodedFrame> VideoDecoder::decodeNext() {
    FramePtr frame = makeFrame();
    if (!decoder_->receive(frame.get())) return std::nullopt;
    const double t = frameTime(frame.get());
    return DecodedFrame{t, std::move(frame)};
}

void VideoDecoder::visit(const DecodedFrame& f) {
    if (!sink_) return;
    // Two frames follow each other only where no picture between them may
    // have been skipped.
    std::optional<double> previous;
    if (std::isfinite(lastVisited_) && lastVisited_ < f.time && !(lastVisited_ < linkedFrom_)) previous = lastVisited_;
    lastVisited_ = f.time;
    sink_(f, previous);
}

std::optional<DecodedFrame> VideoDecoder::next() {
    if (pending_) {
        auto f = std::move(pending_);
        pending_.reset();
        return f;
    }
    auto f = decodeNext();
    if (f) visit(*f);
    return f;
}

std::optional<double> VideoDecoder::keyFrameAtOrBefore(double seconds) const {
    return indexedKeyFrameAtOrBefore(decoder_->stream(), seconds);
}

double VideoDecoder::frameStep() const { return track_.frameRate > 0 ? 1.0 / track_.frameRate : 1.0 / 30; }

bool VideoDecoder::skipUnreferencedBefore(double seconds, double onScreen) {
    const double skipped = decoder_->skippedUpTo();
    const bool passedOver = skipped > onScreen - kEpsilon;
    decoder_->forgetSkipped();
    const double below = std::isfinite(seconds) ? seconds - kEpsilon - std::max(kSkipMargin, 3 * frameStep()) : kNaN;
    decoder_->setSkipBefore(below);
    // Frames decoded before that time may have skipped pictures between them.
    if (std::isfinite(below)) linkedFrom_ = std::isfinite(linkedFrom_) ? std::max(linkedFrom_, below) : below;
    return passedOver;
}

std::optional<DecodedFrame> VideoDecoder::seekExact(double seconds) { return seekTolerant(seconds, 0, 0); }

std::optional<DecodedFrame> VideoDecoder::seekTolerant(double seconds, double before, double after) {
    seconds = finiteOr(seconds, 0.0);
    const double low = seconds - std::max(finiteOr(before, 0.0), 0.0) - kEpsilon;
    const double high = seconds + std::max(finiteOr(after, 0.0), 0.0) + kEpsilon;
    const double unit = av_q2d(decoder_->stream()->time_base);
    double target = seconds;
    double step = frameStep();
    // Pictures well before the window that nothing refers to are not
    // decoded on the way there (in streams with B-frames, about half of
    // them). Should one of them have been the frame on screen (frames far
    // apart), the seek decodes again without skipping.
    double skipBelow = low - std::max(kSkipMargin, 3 * step);
    struct SkipOff {
        StreamDecoder& decoder;
        ~SkipOff() { decoder.setSkipBefore(kNaN); }
    } skipOff{*decoder_};
    for (;;) {
        pending_.reset();
        lastTime_ = kNaN;
        lastVisited_ = kNaN;
        const auto landing = decoder_->seek(target);
        if (landing == StreamDecoder::Landing::Nowhere) return std::nullopt;
        decoder_->setSkipBefore(skipBelow);
        linkedFrom_ = skipBelow;
        const bool fromStart = landing == StreamDecoder::Landing::Start;
        std::optional<DecodedFrame> previous;
        std::optional<DecodedFrame> late;  // the first frame, when it already lies past the window
        std::optional<DecodedFrame> found;
        double keyTime = kNaN;             // presentation time of the key frame decoding started from
        for (bool first = true; auto f = decodeNext(); first = false) {
            if (first) keyTime = toSeconds(decoder_->firstPacketPts(), decoder_->stream()->time_base);
            // Pictures shown before that key frame lean on frames before it,
            // which were not decoded; a decoder that hands them out anyway
            // hands out damaged pictures.
            if (!fromStart && f->time < keyTime - kEpsilon) continue;
            visit(*f);
            if (f->time >= low && f->time <= high) return f;
            if (f->time > high) {
                if (!previous) {
                    late = std::move(f);
                    break;
                }
                pending_ = std::move(f);
                found = std::move(previous);
                break;
            }
            previous = std::move(f);
            if (interrupt_ && interrupt_()) return std::nullopt;
        }
        if (!found && previous) found = std::move(previous);
        // The time lies before the first frame, or the file has none.
        if (!found && fromStart) found = std::move(late);
        if (found || fromStart) {
            const double skipped = decoder_->skippedUpTo();
            if (skipped > (found ? found->time : -std::numeric_limits<double>::infinity()) + kEpsilon) {
                skipBelow = kNaN;  // a skipped picture may be the one on screen
                continue;
            }
            return found;
        }
        // Decoding from this key frame began past the time (B-frames or open
        // GOPs put frames before their key frame), or gave nothing at all
        // (damage): start again from an earlier key frame.
        const int64_t firstPts = decoder_->firstPacketPts(), firstDts = decoder_->firstPacketDts();
        int64_t first = firstDts != AV_NOPTS_VALUE ? firstDts : firstPts;
        if (firstPts != AV_NOPTS_VALUE && first != AV_NOPTS_VALUE) first = std::min(first, firstPts);
        const double keyStart = first != AV_NOPTS_VALUE ? static_cast<double>(first - 1) * unit : target;
        target = std::min(target - step, keyStart);
        step *= 2;
    }
}

void VideoDecoder::toRgba(const DecodedFrame& frame, RgbaImage& out, int maxSide) {
    converter_.toRgba(frame.frame.get(), track_.rotation, out, maxSide);
}

}  // namespace brim::media
