/*
 * Builds the home screen and keeps its list of projects in step with the library. A fixed brand
 * column holds the new and open actions; beside it, a column lists the library's projects. reload
 * copies the library's list into projects_, and rebuildRows replaces every row. Each row carries
 * callbacks that call the library and often reload again. A stacked layout shows an empty-state
 * page instead of the scroller when there are no projects. renaming_ keeps the one project being
 * renamed across rebuilds, and toDelete_ holds the project awaiting the trash confirmation.
 */
#include "views/home/HomeView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "render/AppFont.h"
#include "views/Icons.h"
#include "views/Alerts.h"
#include "views/Theme.h"
#include "views/Tokens.h"
#include "views/home/HomeText.h"
#include "views/home/HomeWidgets.h"
#include "views/kit/PanelScroll.h"

namespace brim::views {

namespace {

// The colour is written as #AARRGGBB, so any alpha in a token colour survives into the style
// sheet.
QLabel* textLabel(const QString& text, int pixels, const QColor& color, QWidget* parent,
                  QFont::Weight weight = QFont::Normal) {
    auto* label = new QLabel(text, parent);
    label->setFont(Tokens::font(pixels, weight));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    return label;
}

// `content` at most `widest` wide, centred in a full-width holder: on a
// wide window the list keeps a readable width instead of spreading its rows'
// names and actions to the far edges.
QWidget* centred(QWidget* content, int widest, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    content->setParent(holder);
    content->setMaximumWidth(widest);
    // Equal stretches on both sides split the spare width evenly, which keeps the content centred.
    row->addStretch(1);
    // The content takes all the width up to its bound before the margins
    // grow.
    row->addWidget(content, 1000);
    row->addStretch(1);
    return holder;
}

}  // namespace

HomeView::HomeView(editor::EditorViewModel& editor, LibraryActions& library, QWidget* parent)
    : QWidget(parent), editor_(editor), library_(library), observer_(editor, this, [this] {
          // Reload when the editor comes back to the home screen.
          const bool onHome = editor_.onHome.get();
          // The list reloads only on the step from elsewhere to home. A notification while already
          // on home, or while away, leaves it alone.
          if (onHome && !wasOnHome_) reload();
          wasOnHome_ = onHome;
      }) {
    setObjectName("HomeView");
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::ink());
    setPalette(pal);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(makeBrandColumn());
    auto* divider = new QFrame(this);
    divider->setFixedWidth(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(Tokens::css(Tokens::Fill::raised())));
    row->addWidget(divider);
    // Stretch 1 gives the projects column all the width that the 328-pixel brand column and the
    // 1-pixel divider leave.
    row->addWidget(makeProjectsColumn(), 1);

    // The library outlives this view (a new home screen replaces it while
    // the old one awaits deletion), so the callback checks it is still here.
    library_.libraryChanged = [self = QPointer<HomeView>(this)] {
        if (self) self->reload();
    };
    reload();  // the home screen comes into view
}

HomeView::~HomeView() = default;

QWidget* HomeView::makeBrandColumn() {
    auto* column = new QWidget(this);
    column->setObjectName("BrandColumn");
    column->setFixedWidth(328);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(16);

    auto* brand = new QHBoxLayout;
    brand->setSpacing(12);
    brand->setContentsMargins(0, 6, 0, 0);
    auto* icon = new QLabel(column);
    icon->setPixmap(Icons::applicationIcon(52, devicePixelRatioF()));
    icon->setFixedSize(52, 52);
    brand->addWidget(icon);
    auto* title = new QLabel(QStringLiteral("BrimLoft"), column);
    title->setObjectName("BrandTitle");
    // The design's 29 points are 29 logical pixels; weight 800.
    QFont brandFont = render::AppFont::gabarito(29, QFont::ExtraBold);
    brandFont.setPixelSize(29);
    brandFont.setWeight(QFont::ExtraBold);
    title->setFont(brandFont);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::cream().name()));
    brand->addWidget(title);
    brand->addStretch(1);
    stack->addLayout(brand);

    // Both buttons are children of the column, which is a child of this view, so the `this`
    // captured in their callbacks lives as long as they do.
    newButton_ = new HomeActionButton(QStringLiteral("New Project"), "plus", true, [this] { library_.newProject(); },
                                      column);
    openButton_ = new HomeActionButton(QStringLiteral("Open Other…"), "folder", false,
                                       [this] { library_.openProjectPanel(); }, column);
    stack->addWidget(newButton_);
    stack->addWidget(openButton_);
    // The stretch pushes the note to the bottom of the column.
    stack->addStretch(1);
    // The folder's name stays whole when the sentence wraps (a word joiner
    // after the slash).
    auto* note = textLabel(QStringLiteral("Projects save automatically to Documents/\u2060BrimLoft."),
                           Tokens::Type::caption2, Tokens::Text::tertiary(), column);
    note->setWordWrap(true);
    stack->addWidget(note);
    return column;
}

