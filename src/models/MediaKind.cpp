/*
 * Maps each track kind and media kind to its stored raw string and back. The FromRaw functions
 * scan the all...Kinds arrays, compare each kind's rawValue with the string, and return nothing
 * when it names no case.
 */
#include "models/MediaKind.h"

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
    // Reached only for a value outside the three enumerators.
    return "video";
}

std::optional<MediaKind> mediaKindFromRaw(std::string_view raw) {
    for (auto kind : allMediaKinds)
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

}  // namespace brim::models
