/*
 * Builds the text panel: a header with Add, then a scrolling column with the editing sections of
 * the primary selected overlay, an empty state and a list of every overlay. refresh runs whenever
 * the editor observer fires; it picks the state, rebuilds the sections only when the state or the
 * target id changes, and otherwise updates the controls in place from the editor's current
 * overlay. Each control writes one editor edit addressed by the overlay id captured when the
 * sections were built, either under its field's undo key (write) or as a step of its own
 * (writeStep). List rows are rebuilt only when the ordered ids change, and clicking a row selects
 * the overlay and seeks to it.
 */
#include "views/panels/TextPanelView.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QCoreApplication>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "editor/EditorViewModel.h"
#include "editor/TextOverlayEdits.h"
#include "views/Icons.h"
#include "views/Style.h"
#include "views/Theme.h"
#include "views/Tokens.h"
#include "views/ViewState.h"
#include "views/kit/PanelScroll.h"
#include "views/kit/ColorSwatch.h"
#include "views/kit/ControlRow.h"
#include "views/kit/FontPicker.h"
#include "views/kit/KitText.h"
#include "views/kit/SectionHeader.h"
#include "views/kit/SegmentedPicker.h"
#include "views/kit/SliderRow.h"
#include "views/kit/Toggle.h"
#include "views/menus/KeyRouting.h"
#include "views/widgets/EditableNumber.h"

namespace brim::views {

using models::TextOverlay;
using text_panel::TextField;

namespace text_panel {
namespace {

// Sizes of the panel's own pieces (points).
constexpr int wordsHeight = 56;
constexpr int wordsInset = 4;
constexpr int wordsRadius = 5;
constexpr int outlineLabelWidth = 54;
constexpr int timeNumberWidth = 60;
constexpr int endLabelWidth = 40;
constexpr int rowRadius = 4;
constexpr int rowLockSize = 8;
constexpr int headerIconSize = 14;

// The view's size is passed explicitly, so the text needs no terminating null and may hold
// embedded ones.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A line one point high whose colour comes from its palette's Window role, which shows only
// because it fills its own background.
QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, Tokens::Fill::raised());
    line->setPalette(p);
    return line;
}

// Used for the sections' help lines and for the empty state's hint, and it wraps to the panel's
// width.
QLabel* hint(const QString& text, QWidget* parent) {
    auto* label = kit::makeLabel(text, Tokens::Type::caption2, Tokens::Text::tertiary(), parent);
    label->setWordWrap(true);
    return label;
}

// The column is installed on `owner` with no margins.
QVBoxLayout* stack(QWidget* owner, int spacing) {
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// The tooltip also serves as the accessible name; the lock button is given an empty one here, and
// updateSections sets both for it.
QToolButton* iconButton(const QString& symbol, const QColor& color, const QString& toolTip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    Style::setButtonKind(button, ButtonKind::icon);
    button->setAutoRaise(true);
    button->setIcon(Icons::icon(symbol, color, headerIconSize));
    button->setIconSize(QSize(headerIconSize, headerIconSize));
    button->setFixedSize(Tokens::Size::smallControl + 2, Tokens::Size::smallControl + 2);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    return button;
}

// A widget holding `widgets` in a row, then a flexible space.
QWidget* leadingRow(QWidget* parent, std::initializer_list<QWidget*> widgets, int spacing = Tokens::Space::s) {
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    for (QWidget* w : widgets) {
        // Callers pass widgets made without a parent; the holder adopts them here.
        w->setParent(holder);
        row->addWidget(w);
    }
    row->addStretch(1);
    return holder;
}

// The multi-line words editor on its dark, rounded well.
class WordsWell : public QWidget {
public:
    explicit WordsWell(QWidget* parent) : QWidget(parent), editor_(new QPlainTextEdit(this)) {
        setFixedHeight(wordsHeight);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(wordsInset, wordsInset, wordsInset, wordsInset);
        layout->addWidget(editor_);
        editor_->setFrameShape(QFrame::NoFrame);
        editor_->setFont(Tokens::font(Tokens::Type::subheadline));
        // Tab moves focus to the next control instead of typing a tab into the words.
        editor_->setTabChangesFocus(true);
        editor_->setAccessibleName(QStringLiteral("Words"));
        // With no document margin and a transparent editor and viewport, the text sits on the
        // rounded well painted below, inset only by wordsInset.
        editor_->document()->setDocumentMargin(0);
        editor_->viewport()->setAutoFillBackground(false);
        editor_->setAutoFillBackground(false);
        editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
        // The focus ring goes round the well, the shape the user sees.
        Style::setFocusRingAround(editor_, this);
        setProperty("focusRingRadius", wordsRadius);
    }
    QPlainTextEdit* editor() const { return editor_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 64));  // black at 25 %
        // Shrinking the rect by half a point keeps the antialiased edge inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), wordsRadius, wordsRadius);
    }

private:
    QPlainTextEdit* editor_;
};

}  // namespace
}  // namespace text_panel

