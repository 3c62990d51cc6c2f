/*
 * Builds the Captions panel, a header over a scrolling column with a style section and a cue
 * section, and keeps it in step with the editor. Each style control copies the editor's current
 * CaptionStyle, changes one field and hands the whole style back; cue actions call the editor's
 * operations directly. refresh runs once at construction and then through observer_; it pushes
 * editor values into the controls and shows or hides groups by the CaptionPanelLogic rules. Cue
 * rows live in a map by id and are made, deleted or reordered only when the cue ids change;
 * otherwise each is updated in place. An optional ViewStateStore keeps the scroll position and
 * which cues' calibrators are open.
 */
#include "views/panels/captions/CaptionPanel.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "models/CaptionTiming.h"
#include "views/Icons.h"
#include "views/Theme.h"
#include "views/Tokens.h"
#include "views/ViewState.h"
#include "views/kit/PanelScroll.h"
#include "views/kit/ColorSwatch.h"
#include "views/kit/ControlRow.h"
#include "views/kit/FontPicker.h"
#include "views/kit/KitText.h"
#include "views/kit/SectionHeader.h"
#include "views/kit/SliderRow.h"
#include "views/kit/Stepper.h"
#include "views/kit/Toggle.h"
#include "views/menus/KeyRouting.h"
#include "views/panels/captions/CaptionPanelLogic.h"
#include "views/panels/captions/CueRow.h"

namespace brim::views::captionpanel {

namespace {

// These are keys in the ViewStateStore. The first holds the id strings of the cues whose karaoke
// calibrator is open; the second is the key handed to keepScroll.
const char* const captionsKaraokeKey = "captions.karaoke.open";
const char* const captionsScrollKey = "captions.scroll";

// This is a one-pixel horizontal rule, used under the panel header and between the two sections.
QFrame* panelDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    return line;
}

// These are wrapping tertiary caption-sized hints placed under the controls they explain.
QLabel* panelNote(const QString& text, QWidget* parent) {
    auto* label = kit::makeLabel(text, Tokens::Type::caption2, Tokens::Text::tertiary(), parent);
    label->setWordWrap(true);
    return label;
}

// Shows or hides `widget`. One that goes while it holds the focus (the
// "Fix overlaps" or "Deselect" just pressed) leaves it with `panel`, without
// a ring, rather than pass it on to the next control, which would then wear
// the ring, or drop it.
void setShown(QWidget* panel, QWidget* widget, bool shown) {
    // Only a visible widget that is being hidden can hold the focus; showing a widget, or hiding
    // one already hidden, only sets its visibility.
    if (!shown && widget->isVisible()) keepFocusIn(panel, widget);
    widget->setVisible(shown);
}

// The style section's label column: the kit's 70, or wider where a label
// would be cut ("Highlight lead").
int styleLabelWidth() {
    // The labels are measured in the callout font the section's own labels use, and each gets
    // Space::xxs of slack so none is cut at its exact width.
    const QFontMetrics metrics(Tokens::font(Tokens::Type::callout));
    int widest = Tokens::Size::labelColumn;
    for (const char* label : {"Font", "Size", "Stroke", "Word gap", "Letters", "H Pos", "V Pos", "Reveal", "Sync (s)",
                              "Text", "Highlight", "Highlight lead", "Words"})
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromLatin1(label)) + Tokens::Space::xxs);
    return widest;
}

// A row of its own: `widgets` from the leading edge, then a flexible space.
QWidget* panelRow(std::initializer_list<QWidget*> widgets, QWidget* parent, int spacing = Tokens::Space::s) {
    // Each widget is reparented to the new row, so callers may create it on any parent; the
    // trailing stretch packs the widgets against the leading edge.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* w : widgets) {
        w->setParent(row);
        layout->addWidget(w);
    }
    layout->addStretch(1);
    return row;
}

// The overlap warning: its content on a soft orange plate.
class OverlapPlate : public QWidget {
public:
    explicit OverlapPlate(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Tokens::withAlpha(Tokens::Named::orange(), 0.12));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
};

}  // namespace

