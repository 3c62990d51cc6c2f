#pragma once
// The canvas shape and the safe-area guide choice, stored in projects as
// their exact raw strings (letter case matters).
#include <array>
#include <optional>
#include <string_view>

namespace brim::models {

enum class AspectRatio { vertical, landscape, square };
inline constexpr std::array<AspectRatio, 3> allAspectRatios{AspectRatio::vertical, AspectRatio::landscape,
                                                            AspectRatio::square};
// "9:16", "16:9", "1:1".
std::string_view rawValue(AspectRatio aspect);
std::optional<AspectRatio> aspectRatioFromRaw(std::string_view raw);

enum class PlatformOverlay { none, tiktok, shorts, reels };
inline constexpr std::array<PlatformOverlay, 4> allPlatformOverlays{PlatformOverlay::none, PlatformOverlay::tiktok,
                                                                    PlatformOverlay::shorts, PlatformOverlay::reels};
// "None", "TikTok", "YT Shorts", "Reels".
std::string_view rawValue(PlatformOverlay platform);
std::optional<PlatformOverlay> platformOverlayFromRaw(std::string_view raw);

}  // namespace brim::models
