#pragma once
// The header of one clip row in the timeline's control column: the row's
// kind and name (the handle that drags the row to a new place), then mute,
// the volume fader, visibility (video rows), lock and delete; a context
// menu moves the row up or down or deletes it. Every control calls one
// editor operation; the delete request and the drag go to the column,
// which confirms and owns the reorder.
#include <QFrame>
#include <QWidget>
#include <functional>

#include "models/Track.h"

class QLabel;
class QMenu;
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

// The row volume pop-up under a header's dial: the level read-out, a
// fader (the middle is 0 dB, the left end silence, the right +24 dB) and
// "Reset to 0 dB". A press that moves the fader records one undo step
// ("track-volume") at its first change, never on the press alone; every
// other change (keys, wheel) records its own (the editor merges a quick
// run); Reset records its own.
class VolumeFader : public QFrame {
public:
    VolumeFader(editor::EditorViewModel& editor, const models::Uuid& rowID, QWidget* parent = nullptr);

    // Shows it under `anchor` (above when the screen has no room below).
    void popUp(QWidget* anchor);
    void refresh();

    QSlider* slider() const { return slider_; }
    QPushButton* resetButton() const { return reset_; }
    QLabel* levelLabel() const { return level_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void userMoved(int value);
    const models::Track* row() const;

    editor::EditorViewModel& editor_;
    models::Uuid rowID_;
    QLabel* level_;
    QSlider* slider_;
    QPushButton* reset_;
    bool updating_ = false;
    bool pressed_ = false;
    bool pushedThisPress_ = false;
};

class RowHeader : public QWidget {
public:
    RowHeader(editor::EditorViewModel& editor, const models::Track& row, QWidget* parent = nullptr);

    const models::Uuid& rowID() const { return row_.id; }
    // The row as it is now (its flags, name and clips); the kind never changes.
    void setRow(const models::Track& row);
    void setLifted(bool lifted);
    bool lifted() const { return lifted_; }

    // The handle moved `dy` points (from the press) after leaving the
    // 3-point dead zone; then released.
    std::function<void(double dy)> onReorderDrag;
    std::function<void()> onReorderEnd;
    // The trash or "Delete Row": the column confirms when the row holds clips.
    std::function<void(const models::Uuid& rowID)> onDeleteRequest;

    // Mute, volume, visibility (video rows only), lock, delete.
    const std::vector<QToolButton*>& buttons() const { return buttons_; }
    QToolButton* volumeButton() const { return volume_; }
    // The context menu, built for the row as it is now (the caller owns it).
    QMenu* makeContextMenu(QWidget* parent);
    // The fader, made on first use.
    VolumeFader* fader();
    // The drag handle: the name line.
    QRect handleRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void refresh();

    editor::EditorViewModel& editor_;
    models::Track row_;
    bool lifted_ = false;
    QLabel* kindIcon_;
    kit::ElidedLabel* name_;
    QLabel* grip_;
    QToolButton* mute_;
    QToolButton* volume_;
    QToolButton* visible_ = nullptr;
    QToolButton* lock_;
    QToolButton* delete_;
    std::vector<QToolButton*> buttons_;
    VolumeFader* fader_ = nullptr;
    // The handle's press, in global coordinates (the header moves while dragged).
    std::optional<QPointF> press_;
    bool dragging_ = false;
};

}  // namespace brim::views::timeline
