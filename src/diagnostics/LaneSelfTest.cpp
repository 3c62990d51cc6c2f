/*
 * Drives the shared EditorViewModel through timeline editing scenarios (image drops, head trims,
 * speed changes, keyframes and undo, JSON coding of speed, row acceptance, text and grade lanes,
 * row reordering and clips dragged to new rows) and records each expectation as an ok or FAIL line
 * through RuleLog. run calls the sections in a fixed order, toggling ripple and clearing captions,
 * text and grades between groups. Most sections seed the document afresh through edit with noUndo,
 * so the seeds are not undo steps, but newRows reads the rows rowMoves left. The overlap
 * predicates and seeders are public, and runIfRequested is the "--lanetest" entry that returns
 * RuleLog's status.
 */
#include "diagnostics/LaneSelfTest.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <locale>
#include <utility>

#include "editor/EditorViewModel.h"
#include "editor/RowRules.h"
#include "filters/FilterPreset.h"
#include "models/Clip.h"
#include "models/JsonCoding.h"
#include "models/JsonTree.h"
#include "models/JsonWriter.h"
#include "models/Track.h"
#include "models/Url.h"

namespace brim::diagnostics::LaneSelfTest {

using editor::EditorViewModel;
using models::Clip;
using models::Track;
using models::TrackKind;
using models::Uuid;
using Edge = EditorViewModel::Edge;

namespace {

// A clip with the defaults every seeded clip has; the caller sets the rest.
Clip laneClip(const std::string& path, TrackKind kind, const std::string& name, double start, double duration,
              double sourceDuration, bool isImage) {
    // Images get hasAudio false and footage gets it true; kind, timing and source length come from
    // the caller.
    Clip clip;
    clip.sourceURL = models::Url::fromFilePath(path);
    clip.kind = kind;
    clip.name = name;
    clip.timelineStart = start;
    clip.duration = duration;
    clip.sourceDuration = sourceDuration;
    clip.isImage = isImage;
    clip.hasAudio = !isImage;
    return clip;
}

Track laneRow(const std::string& name, TrackKind kind, std::vector<Clip> clips) {
    Track row;
    row.name = name;
    row.kind = kind;
    // The clips are handed to a CowList built from the moved vector.
    row.clips = models::CowList<Clip>(std::move(clips));
    return row;
}

void replaceRows(EditorViewModel& editor, std::vector<Track> rows) {
    // noUndo keeps the seed out of the undo history, so a later undo() reaches only the edits
    // under test.
    editor.edit(EditorViewModel::noUndo,
                [&](editor::EditorDocument& d) { d.tracks = models::Rows(std::move(rows)); });
}

// The clip `id` on row `row`, by value (the published rows change under it).
std::optional<Clip> laneClipOnRow(const EditorViewModel& editor, const Uuid& id, std::size_t row = 0) {
    // Searches one row only: a clip moved to another row, or a row index past the end, gives
    // nothing.
    const models::Rows& rows = editor.tracks.get();
    if (row >= rows.size()) return std::nullopt;
    for (const Clip& c : rows[row].clips)
        if (c.id == id) return c;
    return std::nullopt;
}

// The tolerance is strict: a difference equal to t fails.
bool within(double a, double b, double t) { return std::fabs(a - b) < t; }
// The source time the clip's last frame reaches: in at 5, duration 1.5 at 2× gives 5 + 1.5 × 2 =
// 8.
double sourceEndOf(const Clip& c) { return c.sourceStart + c.duration * c.speed; }

std::vector<Uuid> rowOrder(const EditorViewModel& editor) {
    std::vector<Uuid> ids;
    // Row ids in display order, compared whole by the row-move checks.
    for (const Track& row : editor.tracks.get()) ids.push_back(row.id);
    return ids;
}

// The rule log as the sections call it: check(ok, label).
class Checker {
public:
    // Holds a reference, so it must not outlive the RuleLog it wraps.
    explicit Checker(RuleLog& log) : log_(log) {}
    void operator()(bool ok, const std::string& label) { log_.check(ok, label); }

private:
    RuleLog& log_;
};

// Ripple is set directly on the property, not through edit, so it is no undo step.
void setRipple(EditorViewModel& editor, bool on) { editor.rippleEnabled.set(on); }

void clearCaptionsTextAndGrades(EditorViewModel& editor) {
    // Captions are cleared through an unrecorded edit, text and grades through the view model's
    // own calls.
    editor.edit(EditorViewModel::noUndo, [](editor::EditorDocument& d) { d.captions.clear(); });
    editor.clearAllText();
    editor.clearAllFilters();
}

// Section 1: image drops on one row.
void imageDrops(EditorViewModel& editor, Checker& check, bool ripple) {
    // Seeds image a at 0–2 and b at 3–5, then drops b at 1.0, onto a, and expects no overlap with
    // b left at a start above 0. Then a goes to 6.0, clear of b, and must stay past 5.5.
    const std::string s = ripple ? "on" : "off";
    setRipple(editor, ripple);
    const auto [a, b] = seedImageRow(editor);
    editor.moveClipSwappingIfNeeded(b, 1.0);
    check(noOverlaps(editor), "images don't overlap after a same-row drop (ripple " + s + ")");
    const auto bAfter = laneClipOnRow(editor, b);
    check(bAfter && bAfter->timelineStart > 0, "the dropped image kept a position of its own (ripple " + s + ")");
    editor.moveClipSwappingIfNeeded(a, 6.0);
    const auto aAfter = laneClipOnRow(editor, a);
    check(aAfter && aAfter->timelineStart > 5.5, "an image dropped into open space stays there (ripple " + s + ")");
    check(noOverlaps(editor), "images don't overlap after a drop into open space (ripple " + s + ")");
}

// Section 2: image head trims, ripple off.
void imageHeadTrims(EditorViewModel& editor, Checker& check) {
    setRipple(editor, false);
    // One image at 4–6. A leading trim of −1.5 gives start 2.5 and duration 3.5. A further −9
    // would reach −6.5: the start pins to 0 while the whole 9 s is still added, so duration is 3.5
    // + 9 = 12.5 and the end moves from 6 to 12.5.
    const Uuid c = seedSingleImage(editor, 4, 2);
    editor.trimClip(c, Edge::leading, -1.5);
    auto clip = laneClipOnRow(editor, c);
    check(clip && within(clip->timelineStart, 2.5, 0.001) && within(clip->duration, 3.5, 0.001),
          "an image's leading edge extends left (start 4\u21922.5, duration 2\u21923.5)");
    editor.trimClip(c, Edge::leading, -9.0);
    clip = laneClipOnRow(editor, c);
    check(clip && clip->timelineStart == 0 && within(clip->duration, 12.5, 0.001),
          "an image's head extended past the timeline start pins to 0 and keeps its length");
}

// Section 3: footage head trims and what rides along.
void footageHeadTrims(EditorViewModel& editor, Checker& check, bool ripple) {
    const std::string r = ripple ? "ripple on" : "ripple off";
    setRipple(editor, ripple);
    {
        // a sits at 0–3 with its in point at 5, so a −2 head trim has no room on the left: a stays
        // at 0 with duration 5 and in point 3, and everything after shifts right by 2 (b 3→5,
        // music 0→2, caption 1→3, grade 0→2, overlay 0→2), whether ripple is on or off.
        const auto [a, b, music] = seedHeadTrimProject(editor);
        editor.trimClip(a, Edge::leading, -2.0);
        const auto ca = laneClipOnRow(editor, a);
        check(ca && ca->timelineStart == 0 && within(ca->duration, 5, 0.001) && within(ca->sourceStart, 3, 0.001),
              "the head really extends: start 0, duration 3\u21925, in at 5\u21923 (" + r + ")");
        const auto cb = laneClipOnRow(editor, b);
        check(cb && within(cb->timelineStart, 5, 0.001), "the clip behind it is pushed right (" + r + ")");
        const auto cm = laneClipOnRow(editor, music, 1);
        check(cm && within(cm->timelineStart, 2, 0.001), "another row's clip moves with it (" + r + ")");
        const auto& captions = editor.captions.get();
        check(!captions.empty() && within(captions.front().start, 3, 0.001),
              "captions ride along, keeping their frames (" + r + ")");
        const auto& filters = editor.filters.get();
        check(!filters.empty() && within(filters.front().timelineStart, 2, 0.001),
              "filter segments ride along (" + r + ")");
        const auto& overlays = editor.textOverlays.get();
        check(!overlays.empty() && within(overlays.front().start, 2, 0.001), "text overlays ride along (" + r + ")");
        check(noOverlaps(editor), "nothing overlaps after the shift (" + r + ")");
    }
    {
        const auto [a, b, music] = seedHeadTrimProject(editor);
        // The in point is 5, so the extension can take only 5 of the 30 s: in point 0, duration 3
        // + 5 = 8.
        editor.trimClip(a, Edge::leading, -30.0);
        const auto ca = laneClipOnRow(editor, a);
        check(ca && ca->sourceStart == 0 && within(ca->duration, 8, 0.001),
              "a head extension stops at the start of the media (" + r + ")");
    }
    {
        const auto [a, b, music] = seedHeadTrimProject(editor);
        // b starts where a ends, so a −5 head trim with ripple off is blocked. Ripple is forced
        // off for this block and restored after it, so the block runs the same in both passes.
        setRipple(editor, false);
        const auto before = laneClipOnRow(editor, b);
        editor.trimClip(b, Edge::leading, -5.0);
        const auto after = laneClipOnRow(editor, b);
        // Also true when b is missing both times; the check compares only in point, start and
        // duration.
        const bool unchanged = (!before && !after) ||
                               (before && after && before->sourceStart == after->sourceStart &&
                                before->timelineStart == after->timelineStart && before->duration == after->duration);
        check(unchanged, "a blocked head trim leaves the clip alone rather than re-cutting it in place");
        const auto ca = laneClipOnRow(editor, a);
        check(ca && ca->timelineStart == 0, "\u2026and nothing slides right for it");
        setRipple(editor, ripple);
    }
}

// Section 4: speed on footage.
void speedOnFootage(EditorViewModel& editor, Checker& check, bool ripple) {
    const std::string r = ripple ? "ripple on" : "ripple off";
    setRipple(editor, ripple);
    const auto [a, b, music] = seedHeadTrimProject(editor);
    // a spans source 5–8 in 3 s. At 2× the duration is 1.5 and the source end stays 8. With ripple
    // on b follows to 1.5; with it off b stays at 3.
    editor.setClipSpeed(a, 2.0);
    auto ca = laneClipOnRow(editor, a);
    check(ca && within(ca->duration, 1.5, 1e-6) && within(ca->sourceStart, 5, 1e-6) &&
              within(sourceEndOf(*ca), 8, 1e-6),
          "2\u00d7 halves the timeline length and keeps the same frames (" + r + ")");
    auto cb = laneClipOnRow(editor, b);
    if (ripple)
        check(cb && within(cb->timelineStart, 1.5, 1e-6), "\u2026ripple closes the gap behind it");
    else
        check(cb && within(cb->timelineStart, 3, 1e-6), "\u2026free placement leaves the gap");
    // At 0.5× the same 3 s of source take 6 s of timeline, so b ends up at 6 in both passes:
    // pushed from 3 with ripple off, from 1.5 with it on.
    editor.setClipSpeed(a, 0.5);
    ca = laneClipOnRow(editor, a);
    check(ca && within(ca->duration, 6, 1e-6) && within(sourceEndOf(*ca), 8, 1e-6),
          "0.5\u00d7 doubles the length, still the same frames (" + r + ")");
    cb = laneClipOnRow(editor, b);
    check(cb && within(cb->timelineStart, 6, 1e-6) && noOverlaps(editor),
          "a clip that got longer pushes its follower along (" + r + ")");
    // The tail can only reach the media's end at 60: (60 − 5) / 0.5 = 110 s of timeline.
    editor.trimClip(a, Edge::trailing, 200);
    ca = laneClipOnRow(editor, a);
    check(ca && within(sourceEndOf(*ca), 60, 1e-6) && within(ca->duration, 110, 1e-6),
          "a tail extension at 0.5\u00d7 stops at the end of the media, at twice the length (" + r + ")");
    // The remaining 5 s of source before the in point take 10 s at 0.5×, so the duration becomes
    // 110 + 10 = 120 with the in point at 0.
    editor.trimClip(a, Edge::leading, -20);
    ca = laneClipOnRow(editor, a);
    check(ca && within(ca->sourceStart, 0, 1e-6) && within(ca->duration, 120, 1e-6),
          "a head extension at 0.5\u00d7 eats the 5 s of source in 10 s of timeline (" + r + ")");
    // Back to 2× the source 0–60 spans 30 s. The clip is selected before the split because
    // splitSelectedAtPlayhead acts on the selection; a split 10 s in puts the second piece's in
    // point at 10 × 2 = 20.
    editor.setClipSpeed(a, 2.0);
    editor.select(a, false);
    editor.seek(10.0);
    editor.splitSelectedAtPlayhead();
    std::vector<Clip> pieces;
    // Pieces are found by a's source file, read before the speed change; with a missing the list
    // stays empty, and the size test in the check short-circuits before pieces[1] is read.
    if (ca) {
        for (const Clip& c : editor.tracks.get()[0].clips)
            if (c.sourceURL == ca->sourceURL) pieces.push_back(c);
        std::stable_sort(pieces.begin(), pieces.end(),
                         [](const Clip& x, const Clip& y) { return x.timelineStart < y.timelineStart; });
    }
    check(pieces.size() == 2 && within(pieces[1].sourceStart, 20, 1e-6) && within(pieces[1].speed, 2, 1e-9),
          "a split at 2\u00d7 cuts the source at 2\u00d7 the timeline distance, both halves retimed (" + r + ")");
}

// Section 5: keyframes, undo and limits, ripple off.
void keyframesUndoAndLimits(EditorViewModel& editor, Checker& check) {
    setRipple(editor, false);
    {
        const auto [a, b, music] = seedHeadTrimProject(editor);
        // The keyframe is placed 2 s into a, at 1×. After 1.5× and then 4×, the frame it marks
        // sits at 2 / 4 = 0.5 s of timeline. A missing keyframe yields −1, which fails the check.
        editor.seek(2.0);
        editor.addKeyframeAtPlayhead(a);
        editor.setClipSpeed(a, 1.5);
        editor.setClipSpeed(a, 4.0);
        auto ca = laneClipOnRow(editor, a);
        const double keyTime = ca && !ca->keyframes.empty() ? ca->keyframes.front().time : -1;
        check(within(keyTime, 0.5, 1e-6), "keyframes ride with their frames (2 s \u2192 0.5 s at 4\u00d7)");
        // One undo is expected to bring back speed 1 and duration 3 after both speed calls.
        editor.undo();
        ca = laneClipOnRow(editor, a);
        check(ca && within(ca->speed, 1, 1e-9) && within(ca->duration, 3, 1e-6), "a speed drag undoes as one step");
        // 3 s of source at 20× gives 3 / 20 = 0.15 s.
        editor.setClipSpeed(a, 20);
        ca = laneClipOnRow(editor, a);
        check(ca && within(ca->speed, 20, 1e-9) && within(ca->duration, 0.15, 1e-6),
              "a typed 20\u00d7 goes past the slider's range");
        // With 3 s of source and a 0.1 s minimum, the highest allowed speed is 3 / 0.1 = 30, so
        // 1000 becomes 30.
        editor.setClipSpeed(a, 1000);
        ca = laneClipOnRow(editor, a);
        check(ca && within(ca->speed, 30, 1e-9) && within(ca->duration, 0.1, 1e-9),
              "speed never leaves a clip shorter than the minimum (3 s \u2192 30\u00d7 at most)");
    }
    {
        const auto [a, b, music] = seedHeadTrimProject(editor);
        // A +50 tail trim makes the source span 53 s (in at 5, media 60 s long), so the 0.1 s
        // minimum alone would allow 530×; the 100× ceiling therefore decides.
        editor.trimClip(a, Edge::trailing, 50);
        editor.setClipSpeed(a, 1000);
        const auto ca = laneClipOnRow(editor, a);
        check(ca && within(ca->speed, 100, 1e-9), "the ceiling is 100\u00d7");
    }
    // An image seeded at 0–2; its speed must stay 1 after the request for 2×.
    const Uuid c = seedSingleImage(editor, 0, 2);
    editor.setClipSpeed(c, 2.0);
    const auto cc = laneClipOnRow(editor, c);
    check(cc && cc->speed == 1, "an image can't be retimed");
}

// A clip through the project file's JSON coding and back.
Clip throughJson(const Clip& clip) {
    // Writes the clip with LineWriter and parses the text back; a parse failure is thrown as
    // DecodingError for the caller to catch.
    models::coding::LineWriter writer;
    clip.write(writer);
    const std::string text = writer.take();
    models::coding::JsonTree tree(text);
    if (!tree.ok()) throw models::DecodingError(tree.error());
    return Clip::fromJSON(tree.root());
}

// Section 6: speed and pitch mode in the clip's JSON coding.
void speedInTheProjectFile(Checker& check) {
    Clip fixture = laneClip("/tmp/x.mov", TrackKind::video, "x", 0, 2, 10, false);
    fixture.speed = 2.5;
    fixture.preservesPitch = false;
    // A throw fails under a separate label, so a broken coding is not reported as lost speed.
    try {
        const Clip back = throughJson(fixture);
        check(back.speed == 2.5 && !back.preservesPitch, "speed and pitch mode persist in the project file");
    } catch (const std::exception&) {
        check(false, "a retimed clip encodes and decodes");
    }
    bool legacyOk = false;
    try {
        // The legacy text has no speed and no pitch field; decoding must default them to 1 and
        // true. A parse failure or a throw leaves legacyOk false.
        const std::string legacy = R"({"sourceURL":"file:///tmp/x.mov","duration":2})";
        models::coding::JsonTree tree(legacy);
        if (tree.ok()) {
            const Clip back = Clip::fromJSON(tree.root());
            legacyOk = back.speed == 1 && back.preservesPitch;
        }
    } catch (const std::exception&) {
        legacyOk = false;
    }
    check(legacyOk, "a project saved before speed existed opens at 1\u00d7");
}

// Section 7: row acceptance.
void rowAcceptance(Checker& check) {
    // The image clip's 86400 s source length and the footage's /dev/null path matter only as model
    // values; accepts sees nothing but the clip and row data.
    const Track imageRow =
        laneRow("Images", TrackKind::video, {laneClip("/tmp/a.png", TrackKind::video, "a", 0, 2, 86400, true)});
    const Clip footage = laneClip("/dev/null", TrackKind::video, "v", 0, 2, 10, false);
    check(!editor::accepts(imageRow, footage), "a footage clip is refused by an image row");
}

// Section 8: text lanes.
void textLanes(EditorViewModel& editor, Checker& check) {
    editor.clearAllText();
    // Overlays are added at 0 and 5 with no lane given; the check expects them to share lane 0.
    const auto t1 = editor.addTextOverlay(0.0, std::nullopt);
    const auto t2 = editor.addTextOverlay(5.0, std::nullopt);
    check(editor.textLaneCount() == 1, "two text overlays that don't overlap share one lane");
    // Looks an overlay up by id and returns a copy, because each edit republishes the list.
    auto overlay = [&](const std::optional<Uuid>& id) -> std::optional<models::TextOverlay> {
        if (!id) return std::nullopt;
        for (const auto& o : editor.textOverlays.get())
            if (o.id == *id) return o;
        return std::nullopt;
    };
    // Moving t2 back by 4 puts it near t1 on the same lane; the check is only that no overlap
    // remains on any lane.
    if (t2) editor.moveTextOverlay(*t2, -4, std::nullopt);
    check(noTextOverlaps(editor), "text overlays don't overlap after a same-lane drop");
    const auto o1 = overlay(t1);
    const auto o2 = overlay(t2);
    // The shift is the gap between the two current starts, so t2 lands exactly at t1's start, this
    // time on lane 1.
    if (t2) editor.moveTextOverlay(*t2, (o1 ? o1->start : 0) - (o2 ? o2->start : 0), 1);
    check(editor.textLaneCount() == 2, "dragging a text overlay down opens a second lane");
    const auto n1 = overlay(t1);
    const auto n2 = overlay(t2);
    check(n1 && n2 && n1->start < n2->end && n2->start < n1->end,
          "overlays on separate lanes can share the same moment");
    check(noTextOverlaps(editor), "overlays on separate lanes aren't treated as an overlap");
    // After lane 0 is cleared, the survivors must all sit on lane 0 with a lane count of 1.
    editor.clearTextLane(0);
    bool allOnLaneZero = true;
    for (const auto& o : editor.textOverlays.get()) allOnLaneZero = allOnLaneZero && o.lane == 0;
    check(editor.textLaneCount() == 1 && allOnLaneZero, "deleting a lane closes the gap it left");
}

// Section 9: grade lanes.
void gradeLanes(EditorViewModel& editor, Checker& check) {
    editor.clearAllFilters();
    // Two full-length grades must open two lanes, and filtersAt(1) must list them lane 0 first.
    editor.addFilter("vivid", 1);
    editor.addFilter("moody", 1);
    check(editor.filterLaneCount() == 2, "a second full-length filter opens a second lane");
    const auto active = editor.filtersAt(1);
    check(active.size() == 2, "grades on separate lanes both apply");
    std::vector<int> lanes;
    for (const auto& f : active) lanes.push_back(f.lane);
    check(lanes == std::vector<int>{0, 1}, "the stack applies bottom lane first");
    const auto vivid = filters::FilterLibrary::preset("vivid");
    const auto moody = filters::FilterLibrary::preset("moody");
    // The expected preview length is vivid's filters at strength 1 plus moody's at 0.6; a missing
    // preset counts 0 and also fails the check through `vivid && moody`.
    const std::size_t vividCount = vivid ? vivid->makeFilters(1).size() : 0;
    const std::size_t moodyCount = moody ? moody->makeFilters(0.6).size() : 0;
    // Filters are shown through an unrecorded edit before the preview stack and key are read.
    editor.edit(EditorViewModel::noUndo, [](editor::EditorDocument& d) { d.filtersVisible = true; });
    check(vivid && moody && editor.previewFilterStack(1).size() == vividCount + moodyCount,
          "the preview chain concatenates both lanes' adjustments");
    // A key is expected at 1 s, where grades apply, and none at 30 s.
    check(editor.previewFilterKey(1).has_value() && !editor.previewFilterKey(30).has_value(),
          "the cheap per-tick key names a grade only where one is active");
    std::optional<Uuid> upper;
    for (const auto& f : editor.filters.get())
        if (f.lane == 1) {
            upper = f.id;
            break;
        }
    // The grade found on lane 1 is moved with moveFilter(*upper, 0, 0, 0). The checks that follow
    // expect the two grades to share a lane with no overlap, and only one of them applying at 1 s.
    if (upper) editor.moveFilter(*upper, 0, 0, 0);
    check(noFilterOverlaps(editor), "filter segments don't overlap once they share a lane");
    check(editor.filtersAt(1).size() == 1, "only one grade covers a moment once they share a lane");
}

// The row header's live drag: one undo step, one rebuild at the end.
void liveRowDrag(EditorViewModel& editor, const Uuid& row, const std::vector<int>& targets) {
    // The flag is cleared first, so only a step this drag pushed triggers the single duration
    // recompute and rebuild at the end.
    editor.rowReorderPushedUndo = false;
    for (int to : targets) editor.reorderRowLive(row, to);
    if (editor.rowReorderPushedUndo) {
        editor.rowReorderPushedUndo = false;
        editor.recomputeDuration();
        editor.scheduleRebuild();
    }
}

// Section 10: row moves and live row drags, ripple off.
void rowMoves(EditorViewModel& editor, Checker& check) {
    // Three rows, v1 and v2 video over a1 audio, each with one clip at 0–4.
    const auto [v1, v2, a1] = seedTwoVideoRows(editor);
    const std::vector<Uuid> start{v1, v2, a1};
    editor.moveTrackBy(v2, -1);
    check(rowOrder(editor) == std::vector<Uuid>{v2, v1, a1}, "a row dragged up restacks above the one over it");
    editor.moveTrackBy(v2, 1);
    check(rowOrder(editor) == start, "\u2026and back down again");
    // v2 sits directly above a1, so moving it down is refused and the order stays as it started.
    editor.moveTrackBy(v2, 1);
    check(rowOrder(editor) == start, "a video row stops at the audio block");
    check(!editor.canMoveTrack(v2, 1) && !editor.canMoveTrack(a1, -1),
          "the boundary moves are reported as unavailable");
    editor.moveTrackBy(v1, -1);
    check(rowOrder(editor) == start, "the top row has nowhere further up to go");
    // The targets 0, 1, 0 end with v2 at the top, and the single undo after it must bring back the
    // starting order.
    liveRowDrag(editor, v2, {0, 1, 0});
    check(rowOrder(editor) == std::vector<Uuid>{v2, v1, a1}, "a live drag leaves the rows where it dropped them");
    editor.undo();
    check(rowOrder(editor) == start, "the whole drag undoes in one step");
    // Target 2 is the audio row's place, so the order must not change.
    liveRowDrag(editor, v2, {2});
    check(rowOrder(editor) == start, "a live drag stops at the audio block too");
}

// Section 11: clips dragged to new rows, on the rows section 10 left.
void newRows(EditorViewModel& editor, Checker& check) {
    // Reads v2's clip from row 1 as section 10 left it. The reference goes stale once rows are
    // republished, but the id is copied first, and the lambdas below re-read the rows.
    const auto& rows = editor.tracks.get();
    const std::optional<Uuid> c =
        rows.size() > 1 && !rows[1].clips.empty() ? std::optional<Uuid>(rows[1].clips.front().id) : std::nullopt;
    auto rowOfC = [&] {
        const auto& now = editor.tracks.get();
        for (std::size_t i = 0; i < now.size(); ++i)
            if (c && !now[i].clips.empty() && now[i].clips.front().id == *c) return static_cast<int>(i);
        return -1;
    };
    auto firstAudioRow = [&]() -> std::optional<int> {
        const auto& now = editor.tracks.get();
        for (std::size_t i = 0; i < now.size(); ++i)
            if (now[i].kind == TrackKind::audio) return static_cast<int>(i);
        return std::nullopt;
    };
    // The target row index 0 is expected to insert a row above the top, giving four rows with c on
    // row 0.
    if (c) editor.moveClipToNewRow(*c, 0, 0);
    check(c && editor.tracks.get().size() == 4 && rowOfC() == 0,
          "a clip dragged above the top row gets a new row above it");
    if (c) editor.moveClipToNewRow(*c, 0, 3);
    int i = rowOfC();
    auto k = firstAudioRow();
    check(k && i >= 1 && i < *k, "a clip dragged down gets its new row below, still above the audio block");
    // Row 9 is past the audio block, so the new row must land directly above the first audio row
    // (i == k − 1), with an audio row still last. With no audio row, value_or(0) turns the
    // expectation into −1.
    if (c) editor.moveClipToNewRow(*c, 0, 9);
    i = rowOfC();
    k = firstAudioRow();
    const auto& last = editor.tracks.get();
    check(!last.empty() && last.back().kind == TrackKind::audio && i == k.value_or(0) - 1,
          "a new video row can't be created below the audio block");
}

// Up to 1e-6 of overlap is tolerated: an end at 3.0000005 against a start at 3 still counts as
// ordered.
bool ordered(double earlierEnd, double laterStart) { return !(earlierEnd > laterStart + 1e-6); }

}  // namespace

// Clips on different rows may overlap freely. After sorting by start, comparing neighbours
// suffices: if any clip overlaps a later one, it also overlaps the clip directly after it, since
// that one starts no later.
bool noOverlaps(const EditorViewModel& editor) {
    for (const Track& row : editor.tracks.get()) {
        std::vector<const Clip*> clips;
        for (const Clip& c : row.clips) clips.push_back(&c);
        std::stable_sort(clips.begin(), clips.end(),
                         [](const Clip* x, const Clip* y) { return x->timelineStart < y->timelineStart; });
        for (std::size_t i = 1; i < clips.size(); ++i)
            if (!ordered(clips[i - 1]->timelineStart + clips[i - 1]->duration, clips[i]->timelineStart)) return false;
    }
    return true;
}

bool noTextOverlaps(const EditorViewModel& editor) {
    // Only lanes 0 to textLaneCount − 1 are scanned; an overlay whose lane lies outside that range
    // is not examined.
    for (int lane = 0; lane < editor.textLaneCount(); ++lane) {
        std::vector<const models::TextOverlay*> items;
        for (const auto& o : editor.textOverlays.get())
            if (o.lane == lane) items.push_back(&o);
        std::stable_sort(items.begin(), items.end(), [](auto* x, auto* y) { return x->start < y->start; });
        for (std::size_t i = 1; i < items.size(); ++i)
            if (!ordered(items[i - 1]->end, items[i]->start)) return false;
    }
    return true;
}

bool noFilterOverlaps(const EditorViewModel& editor) {
    // The same neighbour test per grade lane, using start plus duration as the end.
    for (int lane = 0; lane < editor.filterLaneCount(); ++lane) {
        std::vector<const models::FilterClip*> items;
        for (const auto& f : editor.filters.get())
            if (f.lane == lane) items.push_back(&f);
        std::stable_sort(items.begin(), items.end(),
                         [](auto* x, auto* y) { return x->timelineStart < y->timelineStart; });
        for (std::size_t i = 1; i < items.size(); ++i)
            if (!ordered(items[i - 1]->timelineStart + items[i - 1]->duration, items[i]->timelineStart)) return false;
    }
    return true;
}

std::tuple<Uuid, Uuid> seedImageRow(EditorViewModel& editor) {
    // a at 0–2 and b at 3–5, both images. The ids are taken before the clips are moved into the
    // row.
    Clip a = laneClip("/tmp/a.png", TrackKind::video, "a", 0, 2, 86400, true);
    Clip b = laneClip("/tmp/b.png", TrackKind::video, "b", 3, 2, 86400, true);
    const std::tuple<Uuid, Uuid> ids{a.id, b.id};
    replaceRows(editor, {laneRow("Images", TrackKind::video, {std::move(a), std::move(b)})});
    return ids;
}

Uuid seedSingleImage(EditorViewModel& editor, double start, double duration) {
    // Replaces every row with a single image row holding one image at start–start+duration.
    Clip a = laneClip("/tmp/a.png", TrackKind::video, "a", start, duration, 86400, true);
    const Uuid id = a.id;
    replaceRows(editor, {laneRow("Images", TrackKind::video, {std::move(a)})});
    return id;
}

std::tuple<Uuid, Uuid, Uuid> seedHeadTrimProject(EditorViewModel& editor) {
    // Footage a at 0–3 with its in point at 5, b at 3–7, music on a second row at 0–7, all from 60
    // s sources. A caption at 1.0–1.4, a grade at 0–4 and a text overlay at 0–2 are written in the
    // same unrecorded edit, so section 3 can watch them shift.
    Clip a = laneClip("/tmp/a.mov", TrackKind::video, "a", 0, 3, 60, false);
    a.sourceStart = 5;
    Clip b = laneClip("/tmp/b.mov", TrackKind::video, "b", 3, 4, 60, false);
    Clip music = laneClip("/tmp/music.m4a", TrackKind::audio, "music", 0, 7, 60, false);
    const std::tuple<Uuid, Uuid, Uuid> ids{a.id, b.id, music.id};
    std::vector<Track> rows{laneRow("Video 1", TrackKind::video, {std::move(a), std::move(b)}),
                            laneRow("Audio 1", TrackKind::audio, {std::move(music)})};
    models::Caption cue;
    models::CaptionWord word;
    word.text = "hi";
    word.start = 1.0;
    word.end = 1.4;
    cue.words = {word};
    cue.start = 1.0;
    cue.end = 1.4;
    models::FilterClip grade;
    grade.presetID = "vivid";
    grade.timelineStart = 0;
    grade.duration = 4;
    grade.strength = 1;
    grade.lane = 0;
    models::TextOverlay overlay;
    overlay.start = 0;
    overlay.end = 2;
    editor.edit(EditorViewModel::noUndo, [&](editor::EditorDocument& d) {
        d.tracks = models::Rows(std::move(rows));
        d.captions = models::CowList<models::Caption>{cue};
        d.filters = models::CowList<models::FilterClip>{grade};
        d.textOverlays = models::CowList<models::TextOverlay>{overlay};
    });
    return ids;
}

std::tuple<Uuid, Uuid, Uuid> seedTwoVideoRows(EditorViewModel& editor) {
    // Each row gets one clip at 0–4 from a 60 s source named after the row; the returned ids are
    // those of the rows, not of the clips.
    auto row = [](const std::string& name, TrackKind kind) {
        return laneRow(name, kind, {laneClip("/tmp/" + name + ".mov", kind, name, 0, 4, 60, false)});
    };
    std::vector<Track> rows{row("v1", TrackKind::video), row("v2", TrackKind::video), row("a1", TrackKind::audio)};
    const std::tuple<Uuid, Uuid, Uuid> ids{rows[0].id, rows[1].id, rows[2].id};
    replaceRows(editor, std::move(rows));
    return ids;
}

int run(EditorViewModel& editor, std::ostream& out) {
    // Autosave is suppressed for the run and not restored afterwards.
    editor.suppressAutosave = true;
    RuleLog log(out);
    Checker check(log);
    for (bool ripple : {false, true}) imageDrops(editor, check, ripple);
    imageHeadTrims(editor, check);
    for (bool ripple : {false, true}) footageHeadTrims(editor, check, ripple);
    // Section 3 leaves captions, text and a grade behind, so they are cleared before the speed
    // sections seed the document again.
    clearCaptionsTextAndGrades(editor);
    for (bool ripple : {false, true}) speedOnFootage(editor, check, ripple);
    keyframesUndoAndLimits(editor, check);
    speedInTheProjectFile(check);
    clearCaptionsTextAndGrades(editor);
    rowAcceptance(check);
    textLanes(editor, check);
    gradeLanes(editor, check);
    editor.clearAllText();
    editor.clearAllFilters();
    setRipple(editor, false);
    // Ripple is forced off before the row moves, which run right after the lane sections; newRows
    // depends on the rows rowMoves leaves.
    rowMoves(editor, check);
    newRows(editor, check);

    editor.clearAllText();
    editor.clearAllFilters();
    // Rows, text and grades are emptied at the end, whatever the result.
    replaceRows(editor, {});

    return log.finish();
}

void RuleLog::check(bool ok, const std::string& label) {
    // Each failed label is kept in order for the summary line.
    out_ << (ok ? "[lanetest] ok   \u2014 " : "[lanetest] FAIL \u2014 ") << label << '\n';
    if (!ok) failed_.push_back(label);
}

int RuleLog::finish() {
    if (failed_.empty()) {
        out_ << "[lanetest] PASSED\n";
        // The flush makes the summary visible before the process exits with the returned status.
        out_.flush();
        return 0;
    }
    out_ << "[lanetest] FAILED (" << failed_.size() << "): ";
    for (std::size_t i = 0; i < failed_.size(); ++i) out_ << (i ? "; " : "") << failed_[i];
    out_ << '\n';
    out_.flush();
    return 1;
}

std::optional<int> runIfRequested(const std::vector<std::string>& args) {
    // Only an argument exactly equal to "--lanetest" selects the mode.
    if (std::find(args.begin(), args.end(), "--lanetest") == args.end()) return std::nullopt;
    // Numbers in the C locale, whatever the environment asks for.
    std::cout.imbue(std::locale::classic());
    return run(EditorViewModel::shared(), std::cout);
}

}  // namespace brim::diagnostics::LaneSelfTest
