/*
 * Shows either the home screen or the editor layout in one stacked layout, building each side
 * afresh when it is shown, and keeps the right panel, sheets, full-screen preview and error alert
 * in step with the editor model. Each editor change reaches refresh through the observer, which
 * compares the editor's request counters with those last seen to open panels or sheets.
 * ContentView holds the pane sizes and the chosen right panel, so they survive an EditorLayout
 * being rebuilt. EditorLayout builds the toolbar, pane row and timeline from the pane factories,
 * falling back to placeholders, and its resize handles read and write the sizes through its owner.
 */
#include "views/window/ContentView.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStackedLayout>
#include <QWindow>
#include <QVBoxLayout>

#include "platform/Log.h"
#include "views/Alerts.h"
#include "views/Theme.h"
#include "views/Tokens.h"
#include "views/home/HomeView.h"
#include "views/toolbar/Toolbar.h"
#include "views/widgets/Fade.h"
#include "views/widgets/ResizeHandle.h"
#include "views/window/Placeholder.h"

namespace brim::views {

namespace {

// The label a placeholder shows when no factory supplies the pane; the full-screen preview uses
// Preview's label.
const char* paneName(Pane pane) {
    switch (pane) {
    case Pane::mediaLibrary: return "Media";
    case Pane::preview: return "Preview";
    case Pane::timeline: return "Timeline";
    case Pane::inspector: return "Adjust";
    case Pane::captions: return "Captions";
    case Pane::text: return "Text";
    case Pane::fullscreenPreview: return "Preview";
    }
    return "";
}

// Names a sheet in the log line written when it has no presenter.
const char* sheetName(Sheet sheet) {
    switch (sheet) {
    case Sheet::exportVideo: return "the export sheet";
    case Sheet::filterLibrary: return "the filter library";
    case Sheet::thumbnail: return "the thumbnail designer";
    }
    return "";
}

// A factory that is registered but returns null also yields a placeholder; the preview placeholder
// is ink-coloured, the others surface-coloured.
QWidget* makePane(const std::map<Pane, PaneFactory>& panes, Pane pane, QWidget* parent) {
    if (auto it = panes.find(pane); it != panes.end() && it->second)
        if (QWidget* made = it->second(parent)) return made;
    return new Placeholder(QString::fromLatin1(paneName(pane)), pane == Pane::preview ? Theme::ink() : Theme::surface(),
                           parent);
}

}  // namespace

// The timeline may never take so much that the pane row falls below its minimum, and never goes
// below zero. Until the handle has been dragged it is also capped at the default share of the
// room, though that cap never goes below the smaller of the wanted height and the range's lower
// bound. For example, with the share leaving 300, a lower bound of 200 and the row minimum leaving
// 600, a wanted 500 shows 300 and a wanted 150 shows 150.
double shownTimelineHeight(double wanted, double room, bool setByHandle) {
    double shown = std::min(wanted, room - minimumPaneRowHeight);
    if (!setByHandle) {
        const double shared = std::min(wanted, room * (1 - defaultPaneRowShare));
        shown = std::min(shown, std::max(shared, std::min(wanted, timelineHeightRange.lower)));
    }
    return std::max(0.0, shown);
}

// Width over height; a value outside the enum falls back to vertical.
double canvasAspect(models::AspectRatio aspect) {
    switch (aspect) {
    case models::AspectRatio::vertical: return 9.0 / 16.0;
    case models::AspectRatio::landscape: return 16.0 / 9.0;
    case models::AspectRatio::square: return 1.0;
    }
    return 9.0 / 16.0;
}

// ---- ContentView

ContentView::ContentView(editor::EditorViewModel& editor, LibraryActions* library, CaptionJob* captions,
                         QWidget* parent)
    : QWidget(parent), editor_(editor), library_(library ? library : &missingLibrary()), captions_(captions),
      viewState_(new ViewStateStore(this)), stack_(new QStackedLayout(this)),
      observer_(editor, this, [this] { refresh(); }) {
    setObjectName("ContentView");
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::ink());
    setPalette(pal);
    stack_->setContentsMargins(0, 0, 0, 0);
    // Read before the first refresh, so requests raised before this view existed open nothing.
    tokens_ = readTokens();
    refresh();
}