// ---- TextOverlayRow

TextOverlayRow::TextOverlayRow(const models::Uuid& id, QWidget* parent) : QAbstractButton(parent), id_(id) {
    // Strong focus lets the rows be reached by Tab, and the hover attribute repaints them as the
    // pointer enters and leaves, which the hover fill in paintEvent relies on.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFont(Tokens::font(Tokens::Type::caption));
    setProperty("focusRingRadius", text_panel::rowRadius);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// When the label, time, lock and selection all match what is shown, the row returns early, so a
// refresh that changes nothing about it causes no repaint.
void TextOverlayRow::setOverlay(const TextOverlay& overlay, bool selected) {
    const QString label = text_panel::qs(text_panel::listLabel(overlay.text));
    const QString time = text_panel::qs(text_panel::listTime(overlay.start));
    if (label == label_ && time == time_ && locked_ == overlay.locked && selected_ == selected) return;
    label_ = label;
    time_ = time;
    locked_ = overlay.locked;
    selected_ = selected;
    setAccessibleName(label_ + QStringLiteral(", ") + time_);
    setToolTip(label_);
    update();
}

// One line of the row's font plus xxs above and below, plus 2.
QSize TextOverlayRow::sizeHint() const { return {120, fontMetrics().height() + 2 * Tokens::Space::xxs + 2}; }

QSize TextOverlayRow::minimumSizeHint() const { return {40, sizeHint().height()}; }

QRect TextOverlayRow::labelRect() const {
    using namespace Tokens;
    // The time is measured in the monospaced caption2 font it is painted with, so the label never
    // runs into it.
    const QFontMetrics timeMetrics(monospacedDigitFont(Type::caption2));
    const int timeWidth = timeMetrics.horizontalAdvance(time_);
    int left = Space::xs;
    // A locked row starts its label past the lock icon and a further xs gap.
    if (locked_) left += text_panel::rowLockSize + Space::xs;
    const int right = width() - Space::xs - timeWidth - Space::xxs;
    // A row too narrow for the time gets a label width of 0 rather than a negative one.
    return {left, 0, std::max(0, right - left), height()};
}

QString TextOverlayRow::shownLabel() const {
    // Elides with the same rect that paintEvent draws into, so the shown text always fits.
    return fontMetrics().elidedText(label_, Qt::ElideRight, labelRect().width());
}

void TextOverlayRow::keyPressEvent(QKeyEvent* event) {
    // Return picks the row as Space does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // click() emits clicked, which the panel connects to pick.
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void TextOverlayRow::paintEvent(QPaintEvent*) {
    using namespace Tokens;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The selected row stays teal at 25 % even while hovered or pressed; the hover fill applies
    // only to the other rows.
    QColor fill = selected_ ? withAlpha(Named::teal(), 0.25) : white(0.04);
    if (!selected_ && (underMouse() || isDown())) fill = Fill::hover();
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), text_panel::rowRadius, text_panel::rowRadius);
    if (locked_) {
        const QPixmap lock =
            Icons::pixmap(QStringLiteral("lock.fill"), text_panel::rowLockSize, Text::secondary(), devicePixelRatioF());
        // The lock is drawn at the same xs inset that labelRect moves the label past.
        p.drawPixmap(Space::xs, (height() - text_panel::rowLockSize) / 2, lock);
    }
    p.setFont(font());
    p.setPen(Text::primary());
    p.drawText(labelRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownLabel());
    p.setFont(monospacedDigitFont(Type::caption2));
    p.setPen(Text::secondary());
    // The time is right-aligned xs from the edge, the space labelRect reserves on the right.
    p.drawText(rect().adjusted(0, 0, -Space::xs, 0), Qt::AlignRight | Qt::AlignVCenter, time_);
}

// ---- TextPanelView

