/*
 * Probes files into media items. The kind of a file comes from its extension alone. Images are
 * read through ImageMedia, while video and sound are opened as an InputFile for their tracks,
 * length and colour tags. The InputFile is closed before a separate VideoDecoder decodes the
 * thumbnail frame. The colour tests decide whether a video track counts as HDR and whether it
 * needs an SDR copy.
 */
#include "media/MediaLoader.h"

#include "media/FileNames.h"
#include "media/FileEnds.h"
#include "media/ImageMedia.h"
#include "media/StreamDecoder.h"
#include "media/VideoDecoder.h"
#include "platform/Folders.h"
#include "platform/Log.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace brim::media::MediaLoader {

namespace fs = std::filesystem;

// These are lower-case, matched against the lower-cased extension; a function-local static is
// built once, even with several threads calling.
const std::set<std::string>& videoExtensions() {
    static const std::set<std::string> kExtensions{"mov", "mp4", "m4v", "avi", "mkv"};
    return kExtensions;
}

const std::set<std::string>& audioExtensions() {
    static const std::set<std::string> kExtensions{"mp3", "m4a", "wav", "aac", "aiff", "caf", "flac"};
    return kExtensions;
}

// An extension is checked against video, then audio, then image, and the first match wins:
// "clip.MOV" gives "mov", which is video.
std::optional<MediaKind> kind(const fs::path& path) {
    const std::string ext = lowerCaseExtension(path);
    if (ext.empty()) return std::nullopt;
    if (videoExtensions().count(ext)) return MediaKind::video;
    if (audioExtensions().count(ext)) return MediaKind::audio;
    if (ImageMedia::imageExtensions().count(ext)) return MediaKind::image;
    return std::nullopt;
}

platform::FilePanel importPanel() {
    const std::vector<std::string> movies(videoExtensions().begin(), videoExtensions().end());
    const std::vector<std::string> sounds(audioExtensions().begin(), audioExtensions().end());
    const auto& images = ImageMedia::imageExtensions();
    const std::vector<std::string> pictures(images.begin(), images.end());
    // The combined list comes first, then each kind on its own; movies and sounds are in
    // alphabetical order, since they come from std::set.
    std::vector<std::string> all = movies;
    all.insert(all.end(), sounds.begin(), sounds.end());
    all.insert(all.end(), pictures.begin(), pictures.end());
    platform::FilePanel panel;
    panel.title = "Import Media";
    panel.types = {{"Movies, sound and pictures", all}, {"Movies", movies}, {"Sound", sounds}, {"Pictures", pictures}};
    panel.folder = platform::standardFolders().videos;
    return panel;
}

namespace {
bool tagged(AVColorTransferCharacteristic t) {
    // The unspecified value and both reserved values count as no tag.
    return t != AVCOL_TRC_UNSPECIFIED && t != AVCOL_TRC_RESERVED && t != AVCOL_TRC_RESERVED0;
}
bool tagged(AVColorPrimaries p) {
    return p != AVCOL_PRI_UNSPECIFIED && p != AVCOL_PRI_RESERVED && p != AVCOL_PRI_RESERVED0;
}
}  // namespace

bool isBT709Transfer(AVColorTransferCharacteristic transfer) {
    // BT.601 (SMPTE 170M) uses the very same curve as BT.709 and is reported
    // as BT.709 by other media frameworks too.
    return transfer == AVCOL_TRC_BT709 || transfer == AVCOL_TRC_SMPTE170M;
}

bool isBT709Primaries(AVColorPrimaries primaries) { return primaries == AVCOL_PRI_BT709; }

// The transfer is HLG (ARIB STD-B67) or PQ (SMPTE 2084), or the primaries are BT.2020 whatever the
// transfer is.
bool isHDR(const ColourTags& tags) {
    if (tags.transfer == AVCOL_TRC_ARIB_STD_B67 || tags.transfer == AVCOL_TRC_SMPTE2084) return true;
    return tags.primaries == AVCOL_PRI_BT2020;
}

// Only HDR tracks or tagged values other than BT.709 need a copy: an all-unspecified track does
// not, while P3 primaries do. Matrix and range are not looked at.
bool needsSDRCopy(const ColourTags& tags) {
    if (isHDR(tags)) return true;
    if (tagged(tags.primaries) && !isBT709Primaries(tags.primaries)) return true;
    if (tagged(tags.transfer) && !isBT709Transfer(tags.transfer)) return true;
    return false;
}

