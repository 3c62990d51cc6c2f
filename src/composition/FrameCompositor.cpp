#include "composition/FrameCompositor.h"

#include "composition/CompositionBuilder.h"
#include "composition/FrameCache.h"
#include "composition/KeyFrameCache.h"
#include "composition/Warp.h"
#include "filters/BakedGrade.h"
#include "filters/WorkerPool.h"
#include "media/FFmpeg.h"
#include "media/FrameConverter.h"
#include "media/ImageMedia.h"
#include "media/VideoDecoder.h"
#include "platform/Log.h"

#include <QImage>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <set>
#include <vector>

namespace brim::composition {

namespace fs = std::filesystem;

namespace {

// Frame times come from integer timestamps; this absorbs the rounding of
// their conversion to seconds and of the timeline-to-source mapping.
constexpr double kEpsilon = 1e-6;
// Reading on is cheaper than seeking for times this far ahead in a file
// without an index (where key frames are unknown), and for times this close
// in any file.
constexpr double kReadOnWindow = 2.0;
constexpr double kReadOnAlways = 0.25;
// An index counts key frames by decoding time, a few frames before their
// presentation time when frames are reordered.
constexpr double kKeySlack = 0.1;
// Seconds before a frame looked for whose decoded frames go into the cache.
constexpr double kCachedBeforeTarget = 1.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// How far from the time a quick picture may come from the cache.
constexpr double kQuickReach = 1.0;

// Each decoded picture gets a serial from one counter, kept in the frame's
// `opaque` field (copied with every reference), so a serial names one
// picture whichever reader or cache hands it out: conversions are kept by
// serial.
std::uint64_t nextFrameSerial() { return newPictureSerial(); }
void stampSerial(AVFrame* f) { f->opaque = reinterpret_cast<void*>(static_cast<std::uintptr_t>(nextFrameSerial())); }
std::uint64_t serialOf(const AVFrame* f) {
    const auto s = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(f->opaque));
    return s ? s : nextFrameSerial();
}
// Pictures drawn at less than this share of their pixels are converted at a
// smaller size first, so the bilinear draw never skips source pixels.
constexpr double kPrescaleBelow = 0.75;
// Scaling of the planar YUV picture.
constexpr int kScaleFlags = SWS_BILINEAR;

// Processor time of the calling thread.
double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

bool hasAlpha(const AVFrame* f) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    return d && (d->flags & AV_PIX_FMT_FLAG_ALPHA);
}

// Frames to RGBA at another size. Scaling straight into packed RGBA takes
// swscale's slow path; planar YUV is scaled in its own format first (the
// vectorised path) and then converted without scaling, which is several
// times faster. Other formats go in one pass.
class ScaledConverter {
public:
    // `threads` as for makeScaler, for contexts made now.
    void run(const AVFrame* src, int width, int height, media::RgbaImage& out, int threads = 0) {
        out.resize(width, height);
        run(src, width, height, out.pixels.data(), out.stride(), out.pixels.size(), threads);
    }

    // Into rows of `stride` bytes at `pixels` (`bytes` of them may be
    // written, padding included).
    void run(const AVFrame* src, int width, int height, std::uint8_t* pixels, int stride, std::size_t bytes,
             int threads = 0) {
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(src->format));
        const bool planarYuv = d && !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_ALPHA |
                                                  AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)) &&
                               (d->flags & AV_PIX_FMT_FLAG_PLANAR) && d->nb_components == 3;
        const int matrix = media::FrameConverter::swsColourspace(src->colorspace, src->height);
        const bool full = media::isFullRange(src);
        const AVFrame* input = src;
        if (planarYuv && (width != src->width || height != src->height)) {
            media::ScalerSpec spec;
            spec.srcWidth = src->width;
            spec.srcHeight = src->height;
            spec.srcFormat = src->format;
            spec.dstWidth = width;
            spec.dstHeight = height;
            spec.dstFormat = src->format;
            spec.srcColourspace = spec.dstColourspace = matrix;
            spec.srcFullRange = spec.dstFullRange = full;
            if (!scale_ || spec != scaleSpec_) {
                scale_ = media::makeScaler(spec, threads, kScaleFlags);
                scaleSpec_ = spec;
                mid_.reset();
            }
            if (!mid_) {
                mid_ = media::makeFrame();
                mid_->format = src->format;
                mid_->width = width;
                mid_->height = height;
                media::check(av_frame_get_buffer(mid_.get(), 64), "out of memory (frame)");
            }
            media::check(sws_scale_frame(scale_.get(), mid_.get(), src), "scaling failed");
            mid_->colorspace = src->colorspace;
            mid_->color_range = src->color_range;
            input = mid_.get();
        }
        media::ScalerSpec spec;
        spec.srcWidth = input->width;
        spec.srcHeight = input->height;
        spec.srcFormat = input->format;
        spec.dstWidth = width;
        spec.dstHeight = height;
        spec.dstFormat = AV_PIX_FMT_RGBA;
        spec.srcColourspace = matrix;
        spec.srcFullRange = full;
        spec.dstColourspace = SWS_CS_DEFAULT;
        spec.dstFullRange = true;
        if (!convert_ || spec != convertSpec_) {
            convert_ = media::makeScaler(spec, threads);
            convertSpec_ = spec;
        }
        if (!dst_) dst_ = media::makeFrame();
        av_frame_unref(dst_.get());
        dst_->format = AV_PIX_FMT_RGBA;
        dst_->width = width;
        dst_->height = height;
        dst_->buf[0] = media::borrowBuffer(pixels, bytes);
        dst_->data[0] = pixels;
        dst_->linesize[0] = stride;
        const int rc = sws_scale_frame(convert_.get(), dst_.get(), input);
        av_frame_unref(dst_.get());
        media::check(rc, "colour conversion failed");
    }

private:
    media::SwsPtr scale_, convert_;
    media::ScalerSpec scaleSpec_, convertSpec_;
    media::FramePtr mid_, dst_;
};

// A picture ready to draw: its pixels and how they map onto the natural size
// the layer's transform expects.
struct Picture {
    SourceImage image;
    QImage hold;  // keeps a still's pixels alive while a frame that shows it is drawn
    double toNaturalX = 1;
    double toNaturalY = 1;
};

// A frame already scaled onto the output: copied in place, its top left at
// (x, y) (possibly outside the output, then cut).
struct Direct {
    const media::RgbaImage* image = nullptr;  // none: drawn straight into the output
    long long x = 0;
    long long y = 0;
    long long width = 0;
    long long height = 0;
};

}  // namespace

// What the readers of one compositor did, counted from any thread.
struct ReaderCounts {
    std::atomic<long long> seeks{0};
    std::atomic<long long> framesDecoded{0};
};

