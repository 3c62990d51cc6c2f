#pragma once
// What composition building asks of the media: the first video or audio
// track of a file, and which derived file (retime proxy, still video, SDR
// copy) stands in for a clip's source. The build takes one provider per
// build; MediaAssets is the one backed by real files, tests give a fake.
#include "composition/Composition.h"
#include "media/FileIdentity.h"
#include "models/Clip.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>

namespace brim::composition {

// The first video track of a file. Each property may fail to load on its
// own; the build then uses a stand-in (see CompositionBuilder).
struct VideoAsset {
    std::optional<NaturalSize> naturalSize;   // as stored
    std::optional<Affine> preferredTransform; // the display transform (rotation)
    std::optional<double> duration;           // seconds of the file
};

// The first audio track of a file.
struct AudioAsset {
    std::optional<double> end;  // seconds at which its sound ends, when known
};

// A picture to show for an image clip.
struct StillMedia {
    std::filesystem::path file;
    SourceKind kind = SourceKind::stillVideo;  // stillVideo or stillPicture
};

class AssetProvider {
public:
    virtual ~AssetProvider() = default;

    // The file's first video track; nothing when it has none or cannot be read.
    virtual std::optional<VideoAsset> videoTrack(const std::filesystem::path& file) = 0;
    // The file's first audio track; nothing when it has none that can be read.
    virtual std::optional<AudioAsset> audioTrack(const std::filesystem::path& file) = 0;
    // The file as its tracks were read (none when unknown): the build's
    // segments carry it, so pictures kept of another version of the file
    // (replaced on disk since) are never shown for it.
    virtual std::optional<media::FileIdentity> identity(const std::filesystem::path& file) {
        (void)file;
        return std::nullopt;
    }

    // The finished retime proxy of a clip at a frame rate, when its file exists.
    virtual std::optional<std::filesystem::path> retimeProxy(const models::Clip& clip, int fps) = 0;
    // The finished SDR copy of a source, when its file exists (and, over
    // real files, was made of the source as this provider read it).
    virtual std::optional<std::filesystem::path> sdrCopy(const std::filesystem::path& source) = 0;
    // What shows for an image; nothing when the image cannot be shown.
    virtual std::optional<StillMedia> still(const std::filesystem::path& image) = 0;
};

// The provider over real files: tracks read with the media layer, each file
// opened once per provider (so a file serves the picture and the sound of a
// build with one open) and, across providers, once while its identity
// (media::FileIdentity) stays; derived files found by their cache names,
// never waited for or started, and taken only while their source is still
// the file the provider read. An image plays its still video when one is on disk
// and otherwise the picture itself, at the size its still video would have
// (upright, longer side at most 3840 pixels, even sides), so the placement is
// the same either way.
class MediaAssets final : public AssetProvider {
public:
    std::optional<VideoAsset> videoTrack(const std::filesystem::path& file) override;
    std::optional<AudioAsset> audioTrack(const std::filesystem::path& file) override;
    std::optional<media::FileIdentity> identity(const std::filesystem::path& file) override;
    std::optional<std::filesystem::path> retimeProxy(const models::Clip& clip, int fps) override;
    std::optional<std::filesystem::path> sdrCopy(const std::filesystem::path& source) override;
    std::optional<StillMedia> still(const std::filesystem::path& image) override;

    // The size a still video of an image of width × height has: the longer
    // side capped at 3840 pixels (keeping the shape), each side made even.
    static NaturalSize stillVideoSize(int width, int height);

private:
    struct Probe {
        std::optional<VideoAsset> video;
        std::optional<AudioAsset> audio;
        std::optional<media::FileIdentity> identity;  // taken before reading
    };
    struct ProbeMemo;
    static ProbeMemo& memo();
    const Probe& probe(const std::filesystem::path& file);
    // Whether the file is still the one this provider probed (probing it
    // now when it had not).
    bool unchangedSince(const std::filesystem::path& file);
    static Probe probeFile(const std::filesystem::path& file);

    std::map<std::filesystem::path, Probe> probes_;
    std::map<std::filesystem::path, std::optional<StillMedia>> stills_;
};

// The affine display transform of a picture of `width` × `height` stored
// pixels that is shown turned clockwise by `rotation` degrees (0, 90, 180,
// 270): it maps the stored frame onto the upright one, origin at the top left.
Affine displayTransform(int rotation, double width, double height);

}  // namespace brim::composition
