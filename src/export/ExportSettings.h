#pragma once
// The small vocabulary of exporting: the request the export sheet fills in,
// the three qualities, the canvas a request gives for a project aspect, the
// size and encoder settings each quality writes, and the failures with the
// words the user sees.
#include "models/AspectRatio.h"
#include "platform/UserInterface.h"

#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brim::exporting {

enum class Quality { high, medium, low };
inline constexpr std::array<Quality, 3> allQualities{Quality::high, Quality::medium, Quality::low};
// "High", "Medium", "Low".
std::string_view rawValue(Quality quality);
// Exact text only: "high" gives nothing.
std::optional<Quality> qualityFromRaw(std::string_view raw);

struct ExportSettings {
    double shortEdge = 1080;  // pixels: 1080, 720 or 480 from the sheet
    int fps = 30;             // 24, 30 or 60 from the sheet
    Quality quality = Quality::high;
    std::filesystem::path outputURL;  // its extension chooses the container
};

struct PixelSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// S × 16 ÷ 9 rounded half away from zero: 1080 → 1920, 720 → 1280, 480 → 853.
int longEdge(double shortEdge);
// The picture every pass of one export is laid out on.
PixelSize exportCanvas(double shortEdge, models::AspectRatio aspect);

// What a quality writes. The preset size is a cap the canvas is fitted into
// (in either orientation), never upscaled; the encoded sides are even, as
// 4:2:0 H.264 needs: a canvas that already fits keeps its size, an odd side
// growing by one (the last column or row repeated).
struct EncodeSettings {
    PixelSize size;
    int crf = 18;
    int audioBitRate = 192000;
};
PixelSize qualityBox(Quality quality);
EncodeSettings encodeSettings(PixelSize canvas, Quality quality);
// The size of the movie the sheet's choices write, "720 × 1280" (U+00D7
// between spaces): the canvas within the quality's cap, sides even (480p
// High writes 480 × 854, Low 360 × 640).
std::string resolutionLabel(double shortEdge, models::AspectRatio aspect, Quality quality);

// QuickTime when the extension, in lower case, is "mov"; MPEG-4 otherwise.
bool writesQuickTime(const std::filesystem::path& output);

// The save panel of an export: MPEG-4 movies, "<project name>.mp4" filled
// in, ".mp4" added to a name without it before the panel checks for a file
// to replace, opening where the last export went in this run, else in the
// user's Videos folder.
platform::FilePanel savePanel(const std::string& projectName);

enum class ExportErrorKind { nothingToExport, sessionInit, failed };

// A failure of an export, carrying the sentence the user sees.
class ExportError : public std::runtime_error {
public:
    explicit ExportError(ExportErrorKind kind);
    ExportError(ExportErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    ExportErrorKind kind() const { return kind_; }
    // "There is nothing on the timeline to export.", "Could not create the
    // export session.", "Export failed.".
    static std::string_view description(ExportErrorKind kind);

    // A movie the platform refused to write, with its reason:
    // "The movie could not be written: the disk is full."
    static ExportError notWritten(const std::string& reason);

private:
    ExportErrorKind kind_;
};

// A file's name as the user's sentences show it: “name.mp4”; a name of more
// than 40 characters keeps its first 24 and its last 15 around an ellipsis,
// so that an alert shows all of the sentence.
std::string quotedName(const std::filesystem::path& file);

// Why the platform refused a write, for the user, from FFmpeg's error code:
// "the disk is full" for AVERROR(ENOSPC) and the like; nothing for codes
// that are not about writing to the disk (an encoder's failure, memory).
std::optional<std::string> writeFailureReason(int averror);

}  // namespace brim::exporting
