/*
 * Builds the three context menus and runs their items. open turns the press into a time, clamped
 * at 0, hit-tests the point and picks a builder. The builder selects what was hit and stores its
 * id. perform later acts on the stored ids, the stored time and the editor's selection; each
 * branch that needs an id returns early when none is stored.
 */
#include "views/timeline/TimelineMenus.h"

#include <cmath>

#include "editor/EditorViewModel.h"
#include "views/timeline/TimelineHitTest.h"

namespace brim::views::timeline {

namespace {

MenuItem menuItem(const char* title, MenuAction action, bool enabled = true) {
    return {QString::fromUtf8(title), action, enabled};
}

// A default MenuItem has no action, so separator() is true for it.
MenuItem menuSeparator() { return {}; }

}  // namespace

std::vector<QString> TimelineMenu::titles() const {
    std::vector<QString> out;
    out.reserve(items.size());
    for (const auto& i : items) out.push_back(i.separator() ? QStringLiteral("-") : i.title);
    return out;
}

// Returns the first item with this action, or nullptr when there is none; a separator's empty
// action never compares equal.
const MenuItem* TimelineMenu::find(MenuAction action) const {
    for (const auto& i : items)
        if (i.action == action) return &i;
    return nullptr;
}

TimelineMenu TimelineMenus::open(QPointF point, const TimelineGeometry& geometry) {
    const double t = geometry.time(point.x());
    // A non-finite or negative time becomes 0. For example, a press left of time zero, where
    // time() gives −0.3, stores 0.
    menuTime_ = std::isfinite(t) && t > 0 ? t : 0;
    const Hit h = hit(point, geometry, &editor_);
    // The filter id is tested first, so when the hit carries both a segment and a clip, the grade
    // menu wins.
    if (h.filterID) return gradeMenu(*h.filterID);
    // The clip menu opens only when the hit clip still resolves on a row; otherwise the press
    // falls through to the empty menu.
    if (h.clipID && clip(&editor_, h.clipID)) return clipMenu(*h.clipID);
    return emptyMenu();
}

TimelineMenu TimelineMenus::gradeMenu(const models::Uuid& filterID) {
    // The selection changes only when a different segment was selected, so opening the menu again
    // on the same segment changes nothing.
    if (editor_.selectedFilterID.get() != filterID) editor_.selectFilter(filterID, false);
    menuFilterID_ = filterID;
    return {MenuKind::grade,
            {menuItem("Split at Playhead", MenuAction::splitFilter), menuItem("Delete Filter", MenuAction::deleteFilter)}};
}

TimelineMenu TimelineMenus::clipMenu(const models::Uuid& clipID) {
    // A right press on a clip that is already selected keeps the multi-selection. A press on any
    // other clip replaces the selection with that clip, and the selection then grows to cover
    // whole groups.
    if (!editor_.selectedClipIDs.get().contains(clipID)) editor_.select(clipID, false);
    editor_.expandSelectionToGroups();
    menuClipID_ = clipID;

    // The clip's values as they are on its row now.
    const models::Clip* c = clip(&editor_, clipID);
    // When the clip cannot be found, all three flags are false.
    const bool video = c && c->kind == models::TrackKind::video;
    const bool hasAudio = c && c->hasAudio;
    const bool muted = c && c->isMuted;

    TimelineMenu menu{MenuKind::clip, {}};
    auto& items = menu.items;
    // Group appears when more than one item is selected, and Ungroup when the selection includes a
    // group. The separator follows only when at least one of the two is shown.
    const bool group = editor_.selectedItemCount() > 1;
    const bool ungroup = !editor_.selectedGroupIDs().empty();
    if (group) items.push_back(menuItem("Group", MenuAction::group));
    if (ungroup) items.push_back(menuItem("Ungroup", MenuAction::ungroup));
    if (group || ungroup) items.push_back(menuSeparator());
    if (video && hasAudio) items.push_back(menuItem("Extract Audio", MenuAction::extractAudio));
    if (editor_.canMergeSelection()) items.push_back(menuItem("Merge Audio + Video", MenuAction::merge));
    items.push_back(menuItem("Split at Playhead", MenuAction::split));
    items.push_back(menuItem(muted ? "Unmute Clip" : "Mute Clip", MenuAction::mute));
    // Loudness items appear only for unmuted clips with audio. A clip with a stored level gain is
    // offered Reset, and any other clip is offered Even Out.
    if (!muted && hasAudio) {
        if (editor_.clipLevelGainDB(clipID))
            items.push_back(menuItem("Reset Loudness", MenuAction::clearLevel));
        else
            items.push_back(menuItem("Even Out This Clip", MenuAction::level));
    }
    items.push_back(menuSeparator());
    items.push_back(menuItem("Copy", MenuAction::copy));
    items.push_back(menuItem("Paste", MenuAction::paste));
    items.push_back(menuItem("Duplicate", MenuAction::duplicate));
    items.push_back(menuSeparator());
    items.push_back(menuItem("Delete", MenuAction::remove));
    return menu;
}

TimelineMenu TimelineMenus::emptyMenu() const {
    // Paste is listed even with an empty clipboard, but it is disabled then.
    return {MenuKind::empty, {menuItem("Paste", MenuAction::paste, !editor_.clipboard.empty())}};
}

void TimelineMenus::perform(MenuAction action) {
    auto& e = editor_;
    switch (action) {
    case MenuAction::group: e.groupSelection(); return;
    case MenuAction::ungroup: e.ungroupSelection(); return;
    case MenuAction::extractAudio:
        if (menuClipID_) e.extractAudio(*menuClipID_);
        return;
    case MenuAction::merge: e.mergeSelected(); return;
    case MenuAction::split:
        // Only the menu's clip is split, even when a group was selected.
        if (!menuClipID_) return;
        e.select(*menuClipID_, false);
        e.splitSelectedAtPlayhead();
        return;
    case MenuAction::mute:
        if (menuClipID_) e.toggleClipMute(*menuClipID_);
        return;
    case MenuAction::level:
        if (menuClipID_) e.levelClip(*menuClipID_);
        return;
    case MenuAction::clearLevel:
        if (menuClipID_) e.clearClipLevel(*menuClipID_);
        return;
    case MenuAction::copy: e.copySelectedClips(); return;
    // Pastes at the time of the right press, not at the playhead.
    case MenuAction::paste: e.pasteClips(menuTime_); return;
    case MenuAction::duplicate: e.duplicateSelection(); return;
    case MenuAction::remove:
        // Deletes the whole selection; the menu's clip joins it when the
        // selection moved on since the menu opened.
        if (menuClipID_ && !e.selectedClipIDs.get().contains(*menuClipID_)) e.select(*menuClipID_, false);
        e.deleteSelectedClip();
        return;
    case MenuAction::splitFilter:
        if (!menuFilterID_) return;
        // The menu's segment alone, as the clip menu's Split selects its clip.
        e.selectFilter(*menuFilterID_, false);
        e.splitSelectedFilterAtPlayhead();
        return;
    case MenuAction::deleteFilter:
        // Deletes the remembered segment by its id, without selecting it first.
        if (menuFilterID_) e.deleteFilter(*menuFilterID_);
        return;
    }
}

}  // namespace brim::views::timeline
