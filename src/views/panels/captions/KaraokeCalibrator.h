#pragma once
// Under a cue row: the cue's words as small cells, each with the time its
// highlight starts after the cue's start, the word highlighted at the
// playhead marked. A click on a word makes its highlight start at the
// playhead; the buttons spread the words evenly, move them all by 50 ms, or
// give them back the transcript's timings. It follows the playhead live.
#include <QAbstractButton>
#include <QWidget>
#include <vector>

#include "editor/EditorViewModel.h"
#include "models/Caption.h"

class QLabel;
class QPushButton;

namespace brim::views::captionpanel {

class WordGrid;

class KaraokeCalibrator : public QWidget {
public:
    KaraokeCalibrator(editor::EditorViewModel& editor, const models::Caption& cue, QWidget* parent = nullptr);
    ~KaraokeCalibrator() override;

    // The row's fresh copy of its cue (also after a style change: the
    // offsets follow the karaoke lead).
    void setCue(const models::Caption& cue);
    const models::Caption& cue() const { return cue_; }

    // The word marked now; -1 for none.
    int activeIndex() const { return active_; }
    int wordCount() const;
    QAbstractButton* wordCell(int index) const;
    QString offsetShown(int index) const;
    QPushButton* evenButton() const { return even_; }
    QPushButton* earlierButton() const { return earlier_; }
    QPushButton* laterButton() const { return later_; }
    QPushButton* resetButton() const { return reset_; }

private:
    void rebuildCells();
    void refreshActive();
    double captionTime() const;

    editor::EditorViewModel& editor_;
    models::Caption cue_;
    double lead_ = 0;
    std::vector<double> starts_;
    int active_ = -1;
    WordGrid* grid_;
    QPushButton* even_;
    QPushButton* earlier_;
    QPushButton* later_;
    QPushButton* reset_;
    editor::Subscription clock_;
};

}  // namespace brim::views::captionpanel
