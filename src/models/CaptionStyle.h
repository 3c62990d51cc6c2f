#pragma once
// The one caption style of a project, and the saved default style new
// projects start with.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "models/RGBAColor.h"

namespace brim::platform {
class SettingsStore;
}

namespace brim::models {

namespace coding {
class Value;
class Writer;
struct ReadContext;
}  // namespace coding

// How the words of a cue appear: the whole cue with the spoken word
// highlighted, the whole line at once, or word by word.
enum class CaptionReveal { karaoke, linePop, perWord };
inline constexpr std::array<CaptionReveal, 3> allCaptionReveals{CaptionReveal::karaoke, CaptionReveal::linePop,
                                                                 CaptionReveal::perWord};
std::string_view rawValue(CaptionReveal reveal);
std::optional<CaptionReveal> captionRevealFromRaw(std::string_view raw);

struct CaptionStyle {
    std::string fontName = "Helvetica-Bold";
    double fontSize = 84;
    RGBAColor textColor{1, 1, 1, 1};
    RGBAColor strokeColor{0, 0, 0, 1};
    double strokeWidth = 8;
    bool shadowEnabled = true;
    double shadowRadius = 6;
    double shadowOpacity = 0.8;
    double positionX = 0.5;            // fraction of the canvas width
    double positionY = 0.8;            // fraction of the canvas height
    int wordsPerGroup = 3;             // not clamped; regrouping uses at least 1
    bool uppercase = false;
    CaptionReveal reveal = CaptionReveal::karaoke;
    RGBAColor highlightColor{1, 0.85, 0.1, 1};
    double wordSpacing = 2.04;
    double letterSpacing = 0;
    bool wordPop = true;
    double karaokeLead = 0.15;         // seconds a highlight starts early
    double syncOffset = 0;             // seconds all captions are shown later
    bool locked = false;

    // The saved default style whole; CaptionStyle() when nothing readable is
    // saved.
    static CaptionStyle savedDefault(const platform::SettingsStore& settings);
    // Stores the style as the default; silent when it cannot be encoded.
    static void saveAsDefault(const CaptionStyle& style, platform::SettingsStore& settings);

    // Tolerant: every key is optional, and the legacy Boolean "wordZoomIn"
    // (true: karaoke, false: linePop) stands in for a missing or unknown
    // "reveal". "karaokeLead" and "syncOffset" outside
    // ±coding::maximumMagnitude read as nothing (they are added to times).
    // Only a value that is not an object throws DecodingError.
    static CaptionStyle fromJSON(const coding::Value& value);
    // The same, as a document's style: what it cannot keep (an unreadable
    // value, a key it does not know) is counted in the context's log.
    static CaptionStyle fromJSON(const coding::Value& value, coding::ReadContext& context);
    // Never writes "wordZoomIn".
    void write(coding::Writer& out) const;
    nlohmann::ordered_json toJSON() const;

    friend bool operator==(const CaptionStyle&, const CaptionStyle&) = default;
};

}  // namespace brim::models
