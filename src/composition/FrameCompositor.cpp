#include "composition/FrameCompositor.h"

#include "composition/CompositionBuilder.h"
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
#include <cmath>
#include <deque>
#include <map>
#include <set>
#include <vector>

namespace brim::composition {

namespace fs = std::filesystem;

namespace {

// Frame times come from integer timestamps; this absorbs the rounding of
// their conversion to seconds and of the timeline-to-source mapping.
constexpr double kEpsilon = 1e-6;
// Reading on is cheaper than seeking for times this far ahead.
constexpr double kReadOnWindow = 2.0;
// Pictures drawn at less than this share of their pixels are converted at a
// smaller size first, so the bilinear draw never skips source pixels.
constexpr double kPrescaleBelow = 0.75;

bool hasAlpha(const AVFrame* f) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    return d && (d->flags & AV_PIX_FMT_FLAG_ALPHA);
}

}  // namespace

// A picture ready to draw: its pixels and how they map onto the natural size
// the layer's transform expects.
struct Picture {
    SourceImage image;
    double toNaturalX = 1;
    double toNaturalY = 1;
};

class FrameCompositor::Sources {
public:
    explicit Sources(int maxReaders) : maxReaders_(std::max(maxReaders, 1)) {}

    void beginFrame() {
        ++frame_;
        claimed_.clear();
    }

    // The picture of a segment's file at a source time, for a layer that
    // draws a natural pixel at `needed` output pixels (its largest stretch).
    std::optional<Picture> picture(const TrackSegment& seg, double sourceTime, NaturalSize natural, double needed,
                                   const FrameOptions& options) {
        if (failed_.count(seg.file)) return std::nullopt;
        if (seg.kind == SourceKind::stillPicture) return still(seg.file, natural, needed);
        Reader* r = reader(seg.file, sourceTime);
        if (!r) return std::nullopt;
        try {
            if (!r->frameAt(sourceTime, options)) return std::nullopt;
            return r->convert(natural, needed);
        } catch (const media::MediaError& e) {
            fail(seg.file, e.what());
            return std::nullopt;
        }
    }

private:
    struct Reader {
        fs::path file;
        std::unique_ptr<media::VideoDecoder> decoder;
        std::optional<media::DecodedFrame> current;
        std::optional<media::DecodedFrame> ahead;
        bool ended = false;
        std::uint64_t serial = 0;  // changes with `current`
        std::uint64_t lastUse = 0;
        media::FrameConverter converter;
        media::RgbaImage rgba;
        std::uint64_t rgbaSerial = ~std::uint64_t{0};
        int rgbaMaxSide = -1;
        bool rgbaOpaque = true;

        bool readsOnTo(double t) const {
            return current && current->time <= t + kEpsilon && t - current->time < kReadOnWindow;
        }

        bool frameAt(double t, const FrameOptions& options) {
            if (options.seek == SeekMode::tolerant && current && std::abs(current->time - t) <= options.tolerance + kEpsilon)
                return true;
            if (readsOnTo(t)) {
                // On screen at t: the last frame presented at or before it.
                for (;;) {
                    if (!ahead && !ended) {
                        ahead = decoder->next();
                        if (!ahead) ended = true;
                    }
                    if (!ahead || ahead->time > t + kEpsilon) break;
                    current = std::move(ahead);
                    ahead.reset();
                    ++serial;
                    if (options.seek == SeekMode::tolerant && t - current->time <= options.tolerance) break;
                }
                return true;
            }
            ahead.reset();
            ended = false;
            current = options.seek == SeekMode::tolerant
                          ? decoder->seekTolerant(t, options.tolerance, options.tolerance)
                          : decoder->seekExact(t);
            ++serial;
            return current.has_value();
        }

        std::optional<Picture> convert(NaturalSize natural, double needed) {
            const AVFrame* f = current->frame.get();
            const int longer = std::max(f->width, f->height);
            int maxSide = 0;
            if (needed > 0 && needed < kPrescaleBelow) {
                // Natural pixels relate to the frame's by the size ratio.
                const double perFramePixel = needed * std::max(natural.width / std::max(f->width, 1),
                                                               natural.height / std::max(f->height, 1));
                const int side = static_cast<int>(std::ceil(longer * perFramePixel)) + 2;
                if (side < longer) maxSide = std::max(side, 2);
            }
            if (rgbaSerial != serial || rgbaMaxSide != maxSide) {
                converter.toRgba(f, 0, rgba, maxSide);
                rgbaOpaque = !hasAlpha(f);
                if (!rgbaOpaque) premultiply(rgba.pixels.data(), rgba.stride(), rgba.width, rgba.height);
                rgbaSerial = serial;
                rgbaMaxSide = maxSide;
            }
            Picture p;
            p.image = {rgba.pixels.data(), rgba.stride(), rgba.width, rgba.height, rgbaOpaque};
            p.toNaturalX = natural.width / rgba.width;
            p.toNaturalY = natural.height / rgba.height;
            return p;
        }
    };