TextPanelView::TextPanelView(editor::EditorViewModel& editor, QWidget* parent)
    : QWidget(parent), editor_(editor), observer_(editor, this, [this] { refresh(); }) {
    using namespace Tokens;
    setObjectName(QStringLiteral("TextPanel"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::surface());
    setPalette(pal);

    // The panel is a column of the header, a divider and the scroll area, which takes all the
    // spare height.
    auto* panel = text_panel::stack(this, 0);
    auto* header = new kit::SectionHeader(QStringLiteral("Text"), kit::SectionHeader::Level::panel, this);
    // The button only calls the editor; the panel itself changes when the next refresh runs.
    add_ = header->addButton(QStringLiteral("Add"), QStringLiteral("Add a text overlay at the playhead"),
                             [this] { editor_.addTextOverlay(); });
    add_->setIcon(Icons::icon(QStringLiteral("plus"), Text::primary(), 12));
    add_->setIconSize(QSize(12, 12));
    add_->setAccessibleName(QStringLiteral("Add"));
    panel->addWidget(header);
    panel->addWidget(text_panel::divider(this));

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("TextPanelScroll"));
    kit::setUpPanelScroller(scroll_);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget(scroll_);
    content->setAutoFillBackground(true);
    content->setPalette(pal);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(Space::l, Space::l, Space::l, Space::l);
    column_->setSpacing(Space::xl);

    // The empty state's title and hint start empty; refresh fills them from emptyStateText.
    emptyBox_ = new QWidget(content);
    auto* empty = text_panel::stack(emptyBox_, Space::xs);
    emptyTitle_ = kit::makeLabel({}, Type::subheadline, Text::primary(), emptyBox_);
    emptyTitle_->setFont(Tokens::font(Type::subheadline, QFont::Bold));
    emptyHint_ = text_panel::hint({}, emptyBox_);
    empty->addWidget(emptyTitle_);
    empty->addWidget(emptyHint_);
    column_->addWidget(emptyBox_);

    // The divider and the list stay in the column and are shown or hidden by refreshList,
    // depending on whether any overlay exists.
    listDivider_ = text_panel::divider(content);
    column_->addWidget(listDivider_);
    listBox_ = new QWidget(content);
    auto* list = text_panel::stack(listBox_, Space::xs);
    listHeading_ = kit::makeLabel({}, Type::subheadline, Text::primary(), listBox_);
    listHeading_->setFont(Tokens::font(Type::subheadline, QFont::Bold));
    list->addWidget(listHeading_);
    // The rows get a layout of their own, so refreshList can replace them without touching the
    // heading.
    listRowsLayout_ = new QVBoxLayout;
    listRowsLayout_->setContentsMargins(0, 0, 0, 0);
    listRowsLayout_->setSpacing(Space::xs);
    list->addLayout(listRowsLayout_);
    column_->addWidget(listBox_);
    // The stretch holds everything at the top. buildSections inserts its box at index 0, above the
    // empty state and the list.
    column_->addStretch(1);
    scroll_->setWidget(content);
    panel->addWidget(scroll_, 1);

    // Where the panel was scrolled survives its closing and the editor's
    // rebuilds.
    if (auto* store = ViewStateStore::of(parent ? parent : this)) store->keepScroll(scroll_, "text.scroll");
    // The first refresh builds the sections and the list for the current project.
    refresh();
}

TextPanelView::~TextPanelView() = default;

// Returns the editor's current copy of the target overlay. If no overlay has that id, or there is
// no target, it falls back to target_, the copy taken at the last refresh.
TextOverlay TextPanelView::live() const {
    if (targetID_) {
        const auto& overlays = editor_.textOverlays.get();
        for (const TextOverlay& o : overlays)
            if (o.id == *targetID_) return o;
    }
    return target_;
}

void TextPanelView::write(const models::Uuid& id, TextField field, const std::function<void(TextOverlay&)>& change) {
    // Repeated writes of one field share undoKey(field); for example every step of a Size drag
    // goes under "text-5".
    editor_.withTextOverlay(id, text_panel::undoKey(field), change);
}

void TextPanelView::writeStep(const models::Uuid& id, const std::function<void(TextOverlay&)>& change) {
    // The empty key makes each call a separate undo step.
    editor_.withTextOverlay(id, "", change);
}

kit::SliderRow* TextPanelView::slider(TextField field) const {
    // A linear scan of the rows registered by sliderRow; a field without a row gives null.
    for (const auto& [f, row] : sliders_)
        if (f == field) return row;
    return nullptr;
}