// store_ is whatever ViewStateStore::of finds from parent and may be null; every use below checks
// it, and without a store neither the scroll position nor the open calibrators are kept.
CaptionPanel::CaptionPanel(editor::EditorViewModel& editor, QWidget* parent)
    : QWidget(parent), editor_(editor), store_(ViewStateStore::of(parent)), scroll_(new QScrollArea(this)),
      observer_(editor, this, [this] { refresh(); }) {
    using namespace Tokens;
    setObjectName("CaptionPanel");
    setAutoFillBackground(true);
    // The same palette is given to the scroll content further down, so the panel and its scrolled
    // column both fill with Theme::surface().
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::surface());
    setPalette(pal);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new kit::SectionHeader(QStringLiteral("Captions"), kit::SectionHeader::Level::panel, this));
    outer->addWidget(panelDivider(this));

    kit::setUpPanelScroller(scroll_);
    // With the vertical bar always on, the content width does not jump when the rows make the
    // column taller than the view.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget(scroll_);
    content->setObjectName("CaptionPanelContent");
    content->setAutoFillBackground(true);
    content->setPalette(pal);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(Space::l, Space::l, Space::l, Space::l);
    column->setSpacing(Space::xl);
    // Each section's layout is added to the column before it is built. The builders take their
    // host from parentWidget(), which is null for a layout not yet installed under a widget.
    auto* style = new QVBoxLayout;
    style->setSpacing(Space::m);
    column->addLayout(style);
    buildStyleSection(style);
    column->addWidget(panelDivider(content));
    auto* cues = new QVBoxLayout;
    cues->setSpacing(Space::s);
    column->addLayout(cues);
    buildCueSection(cues);
    // The stretch keeps the sections at the top when the cues do not fill the view.
    column->addStretch(1);
    scroll_->setWidget(content);
    outer->addWidget(scroll_, 1);

    // The controls are filled from the editor once here, before the scroll position is handed to
    // the store; later refreshes come through observer_.
    refresh();
    if (store_) store_->keepScroll(scroll_, captionsScrollKey);
}

CaptionPanel::~CaptionPanel() = default;

// The style is read at the moment of the edit, so changes made since the last refresh are kept;
// the change is applied to that copy and the whole style goes back in one setCaptionStyle call.
template <class Change>
void CaptionPanel::writeStyle(Change&& change) {
    models::CaptionStyle style = editor_.style.get();
    std::forward<Change>(change)(style);
    editor_.setCaptionStyle(style);
}

