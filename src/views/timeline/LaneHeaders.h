#pragma once
// The headers of the lane layers in the timeline's control column: one per
// text lane, one for the captions lane, one per grade lane, each with the
// layer's show and lock switches (shared by every lane of the layer), the
// command to add a text, and the lane's trash. Also the two placeholder
// controls shown beside an empty timeline's placeholder lanes.
//
// The switches write through the editor's setters; the trash only asks the
// column (`onClear`), which confirms and clears.
#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;

namespace brim::editor {
class EditorViewModel;
}

namespace brim::views::timeline {

enum class LaneKind { text, captions, filters };

class LaneHeader : public QWidget {
public:
    LaneHeader(editor::EditorViewModel& editor, LaneKind kind, int lane, QWidget* parent = nullptr);

    LaneKind kind() const { return kind_; }
    int lane() const { return lane_; }
    QString title() const;
    // Shows what the editor's switches say now.
    void refresh();

    // The trash was pressed.
    std::function<void(LaneKind kind, int lane)> onClear;

    // Show, then add (text) or lock (captions, grades), then the trash.
    QToolButton* button(int index) const { return buttons_[index]; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    editor::EditorViewModel& editor_;
    LaneKind kind_;
    int lane_;
    QColor tint_;
    QLabel* title_;
    QToolButton* buttons_[3];
};

// "Video" or "Audio" beside a placeholder lane, in the tertiary colour.
class PlaceholderControl : public QWidget {
public:
    PlaceholderControl(const QString& title, const QString& symbol, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace brim::views::timeline