// One movie file being read: its decoder and the frame on screen.
struct MovieReader {
    std::uint64_t id = 0;  // never reused within a compositor
    media::FileVersion file;  // as the composition read it: the caches keep its pictures under this
    std::unique_ptr<media::VideoDecoder> decoder;
    std::optional<media::DecodedFrame> current;
    std::optional<media::DecodedFrame> ahead;
    bool ended = false;
    std::uint64_t serial = 0;  // of `current`
    std::shared_ptr<FrameCache> cache;
    std::shared_ptr<KeyFrameCache> keys;
    // While seeking (not playing), the key pictures decoded on the way go
    // into `keys` too.
    bool keepKeys = false;
    // Frames decoded before this time stay out of `cache`.
    double cacheFrom = -std::numeric_limits<double>::infinity();
    struct CacheFrom {
        MovieReader& reader;
        CacheFrom(MovieReader& r, double from) : reader(r) { reader.cacheFrom = from; }
        ~CacheFrom() { reader.cacheFrom = -std::numeric_limits<double>::infinity(); }
    };
    // Whether the frames decoded go into `cache` (see FrameOptions).
    bool keepFrames = true;
    std::uint64_t lastUse = 0;
    double lastSx = -1, lastSy = -1;
    // Once the file has turned out to be cut off (or unreadable from some
    // point on), the time of its last good frame, which shows from there on.
    std::optional<double> lastGood;
    ReaderCounts* counts = nullptr;

    // Whether reading on from the frame held reaches t for less than a seek:
    // t lies ahead and a seek would start from a key frame no later than the
    // frame held (or, without an index, t is near).
    bool readsOnTo(double t) const {
        if (!current || current->time > t + kEpsilon) return false;
        if (t - current->time < kReadOnAlways) return true;
        if (const auto key = decoder->keyFrameAtOrBefore(t)) return *key <= current->time + kKeySlack;
        return t - current->time < kReadOnWindow;
    }

    void take(media::DecodedFrame f) {
        current = std::move(f);
        serial = serialOf(current->frame.get());
    }

    // Every frame decoded gets its serial and goes into the cache, if any
    // (while a frame is looked for, only those from `cacheFrom` on).
    void attach(std::shared_ptr<FrameCache> frameCache, std::shared_ptr<KeyFrameCache> keyFrames) {
        cache = std::move(frameCache);
        keys = std::move(keyFrames);
        decoder->setFrameSink([this](const media::DecodedFrame& f, std::optional<double> previous) {
            if (counts) ++counts->framesDecoded;
            stampSerial(f.frame.get());
            if (cache && keepFrames && !(f.time < cacheFrom)) cache->add(file, f.frame.get(), f.time, serialOf(f.frame.get()), previous);
            // An intra picture is the same decoded alone: what a quick
            // picture would decode for a time after it.
            if (keys && keepKeys && f.frame->key_frame && f.frame->pict_type == AV_PICTURE_TYPE_I)
                keys->add(file, f.frame.get(), f.time, nextFrameSerial(), keys->generation());
        });
    }

    // The key picture a seek to t would start from, decoded alone beside
    // the reader (which stays where it stands) and kept in `keys`.
    std::optional<media::DecodedFrame> keyPicture(double t) {
        const std::uint64_t generation = keys ? keys->generation() : 0;
        auto key = decoder->keyFramePicture(t);
        if (!key) return std::nullopt;
        stampSerial(key->frame.get());
        if (keys) keys->add(file, key->frame.get(), key->time, nextFrameSerial(), generation);
        return key;
    }

    // Moves to the frame on screen at t (or, tolerant, any frame near it; a
    // quick picture decodes as a tolerant one). False when there is none,
    // or when the interrupt gave the search up.
    bool frameAt(double t, const FrameOptions& options) {
        // Past the end of what can be read, the last good frame stands. It
        // is held, never sought again: each such seek would decode all that
        // is left from the last key frame, once for every frame shown.
        if (lastGood && t > *lastGood) t = *lastGood;
        const SeekMode mode = options.seek == SeekMode::quick ? SeekMode::tolerant : options.seek;
        const double tolerance = mode == SeekMode::exact ? 0.0 : options.tolerance;
        if (mode != SeekMode::exact && current && std::abs(current->time - t) <= tolerance + kEpsilon) return true;
        decoder->setInterrupt(options.interrupt);
        // Only the frames of the last second before t go into the cache:
        // those a step or a drag back from t asks for. The seconds of a
        // long GOP decoded on the way took a fresh 3 MB picture each (the
        // decoder cannot reuse a picture the cache holds), zeroed, and
        // pushed out frames a user had seen.
        const CacheFrom cacheFrom(*this, t - kCachedBeforeTarget);
        if (readsOnTo(t)) {
            // Far ahead (a player behind its clock catching up, a seek forward
            // inside a key-frame interval), the pictures well before the time
            // (or its tolerance window) that nothing refers to are never
            // shown: they are not decoded, as a seek there would not decode
            // them.
            struct SkipOff {
                media::VideoDecoder& decoder;
                ~SkipOff() { decoder.skipUnreferencedBefore(kNaN); }
            } skipOff{*decoder};
            decoder->skipUnreferencedBefore(t - tolerance);
            // On screen at t: the last frame presented at or before it.
            bool found = true;
            for (;;) {
                if (!ahead && !ended) {
                    ahead = decoder->next();
                    if (!ahead) {
                        ended = true;
                        // Read on to where the file ends early: the frame
                        // held is the last one there is.
                        if (decoder->cutOffAt() && current) lastGood = current->time;
                    }
                }
                if (!ahead || ahead->time > t + kEpsilon) break;
                take(std::move(*ahead));
                ahead.reset();
                if (mode == SeekMode::tolerant && t - current->time <= tolerance) break;
                if (options.interrupt && options.interrupt()) {
                    found = false;
                    break;
                }
            }
            if (!found) return false;
            // A picture passed over may have been the one on screen (frames
            // far apart): the seek below finds it.
            if (!decoder->skipUnreferencedBefore(kNaN, current->time)) return true;
        }
        ahead.reset();
        ended = false;
        std::optional<media::DecodedFrame> f;
        if (counts) ++counts->seeks;
        if (mode == SeekMode::exact)
            f = decoder->seekExact(t);
        else
            f = decoder->seekTolerant(t, tolerance, tolerance);
        current.reset();
        if (!f) return false;
        // An exact seek at or past where the file turned out to end gives its
        // last good frame.
        if (const auto cut = decoder->cutOffAt(); mode == SeekMode::exact && cut && t >= *cut - kEpsilon)
            lastGood = f->time;
        take(std::move(*f));
        return true;
    }

    // Whether the layer keeps the output scale it had in the frame before
    // (most footage), so its scalers are kept; a zooming layer makes new
    // ones every frame.
    bool keepsSize(double sx, double sy) {
        const bool same = std::abs(sx - lastSx) < 1e-9 && std::abs(sy - lastSy) < 1e-9;
        lastSx = sx;
        lastSy = sy;
        return same;
    }
};

// The conversions of one reader's frames made by one drawing stage: its
// scalers and the picture last converted (kept while that frame stays on
// screen). Each stage has its own, so frames of one movie can be drawn on
// several threads at once.
struct Conversions {
    ScaledConverter converter;
    media::RgbaImage rgba;
    std::uint64_t rgbaSerial = ~std::uint64_t{0};
    int rgbaMaxSide = -1;
    bool rgbaOpaque = true;
    media::FramePtr cropped;
    ScaledConverter directConverter;
    media::RgbaImage direct;
    std::uint64_t lastUse = 0;

