// The operations the panels and the preview call: what each records for undo,
// what it publishes and asks of the preview, what it refuses; the caption
// style's and the grade lanes' locks; the media library's selection; and
// the project file's bounds applied to every edit.
#include <functional>
#include <optional>
#include <string>

#include "EditorFixture.h"
#include "editor/LaneRules.h"
#include "editor/TextOverlayEdits.h"
#include "media/MediaItem.h"
#include "models/ProjectFile.h"

namespace brim::editor::testing {
namespace {

using models::AspectRatio;
using models::MediaKind;
using models::PlatformOverlay;

// Encodes the project file with its id and both dates cleared, so two snapshots are equal exactly
// when the saved content is; tests compare them to prove that a refused edit changed nothing.
std::string savedBytes(const EditorViewModel& editor) {
    auto file = editor.projectFile();
    file.id = Uuid{};
    file.createdAt = models::Date{};
    file.modifiedAt = models::Date{};
    return models::ProjectStore::encode(file);
}

// Builds a transcript word timed in seconds; the four words in SetUp are made with it.
models::CaptionWord spokenWord(const std::string& text, double start, double end) {
    models::CaptionWord w;
    w.text = text;
    w.start = start;
    w.end = end;
    return w;
}

// A library item at "/media/<name>.mov" with a 64×112 pixel size; the 5 and the final true come
// back as the media source's duration and audio flag in TimelineSourcesAndTheMediaSourceOfAnItem.
std::shared_ptr<media::MediaItem> libraryTake(const std::string& name, MediaKind kind = MediaKind::video) {
    return std::make_shared<media::MediaItem>("/media/" + name + ".mov", kind, 5, media::PixelSize{64, 112}, 30.f,
                                              true);
}

class ViewOperationsTest : public EditorTest {
protected:
    // Both items go into the document's library in SetUp, and the media selection tests select,
    // preview and remove them by id.
    std::shared_ptr<media::MediaItem> first = libraryTake("first");
    std::shared_ptr<media::MediaItem> second = libraryTake("second");

    // A project with a clip, a transcript grouped into two cues, a text
    // overlay, a grade segment and two library items.
    void SetUp() override {
        // The project opens with one video row holding one clip, which rowAt(0) returns until a
        // test inserts a row in front of it.
        EditorTest::SetUp();
        open({row(TrackKind::video, {footage(0, 6, "first")})});
        change([&](EditorDocument& d) {
            // "four" starts 1.1 s after "three" ends, and the grouping treats that pause as a
            // break: three words per group give the cues "one two three" (0.5–1.9) and "four".
            d.captionWords = std::vector{spokenWord("one", 0.5, 0.9), spokenWord("two", 1.0, 1.4), spokenWord("three", 1.5, 1.9),
                                         spokenWord("four", 3.0, 3.4)};
            d.style.wordsPerGroup = 3;
            d.mediaItems = {first, second};
            models::TextOverlay overlay;
            overlay.start = 1;
            overlay.end = 3;
            d.textOverlays.push_back(overlay);
            models::FilterClip segment;
            // One grade segment from 0 to 4 s, read through segment(); the lock tests move and
            // trim it.
            segment.presetID = "mono";
            segment.timelineStart = 0;
            segment.duration = 4;
            d.filters.push_back(segment);
        });
        // The cues are built from the words here; advancing 5 s afterwards keeps the tests' first
        // edits from merging with anything that SetUp did, since the tests show that steps less
        // than 0.7 s apart merge.
        editor->regroupCaptions(false);
        scheduler.advance(5);
        // Resets the rebuild count so that each test, and each table case, counts only the
        // rebuilds it caused itself.
        playback = FakePlayback{};
    }

