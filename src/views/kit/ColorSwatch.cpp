/*
 * Converts between QColor and the stored RGBAColor and implements the swatch colour control. A
 * SwatchColorButton paints its colour as a rounded chip, and a click builds a SwatchPopover below
 * it. The popover reports a swatch through onPicked or a request for the picker through onCustom.
 * The button turns either into userPicked, which shows the colour and calls onColorChanged. The
 * popover and the QColorDialog are held through QPointer: once either closes and deletes itself
 * the button sees null and builds a fresh one next time, while setColor only displays a colour and
 * never calls back.
 */
#include "views/kit/ColorSwatch.h"

#include "views/Style.h"
#include "views/Theme.h"
#include "views/Tokens.h"
#include "views/kit/KitText.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace brim::views::kit {

models::RGBAColor rgba(const QColor& color) {
    // An invalid colour has no components to read, so it maps to opaque white.
    if (!color.isValid()) return {1, 1, 1, 1};
    // Extended-range colours keep their components beyond 0…1; every other colour
    // model (HSV, HSL, CMYK) converts into sRGB first.
    const QColor srgb = color.spec() == QColor::ExtendedRgb ? color : color.toRgb();
    return {static_cast<double>(srgb.redF()), static_cast<double>(srgb.greenF()), static_cast<double>(srgb.blueF()),
            static_cast<double>(srgb.alphaF())};
}

QColor colorFrom(const models::RGBAColor& color) {
    // A colour with all four components in 0…1 becomes an ordinary RGB QColor; any component
    // outside that range, such as r = 1.2, takes the extended-range path below.
    const auto in = [](double v) { return v >= 0 && v <= 1; };
    if (in(color.r) && in(color.g) && in(color.b) && in(color.a))
        return QColor::fromRgbF(static_cast<float>(color.r), static_cast<float>(color.g), static_cast<float>(color.b),
                                static_cast<float>(color.a));
    // Starting from an ExtendedRgb colour lets setRgbF keep r, g and b beyond 0…1. Only alpha is
    // clamped, so a = 1.5 becomes 1.0 and a = −0.2 becomes 0.
    QColor extended = QColor::fromRgbF(0, 0, 0).toExtendedRgb();
    extended.setRgbF(static_cast<float>(color.r), static_cast<float>(color.g), static_cast<float>(color.b),
                     static_cast<float>(std::clamp(color.a, 0.0, 1.0)));
    return extended;
}

const std::array<QColor, 12>& swatchPalette() {
    using namespace Tokens::Named;
    // Built on the first call and returned by reference from then on. Its order must match the
    // names list in the SwatchPopover constructor, which labels swatches by index.
    static const std::array<QColor, 12> palette = {
        QColor(255, 255, 255), QColor(0, 0, 0), Theme::cream(), yellow(), orange(), red(),
        pink(), green(), mint(), cyan(), blue(), purple(),
    };
    return palette;
}

