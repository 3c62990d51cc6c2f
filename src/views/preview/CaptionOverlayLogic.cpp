/*
 * Pure functions behind the caption overlay. Each one takes plain values and returns a decision or
 * some geometry, so the widget can call them in any order and no widget is needed to test them.
 * The cues returned by cuesAt are what cueToEdit chooses from. The margin from captionInset is the
 * inset that blockBox takes.
 */
#include "views/preview/CaptionOverlayLogic.h"

#include <algorithm>

namespace brim::views::preview {

CaptionContent captionContent(bool editedCueExists, bool captionsVisible, bool anyCueShown) {
    if (editedCueExists) return CaptionContent::editor;
    if (captionsVisible && anyCueShown) return CaptionContent::cues;
    return CaptionContent::nothing;
}

std::vector<const models::Caption*> cuesAt(const std::vector<models::Caption>& cues, double t) {
    std::vector<const models::Caption*> out;
    for (const auto& cue : cues)
        if (cue.start <= t && t < cue.end) out.push_back(&cue);
    // The cues are collected in list order, and a stable sort keeps that order among equal starts.
    // For example, with two cues both starting at 1.0, the one listed later ends up last, so
    // cueToEdit picks it.
    std::stable_sort(out.begin(), out.end(), [](const auto* a, const auto* b) { return a->start < b->start; });
    return out;
}

std::optional<models::Uuid> cueToEdit(const std::vector<const models::Caption*>& shown) {
    if (shown.empty()) return std::nullopt;
    return shown.back()->id;
}

QPointF dragPosition(QPointF start, QPointF translation, QSizeF canvasPixels) {
    const auto axis = [](double from, double by, double size) {
        // A zero or negative canvas side leaves that axis at its start instead of dividing by it.
        // For example, start 0.5 with a 100 px drag on a 1000 px wide canvas gives 0.6, and 0.97
        // with the same drag clamps to 0.98.
        const double v = size > 0 ? from + by / size : from;
        return std::clamp(v, kCaptionPositionMin, kCaptionPositionMax);
    };
    return {axis(start.x(), translation.x(), canvasPixels.width()),
            axis(start.y(), translation.y(), canvasPixels.height())};
}

QRectF blockBox(const std::vector<const render::BurnLayer*>& layers, double t, QPointF shift, double inset) {
    QRectF box;
    for (const render::BurnLayer* layer : layers) {
        // A layer with no animated scale counts as scale 1, so only its fixed scale applies.
        const double s = layer->fixedScale * (layer->scale ? layer->scale->at(t) : 1.0);
        // The floor of 1 pixel keeps a box even when the inset is more than half the bitmap.
        const double w = std::max(layer->image.width() - 2 * inset, 1.0);
        const double h = std::max(layer->image.height() - 2 * inset, 1.0);
        const QSizeF size(w * s, h * s);
        const QRectF r(QPointF(layer->centreX - size.width() / 2, layer->centreY - size.height() / 2), size);
        // A default QRectF is null, so the first layer's rectangle seeds the union.
        box = box.isNull() ? r : box.united(r);
    }
    // With no layers the null box comes back as it is, unshifted.
    return box.isNull() ? box : box.translated(shift);
}

double captionInset(const models::CaptionStyle& style) {
    // A stroke wider than the padding gives 0, never a negative inset; for example, padding 10
    // with stroke 3 gives 7.
    return std::max(0.0, render::captionPadding(style) - std::max(style.strokeWidth, 0.0));
}

// For example, 2 × 20 × 0.5 = 20 points, while 0.5 × 20 × 0.5 = 5 is raised to 13.
double editorFontSize(double pointsPerPixel, double fontSize) { return std::max(pointsPerPixel * fontSize * 0.5, 13.0); }

}  // namespace brim::views::preview
