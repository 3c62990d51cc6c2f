#include "media/InputFile.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/JobRunner.h"
#include "platform/ReadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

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

// A file read only up to its first `limit` bytes, for FFmpeg. An MPEG-4 or
// QuickTime file cut short inside one of its top-level boxes (a recording
// interrupted while it wrote a fragment's index) does not open at all, as
// the demuxer reads every fragment's index while it opens; up to where its
// last whole box ends, it is the recording as far as it went.
struct InputFile::Capped {
    int fd = -1;
    int64_t limit = 0;
    int64_t at = 0;
    Interrupt* interrupt = nullptr;
    AVIOContext* io = nullptr;

    Capped() = default;
    Capped(const Capped&) = delete;
    Capped& operator=(const Capped&) = delete;
    ~Capped() {
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (fd >= 0) ::close(fd);
    }

    static int read(void* opaque, uint8_t* bytes, int size) {
        auto* self = static_cast<Capped*>(opaque);
        if (Interrupt::callback(self->interrupt)) return AVERROR_EXIT;
        const int64_t left = self->limit - self->at;
        if (left <= 0 || size <= 0) return AVERROR_EOF;
        const ssize_t n = ::pread(self->fd, bytes, static_cast<std::size_t>(std::min<int64_t>(size, left)), self->at);
        if (n < 0) return AVERROR(errno);
        if (n == 0) return AVERROR_EOF;
        self->at += n;
        return static_cast<int>(n);
    }
    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<Capped*>(opaque);
        if (whence & AVSEEK_SIZE) {
            // A file cut further while it is read holds less.
            struct stat st {};
            if (::fstat(self->fd, &st) == 0) return std::min<int64_t>(self->limit, st.st_size);
            return self->limit;
        }
        whence &= ~AVSEEK_FORCE;
        int64_t to = -1;
        if (whence == SEEK_SET) to = offset;
        else if (whence == SEEK_CUR) to = self->at + offset;
        else if (whence == SEEK_END) to = self->limit + offset;
        if (to < 0) return AVERROR(EINVAL);
        self->at = to;
        return to;
    }
};

namespace {
bool quickTimeFamily(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".mp4" || ext == ".mov" || ext == ".m4v" || ext == ".m4a";
}

// MPEG-4 and QuickTime reserve a duration of all ones for "unknown": a
// writer that does not know how long the recording will be (one that
// turns a live stream into fragments, as web players and stream savers
// do) writes it so. FFmpeg takes it for a length (77 hours of a 10-second
// file, at the track's time scale), and a fragment's samples only ever
// lengthen a track, so the value stays. Such a track states no length: it
// is forgotten before the stream information is read, and the file's
// length is learned from what it holds, as for a file that states none.
// The movie's own duration (see lookAtBoxes) is forgotten the same way.
void forgetUnknownLengths(AVFormatContext* c, bool movieLengthUnknown) {
    if (!isQuickTime(c)) return;
    constexpr int64_t kUnknown = 0xFFFFFFFF;  // the 32-bit field all ones (the 64-bit one reads as negative)
    for (unsigned i = 0; i < c->nb_streams; ++i)
        if (c->streams[i]->duration == kUnknown) c->streams[i]->duration = AV_NOPTS_VALUE;
    // The tracks' durations make the file's once the stream information is
    // read.
    if (movieLengthUnknown) c->duration = AV_NOPTS_VALUE;
}

// Where the first cluster of a Matroska file just opened starts. FFmpeg
// reads the header up to the first cluster's id and stops there; the id is
// checked, so a reader that stops elsewhere gives nothing.
std::optional<int64_t> firstCluster(AVFormatContext* c) {
    if (!isMatroska(c) || !c->pb) return std::nullopt;
    const int64_t after = avio_tell(c->pb);
    if (after < 4 || avio_seek(c->pb, after - 4, SEEK_SET) < 0) return std::nullopt;
    unsigned char id[4] = {};
    const int read = avio_read(c->pb, id, 4);
    if (avio_seek(c->pb, after, SEEK_SET) < 0 || read != 4) return std::nullopt;
    if (id[0] != 0x1F || id[1] != 0x43 || id[2] != 0xB6 || id[3] != 0x75) return std::nullopt;
    return after - 4;
}
}  // namespace

