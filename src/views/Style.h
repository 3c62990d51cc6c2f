#pragma once
// The application's one style: Fusion's structure and metrics, drawn flat
// and dark from the design tokens.
//
// A QProxyStyle rather than an application style sheet: the custom-painted
// widgets (kit rows, swatches, toggles, the home screen's buttons) share its
// drawing helpers, so a button fill or the focus ring is one function, not
// a style-sheet rule and a copy of it in C++; Fusion keeps drawing the
// glyphs a style sheet would need image files for (arrows, check marks,
// menu indicators); the few widgets that carry a style sheet of their own
// keep working on top of it; and its metrics are numbers a test can read.
//
// The focus ring is a QFocusFrame around the focused control, outside its
// bounds, so it shows on any control (cream buttons and custom-painted
// widgets included) without each widget drawing it. It follows keyboard
// focus; text-taking controls show it whenever they hold the focus.
#include <QProxyStyle>

class QAbstractButton;
class QFocusFrame;
class QPainter;

namespace brim::views {

enum class ButtonKind {
    secondary,  // quiet: a faint fill and hairline border
    primary,    // the accent fill with ink text; one per sheet or dialog
    icon,       // borderless, a fill only under the pointer
};

class Style : public QProxyStyle {
public:
    Style();
    ~Style() override;

    // Makes this the application's style, with the dark palette, the UI font
    // by pixel size, and the focus ring. Call once, after the QApplication.
    static void install();

    static void setButtonKind(QAbstractButton* button, ButtonKind kind);
    static ButtonKind buttonKind(const QWidget* widget);

    // The ring around `shape` (the control's outline, in the painter's
    // coordinates) with the control's corner radius.
    static void drawFocusRing(QPainter& painter, const QRectF& shape, double radius);
    // The widget that shows the ring when `focused` takes the focus (a spin
    // box for its line edit), or null for one that shows none (menus, item
    // views, windows).
    static QWidget* focusRingTarget(QWidget* focused);
    // A widget that takes the focus only to hear keys (a whole view) or shows
    // its focus some other way opts out of the ring with false.
    static void setShowsFocusRing(QWidget* widget, bool shows);
    // A field drawn inside a shape of its own (a well holding a multi-line
    // editor) rings that shape, `around`, one of its ancestors.
    static void setFocusRingAround(QWidget* focused, QWidget* around);
    // True for the controls that take typed text.
    static bool takesText(const QWidget* widget);
    // The widget the ring is drawn around now, or null.
    static QWidget* focusRingWidget();

    void polish(QPalette& palette) override;
    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusChanged(QWidget* now, int reason);
};

}  // namespace brim::views
