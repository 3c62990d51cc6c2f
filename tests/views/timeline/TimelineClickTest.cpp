// What a click on the timeline selects, and what Delete and the header's
// Delete button then remove: Qt mouse events sent to a real panel's canvas
// over a real editor, offscreen. A plain click selects the item clicked
// alone (with its group); Ctrl or Shift add it to what is selected; nothing
// left selected from before is removed or dragged along unseen.
#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "editor/EditorFixture.h"
#include "platform/UserInterface.h"
#include "views/kit/KitText.h"
#include "views/timeline/TimelineHeader.h"
#include "views/timeline/TimelineHitTest.h"
#include "views/timeline/TimelinePanel.h"

namespace brim::views::timeline {
namespace {
namespace click_test {  // apart from the names of the other gesture tests

using editor::testing::EditorTest;
using editor::testing::footage;
using editor::testing::row;
using models::TrackKind;
using models::Uuid;

constexpr double pps = 60;
constexpr auto none = Qt::NoModifier;
constexpr auto ctrl = Qt::ControlModifier;
constexpr auto shift = Qt::ShiftModifier;

// One row of footage: A (1-3 s, a keyframe K at 2 s), B (5-7 s) and G
// (9-11 s); a title T (0.5-2.5 s); cues Q1 (3-4 s) and Q2 (9-10 s); a grade
// segment F (4-6 s). G and Q2 are one group.
class ClickTest : public EditorTest {
public:
    platform::ScriptedUserInterface alerts;
    std::unique_ptr<TimelinePanel> panel;
    Uuid A, B, G, K, T, Q1, Q2, F;

    void build() {
        panel.reset();
        makeEditor();
        const Uuid group = Uuid::random();
        auto a = footage(1, 2, "A"), b = footage(5, 2, "B"), g = footage(9, 2, "G");
        models::TransformKeyframe key;
        key.time = 1;
        a.keyframes = {key};
        g.groupID = group;
        A = a.id, B = b.id, G = g.id, K = key.id;
        open({row(TrackKind::video, {a, b, g})});
        models::TextOverlay title;
        title.start = 0.5, title.end = 2.5, title.text = "T";
        models::Caption first, second;
        first.start = 3, first.end = 4, first.textOverride = "first";
        second.start = 9, second.end = 10, second.textOverride = "second";
        second.groupID = group;
        models::FilterClip grade;
        grade.presetID = "mono", grade.timelineStart = 4, grade.duration = 2;
        T = title.id, Q1 = first.id, Q2 = second.id, F = grade.id;
        change([&](editor::EditorDocument& d) {
            d.textOverlays = {title};
            d.captions = {first, second};
            d.filters = {grade};
        });
        editor->recomputeDuration();
        panel = std::make_unique<TimelinePanel>(*editor, nullptr, alerts);
        panel->resize(1400, 500);
        panel->column()->setSpringEnabled(false);
        panel->body()->canvas()->setSpringEnabled(false);
        panel->show();
        editor->pixelsPerSecond.set(pps);
        QApplication::processEvents();
    }
    void TearDown() override {
        panel.reset();
        EditorTest::TearDown();
    }

    TimelineGeometry g() const { return TimelineGeometry::of(*editor); }
    // Lane-area points of each item.
    QPointF clipAt(double seconds) const { return {seconds * pps, g().row(0).top + 50}; }
    QPointF keyframe() const { return {2 * pps, g().row(0).top + HitZones::diamondCentre}; }
    QPointF title() const { return {1.5 * pps, g().textLane(0).top + 13}; }
    QPointF cueAt(double seconds) const { return {seconds * pps, g().captionLane()->top + 13}; }
    QPointF grade() const { return {5 * pps, g().filterLane(0).top + 13}; }

