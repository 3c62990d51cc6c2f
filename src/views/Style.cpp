/*
 * Paints the application's dark look as a QProxyStyle over Fusion, taking over button faces,
 * fields, check and radio marks, sliders, arrowless scroll bars, menus, headers and progress bars
 * and passing the rest to Fusion. install() sets it with the dark palette and fonts and makes it
 * an event filter on the application, so every FocusIn and FocusOut reaches eventFilter. Those
 * events feed focusChanged, which picks a widget through focusRingTarget and moves one shared
 * QFocusFrame onto it; CE_FocusFrame then draws the ring with drawFocusRing. Button kinds live in
 * a dynamic property written by setButtonKind and read by buttonKind.
 */
#include "views/Style.h"

#include "views/Theme.h"
#include "views/Tokens.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFocusEvent>
#include <QFocusFrame>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextEdit>
#include <QToolButton>
#include <QToolTip>

namespace brim::views {

namespace {

using namespace Tokens;

// Dynamic property names: the kind is stored as its int value, the ring flag as a bool where false
// opts a widget out, and the ring-around target as a QObject pointer.
const char* const kindProperty = "brimButtonKind";
const char* const ringProperty = "brimFocusRing";
const char* const ringAroundProperty = "brimFocusRingAround";

// The one focus frame for the whole application, made lazily by focusChanged. The QPointer turns
// null if the frame is deleted, and the next ring then builds a new one.
QPointer<QFocusFrame>& sharedFocusFrame() {
    static QPointer<QFocusFrame> frame;
    return frame;
}

// Hover counts only on an enabled control, so disabled controls never get a hover fill.
bool styleHovered(const QStyleOption* o) { return (o->state & QStyle::State_MouseOver) && (o->state & QStyle::State_Enabled); }
bool styleEnabled(const QStyleOption* o) { return o->state & QStyle::State_Enabled; }

// With no border, or a fully transparent one, the shape fills r exactly; with a border, r is inset
// by half a pixel so the 1-pixel pen lies inside r. The default QColor() is invalid, so leaving
// out the border draws none.
void fillRounded(QPainter* p, const QRectF& r, double radius, const QColor& fill, const QColor& border = QColor()) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(border.isValid() && border.alpha() > 0 ? QPen(border, 1) : Qt::NoPen);
    p->setBrush(fill);
    const QRectF shape = border.isValid() && border.alpha() > 0 ? r.adjusted(0.5, 0.5, -0.5, -0.5) : r;
    p->drawRoundedRect(shape, radius, radius);
    p->restore();
}

// A small chevron pointing down (or up), centred in `r`.
void drawChevron(QPainter* p, const QRectF& r, bool up, const QColor& color) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.5);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p->setPen(pen);
    const QPointF c = r.center();
    // w is the half-width and h the signed half-height: the ends sit at c.y() - h and the tip at
    // c.y() + h, so pointing down (h = 2) puts the ends 2 px above the centre and the tip 2 px
    // below, and up swaps them; the chevron is 7 px wide.
    const double w = 3.5, h = up ? -2 : 2;
    QPainterPath path;
    path.moveTo(c.x() - w, c.y() - h);
    path.lineTo(c.x(), c.y() + h);
    path.lineTo(c.x() + w, c.y() - h);
    p->drawPath(path);
    p->restore();
}

// A field: the faint well of line edits, spin boxes and editable combo boxes.
void drawField(QPainter* p, const QRectF& r, bool enabled) {
    // A disabled field keeps its shape but takes a fainter fill and stroke.
    fillRounded(p, r, Radius::control, enabled ? Fill::quiet() : white(0.03), enabled ? Fill::stroke() : white(0.06));
}

// The face of a button of `kind` in state `o`.
void drawButtonFace(QPainter* p, const QRectF& r, ButtonKind kind, const QStyleOption* o, double radius) {
    const bool enabled = styleEnabled(o);
    const bool hover = styleHovered(o);
    const bool down = o->state & QStyle::State_Sunken;
    const bool on = o->state & QStyle::State_On;
    // Each kind picks its fill in the same order: disabled first, then pressed, then hovered, then
    // at rest; a checked secondary or icon button shows the soft accent instead.
    switch (kind) {
    case ButtonKind::primary:
        fillRounded(p, r, radius,
                    !enabled ? Accent::disabledFill() : down ? Accent::fillPressed() : hover ? Accent::fillHover() : Accent::fill());
        break;
    case ButtonKind::secondary:
        if (on)
            fillRounded(p, r, radius, enabled ? Accent::soft() : white(0.04), enabled ? withAlpha(Theme::accent(), 0.35) : white(0.06));
        else
            fillRounded(p, r, radius, !enabled ? white(0.03) : down ? white(0.16) : hover ? Fill::raised() : white(0.06),
                        enabled ? Fill::stroke() : white(0.06));
        break;
    // An icon button at rest, unchecked and unpressed, paints nothing, so it lies flat on whatever
    // is behind it.
    case ButtonKind::icon:
        if (on)
            fillRounded(p, r, radius, Accent::soft());
        else if (down)
            fillRounded(p, r, radius, white(0.14));
        else if (hover)
            fillRounded(p, r, radius, white(0.08));
        break;
    }
}

