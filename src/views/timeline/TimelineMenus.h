#pragma once
// The timeline's context menus as plain data: what a right press opens, and
// what each item does.
//
// A right press chooses one of three menus from what lies under it: a grade
// segment opens the grade menu (a segment wins over a clip), a clip found
// on a row opens the clip menu, and everything else (empty rows, the ruler,
// lanes, text and caption chips) opens the one-item "Paste" menu. Opening
// selects what the menu was opened on and remembers the clip, the segment
// and the time of the press; an item chosen later acts on those remembered
// values and on the editor's selection, never on where the pointer is then.
// Every item ends in one editor operation; opening changes only the
// selection. The widget that shows the menu builds it afresh from open()
// on every press. Main thread only.
#include <QPointF>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "models/Uuid.h"
#include "views/timeline/TimelineGeometry.h"

namespace brim::editor {
class EditorViewModel;
}

namespace brim::views::timeline {

enum class MenuAction : std::uint8_t {
    group,
    ungroup,
    extractAudio,
    merge,
    split,
    mute,
    level,
    clearLevel,
    copy,
    paste,
    duplicate,
    remove,
    splitFilter,
    deleteFilter,
};

struct MenuItem {
    QString title;                     // empty for a separator
    std::optional<MenuAction> action;  // none for a separator
    bool enabled = true;
    bool separator() const { return !action; }
    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

enum class MenuKind : std::uint8_t { clip, grade, empty };

struct TimelineMenu {
    MenuKind kind = MenuKind::empty;
    std::vector<MenuItem> items;
    // The titles in order, a separator as "-" (for tests and logs).
    std::vector<QString> titles() const;
    const MenuItem* find(MenuAction action) const;
};

class TimelineMenus {
public:
    explicit TimelineMenus(editor::EditorViewModel& editor) : editor_(editor) {}

    // A right press at `point` (lane-area points): sets menuTime, selects
    // what the press was made on, remembers it and returns the menu.
    TimelineMenu open(QPointF point, const TimelineGeometry& geometry);
    // Runs an item of the last menu on the remembered values.
    void perform(MenuAction action);

    // The clip of the last clip menu and the segment of the last grade
    // menu: written only when a menu of that kind opens, never cleared.
    const std::optional<models::Uuid>& menuClipID() const { return menuClipID_; }
    const std::optional<models::Uuid>& menuFilterID() const { return menuFilterID_; }
    // Seconds under the last right press, never below 0.
    double menuTime() const { return menuTime_; }

private:
    TimelineMenu clipMenu(const models::Uuid& clipID);
    TimelineMenu gradeMenu(const models::Uuid& filterID);
    TimelineMenu emptyMenu() const;

    editor::EditorViewModel& editor_;
    std::optional<models::Uuid> menuClipID_;
    std::optional<models::Uuid> menuFilterID_;
    double menuTime_ = 0;
};

}  // namespace brim::views::timeline
