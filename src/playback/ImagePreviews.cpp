#include "playback/ImagePreviews.h"

#include "media/ImageMedia.h"

namespace brim::playback {

namespace fs = std::filesystem;
using models::Url;

ImagePreviews::ImagePreviews(platform::Scheduler& scheduler, Decoder decoder)
    : decoder_(decoder ? std::move(decoder)
                       : Decoder([](const fs::path& path, int maxPixel) {
                             return media::ImageMedia::orientedCGImage(path, maxPixel);
                         })),
      runner_(scheduler, "image previews", 2) {}

ImagePreviews::~ImagePreviews() {
    *alive_ = false;
    runner_.drain();
}

ImagePreviews::Stamp ImagePreviews::stampOf(const Url& url) {
    auto path = url.filePath();
    if (!path) return std::nullopt;
    return media::FileIdentity::of(*path);
}

bool ImagePreviews::current(const Url& url) const {
    auto it = decodedFrom_.find(url);
    return it != decodedFrom_.end() && previewImages.get().contains(url) && it->second == stampOf(url);
}

bool ImagePreviews::knownToFail(const Url& url) const {
    auto it = failures_.find(url);
    return it != failures_.end() && it->second == stampOf(url);
}

void ImagePreviews::submit(const Url& url, std::function<void()> then) {
    ++decodes_;
    const Stamp stamp = stampOf(url);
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
            const bool decoded = image && !image->isNull();
            if (decoded)
                failures_.erase(url);
            else if (!result.cancelled())
                failures_[url] = stamp;
            // It lands unless the preview shown is of this very file, or the
            // file was replaced since (a later decode brings that one).
            const auto shown = decodedFrom_.find(url);
            const bool land = shown == decodedFrom_.end() || !previewImages.get().contains(url) ||
                              (shown->second != stamp && stamp == stampOf(url));
            if (decoded && land) {
                decodedFrom_[url] = stamp;
                previewImages.mutate([&](auto& map) { map[url] = std::move(*image); });
            }
            then();
        });
}

void ImagePreviews::ensurePreviewImage(const Url& url) {
    if (current(url) || inFlight_.contains(url) || knownToFail(url)) return;
    inFlight_.insert(url);
    submit(url, [this, url] { inFlight_.erase(url); });
}

void ImagePreviews::ensurePreviewImages(const models::CowList<models::Track>& rows) {
    for (const auto& row : rows)
        for (const auto& clip : row.clips)
            if (clip.isImage) ensurePreviewImage(clip.sourceURL);
}

void ImagePreviews::loadPreviewImages(const std::vector<models::Clip>& clips, std::function<void()> done) {
    std::set<Url> distinct;
    for (const auto& clip : clips) distinct.insert(clip.sourceURL);
    loadNext(std::make_shared<std::vector<Url>>(distinct.begin(), distinct.end()), 0, std::move(done));
}

void ImagePreviews::loadNext(std::shared_ptr<std::vector<Url>> urls, std::size_t index, std::function<void()> done) {
    while (index < urls->size() && (current((*urls)[index]) || knownToFail((*urls)[index]))) ++index;
    if (index >= urls->size()) {
        if (done) done();
        return;
    }
    submit((*urls)[index], [this, urls, index, done = std::move(done)]() mutable {
        loadNext(urls, index + 1, std::move(done));
    });
}

}  // namespace brim::playback