kit::SliderRow* TextPanelView::sliderRow(QWidget* parent, const QString& label, TextField field,
                                         double TextOverlay::*member) {
    // Dereferencing targetID_ is valid because sliderRow is only called while building the editing
    // sections, and editing implies a selected overlay. The row keeps writing to this id even if
    // the selection moves, until the next rebuild replaces it.
    const models::Uuid id = *targetID_;
    const auto range = text_panel::sliderRange(field);
    auto* row = new kit::SliderRow(label, range.lower, range.upper, parent, 2, Tokens::Size::numberField,
                                   Tokens::Size::labelColumn);
    row->onChanged = [this, id, field, member](double v) {
        write(id, field, [member, v](TextOverlay& o) { o.*member = v; });
    };
    // Registering the row lets updateSections set its value and lets slider() find it.
    sliders_.emplace_back(field, row);
    return row;
}

void TextPanelView::refresh() {
    const auto& overlays = editor_.textOverlays.get();
    const auto selected = editor_.selectedText();
    const auto state = text_panel::panelState(overlays.size(), selected.has_value());
    // target_ is only overwritten when something is selected, so after the selection clears it
    // still holds the last overlay shown.
    const std::optional<models::Uuid> target = selected ? std::optional(selected->id) : std::nullopt;
    if (selected) target_ = *selected;
    // The sections are rebuilt on the first call, when the state changes, or when a different
    // overlay becomes the target. Edits to the same overlay only update the existing controls, so
    // their focus and typing survive.
    if (!built_ || state != state_ || target != targetID_) {
        state_ = state;
        targetID_ = target;
        built_ = true;
        buildSections();
    }
    if (state_ == text_panel::PanelState::editing) updateSections();

    const auto empty = text_panel::emptyStateText(state_);
    // For editing, emptyStateText returns empty strings, and the box is hidden as well.
    emptyBox_->setVisible(state_ != text_panel::PanelState::editing);
    emptyTitle_->setText(text_panel::qs(empty.title));
    emptyHint_->setText(text_panel::qs(empty.hint));
    refreshList();
}

void TextPanelView::buildSections() {
    // The old sections go at once: their controls must not be found or
    // written through any more.
    if (sectionsBox_) {
        keepFocusIn(this, sectionsBox_);
        column_->removeWidget(sectionsBox_);
        sectionsBox_->hide();
        // deleteLater rather than delete means the box is not destroyed while a call from one of
        // its own controls, such as the delete button, may still be running.
        sectionsBox_->deleteLater();
        sectionsBox_ = nullptr;
    }
    // Clearing sections_ and sliders_ leaves updateSections (which checks sections_.words) and
    // slider() with nothing stale to reach.
    sections_ = {};
    sliders_.clear();
    // Outside editing the panel has no sections box at all.
    if (state_ != text_panel::PanelState::editing) return;
    QWidget* content = scroll_->widget();
    sectionsBox_ = new QWidget(content);
    auto* column = text_panel::stack(sectionsBox_, Tokens::Space::xl);
    column->addWidget(buildWords(sectionsBox_));
    column->addWidget(text_panel::divider(sectionsBox_));
    column->addWidget(buildStyle(sectionsBox_));
    column->addWidget(text_panel::divider(sectionsBox_));
    column->addWidget(buildPlacement(sectionsBox_));
    column->addWidget(text_panel::divider(sectionsBox_));
    column->addWidget(buildTiming(sectionsBox_));
    // Index 0 puts the sections above the empty state and the list.
    column_->insertWidget(0, sectionsBox_);
    // The wheel over a slider or the font picker the user has not picked
    // scrolls the panel rather than changing a value in passing.
    for (auto* slider : sectionsBox_->findChildren<QSlider*>()) slider->installEventFilter(this);
    for (auto* combo : sectionsBox_->findChildren<QComboBox*>()) combo->installEventFilter(this);
}

