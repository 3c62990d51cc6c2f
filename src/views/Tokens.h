#pragma once
// The design tokens every view builds with: sizes, type, colours, fills,
// radii, spacing and the focus ring, all in one place.
//
// One point of the design is one logical pixel: a view asks for 12 and gets
// 12 device-independent pixels, which Qt scales by the screen's device pixel
// ratio. Text is sized the same way, in pixels (QFont::setPixelSize), so a
// 13 px label lines up with a 13 px icon whatever the desktop's DPI setting.
#include "views/Theme.h"

#include <QColor>
#include <QFont>
#include <QString>

namespace brim::views::Tokens {

// ---- Type scale (pixels). The names are the text styles the views ask for.
namespace Type {
inline constexpr int caption2 = 10;     // the smallest notes, save status
inline constexpr int caption = 11;      // read-outs, small buttons, notes
inline constexpr int footnote = 11;
inline constexpr int subheadline = 12;  // section headers (bold)
inline constexpr int callout = 12;      // toolbar, placeholders
inline constexpr int body = 13;         // the application's default text
inline constexpr int headline = 13;     // panel titles (semibold)
inline constexpr int rowTitle = 14;     // the home screen's project names (semibold)
inline constexpr int title3 = 15;
inline constexpr int title2 = 17;       // sheet titles (bold)
inline constexpr int title = 22;
inline constexpr int largeTitle = 26;
inline constexpr int brand = 29;        // the home screen's brand title
inline constexpr int badge = 8;         // timeline badges and ruler labels
inline constexpr int laneLabel = 9;     // clip names, lane chips, volume read-outs
}  // namespace Type

// The application's UI font at `pixels` and `weight` (the desktop's family).
QFont font(int pixels, QFont::Weight weight = QFont::Normal);
// The same with digits of equal width, for read-outs that change.
QFont monospacedDigitFont(int pixels, QFont::Weight weight = QFont::Normal);

// ---- The named platform colours, one fixed value each (their dark-mode
// values, since every surface here is dark).
namespace Named {
QColor blue();    // #0A84FF
QColor green();   // #30D158
QColor purple();  // #BF5AF2
QColor teal();    // #40C8E0
QColor yellow();  // #FFD60A
QColor gray();    // #98989D
QColor orange();  // #FF9F0A
QColor red();     // #FF453A
QColor pink();    // #FF375F
QColor mint();    // #66D4CF
QColor cyan();    // #64D2FF
}  // namespace Named

// `color` at opacity `alpha` (0 to 1).
QColor withAlpha(QColor color, double alpha);
// White at opacity `alpha`, the fills and strokes of the dark surfaces.
QColor white(double alpha);

// ---- White-alpha fills, by use.
namespace Fill {
QColor quiet();     // 0.05: resting rows, quiet buttons, resize strips
QColor hover();     // 0.09: a hovered row
QColor raised();    // 0.10: hovered quiet buttons, dividers, disabled accent
QColor stroke();    // 0.12: field and button borders
QColor grip();      // 0.18: grips, scroll bar handles
}  // namespace Fill

// ---- Text colours on the dark surfaces.
namespace Text {
QColor primary();    // cream
QColor secondary();  // sand
QColor tertiary();   // sand at 0.6
QColor disabled();   // cream at 0.35
}  // namespace Text

// ---- Accent and its states. The disabled accent carries no cream fill at
// all, so an unavailable primary action reads differently at a glance.
namespace Accent {
QColor fill();              // cream
QColor fillHover();         // cream, a touch lighter
QColor fillPressed();       // sand
QColor text();              // ink on the accent
QColor disabledFill();      // white at 0.10
QColor disabledText();      // cream at 0.35
QColor soft();              // accent at 0.18: chosen panel buttons, selected segments' hover
QColor selection();         // the text and list selection: a soft cream over the surface, opaque
QColor selectionText();     // cream
}  // namespace Accent

// ---- Radii (pixels).
namespace Radius {
inline constexpr int swatch = 4;   // colour chips, thumbnails
inline constexpr int control = 5;  // fields, small buttons, toolbar highlights
inline constexpr int button = 6;   // push buttons
inline constexpr int row = 8;      // list rows, home buttons, popovers
inline constexpr int sheet = 10;   // sheets and message boxes
}  // namespace Radius

// ---- Spacing (pixels).
namespace Space {
inline constexpr int hairline = 2;
inline constexpr int xxs = 4;
inline constexpr int xs = 6;
inline constexpr int s = 8;
inline constexpr int m = 10;  // panel header insets, rows of a section
inline constexpr int l = 12;  // panel content insets
inline constexpr int xl = 14; // between sections
inline constexpr int xxl = 16;
inline constexpr int sheet = 24;  // sheet insets
}  // namespace Space

// ---- Control sizes (pixels).
namespace Size {
inline constexpr int labelColumn = 70;   // fixed-width labels of panel rows
inline constexpr int numberField = 48;   // an EditableNumber beside a slider
inline constexpr int controlHeight = 24; // push buttons, fields, combo boxes
inline constexpr int smallControl = 20;  // small buttons, steppers
inline constexpr int scrollBar = 10;     // thickness of a scroll bar
inline constexpr int sliderHandle = 14;
inline constexpr int sliderGroove = 4;
inline constexpr int icon = 16;
}  // namespace Size

// ---- The timeline's colours: named colours at the opacities it draws them.
namespace Timeline {
QColor footageClip();                // blue 0.55
QColor imageClip();                  // purple 0.55
QColor audioClip();                  // green 0.5
QColor rowLane();                    // white 0.04
QColor textLane();                   // teal 0.06
QColor captionLane();                // accent 0.06
QColor gradeLane();                  // purple 0.06
QColor textChip(bool selected);      // teal 0.75, else 0.3
QColor captionChip(bool selected);   // accent 0.75, else 0.3
QColor gradeChip(bool selected);     // purple 0.9, else 0.55
QColor waveform();                   // sand
QColor waveformWarm();               // an orange, peaks from 0.72
QColor waveformHot();                // a red, peaks from 0.98
QColor waveformMuted();              // white 0.2
QColor volumeLine(bool muted);       // yellow, gray when muted
QColor fadeFill();                   // black 0.24
QColor fadeStroke();                 // white 0.9
QColor rulerBackground();            // black 0.2
QColor snapLine();                   // a bright green
QColor ghostFill();                  // accent 0.18
QColor ghostStroke();                // accent 0.85
QColor marqueeFill();                // accent 0.12
}  // namespace Timeline

// ---- Focus ring: drawn just inside a control's bounds, around its shape.
namespace Focus {
QColor color();                     // cream at 0.85
inline constexpr double width = 2;  // pixels
inline constexpr int gap = 1;       // between the ring and the control's fill
// Room a control keeps around its fill so the ring is never clipped.
inline constexpr int margin = 3;
}  // namespace Focus

// `color` as a style-sheet colour, "rgba(r, g, b, a)", so style sheets are
// built from tokens rather than literal numbers.
QString css(const QColor& color);

}  // namespace brim::views::Tokens