bool isQuickTime(const AVFormatContext* c) {
    return c->iformat && c->iformat->name && std::string_view(c->iformat->name).starts_with("mov,");
}

bool isMatroska(const AVFormatContext* c) {
    return c->iformat && c->iformat->name && std::string_view(c->iformat->name).starts_with("matroska");
}

namespace {
uint32_t bigEndian32(const unsigned char* b) {
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

// Visits the boxes from `from` to `to` in the file open at `fd` (the whole
// file, or the inside of a box), by their headers alone.
BoxWalk walkBoxes(int fd, int64_t from, int64_t to, const std::function<bool(const BoxHeader&)>& visit) {
    int64_t at = from;
    // A fragmented recording holds two boxes a fragment: hours of them.
    for (int count = 0; count < (1 << 22) && at < to; ++count) {
        unsigned char header[16];
        if (to - at < 8 || ::pread(fd, header, 8, at) != 8) return BoxWalk::cut;
        for (int i = 4; i < 8; ++i)
            if (header[i] < 0x20 || header[i] > 0x7E) return BoxWalk::notBoxes;  // not a box's type
        uint64_t length = bigEndian32(header);
        const bool wide = length == 1;
        if (wide) {
            if (to - at < 16 || ::pread(fd, header + 8, 8, at + 8) != 8) return BoxWalk::cut;
            length = 0;
            for (int i = 8; i < 16; ++i) length = length << 8 | header[i];
        }
        if (length == 0) length = static_cast<uint64_t>(to - at);  // runs to the end of what holds it
        if (length < (wide ? 16u : 8u)) return BoxWalk::notBoxes;
        if (length > static_cast<uint64_t>(to - at)) return BoxWalk::cut;
        BoxHeader box;
        box.at = at;
        box.length = static_cast<int64_t>(length);
        box.headerLength = wide ? 16 : 8;
        std::memcpy(box.type, header + 4, 4);
        if (!visit(box)) return BoxWalk::stopped;
        at += box.length;
    }
    return BoxWalk::ended;
}
}  // namespace

BoxWalk walkTopLevelBoxes(int fd, const std::function<bool(const BoxHeader&)>& visit) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return BoxWalk::notBoxes;
    return walkBoxes(fd, 0, st.st_size, visit);
}

TopLevelBoxes readTopLevelBoxes(int fd) {
    TopLevelBoxes boxes;
    const BoxWalk walk = walkTopLevelBoxes(fd, [&](const BoxHeader& box) {
        if (box.is("moof")) boxes.fragmentIndexes.push_back(box.at);
        boxes.wholeEnd = box.at + box.length;
        return true;
    });
    if (walk == BoxWalk::notBoxes) return {};
    boxes.endsInsideABox = walk == BoxWalk::cut;
    boxes.readable = boxes.wholeEnd > 0;
    return boxes;
}

TopLevelBoxes readTopLevelBoxes(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    TopLevelBoxes boxes = readTopLevelBoxes(fd);
    ::close(fd);
    return boxes;
}

namespace {
// Whether a full box's duration field (version 0: 32 bits, 1: 64 bits, at
// `offset` bytes past the version and flags, for each) is all ones.
bool durationUnknown(int fd, const BoxHeader& box, int offset0, int offset1) {
    unsigned char version = 0;
    if (box.length < box.headerLength + 4 || ::pread(fd, &version, 1, box.contentAt()) != 1) return false;
    const bool wide = version == 1;
    const int size = wide ? 8 : 4;
    const int64_t field = box.contentAt() + 4 + (wide ? offset1 : offset0);
    if (field + size > box.at + box.length) return false;
    unsigned char value[8] = {};
    if (::pread(fd, value, static_cast<std::size_t>(size), field) != size) return false;
    return std::all_of(value, value + size, [](unsigned char b) { return b == 0xFF; });
}

}  // namespace