QWidget* TextPanelView::buildWords(QWidget* parent) {
    using namespace Tokens;
    // Every handler in this section captures this id, not the selection at the time of the click.
    const models::Uuid id = *targetID_;
    auto* section = new QWidget(parent);
    auto* column = text_panel::stack(section, Space::s);
    auto* header = new kit::SectionHeader(QStringLiteral("Words"), kit::SectionHeader::Level::section, section);
    // The lock starts with the open icon and no tooltip; updateSections sets both from the
    // overlay.
    sections_.lock = text_panel::iconButton(QStringLiteral("lock.open"), Text::secondary(), {}, header);
    sections_.remove =
        text_panel::iconButton(QStringLiteral("trash"), Named::red(), QStringLiteral("Delete this overlay"), header);
    header->addTrailing(sections_.lock);
    header->addTrailing(sections_.remove);
    connect(sections_.lock, &QToolButton::clicked, this,
            [this, id] { writeStep(id, [](TextOverlay& o) { o.locked = !o.locked; }); });
    connect(sections_.remove, &QToolButton::clicked, this, [this, id] { editor_.deleteTextOverlay(id); });
    column->addWidget(header);

    auto* well = new text_panel::WordsWell(section);
    sections_.words = well->editor();
    // The text is filled before textChanged is connected below, so filling it does not write back
    // to the overlay.
    sections_.words->setPlainText(text_panel::qs(live().text));
    // The filter is needed for the FocusOut handling in eventFilter; it is also excluded there
    // from the wheel redirection.
    sections_.words->installEventFilter(this);
    // textChanged fires on every keystroke, and every write shares the key "text-1".
    connect(sections_.words, &QPlainTextEdit::textChanged, this, [this, id] {
        const std::string text = sections_.words->toPlainText().toStdString();
        write(id, TextField::text, [&text](TextOverlay& o) { o.text = text; });
    });
    column->addWidget(well);
    column->addWidget(
        text_panel::hint(QStringLiteral("Double-click the text in the preview to edit it there instead."), section));
    return section;
}

QWidget* TextPanelView::buildStyle(QWidget* parent) {
    using namespace Tokens;
    const models::Uuid id = *targetID_;
    auto* section = new QWidget(parent);
    auto* column = text_panel::stack(section, Space::m);
    column->addWidget(new kit::SectionHeader(QStringLiteral("Style"), kit::SectionHeader::Level::section, section));

    sections_.font = new kit::FontPicker(kit::fontChoiceNames());
    sections_.font->setFont(Tokens::font(Type::callout));
    // A user's pick only: the refresh's own changes are blocked.
    connect(sections_.font, &QComboBox::activated, this, [this, id](int index) {
        const std::string name = sections_.font->storedName(index);
        // A pick whose stored name is empty is ignored and writes nothing.
        if (name.empty()) return;
        write(id, TextField::fontName, [name](TextOverlay& o) { o.fontName = name; });
    });
    column->addWidget(new kit::ControlRow(QStringLiteral("Font"), sections_.font, section));

    // Each segment's value is the TextAlign enum's int, and onPicked casts it back. Centre is the
    // initial pick until updateSections sets the overlay's alignment.
    sections_.alignment = new kit::SegmentedPicker(
        {{QStringLiteral("Left"), static_cast<int>(models::TextAlign::leading), QStringLiteral("text.alignleft")},
         {QStringLiteral("Centre"), static_cast<int>(models::TextAlign::center), QStringLiteral("text.aligncenter")},
         {QStringLiteral("Right"), static_cast<int>(models::TextAlign::trailing), QStringLiteral("text.alignright")}},
        static_cast<int>(models::TextAlign::center));
    sections_.alignment->setAccessibleName(QStringLiteral("Align"));
    sections_.alignment->onPicked = [this, id](int picked) {
        const auto align = static_cast<models::TextAlign>(picked);
        write(id, TextField::alignment, [align](TextOverlay& o) { o.alignment = align; });
    };
    column->addWidget(
        new kit::ControlRow(QStringLiteral("Align"), text_panel::leadingRow(nullptr, {sections_.alignment}), section));

    sections_.uppercase = new kit::Toggle(QStringLiteral("UPPERCASE"), section);
    sections_.uppercase->onToggled = [this, id](bool on) {
        write(id, TextField::uppercase, [on](TextOverlay& o) { o.uppercase = on; });
    };
    column->addWidget(sections_.uppercase);

    sections_.fontSize = sliderRow(section, QStringLiteral("Size"), TextField::fontSize, &TextOverlay::fontSize);
    sections_.strokeWidth =
        sliderRow(section, QStringLiteral("Stroke"), TextField::strokeWidth, &TextOverlay::strokeWidth);
    sections_.letterSpacing =
        sliderRow(section, QStringLiteral("Letters"), TextField::letterSpacing, &TextOverlay::letterSpacing);
    sections_.lineSpacing =
        sliderRow(section, QStringLiteral("Lines"), TextField::lineSpacing, &TextOverlay::lineSpacing);
    sections_.textOpacity =
        sliderRow(section, QStringLiteral("Opacity"), TextField::textOpacity, &TextOverlay::textOpacity);
    for (auto* row : {sections_.fontSize, sections_.strokeWidth, sections_.letterSpacing, sections_.lineSpacing,
                      sections_.textOpacity})
        column->addWidget(row);

    // Every colour written is a step of its own.
    const auto colorWriter = [this, id](models::RGBAColor TextOverlay::*member) {
        return [this, id, member](const QColor& c) {
            const models::RGBAColor value = kit::rgba(c);
            writeStep(id, [member, value](TextOverlay& o) { o.*member = value; });
        };
    };
    sections_.color = new kit::SwatchColorButton(QStringLiteral("Text colour"));
    sections_.color->onColorChanged = colorWriter(&TextOverlay::color);
    sections_.strokeColor = new kit::SwatchColorButton(QStringLiteral("Outline colour"));
    sections_.strokeColor->onColorChanged = colorWriter(&TextOverlay::strokeColor);
    auto* outline = kit::makeLabel(QStringLiteral("Outline"), Type::callout, Text::secondary(), nullptr);
    // The fixed width keeps the outline swatch at the same place in every row layout.
    outline->setFixedWidth(text_panel::outlineLabelWidth);
    column->addWidget(new kit::ControlRow(
        QStringLiteral("Text"), text_panel::leadingRow(nullptr, {sections_.color, outline, sections_.strokeColor}),
        section));

    // Each segment's value is the TextBackground enum's int; None is the initial pick.
    sections_.background =
        new kit::SegmentedPicker({{QStringLiteral("None"), static_cast<int>(models::TextBackground::none)},
                                  {QStringLiteral("Box"), static_cast<int>(models::TextBackground::box)},
                                  {QStringLiteral("Pill"), static_cast<int>(models::TextBackground::pill)}},
                                 static_cast<int>(models::TextBackground::none));
    sections_.background->setAccessibleName(QStringLiteral("Plate"));
    sections_.background->onPicked = [this, id](int picked) {
        const auto plate = static_cast<models::TextBackground>(picked);
        write(id, TextField::background, [plate](TextOverlay& o) { o.background = plate; });
    };
    sections_.backgroundColor = new kit::SwatchColorButton(QStringLiteral("Plate colour"));
    // updateSections shows the plate colour only when the plate is not None.
    sections_.backgroundColor->onColorChanged = colorWriter(&TextOverlay::backgroundColor);
    column->addWidget(new kit::ControlRow(
        QStringLiteral("Plate"), text_panel::leadingRow(nullptr, {sections_.background, sections_.backgroundColor}),
        section));

    sections_.shadow = new kit::Toggle(QStringLiteral("Shadow"), section);
    sections_.shadow->onToggled = [this, id](bool on) {
        write(id, TextField::shadowEnabled, [on](TextOverlay& o) { o.shadowEnabled = on; });
    };
    column->addWidget(sections_.shadow);
    // The Blur and Strength rows are shown only while the shadow is on (updateSections).
    sections_.shadowRadius =
        sliderRow(section, QStringLiteral("Blur"), TextField::shadowRadius, &TextOverlay::shadowRadius);
    sections_.shadowOpacity =
        sliderRow(section, QStringLiteral("Strength"), TextField::shadowOpacity, &TextOverlay::shadowOpacity);
    column->addWidget(sections_.shadowRadius);
    column->addWidget(sections_.shadowOpacity);
    return section;
}

