/*
 * Maps the canvas shape and the safe-area guide choice to and from the exact strings kept in
 * projects. Each fromRaw function scans its enum's array and compares against rawValue, so both
 * directions share one spelling.
 */
#include "models/AspectRatio.h"

namespace brim::models {

std::string_view rawValue(AspectRatio aspect) {
    switch (aspect) {
    case AspectRatio::vertical: return "9:16";
    case AspectRatio::landscape: return "16:9";
    case AspectRatio::square: return "1:1";
    }
    // Reached only when the enum holds a value that no case names; the vertical string is returned
    // then.
    return "9:16";
}

std::optional<AspectRatio> aspectRatioFromRaw(std::string_view raw) {
    for (auto a : allAspectRatios)
        if (rawValue(a) == raw) return a;
    // The match is exact and case-sensitive, so any other spelling gives nothing.
    return std::nullopt;
}

std::string_view rawValue(PlatformOverlay platform) {
    switch (platform) {
    case PlatformOverlay::none: return "None";
    case PlatformOverlay::tiktok: return "TikTok";
    case PlatformOverlay::shorts: return "YT Shorts";
    case PlatformOverlay::reels: return "Reels";
    }
    return "None";
}

std::optional<PlatformOverlay> platformOverlayFromRaw(std::string_view raw) {
    for (auto p : allPlatformOverlays)
        if (rawValue(p) == raw) return p;
    return std::nullopt;
}

}  // namespace brim::models