void CaptionPanel::buildStyleSection(QVBoxLayout* column) {
    using namespace Tokens;
    // host is the scroll content; each control of the section is created on it or on
    // karaokeGroup_.
    QWidget* host = column->parentWidget();
    const int labelWidth = styleLabelWidth();
    auto* header = new kit::SectionHeader(QStringLiteral("Style"), kit::SectionHeader::Level::section, host);
    // Reset writes a default-constructed CaptionStyle, so every field returns to its default
    // value, including those the karaoke group hides.
    reset_ = header->addButton(QStringLiteral("Reset"), QStringLiteral("Reset caption style to defaults"),
                               [this] { editor_.setCaptionStyle(models::CaptionStyle{}); });
    column->addWidget(header);

    font_ = new kit::FontPicker(kit::fontChoiceNames(), host);
    kit::passWheelUnlessFocused(font_);
    // The longest name must not widen the panel: the menu narrows with it.
    font_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    font_->setMinimumContentsLength(10);
    // Qt emits activated only on a user's choice, not when refreshStyle sets the name. An index
    // whose stored name is empty is ignored rather than written as the font.
    connect(font_, &QComboBox::activated, this, [this](int index) {
        const std::string name = font_->storedName(index);
        if (name.empty()) return;
        writeStyle([&](models::CaptionStyle& s) { s.fontName = name; });
    });
    column->addWidget(new kit::ControlRow(QStringLiteral("Font"), font_, host, labelWidth));

    uppercase_ = new kit::Toggle(QStringLiteral("UPPERCASE"), host);
    uppercase_->onToggled = [this](bool on) { writeStyle([&](models::CaptionStyle& s) { s.uppercase = on; }); };
    column->addWidget(uppercase_);

    // The row's callback captures the member pointer and range by value because it outlives this
    // function. Each value is clamped before it reaches the style, so anything outside the range
    // is stored at the nearest bound.
    const auto slider = [&](const QString& label, Range range, double models::CaptionStyle::* field) {
        auto* row = new kit::SliderRow(label, range.lower, range.upper, host, 2, Size::numberField, labelWidth);
        row->onChanged = [this, field, range](double v) {
            writeStyle([&](models::CaptionStyle& s) { s.*field = range.clamp(v); });
        };
        column->addWidget(row);
        return row;
    };
    size_ = slider(QStringLiteral("Size"), ranges::size, &models::CaptionStyle::fontSize);
    stroke_ = slider(QStringLiteral("Stroke"), ranges::stroke, &models::CaptionStyle::strokeWidth);
    wordGap_ = slider(QStringLiteral("Word gap"), ranges::wordGap, &models::CaptionStyle::wordSpacing);
    letters_ = slider(QStringLiteral("Letters"), ranges::letters, &models::CaptionStyle::letterSpacing);
    positionX_ = slider(QStringLiteral("H Pos"), ranges::position, &models::CaptionStyle::positionX);
    positionY_ = slider(QStringLiteral("V Pos"), ranges::position, &models::CaptionStyle::positionY);
    column->addWidget(panelNote(QStringLiteral("Drag the caption in the preview to reposition, double-click it to edit "
                                          "text. Lock it from its timeline row."),
                           host));

    reveal_ = new QComboBox(host);
    kit::passWheelUnlessFocused(reveal_);
    reveal_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    reveal_->setMinimumContentsLength(10);
    // Each item carries its CaptionReveal as int data. The handler and refreshStyle both go
    // through that data rather than the index, so item order does not matter.
    reveal_->addItem(QStringLiteral("Karaoke highlight"), static_cast<int>(models::CaptionReveal::karaoke));
    reveal_->addItem(QStringLiteral("Whole line"), static_cast<int>(models::CaptionReveal::linePop));
    reveal_->addItem(QStringLiteral("Word by word"), static_cast<int>(models::CaptionReveal::perWord));
    connect(reveal_, &QComboBox::activated, this, [this](int index) {
        const auto reveal = static_cast<models::CaptionReveal>(reveal_->itemData(index).toInt());
        writeStyle([&](models::CaptionStyle& s) { s.reveal = reveal; });
    });
    column->addWidget(new kit::ControlRow(QStringLiteral("Reveal"), reveal_, host, labelWidth));

    sync_ = slider(QStringLiteral("Sync (s)"), ranges::sync, &models::CaptionStyle::syncOffset);
    column->addWidget(panelNote(QStringLiteral("Shift all captions later (+) or earlier (\u2212) to match the audio."), host));

    // Each chip writes its colour, converted with kit::rgba, into the style member it was made
    // for.
    const auto colour = [&](const QString& title, models::RGBAColor models::CaptionStyle::* field) {
        auto* chip = new kit::SwatchColorButton(title, host);
        chip->onColorChanged = [this, field](const QColor& c) {
            writeStyle([&](models::CaptionStyle& s) { s.*field = kit::rgba(c); });
        };
        return chip;
    };
    textColor_ = colour(QStringLiteral("Text colour"), &models::CaptionStyle::textColor);
    strokeColor_ = colour(QStringLiteral("Outline colour"), &models::CaptionStyle::strokeColor);
    {
        auto* textLabel = kit::makeLabel(QStringLiteral("Text"), Type::callout, Text::secondary(), host);
        textLabel->setFixedWidth(labelWidth);
        auto* outlineLabel = kit::makeLabel(QStringLiteral("Outline"), Type::callout, Text::secondary(), host);
        outlineLabel->setFixedWidth(54);
        auto* spacer = new QWidget(host);
        spacer->setFixedWidth(Space::l);
        // The chip starts at the value column, as every slider of the
        // section does.
        auto* gap = new QWidget(host);
        gap->setFixedWidth(Space::s);
        // Spacing is 0, so the fixed-width gap and spacer alone set the distances between the
        // labels and chips.
        column->addWidget(panelRow({textLabel, gap, textColor_, spacer, outlineLabel, strokeColor_}, host, 0));
        textLabel->setBuddy(textColor_);
        outlineLabel->setBuddy(strokeColor_);
    }

    // The karaoke group: its values stay while it is hidden.
    karaokeGroup_ = new QWidget(host);
    {
        auto* group = new QVBoxLayout(karaokeGroup_);
        group->setContentsMargins(0, 0, 0, 0);
        group->setSpacing(Space::m);
        // The chip is made on host through the colour helper; panelRow then reparents it into the
        // group.
        highlightColor_ = colour(QStringLiteral("Highlight colour"), &models::CaptionStyle::highlightColor);
        auto* label = kit::makeLabel(QStringLiteral("Highlight"), Type::callout, Text::secondary(), karaokeGroup_);
        label->setFixedWidth(labelWidth);
        label->setBuddy(highlightColor_);
        auto* spoken = kit::makeLabel(QStringLiteral("the spoken word"), Type::caption2, Text::tertiary(), karaokeGroup_);
        group->addWidget(panelRow({label, highlightColor_, spoken}, karaokeGroup_, Space::s));
        wordPop_ = new kit::Toggle(QStringLiteral("Word pop (scale the spoken word)"), karaokeGroup_);
        wordPop_->onToggled = [this](bool on) { writeStyle([&](models::CaptionStyle& s) { s.wordPop = on; }); };
        group->addWidget(wordPop_);
        // This row is built directly rather than with the slider helper, which would add it to the
        // section column; it belongs to the karaoke group and clamps to ranges::highlightLead.
        lead_ = new kit::SliderRow(QStringLiteral("Highlight lead"), ranges::highlightLead.lower,
                                   ranges::highlightLead.upper, karaokeGroup_, 2, Size::numberField, labelWidth);
        lead_->onChanged = [this](double v) {
            writeStyle([&](models::CaptionStyle& s) { s.karaokeLead = ranges::highlightLead.clamp(v); });
        };
        group->addWidget(lead_);
        // The button and its note share one box, so refreshCues can show or hide both by
        // showsEvenOutAll.
        evenOutBox_ = new QWidget(karaokeGroup_);
        auto* even = new QVBoxLayout(evenOutBox_);
        even->setContentsMargins(0, 0, 0, 0);
        even->setSpacing(Space::xs);
        evenOut_ = kit::smallButton(QStringLiteral("Even out word timing (all cues)"), evenOutBox_);
        connect(evenOut_, &QPushButton::clicked, this, [this] { editor_.evenOutWordsInAllCues(); });
        even->addWidget(evenOut_, 0, Qt::AlignLeading);
        even->addWidget(panelNote(QStringLiteral("Re-times the highlight without transcribing again. Per-cue calibration "
                                            "lives under each cue below."),
                             evenOutBox_));
        group->addWidget(evenOutBox_);
    }
    column->addWidget(karaokeGroup_);

    shadow_ = new kit::Toggle(QStringLiteral("Shadow"), host);
    shadow_->onToggled = [this](bool on) { writeStyle([&](models::CaptionStyle& s) { s.shadowEnabled = on; }); };
    column->addWidget(shadow_);

    // The stepper moves one word at a time between fewestWords and mostWords; its label is
    // wordsPerGroupText of the value, truncated to int.
    words_ = new kit::Stepper(fewestWords, mostWords, 1, host);
    words_->setLabelText([](double v) { return wordsPerGroupText(static_cast<int>(v)); });
    words_->onChanged = [this](double v) { stepWords(static_cast<int>(v)); };
    auto* wordsRow = new kit::ControlRow(QStringLiteral("Words"), words_, host, labelWidth);
    // The cast holds only while ControlRow lays itself out with a QHBoxLayout. The stretch and
    // leading alignment keep the stepper at its own width at the start of the value column.
    static_cast<QHBoxLayout*>(wordsRow->layout())->addStretch(1);
    wordsRow->layout()->setAlignment(words_, Qt::AlignLeading | Qt::AlignVCenter);
    column->addWidget(wordsRow);

    // The regroup button is shown only while showsRegroup holds for the transcript's word count,
    // the same rule stepWords uses.
    regroup_ = kit::smallButton(QStringLiteral("Re-group from words"), host);
    connect(regroup_, &QPushButton::clicked, this, [this] { editor_.regroupCaptions(true); });
    column->addWidget(regroup_, 0, Qt::AlignLeading);
}

