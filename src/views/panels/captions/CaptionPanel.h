#pragma once
// The caption panel at the right of the editor: the project's caption style
// above (every control writes the style at once, which also keeps it as the
// default of new projects and records no undo step) and the list of cues
// below, one CueRow each, with the karaoke calibrator under a row. It
// follows the editor in place: rows are made, removed or moved only when the
// cues' ids change, so typed text, the focus and open calibrators survive
// every published change.
#include <QWidget>
#include <map>
#include <vector>

#include "editor/EditorViewModel.h"
#include "models/Uuid.h"
#include "views/EditorObserver.h"

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace brim::views {
class ViewStateStore;
}

namespace brim::views::kit {
class SectionHeader;
class SliderRow;
class FontPicker;
class Stepper;
class SwatchColorButton;
class Toggle;
}  // namespace brim::views::kit

namespace brim::views::captionpanel {

class CueRow;

class CaptionPanel : public QWidget {
public:
    explicit CaptionPanel(editor::EditorViewModel& editor, QWidget* parent = nullptr);
    ~CaptionPanel() override;

    // Brings the panel up to date at once (otherwise on the next turn of
    // the loop after a change).
    void refresh();

    // The controls, for tests and the window.
    QScrollArea* scrollArea() const { return scroll_; }
    QPushButton* resetButton() const { return reset_; }
    kit::FontPicker* fontMenu() const { return font_; }
    kit::Toggle* uppercaseToggle() const { return uppercase_; }
    kit::SliderRow* sizeRow() const { return size_; }
    kit::SliderRow* strokeRow() const { return stroke_; }
    kit::SliderRow* wordGapRow() const { return wordGap_; }
    kit::SliderRow* lettersRow() const { return letters_; }
    kit::SliderRow* horizontalRow() const { return positionX_; }
    kit::SliderRow* verticalRow() const { return positionY_; }
    QComboBox* revealMenu() const { return reveal_; }
    kit::SliderRow* syncRow() const { return sync_; }
    kit::SwatchColorButton* textColorButton() const { return textColor_; }
    kit::SwatchColorButton* outlineColorButton() const { return strokeColor_; }
    QWidget* karaokeGroup() const { return karaokeGroup_; }
    kit::SwatchColorButton* highlightColorButton() const { return highlightColor_; }
    kit::Toggle* wordPopToggle() const { return wordPop_; }
    kit::SliderRow* leadRow() const { return lead_; }
    QPushButton* evenOutButton() const { return evenOut_; }
    kit::Toggle* shadowToggle() const { return shadow_; }
    kit::Stepper* wordsStepper() const { return words_; }
    QPushButton* regroupButton() const { return regroup_; }

    kit::SectionHeader* cueHeader() const { return cueHeader_; }
    QLabel* emptyNote() const { return emptyNote_; }
    QLabel* selectedNote() const { return selectedNote_; }
    QPushButton* deselectButton() const { return deselect_; }
    QPushButton* selectAllButton() const { return selectAll_; }
    QWidget* overlapWarning() const { return overlap_; }
    QPushButton* fixOverlapsButton() const { return fixOverlaps_; }
    // The rows in list order.
    std::vector<CueRow*> rows() const;
    CueRow* row(const models::Uuid& cue) const;

private:
    void buildStyleSection(QVBoxLayout* column);
    void buildCueSection(QVBoxLayout* column);
    void refreshStyle();
    void refreshCues();
    // Every style control writes through here: a copy of the style with one
    // change, assigned whole.
    template <class Change>
    void writeStyle(Change&& change);
    void stepWords(int words);
    void keepOpenCalibrators();

    editor::EditorViewModel& editor_;
    ViewStateStore* store_;
    QScrollArea* scroll_;

    QPushButton* reset_ = nullptr;
    kit::FontPicker* font_ = nullptr;
    kit::Toggle* uppercase_ = nullptr;
    kit::SliderRow* size_ = nullptr;
    kit::SliderRow* stroke_ = nullptr;
    kit::SliderRow* wordGap_ = nullptr;
    kit::SliderRow* letters_ = nullptr;
    kit::SliderRow* positionX_ = nullptr;
    kit::SliderRow* positionY_ = nullptr;
    QComboBox* reveal_ = nullptr;
    kit::SliderRow* sync_ = nullptr;
    kit::SwatchColorButton* textColor_ = nullptr;
    kit::SwatchColorButton* strokeColor_ = nullptr;
    QWidget* karaokeGroup_ = nullptr;
    kit::SwatchColorButton* highlightColor_ = nullptr;
    kit::Toggle* wordPop_ = nullptr;
    kit::SliderRow* lead_ = nullptr;
    QWidget* evenOutBox_ = nullptr;
    QPushButton* evenOut_ = nullptr;
    kit::Toggle* shadow_ = nullptr;
    kit::Stepper* words_ = nullptr;
    QPushButton* regroup_ = nullptr;

    kit::SectionHeader* cueHeader_ = nullptr;
    QLabel* emptyNote_ = nullptr;
    QLabel* selectedNote_ = nullptr;
    QPushButton* deselect_ = nullptr;
    QPushButton* selectAll_ = nullptr;
    QWidget* overlap_ = nullptr;
    QPushButton* fixOverlaps_ = nullptr;
    QVBoxLayout* rowsColumn_ = nullptr;
    std::map<models::Uuid, CueRow*> rows_;
    std::vector<models::Uuid> order_;

    EditorObserver observer_;
};

}  // namespace brim::views::captionpanel
