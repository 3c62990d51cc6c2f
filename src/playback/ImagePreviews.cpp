/*
 * Decodes previews of image clips on this object's job runner and keeps them in previewImages,
 * with two maps of file identities: one for the file each preview was decoded from and one for
 * files that failed. A URL counts as up to date when either map holds the identity the file has
 * now. ensurePreviewImage starts at most one decode per URL through inFlight_. loadPreviewImages
 * instead chains decodes one at a time through loadNext, each decode's follow-up starting the
 * next. Every completion first checks the shared alive_ flag.
 */
#include "playback/ImagePreviews.h"

#include "media/ImageMedia.h"

namespace brim::playback {

namespace fs = std::filesystem;
using models::Url;

// An empty decoder is replaced by ImageMedia::orientedCGImage; the runner allows two jobs at once.
ImagePreviews::ImagePreviews(platform::Scheduler& scheduler, Decoder decoder)
    : decoder_(decoder ? std::move(decoder)
                       : Decoder([](const fs::path& path, int maxPixel) {
                             return media::ImageMedia::orientedCGImage(path, maxPixel);
                         })),
      runner_(scheduler, "image previews", 2) {}

// The flag is cleared before draining, so any completion that still runs finds it false and
// returns without touching this object.
ImagePreviews::~ImagePreviews() {
    *alive_ = false;
    runner_.drain();
}

// A URL with no file path gets an empty stamp; empty stamps compare equal, so once such a URL
// fails it stays up to date.
ImagePreviews::Stamp ImagePreviews::stampOf(const Url& url) {
    auto path = url.filePath();
    if (!path) return std::nullopt;
    return media::FileIdentity::of(*path);
}

bool ImagePreviews::upToDate(const Url& url, const Stamp& now) const {
    const auto decoded = decodedFrom_.find(url);
    if (decoded != decodedFrom_.end() && decoded->second == now) return true;
    const auto failed = failures_.find(url);
    return failed != failures_.end() && failed->second == now;
}

void ImagePreviews::submit(const Url& url, const Stamp& stamp, std::function<void()> then) {
    // Counts every decode submitted, whatever its outcome.
    ++decodes_;
    std::weak_ptr<bool> alive = alive_;
    runner_.submit(
        "image preview",
        [decoder = decoder_, path = url.filePath()](std::stop_token, const platform::ProgressFn&) {
            return path ? decoder(*path, kMaxPixel) : std::nullopt;
        },
        [this, alive, url, stamp, then = std::move(then)](platform::JobResult<std::optional<QImage>> result) {
            auto living = alive.lock();
            if (!living || !*living) return;
            std::optional<QImage> image;
            if (result.succeeded()) image = std::move(result.value());
            // A decoder result holding a null image counts as a failure.
            const bool decoded = image && !image->isNull();
            // A cancelled decode records no failure, so the next request tries the file again.
            if (decoded)
                failures_.erase(url);
            else if (!result.cancelled())
                failures_[url] = stamp;
            // It lands unless the preview shown is of this very file, or the
            // file was replaced since (a later decode brings that one).
            const auto shown = decodedFrom_.find(url);
            // With no preview yet, the picture always lands. Otherwise it must be of a different
            // file than the one shown and still match the disk: shown A, decoded B, disk now B
            // lands; disk now C does not.
            const bool land = shown == decodedFrom_.end() || (shown->second != stamp && stamp == stampOf(url));
            if (decoded && land) {
                decodedFrom_[url] = stamp;
                previewImages.mutate([&](auto& map) { map[url] = std::move(*image); });
            }
            // Runs on every outcome, so inFlight_ is cleared or the chain moves on.
            then();
        });
}

void ImagePreviews::ensurePreviewImage(const Url& url) {
    if (inFlight_.contains(url)) return;
    const Stamp now = stampOf(url);
    if (upToDate(url, now)) return;
    inFlight_.insert(url);
    submit(url, now, [this, url] { inFlight_.erase(url); });
}

void ImagePreviews::ensurePreviewImages(const models::CowList<models::Track>& rows, Files files) {
    // The set keeps each source URL once, however many clips use it.
    std::set<Url> distinct;
    for (const auto& row : rows)
        for (const auto& clip : row.clips)
            if (clip.isImage) distinct.insert(clip.sourceURL);
    for (const Url& url : distinct) {
        // Taken as known, a file already decoded, failed or being decoded
        // is not looked at: the rows change on every fader step.
        if (files == Files::asKnown &&
            (decodedFrom_.contains(url) || failures_.contains(url) || inFlight_.contains(url)))
            continue;
        ensurePreviewImage(url);
    }
}

void ImagePreviews::loadPreviewImages(const std::vector<models::Clip>& clips, std::function<void()> done) {
    std::set<Url> distinct;
    for (const auto& clip : clips) distinct.insert(clip.sourceURL);
    loadNext(std::make_shared<std::vector<Url>>(distinct.begin(), distinct.end()), 0, std::move(done));
}

// Skips URLs already up to date and submits the first stale one; its follow-up resumes at the next
// index. With [a, b, c] and a current, b is decoded, then loadNext starts at c.
void ImagePreviews::loadNext(std::shared_ptr<std::vector<Url>> urls, std::size_t index, std::function<void()> done) {
    Stamp now;
    for (; index < urls->size(); ++index) {
        now = stampOf((*urls)[index]);
        if (!upToDate((*urls)[index], now)) break;
    }
    if (index >= urls->size()) {
        if (done) done();
        return;
    }
    submit((*urls)[index], now, [this, urls, index, done = std::move(done)]() mutable {
        loadNext(urls, index + 1, std::move(done));
    });
}

}  // namespace brim::playback
