/*
 * Builds the lane headers and the placeholder controls of the timeline's control column. Each
 * LaneHeader takes its symbol and tint from its kind, and lays out the symbol, the title and three
 * icon buttons in one row. The first two buttons write straight to the editor's setters; the trash
 * only calls `onClear`, so the owner can confirm. Nothing in a header listens to the editor, so
 * `refresh` must be called again after a switch changes; the constructor calls it once so the
 * button faces exist before the first show. PlaceholderControl is a fixed symbol and title on a
 * faint rounded fill.
 */
#include "views/timeline/LaneHeaders.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include "editor/EditorViewModel.h"
#include "views/Icons.h"
#include "views/Style.h"
#include "views/Theme.h"
#include "views/Tokens.h"
#include "views/kit/KitText.h"
#include "views/timeline/TimelinePanelLogic.h"

namespace brim::views::timeline {

namespace {

// Icon side in points for every lane button; the fixed 18-point button leaves (18 − 12) / 2 = 3
// points around it.
constexpr int laneSymbolSize = 12;

// The help text serves as both tooltip and accessible name. TabFocus lets tabbing reach the
// button, while a mouse click does not take keyboard focus.
QToolButton* laneToggle(const QString& help, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setIconSize(QSize(laneSymbolSize, laneSymbolSize));
    button->setFixedSize(18, 18);
    button->setFocusPolicy(Qt::TabFocus);
    Style::setButtonKind(button, ButtonKind::icon);
    return button;
}

void setLaneSymbol(QToolButton* button, const QString& symbol, const QColor& color) {
    button->setIcon(Icons::icon(symbol, color, laneSymbolSize));
}

// The pixmap is rendered at the parent's device pixel ratio so it stays sharp on dense screens, so
// `parent` must not be null.
QLabel* laneSymbolLabel(const QString& symbol, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(Icons::pixmap(symbol, size, color, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

}  // namespace

LaneHeader::LaneHeader(editor::EditorViewModel& editor, LaneKind kind, int lane, QWidget* parent)
    : QWidget(parent), editor_(editor), kind_(kind), lane_(lane) {
    QString symbol;
    // The kind picks both the leading symbol and `tint_`, which paintEvent also uses for the
    // header's background wash.
    switch (kind) {
    case LaneKind::text:
        symbol = QStringLiteral("textformat");
        tint_ = Tokens::Named::teal();
        break;
    case LaneKind::captions:
        symbol = QStringLiteral("captions.bubble");
        tint_ = Theme::accent();
        break;
    case LaneKind::filters:
        symbol = QStringLiteral("camera.filters");
        tint_ = Tokens::Named::purple();
        break;
    }
    // Symbol and title sit on the left; the stretch and the 4-point gap push the three buttons,
    // added after the second switch, to the right edge.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(7, 0, 4, 0);
    row->setSpacing(5);
    row->addWidget(laneSymbolLabel(symbol, tint_, 11, this));
    title_ = kit::makeLabel(title(), Tokens::Type::caption2, Tokens::Text::primary(), this);
    row->addWidget(title_);
    row->addStretch(1);
    row->addSpacing(4);

    switch (kind) {
    case LaneKind::text:
        // Slot order is fixed for every kind: 0 is show, 1 is add or lock, 2 is the trash.
        // `refresh` and `button()` index by it.
        buttons_[0] = laneToggle(QStringLiteral("Show text in preview / export"), this);
        buttons_[1] = laneToggle(QStringLiteral("Add a text overlay at the playhead"), this);
        buttons_[2] = laneToggle(QStringLiteral("Delete this text lane"), this);
        // Each switch writes the negation of the current value; the button's face changes only
        // when `refresh` runs afterwards.
        connect(buttons_[0], &QToolButton::clicked, this, [this] { editor_.setTextVisible(!editor_.textVisible.get()); });
        // At the playhead in the default style; the editor selects it and asks for the text panel.
        connect(buttons_[1], &QToolButton::clicked, this, [this] { editor_.addTextOverlay(); });
        break;
    case LaneKind::captions:
        buttons_[0] = laneToggle(QStringLiteral("Show captions in preview / export"), this);
        buttons_[1] = laneToggle(QStringLiteral("Lock caption position"), this);
        buttons_[2] = laneToggle(QStringLiteral("Delete all captions"), this);
        connect(buttons_[0], &QToolButton::clicked, this,
                [this] { editor_.setCaptionsVisible(!editor_.captionsVisible.get()); });
        connect(buttons_[1], &QToolButton::clicked, this, [this] {
            // The whole style with the lock flipped: it also becomes the
            // default of new projects.
            auto style = editor_.style.get();
            style.locked = !style.locked;
            editor_.setCaptionStyle(style);
        });
        break;
    case LaneKind::filters:
        buttons_[0] = laneToggle(QStringLiteral("Show filters in preview / export"), this);
        buttons_[1] = laneToggle(QStringLiteral("Lock filters (prevents moving / trimming)"), this);
        buttons_[2] = laneToggle(QStringLiteral("Delete this filter lane"), this);
        connect(buttons_[0], &QToolButton::clicked, this,
                [this] { editor_.setFiltersVisible(!editor_.filtersVisible.get()); });
        // The filter setters take no lane index, so every filter lane's header flips the same show
        // and lock switch.
        connect(buttons_[1], &QToolButton::clicked, this,
                [this] { editor_.setFiltersLocked(!editor_.filtersLocked.get()); });
        break;
    }
    // Wired once for all kinds and only reports `kind_` and `lane_`; with no `onClear` set, the
    // click does nothing.
    connect(buttons_[2], &QToolButton::clicked, this, [this] {
        if (onClear) onClear(kind_, lane_);
    });
    for (auto* b : buttons_) row->addWidget(b);
    setAccessibleName(title());
    refresh();
}

// Text and filter lanes number their titles from `lane_`, while the single captions lane has a
// fixed title.
QString LaneHeader::title() const {
    switch (kind_) {
    case LaneKind::text:
        return textLaneTitle(lane_);
    case LaneKind::captions:
        return QStringLiteral("Captions");
    case LaneKind::filters:
        return filterLaneTitle(lane_);
    }
    // Reached only for a value outside the three enumerators.
    return {};
}

// An eye is red when the layer is hidden, a lock orange when locked, and anything else gets the
// secondary colour. The captions lock reads the caption style's `locked` flag.
void LaneHeader::refresh() {
    const QColor secondary = Tokens::Text::secondary();
    const auto eye = [&](QToolButton* button, bool shown) {
        setLaneSymbol(button, shown ? QStringLiteral("eye.fill") : QStringLiteral("eye.slash.fill"),
                  shown ? secondary : Tokens::Named::red());
    };
    const auto lock = [&](QToolButton* button, bool locked) {
        setLaneSymbol(button, locked ? QStringLiteral("lock.fill") : QStringLiteral("lock.open"),
                  locked ? Tokens::Named::orange() : secondary);
    };
    switch (kind_) {
    case LaneKind::text:
        eye(buttons_[0], editor_.textVisible.get());
        setLaneSymbol(buttons_[1], QStringLiteral("plus"), secondary);
        break;
    case LaneKind::captions:
        eye(buttons_[0], editor_.captionsVisible.get());
        lock(buttons_[1], editor_.style.get().locked);
        break;
    case LaneKind::filters:
        eye(buttons_[0], editor_.filtersVisible.get());
        lock(buttons_[1], editor_.filtersLocked.get());
        break;
    }
    setLaneSymbol(buttons_[2], QStringLiteral("trash"), secondary);
}

// Only a 5-point rounded rectangle in the tint at 12% alpha is painted; the child labels and
// buttons draw over it.
void LaneHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 5, 5);
    p.fillPath(shape, Tokens::withAlpha(tint_, 0.12));
}

// The symbol is one point larger than the caption type size and, like the title, uses the tertiary
// colour, so it reads as inactive.
PlaceholderControl::PlaceholderControl(const QString& title, const QString& symbol, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(6);
    row->addWidget(laneSymbolLabel(symbol, Tokens::Text::tertiary(), Tokens::Type::caption + 1, this));
    row->addWidget(kit::makeLabel(title, Tokens::Type::caption2, Tokens::Text::tertiary(), this));
    row->addStretch(1);
    setAccessibleName(title);
}

void PlaceholderControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 5, 5);
    p.fillPath(shape, Tokens::white(0.03));
}

}  // namespace brim::views::timeline
