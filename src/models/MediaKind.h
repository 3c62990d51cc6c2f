#pragma once
// The medium of a row or clip (TrackKind) and of an imported file (MediaKind),
// with their stored raw strings. (A media file's creation date is read by the
// media layer: media/FileDate.h.)
#include <array>
#include <optional>
#include <string_view>

namespace brim::models {

// Image clips are of kind video.
enum class TrackKind { video, audio };
inline constexpr std::array<TrackKind, 2> allTrackKinds{TrackKind::video, TrackKind::audio};
std::string_view rawValue(TrackKind kind);
std::optional<TrackKind> trackKindFromRaw(std::string_view raw);

enum class MediaKind { video, audio, image };
inline constexpr std::array<MediaKind, 3> allMediaKinds{MediaKind::video, MediaKind::audio, MediaKind::image};
std::string_view rawValue(MediaKind kind);
std::optional<MediaKind> mediaKindFromRaw(std::string_view raw);

}  // namespace brim::models
