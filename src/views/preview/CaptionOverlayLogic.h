#pragma once
// The caption overlay's rules, without a widget: what it shows, which cue a
// double click edits, where a drag puts the caption block, the block's box,
// the inline editor's font size and whether an edit is worth committing.
// Times are the shifted cues' (the export's own), so the playhead is used
// as it stands.
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>
#include <string>
#include <vector>

#include "models/Caption.h"
#include "models/Uuid.h"
#include "render/BurnIn.h"

namespace brim::views::preview {

// What the overlay shows, first match wins: the inline editor while its cue
// exists (also with captions hidden), else the cues at the playhead while
// captions are shown, else nothing.
enum class CaptionContent { nothing, editor, cues };
CaptionContent captionContent(bool editedCueExists, bool captionsVisible, bool anyCueShown);

// The cues with start <= t < end, by start (stable: list order among equal
// starts).
std::vector<const models::Caption*> cuesAt(const std::vector<models::Caption>& cues, double t);
// The cue a double click edits: the last of `shown` (the one that starts
// latest); none for none.
std::optional<models::Uuid> cueToEdit(const std::vector<const models::Caption*>& shown);

// The caption position after a drag by `translation` canvas pixels from
// `start` (fractions of the canvas), each side clamped to 0.02…0.98.
inline constexpr double kCaptionPositionMin = 0.02;
inline constexpr double kCaptionPositionMax = 0.98;
QPointF dragPosition(QPointF start, QPointF translation, QSizeF canvasPixels);

// The caption block's box in canvas pixels: the union of the layers' boxes
// (bitmap, fixed and animated scale) at time t, each bitmap less `inset`
// pixels of its empty margin on every side, moved by `shift`.
QRectF blockBox(const std::vector<const render::BurnLayer*>& layers, double t, QPointF shift = {}, double inset = 0);
// The empty margin of a caption bitmap around its outlined text: its padding
// less the stroke.
double captionInset(const models::CaptionStyle& style);

// The inline editor's font: half the caption's size on screen, never under
// 13 points.
double editorFontSize(double pointsPerPixel, double fontSize);

// A commit edits the cue only when the text changed: the edit spreads the
// words evenly, so an unchanged commit would throw their timings away.
inline bool commitChangesText(const std::string& draft, const std::string& cueText) { return draft != cueText; }

}  // namespace brim::views::preview