ContentView::~ContentView() = default;

// A pane already on screen is not rebuilt by this.
void ContentView::setPaneFactory(Pane pane, PaneFactory factory) { panes_[pane] = std::move(factory); }

void ContentView::setSheetPresenter(Sheet sheet, SheetPresenter presenter) { sheets_[sheet] = std::move(presenter); }

// A snapshot of the editor's request counters; any counter that differs from the last snapshot
// stands for a new request.
ContentView::Tokens ContentView::readTokens() const {
    return {editor_.inspectorRequestToken.get(),  editor_.captionsRequestToken.get(),
            editor_.textRequestToken.get(),       editor_.thumbnailRequestToken.get(),
            editor_.showFilterLibraryRequestToken.get(), editor_.exportRequestToken.get()};
}

void ContentView::refresh() {
    const bool onHome = editor_.onHome.get();
    // Switches only on a change, since each switch deletes the side that was shown and builds the
    // other anew.
    if (shownHome_ != onHome) {
        if (onHome)
            showHome();
        else
            showEditor();
    }
    // Set on every refresh, not only when switching, so a change of project key while the editor
    // stays shown is followed.
    if (!onHome) viewState_->setProject(projectKey());
    if (editorLayout_) editorLayout_->refresh();
    const Tokens now = readTokens();
    // A counter acts only while the editor is shown; one raised on the home
    // screen is taken as seen, so nothing opens for it later.
    if (!onHome && !(now == tokens_)) reactToTokens(now);
    tokens_ = now;
    refreshFullscreen();
    refreshAlert();
}

// The project's ID comes first, then its URL; a project with neither gets the empty key.
std::string ContentView::projectKey() const {
    if (editor_.currentProjectID) return editor_.currentProjectID->string();
    if (const auto& url = editor_.currentProjectURL.get()) return url->absoluteString();
    return {};
}

void ContentView::refreshFullscreen() {
    const bool wanted = !editor_.onHome.get() && editor_.isPreviewFullscreen.get();
    if (!wanted) {
        // It fades out and goes; entering again meanwhile makes a new one.
        if (fullscreen_) fadeOutAndDelete(std::exchange(fullscreen_, nullptr), editor_.scheduler());
        coverScreen(false);
        return;
    }
    // Already shown, so repeated refreshes do not stack a second preview.
    if (fullscreen_) return;
    const auto it = panes_.find(Pane::fullscreenPreview);
    // Without a factory there is no full-screen preview and the screen is not covered.
    if (it == panes_.end() || !it->second) return;
    // Over everything, never over the home screen.
    fullscreen_ = it->second(this);
    if (!fullscreen_) return;
    coverScreen(true);
    // resizeEvent keeps it covering the whole view from here on.
    fullscreen_->setGeometry(rect());
    fullscreen_->show();
    fullscreen_->raise();
    fadeIn(fullscreen_);
}

