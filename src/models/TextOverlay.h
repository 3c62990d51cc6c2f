#pragma once
// A styled text box on a text lane above the rows, and the default text style
// new overlays inherit from the last overlay the user edited.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "models/RGBAColor.h"
#include "models/Uuid.h"

namespace brim::platform {
class SettingsStore;
}

namespace brim::models {

namespace coding {
class Value;
class Writer;
struct ReadContext;
}  // namespace coding

enum class TextAlign { leading, center, trailing };
inline constexpr std::array<TextAlign, 3> allTextAligns{TextAlign::leading, TextAlign::center, TextAlign::trailing};
std::string_view rawValue(TextAlign align);
std::optional<TextAlign> textAlignFromRaw(std::string_view raw);

// The plate drawn behind the text.
enum class TextBackground { none, box, pill };
inline constexpr std::array<TextBackground, 3> allTextBackgrounds{TextBackground::none, TextBackground::box,
                                                                  TextBackground::pill};
std::string_view rawValue(TextBackground background);
std::optional<TextBackground> textBackgroundFromRaw(std::string_view raw);

struct TextOverlay {
    Uuid id = Uuid::random();
    std::string text = "Text";
    double start = 0;                  // timeline seconds, visible from here
    double end = 3.0;                  // timeline seconds, exclusive
    int lane = 0;                      // never negative
    // The style: fontName through lineSpacing.
    std::string fontName = "Helvetica-Bold";
    double fontSize = 96;              // points at the reference canvas width
    RGBAColor color{1, 1, 1, 1};
    RGBAColor strokeColor{0, 0, 0, 1};
    double strokeWidth = 0;
    bool shadowEnabled = true;
    double shadowRadius = 6;
    double shadowOpacity = 0.7;
    TextBackground background = TextBackground::none;
    RGBAColor backgroundColor{0, 0, 0, 0.55};
    bool uppercase = false;
    TextAlign alignment = TextAlign::center;
    double letterSpacing = 0;          // fraction of the drawn font size
    double lineSpacing = 1.15;
    // Placement and timing.
    double textOpacity = 1.0;
    double positionX = 0.5;            // centre, fraction of the canvas width
    double positionY = 0.5;            // centre, fraction of the canvas height
    double scale = 1.0;
    double rotation = 0;               // degrees
    double fadeIn = 0;
    double fadeOut = 0;
    bool locked = false;
    std::optional<Uuid> groupID;

    // Opacity at a timeline time, 0...1: 0 outside start ..< end, ramped by
    // the fades (the fade-in served first) and scaled by textOpacity.
    double alpha(double at) const;

    // A fresh overlay carrying the saved default style (the fourteen style
    // fields only); TextOverlay() when nothing readable is saved.
    static TextOverlay savedDefault(const platform::SettingsStore& settings);
    // Stores the overlay as the default style; silent when it cannot be
    // encoded.
    static void saveAsDefault(const TextOverlay& overlay, platform::SettingsStore& settings);

    // Tolerant: every key is optional; only a value that is not an object
    // throws DecodingError. (The saved default style is read this way.)
    static TextOverlay fromJSON(const coding::Value& value);
    // As a document's overlay: nothing (the context says why) for a value
    // that is not an object, a time or placement value ("start", "end",
    // "fadeIn", "fadeOut", "positionX", "positionY", "scale", "rotation")
    // outside ±coding::maximumMagnitude, or an end not after the start (an
    // overlay of no time can be neither seen nor picked on the timeline); a
    // start below 0 reads as 0 (every overlay edit floors starts there).
    static std::optional<TextOverlay> read(const coding::Value& value, coding::ReadContext& context);
    void write(coding::Writer& out) const;
    nlohmann::ordered_json toJSON() const;

    friend bool operator==(const TextOverlay&, const TextOverlay&) = default;
};

}  // namespace brim::models
