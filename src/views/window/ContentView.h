#pragma once
// The root of the one main window. It shows the home screen or the editor
// layout (toolbar, media panel, preview, optional side panel, timeline, with
// resize handles between them), presents the sheets, shows the one error
// alert, and turns the editor's request counters into opened panels and
// sheets. The panes later views fill are placeholders until a factory is
// installed for them. It holds no project data.
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <map>

#include "editor/EditorViewModel.h"
#include "views/EditorObserver.h"
#include "views/ShellServices.h"
#include "views/ViewState.h"
#include "views/home/HomeView.h"
#include "views/widgets/ResizeArithmetic.h"
#include "views/window/RightPanel.h"

class QStackedLayout;
class QHBoxLayout;

namespace brim::views {

class HomeView;
class Toolbar;
class ResizeHandle;

// Pane sizes and the ranges their handles keep (points).
inline constexpr ResizeRange mediaWidthRange{170, 460};
inline constexpr ResizeRange rightWidthRange{280, 560};
inline constexpr ResizeRange timelineHeightRange{150, 620};
// The media and preview row never gets less than this, whatever the
// timeline's handle asks for: at the window's smallest size the timeline
// gives way.
inline constexpr double minimumPaneRowHeight = 200;

// Until the user drags the timeline's handle, the media and preview row
// also keeps this share of the height it shares with the timeline: on a
// short window (1280 × 720) the timeline's first 300 points would leave the
// preview a sliver above an empty band under the rows, so the timeline gives
// way first, down to its handle's lower bound. Once dragged, the height the
// user chose holds, within the handle's range and the row's minimum.
inline constexpr double defaultPaneRowShare = 0.6;

// The timeline height shown when `room` points are left for the pane row
// and the timeline together: the height asked for, less what the pane row's
// minimum needs (and, while `setByHandle` is false, its default share);
// never negative.
double shownTimelineHeight(double wanted, double room, bool setByHandle = true);

// The preview canvas's width over its height for a project aspect.
double canvasAspect(models::AspectRatio aspect);

class EditorLayout;

class ContentView : public QWidget {
public:
    ContentView(editor::EditorViewModel& editor, LibraryActions* library, CaptionJob* captions,
                QWidget* parent = nullptr);
    ~ContentView() override;

    // Later views swap themselves in here; takes effect the next time the
    // editor is shown.
    void setPaneFactory(Pane pane, PaneFactory factory);
    void setSheetPresenter(Sheet sheet, SheetPresenter presenter);
    // The export sheet's hook: the window calls `presenter` on every export
    // request while the editor is shown and no export sheet is up.
    void setExportSheetPresenter(SheetPresenter presenter) { setSheetPresenter(Sheet::exportVideo, std::move(presenter)); }

    RightPanel rightPanel() const { return rightPanel_; }
    void setRightPanel(RightPanel panel);
    bool sheetShown(Sheet sheet) const { return sheetShown_[static_cast<int>(sheet)]; }
    // Presents a sheet unless it is up already.
    void showSheet(Sheet sheet);

    double mediaWidth() const { return mediaWidth_; }
    double rightWidth() const { return rightWidth_; }
    double timelineHeight() const { return timelineHeight_; }
    // The timeline's height was set by its handle (the default share of the
    // pane row no longer applies).
    bool timelineSetByHandle() const { return timelineSetByHandle_; }
    void setMediaWidth(double w);
    void setRightWidth(double w);
    void setTimelineHeight(double h);

    // What panes remember while they are taken down (see ViewState.h).
    ViewStateStore& viewState() const { return *viewState_; }

    HomeView* home() const { return home_; }
    EditorLayout* editorLayout() const { return editorLayout_; }
    QMessageBox* errorAlert() const { return alert_; }
    QWidget* fullscreenPreview() const { return fullscreen_; }

    // Brings the view up to date with the editor at once (otherwise done on
    // the next turn of the loop after a change).
    void refresh();

private:
    struct Tokens {
        int inspector = 0, captions = 0, text = 0, thumbnail = 0, filters = 0, exportVideo = 0;
        bool operator==(const Tokens&) const = default;
    };
    Tokens readTokens() const;
    void showHome();
    void showEditor();
    void reactToTokens(const Tokens& now);
    void refreshAlert();
    void refreshFullscreen();
    // The window covers the whole screen, its menu bar hidden, while the
    // full-screen preview shows; then it goes back to how it was.
    void coverScreen(bool cover);
    std::string projectKey() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:

    editor::EditorViewModel& editor_;
    LibraryActions* library_;
    CaptionJob* captions_;
    std::map<Pane, PaneFactory> panes_;
    std::map<Sheet, SheetPresenter> sheets_;

    RightPanel rightPanel_ = RightPanel::none;
    std::array<bool, 3> sheetShown_{};
    double mediaWidth_ = 240;
    double rightWidth_ = 340;
    double timelineHeight_ = 300;
    bool timelineSetByHandle_ = false;

    ViewStateStore* viewState_;
    QStackedLayout* stack_;
    QPointer<HomeView> home_;
    QPointer<EditorLayout> editorLayout_;
    QPointer<QMessageBox> alert_;
    QPointer<QWidget> fullscreen_;
    bool covering_ = false;
    bool tookScreen_ = false;  // the geometry was set here, not by a window manager
    Qt::WindowStates stateBefore_;
    QRect geometryBefore_;
    std::optional<bool> shownHome_;
    Tokens tokens_;
    EditorObserver observer_;
};

// The editor layout: toolbar, divider, pane row, timeline handle, timeline.
class EditorLayout : public QWidget {
public:
    EditorLayout(ContentView& owner, editor::EditorViewModel& editor, CaptionJob* captions,
                 const std::map<Pane, PaneFactory>& panes, QWidget* parent);

    Toolbar* toolbar() const { return toolbar_; }
    // Follows the editor: the preview canvas's aspect.
    void refresh();
    // The timeline's height as laid out (its handle starts from it).
    double shownTimelineHeight() const;
    QWidget* pane(Pane pane) const;
    // The widgets of the pane row, left to right.
    std::vector<QWidget*> paneRow() const;
    void applySizes();
    void showRightPanel(RightPanel panel);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ContentView& owner_;
    editor::EditorViewModel& editor_;
    const std::map<Pane, PaneFactory>& panes_;
    Toolbar* toolbar_;
    QHBoxLayout* row_;
    QWidget* divider_;
    ResizeHandle* timelineHandle_;
    QWidget* media_;
    QWidget* preview_;
    QWidget* timeline_;
    ResizeHandle* rightHandle_ = nullptr;
    QWidget* right_ = nullptr;
    RightPanel shownPanel_ = RightPanel::none;
};

}  // namespace brim::views
