// What a timeline drag draws while the pointer is still down is what its
// release leaves. For every drag of the table (clip moves, copies, trims,
// group moves, lane items, library drops), with ripple on and off, the last
// picture drawn before the release (every clip, chip and the drop's ghost
// where the canvas places them, and the rows' bands with their headers'
// names) equals the picture after it, on a real editor and panel.
#include <QApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>
#include <vector>

#include "editor/EditorFixture.h"
#include "media/MediaItem.h"
#include "platform/UserInterface.h"
#include "views/timeline/TimelinePanel.h"

namespace brim::views::timeline {
namespace {
namespace landing_test {  // apart from the names of the other gesture tests

using editor::testing::EditorTest;
using editor::testing::footage;
using editor::testing::image;
using editor::testing::row;
using editor::testing::sound;
using models::MediaKind;
using models::TrackKind;
using models::Uuid;
using Kind = TimelineCanvas::DrawnItem::Kind;

// Points per second for the whole test: every time given in seconds is multiplied by it, so
// inRow(0, 2) presses at x 120 and a drag of 13 * pps moves 780 points.
constexpr double pps = 60;
constexpr double rowStep = Metrics::videoRow + Metrics::rowGap;   // 72
constexpr double laneStep = Metrics::textRow + Metrics::rowGap;   // 32

// One drawn thing, rounded so that equal places compare equal.
struct Part {
    // An int rather than the drawn kind, so row headers can take -1, a value no drawn item uses.
    int kind;
    long long left, top, width, height;
    std::string label;
    // Ordered by kind, then top, then left, so the sorted picture groups each kind by its place;
    // the label is part of equality, so a ghost named wrongly fails the comparison.
    auto key() const { return std::tie(kind, top, left, width, height, label); }
    friend bool operator==(const Part& a, const Part& b) { return a.key() == b.key(); }
    friend bool operator<(const Part& a, const Part& b) { return a.key() < b.key(); }
    friend std::ostream& operator<<(std::ostream& out, const Part& p) {
        return out << "{" << p.kind << " " << p.label << " x " << p.left / 1000.0 << " y " << p.top / 1000.0 << " w "
                   << p.width / 1000.0 << " h " << p.height / 1000.0 << "}";
    }
};

// Rounds to thousandths of a point, so 24.7504 and 24.7496 both give 24750 and tiny float drift
// between the live and the landed layout compares equal.
long long milli(double v) { return std::llround(v * 1000); }

class LandingTest : public EditorTest {
public:
    using EditorTest::editor;
    // Given to the panel at construction, in build().
    platform::ScriptedUserInterface alerts;
    std::unique_ptr<TimelinePanel> panel;
    // Ids copied from dragScene() on every build; the group cases select and group by them.
    Uuid a, c, p, s;

    // The scene of every kind of clip and lane (dragScene()).
    void build(bool ripple) {
        // The old panel was built on the previous editor, so it goes before makeEditor() makes a
        // new one.
        panel.reset();
        makeEditor();
        // Set before the project opens, so the rows keep their gaps.
        editor->rippleEnabled.set(ripple);
        const auto scene = editor::testing::dragScene();
        a = scene.a, c = scene.c, p = scene.p, s = scene.s;
        open(scene.rows);
        // Texts, captions and grades are put in after open(), in one change.
        change([&](editor::EditorDocument& d) {
            d.textOverlays = scene.texts;
            d.captions = scene.captions;
            d.filters = scene.grades;
        });
        // The duration is recomputed after that change, and the playhead is then set to it.
        editor->recomputeDuration();
        editor->clock.time.set(editor->duration.get());
        panel = std::make_unique<TimelinePanel>(*editor, nullptr, alerts);
        panel->resize(1800, 700);
        // With the springs off, the column and the canvas are meant to take their places at once,
        // so the picture read just after a drag step is its final one.
        panel->column()->setSpringEnabled(false);
        panel->body()->canvas()->setSpringEnabled(false);
        panel->show();
        // Set after show(); every inRow/inText helper assumes this zoom.
        editor->pixelsPerSecond.set(pps);
        settle();
    }
    void TearDown() override {
        panel.reset();
        EditorTest::TearDown();
    }
    // Two passes of the event loop, so events posted while the first pass runs are handled too.
    void settle() {
        QApplication::processEvents();
        QApplication::processEvents();
    }

    TimelineCanvas& canvas() const { return *panel->body()->canvas(); }
    TimelineInteraction& gestures() const { return panel->body()->interaction(); }
    // Rebuilt from the editor on each call, so the bands follow rows that a landed drag added or
    // removed.
    TimelineGeometry g() const { return TimelineGeometry::of(*editor); }
    // 50 points down lands in a row's lower part, below the fade handles at its top; the lane
    // helpers press 13 points down, the middle of a 26-point lane.
    QPointF inRow(int k, double seconds, double down = 50) const { return {seconds * pps, g().row(k).top + down}; }
    QPointF inText(int lane, double seconds) const { return {seconds * pps, g().textLane(lane).top + 13}; }
    QPointF inCaptions(double seconds) const { return {seconds * pps, g().captionLane()->top + 13}; }
    QPointF inGrades(int lane, double seconds) const { return {seconds * pps, g().filterLane(lane).top + 13}; }

