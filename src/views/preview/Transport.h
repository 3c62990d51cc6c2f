#pragma once
// The transport buttons and the timecode read-out of the preview's control
// strip. Both follow the editor; only the timecode follows the playhead.
#include <QLabel>
#include <QWidget>

#include "editor/EditorViewModel.h"
#include "views/EditorObserver.h"

class QToolButton;

namespace brim::views::preview {

// An icon-only tool button of the preview's transport and chrome: named
// `name` (its text, for tests and accessibility), `symbol` drawn at
// `iconSize`, `help` as its tooltip, reached by Tab.
QToolButton* transportButton(QWidget* parent, const QString& name, const QString& symbol, const QString& help,
                             int iconSize);

// Previous frame, play / pause, next frame, full screen.
class TransportControls : public QWidget {
public:
    TransportControls(editor::EditorViewModel& editor, QWidget* parent = nullptr);

    QToolButton* previousFrame() const { return previous_; }
    QToolButton* playPause() const { return play_; }
    QToolButton* nextFrame() const { return next_; }
    QToolButton* fullScreen() const { return fullScreen_; }
    void refresh();

private:
    editor::EditorViewModel& editor_;
    QToolButton* previous_;
    QToolButton* play_;
    QToolButton* next_;
    QToolButton* fullScreen_;
    bool shownPlaying_ = false;
    EditorObserver observer_;
};

// "00:03.4 / 00:12.0": the playhead over the duration.
class TimecodeLabel : public QLabel {
public:
    TimecodeLabel(editor::EditorViewModel& editor, QWidget* parent = nullptr);
    void refresh();

private:
    editor::EditorViewModel& editor_;
    editor::Subscription clock_;
    EditorObserver observer_;
};

}  // namespace brim::views::preview