// True when a style sheet reaches `widget`: it then draws the button's
// label itself, in the sheet's or the palette's text colour.
bool underStyleSheet(const QWidget* widget) {
    // Looks at the widget and each ancestor in turn, then at the application's sheet; any
    // non-empty sheet counts, whatever it styles.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (!w->styleSheet().isEmpty()) return true;
    return qApp && !qApp->styleSheet().isEmpty();
}

// An explicit kind set through setButtonKind decides first, so a default button marked secondary
// stays secondary; only without one does default-button status count.
bool isPrimary(const QStyleOptionButton* b, const QWidget* widget) {
    if (widget && widget->property(kindProperty).isValid()) return Style::buttonKind(widget) == ButtonKind::primary;
    // A dialog's default button (in message boxes: the answer Return gives)
    // takes the accent, as a sheet's primary action does, unless a style
    // sheet draws its label (which would then be cream on cream).
    return b && (b->features & QStyleOptionButton::DefaultButton) && !underStyleSheet(widget);
}

// A focusRingRadius property wins; otherwise push buttons and sliders take their own corner radius
// so the ring follows their shape, and everything else, or no target, gets the control radius.
double ringRadiusFor(const QWidget* target) {
    if (!target) return Radius::control;
    const QVariant custom = target->property("focusRingRadius");
    if (custom.isValid()) return custom.toDouble();
    if (qobject_cast<const QPushButton*>(target)) return Radius::button;
    if (qobject_cast<const QSlider*>(target)) return Radius::row;
    return Radius::control;
}

}  // namespace

// Fusion, made by name, is the base every unhandled element falls back to; QProxyStyle takes
// ownership of it.
Style::Style() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

Style::~Style() = default;

// Meant to run once at start-up: each call makes a new Style, which QApplication::setStyle then
// owns. The event filter on qApp is what lets the focus ring follow focus in every window;
// tooltips take the caption size and the dark palette through QToolTip's own setters.
void Style::install() {
    auto* style = new Style;
    QApplication::setStyle(style);
    QApplication::setPalette(Theme::darkPalette());
    QFont base = QApplication::font();
    base.setPixelSize(Type::body);
    QApplication::setFont(base);
    QToolTip::setFont(Tokens::font(Type::caption));
    QToolTip::setPalette(Theme::darkPalette());
    qApp->installEventFilter(style);
}

// For primary the palette's ButtonText is set as well, for painting that reads the palette
// directly. Tool buttons auto-raise only as icon kind, which buttonKind also reads back when no
// property is set. update() repaints, since setting a property alone does not.
void Style::setButtonKind(QAbstractButton* button, ButtonKind kind) {
    button->setProperty(kindProperty, static_cast<int>(kind));
    if (kind == ButtonKind::primary) {
        // The label is ink on the accent; the disabled form is cream on a
        // faint fill (see Tokens::Accent).
        QPalette p = button->palette();
        p.setColor(QPalette::Active, QPalette::ButtonText, Accent::text());
        p.setColor(QPalette::Inactive, QPalette::ButtonText, Accent::text());
        p.setColor(QPalette::Disabled, QPalette::ButtonText, Accent::disabledText());
        button->setPalette(p);
    }
    if (auto* tool = qobject_cast<QToolButton*>(button)) tool->setAutoRaise(kind == ButtonKind::icon);
    button->update();
}

// Order: the stored kind, then an auto-raised tool button counts as icon, else secondary; a null
// widget is secondary.
ButtonKind Style::buttonKind(const QWidget* widget) {
    if (!widget) return ButtonKind::secondary;
    const QVariant v = widget->property(kindProperty);
    if (v.isValid()) return static_cast<ButtonKind>(v.toInt());
    if (auto* tool = qobject_cast<const QToolButton*>(widget); tool && tool->autoRaise()) return ButtonKind::icon;
    return ButtonKind::secondary;
}

// The ring sits outside the shape: its pen is centred Focus::gap + Focus::width / 2 outside, so
// its inner edge stays Focus::gap clear, and the corner radius grows by the same amount so the
// curves stay concentric. With a gap of 2 and a width of 2, out is 3 and a shape of radius 6 gets
// a ring of radius 9.
void Style::drawFocusRing(QPainter& painter, const QRectF& shape, double radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Focus::color(), Focus::width));
    const double out = Focus::gap + Focus::width / 2;
    painter.drawRoundedRect(shape.adjusted(-out, -out, out, out), radius + out, radius + out);
    painter.restore();
}

