// What an operation that makes items leaves selected: what it made, alone.
// Whatever was selected before, of any kind, is dropped, so Delete right
// after the operation removes what it made and nothing selected earlier.
// And what a merge or a widened selection leaves: what is shown selected is
// what the header counts and what Delete removes.
#include <functional>
#include <set>
#include <vector>

#include "EditorFixture.h"

namespace brim::editor::testing {
namespace {

using Ids = std::set<Uuid>;

// The scene of every kind (dragScene), with a keyframe K on clip A:
//   Video 1: A 0-4, B 10-20   Video 2: C 0-3   Images: P 2-5   Audio 1: S 0-6
//   titles t1 0-2, t2 3-5; cues q1 0-1, q2 1.5-2.5; grades g1 0-2, g2 3-5.
class ResultSelectionTest : public EditorTest {
public:
    DragScene scene;
    Uuid K;

    void build() {
        makeEditor();
        scene = dragScene();
        models::TransformKeyframe key;
        key.time = 1;
        K = key.id;
        scene.rows[0].clips[0].keyframes = {key};
        open(scene.rows);
        change([&](EditorDocument& d) {
            d.textOverlays = scene.texts;
            d.captions = scene.captions;
            d.filters = scene.grades;
        });
        editor->recomputeDuration();
    }
    void SetUp() override {
        EditorTest::SetUp();
        build();
    }

