#pragma once
// The filter library sheet: the ten grade presets tried on a still of the
// timeline's own ungraded picture (at the playhead, or any frame picked
// with a slider), the original beside the graded picture, each preset tried
// live in the main preview, a strength that the selected grade segment
// follows, and the chosen preset added to the timeline as a segment.
//
// The trial (the editor's previewFilterID and previewFilterStrength) is the
// only editor state the sheet sets directly; segments change only through
// addFilter and setFilterStrength. Every way of closing clears the trial.
//
// Frames come from a FilterStillSource and only the newest request's frame
// is shown. Grading runs off the main thread through a FilterGrader at the
// size it is drawn: the ten cards once per thumbnail (cached), the graded
// panel again for every preset or strength change, the newest request
// winning, so a strength drag never stalls the sheet.
#include "views/kit/Sheet.h"

#include "editor/Published.h"
#include "filters/FilterPreset.h"
#include "platform/JobRunner.h"

#include <QImage>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QSlider;

namespace brim::editor {
class EditorViewModel;
}

namespace brim::views {

class EditorObserver;

namespace kit {
class SliderRow;
}

// The exact, ungraded still of the whole timeline at a time.
class FilterStillSource {
public:
    using Done = std::function<void(std::optional<QImage>)>;
    virtual ~FilterStillSource() = default;
    // `done` runs later on the main thread with the frame, or nothing (an
    // empty timeline, a failed grab). A newer request may supersede an older
    // one, whose answer then never comes; none comes once the source is gone.
    virtual void requestFrame(double t, Done done) = 0;
};

// Grades pictures for the sheet away from the main thread.
class FilterGrader {
public:
    using Done = std::function<void(std::optional<QImage>)>;
    virtual ~FilterGrader() = default;
    // `done` runs on the main thread with `image` graded by `preset` at
    // `strength`, or nothing when it could not be graded; never once the
    // grader is gone.
    virtual void grade(const filters::FilterPreset& preset, QImage image, double strength, Done done) = 0;
};

// `image` graded exactly by `preset` at `strength` (8-bit sRGB in and out);
// a null image for a null one.
QImage gradePicture(const filters::FilterPreset& preset, const QImage& image, double strength);

// The application's grader: gradePicture on a runner of its own, which its
// destructor drains, so no result arrives after it.
class JobFilterGrader final : public FilterGrader {
public:
    explicit JobFilterGrader(platform::Scheduler& mainThread);
    void grade(const filters::FilterPreset& preset, QImage image, double strength, Done done) override;

private:
    platform::JobRunner runner_;
};

class FilterLibrarySheet : public kit::Sheet {
public:
    FilterLibrarySheet(editor::EditorViewModel& editor, std::unique_ptr<FilterStillSource> stills,
                       std::unique_ptr<FilterGrader> grader, QWidget* parent = nullptr);
    ~FilterLibrarySheet() override;

    // Chooses a preset, as a click on its card does: the card is outlined
    // and the main preview tries it. The strength is left as it is.
    void choose(const std::string& presetID);
    // Adds the chosen preset at the trial strength and closes the sheet.
    void addToTimeline();
    // Grabs the frame at `t` (the frame slider's move).
    void showFrameAt(double t);

    // What the sheet shows, for tests and the screenshots.
    const std::optional<std::string>& chosen() const { return chosen_; }
    bool hasFrame() const { return !base_.isNull(); }
    const QImage& frame() const { return base_; }
    const QImage& thumbnail() const { return thumb_; }
    const QImage& gradedPicture() const { return graded_; }
    QString gradedTitle() const;
    QString hintText() const;
    double frameTime() const { return frameTime_; }
    kit::SliderRow* strengthRow() const { return strength_; }
    QSlider* frameSlider() const { return frameSlider_; }
    QWidget* frameRow() const { return frameRow_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* doneButton() const { return doneButton_; }
    // The preset cards in display order, and the thumbnail each shows.
    const std::vector<QWidget*>& cards() const { return cards_; }
    const QImage* cardPicture(const std::string& presetID) const;

    void done(int result) override;

    class Card;
    class Picture;

private:
    void refresh();
    void frameArrived(std::optional<QImage> frame);
    void gradeCards();
    void gradePanel();
    void writeStrength(double strength);
    void clearTrial();
    QSize panelPictureSize() const;

    editor::EditorViewModel& editor_;
    std::unique_ptr<FilterStillSource> stills_;
    std::unique_ptr<FilterGrader> grader_;
    std::optional<std::string> chosen_;
    double frameTime_ = -1;
    QImage base_;
    QImage thumb_;
    QImage graded_;
    std::map<std::string, QImage> cardPictures_;
    std::uint64_t frameRequest_ = 0;
    std::uint64_t thumbGeneration_ = 0;
    std::uint64_t panelRequest_ = 0;

    Picture* original_ = nullptr;
    Picture* gradedPanel_ = nullptr;
    QWidget* frameRow_ = nullptr;
    QSlider* frameSlider_ = nullptr;
    QLabel* frameTimeLabel_ = nullptr;
    std::vector<QWidget*> cards_;
    kit::SliderRow* strength_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* doneButton_ = nullptr;
    std::unique_ptr<EditorObserver> observer_;
};

// Shows a fresh filter library sheet, window-modal over `window`; it
// deletes itself when closed.
FilterLibrarySheet* showFilterLibrarySheet(QWidget* window, editor::EditorViewModel& editor,
                                           std::unique_ptr<FilterStillSource> stills,
                                           std::unique_ptr<FilterGrader> grader);

}  // namespace brim::views
