#pragma once
// What composition building asks of the media: the first video or audio
// track of a file, and which derived file (retime proxy, still video, SDR
// copy) stands in for a clip's source. The build takes one provider per
// build; MediaAssets is the one backed by real files, tests give a fake.
#include "composition/Composition.h"
#include "media/FileIdentity.h"
#include "media/VersionMemo.h"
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
    // The file as its tracks were read: its identity and the print of its
    // bytes (none when unknown). The build's segments carry it, so pictures
    // kept of another version of the file (other bytes put there since) are
    // never shown for it, and its readers open only a file with its bytes.
    virtual media::FileVersion version(const std::filesystem::path& file) { return {file, std::nullopt, std::nullopt}; }

    // The finished retime proxy of a clip at a frame rate, when its file exists.
    virtual std::optional<std::filesystem::path> retimeProxy(const models::Clip& clip, int fps) = 0;
    // The finished SDR copy of a source, when its file exists (and, over
    // real files, was made of the bytes the source held as this provider
    // read it).
    virtual std::optional<std::filesystem::path> sdrCopy(const std::filesystem::path& source) = 0;
    // What shows for an image; nothing when the image cannot be shown.
    virtual std::optional<StillMedia> still(const std::filesystem::path& image) = 0;
};

// The provider over real files: tracks read with the media layer, each file
// opened once per provider (so a file serves the picture and the sound of a
// build with one open) and, across providers, once while it holds the same
// bytes (media::FileVersion); derived files found by their cache names,
// never waited for or started, and taken only when their record says they
// were made of the bytes the provider read. An image plays its still video when one is on disk
// and otherwise the picture itself, at the size its still video would have
// (upright, longer side at most 3840 pixels, even sides), so the placement is
// the same either way.
class MediaAssets final : public AssetProvider {
public:
    std::optional<VideoAsset> videoTrack(const std::filesystem::path& file) override;
    std::optional<AudioAsset> audioTrack(const std::filesystem::path& file) override;
    media::FileVersion version(const std::filesystem::path& file) override;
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
        media::FileVersion version;  // taken before reading
    };
    static media::VersionMemo<Probe>& memo();
    const Probe& probe(const std::filesystem::path& file);
    // The derived file, when its record says it was made of the bytes
    // `source` held as this provider read it (probing it now when it had not).
    std::optional<std::filesystem::path> standingFor(const std::filesystem::path& derived,
                                                     const std::filesystem::path& source);
    static Probe probeFile(const std::filesystem::path& file, const media::FileVersion& version);

    std::map<std::filesystem::path, Probe> probes_;
    std::map<std::filesystem::path, std::optional<StillMedia>> stills_;
};

// The affine display transform of a picture of `width` × `height` stored
// pixels that is shown turned clockwise by `rotation` degrees (0, 90, 180,
// 270): it maps the stored frame onto the upright one, origin at the top left.
Affine displayTransform(int rotation, double width, double height);

}  // namespace brim::composition