    Picture convert(const AVFrame* f, std::uint64_t frameSerial, NaturalSize natural, double needed, int threads) {
        const int longer = std::max(f->width, f->height);
        int maxSide = 0;
        if (needed > 0 && needed < kPrescaleBelow) {
            // Natural pixels relate to the frame's by the size ratio.
            const double share = needed * std::max(natural.width / std::max(f->width, 1),
                                                   natural.height / std::max(f->height, 1));
            // Sizes come in quarter steps of an octave, so a layer that zooms
            // keeps its scaler for a while; the draw does the rest.
            const double step = std::floor(-4 * std::log2(std::max(share, 1e-6)));
            const int side = static_cast<int>(std::ceil(longer * std::exp2(-step / 4))) + 1;
            if (side < longer) maxSide = std::max(side, 2);
        }
        if (rgbaSerial != frameSerial || rgbaMaxSide != maxSide) {
            int w = f->width, h = f->height;
            if (maxSide > 0) {
                const double k = static_cast<double>(maxSide) / longer;
                w = std::max(1, static_cast<int>(std::lround(w * k)));
                h = std::max(1, static_cast<int>(std::lround(h * k)));
            }
            converter.run(f, w, h, rgba, threads);
            rgbaOpaque = !hasAlpha(f);
            if (!rgbaOpaque) premultiply(rgba.pixels.data(), rgba.stride(), rgba.width, rgba.height);
            rgbaSerial = frameSerial;
            rgbaMaxSide = maxSide;
        }
        Picture p;
        p.image = {rgba.pixels.data(), rgba.stride(), rgba.width, rgba.height, rgbaOpaque};
        p.toNaturalX = natural.width / rgba.width;
        p.toNaturalY = natural.height / rgba.height;
        return p;
    }

    // The frame scaled and converted in one go onto the output rectangle it
    // covers, for an upright, opaque layer placed by x' = sx·x + tx,
    // y' = sy·y + ty (frame pixels to output pixels) on an output of
    // width × height. The source is cut to what shows (subsampled chroma
    // keeps its cuts on whole chroma samples), so the placement is exact to
    // half an output pixel. Nothing when the frame has transparency.
    // With `into`, a frame that lands exactly on the whole output is written
    // straight into it.
    std::optional<Direct> scaleDirect(const AVFrame* f, double sx, double tx, double sy, double ty, int width, int height,
                                      media::RgbaImage* into, int threads) {
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
        if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)))
            return std::nullopt;
        // Output pixels whose centres the frame covers.
        const long long X0 = std::max(0LL, static_cast<long long>(std::ceil(tx - 0.5)));
        const long long X1 = std::min<long long>(width, static_cast<long long>(std::ceil(sx * f->width + tx - 0.5)));
        const long long Y0 = std::max(0LL, static_cast<long long>(std::ceil(ty - 0.5)));
        const long long Y1 = std::min<long long>(height, static_cast<long long>(std::ceil(sy * f->height + ty - 0.5)));
        if (X0 >= X1 || Y0 >= Y1) return std::nullopt;
        const int alignX = 1 << desc->log2_chroma_w, alignY = 1 << desc->log2_chroma_h;
        auto cut = [](double v, int align, int limit, bool up) {
            long long i = static_cast<long long>(up ? std::ceil(v) : std::floor(v));
            i = up ? (i + align - 1) / align * align : i / align * align;
            return static_cast<int>(std::clamp<long long>(i, 0, limit));
        };
        const int xs0 = cut((X0 - tx) / sx, alignX, f->width, false);
        const int xs1 = cut((X1 - tx) / sx, alignX, f->width, true);
        const int ys0 = cut((Y0 - ty) / sy, alignY, f->height, false);
        const int ys1 = cut((Y1 - ty) / sy, alignY, f->height, true);
        Direct d;
        d.x = std::llround(sx * xs0 + tx);
        d.y = std::llround(sy * ys0 + ty);
        const long long w = std::llround(sx * xs1 + tx) - d.x;
        const long long h = std::llround(sy * ys1 + ty) - d.y;
        if (xs1 <= xs0 || ys1 <= ys0 || w < 1 || h < 1 || w > 4 * width + 8 || h > 4 * height + 8) return std::nullopt;
        d.width = w;
        d.height = h;
        const bool inPlace = into && d.x == 0 && d.y == 0 && w == width && h == height;

        if (!cropped) cropped = media::makeFrame();
        av_frame_unref(cropped.get());
        media::check(av_frame_ref(cropped.get(), f), "cannot refer to a frame");
        cropped->crop_left = static_cast<size_t>(xs0);
        cropped->crop_right = static_cast<size_t>(f->width - xs1);
        cropped->crop_top = static_cast<size_t>(ys0);
        cropped->crop_bottom = static_cast<size_t>(f->height - ys1);
        media::check(av_frame_apply_cropping(cropped.get(), AV_FRAME_CROP_UNALIGNED), "cannot cut a frame");
        if (inPlace) {
            directConverter.run(cropped.get(), width, height, into->pixels.data(), into->stride(), into->pixels.size(),
                                threads);
        } else {
            directConverter.run(cropped.get(), static_cast<int>(w), static_cast<int>(h), direct, threads);
            d.image = &direct;
        }
        av_frame_unref(cropped.get());
        return d;
    }
};

class FrameCompositor::Sources {
public:
    explicit Sources(SourceLimits limits) : limits_(limits) { limits_.maxReaders = std::max(limits_.maxReaders, 1); }

    // Readers opened from now on learn the ends of the picture holes their
    // seeks leave (media::VideoDecoder::setLearnsHoleEnds).
    void learnHoleEnds(bool learn) {
        learnHoleEnds_ = learn;
        for (auto& r : readers_) r->decoder->setLearnsHoleEnds(learn);
    }

    // Starts choosing readers for the frame at timeline time t; the readers
    // of `pinned` (a frame still being drawn) are never closed meanwhile.
    // The clock counts the frames of the timeline the requests move through:
    // a time later than the one before counts the frames between (a player
    // that fell behind and skipped frames has still played them), any other
    // one.
    void beginFrame(double t, int fps, std::set<const MovieReader*> pinned) {
        const double step = lastTime_ && t > *lastTime_ ? (t - *lastTime_) * std::max(fps, 1) : 0;
        frame_ += static_cast<std::uint64_t>(std::max<long long>(1, std::llround(std::min(step, 1e9))));
        lastTime_ = t;
        claimed_.clear();
        pinned_ = std::move(pinned);
    }

    // Once the frame's readers are claimed: readers idle for longer than the
    // limit are closed. Only now, so that a jump forward (a seek seconds
    // ahead counts the frames between as played) never closes the readers
    // the frame itself goes on with, which would cost opening and probing
    // the file again.
    void endFrame() {
        const auto before = readers_.size();
        std::erase_if(readers_, [&](const auto& r) {
            return frame_ - r->lastUse > limits_.idleFrames && !pinned_.count(r.get()) && !claimed_.count(r.get());
        });
        stats_.readersClosedIdle += static_cast<long long>(before - readers_.size());
    }

