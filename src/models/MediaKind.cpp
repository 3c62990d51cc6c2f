#include "models/MediaKind.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace brim::models {

std::string_view rawValue(TrackKind kind) { return kind == TrackKind::audio ? "audio" : "video"; }

std::optional<TrackKind> trackKindFromRaw(std::string_view raw) {
    for (auto kind : allTrackKinds)
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

std::string_view rawValue(MediaKind kind) {
    switch (kind) {
    case MediaKind::video: return "video";
    case MediaKind::audio: return "audio";
    case MediaKind::image: return "image";
    }
    return "video";
}

std::optional<MediaKind> mediaKindFromRaw(std::string_view raw) {
    for (auto kind : allMediaKinds)
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

Date fileDate(const std::filesystem::path& path) {
    // The birth time is only available through statx, and only on file
    // systems that record it.
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &info) != 0) return Date::distantPast();
    if ((info.stx_mask & STATX_BTIME) == 0) return Date::distantPast();
    double seconds = static_cast<double>(info.stx_btime.tv_sec) + info.stx_btime.tv_nsec / 1e9;
    return Date::fromUnixSeconds(seconds);
}

}  // namespace brim::models
