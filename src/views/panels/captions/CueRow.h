#pragma once
// One caption cue in the caption panel's list: its start, a field to retype
// it, Start and End steppers, jump and delete buttons, and the karaoke
// calibrator of its words. The row keeps only the typed text and whether
// the calibrator is open; every change goes through the editor, whose
// published change hands the row a fresh copy of its cue.
#include <QLineEdit>
#include <QWidget>
#include <functional>

#include "editor/EditorViewModel.h"
#include "models/Caption.h"

class QLabel;
class QToolButton;

namespace brim::views::kit {
class Stepper;
}

namespace brim::views::captionpanel {

class KaraokeCalibrator;

// The cue's text field: tells its row when it gains and loses the focus.
class CueField : public QLineEdit {
public:
    explicit CueField(QWidget* parent) : QLineEdit(parent) {}
    std::function<void(bool)> onFocusChanged;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

class CueRow : public QWidget {
public:
    CueRow(editor::EditorViewModel& editor, const models::Caption& cue, QWidget* parent = nullptr);
    ~CueRow() override;

    // A fresh copy of the cue and whether it is selected. The field follows
    // the cue's text only while it does not have the focus.
    void setCue(const models::Caption& cue, bool selected);
    const models::Caption& cue() const { return cue_; }
    bool selected() const { return selected_; }

    bool karaokeOpen() const { return karaokeOpen_; }
    // Opens or closes the calibrator (shown only while the cue has words
    // and no text override).
    void setKaraokeOpen(bool open);
    // The user opened or closed it.
    std::function<void(bool)> onKaraokeToggled;

    // Hands the typed text to the editor when it differs from the cue's.
    void commit();

    CueField* field() const { return field_; }
    QLabel* startLabel() const { return time_; }
    QLabel* saveHint() const { return saveHint_; }
    kit::Stepper* startStepper() const { return start_; }
    kit::Stepper* endStepper() const { return end_; }
    QToolButton* jumpButton() const { return jump_; }
    QToolButton* deleteButton() const { return trash_; }
    QToolButton* karaokeButton() const { return karaoke_; }
    KaraokeCalibrator* calibrator() const { return calibrator_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void refresh();
    void showTiming(const models::Caption& cue);
    void refreshKaraoke();

    editor::EditorViewModel& editor_;
    models::Caption cue_;
    bool selected_ = false;
    bool karaokeOpen_ = false;
    QLabel* time_;
    QLabel* saveHint_;
    QToolButton* jump_;
    QToolButton* trash_;
    CueField* field_;
    kit::Stepper* start_;
    kit::Stepper* end_;
    QToolButton* karaoke_;
    KaraokeCalibrator* calibrator_ = nullptr;
};

}  // namespace brim::views::captionpanel
