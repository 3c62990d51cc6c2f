/*
 * Maps the sheet's export choices to concrete values: quality names, the canvas for a short edge
 * and aspect, and the encoded size, CRF and audio bit rate for each quality. It also builds the
 * save panel, the error sentences, shortened quoted file names, and disk-failure reasons from
 * FFmpeg error codes. resolutionLabel chains exportCanvas into encodeSettings, so the label shows
 * the size actually written rather than the canvas.
 */
#include "export/ExportSettings.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "media/FileNames.h"
#include "platform/Folders.h"

#include <algorithm>
#include <cmath>

namespace brim::exporting {

std::string_view rawValue(Quality quality) {
    switch (quality) {
    case Quality::high: return "High";
    case Quality::medium: return "Medium";
    case Quality::low: return "Low";
    }
    // Reached only for a value outside the enum; it falls back to High, as the other switches
    // below fall back to their first case.
    return "High";
}

std::optional<Quality> qualityFromRaw(std::string_view raw) {
    for (Quality q : allQualities)
        if (rawValue(q) == raw) return q;
    return std::nullopt;
}

int longEdge(double shortEdge) { return static_cast<int>(std::round(shortEdge * 16.0 / 9.0)); }

PixelSize exportCanvas(double shortEdge, models::AspectRatio aspect) {
    // The two sides are rounded separately: 480 gives 480 and round(853.33) = 853.
    const int s = static_cast<int>(std::round(shortEdge));
    const int l = longEdge(shortEdge);
    switch (aspect) {
    case models::AspectRatio::vertical: return {s, l};
    case models::AspectRatio::landscape: return {l, s};
    case models::AspectRatio::square: return {s, s};
    }
    return {s, l};
}

PixelSize qualityBox(Quality quality) {
    switch (quality) {
    case Quality::high: return {1920, 1080};
    case Quality::medium: return {1280, 720};
    case Quality::low: return {640, 480};
    }
    return {1920, 1080};
}

EncodeSettings encodeSettings(PixelSize canvas, Quality quality) {
    EncodeSettings e;
    switch (quality) {
    case Quality::high: e.crf = 18, e.audioBitRate = 192000; break;
    case Quality::medium: e.crf = 21, e.audioBitRate = 160000; break;
    case Quality::low: e.crf = 24, e.audioBitRate = 128000; break;
    }
    PixelSize box = qualityBox(quality);
    // A vertical 1080×1920 canvas at High meets the box as 1080×1920, not 1920×1080, so it is not
    // shrunk.
    if (canvas.height > canvas.width) std::swap(box.width, box.height);  // the box turns with the picture
    // scale is capped at 1, so the canvas is never enlarged; the max with 1 keeps a zero side from
    // dividing by zero.
    const double scale = std::min({1.0, double(box.width) / std::max(canvas.width, 1),
                                   double(box.height) / std::max(canvas.height, 1)});
    // An odd side rounds up to even and never drops below 2: 853 becomes 854.
    const auto even = [](int v) { return std::max(2, v + (v & 1)); };
    if (scale >= 1.0) {
        e.size = {even(canvas.width), even(canvas.height)};
    } else {
        // Scaled down: the nearest even sides that still fit the box.
        const auto fit = [](double v) { return std::max(2, static_cast<int>(std::round(v / 2.0)) * 2); };
        // Example: 480 vertical at Low is a 480×853 canvas in a 480×640 box, so scale is 0.7503,
        // giving 360.1 → 360 and 640.0 → 640. The min with the box's even side keeps rounding from
        // pushing a side past the box.
        e.size = {std::min(fit(canvas.width * scale), box.width - (box.width & 1)),
                  std::min(fit(canvas.height * scale), box.height - (box.height & 1))};
    }
    return e;
}

std::string resolutionLabel(double shortEdge, models::AspectRatio aspect, Quality quality) {
    const PixelSize written = encodeSettings(exportCanvas(shortEdge, aspect), quality).size;
    // The sides are joined by U+00D7 with a space on each side.
    return std::to_string(written.width) + " \u00d7 " + std::to_string(written.height);
}

platform::FilePanel savePanel(const std::string& projectName) {
    platform::FilePanel panel;
    panel.title = "Export Video";
    panel.types = {{"MPEG-4 movie", {"mp4"}}};
    panel.folder = platform::standardFolders().videos;
    panel.suggestedName = projectName + ".mp4";
    panel.defaultSuffix = "mp4";
    panel.remembers = "export";
    return panel;
}

bool writesQuickTime(const std::filesystem::path& output) { return media::lowerCaseExtension(output) == "mov"; }

std::string_view ExportError::description(ExportErrorKind kind) {
    switch (kind) {
    case ExportErrorKind::nothingToExport: return "There is nothing on the timeline to export.";
    case ExportErrorKind::sessionInit: return "Could not create the export session.";
    case ExportErrorKind::failed: return "Export failed.";
    }
    return "Export failed.";
}

// The kind's fixed sentence becomes the exception's message.
ExportError::ExportError(ExportErrorKind kind) : std::runtime_error(std::string(description(kind))), kind_(kind) {}

ExportError ExportError::notWritten(const std::string& reason) {
    return ExportError(ExportErrorKind::failed, "The movie could not be written: " + reason + ".");
}

std::string quotedName(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    // Where each character (UTF-8 sequence) starts.
    std::vector<std::size_t> starts;
    // A byte that is not of the form 10xxxxxx starts a UTF-8 sequence, so starts holds one index
    // per character.
    for (std::size_t i = 0; i < name.size(); ++i)
        if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80) starts.push_back(i);
    constexpr std::size_t head = 24, tail = 15;
    // A name of 40 characters or fewer is quoted whole. Cutting at the recorded starts keeps a
    // multibyte character from being split.
    if (starts.size() <= head + tail + 1) return "\u201c" + name + "\u201d";
    return "\u201c" + name.substr(0, starts[head]) + "\u2026" + name.substr(starts[starts.size() - tail]) + "\u201d";
}

std::optional<std::string> writeFailureReason(int averror) {
    // FFmpeg reports the system's errors as their negated numbers.
    if (averror >= 0 || averror < -4095) return std::nullopt;
    switch (-averror) {
    case ENOSPC:
    case EDQUOT: return "the disk is full";
    case EFBIG: return "the file is larger than the disk allows";
    case EROFS: return "the disk is read-only";
    case EACCES:
    case EPERM: return "permission to write there was denied";
    case EIO: return "the disk reported an input/output error";
    case ENXIO:
    case ENODEV:
    case ENOENT:
    case ESTALE: return "the disk is no longer there";
    case ENOMEM:
    case EINVAL:
    // Out of memory, an invalid argument, or try-again codes are not about the disk, so no reason
    // is given.
    case EAGAIN: return std::nullopt;  // not about the disk
    default: {
        // Any other refusal of the system, in its own words.
        std::string text = std::strerror(-averror);
        // The first letter is lowered so the text reads mid-sentence after "could not be written:
        // ".
        if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
        return text;
    }
    }
}

}  // namespace brim::exporting
