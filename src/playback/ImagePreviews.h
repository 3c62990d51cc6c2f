#pragma once
// Decoded previews of image clips for the canvas: on a timeline with any
// footage or sound the player's composition leaves image clips out, and the
// preview (and the graded frames) draw them from these pictures, keyed by
// the clip's source URL, at most 2048 pixels on the longer side, orientation
// applied, each decoded once off the main thread.
//
// Each preview is remembered with the identity of the file it was decoded
// from (media::FileIdentity): a file replaced on disk is decoded again when
// next asked for, its old preview shown until the new one lands. A file
// that cannot be decoded is remembered with its identity too, so it is not
// decoded again on every request until it changes. Main thread only;
// decodes run on this object's job runner.
#include <QImage>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "editor/Published.h"
#include "media/FileIdentity.h"
#include "models/Clip.h"
#include "models/CowList.h"
#include "models/Track.h"
#include "models/Url.h"
#include "platform/JobRunner.h"

namespace brim::playback {

class ImagePreviews {
public:
    static constexpr int kMaxPixel = 2048;
    // Decodes one picture (any thread); nothing when it cannot.
    using Decoder = std::function<std::optional<QImage>(const std::filesystem::path&, int maxPixel)>;

    // `decoder` empty: ImageMedia::orientedCGImage.
    explicit ImagePreviews(platform::Scheduler& scheduler, Decoder decoder = {});
    ~ImagePreviews();

    // The decoded previews; entries are never removed.
    editor::Published<std::map<models::Url, QImage>> previewImages{nullptr};
    // Files whose ensurePreviewImage decode has started and not reported back.
    const std::set<models::Url>& inFlight() const { return inFlight_; }

    // Starts decoding `url` unless it has a preview of the file as it is
    // now, a decode of its own running, or failed before and has not
    // changed since.
    void ensurePreviewImage(const models::Url& url);
    // ensurePreviewImage for the file of every image clip of the rows, so
    // an opened project or an added image decodes ahead of the playhead.
    // `asKnown` passes over files it has a preview of (or a failure, or a
    // decode running) without looking at them on disk; `lookAgain` checks
    // each file's identity (after a rebuild: a picture replaced on disk).
    enum class Files { asKnown, lookAgain };
    void ensurePreviewImages(const models::CowList<models::Track>& rows, Files files = Files::asKnown);
    // Decodes, one after another, the previews missing (or stale) for the
    // clips' source files and then calls `done` on the main thread. A result
    // lands only while the URL has no preview of that file.
    void loadPreviewImages(const std::vector<models::Clip>& clips, std::function<void()> done);

    // How many decodes have run (each file once unless it changes or fails).
    int decodes() const { return decodes_; }

    void shutdown() { runner_.drain(); }

private:
    using Stamp = std::optional<media::FileIdentity>;
    static Stamp stampOf(const models::Url& url);
    // Whether `url` has a preview of, or failed on, the file as it is `now`.
    bool upToDate(const models::Url& url, const Stamp& now) const;
    // Decodes `url` (the file as it was `stamp`) and shows the picture;
    // `then` runs after, whatever came.
    void submit(const models::Url& url, const Stamp& stamp, std::function<void()> then);
    void loadNext(std::shared_ptr<std::vector<models::Url>> urls, std::size_t index, std::function<void()> done);

    Decoder decoder_;
    std::set<models::Url> inFlight_;
    std::map<models::Url, Stamp> decodedFrom_;  // the file's identity when its preview was decoded
    std::map<models::Url, Stamp> failures_;     // the file's identity when it failed
    int decodes_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    platform::JobRunner runner_;  // last: drained first
};

}  // namespace brim::playback