    // Reads the published captions with no bounds check, so a test must know that cue i exists.
    const models::Caption& cue(std::size_t i) const { return editor->captions.get()[i]; }
    const models::FilterClip& segment() const { return editor->filters.get()[0]; }
};

// One row per operation: the undo step it records (key) or none, whether it
// asks the preview for a rebuild, and what it published.
TEST_F(ViewOperationsTest, EachOperationRecordsItsUndoKeyPublishesAndAsksThePreviewAsItsCallerNeeds) {
    // An undoKey of nullopt means no step is expected, while "" is a real key (setAspect) that
    // must appear on the pushed step.
    struct Case {
        const char* name;
        std::function<void(EditorViewModel&)> act;
        std::optional<std::string> undoKey;  // nothing: no undo step
        bool rebuild;
        std::function<bool(const EditorViewModel&)> published;
    };
    // Copies the current style, applies the tweak and sends the result through setCaptionStyle,
    // the only path by which the panels change the style.
    auto styled = [](auto tweak) {
        return [tweak](EditorViewModel& e) {
            auto s = e.style.get();
            tweak(s);
            e.setCaptionStyle(s);
        };
    };
    // Only setAspect expects a rebuild, and only the aspect, cue timing and regroup rows expect an
    // undo step; the style, visibility, lock, platform and thumbnail setters publish without one.
    const Case cases[] = {
        {"setCaptionStyle", styled([](models::CaptionStyle& s) { s.fontSize = 120; }), std::nullopt, false,
         [](const EditorViewModel& e) { return e.style.get().fontSize == 120; }},
        {"setTextVisible", [](EditorViewModel& e) { e.setTextVisible(false); }, std::nullopt, false,
         [](const EditorViewModel& e) { return !e.textVisible.get(); }},
        {"setCaptionsVisible", [](EditorViewModel& e) { e.setCaptionsVisible(false); }, std::nullopt, false,
         [](const EditorViewModel& e) { return !e.captionsVisible.get(); }},
        {"setFiltersVisible", [](EditorViewModel& e) { e.setFiltersVisible(false); }, std::nullopt, false,
         [](const EditorViewModel& e) { return !e.filtersVisible.get(); }},
        {"setFiltersLocked", [](EditorViewModel& e) { e.setFiltersLocked(true); }, std::nullopt, false,
         [](const EditorViewModel& e) { return e.filtersLocked.get(); }},
        {"setAspect", [](EditorViewModel& e) { e.setAspect(AspectRatio::square); }, "", true,
         [](const EditorViewModel& e) { return e.aspect.get() == AspectRatio::square; }},
        {"setPlatform", [](EditorViewModel& e) { e.setPlatform(PlatformOverlay::reels); }, std::nullopt, false,
         [](const EditorViewModel& e) { return e.platform.get() == PlatformOverlay::reels; }},
        {"setThumbnail",
         [](EditorViewModel& e) {
             auto t = e.thumbnail.get();
             t.enabled = true;
             t.frameTime = 2.5;
             e.setThumbnail(t);
         },
         std::nullopt, false, [](const EditorViewModel& e) { return e.thumbnail.get().frameTime == 2.5; }},
        {"setCaptionStart", [](EditorViewModel& e) { e.setCaptionStart(e.captions.get()[0].id, 0.3); }, "capedit",
         false, [](const EditorViewModel& e) { return e.captions.get()[0].start == 0.3; }},
        {"setCaptionEnd", [](EditorViewModel& e) { e.setCaptionEnd(e.captions.get()[0].id, 2.5); }, "capedit", false,
         [](const EditorViewModel& e) { return e.captions.get()[0].end == 2.5; }},
        {"setWordsPerGroup", [](EditorViewModel& e) { e.setWordsPerGroup(1); }, "regroup", false,
         [](const EditorViewModel& e) { return e.style.get().wordsPerGroup == 1 && e.captions.get().size() == 4; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Calls SetUp again so that each case starts from a freshly opened project and counts none
        // of the steps or rebuilds from the case before it.
        SetUp();
        const auto steps = editor->undoStack().size();
        const auto lastPush = editor->lastPush();
        c.act(*editor);
        EXPECT_TRUE(c.published(*editor));
        if (c.undoKey) {
            EXPECT_EQ(editor->undoStack().size(), steps + 1);
            ASSERT_TRUE(editor->lastPush().has_value());
            EXPECT_EQ(editor->lastPush()->key, *c.undoKey);
        } else {
            EXPECT_EQ(editor->undoStack().size(), steps);
            // When no step is recorded, lastPush must also keep its earlier presence, so a push
            // that was then dropped from the stack is caught as well.
            EXPECT_EQ(editor->lastPush().has_value(), lastPush.has_value());
        }
        // Advances the clock so that any rebuild waiting on the scheduler has run before the count
        // is read.
        scheduler.advance(1);
        EXPECT_EQ(playback.rebuilds > 0, c.rebuild);
        expectInvariants(*editor, c.name);
    }
}

TEST_F(ViewOperationsTest, TheCaptionStyleIsSavedAsTheDefaultOfNewProjects) {
    auto style = editor->style.get();
    style.locked = true;
    style.fontName = "Impact";
    editor->setCaptionStyle(style);
    // The whole style is compared, lock and font included, so every field must survive the trip
    // through settings.
    EXPECT_EQ(models::CaptionStyle::savedDefault(settings), style);
}

TEST_F(ViewOperationsTest, AnAspectOtherThanVerticalDropsThePlatformGuideInTheSameStepAndUndoRestoresBoth) {
    editor->setPlatform(PlatformOverlay::tiktok);
    // Landscape resets the TikTok guide to none in the same edit, which is why the single undo
    // below brings both back.
    editor->setAspect(AspectRatio::landscape);
    EXPECT_EQ(editor->platform.get(), PlatformOverlay::none);
    // No guide on a canvas that is not vertical.
    editor->setPlatform(PlatformOverlay::shorts);
    EXPECT_EQ(editor->platform.get(), PlatformOverlay::none);
    // A single undo restores both the vertical aspect and the guide, which shows that they were
    // one step.
    editor->undo();
    EXPECT_EQ(editor->aspect.get(), AspectRatio::vertical);
    EXPECT_EQ(editor->platform.get(), PlatformOverlay::tiktok);
    // Two aspect choices in quick succession are two steps ("" never merges).
    const auto steps = editor->undoStack().size();
    editor->setAspect(AspectRatio::square);
    editor->setAspect(AspectRatio::landscape);
    EXPECT_EQ(editor->undoStack().size(), steps + 2);
}

TEST_F(ViewOperationsTest, CueSteppersKeepTheCueAtLeastAFifthOfASecondFromZeroOnAndMergeWithTextEdits) {
    const Uuid id = cue(0).id;  // 0.5 ... 1.9 with three words
    const auto words = cue(0).words;
    const auto steps = editor->undoStack().size();
    // -0.4 is clamped up to 0.
    editor->setCaptionStart(id, -0.4);
    EXPECT_EQ(cue(0).start, 0);
    // 5 is past the end, so the start becomes 1.9 − 0.2 = 1.7.
    editor->setCaptionStart(id, 5);
    EXPECT_DOUBLE_EQ(cue(0).start, cue(0).end - 0.2);
    // An end of 0 would fall before the start, so the end becomes 1.7 + 0.2 = 1.9.
    editor->setCaptionEnd(id, 0);
    EXPECT_DOUBLE_EQ(cue(0).end, cue(0).start + 0.2);
    EXPECT_EQ(cue(0).words, words) << "the words stay where they are";
    // The text edit comes 0.3 s later, inside the 0.7 s window, so it joins the same undo step as
    // the timing changes.
    scheduler.advance(0.3);
    editor->editCaptionText(id, "new words here");
    EXPECT_EQ(editor->undoStack().size(), steps + 1) << "steps and text edits within 0.7 s are one step";
    // One undo reverses all three timing steps and the text edit together.
    editor->undo();
    EXPECT_EQ(cue(0).start, 0.5);
    EXPECT_EQ(cue(0).words, words);
    // An unknown cue, or a number that is not finite: no step.
    editor->setCaptionEnd(Uuid::random(), 3);
    editor->setCaptionStart(id, std::nan(""));
    EXPECT_EQ(editor->undoStack().size(), steps);
}

TEST_F(ViewOperationsTest, TheWordsStepperRegroupsAsOneStepAndIsRefusedWithoutATranscript) {
    const auto steps = editor->undoStack().size();
    editor->setWordsPerGroup(1);
    editor->setWordsPerGroup(2);
    // With two words per group and the pause still acting as a break, the cues are "one two",
    // "three" and "four".
    EXPECT_EQ(editor->captions.get().size(), 3u) << "one two | three | four (after a pause)";
    // 40 is clamped to the stepper's top value of 6.
    editor->setWordsPerGroup(40);  // the stepper's range ends at 6
    EXPECT_EQ(editor->style.get().wordsPerGroup, 6);
    // No time passes between the three calls, so they merge into one "regroup" step.
    EXPECT_EQ(editor->undoStack().size(), steps + 1) << "steps within 0.7 s merge";
    editor->undo();
    // Undo restores three words per group and the two cues that go with it.
    EXPECT_EQ(editor->style.get().wordsPerGroup, 3);
    EXPECT_EQ(editor->captions.get().size(), 2u);

    change([](EditorDocument& d) { d.captionWords.clear(); });
    const std::string before = savedBytes(*editor);
    // With no transcript the stepper does nothing at all; not even the saved words-per-group value
    // changes.
    editor->setWordsPerGroup(1);
    EXPECT_EQ(savedBytes(*editor), before) << "no transcript: the cues stay";
}

TEST_F(ViewOperationsTest, TheCaptionStylesLockRefusesCueMovesTrimsTimingStepsAndTextEdits) {
    auto style = editor->style.get();
    style.locked = true;
    // setCaptionStyle records no step, so the depth taken after it is the baseline for the six
    // refused edits.
    editor->setCaptionStyle(style);
    const std::string before = savedBytes(*editor);
    const auto steps = editor->undoStack().size();
    const Uuid id = cue(0).id;
    // Moving, trimming either edge, both timing steppers and the text edit are each expected to be
    // refused while the style is locked.
    editor->moveCaption(id, 2);
    editor->trimCaption(id, EditorViewModel::Edge::trailing, 1, 0);
    editor->trimCaption(id, EditorViewModel::Edge::leading, -0.3, 0);
    editor->setCaptionStart(id, 0.1);
    editor->setCaptionEnd(id, 3);
    editor->editCaptionText(id, "changed");
    EXPECT_EQ(savedBytes(*editor), before);
    EXPECT_EQ(editor->undoStack().size(), steps);

    style.locked = false;
    editor->setCaptionStyle(style);
    // moveCaption shifts cue 0, which starts at 0.5, by 2 s to 2.5 once the lock is off.
    editor->moveCaption(id, 2);
    EXPECT_EQ(cue(0).start, 2.5) << "unlocked, the cue moves";
}

TEST_F(ViewOperationsTest, LockedGradeLanesRefuseSegmentMovesAndTrims) {
    editor->setFiltersLocked(true);
    const std::string before = savedBytes(*editor);
    const auto steps = editor->undoStack().size();
    // The move and both trims must leave the saved bytes and the undo depth unchanged while the
    // grade lanes are locked.
    editor->moveFilter(segment().id, 2, 0);
    editor->trimFilter(segment().id, EditorViewModel::Edge::trailing, -1, 0);
    editor->trimFilter(segment().id, EditorViewModel::Edge::leading, 1, 0);
    EXPECT_EQ(savedBytes(*editor), before);
    EXPECT_EQ(editor->undoStack().size(), steps);
    editor->setFiltersLocked(false);
    // Once unlocked, the same move takes the segment's start from 0 to 2.
    editor->moveFilter(segment().id, 2, 0);
    EXPECT_EQ(segment().timelineStart, 2);
}

TEST_F(ViewOperationsTest, AGroupMoveLeavesLockedItemsWhereTheyAre) {
    // A clip on an unlocked row and one on a locked row, a cue, the overlay
    // (locked), and the segment, all selected.
    change([](EditorDocument& d) {
        // Inserting the locked row at the front shifts the fixture's clip to rowAt(1).
        auto locked = row(TrackKind::video, {footage(0, 2, "held")}, "Held");
        locked.locked = true;
        d.tracks.insert(d.tracks.cbegin(), locked);
        d.textOverlays[0].locked = true;
    });
    // The caption style and the grade lanes are both locked, so the cue and the segment are also
    // locked items inside the selection.
    auto style = editor->style.get();
    style.locked = true;
    editor->setCaptionStyle(style);
    editor->setFiltersLocked(true);
    editor->selectAllClips();
    editor->selectCaption(cue(0).id, true);
    editor->selectText(editor->textOverlays.get()[0].id, true);
    // The grade segment is selected by setting the published id directly.
    editor->selectedFilterID.set(segment().id);
    const double cueStart = cue(0).start;
    const double overlayStart = editor->textOverlays.get()[0].start;

    // Of everything selected, only the clip on the unlocked row moves by 3 s, from 0 to 3.
    editor->moveGroupedSelection(3);
    EXPECT_EQ(rowAt(0).clips[0].timelineStart, 0) << "a clip on a locked row stays";
    EXPECT_EQ(rowAt(1).clips[0].timelineStart, 3) << "a clip on an unlocked row moves";
    EXPECT_EQ(cue(0).start, cueStart);
    EXPECT_EQ(editor->textOverlays.get()[0].start, overlayStart);
    EXPECT_EQ(segment().timelineStart, 0);

    // The earliest item that moves is what stops a move left at 0.
    editor->moveGroupedSelection(-10);
    EXPECT_EQ(rowAt(1).clips[0].timelineStart, 0);
}

TEST_F(ViewOperationsTest, MediaSelectionFollowsTheLibraryThroughRemovalUndoAndOpening) {
    int installs = 0, removals = 0;
    // Counts how many click-outside monitors are installed, and returns the remover that counts
    // removals.
    editor->installMediaDeselectMonitor = [&] {
        ++installs;
        return std::function<void()>([&] { ++removals; });
    };
    editor->selectMedia(first->id());
    editor->toggleMediaPreview();
    EXPECT_EQ(editor->previewMediaID.get(), first->id());
    // Reselecting the item that is already previewed keeps its preview open.
    editor->selectMedia(first->id());
    EXPECT_EQ(editor->previewMediaID.get(), first->id()) << "selecting the previewed item leaves its preview open";
    editor->selectMedia(second->id());
    EXPECT_EQ(editor->selectedMediaID.get(), second->id());
    EXPECT_EQ(editor->previewMediaID.get(), std::nullopt) << "selecting another item closes the preview";
    // A random id matches no library item, so the selection stays on the second item.
    editor->selectMedia(Uuid::random());
    EXPECT_EQ(editor->selectedMediaID.get(), second->id()) << "an id of no library item is ignored";
    // The monitor is installed once for the whole selection, not again each time a different item
    // is selected.
    EXPECT_EQ(installs, 1) << "one click-outside monitor at a time";

    // Removal ends the selection and the preview of the item.
    editor->toggleMediaPreview();
    // Removing the selected, previewed item clears both and removes the monitor.
    editor->removeMedia(second->id());
    EXPECT_EQ(editor->selectedMediaID.get(), std::nullopt);
    EXPECT_EQ(editor->previewMediaID.get(), std::nullopt);
    EXPECT_EQ(removals, 1);

    // Undo of the step that brought an item into the library.
    editor->edit("", [&](EditorDocument& d) { d.mediaItems.push_back(libraryTake("third")); });
    editor->selectMedia(editor->mediaItems.get().back()->id());
    editor->toggleMediaPreview();
    editor->undo();
    EXPECT_EQ(editor->selectedMediaID.get(), std::nullopt);
    EXPECT_EQ(editor->previewMediaID.get(), std::nullopt);

    // Opening another project: its library is not this one.
    editor->selectMedia(first->id());
    // Opening an empty project clears the selection, and the matching counts show that every
    // monitor installed was removed.
    openStored(models::ProjectFile{});
    EXPECT_EQ(editor->selectedMediaID.get(), std::nullopt);
    EXPECT_EQ(installs, removals);
}

TEST_F(ViewOperationsTest, TimelineSourcesAndTheMediaSourceOfAnItem) {
    // The timeline's source set starts with only the fixture clip's file.
    EXPECT_EQ(editor->timelineSourceURLs(), std::set{models::Url::fromFilePath("/media/first.mov")});
    const auto source = MediaSource::from(*second);
    EXPECT_EQ(source.url, models::Url::fromFilePath("/media/second.mov"));
    EXPECT_EQ(source.kind, MediaKind::video);
    EXPECT_EQ(source.duration, 5);
    EXPECT_TRUE(source.hasAudio);
    // Adding a clip of the second item at 1 s succeeds and brings its file into the source set.
    EXPECT_TRUE(editor->addClip(source, std::nullopt, 1));
    EXPECT_EQ(editor->timelineSourceURLs().size(), 2u);
}

// The edits the project file would not keep whole (models/Bounds.h): each is
// refused with nothing changed, the selection included, and no undo step.
TEST_F(ViewOperationsTest, EditsThatTheProjectFileWouldNotKeepAreRefusedWhole) {
    const Uuid clip = rowAt(0).clips[0].id;
    // A clip is selected first so that each case can show the selection survives the refusal.
    editor->select(clip, false);
    const struct {
        const char* name;
        std::function<void(EditorViewModel&)> act;
    } cases[] = {
        {"a scale of 2e7", [&](EditorViewModel& e) { e.setClipTransform(clip, 2e7, std::nullopt, std::nullopt, std::nullopt); }},
        {"a clip moved to 2e7 s", [&](EditorViewModel& e) { e.moveClip(clip, 2e7, std::nullopt); }},
        {"an overlay at x = 2e7",
         [](EditorViewModel& e) {
             // An x position of 2e7 goes through withTextOverlay under the "textdrag" key; the
             // whole edit is expected to be refused.
             e.withTextOverlay(e.textOverlays.get()[0].id, "textdrag", [](models::TextOverlay& o) { o.positionX = 2e7; });
         }},
        {"media of length 0", [](EditorViewModel& e) { EXPECT_FALSE(e.addClip(mediaSource(MediaKind::video, 0), std::nullopt, 0)); }},
        {"media longer than the bound",
         [](EditorViewModel& e) { EXPECT_FALSE(e.addClip(mediaSource(MediaKind::audio, 2e7), std::nullopt, 0)); }},
        {"a clip added at 2e7 s",
         [](EditorViewModel& e) { EXPECT_FALSE(e.addClip(mediaSource(MediaKind::video, 2), std::nullopt, 2e7)); }},
        {"a cue duplicated by 1e308", [](EditorViewModel& e) { e.duplicateCaption(e.captions.get()[0].id, 1e308); }},
        {"a group moved past the bound", [](EditorViewModel& e) { e.moveGroupedSelection(2e7); }},
        {"a cue's end at 1e308", [](EditorViewModel& e) { e.setCaptionEnd(e.captions.get()[0].id, 1e308); }},
        {"a karaoke lead of 2e7",
         [](EditorViewModel& e) {
             auto s = e.style.get();
             s.karaokeLead = 2e7;
             e.setCaptionStyle(s);
         }},
        {"a font size that is not a number",
         [](EditorViewModel& e) {
             auto s = e.style.get();
             s.fontSize = std::nan("");
             e.setCaptionStyle(s);
         }},
        {"a cover frame at 3e7 s",
         [](EditorViewModel& e) {
             auto t = e.thumbnail.get();
             t.frameTime = 3e7;
             e.setThumbnail(t);
         }},
    };
    // Unlike the first table, SetUp is not rerun here, so each case starts from what the cases
    // before it left, which is only the untouched project if they were all refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = savedBytes(*editor);
        const auto steps = editor->undoStack().size();
        const auto selected = editor->selectedClipIDs.get();
        const auto hadUnsaved = editor->hasUnsavedChanges.get();
        c.act(*editor);
        EXPECT_EQ(savedBytes(*editor), before);
        EXPECT_EQ(editor->undoStack().size(), steps);
        EXPECT_EQ(editor->selectedClipIDs.get(), selected);
        // A refusal must not mark the project as changed either.
        EXPECT_EQ(editor->hasUnsavedChanges.get(), hadUnsaved);
    }
}

}  // namespace
}  // namespace brim::editor::testing