void CaptionPanel::stepWords(int words) {
    // With a transcript the cues are regrouped (one "regroup" step for quick
    // steps); without one a regroup would replace the cues with none, so
    // the count is only stored.
    if (showsRegroup(editor_.captionWords.get().size()))
        editor_.setWordsPerGroup(words);
    else
        writeStyle([&](models::CaptionStyle& s) { s.wordsPerGroup = words; });
}

void CaptionPanel::buildCueSection(QVBoxLayout* column) {
    using namespace Tokens;
    QWidget* host = column->parentWidget();
    // The title is a placeholder until refreshCues sets the count. The two notes sit at the
    // header's trailing edge, and their text and visibility come from cueHeader.
    cueHeader_ = new kit::SectionHeader(QStringLiteral("0 cues"), kit::SectionHeader::Level::section, host);
    emptyNote_ = kit::makeLabel(QStringLiteral("Generate captions first"), Type::caption, Text::secondary(), cueHeader_);
    cueHeader_->addTrailing(emptyNote_);
    selectedNote_ = kit::makeLabel({}, Type::caption2, Text::secondary(), cueHeader_);
    cueHeader_->addTrailing(selectedNote_);
    // Both selections are cleared inside one ChangeBatch, so observers, this panel included, see
    // one change rather than two.
    deselect_ = cueHeader_->addButton(QStringLiteral("Deselect"), {}, [this] {
        editor::ChangeBatch batch(editor_.objectWillChange);
        editor_.selectedCaptionIDs.set({});
        editor_.selectedCaptionID.set(std::nullopt);
    });
    selectAll_ = cueHeader_->addButton(QStringLiteral("Select all"), {}, [this] { editor_.selectAllCaptions(); });
    column->addWidget(cueHeader_);

    overlap_ = new OverlapPlate(host);
    {
        auto* row = new QHBoxLayout(overlap_);
        row->setContentsMargins(Space::s, Space::s, Space::s, Space::s);
        row->setSpacing(Space::xs);
        auto* icon = new QLabel(overlap_);
        icon->setPixmap(Icons::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 13, Named::orange(),
                                      devicePixelRatioF()));
        row->addWidget(icon);
        auto* text = kit::makeLabel(QStringLiteral("Some cues are on screen at the same time."), Type::caption2,
                                    Text::primary(), overlap_);
        text->setWordWrap(true);
        row->addWidget(text, 1);
        fixOverlaps_ = kit::smallButton(QStringLiteral("Fix overlaps"), overlap_);
        connect(fixOverlaps_, &QPushButton::clicked, this, [this] { editor_.fixOverlappingCaptions(); });
        row->addWidget(fixOverlaps_);
    }
    column->addWidget(overlap_);

    // Rows are added to this layout by refreshCues. It is installed in the column here, so its
    // parentWidget() gives the rows their parent.
    rowsColumn_ = new QVBoxLayout;
    rowsColumn_->setSpacing(Space::s);
    column->addLayout(rowsColumn_);
}

