#pragma once
// One line of the media library: the thumbnail with its preview button, the
// file name, the length or pixel size, the HDR badge and the "on timeline"
// chip, and the add button. A click selects the item, a second click within
// 0.3 s adds it at the playhead (each further quick click adds it again),
// and a drag carries its id to the timeline. The row shows the item's
// preview popover while the editor's previewMediaID names the item.
#include <QWidget>

#include <memory>

#include "media/MediaItem.h"
#include "views/panels/media/MediaLibraryLogic.h"
#include "views/panels/media/MediaPreviewPopover.h"

class QLabel;
class QToolButton;

namespace brim::editor {
class EditorViewModel;
}

namespace brim::views::kit {
class ElidedLabel;
}

namespace brim::views::media_panel {

class MediaRow : public QWidget {
public:
    MediaRow(editor::EditorViewModel& editor, MediaItemRef item, PlayerHolderFactory players,
             QWidget* parent = nullptr);
    ~MediaRow() override;

    const MediaItemRef& item() const { return item_; }
    // Shows the editor's state (calls nothing): the look, the chip, and the
    // popover, opened or closed.
    void setState(bool selected, bool onTimeline, bool previewing);
    bool selected() const { return selected_; }
    bool onTimeline() const { return onTimeline_; }
    RowLook look() const { return rowLook(selected_, onTimeline_); }

    QToolButton* previewButton() const { return previewButton_; }
    QToolButton* addButton() const { return addButton_; }
    QLabel* infoLabel() const { return info_; }
    QLabel* hdrBadge() const { return hdr_; }
    QWidget* timelineChip() const { return chip_; }
    MediaPreviewPopover* popover() const { return popover_; }

    // The picture under the pointer while the row is dragged.
    QPixmap dragChip() const;
    // Starts the drag of the item (its id as plain text).
    void startDrag();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshItem();
    void openPopover();
    void closePopover();
    void clicked();

    editor::EditorViewModel& editor_;
    MediaItemRef item_;
    PlayerHolderFactory players_;
    media::MediaItem::ObserverId observer_ = 0;
    bool shownMissing_ = false;  // the row shows the item's missing mark
    ClickSequencer clicks_;
    bool selected_ = false;
    bool onTimeline_ = false;
    std::optional<QPoint> pressAt_;
    bool dragged_ = false;

    QWidget* thumb_ = nullptr;
    QToolButton* previewButton_ = nullptr;
    kit::ElidedLabel* name_ = nullptr;
    QLabel* info_ = nullptr;
    QLabel* hdr_ = nullptr;
    QWidget* chip_ = nullptr;
    QToolButton* addButton_ = nullptr;
    MediaPreviewPopover* popover_ = nullptr;
};

}  // namespace brim::views::media_panel
