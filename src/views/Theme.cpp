#include "views/Theme.h"

#include "views/Tokens.h"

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
    p.setColor(QPalette::BrightText, cream());
    p.setColor(QPalette::ToolTipBase, surfaceRaised());
    p.setColor(QPalette::ToolTipText, cream());
    p.setColor(QPalette::PlaceholderText, Tokens::Text::tertiary());
    // A soft cream selection with cream text, in menus, lists and text
    // fields alike, rather than a full cream bar.
    p.setColor(QPalette::Highlight, Tokens::Accent::selection());
    p.setColor(QPalette::HighlightedText, Tokens::Accent::selectionText());
    p.setColor(QPalette::Link, accent());
    p.setColor(QPalette::LinkVisited, sand());
    // The bevel roles, for what Fusion still draws itself: quiet steps of
    // the warm greys.
    p.setColor(QPalette::Light, QColor(74, 69, 63));
    p.setColor(QPalette::Midlight, QColor(62, 58, 53));
    p.setColor(QPalette::Mid, QColor(46, 43, 40));
    p.setColor(QPalette::Dark, QColor(24, 22, 21));
    p.setColor(QPalette::Shadow, QColor(12, 11, 10));
    for (const auto role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
        p.setColor(QPalette::Disabled, role, Tokens::Text::disabled());
    p.setColor(QPalette::Disabled, QPalette::Highlight, Tokens::Fill::raised());
    // Disabled text is drawn flat, without the etched highlight.
    p.setColor(QPalette::Disabled, QPalette::Light, QColor(0, 0, 0, 0));
    return p;
}

}  // namespace brim::views::Theme
