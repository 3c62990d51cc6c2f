#pragma once
// What panes and side panels remember while they are taken down.
//
// The editor layout is built afresh each time the editor shows, and a side
// panel each time it opens, so a widget's own state (where a list was
// scrolled, the timeline's zoom, the row picked in a list, which sections
// are open) would start over every time. Views keep such state here instead,
// under keys of their own ("timeline.zoom", "inspector.section.Audio"), and
// read it back when they are made again: going home and back, or closing
// and reopening a panel, then loses nothing. Nothing here is project data
// and nothing is saved between runs.
//
// The store belongs to the window's root view and lives as long as it. Each
// value is kept in one of two scopes: `project` values belong to the project
// open in the editor (another project starts from the defaults, and coming
// back to the first finds its values again); `window` values are shared by
// every project (which inspector sections are open).
//
// A pane finds it from its parent when it is made:
//
//     auto* store = ViewStateStore::of(parent);
//     store->keepScroll(list, "captions.list");               // restored now, kept up to date
//     store->keepChecked(audioHeader, "inspector.audio.open", ViewStateStore::Scope::window);
//     zoom_ = store->number("timeline.zoom").value_or(40);    // plain values: read when made,
//     store->setNumber("timeline.zoom", zoom_);               // written when they change
#include <QObject>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class QAbstractButton;
class QAbstractItemView;
class QAbstractScrollArea;
class QWidget;

namespace brim::views {

class ViewStateStore : public QObject {
public:
    enum class Scope { project, window };

    explicit ViewStateStore(QObject* parent = nullptr);

    // The store of the window `widget` is in: the first one held by the
    // widget or one of its parents; nullptr when there is none.
    static ViewStateStore* of(const QWidget* widget);

    // Which project's values `Scope::project` reads and writes (the root
    // view sets it to the open project's id when the editor shows).
    void setProject(const std::string& projectKey) { project_ = projectKey; }
    const std::string& project() const { return project_; }

    // Plain values; nothing when never written (or written as another type).
    std::optional<double> number(const std::string& key, Scope scope = Scope::project) const;
    void setNumber(const std::string& key, double value, Scope scope = Scope::project);
    std::optional<bool> flag(const std::string& key, Scope scope = Scope::project) const;
    void setFlag(const std::string& key, bool value, Scope scope = Scope::project);
    std::optional<std::vector<std::string>> strings(const std::string& key, Scope scope = Scope::project) const;
    void setStrings(const std::string& key, std::vector<std::string> value, Scope scope = Scope::project);
    void remove(const std::string& key, Scope scope = Scope::project);

    // Bindings: the widget gets its kept state back now and the store
    // follows its changes for as long as it lives.
    //
    // Both scroll bars of `area` ("<key>.x", "<key>.y"). A position the
    // content cannot reach yet (rows still loading) is applied as the range
    // grows, until the user scrolls.
    void keepScroll(QAbstractScrollArea* area, const std::string& key, Scope scope = Scope::project);
    // A checkable button's state: an expanded section's disclosure, a toggle.
    void keepChecked(QAbstractButton* button, const std::string& key, Scope scope = Scope::window);
    // The selected rows of a list or table, known by the text of their data
    // under `idRole` (an item's id, not its row number, so an inserted row
    // does not shift the selection). Rows that arrive later are selected as
    // they come, until the user changes the selection.
    void keepSelection(QAbstractItemView* view, const std::string& key, int idRole,
                       Scope scope = Scope::project);

private:
    using Value = std::variant<double, bool, std::vector<std::string>>;
    using Values = std::map<std::string, Value>;
    const Value* find(const std::string& key, Scope scope) const;
    Values& values(Scope scope) { return scope == Scope::window ? window_ : projects_[project_]; }

    std::string project_;
    std::map<std::string, Values> projects_;
    Values window_;
};

}  // namespace brim::views