QWidget* TextPanelView::buildPlacement(QWidget* parent) {
    using namespace Tokens;
    const models::Uuid id = *targetID_;
    auto* section = new QWidget(parent);
    auto* column = text_panel::stack(section, Space::m);
    auto* header = new kit::SectionHeader(QStringLiteral("Placement"), kit::SectionHeader::Level::section, section);
    sections_.centre =
        header->addButton(QStringLiteral("Centre"), QStringLiteral("Put it back in the middle of the frame, upright"),
                          [this, id] { writeStep(id, editor::text_edits::centre); });
    column->addWidget(header);
    sections_.positionX = sliderRow(section, QStringLiteral("H Pos"), TextField::positionX, &TextOverlay::positionX);
    sections_.positionY = sliderRow(section, QStringLiteral("V Pos"), TextField::positionY, &TextOverlay::positionY);
    sections_.scale = sliderRow(section, QStringLiteral("Scale"), TextField::scale, &TextOverlay::scale);
    sections_.rotation = sliderRow(section, QStringLiteral("Rotation"), TextField::rotation, &TextOverlay::rotation);
    for (auto* row : {sections_.positionX, sections_.positionY, sections_.scale, sections_.rotation})
        column->addWidget(row);
    column->addWidget(text_panel::hint(
        QStringLiteral(
            "Or drag it in the preview \u2014 it snaps to the centre, and its corner handles scale and rotate it."),
        section));
    return section;
}