// Read-only line and text edits do not take text; spin boxes always do, combo boxes only when
// editable, and any other widget when it accepts input-method text.
bool Style::takesText(const QWidget* widget) {
    if (!widget) return false;
    if (auto* edit = qobject_cast<const QLineEdit*>(widget)) return !edit->isReadOnly();
    if (qobject_cast<const QAbstractSpinBox*>(widget)) return true;
    if (auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->isEditable();
    if (auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
    return widget->testAttribute(Qt::WA_InputMethodEnabled);
}

// The first check that decides wins: windows and parentless widgets get nothing; the inner editor
// of a spin box or combo box hands over to its owner, which then goes through all the checks
// itself; menus and item views never ring; a widget marked false opts out; a set ring-around
// ancestor takes the ring; a widget without tab focus rings only if it takes text.
QWidget* Style::focusRingTarget(QWidget* focused) {
    if (!focused || focused->isWindow() || !focused->parentWidget()) return nullptr;
    // The line edit inside a spin box or combo box rings its owner.
    if (auto* owner = focused->parentWidget()) {
        if (qobject_cast<QAbstractSpinBox*>(owner) || qobject_cast<QComboBox*>(owner)) return focusRingTarget(owner);
    }
    if (qobject_cast<QMenu*>(focused) || qobject_cast<QAbstractItemView*>(focused)) return nullptr;
    // A ring property set to true does not force a ring; it only passes the widget on to the
    // checks below.
    if (focused->property(ringProperty).isValid() && !focused->property(ringProperty).toBool()) return nullptr;
    // A field drawn inside a well of its own rings the well.
    if (auto* around = qobject_cast<QWidget*>(focused->property(ringAroundProperty).value<QObject*>());
        around && around->isAncestorOf(focused))
        return around;
    if (!(focused->focusPolicy() & Qt::TabFocus)) {
        // Widgets that are focused only by code (frameless inline fields)
        // ring too when they take text.
        if (!takesText(focused)) return nullptr;
    }
    return focused;
}

void Style::setShowsFocusRing(QWidget* widget, bool shows) { widget->setProperty(ringProperty, shows); }

// The pointer is stored as a QObject* in a QVariant; focusRingTarget casts it back and uses it
// only while it is an ancestor of the focused widget.
void Style::setFocusRingAround(QWidget* focused, QWidget* around) {
    focused->setProperty(ringAroundProperty, QVariant::fromValue(static_cast<QObject*>(around)));
}

// Nothing when the frame does not exist, is hidden, or has been detached from every widget.
QWidget* Style::focusRingWidget() {
    auto& frame = sharedFocusFrame();
    return frame && frame->isVisible() ? frame->widget() : nullptr;
}

// Text-taking widgets ring for every focus reason. Others ring for keyboard reasons such as Tab or
// a shortcut but not after a mouse click, and when focus returns from window activation, a popup
// or the menu bar they repeat the brimRingShown flag saved last time. A button tabbed to and then
// left for a menu therefore rings again when the menu closes.
void Style::focusChanged(QWidget* now, int reason) {
    auto& frame = sharedFocusFrame();
    QWidget* target = focusRingTarget(now);
    const auto why = static_cast<Qt::FocusReason>(reason);
    bool show = target != nullptr;
    if (show && !takesText(now) && !takesText(target)) {
        // Buttons, toggles and sliders ring when the keyboard brought the
        // focus, not after a click; a window coming back keeps what it had.
        if (why == Qt::MouseFocusReason)
            show = false;
        else if (why == Qt::ActiveWindowFocusReason || why == Qt::PopupFocusReason || why == Qt::MenuBarFocusReason)
            show = target->property("brimRingShown").toBool();
    }
    // Saved on the target whatever the decision, so a later return of focus can repeat it.
    if (target) target->setProperty("brimRingShown", show);
    // Hiding only detaches the frame; the frame itself is kept for the next ring.
    if (!show) {
        if (frame) frame->setWidget(nullptr);
        return;
    }
    // The first ring creates the frame, parented to that first target.
    if (!frame) frame = new QFocusFrame(target);
    // The frame lets go of a control that goes away while it has the ring.
    static QMetaObject::Connection watch;
    QObject::disconnect(watch);
    watch = QObject::connect(target, &QObject::destroyed, frame, [] {
        if (auto& f = sharedFocusFrame()) f->setWidget(nullptr);
    });
    // setWidget makes the frame track the target's geometry; raise, together with
    // SH_FocusFrame_AboveWidget, keeps it over neighbouring widgets.
    frame->setWidget(target);
    frame->show();
    frame->raise();
}

// Every widget's focus events pass here because install() filters the whole application. A FocusIn
// is acted on only for the application's actual focus widget. Nothing is swallowed: the base
// filter's answer is returned.
bool Style::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget == QApplication::focusWidget())
            focusChanged(widget, static_cast<QFocusEvent*>(event)->reason());
    } else if (event->type() == QEvent::FocusOut && watched->isWidgetType()) {
        // On FocusOut the ring is cleared only when it is on this widget's ring target and the
        // focus is not leaving for a popup, the menu bar or another window; in those cases it
        // stays, and the matching FocusIn later decides whether it remains.
        auto& frame = sharedFocusFrame();
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // A menu or popup taking the focus for a moment leaves the ring.
        if (frame && frame->widget() == focusRingTarget(static_cast<QWidget*>(watched)) &&
            reason != Qt::PopupFocusReason && reason != Qt::MenuBarFocusReason && reason != Qt::ActiveWindowFocusReason)
            frame->setWidget(nullptr);
    }
    return QProxyStyle::eventFilter(watched, event);
}

