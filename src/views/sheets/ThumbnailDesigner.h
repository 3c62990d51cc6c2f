#pragma once
// The thumbnail designer: the sheet in which the user picks the frame of the
// project's cover picture, writes and styles its title, drags the title into
// place and exports the picture as a PNG at the canvas size.
//
// The design lives only in the editor's `thumbnail`: every control writes
// the whole design through setThumbnail at once (no undo step), and the
// sheet keeps nothing but the frame it shows. The first opening in a
// project switches the cover on and takes the playhead's time.
//
// Frames: one loop of quick grabs for the newest requested time, then an
// exact grab once 140 ms passed without a new request. Every request is
// numbered, and a picture reaches the screen only while the sheet is up and
// when it is newer than the one shown, so a slow exact grab of an older
// time never replaces a newer quick one.
#include "platform/Scheduler.h"
#include "views/EditorObserver.h"
#include "views/kit/Sheet.h"
#include "views/sheets/ThumbnailDesignerLogic.h"

#include <QImage>
#include <QPolygonF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTimer;

namespace brim::platform {
class UserInterfacePort;
}
namespace brim::editor {
class EditorViewModel;
}

namespace brim::views {

namespace kit {
class FontPicker;
class SliderRow;
class SwatchColorButton;
}  // namespace kit

// Where the designer's frames come from: the finished frame of the timeline
// at `time` (quick and small when `skim`), answered once on the main thread,
// with nothing when no frame can be grabbed.
using ThumbnailFrameSource =
    std::function<void(double time, bool skim, std::function<void(std::optional<QImage>)> done)>;

class ThumbnailDesigner;

// The picture area: the canvas fitted in with the frame and the title, the
// title dragged with the pointer, ← and → stepping the frame while it has
// the keyboard focus (a click gives it the focus).
class ThumbnailPictureView : public QWidget {
public:
    explicit ThumbnailPictureView(ThumbnailDesigner& designer, QWidget* parent = nullptr);
    // The black picture area (inside the room the focus ring takes), and
    // where the canvas is drawn in it.
    QRectF areaRect() const;
    QRectF canvasRect() const;
    // The title block's outline as drawn (turned), for hit tests.
    QPolygonF titleOutline() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    ThumbnailDesigner& designer_;
    std::optional<QPointF> pressAt_;
    bool dragging_ = false;
    QTimer* spinner_;
    int spinnerAngle_ = 0;
};

class ThumbnailDesigner : public kit::Sheet {
public:
    ThumbnailDesigner(editor::EditorViewModel& editor, platform::UserInterfacePort& panels,
                      ThumbnailFrameSource frames, QWidget* parent = nullptr);
    ~ThumbnailDesigner() override;

    // The user's operations, as the controls run them.
    void useCurrentFrame();
    void stepFrame(int delta, bool coarse);
    void cycleStyle();
    // Renders the picture with the frame shown now, asks for the file and
    // writes it; a failure is put on the editor's error alert. Cancel is
    // silent.
    void exportPNG();

    // What the sheet shows.
    const std::optional<QImage>& frame() const { return frame_; }
    ThumbnailDesignerLogic& logic() { return logic_; }
    bool exactGrabPending() const { return settleTask_.isActive(); }
    bool loadingFrame() const { return loadingFrame_; }

    // The controls, for tests.
    ThumbnailPictureView* picture() const { return picture_; }
    QPlainTextEdit* titleEditor() const { return title_; }
    QSlider* frameSlider() const { return frameSlider_; }
    QLabel* frameTimecode() const { return frameTime_; }
    QPushButton* useFrameButton() const { return useFrame_; }
    QPushButton* styleButton() const { return styleButton_; }
    QLabel* styleLabel() const { return styleName_; }
    kit::SwatchColorButton* colorButton() const { return color_; }
    kit::FontPicker* fontPicker() const { return font_; }
    kit::SliderRow* sizeRow() const { return size_; }
    kit::SliderRow* rotationRow() const { return rotation_; }
    QPushButton* exportButton() const { return export_; }
    QLabel* noteLabel() const { return note_; }

    // The design now, and writing it whole.
    models::ThumbnailSpec spec() const;
    void write(const models::ThumbnailSpec& spec);
    // The cover canvas of the project's aspect.
    QSize canvasSize() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class ThumbnailPictureView;
    void refresh();
    void requestFrame(double time);
    void runFrameLoop();
    void scheduleExactFrame();
    // Shows `image` when it is newer than the frame on screen.
    void deliver(std::optional<QImage> image, std::uint64_t order);

    editor::EditorViewModel& editor_;
    platform::UserInterfacePort& panels_;
    ThumbnailFrameSource frames_;
    ThumbnailDesignerLogic logic_;

    std::optional<QImage> frame_;
    bool shown_ = false;
    bool loadingFrame_ = false;
    std::optional<double> pendingTime_;
    platform::ScheduledTask settleTask_;
    std::uint64_t requests_ = 0;     // requests made (each time asked for)
    std::uint64_t shownOrder_ = 0;   // the order of the frame on screen
    std::optional<double> requestedTime_;  // the frame time last asked for

    ThumbnailPictureView* picture_ = nullptr;
    QPushButton* useFrame_ = nullptr;
    QSlider* frameSlider_ = nullptr;
    QLabel* frameTime_ = nullptr;
    QPlainTextEdit* title_ = nullptr;
    QPushButton* styleButton_ = nullptr;
    kit::SwatchColorButton* color_ = nullptr;
    QLabel* styleName_ = nullptr;
    kit::FontPicker* font_ = nullptr;
    kit::SliderRow* size_ = nullptr;
    kit::SliderRow* rotation_ = nullptr;
    QPushButton* export_ = nullptr;
    QLabel* note_ = nullptr;
    EditorObserver observer_;
};

// Shows a fresh designer, window-modal over `window`; it deletes itself
// when closed.
ThumbnailDesigner* showThumbnailDesigner(QWidget* window, editor::EditorViewModel& editor,
                                         platform::UserInterfacePort& panels, ThumbnailFrameSource frames);

}  // namespace brim::views
