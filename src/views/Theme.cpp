#include "views/Theme.h"

namespace brim::views::Theme {

const QColor& ink() {
    static const QColor c(32, 30, 29);
    return c;
}
const QColor& cream() {
    static const QColor c(245, 234, 216);
    return c;
}
const QColor& sand() {
    static const QColor c(207, 194, 168);
    return c;
}
const QColor& surface() {
    static const QColor c(42, 39, 36);
    return c;
}
const QColor& surfaceRaised() {
    static const QColor c(51, 47, 43);
    return c;
}
const QColor& accent() { return cream(); }
const QColor& onAccent() { return ink(); }

QPalette darkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, ink());
    p.setColor(QPalette::WindowText, cream());
    p.setColor(QPalette::Base, surface());
    p.setColor(QPalette::AlternateBase, surfaceRaised());
    p.setColor(QPalette::Text, cream());
    p.setColor(QPalette::Button, surfaceRaised());
    p.setColor(QPalette::ButtonText, cream());
    p.setColor(QPalette::ToolTipBase, surfaceRaised());
    p.setColor(QPalette::ToolTipText, cream());
    p.setColor(QPalette::PlaceholderText, sand());
    p.setColor(QPalette::Highlight, accent());
    p.setColor(QPalette::HighlightedText, onAccent());
    p.setColor(QPalette::Link, accent());
    p.setColor(QPalette::Disabled, QPalette::Text, sand().darker(160));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, sand().darker(160));
    p.setColor(QPalette::Disabled, QPalette::WindowText, sand().darker(160));
    // Disabled text is drawn flat, without the etched highlight.
    p.setColor(QPalette::Disabled, QPalette::Light, QColor(0, 0, 0, 0));
    return p;
}

}  // namespace brim::views::Theme
