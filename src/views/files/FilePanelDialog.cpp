/*
 * A file chooser for opening one or many files, choosing a folder, or naming a file to save. It
 * shows a column of places, a path field and a table of the folder's entries. showFolder resets
 * all per-folder state and calls read, which runs listFolder and listingEdits as a job on runner_
 * with a copy of the last listing. The result, tagged with a generation number, is queued in
 * pending_, and applySome feeds its edits to FileListModel in batches of rows, one batch per turn
 * of the event loop, widening the detail columns as rows arrive. Watcher changes are gathered by a
 * timer and read again, whenListed runs an action once everything is in, and accept decides by
 * mode what chosen_ holds.
 */
#include "views/files/FilePanelDialog.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QHash>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <map>

#include "platform/qt/QtScheduler.h"
#include "views/Alerts.h"
#include "views/Icons.h"
#include "views/Style.h"
#include "views/Theme.h"
#include "views/Tokens.h"
#include "views/kit/KitText.h"

namespace brim::views {

namespace fs = std::filesystem;

namespace files {

// The folder's entries as the list's rows: name, size, kind, date.
class FileListModel : public QAbstractTableModel {
public:
    // Size last: its figures align right, and beside a left-aligned column
    // the two headers read as one ("Size Kind").
    enum Column { nameColumn, kindColumn, modifiedColumn, sizeColumn, columns };

    explicit FileListModel(QObject* parent) : QAbstractTableModel(parent) {}

    // Empties the list, handing back what it held.
    std::vector<FileEntry> take() {
        beginResetModel();
        // A moved-from vector is valid but unspecified, so clear makes the list surely empty
        // before endResetModel tells the views.
        std::vector<FileEntry> taken = std::move(entries_);
        entries_.clear();
        endResetModel();
        return taken;
    }
    // Takes one step towards the listing `after` (see ListingEdit): rows go
    // in and out one range at a time, so the selection and the current row
    // follow their files.
    void apply(const ListingEdit& edit, const std::vector<FileEntry>& after) {
        // With no rows, last would fall below first (row 5, count 0 gives last 4), which the
        // begin-rows calls do not accept.
        if (edit.count == 0) return;
        const int first = static_cast<int>(edit.row);
        // Rows first to last are inclusive: row 3 with count 2 gives rows 3 and 4.
        const int last = static_cast<int>(edit.row + edit.count) - 1;
        // `from` points into the newer listing and `at` into the rows as they stand, so an edit's
        // row and from can differ when rows before it were inserted or removed.
        const auto from = after.begin() + static_cast<std::ptrdiff_t>(edit.from);
        const auto at = entries_.begin() + static_cast<std::ptrdiff_t>(edit.row);
        switch (edit.kind) {
        case ListingEdit::Kind::insert:
            beginInsertRows({}, first, last);
            entries_.insert(at, from, from + static_cast<std::ptrdiff_t>(edit.count));
            endInsertRows();
            return;
        case ListingEdit::Kind::remove:
            beginRemoveRows({}, first, last);
            entries_.erase(at, at + static_cast<std::ptrdiff_t>(edit.count));
            endRemoveRows();
            return;
        case ListingEdit::Kind::change:
            // A change overwrites rows in place and the row count stays the same, so the views
            // hear of it through dataChanged across every column.
            std::copy(from, from + static_cast<std::ptrdiff_t>(edit.count), at);
            emit dataChanged(index(first, 0), index(last, columns - 1));
            return;
        }
    }
    const std::vector<FileEntry>& entries() const { return entries_; }

    int rowCount(const QModelIndex& parent = {}) const override {
        // A flat table: only the invisible root has rows.
        return parent.isValid() ? 0 : static_cast<int>(entries_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : columns; }

    QVariant data(const QModelIndex& index, int role) const override {
        // An index from a view that has not yet caught up with a removal gets an empty value
        // rather than reading past the end.
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const FileEntry& e = entries_[static_cast<std::size_t>(index.row())];
        const int column = index.column();
        switch (role) {
        case Qt::DisplayRole:
            switch (column) {
            case nameColumn: return e.name;
            case sizeColumn: return e.sizeShown;
            case kindColumn: return e.kindShown;
            case modifiedColumn: return e.modifiedShown;
            }
            return {};
        case Qt::DecorationRole:
            if (column != nameColumn) return {};
            return icon(symbolFor(e), e.folder);
        case Qt::ToolTipRole:
            return column == nameColumn ? e.name : QVariant();
        case Qt::ForegroundRole:
            // The name keeps the view's own colour; the size, kind and date are drawn in the
            // secondary colour.
            return column == nameColumn ? QVariant() : QVariant(Tokens::Text::secondary());
        case Qt::TextAlignmentRole:
            // Sizes align right, matching their header.
            return column == sizeColumn ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        default: return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal) return {};
        if (role == Qt::TextAlignmentRole)
            return section == sizeColumn ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        if (role != Qt::DisplayRole) return {};
        switch (section) {
        case nameColumn: return QStringLiteral("Name");
        case sizeColumn: return QStringLiteral("Size");
        case kindColumn: return QStringLiteral("Kind");
        case modifiedColumn: return QStringLiteral("Date Modified");
        }
        return {};
    }

private:
    // Icons are made once per symbol and folder flag and then reused. The map is mutable because
    // data is const. operator[] inserts a null icon for a new key, which the isNull test then
    // fills: folders in the accent colour, everything else in the secondary colour, at 16 px.
    QIcon icon(const QString& symbol, bool folder) const {
        auto& cached = icons_[{symbol, folder}];
        if (cached.isNull()) cached = Icons::icon(symbol, folder ? Theme::accent() : Tokens::Text::secondary(), 16);
        return cached;
    }

    std::vector<FileEntry> entries_;
    mutable std::map<std::pair<QString, bool>, QIcon> icons_;
};

}  // namespace files

namespace {

// Qt reads the std::string as UTF-8.
QString q(const std::string& s) { return QString::fromStdString(s); }
// The platform's bytes of a typed name, so what is typed is what is opened.
fs::path pathOf(const QString& s) { return fs::path(QFile::encodeName(s).toStdString()); }

// The field of the folder's path: Return goes there and stops, so it never
// reaches the panel's default button as well.
class PathField : public QLineEdit {
public:
    // `go` runs when Return or Enter is pressed in the field.
    PathField(std::function<void()> go, QWidget* parent) : QLineEdit(parent), go_(std::move(go)) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Both the main Return key and the keypad's Enter go.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            go_();
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

private:
    std::function<void()> go_;
};

// Measures a name at its column's width, so a long name's row is as tall
// as its wrapped lines (the list alone would measure it on one line).
class WrappingNames : public QStyledItemDelegate {
    static constexpr int kTallestRow = 1000;  // room to measure in, not a limit met
    // Added to every row's height, in both branches of sizeHint.
    static constexpr int kRowPadding = Tokens::Space::xs;

public:
    explicit WrappingNames(QTreeView* list) : QStyledItemDelegate(list), list_(list) {}

