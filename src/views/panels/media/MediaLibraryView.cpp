/*
 * Builds the media library pane: a header with a sort menu and an import button, over a stack that
 * shows either an import invitation or a scrolling column of rows. refresh rebuilds the rows only
 * when the library's ids or the sort change. On every call it updates each row's selected,
 * on-timeline and previewing state from the editor. Dropped local files are imported one job per
 * file while an outline marks the pane as a target. A PressWatch filter on the application clears
 * the media selection on presses outside the visible rows; the editor installs it through a hook
 * this pane sets.
 */
#include "views/panels/media/MediaLibraryView.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "editor/EditorViewModel.h"
#include "views/Icons.h"
#include "views/ShellServices.h"
#include "views/Style.h"
#include "views/Theme.h"
#include "views/Tokens.h"
#include "views/kit/PanelScroll.h"
#include "views/kit/Divider.h"
#include "views/kit/KitText.h"
#include "views/panels/media/MediaImport.h"
#include "views/panels/media/MediaRow.h"

namespace brim::views::media_panel {

namespace {

constexpr int headerIcon = 14;
constexpr int emptyGlyph = 34;
constexpr double outlineWidth = 2;

// The one pane whose hooks the editor holds (a new pane may be made before
// the old one goes).
MediaLibraryView* hooked = nullptr;

QToolButton* headerButton(const QString& symbol, const QString& toolTip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    Style::setButtonKind(button, ButtonKind::icon);
    button->setAutoRaise(true);
    button->setIcon(Icons::icon(symbol, Tokens::Text::secondary(), headerIcon));
    button->setIconSize(QSize(headerIcon, headerIcon));
    button->setFixedSize(Tokens::Size::smallControl + 2, Tokens::Size::smallControl + 2);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    return button;
}

// The empty library: an invitation to import; a click anywhere opens the
// import panel.
class EmptyState : public QWidget {
public:
    EmptyState(std::function<void()> onClick, QWidget* parent) : QWidget(parent), onClick_(std::move(onClick)) {
        setCursor(Qt::PointingHandCursor);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(Tokens::Space::l, Tokens::Space::l, Tokens::Space::l, Tokens::Space::l);
        column->setSpacing(Tokens::Space::m);
        column->addStretch(1);
        auto* glyph = new QLabel(this);
        glyph->setPixmap(Icons::pixmap(QStringLiteral("square.and.arrow.down.on.square"), emptyGlyph,
                                       Tokens::Text::secondary(), devicePixelRatioF()));
        glyph->setAlignment(Qt::AlignHCenter);
        column->addWidget(glyph);
        auto* invite = kit::makeLabel(QStringLiteral("Drag video, images or audio here"), Tokens::Type::callout,
                                      Tokens::Text::secondary(), this);
        invite->setAlignment(Qt::AlignHCenter);
        invite->setWordWrap(true);
        column->addWidget(invite);
        auto* hint = kit::makeLabel(QStringLiteral("or click +"), Tokens::Type::caption, Tokens::Text::tertiary(), this);
        hint->setAlignment(Qt::AlignHCenter);
        column->addWidget(hint);
        column->addStretch(1);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // Only the left button opens the import panel, and an empty callback is ignored.
        if (event->button() == Qt::LeftButton && onClick_) onClick_();
    }

private:
    std::function<void()> onClick_;
};

// The drop outline, over everything and transparent to the mouse.
class Outline : public QWidget {
public:
    explicit Outline(QWidget* parent) : QWidget(parent) {
        // Presses pass through to the widgets beneath the outline.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Theme::accent(), outlineWidth));
        p.setBrush(Qt::NoBrush);
        const double half = outlineWidth / 2;
        // The rectangle is inset by half the pen width, so the 2-pixel stroke lies wholly inside
        // the widget and is not clipped at its edges.
        p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), Tokens::Radius::swatch,
                          Tokens::Radius::swatch);
    }
};

}  // namespace

