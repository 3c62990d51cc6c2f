#pragma once
// The pop-up menu of caption, title and cover fonts. Projects store font
// names as PostScript names ("AvenirNext-Bold"); the menu lists each one by
// a readable name ("Avenir Next Bold") drawn in the face the preview and the
// export draw for it, on padded rows, and elides a name its width cannot
// hold rather than cutting it. The stored names never change: the item data
// holds them, and the owner writes what `storedName` gives.
#include <QComboBox>

#include <string>
#include <string_view>
#include <vector>

namespace brim::views::kit {

// "AvenirNext-Bold" reads "Avenir Next Bold": the dash and each change from
// a small letter to a capital become a space, as does the end of a run of
// capitals before a word ("ABCDef" reads "ABC Def").
QString readableFontName(std::string_view stored);

// The stored names of the font table, in its order (what the caption and
// text panels offer).
std::vector<std::string_view> fontChoiceNames();

// The face a stored name is drawn in (its family and weight from the font
// table), at `pixels`; the UI font for a name outside the table.
QFont fontFace(std::string_view stored, int pixels);

class FontPicker : public QComboBox {
public:
    // `names`: the stored names offered, in order.
    explicit FontPicker(const std::vector<std::string_view>& names, QWidget* parent = nullptr);

    // Shows `stored` as the choice; a name outside the list is shown by its
    // readable name with no item chosen, and stays as stored until the user
    // picks one. Calls nothing.
    void setStoredName(const std::string& stored);
    // The stored name of item `index` (empty outside the list).
    std::string storedName(int index) const;
    // The closed menu's text as drawn at its width.
    QString shownText() const;

    // Room left and right of a name, and the rows' least height.
    static constexpr int padding = 8;
    static constexpr int rowHeight = 26;
    // The size of the names in the list.
    static constexpr int facePixels = 13;

    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace brim::views::kit