// Whatever palette Qt offers is replaced whole by the dark palette.
void Style::polish(QPalette& palette) { palette = Theme::darkPalette(); }

void Style::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    // WA_Hover makes Qt report hover state to these controls, which the hover fills below read
    // from State_MouseOver. Dialogs get the raised surface with an auto-filled background.
    if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) || qobject_cast<QScrollBar*>(widget) ||
        qobject_cast<QSlider*>(widget) || qobject_cast<QAbstractSpinBox*>(widget))
        widget->setAttribute(Qt::WA_Hover);
    // Sheets, message boxes and file dialogs stand on the raised surface,
    // a step above the panels they open over.
    if (qobject_cast<QDialog*>(widget)) {
        QPalette p = widget->palette();
        p.setColor(QPalette::Window, Theme::surfaceRaised());
        widget->setPalette(p);
        widget->setAutoFillBackground(true);
    }
}

void Style::unpolish(QWidget* widget) { QProxyStyle::unpolish(widget); }

// Metrics the drawing below relies on: a button shift of 0 keeps pressed labels still; the
// focus-frame margins are the ones CE_FocusFrame takes off again to find the target's own rect; 28
// is also the shortest scroll-bar handle subControlRect allows.
int Style::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
    case PM_ScrollBarExtent:
        return Size::scrollBar;
    case PM_ScrollBarSliderMin:
        return 28;
    case PM_SliderThickness:
        return 20;
    case PM_SliderControlThickness:
    case PM_SliderLength:
        return Size::sliderHandle;
    case PM_FocusFrameHMargin:
    case PM_FocusFrameVMargin:
        return Focus::margin;
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
        return 16;
    case PM_DefaultFrameWidth:
        return 1;
    case PM_ButtonShiftHorizontal:
    case PM_ButtonShiftVertical:
        return 0;
    case PM_MenuPanelWidth:
        return 1;
    case PM_MenuHMargin:
    case PM_MenuVMargin:
        return 4;
    case PM_ToolTipLabelFrameWidth:
        return 6;
    case PM_SmallIconSize:
    case PM_ButtonIconSize:
        return Size::icon;
    case PM_ProgressBarChunkWidth:
        return 1;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int Style::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                     QStyleHintReturn* returnData) const {
    // The focus frame draws above its widget; a left click moves a slider, and a left or middle
    // click moves a scroll bar, straight to that spot; combo boxes open a plain list, not a popup
    // menu; long menus scroll; tooltips wait 600 ms; message-box buttons are not centred.
    switch (hint) {
    case SH_FocusFrame_AboveWidget:
        return 1;
    case SH_Slider_AbsoluteSetButtons:
        return Qt::LeftButton;
    case SH_ScrollBar_MiddleClickAbsolutePosition:
    case SH_ScrollBar_LeftClickAbsolutePosition:
        return 1;
    case SH_DialogButtonBox_ButtonsHaveIcons:
        return 0;
    case SH_ComboBox_Popup:
        return 0;
    case SH_Menu_Scrollable:
        return 1;
    case SH_ToolTip_WakeUpDelay:
        return 600;
    case SH_MessageBox_CenterButtons:
        return 0;
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

QSize Style::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                              const QWidget* widget) const {
    QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
    switch (type) {
    // Push buttons other than icon kind are resized: the height is raised to the control height
    // (the small one when brimSmall is set), and the width is rebuilt from the contents, replacing
    // Fusion's. A normal button with 40 px of contents becomes max(40 + 2·Space::l, 64) wide; a
    // small one is 40 + 2·Space::s with no minimum.
    case CT_PushButton:
        if (buttonKind(widget) != ButtonKind::icon) {
            const bool small = widget && widget->property("brimSmall").toBool();
            s.setHeight(std::max(s.height(), small ? Size::smallControl : Size::controlHeight));
            s.setWidth(small ? size.width() + 2 * Space::s : std::max(size.width() + 2 * Space::l, 64));
        }
        return s;
    case CT_ComboBox:
    case CT_LineEdit:
    case CT_SpinBox:
        s.setHeight(std::max(s.height(), Size::controlHeight));
        return s;
    // A progress bar without text becomes a 6-px strip across its direction of travel; with text
    // it keeps Fusion's size.
    case CT_ProgressBar:
        if (auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option); bar && !bar->textVisible) {
            if (bar->state & State_Horizontal)
                s.setHeight(6);
            else
                s.setWidth(6);
        }
        return s;
    default:
        return s;
    }
}