// Sees every mouse press of the application before it is delivered and
// passes it on; a left or right press in the editor window outside the
// visible rows ends the media selection.
class MediaLibraryView::PressWatch : public QObject {
public:
    // The filter lives exactly as long as this object: it is added on construction and removed in
    // the destructor.
    explicit PressWatch(MediaLibraryView* view) : view_(view) { qApp->installEventFilter(this); }
    ~PressWatch() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only widget targets are cast below; presses on other objects pass untouched.
        if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType()) return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton) return false;
        QWidget* window = static_cast<QWidget*>(watched)->window();
        const QPoint global = mouse->globalPosition().toPoint();
        // A press outside an open popup goes to the popup, which closes;
        // it counts where it landed.
        if (window->windowType() == Qt::Popup && !window->geometry().contains(global))
            if (QWidget* under = QApplication::widgetAt(global)) window = under->window();
        // When a press outside a popup has no widget under it, the popup stays the window. That is
        // never the rows' window, so the press keeps the selection. The position is mapped into
        // whichever window was chosen, which are the coordinates rowsArea uses.
        const Press press{window, QPointF(window->mapFromGlobal(global))};
        if (pressEndsSelection(view_->rowsArea(), press)) view_->editor_.clearMediaSelection();
        // This always returns false, so the press is delivered normally whether or not it ended
        // the selection.
        return false;
    }

private:
    MediaLibraryView* view_;
};

