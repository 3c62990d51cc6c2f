#include "media/RetimeProxy.h"

#include "media/CacheFiles.h"
#include "media/DerivedFile.h"
#include "media/MediaWriter.h"
#include "media/SingleFlight.h"
#include "media/VideoDecoder.h"
#include "platform/Log.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

namespace brim::media {

namespace fs = std::filesystem;

RetimeFrameSelector::RetimeFrameSelector(double sourceStart, double speed, int fps, int frames)
    : start_(sourceStart), step_(speed / fps), fps_(fps), frames_(frames) {}

int RetimeFrameSelector::take(double seconds) {
    int filled = 0;
    // 0.1 ms of slack: a picture stamped a rounding error before its target
    // still counts as reaching it.
    while (written_ < frames_ && seconds >= (step_ * written_ + start_) - 0.0001) {
        ++written_;
        ++filled;
    }
    return filled;
}

std::optional<RetimePlan> planRetime(double sourceStart, double duration, double speed, int fps) {
    if (!std::isfinite(sourceStart) || !std::isfinite(duration) || !std::isfinite(speed)) return std::nullopt;
    if (!(speed > 0)) return std::nullopt;
    // Output frame i is stamped i × 100 on a time scale of fps × 100: both
    // must fit a signed 32-bit number.
    constexpr double kMaxScale = std::numeric_limits<int32_t>::max();
    if (fps < 1 || fps > kMaxScale / 100) return std::nullopt;
    const double count = std::round(duration * fps);
    if (!std::isfinite(count) || count * 100 > kMaxScale) return std::nullopt;
    const double span = duration * speed;
    // The name rounds thousandths of these to whole numbers.
    for (double v : {sourceStart, span, speed})
        if (!(std::abs(v * 1000) <= 9.0e15)) return std::nullopt;
    RetimePlan plan;
    plan.sourceStart = sourceStart;
    plan.readStart = std::max(sourceStart, 0.0);
    plan.span = std::max(span, 0.001);
    plan.speed = speed;
    plan.fps = fps;
    plan.frames = std::max(1, static_cast<int>(count));
    return plan;
}

struct RetimeProxyCache::Flights {
    SingleFlight<fs::path> flight;
};

RetimeProxyCache::RetimeProxyCache() : flights_(std::make_unique<Flights>()) {}
RetimeProxyCache::~RetimeProxyCache() = default;

RetimeProxyCache& RetimeProxyCache::shared() {
    static auto* instance = new RetimeProxyCache();  // never destroyed: renders may outlive static teardown
    return *instance;
}

std::optional<fs::path> RetimeProxyCache::cacheURL(const models::Clip& clip, int fps) {
    const auto source = clip.sourceURL.filePath();
    if (!source) return std::nullopt;
    if (!planRetime(clip.sourceStart, clip.duration, clip.speed, fps)) return std::nullopt;
    return CacheFiles::retimeProxyPath(*source, clip.sourceStart, clip.duration, clip.speed, fps);
}

std::optional<fs::path> RetimeProxyCache::proxy(const models::Clip& clip, int fps, std::stop_token stop,
                                                const platform::ProgressFn& progress) {
    const auto target = cacheURL(clip, fps);
    if (!target) return std::nullopt;
    // A proxy serves only the bytes of the clip's file its record names (it
    // is made from the SDR copy, when one stands for them, or the file).
    const fs::path original = *clip.sourceURL.filePath();
    if (CacheFiles::standsFor(*target, FileVersion::checked(original))) return target;
    const auto plan = planRetime(clip.sourceStart, clip.duration, clip.speed, fps);
    auto outcome = flights_->flight.run(target->string(), stop, [&]() -> std::optional<fs::path> {
        // A render that ended between the look above and this one left its file.
        const FileVersion from = FileVersion::checked(original);
        if (CacheFiles::standsFor(*target, from)) return *target;
        CacheFiles::forget(*target);
        return CacheFiles::recordMadeFrom(
            render(CacheFiles::retimeProxySource(original), *plan, *target, stop, progress), from,
            "the retime proxy");
    });
    return outcome.value;
}

int RetimeProxyCache::waiters(const fs::path& target) const { return flights_->flight.waiters(target.string()); }

std::optional<fs::path> RetimeProxyCache::render(const fs::path& source, const RetimePlan& plan, const fs::path& target,
                                                 std::stop_token stop, const platform::ProgressFn& progress) {
    const std::string name = source.filename().string();
    std::error_code ignored;
    fs::remove(CacheFiles::partialPath(target), ignored);

    std::unique_ptr<VideoDecoder> decoder;
    try {
        InputFile probe(source);
        if (probe.videoTracks().empty()) return std::nullopt;  // nothing to show: no proxy, no message
        decoder = std::make_unique<VideoDecoder>(source);
    } catch (const std::exception& e) {
        platform::log("retime proxy failed for " + name + ": " + e.what());
        return std::nullopt;
    }

    // HEVC in 4:2:0 takes even sides only: an odd side loses one pixel (the
    // picture is squeezed by less than a pixel).
    VideoSettings video;
    video.codec = VideoCodec::HEVC;
    video.width = std::max(2, decoder->displayWidth() & ~1);
    video.height = std::max(2, decoder->displayHeight() & ~1);
    video.frameRate = AVRational{plan.fps, 1};
    video.timeBase = AVRational{1, plan.fps * 100};
    video.preset = "veryfast";  // a preview file: speed over size

    std::unique_ptr<MediaWriter> writer;
    try {
        writer = std::make_unique<MediaWriter>(target, video, std::nullopt, WriterOptions{Container::QuickTime});
    } catch (const std::exception& e) {
        platform::log("retime proxy failed for " + name + ": " + e.what());
        return std::nullopt;
    }

    RetimeFrameSelector select(plan.sourceStart, plan.speed, plan.fps, plan.frames);
    const double readEnd = plan.readStart + plan.span;
    RgbaImage picture;
    bool havePicture = false;
    std::optional<DecodedFrame> unused;  // the last picture read that reached no target, not converted
    bool writing = false;                // tells a write failure from a read failure
    try {
        std::optional<DecodedFrame> frame = decoder->seekExact(plan.readStart);
        bool first = true;
        for (;;) {
            if (stop.stop_requested()) {
                writer->abort();
                return std::nullopt;
            }
            if (select.full() || !frame) break;
            // Reading covers [readStart, readStart + span): the picture on
            // screen at the start, and those presented before the end.
            if (!first && frame->time >= readEnd) break;
            first = false;
            const int from = select.written();
            const int count = select.take(frame->time);
            if (count > 0) {
                decoder->toRgba(*frame, picture);
                havePicture = true;
                unused.reset();
                writing = true;
                for (int i = 0; i < count; ++i) writer->writeVideo(picture, select.outputTime(from + i));
                writing = false;
                if (progress) progress(std::min(static_cast<double>(select.written()) / select.frames(), 0.99));
            } else {
                unused = std::move(frame);
            }
            frame = decoder->next();
        }
        // The source ran out first: the remaining frames repeat its last picture.
        if (unused) {
            decoder->toRgba(*unused, picture);
            havePicture = true;
        }
        if (havePicture) {
            writing = true;
            while (!select.full()) {
                const int i = select.written();
                select.take(std::numeric_limits<double>::infinity());
                for (int k = i; k < select.written(); ++k) writer->writeVideo(picture, select.outputTime(k));
            }
        }
    } catch (const std::exception& e) {
        platform::log(std::string("retime proxy ") + (writing ? "write" : "read") + " failed for " + name + ": " +
                      e.what());
        writer->abort();
        return std::nullopt;
    }

    // The source may give no picture in the range.
    return publishDerivedFile(*writer, select.written() > 0 && havePicture,
                              "retime proxy write failed for " + name + ": no picture to write", "retime proxy", name,
                              progress);
}

void RetimeProxyCache::pruneStale() {
    const fs::path folder = CacheFiles::retimeFolder();
    CacheFiles::pruneUnreachable(folder, "retime-");
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    const auto cutoff = fs::file_time_type::clock::now() - std::chrono::seconds(1'209'600);  // 14 days
    for (const auto& entry : it) {
        if (entry.path().filename().string().rfind("retime-", 0) != 0) continue;
        std::error_code timeError;
        const auto written = fs::last_write_time(entry.path(), timeError);
        if (timeError) continue;
        std::error_code ignored;
        if (written < cutoff) fs::remove(entry.path(), ignored);
    }
}

}  // namespace brim::media