std::optional<QImage> generateThumbnail(const fs::path& path, double seconds) {
    try {
        VideoDecoder decoder(path);
        // NaN, infinite and negative times all become 0, and a seek that finds no frame gives no
        // thumbnail.
        auto frame = decoder.seekExact(std::isfinite(seconds) && seconds > 0 ? seconds : 0.0);
        if (!frame) return std::nullopt;
        RgbaImage rgba;
        decoder.toRgba(*frame, rgba, 320);
        // This QImage only wraps rgba's buffer without copying it, so copy() is needed before rgba
        // is freed on return.
        QImage view(rgba.pixels.data(), rgba.width, rgba.height, rgba.stride(), QImage::Format_RGBA8888);
        return view.copy();
    } catch (const MediaError&) {
        return std::nullopt;
    }
}

std::shared_ptr<MediaItem> missing(const fs::path& path) {
    const MediaKind k = kind(path).value_or(MediaKind::video);
    // The item has length 0, an empty size, rate 30 and no sound; markMissing does not notify, and
    // nothing observes it yet.
    auto item = std::make_shared<MediaItem>(path, k, 0.0, PixelSize{}, 30.0f, false);
    item->markMissing();
    return item;
}

std::shared_ptr<MediaItem> load(const fs::path& path) {
    const auto k = kind(path);
    if (!k) return nullptr;
    // Taken before reading: a file changed while it is read is probed
    // again the next time the editor looks.
    const FileVersion version = FileVersion::checked(path);
    const auto& identity = version.identity;

    if (*k == MediaKind::image) {
        auto full = ImageMedia::orientedCGImage(path);
        // An unreadable image gives nothing without a log line.
        if (!full) return nullptr;
        auto item = std::make_shared<MediaItem>(
            path, MediaKind::image, 5.0,
            PixelSize{static_cast<double>(full->width()), static_cast<double>(full->height())}, 30.0f, false);
        item->setIdentity(identity);
        item->setBytes(version.bytes);
        auto small = ImageMedia::orientedCGImage(path, 320);
        // The full picture is the thumbnail when the 320-pixel read fails.
        item->setThumbnail(small ? std::move(small) : std::move(full));
        return item;
    }

    // The item is made before opening so that identity and bytes are recorded; on failure it is
    // dropped.
    auto item = std::make_shared<MediaItem>(path, *k, 0.0, PixelSize{}, 30.0f, false);
    item->setIdentity(identity);
    item->setBytes(version.bytes);
    // The message is passed on as text, never as a format.
    const auto failed = [&](const std::string& why) {
        platform::log("failed to load media " + path.filename().string() + ": " + why);
        // Returns nullptr so that each failure can end load with `return failed(...)`.
        return nullptr;
    };
    std::unique_ptr<InputFile> file;
    try {
        file = std::make_unique<InputFile>(path);
    } catch (const MediaError& e) {
        return failed(e.what());
    }
    const bool hasVideo = !file->videoTracks().empty();
    if (!file->audioTracks().empty()) {
        // Sound counts only when the decoders can open it; a header can claim
        // what no decoder takes (a WAV of 60,000 channels).
        try {
            openDecoder(file->stream(file->audioTracks().front().streamIndex));
            item->setHasAudio(true);
        } catch (const MediaError& e) {
            // A video file whose sound fails still loads, without sound: a .mov with undecodable
            // audio gives an item with hasAudio false.
            if (*k == MediaKind::audio || !hasVideo) return failed(e.what());
        }
    }
    const double duration = fileEnds(*file, version).length;
    // A non-finite length such as NaN is stored as 0.
    item->setDuration(std::isfinite(duration) ? duration : 0.0);
    if (*k == MediaKind::audio) return item;

    // A video-kind file without a video track keeps an empty size and rate 30; a track that gives
    // no rate sets 0.
    if (hasVideo) {
        const VideoTrack& track = file->videoTracks().front();
        // The sides swap for 90 or 270 degrees: 1920 × 1080 coded at 90 shows 1080 × 1920.
        item->setNaturalSize({static_cast<double>(track.displayWidth()), static_cast<double>(track.displayHeight())});
        item->setFrameRate(static_cast<float>(track.frameRate));
        item->setIsHDR(isHDR(track.colour));
        item->setNeedsSDRCopy(needsSDRCopy(track.colour));
    }
    // This closes the file before generateThumbnail opens its own decoder on it.
    file.reset();
    // Without a video track there is no picture to take.
    if (hasVideo) item->setThumbnail(generateThumbnail(path, std::min(item->duration() * 0.5, 0.2)));
    return item;
}

}  // namespace brim::media::MediaLoader