    // The stretch of `file` in seconds that reaching source time t costs
    // decoding: from the frame a reader holds when reading on gets there,
    // else from the key frame before t; 0 when no reader of the file is open
    // (nothing known yet).
    double decodeSpan(const media::FileVersion& file, double t) const {
        double best = std::numeric_limits<double>::infinity();
        bool any = false;
        for (const auto& r : readers_) {
            if (r->file != file) continue;
            any = true;
            if (r->current && std::abs(r->current->time - t) <= kEpsilon) return 0;
            if (r->readsOnTo(t)) {
                best = std::min(best, t - r->current->time);
            } else if (const auto key = r->decoder->keyFrameAtOrBefore(t)) {
                best = std::min(best, std::max(0.0, t - *key));
            } else {
                best = std::min(best, kReadOnWindow);
            }
        }
        return any ? best : 0.0;
    }

    // A reader of a movie file for this frame, claimed so no other layer of
    // the frame moves it; nothing when the file cannot be read. A file shown
    // by two layers at once gets a second reader rather than one seeking back
    // and forth.
    MovieReader* claim(const media::FileVersion& file, double t) {
        if (failed_.count(file.path)) return nullptr;
        MovieReader* best = nullptr;
        MovieReader* any = nullptr;
        for (auto& r : readers_) {
            if (r->file != file || claimed_.count(r.get())) continue;
            if (r->readsOnTo(t) && (!best || r->current->time > best->current->time)) best = r.get();
            if (!any || r->lastUse > any->lastUse) any = r.get();
        }
        MovieReader* chosen = best ? best : any;
        if (!chosen) {
            try {
                auto r = std::make_unique<MovieReader>();
                r->id = ++nextID_;
                r->file = file;
                // The very file the composition was built from: one put at
                // its path since is not read in its place.
                r->decoder = std::make_unique<media::VideoDecoder>(file);
                r->decoder->setLearnsHoleEnds(learnHoleEnds_);
                r->counts = &counts_;
                r->attach(cache_, keys_);
                if (static_cast<int>(readers_.size()) >= limits_.maxReaders) evict();
                readers_.push_back(std::move(r));
                chosen = readers_.back().get();
            } catch (const media::FileReplaced& e) {
                replaced_.insert(file.path);
                fail(file.path, e.what());
                return nullptr;
            } catch (const media::MediaError& e) {
                fail(file.path, e.what());
                return nullptr;
            }
        }
        claimed_.insert(chosen);
        chosen->lastUse = frame_;
        return chosen;
    }