QRect Style::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                            const QWidget* widget) const {
    // Scroll bars are laid out here with no arrow buttons. The handle's share of the length is
    // pageStep / (range + pageStep): minimum 0, maximum 900 and pageStep 100 on a 500-px bar give
    // 100·500/1000 = 50 px. It is kept at least 28 px (or the whole length if shorter) and at most
    // the length; with no range it fills the bar. The products are taken in qint64 so large ranges
    // cannot overflow int.
    if (control == CC_ScrollBar) {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (!bar) return {};
        // No arrow buttons: the groove is the whole bar, the handle moves
        // along all of it.
        const QRect r = bar->rect;
        const bool horizontal = bar->orientation == Qt::Horizontal;
        const int length = horizontal ? r.width() : r.height();
        const qint64 range = qint64(bar->maximum) - bar->minimum;
        const int minimum = pixelMetric(PM_ScrollBarSliderMin, bar, widget);
        int handle = range > 0 ? int(qint64(bar->pageStep) * length / (range + bar->pageStep)) : length;
        handle = std::min(length, std::max(handle, std::min(minimum, length)));
        // The start comes from the slider position spread over the distance the handle can travel,
        // length − handle; upsideDown reverses it.
        const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - handle, bar->upsideDown);
        auto along = [&](int from, int to) {
            return horizontal ? QRect(r.x() + from, r.y(), to - from, r.height()) : QRect(r.x(), r.y() + from, r.width(), to - from);
        };
        QRect result;
        switch (sub) {
        // The arrow and first/last parts get empty rects, so they take no space and catch no
        // clicks.
        case SC_ScrollBarAddLine:
        case SC_ScrollBarSubLine:
        case SC_ScrollBarFirst:
        case SC_ScrollBarLast:
            return {};
        case SC_ScrollBarGroove:
            result = r;
            break;
        case SC_ScrollBarSlider:
            result = along(start, start + handle);
            break;
        case SC_ScrollBarSubPage:
            result = along(0, start);
            break;
        case SC_ScrollBarAddPage:
            result = along(start + handle, length);
            break;
        default:
            return {};
        }
        // Horizontal rects are mirrored for right-to-left layouts; vertical ones are not.
        return horizontal ? visualRect(bar->direction, r, result) : result;
    }
    QRect r = QProxyStyle::subControlRect(control, option, sub, widget);
    // The edit fields of spin and combo boxes start Space::xxs further in from the left.
    if ((control == CC_SpinBox && sub == SC_SpinBoxEditField) || (control == CC_ComboBox && sub == SC_ComboBoxEditField))
        r.adjust(Space::xxs, 0, 0, 0);
    return r;
}

QRect Style::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const {
    QRect r = QProxyStyle::subElementRect(element, option, widget);
    if (element == SE_LineEditContents) {
        // Text sits a few pixels in from a field's edge; frameless inline
        // fields keep all of their width.
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        // Only framed edits (lineWidth above 0) are inset, by Space::xs − 2 on each side.
        if (frame && frame->lineWidth > 0) r.adjust(Space::xs - 2, 0, -(Space::xs - 2), 0);
    }
    return r;
}