MediaLibraryView::MediaLibraryView(editor::EditorViewModel& editor, LibraryActions& library,
                                   PlayerHolderFactory players, QWidget* parent)
    : QWidget(parent),
      editor_(editor),
      library_(library),
      players_(std::move(players)),
      observer_(editor, this, [this] { refresh(); }) {
    setObjectName(QStringLiteral("mediaLibrary"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::surface());
    setPalette(palette);
    setAcceptDrops(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(Tokens::Space::m, Tokens::Space::m, Tokens::Space::m, Tokens::Space::m);
    headerRow->setSpacing(Tokens::Space::xs);
    auto* title = kit::makeLabel(QStringLiteral("Media"), Tokens::Type::headline, Tokens::Text::primary(), header);
    title->setFont(Tokens::font(Tokens::Type::headline, QFont::DemiBold));
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    sortButton_ = headerButton(QStringLiteral("arrow.up.arrow.down"), QStringLiteral("Sort media"), header);
    connect(sortButton_, &QToolButton::clicked, this, [this] {
        QMenu menu(this);
        for (MediaSort sort : allMediaSorts) {
            // The label is built from the string_view with an explicit length, because a
            // string_view need not end in a null character.
            const QString label = QString::fromUtf8(rawValue(sort).data(), qsizetype(rawValue(sort).size()));
            QAction* action = sort == sort_ ? menu.addAction(Icons::icon(QStringLiteral("checkmark"),
                                                                          Tokens::Text::primary(), 12),
                                                             label)
                                            : menu.addAction(label);
            connect(action, &QAction::triggered, this, [this, sort] { setSort(sort); });
        }
        // exec blocks until the menu closes; the menu opens just below the sort button's
        // bottom-left corner.
        menu.exec(sortButton_->mapToGlobal(QPoint(0, sortButton_->height())));
    });
    headerRow->addWidget(sortButton_);
    importButton_ = headerButton(QStringLiteral("plus"), QStringLiteral("Import media (Ctrl+I)"), header);
    connect(importButton_, &QToolButton::clicked, this, [this] { library_.importPanel(); });
    headerRow->addWidget(importButton_);
    column->addWidget(header);
    column->addWidget(kit::makeDivider(this));

    stack_ = new QStackedWidget(this);
    // A click on the empty state and the + button both open the same import panel.
    empty_ = new EmptyState([this] { library_.importPanel(); }, stack_);
    stack_->addWidget(empty_);
    scroll_ = new QScrollArea(stack_);
    kit::setUpPanelScroller(scroll_);
    auto* content = new QWidget(scroll_);
    content->setAutoFillBackground(false);
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(0);
    rowsHolder_ = new QWidget(content);
    rowsLayout_ = new QVBoxLayout(rowsHolder_);
    rowsLayout_->setContentsMargins(Tokens::Space::s, Tokens::Space::s, Tokens::Space::s, Tokens::Space::s);
    rowsLayout_->setSpacing(Tokens::Space::s);
    contentColumn->addWidget(rowsHolder_);
    contentColumn->addStretch(1);  // below the last row is outside the rows
    scroll_->setWidget(content);
    scroll_->viewport()->setAutoFillBackground(false);
    stack_->addWidget(scroll_);
    column->addWidget(stack_, 1);

    // The outline is not in any layout: setTargeted and resizeEvent size it to the whole pane.
    outline_ = new Outline(this);
    outline_->hide();

    // The click-outside watch: installed by the editor's first selection.
    hooked = this;
    // The hook installs a watch and returns its remover. Whichever pane is constructed last
    // replaces it.
    editor_.installMediaDeselectMonitor = [this] { return installPressWatch(); };
    // A selection that already exists when the pane is made, with no monitor held, gets its watch
    // now rather than waiting for the next selection.
    if (editor_.selectedMediaID.get() && !editor_.mediaDeselectMonitor)
        editor_.mediaDeselectMonitor = installPressWatch();
    refresh();
}

MediaLibraryView::~MediaLibraryView() {
    // Only the pane still hooked clears the editor's hooks, so an older pane destroyed after a
    // newer one was made leaves the newer pane's hooks alone. The monitor is cleared only while
    // this pane has a watch.
    if (hooked == this) {
        hooked = nullptr;
        editor_.installMediaDeselectMonitor = {};
        if (watch_) editor_.mediaDeselectMonitor = {};
    }
    removePressWatch();
}

std::function<void()> MediaLibraryView::installPressWatch() {
    // Each pane has at most one watch, because a new install removes the old filter first.
    removePressWatch();
    watch_ = new PressWatch(this);
    QPointer<MediaLibraryView> self(this);
    PressWatch* mine = watch_;
    return [self, mine] {
        // The QPointer covers the pane being gone. The comparison with `mine` stops a stale
        // remover from removing a newer watch installed later.
        if (self && self->watch_ == mine) self->removePressWatch();
    };
}

void MediaLibraryView::removePressWatch() {
    if (!watch_) return;
    // watch_ is cleared first, so a reentrant call finds nothing to remove.
    PressWatch* watch = std::exchange(watch_, nullptr);
    // The watch is taken off the application at once, so it sees no further presses even before it
    // is deleted.
    qApp->removeEventFilter(watch);
    watch->deleteLater();  // it may be the one calling now
}

std::optional<RowsArea> MediaLibraryView::rowsArea() const {
    // There is no rows area while the library is empty, the empty state shows or the rows holder
    // is hidden; pressEndsSelection then never ends the selection.
    if (rows_.empty() || stack_->currentWidget() != scroll_ || !rowsHolder_->isVisible()) return std::nullopt;
    const QWidget* win = window();
    const QRect rows(rowsHolder_->mapTo(win, QPoint(0, 0)), rowsHolder_->size());
    const QRect shown(scroll_->viewport()->mapTo(win, QPoint(0, 0)), scroll_->viewport()->size());
    // Both rectangles are in the window's coordinates. Example: a rows holder at y −300 with
    // height 900 (scrolled) and a viewport at y 40 with height 400 give a visible band from 40 to
    // 440.
    return RowsArea{win, QRectF(rows.intersected(shown))};
}

void MediaLibraryView::setSort(MediaSort sort) {
    // Choosing the current sort again skips the refresh.
    if (sort == sort_) return;
    sort_ = sort;
    refresh();
}

std::vector<MediaRow*> MediaLibraryView::rows() const {
    std::vector<MediaRow*> out;
    // Display order comes from order_; rows_ is only looked up by id.
    for (const auto& id : order_)
        if (auto it = rows_.find(id); it != rows_.end()) out.push_back(it->second);
    return out;
}

MediaRow* MediaLibraryView::row(const models::Uuid& id) const {
    auto it = rows_.find(id);
    return it == rows_.end() ? nullptr : it->second;
}

void MediaLibraryView::refresh() {
    const auto& items = editor_.mediaItems.get();
    std::vector<models::Uuid> ids;
    // Null items are skipped here as in sortedItems, so the ids and the rows stay in step.
    for (const auto& item : items)
        if (item) ids.push_back(item->id());

    // Vector equality is order-sensitive, so a library reordered without adding or removing items
    // still rebuilds the order.
    if (ids != libraryIDs_ || orderedBy_ != sort_) {
        // Rows of items that left the library go; new items get rows.
        for (auto it = rows_.begin(); it != rows_.end();) {
            if (std::find(ids.begin(), ids.end(), it->first) == ids.end()) {
                // Later: the row's own context menu may be what removed it.
                MediaRow* gone = it->second;
                gone->setState(false, false, false);
                rowsLayout_->removeWidget(gone);
                gone->hide();
                gone->deleteLater();
                it = rows_.erase(it);
            } else {
                ++it;
            }
        }
        order_.clear();
        for (const auto& item : sortedItems(items, sort_)) {
            order_.push_back(item->id());
            // Items that already have a row keep it; only their place in order_ is renewed.
            if (rows_.contains(item->id())) continue;
            auto* row = new MediaRow(editor_, item, players_, rowsHolder_);
            row->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(row, &QWidget::customContextMenuRequested, this,
                    [this, row](const QPoint& at) { showContextMenu(row, at); });
            rows_.emplace(item->id(), row);
        }
        // Every row is taken out and put back in display order, because adding alone would leave
        // existing rows where they were.
        for (const auto& id : order_) rowsLayout_->removeWidget(rows_.at(id));
        for (const auto& id : order_) rowsLayout_->addWidget(rows_.at(id));
        // These are remembered so the next refresh can skip the rebuild when neither has changed.
        libraryIDs_ = ids;
        orderedBy_ = sort_;
    }

    const bool any = !rows_.empty();
    // Example: removing the last item leaves rows_ empty, which shows the invitation and hides the
    // sort button.
    stack_->setCurrentWidget(any ? static_cast<QWidget*>(scroll_) : empty_);
    sortButton_->setVisible(any);

    const auto selected = editor_.selectedMediaID.get();
    const auto previewing = editor_.previewMediaID.get();
    const auto onTimeline = editor_.timelineSourceURLs();
    // States are set on every refresh, even when no row was added or moved, so selection and
    // preview changes reach rows without a rebuild. A row counts as on the timeline when its
    // file's URL is among the timeline's source URLs.
    for (const auto& [id, row] : rows_)
        row->setState(selected == id, onTimeline.contains(models::Url::fromFilePath(row->item()->url())),
                      previewing == id);
}

void MediaLibraryView::showContextMenu(MediaRow* row, const QPoint& at) {
    // The id is copied and captured by value, so the remove action does not depend on the row.
    const models::Uuid id = row->item()->id();
    QMenu menu(this);
    QAction* remove = menu.addAction(Icons::icon(QStringLiteral("trash"), Tokens::Named::red(), 12),
                                     QStringLiteral("Remove from Project"));
    connect(remove, &QAction::triggered, this, [this, id] { editor_.removeMedia(id); });
    menu.exec(row->mapToGlobal(at));
}

void MediaLibraryView::setTargeted(bool targeted) {
    if (targeted == targeted_) return;
    targeted_ = targeted;
    outline_->setGeometry(rect());
    outline_->setVisible(targeted);
    // Raising it keeps it above every sibling, including ones added after it.
    outline_->raise();
}

void MediaLibraryView::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags with URLs are accepted, so plain-text drags leave the outline off.
    if (!event->mimeData()->hasUrls()) return event->ignore();
    event->acceptProposedAction();
    setTargeted(true);
}

void MediaLibraryView::dragMoveEvent(QDragMoveEvent* event) {
    if (!event->mimeData()->hasUrls()) return event->ignore();
    event->acceptProposedAction();
}

void MediaLibraryView::dragLeaveEvent(QDragLeaveEvent* event) {
    setTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void MediaLibraryView::dropEvent(QDropEvent* event) {
    // The outline is cleared before the URL check, so it goes away even when the drop is ignored.
    setTargeted(false);
    if (!event->mimeData()->hasUrls()) return event->ignore();
    // Always taken: what the import cannot use it reports.
    event->acceptProposedAction();
    // One job per file lets each file join the library as it finishes, and droppedFiles keeps only
    // local files.
    importEachFile(editor_, droppedFiles(*event->mimeData()));
}

void MediaLibraryView::paintEvent(QPaintEvent* event) { QWidget::paintEvent(event); }

void MediaLibraryView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // This keeps the outline covering the whole pane after every resize, whether it is shown or
    // not.
    outline_->setGeometry(rect());
}

}  // namespace brim::views::media_panel