namespace {

// The dot is 2 pixels narrower than its cell, leaving 1 pixel on each side for the outline.
constexpr int swatchCell = 24;
constexpr int swatchDot = 22;
constexpr int popoverWidth = 220;

// One swatch of the grid: a circle with a faint white outline.
class SwatchDot : public QAbstractButton {
public:
    SwatchDot(const QColor& color, QWidget* parent) : QAbstractButton(parent), color_(color) {
        setFixedSize(swatchCell, swatchCell);
        setFocusPolicy(Qt::StrongFocus);
        setProperty("focusRingRadius", swatchDot / 2);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Centred in the cell at (24 − 22) / 2 = 1 pixel from each edge; the outline brightens
        // from 45% to 80% white under the mouse.
        const QRectF dot = QRectF((width() - swatchDot) / 2.0, (height() - swatchDot) / 2.0, swatchDot, swatchDot);
        p.setPen(QPen(Tokens::white(underMouse() ? 0.8 : 0.45), 1));
        p.setBrush(color_);
        p.drawEllipse(dot.adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    QColor color_;
};

// The colour well row: a small chip of the current colour and "Custom…".
class ColorWellButton : public QAbstractButton {
public:
    ColorWellButton(const QColor& color, QWidget* parent) : QAbstractButton(parent), color_(color) {
        setText(QStringLiteral("Custom\u2026"));
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(Tokens::Size::controlHeight);
        setAttribute(Qt::WA_Hover);
        setProperty("focusRingRadius", Tokens::Radius::control);
    }
    // The popover width minus its two Space::l margins, so the well spans the popover's column.
    QSize sizeHint() const override { return {popoverWidth - 2 * Tokens::Space::l, Tokens::Size::controlHeight}; }

protected:
    void paintEvent(QPaintEvent*) override {
        using namespace Tokens;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(Fill::stroke(), 1));
        // Pressed takes precedence over hovered, which takes precedence over resting.
        p.setBrush(isDown() ? white(0.16) : underMouse() ? Fill::raised() : white(0.06));
        p.drawRoundedRect(r, Radius::control, Radius::control);
        // A 22 × 13 chip 6.5 pixels from the left, vertically centred; the label starts 8 pixels
        // past the chip's right edge.
        const QRectF chip(6.5, (height() - 14) / 2.0 + 0.5, 22, 13);
        p.setPen(QPen(white(0.3), 1));
        p.setBrush(color_);
        p.drawRoundedRect(chip, 3, 3);
        p.setPen(Text::primary());
        p.setFont(Tokens::font(Type::callout));
        p.drawText(QRectF(chip.right() + 8, 0, width() - chip.right() - 8, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    QColor color_;
};

}  // namespace

SwatchColorButton::SwatchColorButton(const QString& title, QWidget* parent) : QAbstractButton(parent), title_(title) {
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title);
    setToolTip(title);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setProperty("focusRingRadius", Tokens::Radius::swatch);
    setFixedSize(sizeHint());
    QObject::connect(this, &QAbstractButton::clicked, this, [this] { openPopover(); });
}

SwatchColorButton::~SwatchColorButton() {
    // The picker's parent is the window, not this button, so it would otherwise stay open after
    // the chip is gone. A null pointer means it was already closed and deleted itself.
    if (popover_) delete popover_.data();
    if (picker_) delete picker_.data();
}

QSize SwatchColorButton::sizeHint() const { return {30, 20}; }

void SwatchColorButton::setColor(const QColor& color) {
    color_ = color;
    update();
}

void SwatchColorButton::userPicked(const QColor& color) {
    setColor(color);
    // The only place onColorChanged is called; an empty callback is skipped.
    if (onColorChanged) onColorChanged(color);
}

void SwatchColorButton::openPopover() {
    // A click while the popover is up does nothing. Once it closes it deletes itself, and popover_
    // reads null again.
    if (popover_) return;
    popover_ = new SwatchPopover(title_, color_, this);
    popover_->onPicked = [this](const QColor& color) { userPicked(color); };
    popover_->onCustom = [this] {
        if (popover_) popover_->close();
        openPicker();
    };
    popover_->adjustSize();
    // The chip's rectangle in global coordinates. With no screen at all, placement gets an empty
    // rectangle and skips keeping the popover on screen.
    const QRect chip(mapToGlobal(QPoint(0, 0)), size());
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    popover_->move(SwatchPopover::placement(chip, popover_->size(), screen ? screen->availableGeometry() : QRect()));
    popover_->show();
}

void SwatchColorButton::openPicker() {
    // The dialog is created once and reused while it exists. With NoButtons it has no OK or
    // Cancel, so each change of the current colour is written straight through.
    if (!picker_) {
        picker_ = new QColorDialog(color_, window());
        picker_->setWindowTitle(title_);
        picker_->setOptions(QColorDialog::ShowAlphaChannel | QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
        picker_->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(picker_, &QColorDialog::currentColorChanged, this, [this](const QColor& color) {
            // Invalid colours and the colour already held are ignored, which also keeps the
            // re-seeding below from writing anything back.
            if (color.isValid() && color != color_) userPicked(color);
        });
    } else {
        // A dialog that is still open is re-seeded with the chip's colour, which a swatch pick may
        // have changed since.
        const QColor keep = color_;
        picker_->setCurrentColor(keep);
    }
    picker_->show();
    picker_->raise();
    picker_->activateWindow();
}

void SwatchColorButton::paintEvent(QPaintEvent*) {
    using namespace Tokens;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF chip = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Drawn only when the colour is not fully opaque.
    if (color_.alpha() < 255) {
        // A checkerboard under a translucent colour, so its opacity shows.
        p.save();
        QPainterPath clip;
        clip.addRoundedRect(chip, Radius::swatch, Radius::swatch);
        p.setClipPath(clip);
        p.fillRect(rect(), QColor(200, 200, 200));
        // 5-pixel squares: dark ones start at x = 0 on rows 0, 10, … and at x = 5 on rows 5, 15,
        // …, over a light grey ground.
        for (int y = 0; y < height(); y += 5)
            for (int x = (y / 5) % 2 * 5; x < width(); x += 10) p.fillRect(x, y, 5, 5, QColor(120, 120, 120));
        p.restore();
    }
    p.setPen(QPen(white(isDown() ? 0.6 : underMouse() ? 0.5 : 0.3), 1));
    p.setBrush(color_);
    p.drawRoundedRect(chip, Radius::swatch, Radius::swatch);
}

SwatchPopover::SwatchPopover(const QString& title, const QColor& current, QWidget* parent)
    : QFrame(parent, Qt::Popup), current_(current) {
    using namespace Tokens;
    // Deleting itself on close clears the chip's QPointer, and as a Qt::Popup it closes on a click
    // outside it.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(popoverWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Space::l, Space::l, Space::l, Space::l);
    column->setSpacing(Space::m);
    auto* heading = makeLabel(title, Type::caption, Text::primary(), this);
    heading->setFont(Tokens::font(Type::caption, QFont::Bold));
    column->addWidget(heading);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(Space::s);
    grid->setVerticalSpacing(Space::s);
    grid->setContentsMargins(0, 0, 0, 0);
    static const std::array<const char*, 12> names = {"White", "Black", "Cream", "Yellow", "Orange", "Red",
                                                      "Pink",  "Green", "Mint",  "Cyan",   "Blue",   "Purple"};
    for (int i = 0; i < 12; ++i) {
        auto* dot = new SwatchDot(swatchPalette()[static_cast<size_t>(i)], this);
        dot->setToolTip(QString::fromLatin1(names[static_cast<size_t>(i)]));
        dot->setAccessibleName(dot->toolTip());
        swatches_[static_cast<size_t>(i)] = dot;
        // Six per row: index 7 goes to row 1, column 1, the swatch named Green.
        grid->addWidget(dot, i / 6, i % 6, Qt::AlignCenter);
        QObject::connect(dot, &QAbstractButton::clicked, this, [this, i] {
            const QColor chosen = swatchPalette()[static_cast<size_t>(i)];
            // Closed first: the owner's write may rebuild the chip.
            close();
            if (onPicked) onPicked(chosen);
        });
    }
    column->addLayout(grid);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    column->addWidget(divider);
    custom_ = new ColorWellButton(current, this);
    column->addWidget(custom_);
    QObject::connect(custom_, &QAbstractButton::clicked, this, [this] {
        if (onCustom) onCustom();
    });
}

SwatchPopover::~SwatchPopover() = default;

QPoint SwatchPopover::placement(const QRect& chip, const QSize& popover, const QRect& screen) {
    // Centred under the chip, Space::xxs below its last pixel row (QRect::bottom is inclusive,
    // hence + 1). A chip centred at x = 100 puts a 220-pixel popover at x = −10, which the clamp
    // moves to the screen's left edge; the max keeps the bounds ordered when the popover is wider
    // than the screen.
    QPoint at(chip.center().x() - popover.width() / 2, chip.bottom() + 1 + Tokens::Space::xxs);
    if (screen.isValid()) {
        at.setX(std::clamp(at.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - popover.width())));
        // No room below: above the chip instead.
        if (at.y() + popover.height() > screen.bottom() + 1) at.setY(chip.top() - Tokens::Space::xxs - popover.height());
    }
    return at;
}

void SwatchPopover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::surfaceRaised());
    // A 1-pixel stroke inset by half a pixel so it stays inside the frame.
    p.setPen(Tokens::Fill::stroke());
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

QColorDialog* SwatchColorButton::picker() const { return picker_; }

}  // namespace brim::views::kit