    // Columns other than the name keep the style's height. The name is measured in a rect as wide
    // as its header section, with WrapText set, so a name that needs three lines at 200 px gets a
    // three-line hint.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.column() != files::FileListModel::nameColumn)
            return QStyledItemDelegate::sizeHint(option, index) + QSize(0, kRowPadding);
        QStyleOptionViewItem wrapped = option;
        // kTallestRow only gives the measure room; the hint's height comes from the wrapped text.
        wrapped.rect = QRect(0, 0, list_->header()->sectionSize(index.column()), kTallestRow);
        wrapped.features |= QStyleOptionViewItem::WrapText;
        return QStyledItemDelegate::sizeHint(wrapped, index) + QSize(0, kRowPadding);
    }

private:
    QTreeView* list_;
};

// A standard folder offered in the places column, with its title, its design symbol, and where Qt
// locates it.
struct Place {
    QString title;
    QString symbol;
    QStandardPaths::StandardLocation location;
};

// The window title used when the panel gives none. The return after the switch covers values
// outside the four modes.
QString defaultTitle(FilePanelDialog::Mode mode) {
    switch (mode) {
    case FilePanelDialog::Mode::openOne:
    case FilePanelDialog::Mode::openMany: return QStringLiteral("Open");
    case FilePanelDialog::Mode::save: return QStringLiteral("Save");
    case FilePanelDialog::Mode::folder: return QStringLiteral("Choose a Folder");
    }
    return {};
}

// The text of the primary button for each mode.
QString acceptTitle(FilePanelDialog::Mode mode) {
    switch (mode) {
    case FilePanelDialog::Mode::openOne:
    case FilePanelDialog::Mode::openMany: return QStringLiteral("Open");
    case FilePanelDialog::Mode::save: return QStringLiteral("Save");
    case FilePanelDialog::Mode::folder: return QStringLiteral("Choose");
    }
    return {};
}

// The home folder in the platform's bytes, so it compares equal to paths built by pathOf
// elsewhere.
fs::path homeFolder() { return pathOf(QDir::homePath()); }

// In pixels.
constexpr int kPlacesWidth = 168;
// The name column never gets narrower than this; on a narrow list the horizontal scroll bar takes
// over.
constexpr int kNameMinimum = 160;
// Rows put into the list between two turns of the event loop: a few
// milliseconds of work, so the window answers throughout a long listing.
constexpr std::size_t kRowsPerBatch = 1000;
// A burst of watcher signals is read once, this long after its first signal.
constexpr int kChangesGathered = 50;  // ms
// How long a reading may take before the empty list says it is reading.
constexpr int kNoteAfter = 250;       // ms

}  // namespace

FilePanelDialog::FilePanelDialog(const platform::FilePanel& panel, Mode mode, const fs::path& startIn, QWidget* parent)
    : kit::Sheet(nullptr, panel.title.empty() ? defaultTitle(mode) : q(panel.title), 0, parent), panel_(panel),
      mode_(mode), places_(new QListWidget(this)), up_(new QToolButton(this)),
      path_(new PathField([this] { goToTypedPath(); }, this)), list_(new QTreeView(this)),
      model_(new files::FileListModel(this)), watcher_(new QFileSystemWatcher(this)), changed_(new QTimer(this)),
      noteDelay_(new QTimer(this)),
      runner_(platform::QtScheduler::shared(), "file panel", 1) {
    using namespace Tokens;
    setObjectName("FilePanel");
    body()->setSpacing(Space::l);

    // Only saving has a name field. In other modes name_ is not created, and the focus choice at
    // the end of the constructor tests it before use.
    if (mode == Mode::save) {
        auto* row = new QHBoxLayout;
        row->setSpacing(Space::s);
        row->addWidget(kit::makeLabel(QStringLiteral("Save as:"), Type::body, Text::secondary(), this));
        name_ = new QLineEdit(q(panel.suggestedName), this);
        name_->setAccessibleName(QStringLiteral("Name"));
        row->addWidget(name_, 1);
        body()->addLayout(row);
        // Typing or clearing the name turns the accept button on or off.
        connect(name_, &QLineEdit::textChanged, this, [this] { updateAccept(); });
    }

    // The places of the home folder, then the whole computer.
    places_->setObjectName("Places");
    places_->setAccessibleName(QStringLiteral("Places"));
    places_->setFixedWidth(kPlacesWidth);
    places_->setFrameShape(QFrame::NoFrame);
    places_->setIconSize(QSize(Size::icon, Size::icon));
    places_->setSpacing(1);
    places_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    places_->setTextElideMode(Qt::ElideRight);
    {
        QPalette p = places_->palette();
        p.setColor(QPalette::Base, Theme::surfaceRaised());
        places_->setPalette(p);
    }
    const fs::path home = homeFolder();
    // Each place keeps its folder as the platform's native bytes in UserRole, so a path that is
    // not valid UTF-8 comes back unchanged when the place is clicked. Only the tooltip goes
    // through displayName.
    auto addPlace = [this](const QString& title, const QString& symbol, const fs::path& where) {
        auto* item = new QListWidgetItem(Icons::icon(symbol, Text::secondary(), Size::icon), title, places_);
        item->setData(Qt::UserRole, QByteArray::fromStdString(where.native()));
        item->setToolTip(files::displayName(where));
    };
    addPlace(QStringLiteral("Home"), QStringLiteral("house"), home);
    // A standard folder is offered only when Qt reports a location for it, that location is not
    // the home folder already listed, and it is a folder on disk.
    static const Place standard[] = {
        {"Desktop", "desktopcomputer", QStandardPaths::DesktopLocation},
        {"Documents", "doc.text", QStandardPaths::DocumentsLocation},
        {"Downloads", "arrow.down.circle", QStandardPaths::DownloadLocation},
        {"Videos", "film", QStandardPaths::MoviesLocation},
        {"Music", "music.note", QStandardPaths::MusicLocation},
        {"Pictures", "photo", QStandardPaths::PicturesLocation},
    };
    for (const Place& place : standard) {
        const QString location = QStandardPaths::writableLocation(place.location);
        if (location.isEmpty()) continue;
        const fs::path where = pathOf(location);
        std::error_code ec;
        // The error_code overloads never throw; a path that cannot be examined counts as not a
        // folder.
        if (where == home || !fs::is_directory(where, ec)) continue;
        addPlace(place.title, place.symbol, where);
    }
    addPlace(QStringLiteral("Computer"), QStringLiteral("internaldrive"), fs::path("/"));
    // A click shows the folder. Activation shows it too and then moves focus to the list, so
    // keyboard use goes on there.
    connect(places_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        showFolder(fs::path(item->data(Qt::UserRole).toByteArray().toStdString()));
    });
    connect(places_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        showFolder(fs::path(item->data(Qt::UserRole).toByteArray().toStdString()));
        list_->setFocus(Qt::OtherFocusReason);
    });

    // The folder: its path, then its list.
    up_->setObjectName("EnclosingFolder");
    up_->setIcon(Icons::icon(QStringLiteral("arrow.up"), Text::primary(), Size::icon));
    up_->setIconSize(QSize(Size::icon, Size::icon));
    up_->setToolTip(QStringLiteral("Enclosing folder (Alt+Up)"));
    up_->setAccessibleName(QStringLiteral("Enclosing folder"));
    up_->setFixedSize(Size::controlHeight, Size::controlHeight);
    Style::setButtonKind(up_, ButtonKind::icon);
    connect(up_, &QToolButton::clicked, this, [this] { goUp(); });
    path_->setObjectName("FolderPath");
    path_->setAccessibleName(QStringLiteral("Folder"));

    list_->setObjectName("FileList");
    list_->setAccessibleName(QStringLiteral("Files"));
    list_->setModel(model_);
    // The delegate measures names at their column's width, so wrapped names get tall enough rows.
    list_->setItemDelegate(new WrappingNames(list_));
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    // A name longer than its column wraps onto more lines: whole names,
    // and the size, kind and date stay in view beside them.
    list_->setWordWrap(true);
    // Rows differ in height once names wrap, so each row is measured on its own.
    list_->setUniformRowHeights(false);
    list_->setAllColumnsShowFocus(true);
    list_->setSortingEnabled(false);  // the order is the listing's
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several files can be selected only when opening many.
    list_->setSelectionMode(mode == Mode::openMany ? QAbstractItemView::ExtendedSelection
                                                   : QAbstractItemView::SingleSelection);
    list_->setIconSize(QSize(Size::icon, Size::icon));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Nothing is elided: a long name wraps instead.
    list_->setTextElideMode(Qt::ElideNone);
    list_->header()->setFont(Tokens::font(Type::caption, QFont::DemiBold));
    // The name column is sized by fitNameColumn; stretching the last column (the size) would undo
    // that.
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionsMovable(false);
    list_->header()->setHighlightSections(false);
    // The code sets every width (measureRows, fitNameColumn), so no column is resized by hand.
    for (int c = 0; c < files::FileListModel::columns; ++c)
        list_->header()->setSectionResizeMode(c, QHeaderView::Fixed);
    {
        QPalette p = list_->palette();
        p.setColor(QPalette::Base, Theme::surface());
        list_->setPalette(p);
    }
    // The filter hears the viewport's resizes, which refit the name column and the reading note.
    list_->viewport()->installEventFilter(this);
    // Said in the empty list when a folder takes a while to read (a big
    // one, a slow disk), so it does not pass for an empty folder.
    readingNote_ = kit::makeLabel(QStringLiteral("Reading the folder\u2026"), Type::body, Text::secondary(),
                                  list_->viewport());
    readingNote_->setObjectName("ReadingNote");
    readingNote_->setAlignment(Qt::AlignCenter);
    readingNote_->hide();
    noteDelay_->setSingleShot(true);
    noteDelay_->setInterval(kNoteAfter);
    // The note appears only if, after the delay, the folder is still being read or put in and no
    // row has arrived. Its geometry is set each time, because the viewport may have changed size.
    connect(noteDelay_, &QTimer::timeout, this, [this] {
        readingNote_->setGeometry(list_->viewport()->rect());
        readingNote_->setVisible(isListing() && model_->rowCount() == 0);
    });
    // Double-click goes through opened: a folder is entered, a file is accepted.
    connect(list_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) { opened(index.row()); });
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionChanged(); });

    auto* browser = new QHBoxLayout;
    browser->setSpacing(Space::l);
    browser->addWidget(places_);
    auto* column = new QVBoxLayout;
    column->setSpacing(Space::s);
    auto* pathRow = new QHBoxLayout;
    pathRow->setSpacing(Space::xs);
    pathRow->addWidget(up_);
    pathRow->addWidget(path_, 1);
    column->addLayout(pathRow);
    column->addWidget(list_, 1);
    browser->addLayout(column, 1);
    body()->addLayout(browser, 1);

    addCancelButton();
    // The type list appears only when there are two or more types. With one, offeredExtensions
    // reads the first. Changing the type reads the folder again with the new extensions.
    if (panel.types.size() > 1) {
        types_ = new QComboBox(this);
        types_->setObjectName("FileTypes");
        types_->setAccessibleName(QStringLiteral("Show"));
        for (const auto& type : panel.types) types_->addItem(q(type.name));
        // The longest name whole, clear of the arrow.
        types_->setMinimumWidth(types_->sizeHint().width() + Tokens::Space::s);
        footer()->addWidget(types_);
        connect(types_, &QComboBox::currentIndexChanged, this, [this] { read(); });
    }
    // accept_ is created in every mode, which updateAccept relies on.
    accept_ = addPrimaryButton(acceptTitle(mode));
    accept_->setObjectName("AcceptButton");
    connect(accept_, &QPushButton::clicked, this, [this] { accept(); });

    // The keys of other file choosers.
    new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Up), this, [this] { goUp(); });
    new QShortcut(QKeySequence(Qt::Key_Backspace), list_, [this] { goUp(); }, Qt::WidgetShortcut);
    // Ctrl+L goes to the path field with its text selected, ready to be typed over.
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this, [this] {
        path_->setFocus(Qt::ShortcutFocusReason);
        path_->selectAll();
    });
    // Ctrl+H shows or hides names starting with "." and reads the folder again.
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), this, [this] {
        showHidden_ = !showHidden_;
        read();
    });
    // A burst of changes (a download, an export writing there) is read once.
    changed_->setSingleShot(true);
    changed_->setInterval(kChangesGathered);
    connect(changed_, &QTimer::timeout, this, [this] { read(); });
    // Only the first change of a burst starts the timer, and later ones do not restart it. Changes
    // at 0, 20 and 40 ms are therefore read once, at 50 ms.
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (!changed_->isActive()) changed_->start();
    });

    // As large as the window it opens over allows, up to a comfortable size.
    QSize size(860, 560);
    if (QWidget* over = parent ? parent->window() : nullptr)
        size = size.boundedTo(over->size() - QSize(80, 80));
    else if (QScreen* screen = this->screen())
        size = size.boundedTo(screen->availableGeometry().size() - QSize(80, 80));
    resize(size.expandedTo(QSize(620, 400)));

    std::error_code ec;
    fs::path start = startIn.empty() ? home : startIn;
    // A start that is not a folder is replaced by what platform::existingFolderFor gives for it;
    // an empty result falls back to the home folder.
    if (!fs::is_directory(start, ec)) start = platform::existingFolderFor(start);
    showFolder(start.empty() ? home : start);

    if (name_) {
        // The name without its extension is selected, ready to be typed over.
        const QString text = name_->text();
        const qsizetype dot = text.lastIndexOf(u'.');
        // "clip.mov" has its dot at 4, so "clip" is selected. ".bashrc" has its dot at 0, and a
        // name with no dot gives -1; both select the whole text.
        name_->setSelection(0, dot > 0 ? dot : text.size());
        name_->setFocus(Qt::OtherFocusReason);
    } else {
        list_->setFocus(Qt::OtherFocusReason);
    }
    // The accept button starts out matching the mode's rule, for example already on in save mode
    // when a name is suggested.
    updateAccept();
}