    // A still picture, decoded once (upright, at most 3840 pixels a side) and
    // kept with halved copies; the smallest copy at least as large as drawn.
    // Pictures past the byte limit are let go, least recently used first
    // (a picture handed out keeps its pixels alive while its frame is drawn).
    // Only the very picture the composition was built from is decoded.
    std::optional<Picture> still(const media::FileVersion& version, NaturalSize natural, double needed) {
        const fs::path& file = version.path;
        if (failed_.count(file)) return std::nullopt;
        auto it = stills_.find(file);
        if (it == stills_.end()) {
            if (!version.isCurrent()) {
                if (media::FileIdentity::of(file)) {
                    replaced_.insert(file);
                    fail(file, "it is no longer the picture that was read before (replaced or changed since)");
                } else {
                    fail(file, "it is no longer there (moved or removed since it was read)");
                }
                return std::nullopt;
            }
            auto decoded = media::ImageMedia::orientedCGImage(file, 3840);
            if (!decoded || decoded->isNull() || !version.isCurrent()) {
                fail(file, "the picture cannot be decoded");
                return std::nullopt;
            }
            Still s;
            s.opaque = !decoded->hasAlphaChannel();
            s.levels.push_back(decoded->convertToFormat(QImage::Format_RGBA8888_Premultiplied));
            s.bytes = static_cast<std::size_t>(s.levels.back().sizeInBytes());
            stillBytes_ += s.bytes;
            it = stills_.emplace(file, std::move(s)).first;
        }
        Still& s = it->second;
        s.lastUse = ++stillClock_;
        const double drawnWidth = natural.width * needed;
        std::size_t level = 0;
        for (;;) {
            const QImage& l = s.levels[level];
            if (l.width() / 2 < drawnWidth || l.width() < 4 || l.height() < 4) break;
            if (level + 1 == s.levels.size()) {
                s.levels.push_back(l.scaled(l.width() / 2, l.height() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
                const auto added = static_cast<std::size_t>(s.levels.back().sizeInBytes());
                s.bytes += added;
                stillBytes_ += added;
            }
            ++level;
        }
        const QImage& img = s.levels[level];
        Picture p;
        p.hold = img;
        p.image = {img.constBits(), static_cast<std::ptrdiff_t>(img.bytesPerLine()), img.width(), img.height(), s.opaque};
        p.toNaturalX = natural.width / img.width();
        p.toNaturalY = natural.height / img.height();
        trimStills();
        return p;
    }

    SourceStatistics statistics() const {
        SourceStatistics out = stats_;
        out.openReaders = static_cast<int>(readers_.size());
        out.seeks = counts_.seeks.load();
        out.framesDecoded = counts_.framesDecoded.load();
        out.stillBytes = stillBytes_;
        return out;
    }

    void setCaches(std::shared_ptr<FrameCache> cache, std::shared_ptr<KeyFrameCache> keys) {
        cache_ = std::move(cache);
        keys_ = std::move(keys);
        for (auto& r : readers_) r->attach(cache_, keys_);
    }

    // Whether `file` was given up because it no longer holds the bytes read.
    bool replaced(const fs::path& file) const { return replaced_.count(file) > 0; }

    // Logs once per file and closes its readers (none may be in use).
    void fail(const fs::path& file, const std::string& why) {
        if (failed_.insert(file).second) platform::log("could not show " + file.filename().string() + ": " + why);
        std::erase_if(readers_, [&](const auto& r) { return r->file.path == file; });
    }

private:
    struct Still {
        std::vector<QImage> levels;  // premultiplied RGBA8, each half the one before
        bool opaque = true;
        std::size_t bytes = 0;       // of all levels
        std::uint64_t lastUse = 0;
    };

    // The least recently used pictures go until the rest fit; the one just
    // used goes last, so a picture larger than the limit is never kept.
    void trimStills() {
        while (stillBytes_ > limits_.stillBytes && !stills_.empty()) {
            auto victim = stills_.begin();
            for (auto it = stills_.begin(); it != stills_.end(); ++it)
                if (it->second.lastUse < victim->second.lastUse) victim = it;
            stillBytes_ -= victim->second.bytes;
            stills_.erase(victim);
            ++stats_.stillsEvicted;
        }
        // Measured after trimming: the bound holds between frames.
        stats_.stillPeakBytes = std::max(stats_.stillPeakBytes, stillBytes_);
    }

    void evict() {
        auto victim = readers_.end();
        for (auto it = readers_.begin(); it != readers_.end(); ++it) {
            if (claimed_.count(it->get()) || pinned_.count(it->get())) continue;
            if (victim == readers_.end() || (*it)->lastUse < (*victim)->lastUse) victim = it;
        }
        if (victim != readers_.end()) readers_.erase(victim);
    }

    SourceLimits limits_;
    std::shared_ptr<FrameCache> cache_;
    std::shared_ptr<KeyFrameCache> keys_;
    std::uint64_t frame_ = 0;
    std::optional<double> lastTime_;
    std::uint64_t nextID_ = 0;
    std::vector<std::unique_ptr<MovieReader>> readers_;
    bool learnHoleEnds_ = false;
    std::set<const MovieReader*> claimed_;
    std::set<const MovieReader*> pinned_;
    std::map<fs::path, Still> stills_;
    std::size_t stillBytes_ = 0;
    std::uint64_t stillClock_ = 0;
    std::set<fs::path> failed_;
    std::set<fs::path> replaced_;  // of those, the ones that no longer hold the bytes read
    SourceStatistics stats_;
    ReaderCounts counts_;
};

struct FrameCompositor::Grades {
    // Built grades by stack key, the most recent last; a few are kept so a
    // timeline switching between two grades does not rebuild either. Shared
    // by the drawers: each grade is baked once.
    std::mutex mutex;
    std::deque<std::pair<std::string, std::shared_ptr<const filters::BakedGrade>>> baked;

    std::shared_ptr<const filters::BakedGrade> at(const GradePlan& plan, double t, filters::WorkerPool* pool) {
        const std::string key = plan.keyAt(t);
        if (key.empty()) return nullptr;
        std::lock_guard lock(mutex);
        for (auto& [k, g] : baked)
            if (k == key) return g;
        auto grade = std::make_shared<const filters::BakedGrade>(
            filters::BakedGrade::fromStack(plan.stackAt(t), filters::BakedGrade::kDefaultGridSize, pool));
        if (baked.size() >= 4) baked.pop_front();
        baked.emplace_back(key, grade);
        return grade;
    }
};

// Files whose pictures a drawer could not convert, for the owner to give up.
struct FrameCompositor::DrawFailures {
    std::mutex mutex;
    std::vector<std::pair<fs::path, std::string>> list;
};

struct FrameCompositor::Drawer::State {
    std::map<std::uint64_t, Conversions> byReader;
    std::uint64_t drawn = 0;
};

// One layer of a frame: chosen and decoded in the first stage, converted and
// drawn in the second.
struct FrameCompositor::Layer {
    MovieReader* reader = nullptr;  // while the frame is prepared; none once given up
    std::uint64_t readerID = 0;     // the reader's, for the drawer's conversions; 0 once given up
    const TrackSegment* media = nullptr;
    double sourceTime = 0;
    NaturalSize natural;
    Affine toCanvas;  // natural pixels to output pixels
    float opacity = 1;
    bool image = false;
    bool tryDirect = false;
    bool steady = false;  // the same size as in the frame before
    media::FramePtr frame;  // the decoded frame, held for the drawing stage
    std::uint64_t serial = 0;
    double frameTime = 0;  // the decoded frame's own time
    std::optional<Picture> picture;
    std::optional<Direct> direct;
    std::string error;
    bool drawFailed = false;
    // Where the reader's file turned out to be cut off, when it has.
    std::optional<double> cutOffAt;
    // The stretch of the file the time shown lies in that decoding went past
    // with nothing in it (damage skipped, a jump in the timestamps): the
    // frame before it is held over it.
    std::optional<media::TrackHole> hole;
    // Its reader found no frame at all for the time (not given up by an
    // interrupt): nothing of the file shows.
    bool nothingDecoded = false;
    // The file the user knows the layer by: the clip's own for a derived
    // file (an SDR copy, an image's still video).
    fs::path named;
};

struct FrameCompositor::Frame {
    double t = 0;
    bool blank = false;  // the composition has no picture
    FrameOptions options;
    CanvasSize size;
    std::vector<Layer> layers;  // back to front
};

FrameCompositor::FrameCompositor(std::shared_ptr<const BuiltComposition> composition, GradePlan grade,
                                 filters::WorkerPool* pool, SourceLimits limits)
    : composition_(std::move(composition)),
      grade_(std::move(grade)),
      pool_(pool ? pool : &filters::WorkerPool::shared()),
      sources_(std::make_unique<Sources>(limits)),
      grades_(std::make_unique<Grades>()),
      drawFailures_(std::make_unique<DrawFailures>()) {}

FrameCompositor::~FrameCompositor() = default;

SourceStatistics FrameCompositor::sourceStatistics() const { return sources_->statistics(); }

void FrameCompositor::setNamesDamageToItsEnd(bool names) { sources_->learnHoleEnds(names); }

CanvasSize FrameCompositor::outputSize(CanvasSize canvas, int maxSide) {
    const int longer = std::max(canvas.width, canvas.height);
    if (maxSide <= 0 || longer <= maxSide) return {std::max(canvas.width, 1), std::max(canvas.height, 1)};
    const double k = static_cast<double>(maxSide) / longer;
    return {std::max(1, static_cast<int>(canvas.width * k)), std::max(1, static_cast<int>(canvas.height * k))};
}

namespace {

double clampedTime(const VideoComposition& vc, double t) {
    if (!std::isfinite(t) || t < 0) t = 0;
    const double end = vc.instructions.back().end.seconds();
    return t >= end ? std::max(0.0, std::nextafter(end, 0.0)) : t;
}

bool sameRequest(const FrameOptions& a, const FrameOptions& b) {
    return a.maxSide == b.maxSide && a.seek == b.seek && a.tolerance == b.tolerance;
}

// Rows [y0, y1) of a directly scaled frame into the output.
void copyDirect(media::RgbaImage& out, const Direct& d, int y0, int y1) {
    if (!d.image) return;  // already there
    const media::RgbaImage& img = *d.image;
    const long long x0 = std::max(0LL, d.x), x1 = std::min<long long>(out.width, d.x + img.width);
    const long long from = std::max<long long>(y0, d.y), to = std::min<long long>(y1, d.y + img.height);
    if (x0 >= x1) return;
    for (long long y = from; y < to; ++y) {
        std::memcpy(out.row(static_cast<int>(y)) + x0 * 4, img.row(static_cast<int>(y - d.y)) + (x0 - d.x) * 4,
                    static_cast<std::size_t>(x1 - x0) * 4);
    }
}

}  // namespace

double FrameCompositor::decodeSpan(double t) const {
    const BuiltComposition& c = *composition_;
    if (!c.videoComposition || c.videoComposition->instructions.empty()) return 0;
    const VideoComposition& vc = *c.videoComposition;
    t = clampedTime(vc, t);
    double span = 0;
    for (const auto& li : vc.instructionAt(t)->layers) {
        const VideoLayer& vl = vc.layers[static_cast<std::size_t>(li.layer)];
        const CompositionTrack* track = c.composition.track(vl.trackID);
        const TrackSegment* media = track ? track->segmentAt(t) : nullptr;
        if (!media || media->empty() || media->kind == SourceKind::stillPicture) continue;
        span = std::max(span, sources_->decodeSpan(media->version(), media->sourceTime(t)));
    }
    return span;
}

FrameCompositor::Frame FrameCompositor::plan(double t, const FrameOptions& options, std::set<const MovieReader*> pinned) {
    const BuiltComposition& c = *composition_;
    const VideoComposition& vc = *c.videoComposition;
    Frame frame;
    frame.t = clampedTime(vc, t);
    frame.options = options;
    frame.size = outputSize(c.canvasSize, options.maxSide);
    const VideoInstruction* instruction = vc.instructionAt(frame.t);
    const Affine toOutput = Affine::scaling(static_cast<double>(frame.size.width) / c.canvasSize.width,
                                            static_cast<double>(frame.size.height) / c.canvasSize.height);
    sources_->beginFrame(frame.t, vc.fps, std::move(pinned));
    for (auto it = instruction->layers.rbegin(); it != instruction->layers.rend(); ++it) {
        const VideoLayer& vl = vc.layers[static_cast<std::size_t>(it->layer)];
        const VideoSeg& seg = vl.segments[static_cast<std::size_t>(it->segment)];
        const CompositionTrack* track = c.composition.track(vl.trackID);
        const TrackSegment* media = track ? track->segmentAt(frame.t) : nullptr;
        if (!media || media->empty()) continue;
        Layer l;
        l.media = media;
        l.sourceTime = media->sourceTime(frame.t);
        l.natural = seg.naturalSize;
        l.image = it->image;
        if (it->opacity) {
            const double span = (instruction->end - instruction->start).seconds();
            const double f = span > 0 ? std::clamp((frame.t - instruction->start.seconds()) / span, 0.0, 1.0) : 0.0;
            l.opacity = static_cast<float>(it->opacity->from + (it->opacity->to - it->opacity->from) * f);
        }
        if (!(l.opacity > 0.001f)) continue;
        l.toCanvas = CompositionBuilder::layerTransform(seg, frame.t, c.canvasSize).then(toOutput);
        const double needed = std::max(std::hypot(l.toCanvas.a, l.toCanvas.b), std::hypot(l.toCanvas.c, l.toCanvas.d));
        l.named = media->kind == SourceKind::source || media->kind == SourceKind::stillPicture
                      ? media->file
                      : seg.clip.sourceURL.filePath().value_or(media->file);
        // A file that cannot be opened (or is no longer the one the
        // composition was built from) leaves its layer out: noted as lost
        // from this time of the movie, so a finished export can say so.
        const auto unreadable = [&] { damage_.note(l.named, frame.t, true, true, sources_->replaced(media->file)); };
        if (media->kind == SourceKind::stillPicture) {
            l.picture = sources_->still(media->version(), l.natural, needed);
            if (!l.picture) {
                unreadable();
                continue;
            }
        } else {
            l.reader = sources_->claim(media->version(), l.sourceTime);
            if (!l.reader) {
                unreadable();
                continue;
            }
            l.readerID = l.reader->id;
            const Affine& m = l.toCanvas;
            l.tryDirect = m.axisAligned() && m.a > 0 && m.d > 0 && l.opacity >= 1;
            l.steady = l.reader->keepsSize(m.a, m.d);
        }
        frame.layers.push_back(std::move(l));
    }
    sources_->endFrame();
    return frame;
}

void FrameCompositor::setFrameCache(std::shared_ptr<FrameCache> cache) {
    ahead_.reset();
    cache_ = std::move(cache);
    sources_->setCaches(cache_, keys_);
}

void FrameCompositor::setKeyFrameCache(std::shared_ptr<KeyFrameCache> cache) {
    ahead_.reset();
    keys_ = std::move(cache);
    sources_->setCaches(cache_, keys_);
}

namespace {

// The cached frame a layer's source shows at `t` for this request, if any.
std::optional<FrameCache::Hit> cachedFrame(FrameCache* cache, const media::FileVersion& file, double t,
                                           const FrameOptions& options) {
    if (!cache) return std::nullopt;
    switch (options.seek) {
    case SeekMode::exact:
        return cache->exact(file, t);
    case SeekMode::tolerant:
        return cache->near(file, t, options.tolerance, options.tolerance);
    case SeekMode::quick:
        break;  // see quickPicture
    }
    return std::nullopt;
}

// A picture for a layer that its reader does not have to seek for.
struct Pick {
    media::FramePtr frame;
    std::uint64_t serial = 0;
    double time = 0;
};

// The stretch of its file a layer's clip shows, in source seconds.
struct SourceSpan {
    double from = 0;
    double to = 0;
    bool holds(double time) const { return time >= from - kEpsilon && time < to; }
};

SourceSpan spanOf(const TrackSegment& segment) {
    const double from = segment.sourceStart.seconds();
    return {from, from + segment.sourceLength.seconds()};
}

// A quick picture of the reader's file for source time t: the nearest of
// the pictures at hand that is no worse than decoding (a cached frame or a
// kept key picture within a second, the kept key picture a seek would start
// from, the frame the reader holds when reading on would pass it or it lies
// no farther than that key picture), else that key picture decoded alone
// beside the reader, which stays where it stands for the tolerant or exact
// render that follows. Only pictures of the stretch the layer's clip shows
// count: the same file may be on the timeline elsewhere (a clip cut in two,
// a piece taken out), and its frames there are another clip's picture.
// Nothing when there is no such picture.
std::optional<Pick> quickPicture(FrameCache* cache, KeyFrameCache* keys, MovieReader& r, double t, SourceSpan span,
                                 const FrameOptions& options) {
    const auto keyAt = r.decoder->keyFrameAtOrBefore(t);
    const double keyDistance = keyAt ? std::abs(*keyAt - t) : std::numeric_limits<double>::infinity();
    std::optional<Pick> best;
    auto consider = [&](std::optional<Pick> p) {
        if (p && p->frame && span.holds(p->time) && (!best || std::abs(p->time - t) < std::abs(best->time - t)))
            best = std::move(p);
    };
    auto fromHit = [](auto hit) -> std::optional<Pick> {
        if (!hit) return std::nullopt;
        return Pick{std::move(hit->frame), hit->serial, hit->time};
    };
    const double before = std::clamp(t - span.from, 0.0, kQuickReach), after = std::clamp(span.to - t, 0.0, kQuickReach);
    if (cache) consider(fromHit(cache->near(r.file, t, before, after)));
    if (keys) {
        consider(fromHit(keys->near(r.file, t, before, after)));
        // An index counts key frames by decoding time, at or a little
        // before their presentation time.
        if (keyAt) consider(fromHit(keys->near(r.file, *keyAt, 0, kKeySlack)));
    }
    if (r.current) {
        const double held = std::abs(r.current->time - t);
        if (r.readsOnTo(t) || held <= options.tolerance + kEpsilon || held <= keyDistance + kEpsilon) {
            media::FramePtr ref(av_frame_clone(r.current->frame.get()));
            if (!ref) throw media::MediaError("out of memory (frame)");
            consider(Pick{std::move(ref), r.serial, r.current->time});
        }
    }
    if (best) return best;
    // The key picture before the clip's start is another clip's.
    if (keyAt && *keyAt + kKeySlack < span.from) return std::nullopt;
    auto key = r.keyPicture(t);
    if (!key || !span.holds(key->time)) return std::nullopt;
    const std::uint64_t serial = serialOf(key->frame.get());
    return Pick{std::move(key->frame), serial, key->time};
}

}  // namespace

void FrameCompositor::decode(Frame& frame) {
    std::vector<Layer*> movies;
    for (auto& l : frame.layers)
        if (l.reader) movies.push_back(&l);
    pool_->parallelFor(static_cast<int>(movies.size()), [&](int k) {
        Layer& l = *movies[static_cast<std::size_t>(k)];
        try {
            // Seeking, not playing: key pictures decoded on the way are kept.
            l.reader->keepKeys = !frame.options.readAhead;
            l.reader->keepFrames = frame.options.keepFrames;
            FrameOptions options = frame.options;
            if (options.seek == SeekMode::quick) {
                const SourceSpan span = spanOf(*l.media);
                if (auto pick = quickPicture(cache_.get(), keys_.get(), *l.reader, l.sourceTime, span, options)) {
                    l.frame = std::move(pick->frame);
                    l.serial = pick->serial;
                    l.frameTime = pick->time;
                    return;
                }
                // Nothing of the clip's own stretch at hand: the frame of
                // that stretch nearest to the time that costs the least
                // decoding.
                options.seek = SeekMode::tolerant;
                options.tolerance = std::max(0.0, std::min(l.sourceTime - span.from, span.to - l.sourceTime));
            } else if (auto hit = cachedFrame(cache_.get(), l.media->version(), l.sourceTime, options)) {
                l.frame = std::move(hit->frame);
                l.serial = hit->serial;
                l.frameTime = hit->time;
                return;
            }
            const bool found = l.reader->frameAt(l.sourceTime, options);
            l.cutOffAt = l.reader->decoder->cutOffAt();
            l.hole = l.reader->decoder->holeAround(l.sourceTime);
            if (!found) {
                l.nothingDecoded = !(options.interrupt && options.interrupt());
                return;
            }
            l.frame.reset(av_frame_clone(l.reader->current->frame.get()));
            if (!l.frame) throw media::MediaError("out of memory (frame)");
            l.serial = l.reader->serial;
            l.frameTime = l.reader->current->time;
            // The first whole picture after broken ones: the hole they
            // widened is known to its very end only now.
            if (!l.hole) l.hole = l.reader->decoder->holeAround(l.frameTime - 1e-6);
        } catch (const media::MediaError& e) {
            l.error = e.what();
        }
    });
}

FrameCompositor::Prepared::Prepared() = default;
FrameCompositor::Prepared::~Prepared() = default;
FrameCompositor::Prepared::Prepared(Prepared&&) noexcept = default;
FrameCompositor::Prepared& FrameCompositor::Prepared::operator=(Prepared&&) noexcept = default;
double FrameCompositor::Prepared::time() const { return frame_ ? frame_->t : 0; }

FrameCompositor::Drawer::Drawer(FrameCompositor& compositor, filters::WorkerPool& pool, int scalerThreads)
    : compositor_(compositor), pool_(pool), scalerThreads_(scalerThreads), state_(std::make_unique<State>()) {}

FrameCompositor::Drawer::~Drawer() = default;

void FrameCompositor::Drawer::draw(Prepared& prepared, media::RgbaImage& out) {
    if (!prepared.frame_) throw std::logic_error("drawing a frame that was not prepared");
    Frame& frame = *prepared.frame_;
    draw(frame, out, false);
    std::vector<std::pair<fs::path, std::string>> failed;
    for (const auto& l : frame.layers)
        if (l.drawFailed) failed.emplace_back(l.media->file, l.error);
    if (failed.empty()) return;
    std::lock_guard lock(compositor_.drawFailures_->mutex);
    auto& list = compositor_.drawFailures_->list;
    list.insert(list.end(), failed.begin(), failed.end());
}

// `scalersByLayer`: render()'s own stage, whose scalers may use slice
// threads (a layer keeping its size gets one per CPU, a zooming one a single
// thread); otherwise every scaler has the drawer's thread count.
void FrameCompositor::Drawer::draw(Frame& frame, media::RgbaImage& out, bool scalersByLayer) {
    const CanvasSize size = frame.size;
    out.resize(size.width, size.height);
    State& state = *state_;
    ++state.drawn;
    if (frame.blank) {
        fillBlack(out, 0, size.height);
        return;
    }
    const GradePlan& plan = compositor_.grade_;
    const std::shared_ptr<const filters::BakedGrade> grade =
        frame.options.grade != GradeMode::none && !plan.empty() ? compositor_.grades_->at(plan, frame.t, compositor_.pool_)
                                                                : nullptr;
    const bool split = grade && frame.options.grade == GradeMode::footageOnly;
    std::vector<std::pair<Layer*, Conversions*>> movies;
    for (auto& l : frame.layers) {
        if (!l.readerID || !l.frame || !l.error.empty()) continue;
        Conversions& c = state.byReader[l.readerID];
        c.lastUse = state.drawn;
        movies.emplace_back(&l, &c);
    }
    pool_.parallelFor(static_cast<int>(movies.size()), [&](int k) {
        Layer& l = *movies[static_cast<std::size_t>(k)].first;
        Conversions& c = *movies[static_cast<std::size_t>(k)].second;
        try {
            const AVFrame* f = l.frame.get();
            if (l.tryDirect) {
                const double kx = l.natural.width / std::max(f->width, 1), ky = l.natural.height / std::max(f->height, 1);
                // Only the first layer drawn may write into the output now:
                // nothing lies under it (an image is drawn after the grade
                // when the footage alone is graded).
                const bool first = &l == &frame.layers.front() && !(split && l.image);
                const int threads = scalersByLayer ? (l.steady ? 0 : 1) : scalerThreads_;
                l.direct = c.scaleDirect(f, l.toCanvas.a * kx, l.toCanvas.tx, l.toCanvas.d * ky, l.toCanvas.ty,
                                         size.width, size.height, first ? &out : nullptr, threads);
                if (l.direct) return;
            }
            const double needed = std::max(std::hypot(l.toCanvas.a, l.toCanvas.b), std::hypot(l.toCanvas.c, l.toCanvas.d));
            l.picture = c.convert(f, l.serial, l.natural, needed, scalersByLayer ? 0 : scalerThreads_);
        } catch (const media::MediaError& e) {
            l.error = e.what();
            l.drawFailed = true;
        }
    });
    // Conversions of readers no longer drawn are let go.
    std::erase_if(state.byReader, [&](const auto& entry) { return entry.second.lastUse + 8 < state.drawn; });

    // A first layer that covers the whole output leaves nothing black.
    bool covered = false;
    if (!frame.layers.empty() && frame.layers.front().direct && !frame.layers.front().direct->image &&
        frame.layers.front().error.empty()) {
        const Direct& d = *frame.layers.front().direct;
        covered = d.x <= 0 && d.y <= 0 && d.x + d.width >= size.width && d.y + d.height >= size.height;
    }
    auto drawOne = [&](const Layer& l, int y0, int y1) {
        if (!l.error.empty()) return;
        if (l.direct) {
            copyDirect(out, *l.direct, y0, y1);
        } else if (l.picture) {
            drawLayer(out, y0, y1, l.picture->image,
                      Affine::scaling(l.picture->toNaturalX, l.picture->toNaturalY).then(l.toCanvas), l.opacity);
        }
    };
    const int bands = std::clamp(size.height / 32, 1, static_cast<int>(pool_.threadCount()) * 4);
    auto inBands = [&](const std::function<void(int, int)>& work) {
        pool_.parallelFor(bands, [&](int b) {
            const int y0 = static_cast<int>(static_cast<long long>(size.height) * b / bands);
            const int y1 = static_cast<int>(static_cast<long long>(size.height) * (b + 1) / bands);
            work(y0, y1);
        });
    };
    inBands([&](int y0, int y1) {
        if (!covered) fillBlack(out, y0, y1);
        for (const auto& l : frame.layers)
            if (!split || !l.image) drawOne(l, y0, y1);
    });
    if (grade) {
        const double before = threadSeconds();
        grade->apply(out.pixels.data(), static_cast<std::size_t>(out.stride()), out.pixels.data(),
                     static_cast<std::size_t>(out.stride()), out.width, out.height, &pool_);
        gradeSeconds_ += threadSeconds() - before;
    }
    if (split) {
        inBands([&](int y0, int y1) {
            for (const auto& l : frame.layers)
                if (l.image) drawOne(l, y0, y1);
        });
    }
}

void FrameCompositor::reportFailures(Frame& frame) {
    for (auto& l : frame.layers) {
        if (l.error.empty()) continue;
        const fs::path file = l.media->file;
        // Frames held by layers of this frame stay valid; the readers go.
        for (auto& other : frame.layers)
            if (other.media && other.media->file == file) {
                other.reader = nullptr;
                other.readerID = 0;
            }
        giveUp(file, l.error);
    }
}

void FrameCompositor::giveUp(const fs::path& file, const std::string& why) {
    if (ahead_)
        for (auto& other : ahead_->layers)
            if (other.media && other.media->file == file) {
                other.reader = nullptr;
                other.readerID = 0;
                other.error = "closed";
            }
    sources_->fail(file, why);
}

void FrameCompositor::takeDrawFailures() {
    std::vector<std::pair<fs::path, std::string>> failed;
    {
        std::lock_guard lock(drawFailures_->mutex);
        failed.swap(drawFailures_->list);
    }
    for (const auto& [file, why] : failed) giveUp(file, why);
}

void FrameCompositor::noteDamage(const Frame& frame) {
    // Times are the movie's, where the user looks: a file cut off shows its
    // last good frame from the time its cut comes to in the clip; one of
    // which nothing decodes, or whose reading failed, shows nothing from now.
    // A frame held over damage inside the file notes the part of the
    // damaged stretch its clip shows.
    for (const auto& l : frame.layers) {
        if (l.cutOffAt && l.frame && l.sourceTime >= *l.cutOffAt - 1e-6) {
            damage_.note(l.named, l.media->timelineTime(*l.cutOffAt), true);
        } else if (!l.frame && (l.nothingDecoded || (!l.error.empty() && !l.drawFailed))) {
            damage_.note(l.named, frame.t, true, true);
        } else if (l.frame && l.hole) {
            const double from = l.media->timelineTime(l.hole->from), to = l.media->timelineTime(l.hole->to);
            if (to - from > media::kShortestHole) damage_.noteStretch(l.named, from, to, true);
        }
    }
}

std::vector<media::DamagedSource> FrameCompositor::damagedSources() const { return damage_.list(); }

std::vector<media::DamagedStretch> FrameCompositor::damagedStretches() const { return damage_.stretches(); }

FrameCompositor::Prepared FrameCompositor::prepare(double t, const FrameOptions& options) {
    takeDrawFailures();
    ahead_.reset();
    const BuiltComposition& c = *composition_;
    Prepared prepared;
    prepared.frame_ = std::make_unique<Frame>();
    Frame& frame = *prepared.frame_;
    FrameOptions o = options;
    o.readAhead = false;
    if (!c.videoComposition || c.videoComposition->instructions.empty()) {
        frame.t = std::isfinite(t) ? std::max(t, 0.0) : 0;
        frame.options = o;
        frame.size = outputSize(c.canvasSize, o.maxSide);
        frame.blank = true;
        return prepared;
    }
    frame = plan(clampedTime(*c.videoComposition, t), o, {});
    decode(frame);
    noteDamage(frame);
    // As render() does after drawing: a file that failed here is given up
    // for later frames, and this frame draws what it has.
    for (auto& l : frame.layers) {
        l.reader = nullptr;
        if (!l.error.empty()) giveUp(l.media->file, l.error);
    }
    return prepared;
}

bool FrameCompositor::render(double t, media::RgbaImage& out, const FrameOptions& options) {
    takeDrawFailures();
    if (!drawer_) drawer_ = std::make_unique<Drawer>(*this, *pool_, 0);
    const BuiltComposition& c = *composition_;
    if (!c.videoComposition || c.videoComposition->instructions.empty()) {
        ahead_.reset();
        lastSpread_ = 0;
        const CanvasSize size = outputSize(c.canvasSize, options.maxSide);
        out.resize(size.width, size.height);
        fillBlack(out, 0, size.height);
        return true;
    }
    Frame frame;
    const double at = clampedTime(*c.videoComposition, t);
    if (ahead_ && ahead_->t == at && sameRequest(ahead_->options, options)) {
        frame = std::move(*ahead_);
        frame.options.grade = options.grade;
    } else {
        ahead_.reset();
        frame = plan(at, options, {});
        decode(frame);
    }
    ahead_.reset();
    if (options.interrupt && options.interrupt()) return false;
    lastSpread_ = 0;
    for (const auto& l : frame.layers)
        if (l.reader && l.frame) lastSpread_ = std::max(lastSpread_, std::abs(l.frameTime - l.sourceTime));

    // While this frame is converted and drawn, the next one is decoded.
    const double next = at + 1.0 / std::max(c.videoComposition->fps, 1);
    std::optional<Frame> following;
    if (options.readAhead && next < c.videoComposition->instructions.back().end.seconds()) {
        std::set<const MovieReader*> pinned;
        for (const auto& l : frame.layers)
            if (l.reader) pinned.insert(l.reader);
        following = plan(next, options, std::move(pinned));
    }
    noteDamage(frame);
    pool_->parallelFor(following ? 2 : 1, [&](int k) {
        if (k == 0) drawer_->draw(frame, out, true);
        else decode(*following);
    });
    if (following) ahead_ = std::make_unique<Frame>(std::move(*following));
    reportFailures(frame);
    if (ahead_) reportFailures(*ahead_);
    return true;
}

}  // namespace brim::composition