    // Everything drawn, with the rows' headers (their names at their bands'
    // tops, the one a drag would add included). A ghost counts as the clip
    // it stands for, named `ghostName`.
    std::vector<Part> picture(const std::string& ghostName = {}) {
        // Settles first, so repaints and layout from the last gesture step are in place before
        // reading.
        settle();
        std::vector<Part> out;
        for (const auto& item : canvas().drawnItems()) {
            // A ghost is stored as a clip carrying ghostName, so the drop's ghost equals the clip
            // that lands in its place.
            const bool ghost = item.kind == Kind::ghost;
            out.push_back({static_cast<int>(ghost ? Kind::clip : item.kind), milli(item.rect.left()),
                           milli(item.rect.top()), milli(item.rect.width()), milli(item.rect.height()),
                           ghost ? ghostName : item.label.toStdString()});
        }
        // Header y is in the column's scrolled frame; adding scrollY makes the band top
        // independent of the scroll.
        const double scrollY = panel->column()->scrollY();
        // Headers carry kind -1 with left and width 0, so only their top, height and name count.
        for (auto* header : panel->column()->rowHeaders())
            out.push_back({-1, 0, milli(header->y() + scrollY), 0, milli(header->height()), header->accessibleName().toStdString()});
        // Rows a drag would add, listed by the column, count the same as real headers; after the
        // release they should show up as real headers.
        for (const auto& pending : panel->column()->pendingRows())
            out.push_back({-1, 0, milli(pending.top), 0, milli(pending.height), pending.name.toStdString()});
        // Sorted, so the order in which things are drawn or listed does not matter, only what is
        // drawn and where.
        std::sort(out.begin(), out.end());
        return out;
    }