FilePanelDialog::~FilePanelDialog() = default;

std::vector<std::string> FilePanelDialog::offeredExtensions() const {
    // No types means an empty list, which lists every file.
    if (panel_.types.empty()) return {};
    // currentIndex is -1 when nothing is chosen; this reads as the first type.
    const int index = types_ ? std::max(0, types_->currentIndex()) : 0;
    return panel_.types[static_cast<std::size_t>(index)].extensions;
}

void FilePanelDialog::showFolder(const fs::path& folder) {
    if (folder.empty()) return;
    // lexically_normal resolves "." and ".." in the text only, without touching the disk.
    folder_ = folder.lexically_normal();
    // "/a/b/" normalizes to "/a/b/", whose filename is empty, so it becomes "/a/b". The root "/"
    // has no relative path and stays as it is.
    if (folder_.has_relative_path() && !folder_.has_filename()) folder_ = folder_.parent_path();  // "a/b/" is "a/b"
    const QString shown = files::displayName(folder_);
    path_->setText(shown);
    path_->setToolTip(shown);
    path_->setModified(false);
    // At the root there is nowhere to go up to.
    up_->setEnabled(folder_.has_relative_path());
    // Only the folder shown is watched; the previous one is dropped first.
    if (!watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
    // decodeName turns the native bytes into the form QFile would encode back to the same bytes.
    watcher_->addPath(QFile::decodeName(QByteArray::fromStdString(folder_.native())));
    // Another folder: whatever was being read or put in is dropped.
    ++generation_;
    reading_.cancel();
    readingNow_ = false;
    changed_->stop();
    // Listings waiting to be put in belong to the old folder; they are freed off this thread.
    while (!pending_.empty()) {
        releaseOnWorker(std::move(pending_.front().after));
        pending_.pop_front();
    }
    // An action waiting for the old folder's listing must not run against the new one. Callers
    // such as goUp therefore set theirs after calling showFolder.
    whenListed_ = nullptr;
    // With listed_ empty, the next reading's edits are all insertions into the emptied model.
    releaseOnWorker(std::exchange(listed_, std::make_shared<const std::vector<files::FileEntry>>()));
    // The rows go in a single model reset, and their entries are freed off this thread.
    releaseOnWorker(std::make_shared<const std::vector<files::FileEntry>>(model_->take()));
    // Widths start again from the headers, since the model is now empty.
    resetColumns();
    readingNote_->hide();
    noteDelay_->start();
    read();
    markPlace();
    updateAccept();
}

// Only one reading runs at a time. Requests made meanwhile collapse into a single reading once it
// ends.
void FilePanelDialog::read() {
    if (readingNow_) {
        readAgain_ = true;  // once this reading is in
        return;
    }
    readingNow_ = true;
    readAgain_ = false;
    files::ListingOptions options;
    options.extensions = offeredExtensions();
    options.foldersOnly = mode_ == Mode::folder;
    options.showHidden = showHidden_;
    // Captured so that the result can tell whether the panel has moved to another folder since.
    const unsigned generation = generation_;
    reading_ = runner_.submit(
        "reading a folder",
        [folder = folder_, options, before = listed_](std::stop_token stop, const platform::ProgressFn&) {
            Listing listing;
            auto after = std::make_shared<const std::vector<files::FileEntry>>(
                files::listFolder(folder, options, nullptr, stop));
            listing.edits = files::listingEdits(*before, *after);
            listing.after = std::move(after);
            return listing;
        },
        [this, generation](platform::JobResult<Listing> result) {
            // showFolder has moved generation_ on, and what it has not already cleared is the new
            // folder's.
            if (generation != generation_) return;
            readingNow_ = false;
            // A failed reading queues nothing and leaves listed_ as it was, so the next reading
            // diffs against the same base.
            if (result.succeeded()) {
                // The new listing becomes the base for the next reading, since the queued edits
                // will bring the model to it. The old base is freed only if nothing else holds it.
                releaseOnWorker(std::exchange(listed_, result.value().after));
                pending_.push_back(std::move(result.value()));
            }
            // The next reading starts from the listing just queued, even before its rows are in.
            if (readAgain_) read();
            applySome();
        });
}

void FilePanelDialog::applySome() {
    // Cleared first, so that this call can queue the next batch below.
    applyQueued_ = false;
    // The row at the top of the view stays there when rows go in or out
    // above it (unless the list is scrolled to its start).
    QPersistentModelIndex top;
    // Only a scrolled list keeps its top row. At the start, rows inserted above simply show.
    if (list_->verticalScrollBar()->value() > 0) top = list_->indexAt(QPoint(0, 0));
    // Remembered so the name column is refitted only when a detail column grew.
    const int widths = otherColumnsWidth_;
    // Counted in rows across every edit and listing handled in this turn.
    std::size_t budget = kRowsPerBatch;
    while (!pending_.empty()) {
        Listing& listing = pending_.front();
        // A fully applied listing is freed and the next one starts, even with no budget left.
        if (listing.next == listing.edits.size()) {
            releaseOnWorker(std::move(listing.after));
            pending_.pop_front();
            continue;
        }
        if (budget == 0) break;
        files::ListingEdit& edit = listing.edits[listing.next];
        files::ListingEdit step = edit;
        // An edit is split to fit the budget: inserting 2500 rows at row 0 goes in as 1000 at row
        // 0 (from 0), then 1000 at row 1000 (from 1000), then 500 at row 2000, over three turns.
        step.count = std::min(edit.count, budget);
        model_->apply(step, *listing.after);
        budget -= step.count;
        edit.count -= step.count;
        // Rows left to remove slide up into the same place: removing 1500 at row 10 takes rows 10
        // to 1009, and the other 500 are then at row 10 again. Inserted or changed rows are
        // measured, and the rest of the edit moves past them.
        if (step.kind != files::ListingEdit::Kind::remove) {
            measureRows(step.row, step.count);
            edit.row += step.count;
            edit.from += step.count;
        }
        if (edit.count == 0) ++listing.next;
    }
    // fitNameColumn lays every row out again, so it runs only when the detail widths changed.
    if (otherColumnsWidth_ != widths) fitNameColumn();
    if (top.isValid()) list_->scrollTo(top, QAbstractItemView::PositionAtTop);
    // A current row lets the arrow keys start there. Signals are blocked, so nothing listening to
    // the selection model hears of it.
    if (!list_->currentIndex().isValid() && model_->rowCount() > 0) {
        // The keyboard starts at the first row, which is not picked by that.
        const QSignalBlocker quiet(list_->selectionModel());
        list_->selectionModel()->setCurrentIndex(model_->index(0, 0), QItemSelectionModel::NoUpdate);
    }
    updateAccept();
    // The note stays only while the list is empty and still being read or put in.
    if (model_->rowCount() > 0 || !isListing()) readingNote_->hide();
    // Rows remain: the next batch runs after the event loop has had a turn. applyQueued_ keeps a
    // single batch queued at a time.
    if (!pending_.empty()) {
        if (!applyQueued_) {
            applyQueued_ = true;
            QTimer::singleShot(0, this, [this] { applySome(); });
        }
    } else if (!readingNow_ && whenListed_) {
        // The action is taken out before it runs, so it can call showFolder or whenListed itself
        // without being run twice.
        auto then = std::move(whenListed_);
        whenListed_ = nullptr;
        then();
    }
}

// A listing also held by listed_ or by a queued Listing is left alone here and freed by whichever
// holder lets go last. The job holds the only reference and drops it on the runner.
void FilePanelDialog::releaseOnWorker(std::shared_ptr<const void> listing) {
    // Tens of thousands of entries take a while to free: the worker does
    // it, unless the panel still holds the listing elsewhere.
    if (!listing || listing.use_count() > 1) return;
    runner_.submit(
        "letting go of a listing",
        [listing = std::move(listing)](std::stop_token, const platform::ProgressFn&) mutable { listing.reset(); },
        [](platform::JobResult<void>) {});
}

// True from the moment a reading starts until its last row is in.
bool FilePanelDialog::isListing() const { return readingNow_ || !pending_.empty(); }

// Replaces any action already waiting. If nothing is being read or put in, applySome runs it at
// once.
void FilePanelDialog::whenListed(std::function<void()> then) {
    whenListed_ = std::move(then);
    if (!isListing()) applySome();
}

void FilePanelDialog::resetColumns() {
    // Size, kind and date take what their widest text needs, never cut:
    // their headers to begin with, then each row as it goes in.
    QHeaderView* header = list_->header();
    // detailWidths_ holds columns 1 to 3 (kind, date, size). Each starts at its header's hint plus
    // Space::l on either side.
    for (std::size_t i = 0; i < detailWidths_.size(); ++i)
        detailWidths_[i] = header->sectionSizeHint(static_cast<int>(i) + 1) + 2 * Tokens::Space::l;
    // No rows are measured; this applies the header widths and sums otherColumnsWidth_.
    measureRows(0, 0);
    fitNameColumn();
}

// Widths only grow as rows arrive, until resetColumns starts them again for another folder.
void FilePanelDialog::measureRows(std::size_t first, std::size_t count) {
    const QFontMetrics metrics(list_->font());
    const auto& entries = model_->entries();
    for (std::size_t row = first; row < first + count; ++row) {
        const files::FileEntry& e = entries[row];
        // Must match Column: kind is 1, date is 2, size is 3.
        const QString* texts[] = {&e.kindShown, &e.modifiedShown, &e.sizeShown};  // in column order
        for (std::size_t i = 0; i < detailWidths_.size(); ++i) {
            // Most texts come again and again ("Movie", a day's dates):
            // each is measured once.
            auto width = textWidths_.find(*texts[i]);
            if (width == textWidths_.end()) width = textWidths_.insert(*texts[i], metrics.horizontalAdvance(*texts[i]));
            // The widest text seen so far, plus the same padding as the headers.
            detailWidths_[i] = std::max(detailWidths_[i], *width + 2 * Tokens::Space::l);
        }
    }
    QHeaderView* header = list_->header();
    otherColumnsWidth_ = 0;
    for (std::size_t i = 0; i < detailWidths_.size(); ++i) {
        const int column = static_cast<int>(i) + 1;
        // A section is resized only when its width actually changed.
        if (header->sectionSize(column) != detailWidths_[i]) header->resizeSection(column, detailWidths_[i]);
        otherColumnsWidth_ += detailWidths_[i];
    }
}

// With a viewport of 700 and details of 300, the name gets 400. With a viewport of 400 it gets the
// 160 minimum, and the list scrolls sideways.
void FilePanelDialog::fitNameColumn() {
    // The name takes the rest, and wraps there when it is longer; rows are
    // measured again at its new width.
    list_->header()->resizeSection(files::FileListModel::nameColumn,
                                   std::max(kNameMinimum, list_->viewport()->width() - otherColumnsWidth_));
    // Lays the rows out again, so the delegate measures wrapped names at the new width.
    list_->doItemsLayout();
}

bool FilePanelDialog::eventFilter(QObject* watched, QEvent* event) {
    // The columns follow the list's own width, once it is laid out.
    if (watched == list_->viewport() && event->type() == QEvent::Resize) {
        fitNameColumn();
        readingNote_->setGeometry(list_->viewport()->rect());
    }
    // The event goes on as usual; the resize is only observed here.
    return kit::Sheet::eventFilter(watched, event);
}

QStringList FilePanelDialog::listedNames() const {
    QStringList names;
    for (const auto& e : model_->entries()) names << e.name;
    return names;
}

// Returns null for a row outside the list, such as -1 from an invalid index.
const files::FileEntry* FilePanelDialog::entryAt(int row) const {
    const auto& entries = model_->entries();
    if (row < 0 || static_cast<std::size_t>(row) >= entries.size()) return nullptr;
    return &entries[static_cast<std::size_t>(row)];
}

std::vector<int> FilePanelDialog::selectedRows() const {
    std::vector<int> rows;
    if (!list_->selectionModel()) return rows;
    // selectedRows lists a row once, whole rows being selected.
    for (const QModelIndex& index : list_->selectionModel()->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());  // the list's order, whatever order they were picked in
    return rows;
}

void FilePanelDialog::selectionChanged() {
    // Saving, a file picked in the list gives its name.
    const auto rows = selectedRows();
    // The entry's bytes and shown text are both kept, so typedPath can tell an unchanged pick from
    // a typed name. setText then runs updateAccept through textChanged.
    if (mode_ == Mode::save && rows.size() == 1)
        if (const auto* entry = entryAt(rows.front()); entry && !entry->folder) {
            pickedName_ = entry->path.filename();
            pickedText_ = entry->name;
            name_->setText(entry->name);
        }
    updateAccept();
}

// Opening needs a selection. Choosing a folder can always take the folder shown. Saving needs a
// name.
void FilePanelDialog::updateAccept() {
    switch (mode_) {
    case Mode::openOne:
    case Mode::openMany: accept_->setEnabled(!selectedRows().empty()); break;
    case Mode::folder: accept_->setEnabled(true); break;
    case Mode::save: accept_->setEnabled(!name_->text().isEmpty()); break;
    }
}

void FilePanelDialog::opened(int row) {
    const auto* entry = entryAt(row);
    if (!entry) return;
    // A folder is entered in every mode, including choosing a folder.
    if (entry->folder) {
        showFolder(entry->path);
        return;
    }
    // Saving, the file's name is taken first, so accept sees it (and asks whether to replace it).
    if (mode_ == Mode::save) {
        pickedName_ = entry->path.filename();
        pickedText_ = entry->name;
        name_->setText(entry->name);
    }
    accept();
}

// Found by exact path, so it must be named as the listing names it: the shown folder joined with
// the name. A file left out by the type filter or gone from the folder gives false.
bool FilePanelDialog::pick(const fs::path& path) {
    const auto& entries = model_->entries();
    for (std::size_t row = 0; row < entries.size(); ++row)
        if (entries[row].path == path) {
            const QModelIndex index = model_->index(static_cast<int>(row), 0);
            list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                                QItemSelectionModel::Rows);
            list_->scrollTo(index);
            return true;
        }
    return false;
}