    void send(QEvent::Type type, QPointF content, Qt::KeyboardModifiers keys) {
        auto* canvas = panel->body()->canvas();
        const QPointF at = content - canvas->scroll();
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, canvas->mapToGlobal(at), button, held, keys);
        QApplication::sendEvent(canvas, &event);
    }
    void click(QPointF at, Qt::KeyboardModifiers keys = none) {
        send(QEvent::MouseButtonPress, at, keys);
        send(QEvent::MouseButtonRelease, at, keys);
    }
    void drag(QPointF from, QPointF by) {
        send(QEvent::MouseButtonPress, from, none);
        for (int i = 1; i <= 4; ++i) send(QEvent::MouseMove, from + by * (i / 4.0), none);
        send(QEvent::MouseButtonRelease, from + by, none);
        QApplication::processEvents();
    }

    // Every selected item, of every kind, the keyframe included.
    std::set<Uuid> selected() const {
        std::set<Uuid> out = editor->selectedClipIDs.get();
        for (const auto& ids : {editor->selectedCaptionIDs.get(), editor->selectedTextIDs.get()})
            out.insert(ids.begin(), ids.end());
        if (const auto segment = editor->selectedFilterID.get()) out.insert(*segment);
        if (const auto key = editor->selectedKeyframeID.get()) out.insert(*key);
        return out;
    }
    // Every item of the project, keyframes included.
    std::set<Uuid> present() const {
        std::set<Uuid> out;
        for (const auto& r : editor->tracks.get())
            for (const auto& c : r.clips) {
                out.insert(c.id);
                for (const auto& k : c.keyframes) out.insert(k.id);
            }
        for (const auto& o : editor->textOverlays.get()) out.insert(o.id);
        for (const auto& q : editor->captions.get()) out.insert(q.id);
        for (const auto& f : editor->filters.get()) out.insert(f.id);
        return out;
    }
    static std::set<Uuid> minus(const std::set<Uuid>& a, const std::set<Uuid>& b) {
        std::set<Uuid> out;
        for (const auto& id : a)
            if (!b.contains(id)) out.insert(id);
        return out;
    }
    void duplicate() { editor->duplicateSelection(); }  // Ctrl+Shift+D
    void selectAll() { editor->selectAllOnTimeline(); }  // Ctrl+A, as the Edit menu runs it
    double startOf(const Uuid& id) const {
        if (const auto* c = clip(editor.get(), id)) return c->timelineStart;
        if (const auto* f = filterClip(editor.get(), id)) return f->timelineStart;
        for (const auto& q : editor->captions.get())
            if (q.id == id) return q.start;
        return -1;
    }
};

struct ClickCase {
    const char* name;
    std::function<void(ClickTest&)> clicks;
    std::function<std::set<Uuid>(const ClickTest&)> selection;  // what the clicks leave selected
    std::function<std::set<Uuid>(const ClickTest&)> removed;    // what Delete then removes
};

TEST_F(ClickTest, APlainClickSelectsWhatItHitsAloneAndDeleteRemovesThat) {
    using C = ClickTest;
    using Ids = std::set<Uuid>;
    const std::vector<ClickCase> cases{
        {"title, then clip", [](C& t) { t.click(t.title()), t.click(t.clipAt(2.5)); },
         [](const C& t) { return Ids{t.A}; }, [](const C& t) { return Ids{t.A, t.K}; }},
        {"clip, then title", [](C& t) { t.click(t.clipAt(2.5)), t.click(t.title()); },
         [](const C& t) { return Ids{t.T}; }, [](const C& t) { return Ids{t.T}; }},
        {"grade, then clip", [](C& t) { t.click(t.grade()), t.click(t.clipAt(6)); },
         [](const C& t) { return Ids{t.B}; }, [](const C& t) { return Ids{t.B}; }},
        {"clip, then grade", [](C& t) { t.click(t.clipAt(6)), t.click(t.grade()); },
         [](const C& t) { return Ids{t.F}; }, [](const C& t) { return Ids{t.F}; }},
        {"clip, then cue", [](C& t) { t.click(t.clipAt(6)), t.click(t.cueAt(3.5)); },
         [](const C& t) { return Ids{t.Q1}; }, [](const C& t) { return Ids{t.Q1}; }},
        {"grouped cue, then clip", [](C& t) { t.click(t.cueAt(9.5)), t.click(t.clipAt(6)); },
         [](const C& t) { return Ids{t.B}; }, [](const C& t) { return Ids{t.B}; }},
        // The group of a cue left selected must not come back with every
        // later click.
        {"grouped cue, then two clips", [](C& t) { t.click(t.cueAt(9.5)), t.click(t.clipAt(2.5)), t.click(t.clipAt(6)); },
         [](const C& t) { return Ids{t.B}; }, [](const C& t) { return Ids{t.B}; }},
        {"cue, then a clip's edge", [](C& t) { t.click(t.cueAt(3.5)), t.click(t.clipAt(5.02)); },
         [](const C& t) { return Ids{t.B}; }, [](const C& t) { return Ids{t.B}; }},
        {"keyframe, then another clip", [](C& t) { t.click(t.keyframe()), t.click(t.clipAt(6)); },
         [](const C& t) { return Ids{t.B}; }, [](const C& t) { return Ids{t.B}; }},
        // The keyframe is the finer selection inside its clip: it goes first.
        {"clip, then a keyframe", [](C& t) { t.click(t.clipAt(6)), t.click(t.keyframe()); },
         [](const C& t) { return Ids{t.A, t.K}; }, [](const C& t) { return Ids{t.K}; }},
        {"grouped clip", [](C& t) { t.click(t.clipAt(10)); },
         [](const C& t) { return Ids{t.G, t.Q2}; }, [](const C& t) { return Ids{t.G, t.Q2}; }},
        {"grouped cue", [](C& t) { t.click(t.cueAt(9.5)); },
         [](const C& t) { return Ids{t.G, t.Q2}; }, [](const C& t) { return Ids{t.G, t.Q2}; }},
        // Ctrl and Shift keep what was selected.
        {"title, then Ctrl on a clip", [](C& t) { t.click(t.title()), t.click(t.clipAt(6), ctrl); },
         [](const C& t) { return Ids{t.T, t.B}; }, [](const C& t) { return Ids{t.T, t.B}; }},
        {"clip, then Shift on a cue", [](C& t) { t.click(t.clipAt(6)), t.click(t.cueAt(3.5), shift); },
         [](const C& t) { return Ids{t.B, t.Q1}; }, [](const C& t) { return Ids{t.B, t.Q1}; }},
        {"clip, then Ctrl on the grade", [](C& t) { t.click(t.clipAt(6)), t.click(t.grade(), ctrl); },
         [](const C& t) { return Ids{t.B, t.F}; }, [](const C& t) { return Ids{t.B, t.F}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The Delete key.
        build();
        c.clicks(*this);
        EXPECT_EQ(selected(), c.selection(*this));
        auto before = present();
        EXPECT_TRUE(editor->handleKeyDown(Qt::Key_Delete, none, false));
        EXPECT_EQ(minus(before, present()), c.removed(*this));
        EXPECT_TRUE(selected().empty() || c.removed(*this) == std::set<Uuid>{K});

        // The header's button, offered while a clip is selected, removes
        // the same items.
        build();
        c.clicks(*this);
        QApplication::processEvents();
        QPushButton* button = panel->header()->deleteButton();
        ASSERT_EQ(button->isVisibleTo(panel.get()), editor->selectedClipID.get().has_value());
        if (!button->isVisibleTo(panel.get())) continue;
        before = present();
        button->click();
        EXPECT_EQ(minus(before, present()), c.removed(*this));
    }
}

struct ReadoutCase {
    const char* name;
    std::function<void(ClickTest&)> steps;
    QString readout;
    std::size_t removed;  // how many items the header's Delete then removes
};

// The header's read-out counts what the Delete button beside it removes:
// every selected kind, or the keyframe alone.
TEST_F(ClickTest, TheHeaderReadoutCountsWhatItsDeleteButtonRemoves) {
    using C = ClickTest;
    const std::vector<ReadoutCase> cases{
        {"a clip", [](C& t) { t.click(t.clipAt(6)); }, "B", 1},
        {"two clips", [](C& t) { t.click(t.clipAt(2.5)), t.click(t.clipAt(6), ctrl); }, "2 selected", 2},
        {"a clip, then Ctrl on a cue, the title and the grade",
         [](C& t) {
             t.click(t.clipAt(6)), t.click(t.cueAt(3.5), ctrl);
             t.click(t.title(), ctrl), t.click(t.grade(), ctrl);
         },
         "4 selected", 4},
        {"two clips, then Shift on a cue",
         [](C& t) { t.click(t.clipAt(2.5)), t.click(t.clipAt(6), ctrl), t.click(t.cueAt(3.5), shift); }, "3 selected",
         3},
        {"a grouped clip (with its cue)", [](C& t) { t.click(t.clipAt(10)); }, "2 selected", 2},
        {"a keyframe", [](C& t) { t.click(t.keyframe()); }, "A", 1},
        // Every clip is outlined, so every clip is counted and removed (the
        // keyframe with its clip).
        {"a keyframe, then Select All", [](C& t) { t.click(t.keyframe()), t.selectAll(); }, "3 selected", 3},
        {"a cue, Ctrl on a clip, then Duplicate",
         [](C& t) { t.click(t.cueAt(3.5)), t.click(t.clipAt(6), ctrl), t.duplicate(); }, "B", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        c.steps(*this);
        QApplication::processEvents();
        auto* header = panel->header();
        ASSERT_TRUE(header->readout()->isVisibleTo(panel.get()));
        EXPECT_EQ(header->readout()->text(), c.readout);
        EXPECT_EQ(editor->deleteSelectionCount(), static_cast<int>(c.removed));
        ASSERT_TRUE(header->deleteButton()->isVisibleTo(panel.get()));
        const auto before = present();
        header->deleteButton()->click();
        auto removed = minus(before, present());
        if (removed.size() > 1) removed.erase(K);  // gone with its clip, not an item of its own
        EXPECT_EQ(removed.size(), c.removed);
    }
}

TEST_F(ClickTest, WhatWasSelectedBeforeStaysPutWhenAnotherItemIsDragged) {
    // A clip clicked, then the grade segment dragged 2 s, clicked first or
    // grabbed at once: only the segment moves.
    for (const bool clickedFirst : {true, false}) {
        SCOPED_TRACE(clickedFirst ? "clicked first" : "grabbed");
        build();
        click(clipAt(6));
        if (clickedFirst) click(grade());
        drag(grade(), {2 * pps, 0});
        EXPECT_DOUBLE_EQ(startOf(F), 6);
        EXPECT_DOUBLE_EQ(startOf(B), 5);
        EXPECT_EQ(selected(), std::set<Uuid>{F});
    }

    // A grouped cue clicked, then a clip clicked and dragged 1 s: the clip
    // moves alone, the group stays.
    build();
    click(cueAt(9.5));
    click(clipAt(6));
    drag(clipAt(6), {1 * pps, 0});
    EXPECT_DOUBLE_EQ(startOf(B), 6);
    EXPECT_DOUBLE_EQ(startOf(G), 9);
    EXPECT_DOUBLE_EQ(startOf(Q2), 9);

    // What Ctrl put together still moves together.
    build();
    click(clipAt(6));
    click(grade(), ctrl);
    drag(grade(), {1 * pps, 0});
    EXPECT_DOUBLE_EQ(startOf(F), 5);
    EXPECT_DOUBLE_EQ(startOf(B), 6);
}

}  // namespace click_test
}  // namespace
}  // namespace brim::views::timeline