BoxLook lookAtBoxes(int fd) {
    BoxLook look;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < 16) return look;
    const int64_t size = st.st_size;
    // Unbuffered: a few bytes here and there, not a buffer's worth each.
    const auto read = [&](int64_t at, unsigned char* into, std::size_t n) {
        return at >= 0 && ::pread(fd, into, n, at) == static_cast<ssize_t>(n);
    };
    // Whether the bytes from `from` to the file's end hold nothing more of
    // the recording: none at all, or whole boxes of padding or metadata
    // ("free", "skip", "udta" …), then perhaps zeros. Anything else (an
    // index of more fragments, a fragment) says more was written, or was to
    // be.
    const auto nothingMoreFrom = [&](int64_t from) {
        if (from > size) return false;
        bool more = false;
        int64_t zerosFrom = from;  // past the padding boxes
        if (walkBoxes(fd, from, size, [&](const BoxHeader& box) {
                more = !(box.is("free") || box.is("skip") || box.is("wide") || box.is("udta") || box.is("meta") ||
                         box.is("uuid"));
                if (!more) zerosFrom = box.at + box.length;
                return !more;
            }) == BoxWalk::ended)
            return true;
        if (more || size - zerosFrom > (1 << 16)) return false;
        std::vector<unsigned char> rest(static_cast<std::size_t>(size - zerosFrom));
        return read(zerosFrom, rest.data(), rest.size()) &&
               std::all_of(rest.begin(), rest.end(), [](unsigned char b) { return b == 0; });
    };
    // Where each fragment's bytes, as a global index ("sidx") lists them,
    // end: where nothing more of the recording follows, it holds them all
    // (and FFmpeg, trusting it, reads the fragments only as they play).
    const auto listedUpTo = [&](const BoxHeader& box) -> std::optional<uint64_t> {
        // Version and flags, the track, the time scale, then the earliest
        // time and the first fragment's offset (32 bits each in version 0,
        // 64 in version 1), then a count of references, each 12 bytes with
        // its size.
        unsigned char version = 0;
        if (box.length < box.headerLength + 24 || !read(box.contentAt(), &version, 1)) return std::nullopt;
        const bool wide = version == 1;
        int64_t next = box.contentAt() + (wide ? 20 : 16);
        unsigned char field[8] = {};
        if (!read(next, field, wide ? 8 : 4)) return std::nullopt;
        const uint64_t offset =
            wide ? uint64_t{bigEndian32(field)} << 32 | bigEndian32(field + 4) : uint64_t{bigEndian32(field)};
        next += wide ? 8 : 4;
        if (!read(next, field, 4)) return std::nullopt;
        const unsigned count = uint32_t{field[2]} << 8 | field[3];
        std::vector<unsigned char> references(std::size_t{count} * 12);
        if (count > 0 && !read(next + 4, references.data(), references.size())) return std::nullopt;
        uint64_t end = static_cast<uint64_t>(box.at + box.length) + offset;
        for (unsigned i = 0; i < count; ++i) end += bigEndian32(references.data() + std::size_t{i} * 12) & 0x7FFFFFFF;
        return end;
    };
    // The movie's header ("mvhd": after its creation and modification
    // times and time scale) and, in a file in fragments, the header of the
    // fragments' length ("mehd", in "mvex") give the duration.
    const auto unknown = [&](const BoxHeader& box, int offset0, int offset1) {
        look.lengthUnknown = look.lengthUnknown || durationUnknown(fd, box, offset0, offset1);
    };
    const auto lookInsideMovie = [&](const BoxHeader& movie) {
        walkBoxes(fd, movie.contentAt(), movie.at + movie.length, [&](const BoxHeader& box) {
            if (box.is("mvhd")) unknown(box, 12, 20);
            if (box.is("mvex")) {
                walkBoxes(fd, box.contentAt(), box.at + box.length, [&](const BoxHeader& inner) {
                    if (inner.is("mehd")) unknown(inner, 0, 0);
                    return true;
                });
            }
            return true;
        });
    };
    bool listedWhole = false, movieSeen = false;
    int boxes = 0;
    walkTopLevelBoxes(fd, [&](const BoxHeader& box) {
        if (box.is("moov")) {
            lookInsideMovie(box);
            movieSeen = true;
        }
        if (box.is("moof")) {
            look.fragmented = true;
            return false;
        }
        if (box.is("sidx") && !listedWhole) {
            const auto listed = listedUpTo(box);
            listedWhole = listed && *listed <= static_cast<uint64_t>(size) &&
                          nothingMoreFrom(static_cast<int64_t>(*listed));
        }
        // The header and the boxes up to the first fragment: a few.
        return ++boxes < 64 || !movieSeen;
    });
    // A writer that finishes a file written in fragments ends it with the
    // index of its fragments ("mfra", whose last box, "mfro", gives its
    // size); what follows it, if anything, is padding. It is looked for in
    // the file's last 64 KiB.
    const auto findIndexOfFragments = [&] {
        const int64_t tailAt = std::max<int64_t>(0, size - (1 << 16));
        std::vector<unsigned char> tail(static_cast<std::size_t>(size - tailAt));
        if (tail.size() >= 16 && read(tailAt, tail.data(), tail.size())) {
            for (std::size_t i = tail.size() - 16; !look.finished; --i) {
                if (bigEndian32(&tail[i]) == 16 && std::memcmp(&tail[i + 4], "mfro", 4) == 0) {
                    const int64_t indexEnd = tailAt + static_cast<int64_t>(i) + 16;
                    const uint32_t indexSize = bigEndian32(&tail[i + 12]);
                    unsigned char head[8] = {};
                    look.finished = indexSize >= 24 && indexSize <= indexEnd &&
                                    read(indexEnd - indexSize, head, 8) && bigEndian32(head) == indexSize &&
                                    std::memcmp(head + 4, "mfra", 4) == 0 && nothingMoreFrom(indexEnd);
                }
                if (i == 0) break;
            }
        }
    };
    look.finished = listedWhole;
    if (look.fragmented && !look.finished) findIndexOfFragments();
    return look;
}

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
    const auto open = [&](AVIOContext* io) {
        AVFormatContext* raw = avformat_alloc_context();
        if (!raw) throw std::bad_alloc();
        raw->interrupt_callback = AVIOInterruptCB{&Interrupt::callback, interrupt_.get()};
        interrupt_->trouble.watch(raw);
        if (io) {
            raw->pb = io;
            raw->flags |= AVFMT_FLAG_CUSTOM_IO;
        }
        const int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
        if (rc >= 0) context_.reset(raw);
        return rc;
    };
    if (const int rc = open(nullptr); rc < 0) {
        // An MPEG-4 or QuickTime file cut inside a box: what its whole boxes
        // hold (see Capped), else the error as it was.
        if (rc == AVERROR(ENOMEM) || rc == AVERROR_EXIT || !quickTimeFamily(path)) check(rc, "cannot open");
        auto capped = std::make_unique<Capped>();
        capped->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const TopLevelBoxes boxes = capped->fd >= 0 ? readTopLevelBoxes(capped->fd) : TopLevelBoxes{};
        if (!boxes.readable || !boxes.endsInsideABox) check(rc, "cannot open");
        capped->limit = boxes.wholeEnd;
        capped->interrupt = interrupt_.get();
        constexpr int kBuffer = 1 << 15;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
        if (!buffer) throw std::bad_alloc();
        capped->io = avio_alloc_context(buffer, kBuffer, 0, capped.get(), &Capped::read, nullptr, &Capped::seek);
        if (!capped->io) {
            av_free(buffer);
            throw std::bad_alloc();
        }
        if (open(capped->io) < 0) check(rc, "cannot open");
        capped_ = std::move(capped);
    }
    AVFormatContext* raw = context_.get();
    BoxLook look;
    if (isQuickTime(raw)) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            look = lookAtBoxes(fd);
            ::close(fd);
        }
    }
    fragmented_ = look.fragmented;
    unfinished_ = capped_ != nullptr || (look.fragmented && !look.finished);
    forgetUnknownLengths(raw, look.lengthUnknown);
    firstClusterAt_ = firstCluster(raw);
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

std::optional<double> InputFile::statedTrackEnd(int streamIndex) const {
    if (!statesTrackLength(streamIndex)) return std::nullopt;
    const AVStream* s = stream(streamIndex);
    const int64_t start = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
    const double end = static_cast<double>(start + s->duration) * av_q2d(s->time_base);
    if (!std::isfinite(end)) return std::nullopt;
    return end;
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