void FilePanelDialog::goUp() {
    if (!folder_.has_relative_path()) return;
    const fs::path from = folder_;
    // showFolder drops any waiting action, so the pick is set after it.
    showFolder(folder_.parent_path());
    // The folder just left is the one picked, so going back down is Return.
    whenListed([this, from] { pick(from); });
}

void FilePanelDialog::goToTypedPath() {
    // Text left as showFolder put it (not modified) just hands focus to the list.
    if (!path_->isModified()) {
        list_->setFocus(Qt::OtherFocusReason);
        return;
    }
    QString typed = path_->text().trimmed();
    if (typed == QLatin1String("~")) typed = QDir::homePath();
    else if (typed.startsWith(QLatin1String("~/"))) typed = QDir::homePath() + typed.mid(1);
    fs::path where = pathOf(typed);
    // A relative path is read from the folder shown.
    if (where.is_relative()) where = folder_ / where;
    std::error_code ec;
    if (fs::is_directory(where, ec)) {
        showFolder(where);
        list_->setFocus(Qt::OtherFocusReason);
        return;
    }
    // When choosing a folder, a typed file is treated as nowhere.
    if (mode_ != Mode::folder && fs::exists(where, ec)) {
        // A file typed whole: open it (or, saving, take its name).
        showFolder(where.parent_path());
        // Listed entries are named within the folder as shown (".." and "."
        // resolved), not as typed.
        const fs::path file = folder_ / where.filename();
        whenListed([this, file] {
            if (pick(file) && mode_ != Mode::save) accept();
        });
        return;
    }
    // Nowhere: the path is shown again as it was typed, for the user to mend.
    path_->selectAll();
}

