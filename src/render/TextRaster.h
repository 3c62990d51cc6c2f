#pragma once
// Text drawn into bitmaps for the caption and text-overlay layers, the same
// for the preview and the export: QPainter into premultiplied RGBA
// (QImage::Format_RGBA8888_Premultiplied), with the fill, an outline made of
// sixteen offset copies of the text in the stroke colour, and a blurred drop
// shadow. No event loop; needs a QGuiApplication for fonts. Each call draws
// into a bitmap of its own, so any thread may call it.
//
// The layout code (CaptionLayers, TextLayers) reaches the rasteriser through
// TextRaster, so it can be tested with a fake one that only reports sizes.
#include "models/AspectRatio.h"
#include "models/CaptionStyle.h"
#include "models/RGBAColor.h"
#include "models/TextOverlay.h"

#include <QFont>
#include <QImage>

#include <optional>
#include <string>
#include <vector>

namespace brim::render {

// Bitmaps of this many pixels or more on either side are never made (a huge
// font size or a long line from a project file would take gigabytes).
inline constexpr int kMaxBitmapSide = 8000;

struct TextBitmap {
    QImage image;       // premultiplied RGBA, width × height
    int width = 0;
    int height = 0;
    int textWidth = 0;  // the text alone, rounded up (captions space words by it)
};

class TextRaster {
public:
    virtual ~TextRaster() = default;
    // One caption line or word at the style's size in canvas pixels, wrapped
    // at the canvas width, in `fill` (the style's text colour when none).
    virtual std::optional<TextBitmap> caption(const std::string& text, const models::CaptionStyle& style,
                                              int canvasWidth, std::optional<models::RGBAColor> fill) = 0;
    // A text overlay, scaled by canvasWidth ÷ referenceWidth.
    virtual std::optional<TextBitmap> overlay(const models::TextOverlay& overlay, int canvasWidth,
                                              int referenceWidth) = 0;
};

// The real rasteriser.
class QtTextRaster : public TextRaster {
public:
    std::optional<TextBitmap> caption(const std::string& text, const models::CaptionStyle& style, int canvasWidth,
                                      std::optional<models::RGBAColor> fill) override;
    std::optional<TextBitmap> overlay(const models::TextOverlay& overlay, int canvasWidth,
                                      int referenceWidth) override;
};

// The font drawn for the stored name `name` at `pixels`: the font table's
// family and weight for a name in it (render/FontTable), else the installed
// family of that name, else the bold system font at that size.
QFont textFont(const std::string& name, double pixels);

// Blurs a premultiplied RGBA image in place: three box passes each way, about
// a Gaussian of radius ÷ 2 pixels (the text layers' shadows).
void blurImage(QImage& image, double radius);

// Upper-casing as the captions and overlays do it (Unicode, not ASCII only).
std::string upperCased(const std::string& text);

// ---- Overlay geometry (pure) ----

// Overlay sizes are designed for this canvas width: 1920 for landscape
// projects, 1080 otherwise.
int overlayReferenceWidth(models::AspectRatio aspect);
// canvas width ÷ reference (1 when the reference is not positive).
double overlayCanvasFactor(int canvasWidth, int referenceWidth);
// The overlay's lines: a "\r\n" pair is one break; every other line end
// (U+000A–U+000D, U+0085, U+2028, U+2029) ends a line of its own. An empty
// text is one empty line.
std::vector<std::u16string> overlayLines(const std::u16string& text);

struct OverlayMetrics {
    double fontPixels = 0;   // k × fontSize × scale
    double strokeWidth = 0;  // k × scale × strokeWidth
    double shadowBlur = 0;   // k × shadowRadius (scale does not apply)
    int platePadding = 0;    // F
    int outerPadding = 0;    // P
};
OverlayMetrics overlayMetrics(const models::TextOverlay& overlay, int canvasWidth, int referenceWidth);

// Outer padding of a caption bitmap: ⌈stroke × 1.6 + shadow + 10⌉, the shadow
// counting its radius + 4 when enabled.
int captionPadding(const models::CaptionStyle& style);

}  // namespace brim::render
