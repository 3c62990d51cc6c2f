#include "views/Tokens.h"

#include <QApplication>
#include <algorithm>

namespace brim::views::Tokens {

QFont font(int pixels, QFont::Weight weight) {
    QFont f = QApplication::font();
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

QFont monospacedDigitFont(int pixels, QFont::Weight weight) {
    // The desktop UI families (DejaVu Sans, Noto Sans, Cantarell) draw their
    // digits at one width by default, so the UI font serves; this is the one
    // place to change should a family need its tabular figures asked for.
    return font(pixels, weight);
}

namespace Named {
QColor blue() { return {10, 132, 255}; }
QColor green() { return {48, 209, 88}; }
QColor purple() { return {191, 90, 242}; }
QColor teal() { return {64, 200, 224}; }
QColor yellow() { return {255, 214, 10}; }
QColor gray() { return {152, 152, 157}; }
QColor orange() { return {255, 159, 10}; }
QColor red() { return {255, 69, 58}; }
QColor pink() { return {255, 55, 95}; }
QColor mint() { return {102, 212, 207}; }
QColor cyan() { return {100, 210, 255}; }
}  // namespace Named

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return color;
}

QColor white(double alpha) { return withAlpha(QColor(255, 255, 255), alpha); }

namespace Fill {
QColor quiet() { return white(0.05); }
QColor hover() { return white(0.09); }
QColor raised() { return white(0.10); }
QColor stroke() { return white(0.12); }
QColor grip() { return white(0.18); }
}  // namespace Fill

namespace Text {
QColor primary() { return Theme::cream(); }
QColor secondary() { return Theme::sand(); }
QColor tertiary() { return withAlpha(Theme::sand(), 0.6); }
QColor disabled() { return withAlpha(Theme::cream(), 0.35); }
}  // namespace Text

namespace Accent {
QColor fill() { return Theme::accent(); }
QColor fillHover() { return {250, 242, 230}; }
QColor fillPressed() { return Theme::sand(); }
QColor text() { return Theme::onAccent(); }
QColor disabledFill() { return white(0.10); }
QColor disabledText() { return withAlpha(Theme::cream(), 0.35); }
QColor soft() { return withAlpha(Theme::accent(), 0.18); }
// Cream at about a quarter over the panel surface: the selection reads as
// warm and chosen without the glare of a full cream bar, and the cream text
// on it keeps its contrast.
QColor selection() { return {95, 89, 82}; }
QColor selectionText() { return Theme::cream(); }
}  // namespace Accent

namespace Timeline {
QColor footageClip() { return withAlpha(Named::blue(), 0.55); }
QColor imageClip() { return withAlpha(Named::purple(), 0.55); }
QColor audioClip() { return withAlpha(Named::green(), 0.5); }
QColor rowLane() { return white(0.04); }
QColor textLane() { return withAlpha(Named::teal(), 0.06); }
QColor captionLane() { return withAlpha(Theme::accent(), 0.06); }
QColor gradeLane() { return withAlpha(Named::purple(), 0.06); }
QColor textChip(bool selected) { return withAlpha(Named::teal(), selected ? 0.75 : 0.3); }
QColor captionChip(bool selected) { return withAlpha(Theme::accent(), selected ? 0.75 : 0.3); }
QColor gradeChip(bool selected) { return withAlpha(Named::purple(), selected ? 0.9 : 0.55); }
QColor waveform() { return Theme::sand(); }
QColor waveformWarm() { return QColor::fromRgbF(1.0f, 0.62f, 0.15f); }
QColor waveformHot() { return QColor::fromRgbF(0.95f, 0.26f, 0.21f); }
QColor waveformMuted() { return white(0.2); }
QColor volumeLine(bool muted) { return muted ? Named::gray() : Named::yellow(); }
QColor fadeFill() { return withAlpha(QColor(0, 0, 0), 0.24); }
QColor fadeStroke() { return white(0.9); }
QColor rulerBackground() { return withAlpha(QColor(0, 0, 0), 0.2); }
QColor snapLine() { return QColor::fromRgbF(0.35f, 1.0f, 0.55f); }
QColor ghostFill() { return withAlpha(Theme::accent(), 0.18); }
QColor ghostStroke() { return withAlpha(Theme::accent(), 0.85); }
QColor marqueeFill() { return withAlpha(Theme::accent(), 0.12); }
}  // namespace Timeline

namespace Focus {
QColor color() { return withAlpha(Theme::accent(), 0.85); }
}  // namespace Focus

QString css(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

}  // namespace brim::views::Tokens