void ContentView::coverScreen(bool cover) {
    // Repeated calls with the same value do nothing, so the saved state is not overwritten by the
    // full-screen one.
    if (covering_ == cover) return;
    covering_ = cover;
    QWidget* top = window();
    QWidget* menus = nullptr;
    if (auto* main = qobject_cast<QMainWindow*>(top)) menus = main->menuWidget();
    if (cover) {
        // Minimized is dropped, so leaving full screen never restores a minimized window.
        stateBefore_ = top->windowState() & ~Qt::WindowMinimized;
        geometryBefore_ = top->geometry();
        // An X11 window manager frames the window; it gives a full-screen
        // window the whole screen and keeps it above its panels. Without one
        // nobody would, so the window takes the screen itself; with one it
        // must not, since there a new geometry ends the full-screen state.
        const bool managed = QGuiApplication::platformName() == QLatin1String("xcb") && top->windowHandle() &&
                             !top->windowHandle()->frameMargins().isNull();
        // The menu bar stays hidden while the screen is covered.
        if (menus) menus->hide();
        top->setWindowState(stateBefore_ | Qt::WindowFullScreen);
        tookScreen_ = !managed && top->screen();
        if (tookScreen_) top->setGeometry(top->screen()->geometry());
        top->raise();
        top->activateWindow();
        return;
    }
    top->setWindowState(stateBefore_);
    // The old geometry goes back only when this code set the screen's geometry and the window was
    // neither maximized nor full-screen before, since those states bring their own geometry.
    if (tookScreen_ && !(stateBefore_ & (Qt::WindowMaximized | Qt::WindowFullScreen))) top->setGeometry(geometryBefore_);
    if (menus) menus->show();
}

// Keeps the full-screen preview covering this view as the window changes size.
void ContentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (fullscreen_) fullscreen_->setGeometry(rect());
}

void ContentView::showHome() {
    shownHome_ = true;
    if (editorLayout_) {
        stack_->removeWidget(editorLayout_);
        editorLayout_->deleteLater();
        editorLayout_ = nullptr;
    }
    // Built afresh each time it is shown, so it lists the library anew.
    home_ = new HomeView(editor_, *library_, this);
    stack_->addWidget(home_);
    stack_->setCurrentWidget(home_);
}

void ContentView::showEditor() {
    shownHome_ = false;
    if (home_) {
        stack_->removeWidget(home_);
        home_->deleteLater();
        home_ = nullptr;
    }
    // The panes made next read what they kept for this project.
    viewState_->setProject(projectKey());
    editorLayout_ = new EditorLayout(*this, editor_, captions_, panes_, this);
    stack_->addWidget(editorLayout_);
    stack_->setCurrentWidget(editorLayout_);
    // The panel chosen earlier comes back, because ContentView holds the choice rather than the
    // layout.
    editorLayout_->showRightPanel(rightPanel_);
}

// When several counters change at once they are handled in this order: of the panels the last one
// wins (text over captions over inspector), and every changed sheet is requested.
void ContentView::reactToTokens(const Tokens& now) {
    if (now.inspector != tokens_.inspector) setRightPanel(RightPanel::inspector);
    if (now.captions != tokens_.captions) setRightPanel(RightPanel::captions);
    if (now.text != tokens_.text) setRightPanel(RightPanel::text);
    if (now.thumbnail != tokens_.thumbnail) showSheet(Sheet::thumbnail);
    if (now.filters != tokens_.filters) showSheet(Sheet::filterLibrary);
    if (now.exportVideo != tokens_.exportVideo) showSheet(Sheet::exportVideo);
}

void ContentView::setRightPanel(RightPanel panel) {
    // Stored even without a layout, so the next showEditor opens this panel.
    rightPanel_ = panel;
    if (editorLayout_) editorLayout_->showRightPanel(panel);
}

void ContentView::showSheet(Sheet sheet) {
    // Indexed by the sheet's enum value.
    bool& shown = sheetShown_[static_cast<int>(sheet)];
    if (shown) return;  // a second request while it is up does nothing
    const auto it = sheets_.find(sheet);
    if (it == sheets_.end() || !it->second) {
        platform::log(std::string("showing ") + sheetName(sheet) + " skipped: not available in this build");
        return;
    }
    // Marked before presenting, so a request made while the presenter runs is ignored.
    shown = true;
    QPointer<ContentView> self(this);
    // The presenter gets the window as parent and a callback for when the sheet closes; the
    // callback clears the flag and does nothing if this view is gone.
    it->second(window(), [self, sheet] {
        if (self) self->sheetShown_[static_cast<int>(sheet)] = false;
    });
}

