// The timeline's context menus: which menu a right press opens, what it
// selects and shows, and what each item does to the real editor.
#include <gtest/gtest.h>

#include <QStringList>
#include <vector>

#include "editor/EditorFixture.h"
#include "views/timeline/TimelineHitTest.h"
#include "views/timeline/TimelineMenus.h"

namespace brim::views::timeline {
namespace {

using editor::testing::EditorTest;
using editor::testing::footage;
using editor::testing::image;
using editor::testing::row;
using editor::testing::sound;
using models::TrackKind;
using models::Uuid;

QStringList joined(const TimelineMenu& menu) {
    QStringList out;
    for (const auto& t : menu.titles()) out << t;
    return out;
}

// At 10 points a second: ruler 0-22, a text lane 28-54, captions 60-86, a
// grade lane 92-118, then a footage row 124-190, an image row 196-262 and
// an audio row 268-314. On the footage row: a (0-10 s), the group b, c, d
// (10-15, 15-20, 20-25; d muted); the photo (0-5 s) and the tone (0-10 s).
class TimelineMenusTest : public EditorTest {
protected:
    Uuid a, b, c, d, photo, tone, grade, otherGrade, group;
    std::unique_ptr<TimelineMenus> menus;

    void SetUp() override {
        EditorTest::SetUp();
        auto clipA = footage(0, 10, "a");
        auto clipB = footage(10, 5, "b");
        auto clipC = footage(15, 5, "c");
        auto clipD = footage(20, 5, "d");
        clipD.isMuted = true;
        group = Uuid::random();
        clipB.groupID = clipC.groupID = clipD.groupID = group;
        auto still = image(0, 5, "photo");
        auto audio = sound(0, 10, "tone");
        a = clipA.id, b = clipB.id, c = clipC.id, d = clipD.id, photo = still.id, tone = audio.id;
        open({row(TrackKind::video, {clipA, clipB, clipC, clipD}), row(TrackKind::video, {still}),
              row(TrackKind::audio, {audio})});
        change([&](editor::EditorDocument& doc) {
            models::TextOverlay text;
            text.start = 30;
            text.end = 40;
            doc.textOverlays = {text};
            models::Caption cue;
            cue.start = 30;
            cue.end = 40;
            cue.textOverride = "Hello";
            doc.captions = {cue};
            models::FilterClip f1, f2;
            f1.presetID = f2.presetID = "mono";
            f1.timelineStart = 0;
            f1.duration = 10;
            f2.timelineStart = 10;
            f2.duration = 10;
            grade = f1.id, otherGrade = f2.id;
            doc.filters = {f1, f2};
        });
        editor->pixelsPerSecond.set(10);
        menus = std::make_unique<TimelineMenus>(*editor);
    }