QWidget* TextPanelView::buildTiming(QWidget* parent) {
    using namespace Tokens;
    const models::Uuid id = *targetID_;
    auto* section = new QWidget(parent);
    auto* column = text_panel::stack(section, Space::m);
    column->addWidget(new kit::SectionHeader(QStringLiteral("Timing"), kit::SectionHeader::Level::section, section));

    // Each committed Start or End goes through text_edits::setStart or setEnd inside its own step,
    // rather than being stored directly.
    sections_.start = new EditableNumber(
        [this, id](double x) { writeStep(id, [x](TextOverlay& o) { editor::text_edits::setStart(o, x); }); }, 2,
        text_panel::timeNumberWidth);
    sections_.start->setAccessibleName(QStringLiteral("Start"));
    sections_.end = new EditableNumber(
        [this, id](double x) { writeStep(id, [x](TextOverlay& o) { editor::text_edits::setEnd(o, x); }); }, 2,
        text_panel::timeNumberWidth);
    sections_.end->setAccessibleName(QStringLiteral("End"));
    auto* endLabel = kit::makeLabel(QStringLiteral("End"), Type::callout, Text::secondary(), nullptr);
    endLabel->setFixedWidth(text_panel::endLabelWidth);
    column->addWidget(new kit::ControlRow(
        QStringLiteral("Start"), text_panel::leadingRow(nullptr, {sections_.start, endLabel, sections_.end}), section));

    sections_.startAtPlayhead = kit::smallButton(QStringLiteral("Start at playhead"), nullptr);
    sections_.startAtPlayhead->setToolTip(QStringLiteral("Move it to the playhead, keeping its length"));
    connect(sections_.startAtPlayhead, &QPushButton::clicked, this, [this, id] {
        // The playhead is read at the moment of the click, not when the section was built.
        const double playhead = editor_.clock.time.get();
        writeStep(id, [playhead](TextOverlay& o) { editor::text_edits::startAt(o, playhead); });
    });
    column->addWidget(text_panel::leadingRow(section, {sections_.startAtPlayhead}));
    sections_.fadeIn = sliderRow(section, QStringLiteral("Fade in"), TextField::fadeIn, &TextOverlay::fadeIn);
    sections_.fadeOut = sliderRow(section, QStringLiteral("Fade out"), TextField::fadeOut, &TextOverlay::fadeOut);
    column->addWidget(sections_.fadeIn);
    column->addWidget(sections_.fadeOut);
    column->addWidget(text_panel::hint(
        QStringLiteral("Drag the chip on the Text lane to move it, or its edges to change how long it holds."),
        section));
    return section;
}

void TextPanelView::updateSections() {
    using namespace Tokens;
    // No words editor means no sections were built, so there is nothing to update.
    if (!sections_.words) return;
    const TextOverlay o = live();
    Sections& s = sections_;

    // The words follow the project only while the user is not typing them,
    // so the cursor never jumps.
    const QString words = text_panel::qs(o.text);
    if (!s.words->hasFocus() && s.words->toPlainText() != words) {
        // Blocking the editor's signals stops this programmatic fill from being written back as an
        // edit.
        const QSignalBlocker quiet(s.words);
        s.words->setPlainText(words);
    }
    // The lock icon, plate colour visibility, shadow rows, Start and End are read from target_,
    // the copy refresh takes of the selection; the other controls are read from `o`.
    const bool locked = target_.locked;
    s.lock->setIcon(Icons::icon(locked ? QStringLiteral("lock.fill") : QStringLiteral("lock.open"),
                                locked ? Named::orange() : Text::secondary(), text_panel::headerIconSize));
    const QString lockTip =
        locked ? QStringLiteral("Unlock this overlay") : QStringLiteral("Lock this overlay in place");
    s.lock->setToolTip(lockTip);
    s.lock->setAccessibleName(lockTip);

    // A name outside the eight shows no pick and stays stored as it is.
    s.font->setStoredName(o.fontName);
    s.alignment->setCurrent(static_cast<int>(o.alignment));
    {
        // The toggle's signals are blocked while its state is set from the overlay.
        const QSignalBlocker quiet(s.uppercase);
        s.uppercase->setChecked(o.uppercase);
    }
    // Each registered row is matched to its overlay member; the default case skips any other field
    // and leaves that row unchanged.
    for (const auto& [field, row] : sliders_) {
        double value = 0;
        switch (field) {
            case TextField::fontSize: value = o.fontSize; break;
            case TextField::strokeWidth: value = o.strokeWidth; break;
            case TextField::letterSpacing: value = o.letterSpacing; break;
            case TextField::lineSpacing: value = o.lineSpacing; break;
            case TextField::textOpacity: value = o.textOpacity; break;
            case TextField::shadowRadius: value = o.shadowRadius; break;
            case TextField::shadowOpacity: value = o.shadowOpacity; break;
            case TextField::positionX: value = o.positionX; break;
            case TextField::positionY: value = o.positionY; break;
            case TextField::scale: value = o.scale; break;
            case TextField::rotation: value = o.rotation; break;
            case TextField::fadeIn: value = o.fadeIn; break;
            case TextField::fadeOut: value = o.fadeOut; break;
            default: continue;
        }
        row->setValue(value);
    }
    s.color->setColor(kit::colorFrom(o.color));
    s.strokeColor->setColor(kit::colorFrom(o.strokeColor));
    s.background->setCurrent(static_cast<int>(o.background));
    s.backgroundColor->setColor(kit::colorFrom(o.backgroundColor));
    // With a plate of None there is no plate to colour, so the swatch is hidden.
    s.backgroundColor->setVisible(target_.background != models::TextBackground::none);
    {
        const QSignalBlocker quiet(s.shadow);
        s.shadow->setChecked(o.shadowEnabled);
    }
    s.shadowRadius->setVisible(target_.shadowEnabled);
    s.shadowOpacity->setVisible(target_.shadowEnabled);
    s.start->setValue(target_.start);
    s.end->setValue(target_.end);
}