fs::path FilePanelDialog::typedPath() const {
    if (!name_) return {};
    const QString text = name_->text();
    if (text.isEmpty()) return {};
    // An unchanged pick uses the entry's own bytes. A name that is not valid UTF-8 shows U+FFFD
    // and would encode to other bytes.
    if (!pickedName_.empty() && text == pickedText_) return folder_ / pickedName_;
    QString typed = text;
    // Only "~/" is expanded in the save name, not a lone "~".
    if (typed.startsWith(QLatin1String("~/"))) typed = QDir::homePath() + typed.mid(1);
    const fs::path p = pathOf(typed);
    // An absolute name is used as typed; anything else is taken in the folder shown.
    return p.is_absolute() ? p : folder_ / p;
}

fs::path FilePanelDialog::target() const {
    const fs::path typed = typedPath();
    // Empty when nothing is typed, or outside save mode.
    if (typed.empty()) return {};
    return platform::withDefaultSuffix(typed, panel_);
}

void FilePanelDialog::accept() {
    // While question_ is set, accepting again does nothing.
    if (question_) return;
    std::error_code ec;
    switch (mode_) {
    case Mode::openOne:
    case Mode::openMany: {
        std::vector<fs::path> files;
        const files::FileEntry* firstFolder = nullptr;
        // Selected folders are ignored when files are selected as well; with only folders
        // selected, the first in list order is entered.
        for (int row : selectedRows()) {
            const auto* entry = entryAt(row);
            if (!entry) continue;
            if (entry->folder) {
                if (!firstFolder) firstFolder = entry;
            } else {
                files.push_back(entry->path);
            }
        }
        if (files.empty()) {
            // Open on a folder goes into it.
            if (firstFolder) showFolder(firstFolder->path);
            return;
        }
        chosen_ = std::move(files);
        QDialog::accept();
        return;
    }
    case Mode::folder: {
        const auto rows = selectedRows();
        const auto* entry = rows.empty() ? nullptr : entryAt(rows.front());
        // The selected folder if there is one (a single selection in this mode), else the folder
        // shown.
        chosen_ = {entry ? entry->path : folder_};
        QDialog::accept();
        return;
    }
    case Mode::save: break;
    }
    const fs::path typed = typedPath();
    if (typed.empty()) return;
    // A folder's name is entered, and the name is cleared for a file name.
    if (fs::is_directory(typed, ec)) {
        // A folder's name: the panel goes there and waits for a file name.
        showFolder(typed);
        name_->clear();
        return;
    }
    const fs::path file = platform::withDefaultSuffix(typed, panel_);
    // Checked again after the default suffix, since the name with its suffix can name a folder
    // too.
    if (fs::is_directory(file, ec)) {
        showFolder(file);
        name_->clear();
        return;
    }
    // A parent that is not a folder leaves the name selected and saves nothing.
    if (!fs::is_directory(file.parent_path(), ec)) {
        name_->selectAll();  // no such folder to save in
        return;
    }
    // symlink_status counts a link as existing even when what it points to is gone, so it is not
    // overwritten without asking.
    if (fs::exists(fs::symlink_status(file, ec))) {
        askToReplace(file);
        return;
    }
    chosen_ = {file};
    QDialog::accept();
}

