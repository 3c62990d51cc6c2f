#pragma once
// The cover-picture design stored with a project.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "models/RGBAColor.h"

namespace brim::models {

namespace coding {
class Value;
class Writer;
struct ReadContext;
}  // namespace coding

// The backdrop behind the cover title: none, a white background, or a
// background in the title's colour.
enum class ThumbTextStyle { none, lightBg, colorBg };
inline constexpr std::array<ThumbTextStyle, 3> allThumbTextStyles{ThumbTextStyle::none, ThumbTextStyle::lightBg,
                                                                  ThumbTextStyle::colorBg};
std::string_view rawValue(ThumbTextStyle style);
std::optional<ThumbTextStyle> thumbTextStyleFromRaw(std::string_view raw);

struct ThumbnailSpec {
    bool enabled = false;
    double frameTime = 0;           // timeline seconds of the frame behind the title
    std::string text = "YOUR\nTITLE";
    std::string fontName = "Helvetica-Bold";
    double fontSize = 130;
    RGBAColor color{0.9, 0.13, 0.16, 1};
    ThumbTextStyle textStyle = ThumbTextStyle::colorBg;
    double positionX = 0.5;         // fraction of the picture width
    double positionY = 0.5;         // fraction of the picture height
    double scale = 1;
    double rotation = 0;            // degrees

    // Tolerant: every key is optional ("frameTime" outside
    // ±coding::maximumMagnitude reads as nothing); only a value that is not
    // an object throws DecodingError.
    static ThumbnailSpec fromJSON(const coding::Value& value);
    // The same, as a document's cover: what it cannot keep (an unreadable
    // value, a key it does not know) is counted in the context's log.
    static ThumbnailSpec fromJSON(const coding::Value& value, coding::ReadContext& context);
    void write(coding::Writer& out) const;
    nlohmann::ordered_json toJSON() const;

    friend bool operator==(const ThumbnailSpec&, const ThumbnailSpec&) = default;
};

}  // namespace brim::models
