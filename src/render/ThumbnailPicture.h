#pragma once
// The cover picture: a frame of the timeline with the styled title of the
// project's ThumbnailSpec over it. The designer's live preview and the
// exported PNG draw through the same functions, the preview only at a
// smaller width, so the two match in every proportion and the preview never
// scales a bitmap of the title.
//
// Every size of the title is a multiple of its point size
// s = fontSize × scale × renderWidth ÷ canvasWidth, so the title scales as
// one piece. QPainter on any device; no event loop (a QGuiApplication for
// the fonts).
#include "models/ThumbnailSpec.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

class QPainter;

namespace brim::render {

// One line of the title block, in block coordinates (the block's top-left
// corner at 0, 0).
struct ThumbnailTitleLine {
    QString text;          // the line as drawn: an empty line is " "
    QRectF box;            // the text and its padding; the plate fills it
    QPointF baseline;      // where the text's baseline starts
    double topRadius = 0;  // the plate's top corners (0: square)
    double bottomRadius = 0;
};

// The title block's geometry, before its rotation.
struct ThumbnailTitleLayout {
    double s = 0;  // the title's point size where it is drawn
    QFont font;    // the font the lines are measured in (see `fontScale`)
    // The font is made at a whole pixel size; the painter scales it by this
    // so the text is exactly s tall however s falls between pixels.
    double fontScale = 1;
    double topPadding = 0;
    double bottomPadding = 0;
    double sidePadding = 0;
    std::vector<ThumbnailTitleLine> lines;
    QSizeF size;  // the whole block
    // Nothing to draw: s not positive, not finite or unreasonably large.
    bool empty() const { return lines.empty(); }
};

// The title's lines split at "\n" only (an empty text is one empty line;
// "\r" stays in its line).
std::vector<QString> thumbnailTitleLines(const std::string& text);

// The block laid out for a canvas `canvasWidth` wide that is drawn
// `renderWidth` wide: lines stacked centred with spacing −0.02 s; padding
// 0.3 s at the sides, 0.06 s at the bottom and 0.06 s + max(0, cap height −
// ascent + descent) at the top; plate corners of radius 0.16 s on the
// block's outer corners only.
ThumbnailTitleLayout layoutThumbnailTitle(const models::ThumbnailSpec& spec, double canvasWidth, double renderWidth);

// The title's text and plate colours for the design's style (the plate
// transparent for `none`).
QColor thumbnailTextColor(const models::ThumbnailSpec& spec);
QColor thumbnailPlateColor(const models::ThumbnailSpec& spec);

// Draws the title with its block's centre on `centre`, turned clockwise by
// `spec.rotation` degrees about it. Plate styles draw a plate behind each
// line; `none` gives the text a soft shadow (black at 50 %, blur 0.03 s,
// 0.02 s down) blurred from its alpha mask.
void drawThumbnailTitle(QPainter& painter, const models::ThumbnailSpec& spec, double canvasWidth,
                        double renderWidth, QPointF centre);

// The whole picture into `target` (the canvas as drawn, `canvasWidth` wide
// at full size): black, the frame scaled to cover it (centred, the overflow
// cropped), the title at its position; nothing outside `target`.
void drawThumbnailPicture(QPainter& painter, const std::optional<QImage>& frame, const models::ThumbnailSpec& spec,
                          double canvasWidth, const QRectF& target);

// The picture at `canvasSize` pixels (1080 × 1920 for 9:16), opaque; a null
// image when the size is empty or too large to allocate.
QImage renderThumbnail(const std::optional<QImage>& frame, const models::ThumbnailSpec& spec, QSize canvasSize);

}  // namespace brim::render
