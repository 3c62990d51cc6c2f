#pragma once
// The one colour control of the side panels and sheets: a chip showing the
// colour that opens a popover of twelve fixed swatches and a "Custom…"
// colour well (with opacity). Also the conversions between the views'
// QColor and the stored RGBAColor.
#include "models/RGBAColor.h"

#include <QAbstractButton>
#include <QColor>
#include <QColorDialog>
#include <QFrame>
#include <QPointer>

#include <array>
#include <functional>


namespace brim::views::kit {

// A view colour as stored: its sRGB components and alpha, as the conversion
// gives them (no rounding or clamping; extended-range components pass
// through). A colour with no sRGB form (an invalid QColor) is opaque white.
models::RGBAColor rgba(const QColor& color);
// The stored colour as a view colour: sRGB r, g, b with opacity a.
QColor colorFrom(const models::RGBAColor& color);

// The palette in order, six per row: white, black, cream, yellow, orange,
// red, pink, green, mint, cyan, blue, purple.
const std::array<QColor, 12>& swatchPalette();

class SwatchPopover;

class SwatchColorButton : public QAbstractButton {
public:
    // `title` heads the popover ("Text colour").
    explicit SwatchColorButton(const QString& title, QWidget* parent = nullptr);
    ~SwatchColorButton() override;

    QString title() const { return title_; }
    // The owner's colour (shown; calls nothing).
    void setColor(const QColor& color);
    QColor color() const { return color_; }

    // The user's edit: a swatch picked or the colour well changed.
    std::function<void(const QColor&)> onColorChanged;

    // Opens the popover below the chip (a click does this).
    void openPopover();
    SwatchPopover* popover() const { return popover_; }
    // The colour well: the colour picker with opacity, a window of its own
    // that writes the colour on every change while it is open ("Custom…"
    // in the popover opens it). Null until first opened.
    void openPicker();
    QColorDialog* picker() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void userPicked(const QColor& color);

    QString title_;
    QColor color_{255, 255, 255};
    QPointer<SwatchPopover> popover_;
    QPointer<QColorDialog> picker_;
};

// The popover: title, the 6 × 2 swatch grid, a divider and the colour well.
// A swatch click writes that swatch and closes the popover; "Custom…" asks
// the chip to open its colour picker.
class SwatchPopover : public QFrame {
public:
    SwatchPopover(const QString& title, const QColor& current, QWidget* parent = nullptr);
    ~SwatchPopover() override;

    std::function<void(const QColor&)> onPicked;
    std::function<void()> onCustom;

    QAbstractButton* swatch(int index) const { return swatches_.at(static_cast<size_t>(index)); }
    QAbstractButton* customButton() const { return custom_; }
    // Where the popover goes for a chip at `chip` (global coordinates): just
    // below it, kept on the chip's screen.
    static QPoint placement(const QRect& chip, const QSize& popover, const QRect& screen);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor current_;
    std::array<QAbstractButton*, 12> swatches_{};
    QAbstractButton* custom_ = nullptr;
};

}  // namespace brim::views::kit
