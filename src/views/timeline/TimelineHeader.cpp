/*
 * Builds the header's widgets and connections once in the constructor, then rewrites every control
 * from editor state in refresh(), which the observer runs after editor changes. Every zoom
 * request, from Fit, the step buttons or the slider, goes through zoomTo. zoomTo gives the new
 * points per second to onZoom when the panel has set it, writes the editor's zoom itself
 * otherwise, and then refreshes. The zoom limits come from geometry_, a function that starts as
 * the editor's geometry at the initial width and that the panel can replace so its visible width
 * counts.
 */
#include "views/timeline/TimelineHeader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <algorithm>

#include "editor/EditorViewModel.h"
#include "views/Icons.h"
#include "views/Style.h"
#include "views/Tokens.h"
#include "views/kit/KitText.h"
#include "views/timeline/TimelineGeometry.h"
#include "views/timeline/TimelinePanelLogic.h"

namespace brim::views::timeline {

namespace {

// Icon edge, in points, for the labelled buttons, including the ripple icon that refresh() sets.
constexpr int headerIconSize = 13;

// An empty symbol leaves a text-only button; Ripple gets its icon later in refresh(). Qt::TabFocus
// lets the button take keyboard focus by Tab but not by a click.
QPushButton* labelledButton(const QString& text, const QString& symbol, const QColor& tint, QWidget* parent) {
    auto* button = kit::smallButton(text, parent);
    if (!symbol.isEmpty()) {
        button->setIcon(Icons::icon(symbol, tint, headerIconSize));
        button->setIconSize(QSize(headerIconSize, headerIconSize));
    }
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

QToolButton* zoomButton(const QString& symbol, const QString& help, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(Icons::icon(symbol, Tokens::Text::secondary(), 14));
    button->setIconSize(QSize(14, 14));
    button->setToolTip(help);
    button->setAccessibleName(help);
    // A fixed square two points larger than the small control size.
    button->setFixedSize(Tokens::Size::smallControl + 2, Tokens::Size::smallControl + 2);
    button->setFocusPolicy(Qt::TabFocus);
    // Holding the button repeats its click, each repeat stepping the zoom once more.
    button->setAutoRepeat(true);
    Style::setButtonKind(button, ButtonKind::icon);
    return button;
}

}  // namespace

TimelineHeader::TimelineHeader(editor::EditorViewModel& editor, QWidget* parent)
    : QWidget(parent), editor_(editor), observer_(editor, this, [this] { refresh(); }) {
    // Used until setGeometrySource supplies one: the editor's bands at the initial viewport width.
    geometry_ = [this] { return TimelineGeometry::of(editor_); };
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(Tokens::Space::l, Tokens::Space::xs, Tokens::Space::l, Tokens::Space::xs);
    row->setSpacing(Tokens::Space::m);

    title_ = kit::makeLabel(QStringLiteral("Timeline"), Tokens::Type::headline, Tokens::Text::primary(), this);
    title_->setFont(Tokens::font(Tokens::Type::headline, QFont::DemiBold));
    row->addWidget(title_);
    // The stretch pushes every later control to the right edge, and leaves the title alone on the
    // left.
    row->addStretch(1);

    readout_ = kit::makeElidedLabel(QString(), Tokens::Type::caption, Tokens::Text::secondary(), this);
    // Caps the read-out's width so a long selection summary cannot crowd the buttons.
    readout_->setMaximumWidth(260);
    // Its text's width while there is room, cut short (to nothing) when not.
    readout_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(readout_, 0);

    const QColor secondary = Tokens::Text::secondary();
    reattach_ = labelledButton(QStringLiteral("Reattach"), QStringLiteral("link"), secondary, this);
    reattach_->setToolTip(QStringLiteral("Merge selected audio back onto its video"));
    split_ = labelledButton(QStringLiteral("Split"), QStringLiteral("scissors"), secondary, this);
    split_->setToolTip(QStringLiteral("Split at playhead (Ctrl+B)"));
    // Only Delete is tinted red; the other icons use the secondary text colour.
    delete_ = labelledButton(QStringLiteral("Delete"), QStringLiteral("trash"), Tokens::Named::red(), this);
    ripple_ = labelledButton(QStringLiteral("Ripple"), QString(), secondary, this);
    // A switch whose two states read at a glance (a cream tint on cream
    // text would not): see refresh().
    ripple_->setCheckable(true);
    fit_ = labelledButton(QStringLiteral("Fit"), QString(), secondary, this);
    fit_->setToolTip(QStringLiteral("Zoom out so the whole timeline fits"));
    // The order added here is the left-to-right order of the buttons.
    for (QWidget* w : {static_cast<QWidget*>(reattach_), static_cast<QWidget*>(split_),
                       static_cast<QWidget*>(delete_), static_cast<QWidget*>(ripple_), static_cast<QWidget*>(fit_)})
        row->addWidget(w);

    zoomOut_ = zoomButton(QStringLiteral("minus.magnifyingglass"), QStringLiteral("Zoom out"), this);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setFixedWidth(120);
    slider_->setAccessibleName(QStringLiteral("Zoom"));
    slider_->setFocusPolicy(Qt::TabFocus);
    zoomIn_ = zoomButton(QStringLiteral("plus.magnifyingglass"), QStringLiteral("Zoom in"), this);
    auto* zoom = new QHBoxLayout;
    zoom->setSpacing(Tokens::Space::xxs);
    zoom->addWidget(zoomOut_);
    zoom->addWidget(slider_);
    zoom->addWidget(zoomIn_);
    row->addLayout(zoom);

    connect(reattach_, &QPushButton::clicked, this, [this] { editor_.mergeSelected(); });
    connect(split_, &QPushButton::clicked, this, [this] { editor_.splitSelectedAtPlayhead(); });
    // The Delete key's own operation: both remove the same items.
    connect(delete_, &QPushButton::clicked, this, [this] { editor_.deleteSelection(); });
    connect(ripple_, &QPushButton::clicked, this, [this] {
        // Through the property, so its observer stores the choice and packs the rows.
        editor_.rippleEnabled.set(!editor_.rippleEnabled.get());
    });
    // Fit is the one zoom anchored at the start; the steps and the slider keep the playhead
    // anchor.
    connect(fit_, &QPushButton::clicked, this, [this] { zoomTo(geometry_().fit(), ZoomAnchor::start); });
    connect(zoomOut_, &QToolButton::clicked, this,
            [this] { zoomTo(geometry_().stepZoom(0.7), ZoomAnchor::playhead); });
    connect(zoomIn_, &QToolButton::clicked, this,
            [this] { zoomTo(geometry_().stepZoom(1 / 0.7), ZoomAnchor::playhead); });
    connect(slider_, &QSlider::valueChanged, this, [this](int ticks) {
        // refresh() sets updating_ while it rewrites the slider's range and value. Without this
        // guard, those writes would emit valueChanged and call zoomTo again with a zoom read back
        // from the slider.
        if (updating_) return;
        zoomTo(zoomFromSliderTicks(ticks), ZoomAnchor::playhead);
    });
    kit::passWheelUnlessFocused(slider_);
    // Sets each control's visibility and the slider's range before the first show.
    refresh();
}

void TimelineHeader::setGeometrySource(std::function<TimelineGeometry()> source) {
    geometry_ = std::move(source);
    // Refreshes so the slider's range and value reflect the new source at once.
    refresh();
}

void TimelineHeader::zoomTo(double pps, ZoomAnchor anchor) {
    // The panel's onZoom applies the anchor. Without it the anchor is ignored and only the stored
    // zoom changes.
    if (onZoom)
        onZoom(pps, anchor);
    else
        editor_.pixelsPerSecond.set(pps);
    // Refreshes here so the slider shows the new zoom even when no editor change triggers the
    // observer.
    refresh();
}

void TimelineHeader::refresh() {
    const auto readout = selectionReadout(editor_);
    readout_->setText(readout.value_or(QString()));
    // With no read-out the label is hidden, so it takes no room in the row.
    readout_->setVisible(readout.has_value());
    // Reattach appears only while the selection can be merged, and Split and Delete only while a
    // clip is selected.
    reattach_->setVisible(editor_.canMergeSelection());
    const bool selected = editor_.selectedClipID.get().has_value();
    split_->setVisible(selected);
    delete_->setVisible(selected);

    const bool ripple = editor_.rippleEnabled.get();
    // On, the switch is a cream plate with ink on it, as a chosen segment
    // is; off, a quiet button with a dimmed label.
    Style::setButtonKind(ripple_, ripple ? ButtonKind::primary : ButtonKind::secondary);
    // The same ink serves the icon and the label's ButtonText below, so the two always match the
    // switch's state.
    const QColor ink = ripple ? Tokens::Accent::text() : Tokens::Text::secondary();
    ripple_->setIcon(Icons::icon(ripple ? QStringLiteral("arrow.left.arrow.right.square.fill")
                                        : QStringLiteral("arrow.left.arrow.right.square"),
                                 ink, headerIconSize));
    ripple_->setIconSize(QSize(headerIconSize, headerIconSize));
    ripple_->setToolTip(ripple ? QStringLiteral("Ripple on: moving a clip re-packs the row and deleting closes the gap")
                               : QStringLiteral("Ripple off: gaps are allowed, but dropping between two clips "
                                                "pushes them aside"));
    ripple_->setChecked(ripple);
    {
        // A QPalette is a value: it is copied, changed and set back for the change to take effect.
        QPalette palette = ripple_->palette();
        palette.setColor(QPalette::ButtonText, ink);
        ripple_->setPalette(palette);
    }

    const TimelineGeometry g = geometry_();
    // An empty timeline has nothing to fit.
    fit_->setEnabled(editor_.duration.get() > 0);
    const ZoomRange range = g.sliderRange();
    // Guards the slider writes below against the valueChanged handler.
    updating_ = true;
    slider_->setRange(zoomSliderTicks(range.lo), zoomSliderTicks(range.hi));
    // One arrow step moves 1% of the range in ticks and one page step 10%, each at least one tick,
    // so a narrow range still moves.
    slider_->setSingleStep(std::max(1, zoomSliderTicks(range.hi - range.lo) / 100));
    slider_->setPageStep(std::max(1, zoomSliderTicks(range.hi - range.lo) / 10));
    slider_->setValue(zoomSliderTicks(g.sliderValue()));
    updating_ = false;
}

}  // namespace brim::views::timeline