QWidget* HomeView::makeProjectsColumn() {
    auto* column = new QWidget(this);
    column->setObjectName("ProjectsColumn");
    // The column paints the surface colour over the view's ink background.
    column->setAutoFillBackground(true);
    QPalette pal = column->palette();
    pal.setColor(QPalette::Window, Theme::surface());
    column->setPalette(pal);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = textLabel(QStringLiteral("Your Projects"), Tokens::Type::headline, Theme::cream(), column,
                             QFont::DemiBold);
    header->setContentsMargins(20, 14, 20, 14);
    // The title stands over the list, at the rows' leading edge.
    stack->addWidget(centred(header, projectListWidth, column));
    auto* divider = new QFrame(column);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(Tokens::css(Tokens::Fill::raised())));
    stack->addWidget(divider);

    auto* holder = new QWidget(column);
    // The order of pages matters: index 0 is the empty state and index 1 the scroller, and
    // rebuildRows and showsEmptyState rely on those indices.
    listStack_ = new QStackedLayout(holder);

    emptyState_ = new QWidget(holder);
    emptyState_->setObjectName("EmptyState");
    auto* empty = new QVBoxLayout(emptyState_);
    empty->setSpacing(8);
    empty->addStretch(1);
    auto* symbol = new QLabel(emptyState_);
    symbol->setPixmap(Icons::pixmap("film.stack", 40, Theme::sand(), devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    empty->addWidget(symbol);
    auto* none =
        textLabel(QStringLiteral("No projects yet"), Tokens::Type::body, Tokens::Text::secondary(), emptyState_);
    none->setAlignment(Qt::AlignCenter);
    empty->addWidget(none);
    auto* hint = textLabel(QStringLiteral("Click New Project to start one."), Tokens::Type::caption,
                           Tokens::Text::tertiary(), emptyState_);
    hint->setAlignment(Qt::AlignCenter);
    empty->addWidget(hint);
    empty->addStretch(1);
    listStack_->addWidget(emptyState_);

    auto* scroll = new QScrollArea(holder);
    kit::setUpPanelScroller(scroll);
    // The rows widget starts with no parent. centred moves it into a holder, and setWidget hands
    // that holder to the scroll area.
    auto* rows = new QWidget;
    rows->setObjectName("ProjectList");
    list_ = new QVBoxLayout(rows);
    list_->setContentsMargins(12, 12, 12, 12);
    list_->setSpacing(6);
    // The trailing stretch keeps the rows packed at the top. Rows are inserted ahead of it, so it
    // always stays last.
    list_->addStretch(1);
    listHolder_ = centred(rows, projectListWidth, scroll);
    scroll->setWidget(listHolder_);
    // The whole column is surface, under the rows and below the last one:
    // the list paints it (the scroll area has just made it fill its
    // background, in the window's ink unless told otherwise).
    listHolder_->setPalette(pal);
    listHolder_->setAutoFillBackground(true);
    // With the viewport not filling, the holder's surface fill is what shows.
    scroll->viewport()->setAutoFillBackground(false);
    listStack_->addWidget(scroll);
    stack->addWidget(holder, 1);
    return column;
}

void HomeView::reload() {
    // The whole list is replaced, and every row is rebuilt from this copy.
    projects_ = library_.list();
    rebuildRows();
}

std::vector<ProjectRow*> HomeView::rows() const {
    std::vector<ProjectRow*> out;
    // The trailing stretch has no widget, so the cast yields null and the stretch is skipped.
    for (int i = 0; i < list_->count(); ++i)
        if (auto* r = dynamic_cast<ProjectRow*>(list_->itemAt(i)->widget())) out.push_back(r);
    return out;
}

bool HomeView::showsEmptyState() const { return listStack_->currentWidget() == emptyState_; }

void HomeView::rebuildRows() {
    for (ProjectRow* row : rows()) {
        // Rows are taken out of the layout before their deferred deletion, so rows() and the new
        // rows' insert positions no longer see them. Hiding them keeps them from painting
        // meanwhile.
        list_->removeWidget(row);
        row->hide();
        row->deleteLater();  // a row may be finishing a callback of its own
    }
    // Index 0 is the empty state and index 1 the scroller, in the order they were added.
    listStack_->setCurrentIndex(projects_.empty() ? 0 : 1);
    int index = 0;
    for (const ProjectSummary& project : projects_) {
        ProjectRowActions actions;
        // Each callback captures its own copy of the url, so it still names its project after
        // projects_ is replaced.
        actions.open = [this, url = project.url] { library_.openProject(url); };
        actions.beginRename = [this, url = project.url] {
            renaming_ = url;
            // Only one row edits at a time: beginning a rename clears the editing state of every
            // other row.
            for (ProjectRow* r : rows()) r->setRenaming(r->project().url == url);
        };
        actions.commitRename = [this, project](const QString& name) {
            renaming_.reset();
            for (ProjectRow* r : rows())
                if (r->project().url == project.url) r->setRenaming(false);
            // The library receives the old name as well. reload then rebuilds every row, including
            // the one whose callback is running, and its deferred deletion waits until this
            // returns.
            library_.rename(project.url, name.toStdString(), project.name);
            reload();
        };
        actions.cancelRename = [this, url = project.url] {
            // renaming_ is cleared only if it still names this project, so a rename begun on
            // another row since then is kept.
            if (renaming_ == url) renaming_.reset();
            for (ProjectRow* r : rows())
                if (r->project().url == url) r->setRenaming(false);
        };
        actions.duplicate = [this, url = project.url] {
            library_.duplicate(url);
            reload();
        };
        actions.remove = [this, project] { askToTrash(project); };
        // Because renaming_ survives rebuilds, the row being renamed comes back in its editing
        // state after a reload.
        auto* row = new ProjectRow(project, renaming_ == project.url, std::move(actions), list_->parentWidget());
        // index++ inserts the rows in projects_ order, ahead of the trailing stretch.
        list_->insertWidget(index++, row);
    }
}

void HomeView::askToTrash(const ProjectSummary& project) {
    toDelete_ = project;
    if (confirmation_) confirmation_->close();
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Delete this project?"),
                                QStringLiteral("Delete this project?"), QMessageBox::NoButton, window());
    box->setObjectName("TrashConfirmation");
    styleAlert(*box);
    box->setInformativeText(trashMessage(QString::fromStdString(project.name)));
    QPushButton* trash = box->addButton(QStringLiteral("Move to Trash"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Return and Escape keep the project; moving it takes a deliberate click.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Window-modal with open(): only this window is blocked, the call returns at once, and the
    // answer arrives through finished.
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::finished, this, [this, box, trash] {
        // Only a click on "Move to Trash" confirms; Cancel, Return and Escape all leave the
        // clicked button elsewhere.
        const bool confirmed = box->clickedButton() == trash;
        // toDelete_ is cleared whatever the answer.
        const auto project = std::exchange(toDelete_, std::nullopt);
        if (confirmed && project) {
            // A returned failure text goes to the editor's error message. After a confirmed move
            // the list reloads either way.
            if (auto failure = library_.trash(project->url))
                editor_.errorMessage.set(trashFailureMessage(QString::fromStdString(project->name),
                                                             QString::fromStdString(*failure))
                                             .toStdString());
            reload();
        }
    });
    // The box is kept so that a later askToTrash can close it before asking again.
    confirmation_ = box;
    box->open();
}

}  // namespace brim::views
