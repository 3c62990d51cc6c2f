#pragma once
// Still pictures: decoded upright (EXIF or HEIF orientation applied),
// optionally scaled down, and whether they carry transparency. QImageReader
// reads the formats Qt knows; HEIC/HEIF go through libheif when it is built in.
#include <QImage>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace brim::media::ImageMedia {

// Lower-case file-name extensions of still pictures.
const std::set<std::string>& imageExtensions();

// The first picture of the file, upright; scaled so that its longer side is
// at most maxPixel (never enlarged) when one is given. Nothing when the file
// cannot be decoded as a picture. Any thread.
std::optional<QImage> orientedCGImage(const std::filesystem::path& path, std::optional<int> maxPixel = std::nullopt);

// Whether the picture has an alpha channel: from the file's header when the
// format says, otherwise from the decoded picture. False when undecodable.
bool hasAlpha(const std::filesystem::path& path);

}  // namespace brim::media::ImageMedia
