#pragma once
// The fixed bar on top of the timeline panel: the title, a read-out of the
// clip selection, Reattach, Split and Delete while they apply, the ripple
// switch and the zoom (Fit, out, a slider, in). It never scrolls.
//
// It writes nothing itself: every button calls one editor operation, the
// ripple switch writes `rippleEnabled` (whose observer stores it and packs
// the rows), and the zoom goes through the panel (`onZoom`), which keeps
// the playhead in place while it changes.
#include <QWidget>
#include <functional>

#include "views/EditorObserver.h"

class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

namespace brim::editor {
class EditorViewModel;
}

namespace brim::views::kit {
class ElidedLabel;
}

namespace brim::views::timeline {

class TimelineGeometry;

class TimelineHeader : public QWidget {
public:
    // How the zoom asked for should be applied.
    enum class ZoomAnchor { playhead, start };

    TimelineHeader(editor::EditorViewModel& editor, QWidget* parent = nullptr);

    // The geometry the zoom controls work from (the visible width counts
    // for Fit); set by the panel.
    void setGeometrySource(std::function<TimelineGeometry()> source);
    // Applies a new zoom; set by the panel.
    std::function<void(double pps, ZoomAnchor anchor)> onZoom;

    // Brings every control up to the editor now.
    void refresh();

    kit::ElidedLabel* readout() const { return readout_; }
    QPushButton* reattachButton() const { return reattach_; }
    QPushButton* splitButton() const { return split_; }
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* rippleButton() const { return ripple_; }
    QPushButton* fitButton() const { return fit_; }
    QToolButton* zoomOutButton() const { return zoomOut_; }
    QToolButton* zoomInButton() const { return zoomIn_; }
    QSlider* zoomSlider() const { return slider_; }

private:
    void zoomTo(double pps, ZoomAnchor anchor);

    editor::EditorViewModel& editor_;
    std::function<TimelineGeometry()> geometry_;
    QLabel* title_;
    kit::ElidedLabel* readout_;
    QPushButton* reattach_;
    QPushButton* split_;
    QPushButton* delete_;
    QPushButton* ripple_;
    QPushButton* fit_;
    QToolButton* zoomOut_;
    QSlider* slider_;
    QToolButton* zoomIn_;
    bool updating_ = false;
    EditorObserver observer_;
};

}  // namespace brim::views::timeline
