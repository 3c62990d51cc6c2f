#pragma once
// The Adjust panel at the right of the preview: the selected clip's
// transform and keyframes, speed, level, evening out and fades, or the
// selected grade segment's strength. It holds no project data: every change
// is one editor operation addressed by the item's id (each records its own
// undo step), and the panel follows the editor once per batch of changes.
//
// Sections are made only when the section list or the selected item
// changes; otherwise they are updated in place from fresh copies, so a
// number being typed survives any refresh. Updates never call an operation:
// only the user's gestures do.
#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>
#include <vector>

#include "editor/EditorViewModel.h"
#include "editor/Published.h"
#include "views/EditorObserver.h"
#include "views/panels/InspectorLogic.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace brim::views {

namespace kit {
class SectionHeader;
}

class InspectorView : public QWidget {
public:
    // Per clip, the progress (0 … 1) of the smooth-preview copy being made
    // for it; an entry exists only while the copy is made.
    using ProgressSource = editor::Published<std::map<models::Uuid, double>>;

    // `progress` may be null (no preview: no copy is ever made).
    InspectorView(editor::EditorViewModel& editor, ProgressSource* progress, QWidget* parent = nullptr);
    ~InspectorView() override;

    // Brings the panel up to date now (otherwise on the next turn of the
    // loop after a change).
    void refresh();

    QString title() const;
    const std::vector<inspector::Section>& shownSections() const { return shape_.sections; }
    bool placeholderShown() const;
    QScrollArea* scrollArea() const { return scroll_; }

    // One section of the panel.
    class Block;

private:
    struct Shape {
        std::vector<inspector::Section> sections;
        std::optional<models::Uuid> item;
        bool operator==(const Shape&) const = default;
    };
    void rebuild(const Shape& shape);
    void followPlayhead();

    editor::EditorViewModel& editor_;
    ProgressSource* progress_;
    kit::SectionHeader* header_;
    QScrollArea* scroll_;
    QWidget* content_ = nullptr;
    QLabel* placeholder_ = nullptr;
    std::vector<Block*> blocks_;
    Shape shape_;
    bool built_ = false;
    bool playheadPending_ = false;
    EditorObserver observer_;
    editor::Subscription progressSubscription_;
    editor::Subscription clockSubscription_;
};

// The panel for the window's pane factory.
QWidget* makeInspectorPane(editor::EditorViewModel& editor, InspectorView::ProgressSource* progress,
                           QWidget* parent);

}  // namespace brim::views
