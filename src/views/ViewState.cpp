/*
 * Keeps per-key view values of three types, either in one map shared by the whole window or in one
 * map per project chosen by `project_`. Getters return nothing for a missing key or for a value
 * stored as another type. The keep* bindings restore a widget's kept state at once and then write
 * the widget's changes back through signal connections. A restore the widget cannot take yet is
 * held in shared state that those connections capture, and it is retried until it succeeds or the
 * user acts. `of` finds a store by walking up from a widget.
 */
#include "views/ViewState.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <memory>
#include <set>

namespace brim::views {

namespace {
// The constructor sets this object name, and storeAmong searches for it, so both must use the same
// name.
const QString kStoreName = QStringLiteral("ViewStateStore");

// The class has no meta-object of its own, so it is found by its name and
// checked by its type.
ViewStateStore* storeAmong(const QObject* holder, Qt::FindChildOptions options) {
    for (QObject* child : holder->findChildren<QObject*>(kStoreName, options))
        if (auto* store = dynamic_cast<ViewStateStore*>(child)) return store;
    return nullptr;
}
}  // namespace

ViewStateStore::ViewStateStore(QObject* parent) : QObject(parent) { setObjectName(kStoreName); }

ViewStateStore* ViewStateStore::of(const QWidget* widget) {
    const QObject* top = nullptr;
    // Each level checks only its direct children, so the nearest store wins; `top` ends as the
    // outermost ancestor.
    for (const QObject* o = widget; o; o = o->parent()) {
        if (auto* store = storeAmong(o, Qt::FindDirectChildrenOnly)) return store;
        top = o;
    }
    // A window of its own over the main one (a sheet) finds the main
    // window's store further down.
    return top ? storeAmong(top, Qt::FindChildrenRecursively) : nullptr;
}

const ViewStateStore::Value* ViewStateStore::find(const std::string& key, Scope scope) const {
    const Values* set = &window_;
    // Project lookups use find rather than values(), whose operator[] would insert an empty set;
    // reading a project that was never written therefore stays read-only and yields nullptr.
    if (scope == Scope::project) {
        const auto p = projects_.find(project_);
        if (p == projects_.end()) return nullptr;
        set = &p->second;
    }
    const auto it = set->find(key);
    return it == set->end() ? nullptr : &it->second;
}

std::optional<double> ViewStateStore::number(const std::string& key, Scope scope) const {
    // A key written with setFlag and then read with number gives nullopt rather than a converted
    // value.
    if (const Value* v = find(key, scope); v && std::holds_alternative<double>(*v)) return std::get<double>(*v);
    return std::nullopt;
}
// Assigning the variant replaces whatever value of any type was stored under the key.
void ViewStateStore::setNumber(const std::string& key, double value, Scope scope) { values(scope)[key] = value; }

std::optional<bool> ViewStateStore::flag(const std::string& key, Scope scope) const {
    if (const Value* v = find(key, scope); v && std::holds_alternative<bool>(*v)) return std::get<bool>(*v);
    return std::nullopt;
}
void ViewStateStore::setFlag(const std::string& key, bool value, Scope scope) { values(scope)[key] = value; }

std::optional<std::vector<std::string>> ViewStateStore::strings(const std::string& key, Scope scope) const {
    if (const Value* v = find(key, scope); v && std::holds_alternative<std::vector<std::string>>(*v))
        return std::get<std::vector<std::string>>(*v);
    return std::nullopt;
}
void ViewStateStore::setStrings(const std::string& key, std::vector<std::string> value, Scope scope) {
    values(scope)[key] = std::move(value);
}

void ViewStateStore::remove(const std::string& key, Scope scope) { values(scope).erase(key); }

void ViewStateStore::keepScroll(QAbstractScrollArea* area, const std::string& key, Scope scope) {
    // Two passes, one per bar; key "captions.list" yields "captions.list.x" and "captions.list.y".
    for (const auto& scroll : {std::pair{area->horizontalScrollBar(), ".x"}, std::pair{area->verticalScrollBar(), ".y"}}) {
        QScrollBar* const bar = scroll.first;
        const std::string barKey = key + scroll.second;
        // The kept position waits here until the range can hold it.
        auto pending = std::make_shared<std::optional<int>>();
        if (auto kept = number(barKey, scope)) *pending = static_cast<int>(*kept);
        const auto apply = [bar, pending] {
            if (!*pending) return;
            const int wanted = **pending;
            bar->setValue(wanted);
            // setValue clamps to the current range. With a kept 500 and a maximum of 200, the bar
            // goes to 200 and the request stays pending until rangeChanged lifts the maximum to at
            // least 500.
            if (bar->maximum() >= wanted) pending->reset();
        };
        apply();
        connect(bar, &QScrollBar::rangeChanged, bar, apply);
        // The user scrolled: their position wins over the one still waiting.
        connect(bar, &QScrollBar::actionTriggered, bar, [pending] { pending->reset(); });
        connect(bar, &QScrollBar::valueChanged, this, [this, pending, barKey, scope](int value) {
            // While a restore is pending, value changes come from clamping; storing them would
            // overwrite the kept 500 with 200.
            if (!*pending) setNumber(barKey, value, scope);
        });
    }
}

void ViewStateStore::keepChecked(QAbstractButton* button, const std::string& key, Scope scope) {
    // This runs before the connection exists, so the restore itself writes nothing. Without a kept
    // flag the button is left as it is, and nothing is stored until it toggles.
    if (auto kept = flag(key, scope)) button->setChecked(*kept);
    connect(button, &QAbstractButton::toggled, this, [this, key, scope](bool on) { setFlag(key, on, scope); });
}

namespace {

// Selects the rows of `view` whose id is among `ids`; true when every id was
// found.
bool selectRows(QAbstractItemView* view, const std::vector<std::string>& ids, int idRole) {
    QAbstractItemModel* model = view->model();
    QItemSelectionModel* selection = view->selectionModel();
    if (!model || !selection) return false;
    // Using a set collapses duplicate ids, and erase lets each id match only the first row that
    // carries it.
    std::set<std::string> wanted(ids.begin(), ids.end());
    QItemSelection rows;
    // Only top-level rows in column 0 are searched.
    for (int r = 0; r < model->rowCount(); ++r) {
        const QModelIndex index = model->index(r, 0);
        if (wanted.erase(index.data(idRole).toString().toStdString())) rows.select(index, index);
    }
    // Selected only: making a row current would scroll the list to it, away
    // from the kept position.
    selection->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // A partial match returns false, so the whole list stays pending; the next retry reselects
    // every matching row, because ClearAndSelect replaces the selection.
    return wanted.empty();
}

}  // namespace

void ViewStateStore::keepSelection(QAbstractItemView* view, const std::string& key, int idRole, Scope scope) {
    QAbstractItemModel* model = view->model();
    QItemSelectionModel* selection = view->selectionModel();
    // Without a model or selection model, no binding is made and nothing is restored.
    if (!model || !selection) return;
    struct Keeper {
        std::optional<std::vector<std::string>> pending;  // ids still to select
        bool restoring = false;
    };
    auto keeper = std::make_shared<Keeper>();
    keeper->pending = strings(key, scope);
    // A stored empty list counts as nothing to restore.
    if (keeper->pending && keeper->pending->empty()) keeper->pending.reset();
    const auto apply = [view, idRole, keeper] {
        if (!keeper->pending) return;
        keeper->restoring = true;
        if (selectRows(view, *keeper->pending, idRole)) keeper->pending.reset();
        keeper->restoring = false;
    };
    apply();
    // Restores are retried as rows arrive or the model resets, until every kept id has been found.
    connect(model, &QAbstractItemModel::rowsInserted, view, apply);
    connect(model, &QAbstractItemModel::modelReset, view, apply);
    connect(selection, &QItemSelectionModel::selectionChanged, this,
            [this, selection, key, idRole, scope, keeper] {
                // Skips the selectionChanged that selectRows itself triggers; otherwise a partial
                // restore would overwrite the full kept list.
                if (keeper->restoring) return;
                keeper->pending.reset();  // the user's choice from now on
                std::vector<std::string> ids;
                for (const QModelIndex& index : selection->selectedRows())
                    ids.push_back(index.data(idRole).toString().toStdString());
                setStrings(key, std::move(ids), scope);
            });
}

}  // namespace brim::views
