// A dry run of the editor's operations: what landing() says an operation
// would leave is what the same call then makes, and the dry run itself
// changes, records and announces nothing.
#include <functional>
#include <sstream>

#include "EditorFixture.h"

namespace brim::editor::testing {
namespace {

// The document as the timeline draws it: rows (name, kind) with their
// clips' names and spans, and the lane items' spans and lanes. Ids are left
// out: a copy gets a fresh one in each run.
std::string shape(const models::Document& d) {
    std::ostringstream out;
    for (const auto& r : d.tracks) {
        out << r.name << (r.kind == TrackKind::audio ? " (audio):" : ":");
        for (const auto& c : r.clips)
            out << " " << c.name << " " << c.timelineStart << "+" << c.duration << "@" << c.sourceStart;
        out << "\n";
    }
    for (const auto& o : d.textOverlays) out << "text " << o.text << " " << o.start << "-" << o.end << " lane " << o.lane << "\n";
    for (const auto& cue : d.captions) out << "cue " << cue.start << "-" << cue.end << "\n";
    for (const auto& f : d.filters) out << "grade " << f.timelineStart << "+" << f.duration << " lane " << f.lane << "\n";
    return out.str();
}

class LandingTest : public EditorTest {
public:
    using EditorTest::editor;
    DragScene scene;
    Uuid a, p, s, t1, g1;

    void build(bool ripple) {
        makeEditor();
        editor->rippleEnabled.set(ripple);
        scene = dragScene();
        a = scene.a, p = scene.p, s = scene.s, t1 = scene.t1, g1 = scene.g1;
        open(scene.rows);
        change([&](EditorDocument& d) {
            d.textOverlays = scene.texts;
            d.captions = scene.captions;
            d.filters = scene.grades;
        });
    }
};

TEST_F(LandingTest, AnOperationMakesWhatItsLandingShowedAndTheDryRunChangesNothing) {
    using Op = std::function<void(LandingTest&)>;
    const std::vector<std::pair<const char*, Op>> operations{
        {"move within the row", [](LandingTest& t) { t.editor->moveClipSwappingIfNeeded(t.a, 13); }},
        {"move to another row", [](LandingTest& t) { t.editor->moveClip(t.a, 1, t.editor->tracks.get()[1].id); }},
        {"move to a new row", [](LandingTest& t) { t.editor->moveClipToNewRow(t.p, 0, -1); }},
        {"copy on the row", [](LandingTest& t) { t.editor->duplicateClip(t.a, 7.5, std::nullopt); }},
        {"copy to a new row", [](LandingTest& t) { t.editor->duplicateClipToNewRow(t.a, 1, 5); }},
        {"trim pushing", [](LandingTest& t) { t.editor->trimClip(t.a, EditorViewModel::Edge::trailing, 8); }},
        {"group move",
         [](LandingTest& t) {
             t.editor->select(t.a, false);
             t.editor->select(t.s, true);
             t.editor->moveGroupedSelection(3);
         }},
        {"a library item",
         [](LandingTest& t) { t.editor->addClip(mediaSource(models::MediaKind::audio, 4), t.editor->tracks.get()[0].id, 4.4); }},
        {"text onto text", [](LandingTest& t) { t.editor->moveTextOverlay(t.t1, 2.5, std::nullopt); }},
        {"text to a new lane", [](LandingTest& t) { t.editor->moveTextOverlay(t.t1, 0, -1); }},
        {"grade to a new lane", [](LandingTest& t) { t.editor->moveFilter(t.g1, 1, 0, 1); }},
    };
    for (const bool ripple : {false, true})
        for (const auto& [name, op] : operations) {
            const Op& operation = op;  // a lambda may not capture a structured binding in clang 14
            SCOPED_TRACE(std::string(name) + (ripple ? ", ripple on" : ", ripple off"));
            build(ripple);
            const std::string before = shape(editor->document());
            const auto steps = editor->undoStack().size();
            const auto selection = editor->selectedClipIDs.get();
            int announced = 0, selectionsHeard = 0;
            auto heard = editor->objectWillChange.connect([&] { ++announced; });
            auto selections = editor->selectedClipIDs.subscribe([&](const auto&) { ++selectionsHeard; });

            const auto landed = editor->landing([&] { operation(*this); });
            ASSERT_TRUE(landed.has_value());
            EXPECT_EQ(shape(editor->document()), before);
            EXPECT_EQ(editor->undoStack().size(), steps);
            EXPECT_EQ(editor->selectedClipIDs.get(), selection);
            EXPECT_EQ(announced, 0);
            EXPECT_EQ(selectionsHeard, 0);
            EXPECT_NE(shape(*landed), before);

            heard.reset();
            operation(*this);
            EXPECT_EQ(shape(editor->document()), shape(*landed));
        }
}

TEST_F(LandingTest, NothingLandsWhenNoEditWouldBeMade) {
    build(false);
    // A selection alone, a refused trim, and a call during an edit.
    EXPECT_FALSE(editor->landing([&] { editor->select(a, false); }).has_value());
    EXPECT_FALSE(editor->selectedClipID.get().has_value());
    EXPECT_FALSE(editor->landing([&] { editor->trimClip(a, EditorViewModel::Edge::trailing, -10); }).has_value());
    editor->edit("", [&](EditorDocument&) {
        EXPECT_FALSE(editor->landing([&] { editor->moveClipSwappingIfNeeded(a, 5); }).has_value());
    });
    // A library item's waveform is asked for by the drop, not by its dry run.
    FakeWaveforms waveforms;
    editor->installWaveformSource(&waveforms);
    EXPECT_TRUE(editor->landing([&] { editor->addClip(mediaSource(models::MediaKind::audio, 4), std::nullopt, 1); })
                    .has_value());
    EXPECT_TRUE(waveforms.requests.empty());
    editor->addClip(mediaSource(models::MediaKind::audio, 4), std::nullopt, 1);
    EXPECT_EQ(waveforms.requests.size(), 1u);
    editor->installWaveformSource(nullptr);
}

}  // namespace
}  // namespace brim::editor::testing
