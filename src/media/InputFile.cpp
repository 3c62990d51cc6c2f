#include "media/InputFile.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <stop_token>
#include <string>

#include "platform/JobRunner.h"
#include "platform/ReadFile.h"

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/display.h>
}

namespace brim::media {

int displayRotation(const AVStream* stream) {
    const auto* matrix = reinterpret_cast<const int32_t*>(
        av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (!matrix) return 0;
    // FFmpeg reports the counter-clockwise angle; the picture is shown turned
    // clockwise by its negation, snapped to the nearest quarter turn.
    double angle = -av_display_rotation_get(matrix);
    if (!std::isfinite(angle)) return 0;
    int quarter = static_cast<int>(std::lround(angle / 90.0));
    return ((quarter % 4) + 4) % 4 * 90;
}

bool frameSizeAllowed(int width, int height) {
    if (width < 0 || height < 0 || width > kMaxFrameSide || height > kMaxFrameSide) return false;
    return static_cast<int64_t>(width) * height <= kMaxFramePixels;
}

namespace {
double nominalRate(const AVStream* s) {
    for (AVRational r : {s->avg_frame_rate, s->r_frame_rate}) {
        if (r.num > 0 && r.den > 0) return av_q2d(r);
    }
    return 0;
}

bool isVideo(const AVStream* s) { return s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO; }

void refuseOversizedFrames(const AVFormatContext* c) {
    for (unsigned i = 0; i < c->nb_streams; ++i) {
        const AVCodecParameters* p = c->streams[i]->codecpar;
        if (isVideo(c->streams[i]) && !frameSizeAllowed(p->width, p->height)) {
            throw MediaError("frames of " + std::to_string(p->width) + "x" + std::to_string(p->height) +
                             " pixels are larger than the limit (" + std::to_string(kMaxFrameSide) +
                             " a side, " + std::to_string(kMaxFramePixels) + " in all)");
        }
    }
}

// Per-stream options for reading the stream information, which decodes a few
// frames: video decoders refuse pictures over the pixel limit, so a size
// declared only inside the coded data cannot make them allocate one.
class ProbeOptions {
public:
    explicit ProbeOptions(const AVFormatContext* c) : options_(c->nb_streams, nullptr) {
        for (unsigned i = 0; i < c->nb_streams; ++i) {
            if (isVideo(c->streams[i])) av_dict_set_int(&options_[i], "max_pixels", kMaxFramePixels, 0);
        }
    }
    ~ProbeOptions() {
        for (AVDictionary*& d : options_) av_dict_free(&d);
    }
    ProbeOptions(const ProbeOptions&) = delete;
    ProbeOptions& operator=(const ProbeOptions&) = delete;
    AVDictionary** get() { return options_.data(); }

private:
    std::vector<AVDictionary*> options_;
};
}  // namespace

namespace {
std::atomic<bool> allReadsInterrupted{false};
}  // namespace

void interruptAllReads() { allReadsInterrupted = true; }

struct InputFile::Interrupt {
    ReadTrouble trouble;  // the demuxer's errors, counted while the context lives
    std::stop_token stop;
    std::chrono::steady_clock::time_point openDeadline;
    std::atomic<bool> opening{true};

    static int callback(void* opaque) {
        const auto* self = static_cast<const Interrupt*>(opaque);
        if (allReadsInterrupted.load(std::memory_order_relaxed) || self->stop.stop_requested()) return 1;
        return self->opening.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() > self->openDeadline;
    }
};

InputFile::InputFile(InputFile&&) noexcept = default;
InputFile& InputFile::operator=(InputFile&&) noexcept = default;
InputFile::~InputFile() = default;

InputFile::InputFile(const std::filesystem::path& path) : InputFile(FileVersion{path, std::nullopt, std::nullopt}) {}

void InputFile::requireExpected() const {
    if (version().isCurrent()) return;
    if (!FileIdentity::of(path_)) throw MediaError("it is no longer there (moved or removed since it was read)");
    throw FileReplaced("it is no longer the file that was read before (replaced or changed since)");
}

InputFile::InputFile(const FileVersion& file)
    : path_(file.path), expected_(file), interrupt_(std::make_unique<Interrupt>()) {
    const std::filesystem::path& path = path_;
    initialiseFFmpeg();
    requireExpected();
    switch (platform::fileKind(path)) {
    case platform::FileKind::folder: throw MediaError("cannot open: it is a folder");
    case platform::FileKind::other: throw MediaError("cannot open: not a regular file");
    default: break;
    }
    interrupt_->stop = platform::currentJobStop();
    interrupt_->openDeadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(kOpenTimeLimit));
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) throw std::bad_alloc();
    raw->interrupt_callback = AVIOInterruptCB{&Interrupt::callback, interrupt_.get()};
    interrupt_->trouble.watch(raw);
    check(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), "cannot open");
    context_.reset(raw);
    // What the header states of each track's length, before the stream
    // information fills in guesses.
    for (unsigned i = 0; i < raw->nb_streams; ++i)
        statedLengths_.push_back(raw->streams[i]->duration != AV_NOPTS_VALUE && raw->streams[i]->duration > 0);
    // The header's sizes are checked before any frame is decoded, the coded
    // data's once the stream information is read.
    refuseOversizedFrames(raw);
    {
        ProbeOptions options(raw);
        check(avformat_find_stream_info(raw, raw->nb_streams ? options.get() : nullptr),
              "cannot read stream information");
    }
    refuseOversizedFrames(raw);
    interrupt_->opening = false;
    if (raw->pb) openedSize_ = avio_size(raw->pb);
    // Checked again once open: a file put there meanwhile is what was opened.
    requireExpected();

    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        const AVStream* s = raw->streams[i];
        const AVCodecParameters* p = s->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            VideoTrack t;
            t.streamIndex = static_cast<int>(i);
            t.codec = p->codec_id;
            t.codecTag = p->codec_tag;
            t.codedWidth = p->width;
            t.codedHeight = p->height;
            t.rotation = displayRotation(s);
            t.frameRate = nominalRate(s);
            t.timeBase = s->time_base;
            t.colour = {p->color_primaries, p->color_trc, p->color_space, p->color_range};
            t.pixelFormat = static_cast<AVPixelFormat>(p->format);
            video_.push_back(t);
        } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
            AudioTrack t;
            t.streamIndex = static_cast<int>(i);
            t.codec = p->codec_id;
            t.sampleRate = p->sample_rate;
            t.channels = p->ch_layout.nb_channels;
            t.timeBase = s->time_base;
            t.start = toSeconds(s->start_time, s->time_base);
            t.duration = toSeconds(s->duration, s->time_base);
            audio_.push_back(t);
        }
    }
}

bool InputFile::statesTrackLength(int streamIndex) const {
    return streamIndex >= 0 && static_cast<std::size_t>(streamIndex) < statedLengths_.size() &&
           statedLengths_[static_cast<std::size_t>(streamIndex)];
}

unsigned InputFile::readErrors() const { return interrupt_->trouble.errors(); }

bool InputFile::shrunk() const {
    // The size asked of the open file (fstat), not of the path: another
    // file renamed over it leaves this one as it was.
    return openedSize_ >= 0 && context_->pb && avio_size(context_->pb) < openedSize_;
}

double InputFile::duration() const {
    if (context_->duration == AV_NOPTS_VALUE || context_->duration <= 0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return static_cast<double>(context_->duration) / AV_TIME_BASE;
}

}  // namespace brim::media