void CaptionPanel::refresh() {
    refreshStyle();
    refreshCues();
}

void CaptionPanel::refreshStyle() {
    const models::CaptionStyle& style = editor_.style.get();
    // Owner values: the kit's setters call nothing; the menus are quietened.
    // A font the menu does not list is shown by name, unselected.
    font_->setStoredName(style.fontName);
    uppercase_->setChecked(style.uppercase);
    size_->setValue(style.fontSize);
    stroke_->setValue(style.strokeWidth);
    wordGap_->setValue(style.wordSpacing);
    letters_->setValue(style.letterSpacing);
    positionX_->setValue(style.positionX);
    positionY_->setValue(style.positionY);
    {
        const QSignalBlocker quiet(reveal_);
        // findData gives -1 for a reveal not among the items, which leaves the menu with no
        // selection.
        reveal_->setCurrentIndex(reveal_->findData(static_cast<int>(style.reveal)));
    }
    sync_->setValue(style.syncOffset);
    textColor_->setColor(kit::colorFrom(style.textColor));
    strokeColor_->setColor(kit::colorFrom(style.strokeColor));
    // The karaoke group may be hidden here, yet its controls are still set below, so they are
    // current whenever it is shown again.
    setShown(this, karaokeGroup_, showsKaraokeGroup(style));
    highlightColor_->setColor(kit::colorFrom(style.highlightColor));
    wordPop_->setChecked(style.wordPop);
    lead_->setValue(style.karaokeLead);
    shadow_->setChecked(style.shadowEnabled);
    words_->setValue(style.wordsPerGroup);
    setShown(this, regroup_, showsRegroup(editor_.captionWords.get().size()));
}

