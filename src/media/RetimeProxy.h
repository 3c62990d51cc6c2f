#pragma once
// Retime proxies: for a clip played faster than normal, a video-only
// QuickTime movie (HEVC, tagged BT.709) that already holds the frames the
// sped-up clip shows, one per output frame at a constant rate. The preview
// plays it instead of decoding many source frames per shown frame.
//
// Names come from CacheFiles::retimeProxyPath (the recipe: source or its
// SDR copy, its date, in-point, source span, speed, frame rate), so a proxy
// is found again in any run. One render per proxy file at a time, shared by
// every requester; only the requester that started it can stop it. The
// file is written under its partial name and moved into place whole, with
// the record of the bytes of the clip's file it was made from beside it
// (CacheFiles::standsFor).
//
//   auto path = RetimeProxyCache::shared().proxy(clip, 30, stop, progress);
//   // nothing: failed, cancelled or a clip with no proxy; play the source
#include "models/Clip.h"
#include "platform/JobRunner.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>

namespace brim::media {

// Output frame i shows the first source picture presented at or after
// sourceStart + i × speed ÷ fps − 0.0001 s; when the source runs out first,
// the remaining frames repeat the last picture. Feed the presentation times
// of the decoded pictures in order; each answer is how many output frames
// that picture fills.
class RetimeFrameSelector {
public:
    RetimeFrameSelector(double sourceStart, double speed, int fps, int frames);
    // Output frames the picture presented at `seconds` fills now (0 when it
    // reaches no new target).
    int take(double seconds);
    // Output frames still to fill, after the source ran out: all repeat the
    // last picture taken (when there was one).
    int remaining() const { return frames_ - written_; }
    int written() const { return written_; }
    int frames() const { return frames_; }
    bool full() const { return written_ >= frames_; }
    // The time of the output frame i: exactly i ÷ fps.
    double outputTime(int i) const { return static_cast<double>(i) / fps_; }

private:
    double start_;
    double step_;
    int fps_;
    int frames_;
    int written_ = 0;
};

// The shape of one proxy render, from a clip's numbers. Nothing when a
// number is not finite, the speed is not positive, or the frame rate or the
// frame count is out of range: such a clip gets no proxy.
struct RetimePlan {
    double sourceStart = 0;  // in-point, as the clip has it (the frame rule counts from it)
    double readStart = 0;    // where reading starts: the in-point, at least 0
    double span = 0;         // source seconds read: max(duration × speed, 0.001)
    double speed = 1;
    int fps = 30;
    int frames = 1;          // max(1, round(duration × fps))
};
std::optional<RetimePlan> planRetime(double sourceStart, double duration, double speed, int fps);

class RetimeProxyCache {
public:
    // The frame rate the preview's proxies are made at.
    static constexpr int kPreviewFPS = 30;

    static RetimeProxyCache& shared();

    // The proxy file of a clip at `fps`, whether or not it exists; nothing
    // for a clip that cannot have one (no file path, numbers out of range).
    static std::optional<std::filesystem::path> cacheURL(const models::Clip& clip, int fps);

    // The proxy of `clip` at `fps`: at once when its file exists, else
    // rendered (or the running render of the same file joined). `stop` ends
    // a render this call started (partial file removed, every waiter gets
    // nothing); a joiner's `stop` ends only its own wait. `progress` (any
    // thread) sees min(written ÷ frames, 0.99) while writing and 1.0 once
    // when published; a joiner's is never called.
    std::optional<std::filesystem::path> proxy(const models::Clip& clip, int fps, std::stop_token stop = {},
                                               const platform::ProgressFn& progress = {});

    // Removes "retime-" files whose names the current scheme cannot make
    // (interrupted partial files among them) and every "retime-" file last
    // modified more than 14 days ago.
    static void pruneStale();

    // The render itself, without the sharing: `source` is the file read
    // (the SDR copy when one exists), `target` the final path. For tests.
    static std::optional<std::filesystem::path> render(const std::filesystem::path& source, const RetimePlan& plan,
                                                       const std::filesystem::path& target, std::stop_token stop,
                                                       const platform::ProgressFn& progress);

    // Requests waiting for the running render of `target`. For tests.
    int waiters(const std::filesystem::path& target) const;

    RetimeProxyCache(const RetimeProxyCache&) = delete;
    RetimeProxyCache& operator=(const RetimeProxyCache&) = delete;

private:
    RetimeProxyCache();
    ~RetimeProxyCache();
    struct Flights;
    std::unique_ptr<Flights> flights_;
};

}  // namespace brim::media