void TextPanelView::refreshList() {
    const auto& overlays = editor_.textOverlays.get();
    const bool any = overlays.size() > 0;
    listDivider_->setVisible(any);
    listBox_->setVisible(any);
    // The heading is set on every refresh, even while the list box is hidden.
    listHeading_->setText(text_panel::qs(text_panel::overlayCountText(overlays.size())));

    std::vector<models::Uuid> ids;
    ids.reserve(overlays.size());
    for (const TextOverlay& o : overlays) ids.push_back(o.id);
    // The rows are rebuilt only when an overlay is added, removed or reordered. Otherwise the
    // existing rows are updated in place, which keeps the focused row focused.
    if (ids != listedIDs_) {
        for (TextOverlayRow* row : rows_) {
            listRowsLayout_->removeWidget(row);
            row->hide();
            row->deleteLater();
        }
        rows_.clear();
        for (const models::Uuid& id : ids) {
            auto* row = new TextOverlayRow(id, listBox_);
            // Each row captures its own id, so a click picks that overlay even after the list has
            // been reordered.
            connect(row, &QAbstractButton::clicked, this, [this, id] { pick(id); });
            listRowsLayout_->addWidget(row);
            rows_.push_back(row);
        }
        listedIDs_ = std::move(ids);
    }
    const auto& selected = editor_.selectedTextIDs.get();
    std::size_t i = 0;
    // At this point rows_ matches the overlays one to one and in order, because listedIDs_ equals
    // their ids. Every selected id is highlighted, not only the primary one.
    for (const TextOverlay& o : overlays) rows_[i++]->setOverlay(o, selected.count(o.id) > 0);
}

void TextPanelView::pick(const models::Uuid& id) {
    const auto& overlays = editor_.textOverlays.get();
    const auto it = std::find_if(overlays.begin(), overlays.end(), [&](const TextOverlay& o) { return o.id == id; });
    // An id no longer in the project does nothing.
    if (it == overlays.end()) return;
    const double start = it->start;
    editor_.selectText(id, false);
    // The seek lands a hundredth of a second past the overlay's start; for example, a start of 4.5
    // seeks to 4.51.
    editor_.seek(start + 0.01);
}

bool TextPanelView::eventFilter(QObject* watched, QEvent* event) {
    // The words editor is excluded, so the wheel scrolls its own text.
    if (event->type() == QEvent::Wheel && watched != sections_.words) {
        auto* control = qobject_cast<QWidget*>(watched);
        // A focused slider or font picker keeps the wheel. Any other filtered control passes it to
        // the panel's scroll bar and consumes it, so the value does not change.
        if (control && !control->hasFocus()) {
            QCoreApplication::sendEvent(scroll_->verticalScrollBar(), event);
            return true;
        }
    }
    // Leaving the words editor shows what the project holds now (an undo
    // made meanwhile, say).
    if (watched == sections_.words && event->type() == QEvent::FocusOut) observer_.schedule();
    return QWidget::eventFilter(watched, event);
}

}  // namespace brim::views