void CaptionPanel::refreshCues() {
    const std::vector<models::Caption> cues = editor_.captions.get().toVector();
    const auto& selected = editor_.selectedCaptionIDs.get();
    std::set<models::Uuid> ids;
    for (const auto& c : cues) ids.insert(c.id);
    // Only selected ids that still name a cue are counted. For example, a selection of {a, x} with
    // cues {a, b} gives 1, so a stale id never reaches the header.
    const int selectedCount =
        static_cast<int>(std::count_if(selected.begin(), selected.end(), [&](const models::Uuid& id) { return ids.contains(id); }));

    // cueHeader turns the two counts into the title, the note texts and whether Deselect and
    // Select all are shown.
    const CueHeader header = captionpanel::cueHeader(static_cast<int>(cues.size()), selectedCount);
    cueHeader_->setTitle(header.count);
    emptyNote_->setVisible(!header.emptyNote.isEmpty());
    selectedNote_->setText(header.selected);
    selectedNote_->setVisible(!header.selected.isEmpty());
    setShown(this, deselect_, header.deselect);
    setShown(this, selectAll_, header.selectAll);
    // The overlap warning and the even-out box are decided from the full cue list on every
    // refresh.
    setShown(this, overlap_, models::CaptionTiming::hasOverlap(cues));
    setShown(this, evenOutBox_, showsEvenOutAll(cues));

    // Rows are updated in place; made, removed or moved only when the ids
    // change.
    std::vector<models::Uuid> order;
    order.reserve(cues.size());
    for (const auto& c : cues) order.push_back(c.id);
    // The open calibrators come from the store as cue id strings; with no store or no stored
    // entry, none are open.
    const auto open = store_ ? store_->strings(captionsKaraokeKey).value_or(std::vector<std::string>{})
                             : std::vector<std::string>{};
    // Comparing ordered vectors means a reorder of the same ids also takes this path; rows are
    // made, deleted or moved only here.
    if (order != order_) {
        for (auto it = rows_.begin(); it != rows_.end();) {
            if (ids.contains(it->first)) {
                ++it;
                continue;
            }
            // A row deleted from its own trash button (Tab, Return) would
            // leave the focus nowhere; the panel holds it, without a ring.
            keepFocusIn(this, it->second);
            rowsColumn_->removeWidget(it->second);
            // The row is deleted after it leaves the layout. erase returns the next iterator, so
            // the loop advances by hand only past rows it keeps.
            delete it->second;
            it = rows_.erase(it);
        }
        for (const auto& cue : cues) {
            if (rows_.contains(cue.id)) continue;
            // A new row starts with its calibrator open if its id is in the stored list, and each
            // later toggle of any row rewrites that list.
            auto* row = new CueRow(editor_, cue, rowsColumn_->parentWidget());
            row->setKaraokeOpen(std::find(open.begin(), open.end(), cue.id.string()) != open.end());
            row->onKaraokeToggled = [this](bool) { keepOpenCalibrators(); };
            rows_.emplace(cue.id, row);
        }
        // Removing every row and adding them back in cue order reorders the layout; removeWidget
        // on a new row that is not yet in the layout does nothing.
        for (const auto& id : order) rowsColumn_->removeWidget(rows_.at(id));
        for (const auto& id : order) rowsColumn_->addWidget(rows_.at(id));
        order_ = std::move(order);
        // Calibrators of deleted cues are forgotten.
        keepOpenCalibrators();
    }
    // This runs on every refresh, reordered or not, so each row gets its current cue and whether
    // its id is selected.
    for (const auto& cue : cues) rows_.at(cue.id)->setCue(cue, selected.contains(cue.id));
}

void CaptionPanel::keepOpenCalibrators() {
    // Walking order_ stores the open ids in cue order and only for rows that exist; without a
    // store nothing is kept.
    if (!store_) return;
    std::vector<std::string> open;
    for (const auto& id : order_)
        if (rows_.at(id)->karaokeOpen()) open.push_back(id.string());
    store_->setStrings(captionsKaraokeKey, std::move(open));
}

// The rows are returned in cue order, taken from order_, since rows_ itself is keyed by id.
std::vector<CueRow*> CaptionPanel::rows() const {
    std::vector<CueRow*> out;
    for (const auto& id : order_) out.push_back(rows_.at(id));
    return out;
}

// Returns null for an id that has no row.
CueRow* CaptionPanel::row(const models::Uuid& cue) const {
    const auto it = rows_.find(cue);
    return it == rows_.end() ? nullptr : it->second;
}

}  // namespace brim::views::captionpanel