    struct Still {
        std::vector<QImage> levels;  // premultiplied RGBA8, each half the one before
        bool opaque = true;
    };

    Reader* reader(const fs::path& file, double t) {
        Reader* best = nullptr;
        Reader* any = nullptr;
        for (auto& r : readers_) {
            if (r->file != file || claimed_.count(r.get())) continue;
            if (r->readsOnTo(t) && (!best || r->current->time > best->current->time)) best = r.get();
            if (!any || r->lastUse > any->lastUse) any = r.get();
        }
        // A file shown by two layers at once gets a second reader rather than
        // seeking one back and forth.
        Reader* chosen = best ? best : any;
        if (!chosen) {
            try {
                auto r = std::make_unique<Reader>();
                r->file = file;
                r->decoder = std::make_unique<media::VideoDecoder>(file);
                if (static_cast<int>(readers_.size()) >= maxReaders_) evict();
                readers_.push_back(std::move(r));
                chosen = readers_.back().get();
            } catch (const media::MediaError& e) {
                fail(file, e.what());
                return nullptr;
            }
        }
        claimed_.insert(chosen);
        chosen->lastUse = frame_;
        return chosen;
    }

    void evict() {
        auto victim = readers_.end();
        for (auto it = readers_.begin(); it != readers_.end(); ++it) {
            if (claimed_.count(it->get())) continue;
            if (victim == readers_.end() || (*it)->lastUse < (*victim)->lastUse) victim = it;
        }
        if (victim != readers_.end()) readers_.erase(victim);
    }

