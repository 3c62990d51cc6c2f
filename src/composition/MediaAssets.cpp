#include "composition/AssetProvider.h"

#include "media/CacheFiles.h"
#include "media/FFmpeg.h"
#include "media/FileNames.h"
#include "media/FileEnds.h"
#include "media/ImageMedia.h"
#include "media/VersionMemo.h"
#include "media/InputFile.h"
#include "platform/JobRunner.h"
#include "platform/ReadFile.h"

#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>
#include <QString>

#include <algorithm>
#include <cmath>

namespace brim::composition {

namespace fs = std::filesystem;

Affine displayTransform(int rotation, double w, double h) {
    switch (((rotation % 360) + 360) % 360) {
    case 90: return {0, 1, -1, 0, h, 0};    // (x, y) -> (h - y, x)
    case 180: return {-1, 0, 0, -1, w, h};  // (x, y) -> (w - x, h - y)
    case 270: return {0, -1, 1, 0, 0, w};   // (x, y) -> (y, w - x)
    default: return {};
    }
}

NaturalSize MediaAssets::stillVideoSize(int width, int height) {
    int w = width, h = height;
    const int longer = std::max(w, h);
    if (longer > 3840) {
        const double k = 3840.0 / longer;
        w = std::max(1, static_cast<int>(std::lround(w * k)));
        h = std::max(1, static_cast<int>(std::lround(h * k)));
    }
    return {static_cast<double>(w - w % 2), static_cast<double>(h - h % 2)};
}

namespace {

bool isImageFile(const fs::path& file) {
    return media::ImageMedia::imageExtensions().count(media::lowerCaseExtension(file)) > 0;
}

// The upright pixel size of a picture, from its header where the reader
// knows it (a quarter turn from its orientation swaps the sides), else
// from a decode.
std::optional<std::pair<int, int>> imageSize(const fs::path& file) {
    if (!platform::isRegularFile(file)) return std::nullopt;
    QImageReader reader(QFile::decodeName(QByteArray::fromStdString(file.native())));
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (size.isValid() && !size.isEmpty()) {
        if (reader.transformation() & QImageIOHandler::TransformationRotate90) size.transpose();
        return std::pair{size.width(), size.height()};
    }
    if (auto image = media::ImageMedia::orientedCGImage(file, 3840)) return std::pair{image->width(), image->height()};
    return std::nullopt;
}

bool isFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

}  // namespace

// Probes outlive one build: opening a movie reads its stream headers and
// decodes a few pictures, and a picture's size may take a decode, tens of
// milliseconds each that every edit's rebuild would spend again before the
// preview could show the edit. A file is probed again once it holds other
// bytes (written over in place, or replaced, whatever its times say); one
// whose identity alone moved on (touched, its rights changed, the same bytes
// copied over it) keeps its probe.
media::VersionMemo<MediaAssets::Probe>& MediaAssets::memo() {
    static media::VersionMemo<Probe> memo;
    return memo;
}

const MediaAssets::Probe& MediaAssets::probe(const fs::path& file) {
    if (auto it = probes_.find(file); it != probes_.end()) return it->second;
    const media::FileVersion version = media::FileVersion::checked(file);
    if (auto known = memo().find(version)) return probes_.emplace(file, std::move(*known)).first->second;
    Probe p = probeFile(file, version);
    // Remembered only when the file stayed the same throughout and the read
    // was not stopped with its job (a preview rebuild overtaken by a newer
    // one, a cancelled export): a stopped read found nothing because it read
    // nothing, and remembered, the file would show no picture and no sound
    // in every later build until it changed.
    memo().keep(version, p);
    return probes_.emplace(file, std::move(p)).first->second;
}

MediaAssets::Probe MediaAssets::probeFile(const fs::path& file, const media::FileVersion& version) {
    Probe p;
    p.version = version;
    if (isImageFile(file)) {
        if (auto size = imageSize(file); size && size->first >= 2 && size->second >= 2) {
            VideoAsset v;
            v.naturalSize = stillVideoSize(size->first, size->second);
            v.preferredTransform = Affine{};
            p.video = v;  // no duration: the picture lasts as long as its clip
        }
    } else {
        try {
            media::InputFile input(file);
            // How far the file's readers are asked to go: the length it
            // states, where it states one (a file cut short since a clip was
            // made of it is then read on to where it was cut, which its
            // readers name), else the length the import takes; and where
            // the sound ends. Judged once per version of the file, and
            // remembered.
            const media::FileEnds ends = media::fileEnds(input, version);
            const double fileDuration = media::statesItsLength(input) ? input.duration() : ends.length;
            if (!input.videoTracks().empty()) {
                const media::VideoTrack& t = input.videoTracks().front();
                VideoAsset v;
                v.naturalSize = NaturalSize{static_cast<double>(t.codedWidth), static_cast<double>(t.codedHeight)};
                v.preferredTransform = displayTransform(t.rotation, t.codedWidth, t.codedHeight);
                if (std::isfinite(fileDuration)) v.duration = fileDuration;
                p.video = v;
            }
            if (!input.audioTracks().empty()) {
                const media::AudioTrack& t = input.audioTracks().front();
                AudioAsset a;
                // Sound a cut took part of is read on as far as the file
                // says it goes, so its reader meets the cut and names it;
                // other sound is silent past its end without being read
                // there.
                const media::TrackEnd* sound = ends.track(t.streamIndex);
                double end = sound ? sound->end : fileDuration;
                if (sound && sound->cutAt) {
                    const double stated = media::statedEnd(input, t.streamIndex).end;
                    end = std::max({std::isfinite(stated) ? stated : 0.0, std::isfinite(end) ? end : 0.0,
                                    std::isfinite(fileDuration) ? fileDuration : 0.0});
                }
                if (!std::isfinite(end) || end <= 0) end = fileDuration;
                if (std::isfinite(end)) a.end = end;
                p.audio = a;
            }
        } catch (const media::MediaError&) {
            // Unreadable: no tracks.
        }
    }
    return p;
}

std::optional<VideoAsset> MediaAssets::videoTrack(const fs::path& file) { return probe(file).video; }

std::optional<AudioAsset> MediaAssets::audioTrack(const fs::path& file) { return probe(file).audio; }

media::FileVersion MediaAssets::version(const fs::path& file) { return probe(file).version; }

std::optional<fs::path> MediaAssets::standingFor(const fs::path& derived, const fs::path& source) {
    // A derived file stands in only for the very bytes this provider read:
    // one made of other bytes at the source's path (its name follows the
    // path and time, which a replacement may keep) would show that file's
    // pictures.
    // The look on disk first: without a derived file the source is not probed.
    if (isFile(derived) && media::CacheFiles::standsFor(derived, probe(source).version)) return derived;
    return std::nullopt;
}

std::optional<fs::path> MediaAssets::retimeProxy(const models::Clip& clip, int fps) {
    const auto source = clip.sourceURL.filePath();
    if (!source) return std::nullopt;
    auto path = media::CacheFiles::retimeProxyPath(*source, clip.sourceStart, clip.duration, clip.speed, fps);
    if (!path) return std::nullopt;
    return standingFor(*path, *source);
}

std::optional<fs::path> MediaAssets::sdrCopy(const fs::path& source) {
    return standingFor(media::CacheFiles::sdrCopyPath(source), source);
}

std::optional<StillMedia> MediaAssets::still(const fs::path& image) {
    if (auto it = stills_.find(image); it != stills_.end()) return it->second;
    std::optional<StillMedia> result;
    // As for SDR copies: the still video of other bytes put there since is
    // not shown; the picture itself, as read, is asked for instead.
    if (auto video = standingFor(media::CacheFiles::stillVideoPath(image), image)) {
        result = StillMedia{*video, SourceKind::stillVideo};
    } else if (probe(image).video) {
        result = StillMedia{image, SourceKind::stillPicture};
    }
    stills_.emplace(image, result);
    return result;
}

}  // namespace brim::composition
