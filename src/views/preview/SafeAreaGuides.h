#pragma once
// The platform safe-area guides: over a vertical canvas, a mock of the
// chosen platform's phone interface (scrims, top bar, action rail, caption
// placeholder) and a dashed outline of where content stays clear of it.
// The guides as data (SafeAreaSpec), their geometry as plain functions, and
// the layer that paints them. Pure drawing: they read the platform and the
// aspect and take no input.
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "editor/EditorViewModel.h"
#include "models/AspectRatio.h"
#include "views/preview/PreviewCanvas.h"

namespace brim::views::preview {

struct RailItem {
    enum class Kind { icon, avatar, disc, square };
    QString sf;  // the symbol an icon draws
    double y = 0;
    bool hero = false;
    std::optional<QString> count;
    Kind kind = Kind::icon;
};

enum class TopChrome { tiktokTabs, shortsBar, reelsTitle };

struct GuideSpec {
    QColor accent;
    QRectF safe;  // fractions of the canvas, origin top left
    double railX = 0;
    std::vector<RailItem> rail;
    TopChrome top = TopChrome::tiktokTabs;
    bool bottomMeta = true;
};

namespace SafeAreaSpec {
// The guide of a platform; none for "None".
std::optional<GuideSpec> guideFor(models::PlatformOverlay platform);
// The outline's colour, the same for every platform.
QColor safeGreen();
// The outline drawn on a canvas of `size` points: its rectangle, line
// width (at least 1.4 points), dash and gap lengths (in points).
QRectF outlineRect(const GuideSpec& spec, QSizeF size);
double outlineWidth(QSizeF size);
double dashLength(QSizeF size);
double gapLength(QSizeF size);
// The pen's dash pattern: QPen measures dashes in line widths.
QVector<qreal> dashPattern(QSizeF size);
}  // namespace SafeAreaSpec

// Draws the guide over a canvas of `size` points (the painter's origin at
// its top-left corner). `pixelsPerPoint` sizes the pictures of symbols and
// the shadows' buffers.
void paintPlatformGuide(QPainter& painter, const GuideSpec& spec, QSizeF size, double pixelsPerPoint);

// The guides over the canvas while the aspect is vertical, redrawn when the
// platform or the aspect changes. The drawn guide is kept as a picture per
// platform and drawn size.
class SafeAreaGuidesLayer : public CanvasLayer {
public:
    SafeAreaGuidesLayer(editor::EditorViewModel& editor, std::function<void()> repaint);
    void paint(QPainter& painter, const CanvasGeometry& geometry) override;

    // What the last paint drew: the platform's guide, or none.
    std::optional<models::PlatformOverlay> drawn() const { return drawn_; }

private:
    editor::EditorViewModel& editor_;
    std::function<void()> repaint_;
    editor::Subscription platform_, aspect_;
    std::optional<models::PlatformOverlay> drawn_;
    models::PlatformOverlay cachedPlatform_ = models::PlatformOverlay::none;
    QImage cached_;
};

}  // namespace brim::views::preview
