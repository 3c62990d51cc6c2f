#pragma once
// The colour palette every view uses.
#include <QColor>
#include <QPalette>

namespace brim::views {

namespace Theme {
const QColor& ink();            // #201E1D window backgrounds; text on accent
const QColor& cream();          // #F5EAD8 brand marks; the accent colour
const QColor& sand();           // #CFC2A8 secondary marks, waveforms
const QColor& surface();        // #2A2724 panel backgrounds
const QColor& surfaceRaised();  // #332F2B raised surfaces of the preview
const QColor& accent();         // always cream
const QColor& onAccent();       // always ink

// A dark application palette built from the colours above.
QPalette darkPalette();
}  // namespace Theme

}  // namespace brim::views
