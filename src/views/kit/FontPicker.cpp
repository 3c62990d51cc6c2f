/*
 * Builds the font menu: it turns stored font names into readable labels, looks up each name's face
 * in the font table, and paints both the list rows and the closed menu so a long name ends in "…"
 * instead of being clipped. The constructor gives each item the readable name as its text, the
 * stored name as its item data and the face as its font role. The row delegate reads that font
 * role to paint and size each row. `setStoredName` and `storedName` work only through the item
 * data, so the shown labels never reach what the owner stores, and `showPopup` widens the list
 * after the base class has placed it.
 */
#include "views/kit/FontPicker.h"

#include "render/FontTable.h"
#include "views/Tokens.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QStylePainter>

#include <algorithm>

namespace brim::views::kit {

namespace {

// ASCII-only tests: any other byte, including each byte of a UTF-8 multibyte letter, counts as
// neither case and never starts a space.
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

// One list row: the name in its own face, padded, elided at the row's end.
class FontItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The text is cleared before the style draws the row, so the style paints only the background,
    // hover and selection. The saved text is then drawn in the item's own font (the font role the
    // constructor sets), inset by `padding` on both sides.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QString text = item.text;
        item.text.clear();
        // The row's hover and selection, as the style draws every list's.
        const QWidget* widget = item.widget;
        QStyle* style = widget ? widget->style() : nullptr;
        if (style) style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
        const QFont face = item.font;
        const QRect room = item.rect.adjusted(FontPicker::padding, 0, -FontPicker::padding, 0);
        painter->save();
        painter->setFont(face);
        const bool chosen = item.state & QStyle::State_Selected;
        // A selected row uses HighlightedText so the name stays readable on the selection fill.
        painter->setPen(item.palette.color(chosen ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(room, Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetrics(face).elidedText(text, Qt::ElideRight, room.width()));
        painter->restore();
    }

    // The width is the name's full advance plus both paddings, which is what
    // `sizeHintForColumn(0)` in `showPopup` measures to fit the longest name. The height is
    // `rowHeight` unless the face's height plus twice `Space::xxs` is more.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QFontMetrics metrics(item.font);
        return {metrics.horizontalAdvance(item.text) + 2 * FontPicker::padding,
                std::max(FontPicker::rowHeight, metrics.height() + 2 * Tokens::Space::xxs)};
    }
};

}  // namespace

// Traced: in "AvenirNext-Bold" the capital N after a lowercase r gets a space and the dash becomes
// one. The B after it gets none, because `out` already ends in a space, which gives "Avenir Next
// Bold". In "ABCDef" the D is a capital after a capital and before a lowercase e, so it gets a
// space: "ABC Def". A run of dashes collapses to one space, leading dashes add nothing, and an
// empty name gives an empty string.
QString readableFontName(std::string_view stored) {
    std::string out;
    out.reserve(stored.size() + 4);
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const char c = stored[i];
        if (c == '-' || c == '_') {
            if (!out.empty() && out.back() != ' ') out.push_back(' ');
            continue;
        }
        // `i > 0` and the `out.back()` check keep a space from starting the result or doubling one
        // that a dash already added.
        if (i > 0 && isUpper(c) && !out.empty() && out.back() != ' ') {
            const char before = stored[i - 1];
            const bool wordAfterCapitals = isUpper(before) && i + 1 < stored.size() && isLower(stored[i + 1]);
            if (isLower(before) || wordAfterCapitals) out.push_back(' ');
        }
        out.push_back(c);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return QString::fromStdString(out);
}

// Every table entry's name is kept, in the table's order, with no filtering.
std::vector<std::string_view> fontChoiceNames() {
    std::vector<std::string_view> names;
    for (const render::FontChoice& choice : render::fontChoices()) names.push_back(choice.name);
    return names;
}

// Starts from the UI font at `pixels`, so a name with no table entry still gets a usable face.
// Only a found entry replaces the family list and the weight.
QFont fontFace(std::string_view stored, int pixels) {
    QFont face = Tokens::font(pixels);
    if (const render::FontChoice* choice = render::fontChoice(stored)) {
        face.setFamilies({QString::fromUtf8(choice->family.data(), static_cast<qsizetype>(choice->family.size()))});
        face.setWeight(choice->weight);
    }
    return face;
}

// `addItem` stores the stored name as the item's user data, which `findData` in `setStoredName`
// matches against. The max visible count is set to the number of names, so the list is not capped
// at Qt's default of ten rows.
FontPicker::FontPicker(const std::vector<std::string_view>& names, QWidget* parent) : QComboBox(parent) {
    setItemDelegate(new FontItemDelegate(this));
    for (const std::string_view name : names) {
        addItem(readableFontName(name), QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
        setItemData(count() - 1, fontFace(name, facePixels), Qt::FontRole);
    }
    setMaxVisibleItems(static_cast<int>(names.size()));
}

// The blocker keeps `currentIndexChanged` from reaching the owner while a saved value is shown.
// For an unknown name, `findData` gives -1, which clears the choice, and the placeholder then
// shows the readable form.
void FontPicker::setStoredName(const std::string& stored) {
    const QSignalBlocker quiet(this);
    const int row = findData(QString::fromStdString(stored));
    setCurrentIndex(row);
    setPlaceholderText(row >= 0 ? QString() : readableFontName(stored));
}

// The bounds check makes -1 (no item chosen) give an empty string.
std::string FontPicker::storedName(int index) const {
    if (index < 0 || index >= count()) return {};
    return itemData(index).toString().toStdString();
}

// Measures against the style's edit-field rect, so the elision width matches where the style draws
// the label. With no current item, the placeholder is measured instead.
QString FontPicker::shownText() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    const QString text = currentIndex() < 0 ? placeholderText() : currentText();
    // The style draws the label one pixel in from either side of the field.
    return fontMetrics().elidedText(text, Qt::ElideRight, field.width() - 2);
}

// The frame and arrow are drawn first, then the label is drawn over them with `currentText`
// replaced by the elided text. With no item chosen and a placeholder set, ButtonText takes the
// placeholder brush so the unknown name reads dimmer.
void FontPicker::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (currentIndex() < 0 && !placeholderText().isEmpty())
        option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
    // The closed menu ends a name it cannot hold in "…", never mid-letter.
    option.currentText = shownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

// The base class places the popup first, and only then is its geometry adjusted.
void FontPicker::showPopup() {
    QComboBox::showPopup();
    // The list is as wide as its longest name, so no name is shortened
    // unless the screen itself is narrower; it stays on the screen.
    QWidget* popup = view()->window();
    // If the view has no top-level of its own, there is no popup frame to resize.
    if (!popup || popup == window()) return;
    // Frame and scroll bar width: with a popup 200 wide and a viewport 186, `chrome` is 14, so a
    // longest name of 240 asks for 254.
    const int chrome = popup->width() - view()->viewport()->width();
    QRect frame = popup->geometry();
    frame.setWidth(std::max(frame.width(), view()->sizeHintForColumn(0) + chrome));
    if (const QScreen* shown = screen()) {
        const QRect room = shown->availableGeometry();
        // After clamping to the screen width, the frame is shifted left if it passes the right
        // edge, then right if it passes the left edge; when both apply, the left edge wins.
        frame.setWidth(std::min(frame.width(), room.width()));
        if (frame.right() > room.right()) frame.moveRight(room.right());
        if (frame.left() < room.left()) frame.moveLeft(room.left());
    }
    if (frame != popup->geometry()) popup->setGeometry(frame);
}

}  // namespace brim::views::kit