void ContentView::setMediaWidth(double w) {
    mediaWidth_ = w;
    if (editorLayout_) editorLayout_->applySizes();
}

void ContentView::setRightWidth(double w) {
    rightWidth_ = w;
    if (editorLayout_) editorLayout_->applySizes();
}

void ContentView::setTimelineHeight(double h) {
    timelineHeight_ = h;
    // From here on the default-share cap in shownTimelineHeight no longer limits the timeline.
    timelineSetByHandle_ = true;
    if (editorLayout_) editorLayout_->applySizes();
}

void ContentView::refreshAlert() {
    const auto& message = editor_.errorMessage.get();
    if (!message) {
        // Closing emits finished, whose handler sets the message to nullopt again.
        if (alert_) alert_->close();
        return;
    }
    const QString text = QString::fromStdString(*message);
    if (!alert_) {
        // One alert for the whole window, over the home screen as well.
        alert_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("BrimLoft"), QStringLiteral("BrimLoft"),
                                 QMessageBox::NoButton, window());
        alert_->setObjectName("ErrorAlert");
        alert_->setInformativeText(text);
        styleAlert(*alert_, AlertGlyph::warning);
        alert_->setDefaultButton(alert_->addButton(QStringLiteral("OK"), QMessageBox::RejectRole));
        alert_->setAttribute(Qt::WA_DeleteOnClose);
        alert_->setWindowModality(Qt::WindowModal);
        // However the alert ends, the message is cleared.
        connect(alert_, &QMessageBox::finished, this, [this] { editor_.errorMessage.set(std::nullopt); });
        alert_->open();
    } else if (const QString shown = breakableText(text); alert_->informativeText() != shown) {
        // One message slot: a newer message replaces the one shown (the
        // alert shows it with places to break inside long paths).
        alert_->setInformativeText(shown);
    }
}

// ---- EditorLayout

EditorLayout::EditorLayout(ContentView& owner, editor::EditorViewModel& editor, CaptionJob* captions,
                           const std::map<Pane, PaneFactory>& panes, QWidget* parent)
    : QWidget(parent), owner_(owner), editor_(editor), panes_(panes) {
    setObjectName("EditorLayout");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The toolbar reads and changes the panel choice and sheets through the owner, so it has no
    // panel state of its own.
    toolbar_ = new Toolbar(editor, captions,
                           {.rightPanel = [this] { return owner_.rightPanel(); },
                            .setRightPanel = [this](RightPanel p) { owner_.setRightPanel(p); },
                            .showSheet = [this](Sheet s) { owner_.showSheet(s); }},
                           this);
    column->addWidget(toolbar_);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(Tokens::css(Tokens::Fill::raised())));
    column->addWidget(divider);
    divider_ = divider;

    auto* rowHolder = new QWidget(this);
    row_ = new QHBoxLayout(rowHolder);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    media_ = makePane(panes_, Pane::mediaLibrary, rowHolder);
    row_->addWidget(media_);
    // Not inverted: dragging right widens the media pane.
    row_->addWidget(new ResizeHandle(
        ResizeHandle::Axis::horizontal, [this] { return owner_.mediaWidth(); },
        [this](double v) { owner_.setMediaWidth(v); }, mediaWidthRange, false, rowHolder));
    preview_ = makePane(panes_, Pane::preview, rowHolder);
    // The preview takes all of the row's stretch; the media pane's width is fixed in applySizes.
    row_->addWidget(preview_, 1);
    column->addWidget(rowHolder, 1);

    // The drag starts from the height shown, which the pane row's minimum
    // may hold below the one asked for.
    timelineHandle_ = new ResizeHandle(
        ResizeHandle::Axis::vertical, [this] { return shownTimelineHeight(); },
        [this](double v) { owner_.setTimelineHeight(v); }, timelineHeightRange, true, this);
    // Inverted, so dragging up grows the timeline: a drag 40 points up from a height of 200 asks
    // for 240.
    column->addWidget(timelineHandle_);
    timeline_ = makePane(panes_, Pane::timeline, this);
    column->addWidget(timeline_);
    // Sizes are set before the first refresh so the panes start at their stored sizes.
    applySizes();
    refresh();
}