    // Selects exactly these items, each in its own kind's selection (set-up,
    // as a run of Ctrl-clicks would leave them).
    void choose(const Ids& ids) {
        editor->deselectAll();
        Ids clips, cues, texts;
        for (const auto& id : ids) {
            if (clipIDs().contains(id)) clips.insert(id);
            for (const auto& q : editor->captions.get())
                if (q.id == id) cues.insert(id);
            for (const auto& o : editor->textOverlays.get())
                if (o.id == id) texts.insert(id);
            for (const auto& f : editor->filters.get())
                if (f.id == id) editor->selectedFilterID.set(id);
            if (id == K) editor->selectedKeyframeID.set(id);
        }
        editor->selectedClipIDs.set(clips);
        editor->selectedClipID.set(clips.empty() ? std::nullopt : std::optional<Uuid>(*clips.begin()));
        editor->selectedCaptionIDs.set(cues);
        editor->selectedCaptionID.set(cues.empty() ? std::nullopt : std::optional<Uuid>(*cues.begin()));
        editor->selectedTextIDs.set(texts);
        editor->selectedTextID.set(texts.empty() ? std::nullopt : std::optional<Uuid>(*texts.begin()));
        ASSERT_EQ(selected(), ids);
    }
    Ids clipIDs() const {
        Ids out;
        for (const auto& r : editor->tracks.get())
            for (const auto& c : r.clips) out.insert(c.id);
        return out;
    }
    // Every selected item of every kind, the keyframe included.
    Ids selected() const {
        Ids out = editor->selectedClipIDs.get();
        for (const auto& ids : {editor->selectedCaptionIDs.get(), editor->selectedTextIDs.get()})
            out.insert(ids.begin(), ids.end());
        if (const auto segment = editor->selectedFilterID.get()) out.insert(*segment);
        if (const auto key = editor->selectedKeyframeID.get()) out.insert(*key);
        return out;
    }
    // Every clip, cue, title and grade segment of the project.
    Ids present() const {
        Ids out = clipIDs();
        for (const auto& o : editor->textOverlays.get()) out.insert(o.id);
        for (const auto& q : editor->captions.get()) out.insert(q.id);
        for (const auto& f : editor->filters.get()) out.insert(f.id);
        return out;
    }
    static Ids minus(const Ids& a, const Ids& b) {
        Ids out;
        for (const auto& id : a)
            if (!b.contains(id)) out.insert(id);
        return out;
    }
    // What Delete removes now.
    Ids deleted() {
        const Ids before = present();
        editor->deleteSelection();
        return minus(before, present());
    }
};

// A cue clicked, a clip Ctrl-clicked, Duplicate, Delete: the copy goes, the
// cue (never copied) stays.
TEST_F(ResultSelectionTest, DeleteAfterDuplicatingAClipAndACueRemovesTheCopyAlone) {
    editor->selectCaption(scene.q1, false);
    editor->select(scene.a, true);
    const Ids before = present();
    editor->duplicateSelection();
    const Ids copies = minus(present(), before);
    ASSERT_EQ(copies.size(), 1u) << "the clips are copied, the cue is not";
    EXPECT_EQ(selected(), copies);
    EXPECT_EQ(editor->deleteSelectionCount(), 1);
    EXPECT_EQ(deleted(), copies);
    EXPECT_TRUE(present().contains(scene.q1));
}

// A title added with the Text lane's "+", then a grade added from the
// library, then Delete: the grade goes, the title stays.
TEST_F(ResultSelectionTest, DeleteAfterAddingATitleAndThenAGradeRemovesTheGradeAlone) {
    const auto title = editor->addTextOverlay(8.0);
    ASSERT_TRUE(title);
    EXPECT_EQ(selected(), Ids{*title});
    const Ids before = present();
    editor->addFilter("mono", 1);
    const Ids grade = minus(present(), before);
    ASSERT_EQ(grade.size(), 1u);
    EXPECT_EQ(selected(), grade);
    EXPECT_EQ(deleted(), grade);
    EXPECT_TRUE(present().contains(*title));
}

struct ResultCase {
    const char* name;
    std::function<Ids(const ResultSelectionTest&)> before;  // selected before the operation
    std::function<void(EditorViewModel&, const DragScene&)> operation;
};

// Each operation, run over a selection holding other kinds (and the
// keyframe where it can), selects what it made and nothing else; Delete
// then removes exactly that.
TEST_F(ResultSelectionTest, EveryOperationSelectsWhatItMadeAlone) {
    using T = ResultSelectionTest;
    using E = EditorViewModel;
    using S = DragScene;
    const std::vector<ResultCase> cases{
        {"duplicate clips", [](const T& t) { return Ids{t.scene.a, t.scene.c, t.scene.q1, t.scene.t1, t.scene.g1, t.K}; },
         [](E& e, const S&) { e.duplicateSelection(); }},
        {"duplicate cues", [](const T& t) { return Ids{t.scene.q1, t.scene.q2, t.scene.t1, t.scene.g1}; },
         [](E& e, const S&) { e.duplicateSelection(); }},
        {"duplicate titles", [](const T& t) { return Ids{t.scene.t1, t.scene.g1}; },
         [](E& e, const S&) { e.duplicateSelection(); }},
        {"paste", [](const T& t) { return Ids{t.scene.q1, t.scene.t1, t.scene.g1, t.K, t.scene.a}; },
         [](E& e, const S&) { e.pasteClips(30.0); }},
        {"add a grade", [](const T& t) { return Ids{t.scene.a, t.scene.q1, t.scene.t1, t.K}; },
         [](E& e, const S&) { e.addFilter("mono", 0.5); }},
        {"Alt-drag a grade", [](const T& t) { return Ids{t.scene.b, t.scene.q1, t.scene.t1, t.scene.g1}; },
         [](E& e, const S& s) { e.duplicateFilter(s.g1, 6); }},
        {"split a grade", [](const T& t) { return Ids{t.scene.q1, t.scene.t1, t.scene.g1}; },
         [](E& e, const S&) {
             e.clock.time.set(1);
             e.splitSelectedAtPlayhead();
         }},
        {"split a grade, a clip selected too", [](const T& t) { return Ids{t.scene.a, t.scene.t1, t.scene.g1, t.K}; },
         [](E& e, const S&) {
             e.clock.time.set(1);
             e.splitSelectedFilterAtPlayhead();
         }},
        {"Alt-drag a cue", [](const T& t) { return Ids{t.scene.b, t.scene.t1, t.scene.g1, t.scene.q1}; },
         [](E& e, const S& s) { e.duplicateCaption(s.q1, 6); }},
        {"add a title", [](const T& t) { return Ids{t.scene.a, t.scene.q1, t.scene.g1, t.K}; },
         [](E& e, const S&) { e.addTextOverlay(8.0); }},
        {"Alt-drag a title", [](const T& t) { return Ids{t.scene.b, t.scene.q1, t.scene.g1, t.scene.t1}; },
         [](E& e, const S& s) { e.duplicateTextOverlay(s.t1, 6); }},
        {"add a clip", [](const T& t) { return Ids{t.scene.a, t.scene.q1, t.scene.t1, t.scene.g1, t.K}; },
         [](E& e, const S&) { e.addClip(mediaSource(models::MediaKind::video, 2), std::nullopt, 25); }},
        {"split a clip", [](const T& t) { return Ids{t.scene.b, t.scene.q1, t.scene.t1, t.scene.g1}; },
         [](E& e, const S&) {
             e.clock.time.set(15);
             e.splitSelectedAtPlayhead();
         }},
        {"Alt-drag a clip", [](const T& t) { return Ids{t.scene.b, t.scene.q1, t.scene.t1, t.scene.g1, t.K}; },
         [](E& e, const S& s) { e.duplicateClip(s.a, 25, std::nullopt); }},
        {"Alt-drag a clip to a new row", [](const T& t) { return Ids{t.scene.b, t.scene.q1, t.scene.t1, t.scene.g1}; },
         [](E& e, const S& s) { e.duplicateClipToNewRow(s.b, 25, std::nullopt); }},
        {"extract audio", [](const T& t) { return Ids{t.scene.a, t.scene.q1, t.scene.t1, t.scene.g1}; },
         [](E& e, const S& s) { e.extractAudio(s.b); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        // The clipboard holds clip A for the paste.
        editor->select(scene.a, false);
        editor->copySelectedClips();
        choose(c.before(*this));
        const Ids before = present();
        c.operation(*editor, scene);
        const Ids made = minus(present(), before);
        ASSERT_FALSE(made.empty());
        EXPECT_EQ(selected(), made);
        EXPECT_EQ(editor->deleteSelectionCount(), static_cast<int>(made.size()));
        EXPECT_EQ(deleted(), made);
    }
}

// A merge over a selection of every kind and the keyframe. The clip's own
// sound reattached leaves nothing selected; a separately recorded sound
// leaves the picture it joined selected alone. Delete then removes exactly
// that.
TEST_F(ResultSelectionTest, AMergeLeavesOnlyItsResultSelected) {
    for (const bool ownSound : {true, false}) {
        SCOPED_TRACE(ownSound ? "the clip's own sound" : "a separately recorded sound");
        build();
        Uuid audio = scene.s;
        if (ownSound) {
            editor->extractAudio(scene.a);
            ASSERT_TRUE(editor->selectedClipID.get());
            audio = *editor->selectedClipID.get();
        } else {
            change([](EditorDocument& d) { d.tracks[3].clips[0].duration = 4; });  // as long as A
        }
        choose({scene.a, audio, scene.q1, scene.t1, scene.g1, K});
        ASSERT_TRUE(editor->canMergeSelection());
        editor->mergeSelected();
        ASSERT_FALSE(editor->errorMessage.get());
        ASSERT_FALSE(clipIDs().contains(audio)) << "the sound is merged";
        const Ids left = ownSound ? Ids{} : Ids{scene.a};
        EXPECT_EQ(selected(), left);
        EXPECT_EQ(editor->deleteSelectionCount(), static_cast<int>(left.size()));
        EXPECT_EQ(deleted(), left);
    }
}

struct WideningCase {
    const char* name;
    std::function<void(EditorViewModel&, const DragScene&)> widen;
    std::function<Ids(const ResultSelectionTest&)> shown;  // selected afterwards
    bool grouped = false;                                   // A and C are one group
};

// A keyframe selected (its clip alone, as a click on the keyframe leaves
// them), then the selection widened or toggled: the keyframe is no longer
// selected, so the count and Delete follow what is shown selected, not the
// keyframe alone.
TEST_F(ResultSelectionTest, WideningASelectedKeyframeDropsItSoDeleteRemovesWhatIsShown) {
    using T = ResultSelectionTest;
    using E = EditorViewModel;
    using S = DragScene;
    const auto everyClip = [](const T& t) { return Ids{t.scene.a, t.scene.b, t.scene.c, t.scene.p, t.scene.s}; };
    const std::vector<WideningCase> cases{
        {"Select All (Ctrl+A)", [](E& e, const S&) { e.selectAllOnTimeline(); }, everyClip},
        {"every clip", [](E& e, const S&) { e.selectAllClips(); }, everyClip},
        {"the caption list's Select all", [](E& e, const S&) { e.selectAllCaptions(); },
         [](const T& t) { return Ids{t.scene.a, t.scene.q1, t.scene.q2}; }},
        {"Ctrl on another clip", [](E& e, const S& s) { e.select(s.b, true); },
         [](const T& t) { return Ids{t.scene.a, t.scene.b}; }},
        {"Ctrl on the keyframe's own clip", [](E& e, const S& s) { e.select(s.a, true); },
         [](const T&) { return Ids{}; }},
        {"Ctrl on a cue", [](E& e, const S& s) { e.selectCaption(s.q1, true); },
         [](const T& t) { return Ids{t.scene.a, t.scene.q1}; }},
        {"Ctrl on a title", [](E& e, const S& s) { e.selectText(s.t1, true); },
         [](const T& t) { return Ids{t.scene.a, t.scene.t1}; }},
        {"Ctrl on a grade", [](E& e, const S& s) { e.selectFilter(s.g1, true); },
         [](const T& t) { return Ids{t.scene.a, t.scene.g1}; }},
        // As the clip's context menu does.
        {"widened to the clip's group", [](E& e, const S&) { e.expandSelectionToGroups(); },
         [](const T& t) { return Ids{t.scene.a, t.scene.c}; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        if (c.grouped)
            change([](EditorDocument& d) {
                const Uuid group = Uuid::random();
                d.tracks[0].clips[0].groupID = group;
                d.tracks[1].clips[0].groupID = group;
            });
        editor->selectKeyframe(scene.a, K);
        ASSERT_EQ(selected(), (Ids{scene.a, K}));
        c.widen(*editor, scene);
        const Ids shown = c.shown(*this);
        EXPECT_EQ(selected(), shown);
        EXPECT_EQ(editor->deleteSelectionCount(), static_cast<int>(shown.size()));
        EXPECT_EQ(deleted(), shown);
    }
}

}  // namespace
}  // namespace brim::editor::testing