    std::optional<Picture> still(const fs::path& file, NaturalSize natural, double needed) {
        auto it = stills_.find(file);
        if (it == stills_.end()) {
            auto decoded = media::ImageMedia::orientedCGImage(file, 3840);
            if (!decoded || decoded->isNull()) {
                fail(file, "the picture cannot be decoded");
                return std::nullopt;
            }
            Still s;
            s.opaque = !decoded->hasAlphaChannel();
            s.levels.push_back(decoded->convertToFormat(QImage::Format_RGBA8888_Premultiplied));
            it = stills_.emplace(file, std::move(s)).first;
        }
        Still& s = it->second;
        // The smallest level still at least as large as drawn.
        const double drawnWidth = natural.width * needed;
        std::size_t level = 0;
        for (;;) {
            const QImage& l = s.levels[level];
            if (l.width() / 2 < drawnWidth || l.width() < 4 || l.height() < 4) break;
            if (level + 1 == s.levels.size())
                s.levels.push_back(l.scaled(l.width() / 2, l.height() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            ++level;
        }
        const QImage& img = s.levels[level];
        Picture p;
        p.image = {img.constBits(), static_cast<std::ptrdiff_t>(img.bytesPerLine()), img.width(), img.height(), s.opaque};
        p.toNaturalX = natural.width / img.width();
        p.toNaturalY = natural.height / img.height();
        return p;
    }

    void fail(const fs::path& file, const std::string& why) {
        if (failed_.insert(file).second) platform::log("could not show " + file.filename().string() + ": " + why);
        readers_.erase(std::remove_if(readers_.begin(), readers_.end(), [&](const auto& r) { return r->file == file; }),
                       readers_.end());
    }

    int maxReaders_;
    std::uint64_t frame_ = 0;
    std::vector<std::unique_ptr<Reader>> readers_;
    std::set<const Reader*> claimed_;
    std::map<fs::path, Still> stills_;
    std::set<fs::path> failed_;
};

struct FrameCompositor::Grades {
    // Built grades by stack key, the most recent last; a few are kept so a
    // timeline switching between two grades does not rebuild either.
    std::deque<std::pair<std::string, std::shared_ptr<filters::BakedGrade>>> baked;

    const filters::BakedGrade* at(const GradePlan& plan, double t, filters::WorkerPool* pool) {
        const std::string key = plan.keyAt(t);
        if (key.empty()) return nullptr;
        for (auto& [k, g] : baked)
            if (k == key) return g.get();
        auto grade = std::make_shared<filters::BakedGrade>(filters::BakedGrade::fromStack(plan.stackAt(t),
                                                                                       filters::BakedGrade::kDefaultGridSize, pool));
        if (baked.size() >= 4) baked.pop_front();
        baked.emplace_back(key, grade);
        return grade.get();
    }
};

FrameCompositor::FrameCompositor(std::shared_ptr<const BuiltComposition> composition, GradePlan grade,
                                 filters::WorkerPool* pool, int maxReaders)
    : composition_(std::move(composition)),
      grade_(std::move(grade)),
      pool_(pool ? pool : &filters::WorkerPool::shared()),
      sources_(std::make_unique<Sources>(maxReaders)),
      grades_(std::make_unique<Grades>()) {}

FrameCompositor::~FrameCompositor() = default;

CanvasSize FrameCompositor::outputSize(CanvasSize canvas, int maxSide) {
    const int longer = std::max(canvas.width, canvas.height);
    if (maxSide <= 0 || longer <= maxSide) return {std::max(canvas.width, 1), std::max(canvas.height, 1)};
    const double k = static_cast<double>(maxSide) / longer;
    return {std::max(1, static_cast<int>(canvas.width * k)), std::max(1, static_cast<int>(canvas.height * k))};
}

namespace {
struct DrawLayer {
    Picture picture;
    Affine toCanvas;
    float opacity = 1;
    bool image = false;
};
}  // namespace

bool FrameCompositor::render(double t, media::RgbaImage& out, const FrameOptions& options) {
    const BuiltComposition& c = *composition_;
    const CanvasSize size = outputSize(c.canvasSize, options.maxSide);
    out.resize(size.width, size.height);
    const int bands = std::clamp(size.height / 32, 1, static_cast<int>(pool_->threadCount()) * 4);
    auto inBands = [&](const std::function<void(int, int)>& work) {
        pool_->parallelFor(bands, [&](int b) {
            const int y0 = static_cast<int>(static_cast<long long>(size.height) * b / bands);
            const int y1 = static_cast<int>(static_cast<long long>(size.height) * (b + 1) / bands);
            work(y0, y1);
        });
    };

    if (!c.videoComposition || c.videoComposition->instructions.empty()) {
        inBands([&](int y0, int y1) { fillBlack(out, y0, y1); });
        return false;
    }
    const VideoComposition& vc = *c.videoComposition;
    if (!std::isfinite(t) || t < 0) t = 0;
    const double end = vc.instructions.back().end.seconds();
    if (t >= end) t = std::max(0.0, std::nextafter(end, 0.0));
    const VideoInstruction* instruction = vc.instructionAt(t);

    const Affine toOutput = Affine::scaling(static_cast<double>(size.width) / c.canvasSize.width,
                                            static_cast<double>(size.height) / c.canvasSize.height);
    sources_->beginFrame();
    std::vector<DrawLayer> layers;  // back to front
    for (auto it = instruction->layers.rbegin(); it != instruction->layers.rend(); ++it) {
        const VideoLayer& layer = vc.layers[static_cast<std::size_t>(it->layer)];
        const VideoSeg& seg = layer.segments[static_cast<std::size_t>(it->segment)];
        const CompositionTrack* track = c.composition.track(layer.trackID);
        const TrackSegment* media = track ? track->segmentAt(t) : nullptr;
        if (!media || media->empty()) continue;
        float opacity = 1;
        if (it->opacity) {
            const double span = (instruction->end - instruction->start).seconds();
            const double f = span > 0 ? std::clamp((t - instruction->start.seconds()) / span, 0.0, 1.0) : 0.0;
            opacity = static_cast<float>(it->opacity->from + (it->opacity->to - it->opacity->from) * f);
        }
        if (!(opacity > 0.001f)) continue;
        const Affine toCanvas = CompositionBuilder::layerTransform(seg, t, c.canvasSize).then(toOutput);
        const double needed = std::max(std::hypot(toCanvas.a, toCanvas.b), std::hypot(toCanvas.c, toCanvas.d));
        auto picture = sources_->picture(*media, media->sourceTime(t), seg.naturalSize, needed, options);
        if (!picture) continue;
        DrawLayer d;
        d.picture = *picture;
        d.toCanvas = Affine::scaling(picture->toNaturalX, picture->toNaturalY).then(toCanvas);
        d.opacity = opacity;
        d.image = it->image;
        layers.push_back(d);
    }

    const filters::BakedGrade* grade =
        options.grade != GradeMode::none && !grade_.empty() ? grades_->at(grade_, t, pool_) : nullptr;
    const bool split = grade && options.grade == GradeMode::footageOnly;
    inBands([&](int y0, int y1) {
        fillBlack(out, y0, y1);
        for (const auto& l : layers)
            if (!split || !l.image) drawLayer(out, y0, y1, l.picture.image, l.toCanvas, l.opacity);
    });
    if (grade) {
        grade->apply(out.pixels.data(), static_cast<std::size_t>(out.stride()), out.pixels.data(),
                     static_cast<std::size_t>(out.stride()), out.width, out.height, pool_);
    }
    if (split) {
        inBands([&](int y0, int y1) {
            for (const auto& l : layers)
                if (l.image) drawLayer(out, y0, y1, l.picture.image, l.toCanvas, l.opacity);
        });
    }
    return true;
}

}  // namespace brim::composition