void Style::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                          const QWidget* widget) const {
    switch (element) {
    case PE_FrameFocusRect:
        // The focus ring is the focus frame's; item views show their
        // selection instead of a dotted rectangle.
        return;
    // The default button shows itself through the accent face, not a frame.
    case PE_FrameDefaultButton:
        return;
    // Default buttons without an explicit kind take the primary face through isPrimary; others use
    // their stored or inferred kind.
    case PE_PanelButtonCommand: {
        const auto* b = qstyleoption_cast<const QStyleOptionButton*>(option);
        drawButtonFace(painter, option->rect, isPrimary(b, widget) ? ButtonKind::primary : buttonKind(widget), option,
                       Radius::button);
        return;
    }
    // Tool and bevel panels are drawn as icon buttons with the control radius, so they are flat at
    // rest.
    case PE_PanelButtonTool:
    case PE_PanelButtonBevel:
        drawButtonFace(painter, option->rect, ButtonKind::icon, option, Radius::control);
        return;
    case PE_PanelLineEdit: {
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        // Inside a spin box or combo box the owner draws the field.
        if (widget && widget->parentWidget() &&
            (qobject_cast<const QAbstractSpinBox*>(widget->parentWidget()) || qobject_cast<const QComboBox*>(widget->parentWidget())))
            return;
        if (frame && frame->lineWidth > 0) drawField(painter, option->rect, styleEnabled(option));
        return;
    }
    // A line edit's border comes with PE_PanelLineEdit's field, so the frame primitive draws
    // nothing.
    case PE_FrameLineEdit:
        return;
    // Tooltips and menus share the raised surface with a hairline border inset half a pixel.
    case PE_PanelTipLabel:
        painter->fillRect(option->rect, Theme::surfaceRaised());
        painter->setPen(Fill::stroke());
        painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
        return;
    case PE_PanelMenu:
    case PE_FrameMenu:
        painter->fillRect(option->rect, Theme::surfaceRaised());
        painter->setPen(Fill::stroke());
        painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
        return;
    // Plain frames are a single hairline with no fill, so what they enclose shows through.
    case PE_Frame:
    case PE_FrameWindow:
        painter->setPen(Fill::raised());
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
        return;
    // Checked and partial boxes share the accent fill; partial draws a short dash, checked a tick,
    // both in the accent's text colour. Unchecked boxes are a quiet well with a grip-coloured
    // edge, raised on hover. The box is inset 1 px from the indicator rect.
    case PE_IndicatorCheckBox: {
        const QRectF box = QRectF(option->rect).adjusted(1, 1, -1, -1);
        const bool on = option->state & State_On;
        const bool partial = option->state & State_NoChange;
        const bool enabled = styleEnabled(option);
        if (on || partial)
            fillRounded(painter, box, 4, enabled ? Accent::fill() : Accent::disabledFill());
        else
            fillRounded(painter, box, 4, styleHovered(option) ? Fill::raised() : Fill::quiet(), enabled ? Fill::grip() : Fill::raised());
        if (on || partial) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            QPen pen(enabled ? Accent::text() : Accent::disabledText(), 1.8);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            painter->setPen(pen);
            const QPointF c = box.center();
            if (partial) {
                painter->drawLine(QPointF(c.x() - 3.5, c.y()), QPointF(c.x() + 3.5, c.y()));
            } else {
                QPainterPath tick;
                tick.moveTo(c.x() - 3.5, c.y() + 0.2);
                tick.lineTo(c.x() - 1, c.y() + 2.7);
                tick.lineTo(c.x() + 3.8, c.y() - 2.6);
                painter->drawPath(tick);
            }
            painter->restore();
        }
        return;
    }
    case PE_IndicatorRadioButton: {
        const QRectF box = QRectF(option->rect).adjusted(1, 1, -1, -1);
        const bool on = option->state & State_On;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(on ? Qt::NoPen : QPen(Fill::grip(), 1));
        painter->setBrush(on ? Accent::fill() : Fill::quiet());
        // The unchecked ring is inset half a pixel for its 1-px pen; the checked disc has no pen
        // and fills the box, with a 2.5-px dot of accent text at its centre.
        painter->drawEllipse(on ? box : box.adjusted(0.5, 0.5, -0.5, -0.5));
        if (on) {
            painter->setBrush(Accent::text());
            painter->drawEllipse(box.center(), 2.5, 2.5);
        }
        painter->restore();
        return;
    }
    case PE_IndicatorArrowDown:
    case PE_IndicatorArrowUp:
        drawChevron(painter, option->rect, element == PE_IndicatorArrowUp,
                    styleEnabled(option) ? Text::secondary() : Text::disabled());
        return;
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

void Style::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                        const QWidget* widget) const {
    switch (element) {
    // The option rect is the frame's, which reaches Focus::margin beyond the target on each side
    // through PM_FocusFrameHMargin and VMargin; taking the margin back off gives the target's own
    // rect, and the ring is drawn outside it with the target's radius.
    case CE_FocusFrame: {
        const auto* frame = qobject_cast<const QFocusFrame*>(widget);
        const QWidget* target = frame ? frame->widget() : nullptr;
        const QRectF shape = QRectF(option->rect).adjusted(Focus::margin, Focus::margin, -Focus::margin, -Focus::margin);
        drawFocusRing(*painter, shape, ringRadiusFor(target));
        return;
    }
    case CE_PushButtonBevel: {
        const auto* b = qstyleoption_cast<const QStyleOptionButton*>(option);
        // A flat button has no face until it is pressed, checked or hovered.
        if (b && (b->features & QStyleOptionButton::Flat) && !(b->state & (State_Sunken | State_On | State_MouseOver))) return;
        drawPrimitive(PE_PanelButtonCommand, option, painter, widget);
        return;
    }
    case CE_PushButtonLabel: {
        const auto* b = qstyleoption_cast<const QStyleOptionButton*>(option);
        // Primary labels are recoloured on a copy of the option, so the widget's palette is left
        // alone; this also covers default buttons, which never went through setButtonKind.
        if (b && isPrimary(b, widget)) {
            QStyleOptionButton copy = *b;
            copy.palette.setColor(QPalette::ButtonText, styleEnabled(b) ? Accent::text() : Accent::disabledText());
            QProxyStyle::drawControl(element, &copy, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    case CE_HeaderEmptyArea:
    case CE_HeaderSection:
        // A list's column titles: flat on the list's surface over a hairline,
        // no bevel and no separators.
        painter->fillRect(option->rect, widget ? widget->palette().color(QPalette::Base) : Theme::surface());
        // The hairline is the section's bottom row.
        painter->fillRect(QRect(option->rect.left(), option->rect.bottom(), option->rect.width(), 1), Fill::stroke());
        return;
    // Header titles are drawn by Fusion in the secondary text colour.
    case CE_HeaderLabel: {
        QStyleOption copy = *option;
        if (const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option)) {
            QStyleOptionHeader titled = *header;
            titled.palette.setColor(QPalette::ButtonText, Text::secondary());
            QProxyStyle::drawControl(element, &titled, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, &copy, painter, widget);
        return;
    }
    // Separators are a 1-px line across the middle, 8 px in from each side. Other items get the
    // raised surface, and a selected, enabled item gets a rounded highlight drawn here; Selected
    // is then cleared on the copy so Fusion does not draw its own highlight over it.
    case CE_MenuItem: {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (!item) break;
        if (item->menuItemType == QStyleOptionMenuItem::Separator) {
            painter->fillRect(QRect(item->rect.left() + 8, item->rect.center().y(), item->rect.width() - 16, 1), Fill::raised());
            return;
        }
        painter->fillRect(item->rect, Theme::surfaceRaised());
        QStyleOptionMenuItem copy = *item;
        if ((item->state & State_Selected) && (item->state & State_Enabled)) {
            fillRounded(painter, QRectF(item->rect).adjusted(4, 1, -4, -1), Radius::control, Accent::selection());
            copy.state &= ~State_Selected;
        }
        copy.palette.setColor(QPalette::Window, Theme::surfaceRaised());
        copy.palette.setColor(QPalette::Button, Theme::surfaceRaised());
        copy.palette.setColor(QPalette::Base, Theme::surfaceRaised());
        // Fusion fills the item before its text; with the highlight
        // already drawn, skip that fill by painting over a transparent one.
        copy.palette.setBrush(QPalette::Window, Qt::transparent);
        copy.palette.setBrush(QPalette::Button, Qt::transparent);
        copy.palette.setBrush(QPalette::Base, Qt::transparent);
        QProxyStyle::drawControl(element, &copy, painter, widget);
        return;
    }
    case CE_MenuBarEmptyArea:
        painter->fillRect(option->rect, Theme::ink());
        return;
    // A menu-bar item is drawn wholly here, on ink, with a rounded highlight when selected or
    // pressed and its text centred with its mnemonic; Fusion is not called.
    case CE_MenuBarItem: {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (!item) break;
        painter->fillRect(option->rect, Theme::ink());
        if (option->state & (State_Selected | State_Sunken))
            fillRounded(painter, QRectF(option->rect).adjusted(1, 2, -1, -2), Radius::control, Accent::selection());
        const uint flags = Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextDontClip | Qt::TextSingleLine;
        painter->setPen(styleEnabled(option) ? Text::primary() : Text::disabled());
        painter->drawText(option->rect, int(flags), item->text);
        return;
    }
    case CE_ProgressBarGroove: {
        const QRectF r = option->rect;
        // The groove's radius is half its shorter side, capped at 4.
        const double radius = std::min(r.height(), r.width()) / 2;
        fillRounded(painter, r, std::min(radius, 4.0), Fill::raised());
        return;
    }
    case CE_ProgressBarContents: {
        const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
        if (!bar) break;
        if (bar->minimum == bar->maximum) {
            // Busy: a band of the accent sliding through the groove.
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // The filled share is (progress − minimum) / span, clamped to 0..1: minimum 0, maximum 200
        // and progress 50 give 0.25, a quarter of the width. Vertical bars fill up from the
        // bottom.
        const double span = double(bar->maximum) - bar->minimum;
        const double done = span > 0 ? std::clamp((double(bar->progress) - bar->minimum) / span, 0.0, 1.0) : 0;
        const QRectF r = option->rect;
        const bool horizontal = bar->state & State_Horizontal;
        QRectF fill = horizontal ? QRectF(r.left(), r.top(), r.width() * done, r.height())
                                 : QRectF(r.left(), r.bottom() - r.height() * done, r.width(), r.height() * done);
        // A horizontal bar fills from the right when inverted or right-to-left, but not when both
        // hold.
        if (horizontal && (bar->invertedAppearance != (bar->direction == Qt::RightToLeft))) fill.moveRight(r.right());
        // An empty fill draws nothing; the radius is capped at 4 and at half of either side, so a
        // thin sliver stays within its rect.
        if (fill.width() > 0 && fill.height() > 0)
            fillRounded(painter, fill, std::min({fill.height() / 2, fill.width() / 2, 4.0}),
                        styleEnabled(option) ? Accent::fill() : Accent::disabledFill());
        return;
    }
    case CE_ShapedFrame: {
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        // Horizontal and vertical lines are a 1-px stroke through the centre; other shapes fall
        // through to Fusion.
        if (frame && (frame->frameShape == QFrame::HLine || frame->frameShape == QFrame::VLine)) {
            const QRect r = option->rect;
            if (frame->frameShape == QFrame::HLine)
                painter->fillRect(QRect(r.left(), r.center().y(), r.width(), 1), Fill::raised());
            else
                painter->fillRect(QRect(r.center().x(), r.top(), 1, r.height()), Fill::raised());
            return;
        }
        break;
    }
    default:
        break;
    }
    // Unhandled elements, shaped frames other than lines, and menu items or progress bars whose
    // option does not cast end up in Fusion.
    QProxyStyle::drawControl(element, option, painter, widget);
}

void Style::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                               const QWidget* widget) const {
    switch (control) {
    // Only the handle is drawn, with no groove, and nothing at all when minimum equals maximum, so
    // a bar with nothing to scroll is invisible. The handle is inset 1 px along the bar and 2 px
    // across it, fully rounded, and brightens on hover and more while dragged.
    case CC_ScrollBar: {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (!bar) return;
        if (bar->minimum == bar->maximum) return;
        const bool horizontal = bar->orientation == Qt::Horizontal;
        QRectF handle = subControlRect(control, option, SC_ScrollBarSlider, widget);
        handle = horizontal ? handle.adjusted(1, 2, -1, -2) : handle.adjusted(2, 1, -2, -1);
        const bool active = bar->activeSubControls & SC_ScrollBarSlider;
        QColor fill = Fill::grip();
        if (active && (bar->state & State_Sunken))
            fill = white(0.40);
        else if (bar->state & State_MouseOver)
            fill = white(0.30);
        const double radius = (horizontal ? handle.height() : handle.width()) / 2;
        fillRounded(painter, handle, radius, fill);
        return;
    }
    // The track is Size::sliderGroove thick, centred on the groove. The accent part runs from the
    // handle's centre toward the minimum end: to its left normally and its right when upsideDown
    // on a horizontal slider, below it normally and above it when upsideDown on a vertical one.
    // The knob is a Size::sliderHandle circle centred on the handle.
    case CC_Slider: {
        const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (!slider) break;
        const QRect groove = subControlRect(control, option, SC_SliderGroove, widget);
        const QRect handle = subControlRect(control, option, SC_SliderHandle, widget);
        const bool horizontal = slider->orientation == Qt::Horizontal;
        const bool enabled = styleEnabled(option);
        const double t = Size::sliderGroove;
        QRectF track = horizontal ? QRectF(groove.left(), groove.center().y() - t / 2 + 0.5, groove.width(), t)
                                  : QRectF(groove.center().x() - t / 2 + 0.5, groove.top(), t, groove.height());
        fillRounded(painter, track, t / 2, Fill::stroke());
        QRectF filled = track;
        if (horizontal) {
            if (slider->upsideDown) filled.setLeft(handle.center().x()); else filled.setRight(handle.center().x());
        } else {
            if (slider->upsideDown) filled.setBottom(handle.center().y()); else filled.setTop(handle.center().y());
        }
        fillRounded(painter, filled, t / 2, enabled ? withAlpha(Theme::accent(), 0.85) : Fill::grip());
        const double d = Size::sliderHandle;
        const QRectF knob(QPointF(handle.center()) - QPointF(d / 2 - 0.5, d / 2 - 0.5), QSizeF(d, d));
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(withAlpha(Theme::ink(), 0.5), 1));
        QColor knobFill = enabled ? Theme::cream() : Theme::sand().darker(150);
        // The knob darkens to sand only while the handle itself is pressed.
        if (enabled && (slider->state & State_Sunken) && (slider->activeSubControls & SC_SliderHandle)) knobFill = Theme::sand();
        painter->setBrush(knobFill);
        painter->drawEllipse(knob.adjusted(0.5, 0.5, -0.5, -0.5));
        painter->restore();
        return;
    }
    // The field is drawn only when the spin box has a frame, and the arrows only when it has
    // buttons. Each arrow dims when its step is not allowed, such as up at the maximum, and only
    // an enabled arrow that is hovered or pressed gets a fill.
    case CC_SpinBox: {
        const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option);
        if (!spin) break;
        if (spin->frame) drawField(painter, option->rect, styleEnabled(option));
        const QRect up = subControlRect(control, option, SC_SpinBoxUp, widget);
        const QRect down = subControlRect(control, option, SC_SpinBoxDown, widget);
        if (spin->buttonSymbols != QAbstractSpinBox::NoButtons) {
            for (const auto& [rect, sub, isUp] : {std::tuple{up, SC_SpinBoxUp, true}, std::tuple{down, SC_SpinBoxDown, false}}) {
                const bool enabled = styleEnabled(option) &&
                                     (spin->stepEnabled & (isUp ? QAbstractSpinBox::StepUpEnabled : QAbstractSpinBox::StepDownEnabled));
                if (enabled && (spin->activeSubControls & sub) && (spin->state & State_Sunken))
                    fillRounded(painter, QRectF(rect).adjusted(1, 1, -2, -1), 3, white(0.14));
                else if (enabled && (spin->activeSubControls & sub) && (spin->state & State_MouseOver))
                    fillRounded(painter, QRectF(rect).adjusted(1, 1, -2, -1), 3, white(0.08));
                // Each chevron's rect is shifted toward the middle of the box, so the pair sits
                // close together.
                drawChevron(painter, QRectF(rect).adjusted(0, isUp ? 2 : -1, -1, isUp ? 1 : -2), isUp,
                            enabled ? Text::secondary() : Text::disabled());
            }
        }
        return;
    }
    // An editable combo box is drawn as a field, a framed one as a secondary button, an unframed
    // one with no face; the down chevron is drawn in every case.
    case CC_ComboBox: {
        const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        if (!combo) break;
        if (combo->editable)
            drawField(painter, option->rect, styleEnabled(option));
        else if (combo->frame)
            drawButtonFace(painter, option->rect, ButtonKind::secondary, option, Radius::control);
        const QRect arrow = subControlRect(control, option, SC_ComboBoxArrow, widget);
        drawChevron(painter, arrow, false, styleEnabled(option) ? Text::secondary() : Text::disabled());
        return;
    }
    case CC_ToolButton: {
        const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option);
        if (!tool) break;
        // Fusion, less its dotted focus rectangle (the ring is the frame's).
        QStyleOptionToolButton copy = *tool;
        copy.state &= ~State_HasFocus;
        QProxyStyle::drawComplexControl(control, &copy, painter, widget);
        return;
    }
    default:
        break;
    }
    // Everything not handled above goes to Fusion, as do the slider, spin box, combo box and tool
    // button cases whose option does not cast.
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

}  // namespace brim::views