    TimelineMenu rightPress(double x, double y) { return menus->open({x, y}, TimelineGeometry::of(*editor)); }
    std::set<Uuid> selection() const { return editor->selectedClipIDs.get(); }
    void selectOnly(std::initializer_list<Uuid> ids) {
        editor->clearSelection();
        for (const auto& id : ids) editor->select(id, true);
    }
};

TEST_F(TimelineMenusTest, ClipMenuSelectsAndShowsByTheClip) {
    // A right press on an unselected clip while two others are selected:
    // that clip alone, no grouping items.
    selectOnly({b, photo});
    auto menu = rightPress(50, 160);
    EXPECT_EQ(menu.kind, MenuKind::clip);
    EXPECT_EQ(selection(), (std::set<Uuid>{a}));
    EXPECT_EQ(menus->menuClipID(), a);
    EXPECT_EQ(joined(menu), QStringList({"Extract Audio", "Split at Playhead", "Mute Clip", "Even Out This Clip", "-",
                                         "Copy", "Paste", "Duplicate", "-", "Delete"}));

    // On an unselected group member: the whole group, so "Group" and
    // "Ungroup" (and the muted member does not change the menu's clip).
    selectOnly({a, photo});
    menu = rightPress(175, 160);
    EXPECT_EQ(selection(), (std::set<Uuid>{b, c, d}));
    EXPECT_EQ(menus->menuClipID(), c);
    EXPECT_EQ(joined(menu).mid(0, 4), QStringList({"Group", "Ungroup", "-", "Extract Audio"}));

    // On one of several selected clips: the selection stays, widened to
    // the groups.
    selectOnly({a, b});
    menu = rightPress(50, 160);
    EXPECT_EQ(selection(), (std::set<Uuid>{a, b, c, d}));
    EXPECT_EQ(joined(menu).mid(0, 3), QStringList({"Group", "Ungroup", "-"}));
}

TEST_F(TimelineMenusTest, ClipMenuItemsFollowTheClipsValues) {
    struct Case {
        const char* what;
        double x, y;
        QStringList shown;
        QStringList absent;
    };
    const std::vector<Case> cases{
        {"image", 20, 230, {"Mute Clip"}, {"Extract Audio", "Even Out This Clip", "Reset Loudness"}},
        {"audio", 20, 300, {"Even Out This Clip"}, {"Extract Audio"}},
        {"muted footage", 225, 160, {"Unmute Clip", "Extract Audio"}, {"Mute Clip", "Even Out This Clip", "Reset Loudness"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const auto titles = joined(rightPress(k.x, k.y));
        for (const auto& t : k.shown) EXPECT_TRUE(titles.contains(t)) << t.toStdString();
        for (const auto& t : k.absent) EXPECT_FALSE(titles.contains(t)) << t.toStdString();
    }

    // A levelling gain, even 0 dB, offers the reset; after unmuting, the
    // muted clip offers levelling again.
    change([&](editor::EditorDocument& doc) { doc.clipLevelDB[a] = 0; });
    EXPECT_TRUE(joined(rightPress(50, 160)).contains("Reset Loudness"));
    rightPress(225, 160);
    menus->perform(MenuAction::mute);
    EXPECT_TRUE(joined(rightPress(225, 160)).contains("Even Out This Clip"));

    // A locked row gets the same menu.
    const auto before = joined(rightPress(50, 160));
    change([](editor::EditorDocument& doc) { doc.tracks[0].locked = true; });
    EXPECT_EQ(joined(rightPress(50, 160)), before);
}

TEST_F(TimelineMenusTest, ChipsAndEmptySpaceOpenPasteAtTheirTime) {
    selectOnly({a});
    struct Case {
        const char* what;
        double x, y, time;
    };
    const std::vector<Case> cases{
        {"text chip", 350, 40, 35},  {"caption chip", 360, 70, 36}, {"ruler", 120, 10, 12},
        {"empty row", 500, 160, 50}, {"below the rows", 80, 400, 8}, {"left of 0", -30, 160, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const auto menu = rightPress(k.x, k.y);
        EXPECT_EQ(menu.kind, MenuKind::empty);
        EXPECT_EQ(joined(menu), QStringList({"Paste"}));
        EXPECT_DOUBLE_EQ(menus->menuTime(), k.time);
        // Nothing is selected or deselected; the clip remembered stays.
        EXPECT_EQ(selection(), (std::set<Uuid>{a}));
        EXPECT_FALSE(menus->menuClipID().has_value());
    }

    // An empty clipboard disables the empty-area "Paste", never the clip
    // menu's.
    ASSERT_TRUE(editor->clipboard.empty());
    EXPECT_FALSE(rightPress(500, 160).find(MenuAction::paste)->enabled);
    EXPECT_TRUE(rightPress(50, 160).find(MenuAction::paste)->enabled);
    editor->copySelectedClips();
    EXPECT_TRUE(rightPress(500, 160).find(MenuAction::paste)->enabled);
    EXPECT_EQ(menus->menuClipID(), a);  // kept by the empty menu
}

TEST_F(TimelineMenusTest, GradeMenuWinsAndActsOnTheRememberedSegment) {
    selectOnly({a});
    const auto menu = rightPress(50, 100);
    EXPECT_EQ(menu.kind, MenuKind::grade);
    EXPECT_EQ(joined(menu), QStringList({"Split at Playhead", "Delete Filter"}));
    EXPECT_EQ(editor->selectedFilterID.get(), grade);
    EXPECT_TRUE(selection().empty());  // the segment alone, as a click selects it

    // The selection moves on before the item is chosen: the split still
    // cuts the segment of the menu.
    editor->selectedFilterID.set(otherGrade);
    editor->clock.time.set(4);
    menus->perform(MenuAction::splitFilter);
    ASSERT_EQ(editor->filters.get().size(), 3u);
    const auto& first = editor->filters.get()[0];
    EXPECT_EQ(first.id, grade);
    EXPECT_DOUBLE_EQ(first.duration, 4);

    editor->selectedFilterID.set(otherGrade);
    menus->perform(MenuAction::deleteFilter);
    for (const auto& f : editor->filters.get()) EXPECT_NE(f.id, grade);
    EXPECT_EQ(editor->filters.get().size(), 2u);
}

TEST_F(TimelineMenusTest, ClipActionsReachTheEditorAsOneStep) {
    // "Split at Playhead" with a group of three selected splits only the
    // menu's clip and leaves it alone selected.
    rightPress(175, 160);
    ASSERT_EQ(selection().size(), 3u);
    editor->clock.time.set(17);
    auto steps = editor->undoStack().size();
    menus->perform(MenuAction::split);
    EXPECT_EQ(editor->undoStack().size(), steps + 1);
    const auto& clips = rowAt(0).clips;
    ASSERT_EQ(clips.size(), 5u);
    ASSERT_EQ(selection().size(), 1u);
    const auto* part = clip(editor.get(), *selection().begin());
    ASSERT_NE(part, nullptr);
    EXPECT_TRUE(part->id == c || part->timelineStart == 17);
    for (const auto& k : clips) {
        if (k.id == b || k.id == d) {
            EXPECT_DOUBLE_EQ(k.duration, 5);
        }
    }

    // "Delete" removes the whole widened selection, even when the selection
    // moved on: the menu's clip joins the current one.
    editor->undo();
    selectOnly({});
    rightPress(125, 160);  // b: widened to b, c, d
    steps = editor->undoStack().size();
    menus->perform(MenuAction::remove);
    EXPECT_EQ(editor->undoStack().size(), steps + 1);
    ASSERT_EQ(rowAt(0).clips.size(), 1u);
    EXPECT_EQ(rowAt(0).clips[0].id, a);

    // "Paste" lands at the menu's time, not at the playhead.
    selectOnly({a});
    editor->copySelectedClips();
    editor->clock.time.set(2);
    rightPress(600, 160);
    steps = editor->undoStack().size();
    menus->perform(MenuAction::paste);
    EXPECT_EQ(editor->undoStack().size(), steps + 1);
    ASSERT_EQ(rowAt(0).clips.size(), 2u);
    EXPECT_DOUBLE_EQ(rowAt(0).clips[1].timelineStart, 60);

    // Mute toggles the menu's clip; extract moves its sound to a new row.
    rightPress(50, 160);
    menus->perform(MenuAction::mute);
    EXPECT_TRUE(clip(editor.get(), a)->isMuted);
    menus->perform(MenuAction::mute);
    const auto rows = editor->tracks.get().size();
    menus->perform(MenuAction::extractAudio);
    EXPECT_EQ(editor->tracks.get().size(), rows + 1);
    EXPECT_FALSE(clip(editor.get(), a)->hasAudio);
}

TEST_F(TimelineMenusTest, GroupAndMergeFromTheMenu) {
    selectOnly({a, photo});
    const auto menu = rightPress(50, 160);
    ASSERT_NE(menu.find(MenuAction::group), nullptr);
    EXPECT_EQ(menu.find(MenuAction::merge), nullptr);  // no audio clip selected
    menus->perform(MenuAction::group);
    EXPECT_TRUE(clip(editor.get(), a)->groupID.has_value());
    EXPECT_EQ(clip(editor.get(), a)->groupID, clip(editor.get(), photo)->groupID);

    // The tone and a are both 10 s: merge is offered and merges.
    selectOnly({tone});
    editor->select(a, true);
    const auto merge = rightPress(50, 160);
    ASSERT_NE(merge.find(MenuAction::merge), nullptr);
    menus->perform(MenuAction::merge);
    EXPECT_FALSE(editor->errorMessage.get().has_value());
}

}  // namespace
}  // namespace brim::views::timeline