// The folder is named by its last component. The root has none, so "/x.txt" falls back to the
// whole parent path, "/".
QMessageBox* replaceQuestion(const fs::path& file, const QString& title, QWidget* parent) {
    const QString name = files::displayName(file.filename());
    const QString folder = files::displayName(file.parent_path().filename());
    auto* box = new QMessageBox(QMessageBox::Warning, title,
                                QStringLiteral("\u201C%1\u201D already exists. Do you want to replace it?").arg(name),
                                QMessageBox::NoButton, parent);
    box->setObjectName("ReplaceQuestion");
    styleAlert(*box, AlertGlyph::warning);
    box->setInformativeText(
        QStringLiteral("A file with the same name already exists in \u201C%1\u201D. Replacing it will overwrite its "
                       "current contents.")
            .arg(folder.isEmpty() ? files::displayName(file.parent_path()) : folder));
    QPushButton* replace = box->addButton(QStringLiteral("Replace"), QMessageBox::DestructiveRole);
    replace->setObjectName("Replace");
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Return keeps the old file; replacing takes a deliberate click.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    return box;
}

void FilePanelDialog::askToReplace(const fs::path& file) {
    // Built with the panel's own title, so the question reads as part of it.
    QMessageBox* box = views::replaceQuestion(file, windowTitle(), this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Window modal and opened without a loop of its own: the constructor's caller is not blocked,
    // and the box deletes itself on closing.
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::finished, this, [this, box, file] {
        // Only a click on the Replace button (found by its object name) saves. Cancel, Escape and
        // Return leave the panel open.
        if (box->clickedButton() != box->findChild<QPushButton*>("Replace")) return;
        chosen_ = {file};
        QDialog::accept();
    });
    // Marks the question as open, so accept does nothing while it is up.
    question_ = box;
    box->open();
}

void FilePanelDialog::markPlace() {
    // The place whose folder is shown, if one is.
    const QByteArray here = QByteArray::fromStdString(folder_.native());
    // Signals are blocked, so marking a place reaches none of the handlers that would show its
    // folder.
    const QSignalBlocker quiet(places_);
    places_->clearSelection();
    for (int i = 0; i < places_->count(); ++i)
        if (places_->item(i)->data(Qt::UserRole).toByteArray() == here) {
            places_->item(i)->setSelected(true);
            // NoUpdate moves the current row without touching the selection just set.
            places_->setCurrentRow(i, QItemSelectionModel::NoUpdate);
        }
}

}  // namespace brim::views