    // Press, drag in steps, and compare the last picture before the release
    // with the picture after it; the drag must have drawn a change.
    void expectLandsAsDrawn(QPointF from, QPointF by, Qt::KeyboardModifiers keys = Qt::NoModifier) {
        // Taken before the press, to check that the drag drew a change at all.
        const auto before = picture();
        gestures().press(from, keys);
        // Four moves to a quarter, half, three quarters and all of `by`: for 13 * pps that is x
        // +195, +390, +585, +780.
        for (int i = 1; i <= 4; ++i) gestures().drag(from + by * (i / 4.0), keys);
        const auto drawn = picture();
        EXPECT_NE(drawn, before) << "the drag drew nothing";
        // Released at the last drag point, so the landing sees the same position as the last drawn
        // frame.
        gestures().release(from + by, keys);
        EXPECT_EQ(picture(), drawn);
    }
};

struct DragCase {
    const char* name;
    std::function<void(LandingTest&)> run;
};

TEST_F(LandingTest, EveryDragLandsWhereItWasDrawn) {
    using L = LandingTest;
    // Horizontal offsets are seconds times pps; vertical ones count whole rows (rowStep) or lanes
    // (laneStep).
    const std::vector<DragCase> cases{
        // A onto B's span: the push puts it after B; ripple re-orders the row.
        {"same-row push", [](L& t) { t.expectLandsAsDrawn(t.inRow(0, 2), {13 * pps, 0}); }},
        {"to another row", [](L& t) { t.expectLandsAsDrawn(t.inRow(0, 2), {1 * pps, rowStep}); }},
        {"to a new row above the first", [](L& t) { t.expectLandsAsDrawn(t.inRow(1, 1.5), {0.5 * pps, -2 * rowStep}); }},
        {"still above the first row", [](L& t) { t.expectLandsAsDrawn(t.inRow(2, 3.5), {0, -3 * rowStep}); }},
        {"footage onto the audio row", [](L& t) { t.expectLandsAsDrawn(t.inRow(0, 2), {0, 3 * rowStep}); }},
        {"footage onto the image row", [](L& t) { t.expectLandsAsDrawn(t.inRow(0, 2), {0, 2 * rowStep}); }},
        {"Option copy on its row", [](L& t) { t.expectLandsAsDrawn(t.inRow(0, 2), {7.5 * pps, 0}, Qt::AltModifier); }},
        {"Option copy to another row", [](L& t) { t.expectLandsAsDrawn(t.inRow(0, 2), {0.5 * pps, rowStep}, Qt::AltModifier); }},
        {"Option copy to a new row", [](L& t) { t.expectLandsAsDrawn(t.inRow(0, 2), {0, 3 * rowStep}, Qt::AltModifier); }},
        {"trailing trim pushes", [](L& t) { t.expectLandsAsDrawn(t.inRow(0, 3.95), {8 * pps, 0}); }},
        {"leading trim of a still", [](L& t) { t.expectLandsAsDrawn(t.inRow(2, 2.05), {-1.5 * pps, 0}); }},
        {"group of video and audio",
         [](L& t) {
             // The second select passes true and adds s, so a and s move together.
             t.editor->select(t.a, false);
             t.editor->select(t.s, true);
             t.expectLandsAsDrawn(t.inRow(0, 2), {2.5 * pps, 2 * rowStep});
         }},
        {"grouped clip dragged unselected",
         [](L& t) {
             t.editor->select(t.c, false);
             t.editor->select(t.s, true);
             // Grouped and then deselected, so the press at row 1, 1.5 s lands on an unselected
             // group member.
             t.editor->groupSelection();
             t.editor->deselectAll();
             t.expectLandsAsDrawn(t.inRow(1, 1.5), {4 * pps, 0});
         }},
        {"text onto text", [](L& t) { t.expectLandsAsDrawn(t.inText(0, 1), {2.5 * pps, 0}); }},
        {"text to a new lane below", [](L& t) { t.expectLandsAsDrawn(t.inText(0, 1), {0.5 * pps, laneStep}); }},
        {"text to a new lane above", [](L& t) { t.expectLandsAsDrawn(t.inText(0, 4), {-0.5 * pps, -laneStep}); }},
        {"Option copy of text", [](L& t) { t.expectLandsAsDrawn(t.inText(0, 1), {1 * pps, laneStep}, Qt::AltModifier); }},
        {"text trim onto text", [](L& t) { t.expectLandsAsDrawn(t.inText(0, 1.98), {2 * pps, 0}); }},
        {"cue onto cue", [](L& t) { t.expectLandsAsDrawn(t.inCaptions(0.5), {1.2 * pps, 0}); }},
        {"Option copy of a cue", [](L& t) { t.expectLandsAsDrawn(t.inCaptions(0.5), {0.8 * pps, 0}, Qt::AltModifier); }},
        {"cue trim", [](L& t) { t.expectLandsAsDrawn(t.inCaptions(0.98), {1 * pps, 0}); }},
        {"grade onto grade", [](L& t) { t.expectLandsAsDrawn(t.inGrades(0, 1), {2.5 * pps, 0}); }},
        {"grade to a new lane", [](L& t) { t.expectLandsAsDrawn(t.inGrades(0, 4), {0, laneStep}); }},
    };
    // Every case runs with ripple off and on, each on a freshly built scene, so no landing carries
    // over to the next case.
    for (const bool ripple : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (ripple ? ", ripple on" : ", ripple off"));
            build(ripple);
            c.run(*this);
            // The panel goes before the next build replaces the editor.
            panel.reset();
        }
}

TEST_F(LandingTest, EveryLibraryDropLandsWhereItsGhostWas) {
    struct Drop {
        MediaKind kind;
        int row;  // -1: below the rows
        double at;
    };
    // Each kind is dropped over rows and below them; the image over row 2 goes in at 1 s rather
    // than 6 s.
    const std::vector<Drop> drops{
        {MediaKind::video, 0, 6}, {MediaKind::video, 2, 6}, {MediaKind::video, 3, 6}, {MediaKind::video, -1, 6},
        {MediaKind::audio, 0, 4.4}, {MediaKind::audio, 3, 4.4}, {MediaKind::audio, -1, 4.4},
        {MediaKind::image, 0, 6}, {MediaKind::image, 2, 1}, {MediaKind::image, 3, 6}, {MediaKind::image, -1, 6},
    };
    for (const bool ripple : {false, true})
        for (const auto& d : drops) {
            SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(d.kind) << " over row " << d.row
                                            << (ripple ? ", ripple on" : ", ripple off"));
            build(ripple);
            // A 4-second, 1080 by 1920, 30 fps item; the last flag is false only for images.
            const auto item = std::make_shared<media::MediaItem>("/media/drop.mov", d.kind, 4.0,
                                                                 media::PixelSize{1080, 1920}, 30.0f,
                                                                 d.kind != MediaKind::image);
            // Added to the document's media so the drop helper can find it by its id.
            change([&](editor::EditorDocument& doc) { doc.mediaItems.push_back(item); });
            settle();
            auto& drops = panel->body()->drops();
            // 30 points below a row's top, or 20 below the spot where a new row would start.
            const double y = d.row >= 0 ? g().row(d.row).top + 30 : g().newRowTop() + 20;
            const QPointF point(d.at * pps, y);
            const auto before = picture();
            // A first hover 30 points to the left, so the second hover is a move that the ghost
            // has to follow.
            drops.hover(item->id(), point - QPointF(30, 0), canvas().editorGeometry());
            drops.hover(item->id(), point, canvas().editorGeometry());
            // The ghost is named "drop", so the landed clip has to carry that label for the two
            // pictures to be equal.
            const auto drawn = picture("drop");
            EXPECT_NE(drawn, before);
            // The drop must be accepted before the picture is compared with the ghost's.
            EXPECT_TRUE(drops.drop(item->id(), point, canvas().editorGeometry()));
            EXPECT_EQ(picture(), drawn);
            panel.reset();
        }
}

}  // namespace landing_test
}  // namespace
}  // namespace brim::views::timeline