void EditorLayout::refresh() {
    // Only a placeholder preview follows the project's aspect; a preview made by a factory is left
    // alone.
    if (auto* placeholder = dynamic_cast<Placeholder*>(preview_))
        placeholder->setCanvasAspect(canvasAspect(editor_.aspect.get()));
}

double EditorLayout::shownTimelineHeight() const {
    // The strips around the two panes keep their own heights.
    const auto strip = [](const QWidget* w) {
        // A fixed-height strip counts that height; any other counts the larger of its size hint
        // and its minimum.
        return w->minimumHeight() == w->maximumHeight() ? w->maximumHeight()
                                                        : std::max(w->sizeHint().height(), w->minimumHeight());
    };
    // For example, a 900-high layout with a 40-high toolbar, a 1-high divider and a 6-high handle
    // leaves 853 for the pane row and timeline.
    const int chrome = strip(toolbar_) + strip(divider_) + strip(timelineHandle_);
    return views::shownTimelineHeight(owner_.timelineHeight(), height() - chrome, owner_.timelineSetByHandle());
}

void EditorLayout::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applySizes();
}

QWidget* EditorLayout::pane(Pane which) const {
    switch (which) {
    case Pane::mediaLibrary: return media_;
    case Pane::preview: return preview_;
    case Pane::timeline: return timeline_;
    // Every other pane, full-screen preview included, maps to the right panel whatever its kind,
    // or null when none is open.
    default: return shownPanel_ == RightPanel::none ? nullptr : right_;
    }
}

std::vector<QWidget*> EditorLayout::paneRow() const {
    std::vector<QWidget*> widgets;
    // Layout items without a widget are skipped; the result runs left to right.
    for (int i = 0; i < row_->count(); ++i)
        if (QWidget* w = row_->itemAt(i)->widget()) widgets.push_back(w);
    return widgets;
}

void EditorLayout::applySizes() {
    media_->setFixedWidth(qRound(owner_.mediaWidth()));
    timeline_->setFixedHeight(qRound(shownTimelineHeight()));
    // The right panel is sized only while one is open.
    if (right_) right_->setFixedWidth(qRound(owner_.rightWidth()));
}

void EditorLayout::showRightPanel(RightPanel panel) {
    // Asking for the panel already shown rebuilds nothing, so its state is kept.
    if (panel == shownPanel_) return;
    shownPanel_ = panel;
    // The old panel and its handle always go, even when switching straight from one panel to
    // another.
    if (right_) {
        row_->removeWidget(right_);
        right_->deleteLater();
        right_ = nullptr;
    }
    if (rightHandle_) {
        row_->removeWidget(rightHandle_);
        rightHandle_->deleteLater();
        rightHandle_ = nullptr;
    }
    if (panel != RightPanel::none) {
        QWidget* holder = row_->parentWidget();
        rightHandle_ = new ResizeHandle(
            ResizeHandle::Axis::horizontal, [this] { return owner_.rightWidth(); },
            [this](double v) { owner_.setRightWidth(v); }, rightWidthRange, true, holder);
        const Pane which = panel == RightPanel::inspector ? Pane::inspector
                           : panel == RightPanel::captions ? Pane::captions
                                                           : Pane::text;
        right_ = makePane(panes_, which, holder);
        // The handle goes in first so it sits between the preview and the panel.
        row_->addWidget(rightHandle_);
        row_->addWidget(right_);
        applySizes();
    }
    // The toolbar is refreshed so its panel buttons match the new choice.
    if (toolbar_) toolbar_->refresh();
}

}  // namespace brim::views
