#pragma once
// The "Media" pane: a header (title, sort menu, import button), then the
// library's rows in the chosen order, or an invitation to import when the
// library is empty. Files dropped on the pane are imported, one job per
// file. While a library item is selected the pane watches the
// application's mouse presses: one in the editor window outside the visible
// rows ends the selection.
//
// Rows are kept by item id and updated in place; they are made or removed
// only when the library changes, and reordered when the order does, so a
// row's open preview survives unrelated edits and imports.
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "models/Uuid.h"
#include "views/EditorObserver.h"
#include "views/panels/media/MediaLibraryLogic.h"
#include "views/panels/media/MediaPreviewPopover.h"

class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace brim::editor {
class EditorViewModel;
}

namespace brim::views {
class LibraryActions;
}

namespace brim::views::media_panel {

class MediaRow;

class MediaLibraryView : public QWidget {
public:
    // `library` runs the import panel ("+", the empty pane); `players` makes
    // each preview's own player (null: previews show no picture).
    MediaLibraryView(editor::EditorViewModel& editor, LibraryActions& library, PlayerHolderFactory players = {},
                     QWidget* parent = nullptr);
    ~MediaLibraryView() override;

    MediaSort sort() const { return sort_; }
    void setSort(MediaSort sort);
    // The rows in display order.
    std::vector<MediaRow*> rows() const;
    MediaRow* row(const models::Uuid& id) const;
    bool isTargeted() const { return targeted_; }
    QToolButton* sortButton() const { return sortButton_; }
    QToolButton* importButton() const { return importButton_; }
    QWidget* emptyState() const { return empty_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The visible part of the rows in window coordinates; none while the
    // library is empty or the pane is not shown.
    std::optional<RowsArea> rowsArea() const;
    // Brings the pane up to date now (it otherwise follows on the next turn
    // of the event loop).
    void refresh();
    // Whether the pane's click-outside watch is installed.
    bool watchingPresses() const { return watch_ != nullptr; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class PressWatch;
    std::function<void()> installPressWatch();
    void removePressWatch();
    void setTargeted(bool targeted);
    void rebuildSortMenu();
    void showContextMenu(MediaRow* row, const QPoint& at);

    editor::EditorViewModel& editor_;
    LibraryActions& library_;
    PlayerHolderFactory players_;
    MediaSort sort_ = MediaSort::oldest;
    bool targeted_ = false;

    QToolButton* sortButton_ = nullptr;
    QToolButton* importButton_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* empty_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* rowsHolder_ = nullptr;  // the inset column of rows: what counts as inside
    QVBoxLayout* rowsLayout_ = nullptr;
    QWidget* outline_ = nullptr;
    std::map<models::Uuid, MediaRow*> rows_;
    std::vector<models::Uuid> order_;
    std::vector<models::Uuid> libraryIDs_;  // the library the order was made for
    std::optional<MediaSort> orderedBy_;
    PressWatch* watch_ = nullptr;
    EditorObserver observer_;
};

}  // namespace brim::views::media_panel
