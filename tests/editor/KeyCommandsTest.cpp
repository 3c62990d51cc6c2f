/*
 * Checks the editor's key handling at two levels. keyAction maps a key, its modifiers and a
 * KeyContext to a KeyAction, and a table of cases checks it. The EditorTest cases press keys on a
 * live editor through handleKeyDown and check what each action does to the undo stacks, playback,
 * the selection and the full-screen preview. handleKeyDown returns true when it uses a key and
 * false when it passes it on. Its third argument marks a focused text field, and an optional
 * fourth marks a focused list.
 */
#include "EditorFixture.h"

namespace brim::editor::testing {
namespace {

// Modifier sets named for the table's rows; Qt reports the macOS Command key as ControlModifier,
// so cmd stands for Command.
constexpr auto none = Qt::NoModifier;
constexpr auto cmd = Qt::ControlModifier;
const Qt::KeyboardModifiers cmdShift = Qt::ControlModifier | Qt::ShiftModifier;
const Qt::KeyboardModifiers cmdAlt = Qt::ControlModifier | Qt::AltModifier;

// A context with the editor on screen and every other field at KeyContext's defaults, which the
// table's comment gives as nothing selected.
KeyContext editorShown() {
    KeyContext c;
    c.onHome = false;
    return c;
}

// Each context is copied from another and changes one or two flags, so a row isolates a single
// condition. For example, modal is everything plus modalPresented, so the modal rows show that the
// sheet alone turns undo and delete into passOn.
TEST(KeyAction, DecisionTable) {
    KeyContext home;  // the defaults: home screen, nothing selected
    KeyContext shown = editorShown();
    KeyContext withMedia = shown;
    withMedia.mediaItemSelected = true;
    KeyContext everything = shown;
    everything.timelineItemSelected = true;
    KeyContext modal = everything;
    modal.modalPresented = true;
    KeyContext typing = everything;
    typing.textInputFocused = true;
    KeyContext homeWithSelection = everything;
    homeWithSelection.onHome = true;
    homeWithSelection.mediaItemSelected = true;
    // A nonzero duration here means "home: F passes" is refused because of onHome, not because of
    // an empty timeline.
    homeWithSelection.duration = 5;
    KeyContext list = everything;  // a list has the keyboard
    list.listFocused = true;
    // Likewise, list has a duration, so its F row passes because the list has focus, not because
    // the timeline is empty.
    list.duration = 5;
    KeyContext filled = shown;  // something on the timeline
    // shown keeps the default duration, which the table treats as an empty timeline ("F with an
    // empty timeline passes"); even 0.5 seconds counts as something on it.
    filled.duration = 0.5;
    KeyContext typingFilled = filled;
    typingFilled.textInputFocused = true;
    KeyContext modalFilled = filled;
    modalFilled.modalPresented = true;

    // One row of the table; name is only used to label a failing row.
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        KeyContext context;
        KeyAction expected;
    };
    const std::vector<Case> cases = {
        {"cmd-Z undoes", Qt::Key_Z, cmd, shown, KeyAction::undo},
        {"cmd-option-Z undoes too", Qt::Key_Z, cmdAlt, shown, KeyAction::undo},
        {"cmd-shift-Z redoes", Qt::Key_Z, cmdShift, shown, KeyAction::redo},
        {"plain Z is typed", Qt::Key_Z, none, shown, KeyAction::passOn},
        {"cmd-Z at home undoes a library rename", Qt::Key_Z, cmd, home, KeyAction::undoLibraryRename},
        {"cmd-shift-Z at home is swallowed", Qt::Key_Z, cmdShift, home, KeyAction::swallow},
        {"cmd-W hides", Qt::Key_W, cmd, shown, KeyAction::hideApplication},
        {"cmd-W hides at home", Qt::Key_W, cmd, home, KeyAction::hideApplication},
        {"plain W passes", Qt::Key_W, none, shown, KeyAction::passOn},
        {"space plays", Qt::Key_Space, none, shown, KeyAction::togglePlay},
        {"shift-space plays", Qt::Key_Space, Qt::ShiftModifier, shown, KeyAction::togglePlay},
        {"space with a media item previews it", Qt::Key_Space, none, withMedia, KeyAction::toggleMediaPreview},
        {"delete removes the selection", Qt::Key_Backspace, none, everything, KeyAction::deleteSelection},
        {"forward delete: the same", Qt::Key_Delete, none, everything, KeyAction::deleteSelection},
        {"delete ignores the modifiers", Qt::Key_Delete, cmd, everything, KeyAction::deleteSelection},
        {"delete with nothing selected passes", Qt::Key_Backspace, none, shown, KeyAction::passOn},
        {"left steps back", Qt::Key_Left, none, shown, KeyAction::stepBack},
        {"shift-right steps forward", Qt::Key_Right, Qt::ShiftModifier, shown, KeyAction::stepForward},
        {"other keys pass", Qt::Key_A, cmd, shown, KeyAction::passOn},
        {"modal sheet: undo passes", Qt::Key_Z, cmd, modal, KeyAction::passOn},
        {"modal sheet: delete passes", Qt::Key_Delete, none, modal, KeyAction::passOn},
        {"text field: space passes", Qt::Key_Space, none, typing, KeyAction::passOn},
        {"text field: delete passes", Qt::Key_Backspace, none, typing, KeyAction::passOn},
        {"text field: arrows pass", Qt::Key_Left, none, typing, KeyAction::passOn},
        {"text field: cmd-Z passes", Qt::Key_Z, cmd, typing, KeyAction::passOn},
        {"home: space passes", Qt::Key_Space, none, homeWithSelection, KeyAction::passOn},
        {"home: delete passes", Qt::Key_Delete, none, homeWithSelection, KeyAction::passOn},
        {"home: backspace passes", Qt::Key_Backspace, none, homeWithSelection, KeyAction::passOn},
        {"home: left passes", Qt::Key_Left, none, homeWithSelection, KeyAction::passOn},
        {"home: right passes", Qt::Key_Right, none, homeWithSelection, KeyAction::passOn},
        {"F shows the full-screen preview", Qt::Key_F, none, filled, KeyAction::showFullscreenPreview},
        {"F with an empty timeline passes", Qt::Key_F, none, shown, KeyAction::passOn},
        {"shift-F passes", Qt::Key_F, Qt::ShiftModifier, filled, KeyAction::passOn},
        {"cmd-F passes", Qt::Key_F, cmd, filled, KeyAction::passOn},
        {"alt-F passes", Qt::Key_F, Qt::AltModifier, filled, KeyAction::passOn},
        {"text field: F is typed", Qt::Key_F, none, typingFilled, KeyAction::passOn},
        {"modal sheet: F passes", Qt::Key_F, none, modalFilled, KeyAction::passOn},
        {"home: F passes", Qt::Key_F, none, homeWithSelection, KeyAction::passOn},
        {"list: space passes", Qt::Key_Space, none, list, KeyAction::passOn},
        {"list: delete passes", Qt::Key_Delete, none, list, KeyAction::passOn},
        {"list: backspace passes", Qt::Key_Backspace, none, list, KeyAction::passOn},
        {"list: left passes", Qt::Key_Left, none, list, KeyAction::passOn},
        {"list: right passes", Qt::Key_Right, none, list, KeyAction::passOn},
        {"list: F passes", Qt::Key_F, none, list, KeyAction::passOn},
        {"list: cmd-Z still undoes", Qt::Key_Z, cmd, list, KeyAction::undo},
        {"list: cmd-shift-Z still redoes", Qt::Key_Z, cmdShift, list, KeyAction::redo},
        {"list: cmd-W still hides", Qt::Key_W, cmd, list, KeyAction::hideApplication},
    };
    // Streaming the name into the failure message identifies which row broke, since all rows share
    // one loop.
    for (const auto& c : cases) EXPECT_EQ(keyAction(c.key, c.modifiers, c.context), c.expected) << c.name;
}

TEST_F(EditorTest, CommandZUndoesAndCommandShiftZRedoesInTheEditor) {
    open({row(TrackKind::video, {footage(0, 2)})});
    // This undo snapshot holds the one-row document that cmd-Z brings back after the rows are
    // cleared.
    editor->pushUndo("");
    change([&](EditorDocument& d) { d.tracks = {}; });
    EXPECT_TRUE(editor->handleKeyDown(Qt::Key_Z, cmd, false));
    EXPECT_EQ(editor->tracks.get().size(), 1u);
    EXPECT_TRUE(editor->handleKeyDown(Qt::Key_Z, cmdShift, false));
    // Redo clears the rows again, so this proves the redo stack kept the cleared state.
    EXPECT_TRUE(editor->tracks.get().empty());
    // Empty stacks: still swallowed, nothing changes.
    EXPECT_TRUE(editor->handleKeyDown(Qt::Key_Z, cmdShift, false));
    EXPECT_TRUE(editor->tracks.get().empty());
}

// The key is returned unused, first for a sheet and then for a text field, and the one pushed step
// stays on the stack both times.
TEST_F(EditorTest, CommandZWithAModalSheetOrATextFieldLeavesTheUndoStack) {
    open({});
    editor->pushUndo("");
    editor->isModalPresented = true;
    EXPECT_FALSE(editor->handleKeyDown(Qt::Key_Z, cmd, false));
    editor->isModalPresented = false;
    // The third argument set to true marks a focused text field; the modal flag has already been
    // reset so that only the text field accounts for the pass.
    EXPECT_FALSE(editor->handleKeyDown(Qt::Key_Z, cmd, true));
    EXPECT_EQ(editor->undoStack().size(), 1u);
}

// No project is opened here, so the editor is at home. cmd-Z reaches the library rename undo
// counter and leaves the editor's own undo step in place.
TEST_F(EditorTest, CommandZOnTheHomeScreenUndoesTheLibraryRenameOnly) {
    editor->pushUndo("");
    EXPECT_TRUE(editor->handleKeyDown(Qt::Key_Z, cmd, false));
    EXPECT_EQ(documents.libraryUndos, 1);
    EXPECT_EQ(editor->undoStack().size(), 1u);
    // cmd-shift-Z at home is swallowed: it returns true but redoes nothing, so the counter stays
    // at 1.
    EXPECT_TRUE(editor->handleKeyDown(Qt::Key_Z, cmdShift, false));
    EXPECT_EQ(documents.libraryUndos, 1);
}

TEST_F(EditorTest, OnTheHomeScreenPlayDeleteAndArrowsLeaveTheClosedProjectAlone) {
    FakePlayer player;
    editor->installPlayer(&player);
    Clip clip = footage(0, 10);
    open({row(TrackKind::video, {clip})});
    editor->select(clip.id, false);
    editor->seek(5);
    // Leaving for home keeps the closed project's state, a selected clip with the playhead at 5,
    // so the checks below can show that none of it moved.
    editor->goHome();
    // The count is taken after setup, so only the key presses below are measured.
    const int plays = player.plays;

    EXPECT_FALSE(editor->handleKeyDown(Qt::Key_Space, none, false));
    EXPECT_FALSE(editor->handleKeyDown(Qt::Key_Delete, none, false));
    EXPECT_FALSE(editor->handleKeyDown(Qt::Key_Backspace, none, false));
    EXPECT_FALSE(editor->handleKeyDown(Qt::Key_Left, none, false));
    EXPECT_FALSE(editor->handleKeyDown(Qt::Key_Right, none, false));
    EXPECT_EQ(player.plays, plays);
    EXPECT_FALSE(editor->isPlaying.get());
    EXPECT_EQ(editor->clock.time.get(), 5);
    EXPECT_EQ(editor->tracks.get().at(0).clips.size(), 1u);
    EXPECT_EQ(editor->selectedClipID.get(), clip.id);
}

TEST_F(EditorTest, SpaceTogglesPlaybackOrTheMediaPreview) {
    FakePlayer player;
    editor->installPlayer(&player);
    open({row(TrackKind::video, {footage(0, 10)})});
    EXPECT_TRUE(editor->handleKeyDown(Qt::Key_Space, none, false));
    EXPECT_TRUE(editor->isPlaying.get());
    EXPECT_TRUE(editor->handleKeyDown(Qt::Key_Space, none, false));
    EXPECT_FALSE(editor->isPlaying.get());

    const Uuid item = Uuid::random();
    editor->selectedMediaID.set(item);
    // With a media item selected, space toggles that item's preview instead of playback, and
    // playback stays stopped.
    EXPECT_TRUE(editor->handleKeyDown(Qt::Key_Space, none, false));
    EXPECT_EQ(editor->previewMediaID.get(), item);
    EXPECT_FALSE(editor->isPlaying.get());
    EXPECT_TRUE(editor->handleKeyDown(Qt::Key_Space, none, false));
    // The second press closes the preview and also clears the media selection.
    EXPECT_FALSE(editor->previewMediaID.get());
    EXPECT_FALSE(editor->selectedMediaID.get());
}

TEST_F(EditorTest, ArrowsStepOneFrameAndPauseFirst) {
    FakePlayer player;
    editor->installPlayer(&player);
    open({row(TrackKind::video, {footage(0, 10)})});
    editor->seek(1);
    // Playback is started so the arrow's pause can be checked.
    editor->play();
    EXPECT_TRUE(editor->handleKeyDown(Qt::Key_Left, none, false));
    EXPECT_FALSE(editor->isPlaying.get());
    // One step is 1/30 second: 1 − 1/30 ≈ 0.9667. EXPECT_DOUBLE_EQ allows for the rounding in that
    // subtraction.
    EXPECT_DOUBLE_EQ(editor->clock.time.get(), 1 - 1.0 / 30);
    // A held Shift makes no difference, and stepping forward returns exactly to 1.
    EXPECT_TRUE(editor->handleKeyDown(Qt::Key_Right, Qt::ShiftModifier, false));
    EXPECT_DOUBLE_EQ(editor->clock.time.get(), 1);
}

// F is the full-screen button's shortcut: it opens the preview while the
// timeline has something on it, and is passed on otherwise.
TEST_F(EditorTest, FShowsTheFullScreenPreviewOnlyWithSomethingOnTheTimeline) {
    open({});
    EXPECT_FALSE(editor->handleKeyDown(Qt::Key_F, none, false));
    EXPECT_FALSE(editor->isPreviewFullscreen.get());
    open({row(TrackKind::video, {footage(0, 2)})});
    // One clip spanning 0 to 2 gives a timeline duration of 2, which is enough for F.
    EXPECT_EQ(editor->keyContext(false).duration, 2);
    // The fourth argument set to true marks a focused list.
    EXPECT_FALSE(editor->handleKeyDown(Qt::Key_F, none, false, true)) << "a list has the keyboard";
    EXPECT_FALSE(editor->handleKeyDown(Qt::Key_F, none, true)) << "a text field has the keyboard";
    EXPECT_FALSE(editor->isPreviewFullscreen.get());
    EXPECT_TRUE(editor->handleKeyDown(Qt::Key_F, none, false));
    EXPECT_TRUE(editor->isPreviewFullscreen.get());
    // F only opens the preview and never closes it, so a second press is still used and the
    // preview stays up.
    EXPECT_TRUE(editor->handleKeyDown(Qt::Key_F, none, false));  // already up: stays up
    EXPECT_TRUE(editor->isPreviewFullscreen.get());
    // Showing the full-screen preview is not an edit, so it pushes no undo step.
    EXPECT_TRUE(editor->undoStack().empty());
}

TEST_F(EditorTest, CommandWAsksTheWindowToHideTheApplication) {
    int hidden = 0;
    // The hider is a callback the window installs; counting its calls shows that cmd-W reaches it
    // exactly once.
    editor->setApplicationHider([&] { ++hidden; });
    EXPECT_TRUE(editor->handleKeyDown(Qt::Key_W, cmd, false));
    // Plain W is passed on and does not call the hider, so the count stays at 1.
    EXPECT_FALSE(editor->handleKeyDown(Qt::Key_W, none, false));
    EXPECT_EQ(hidden, 1);
}

}  // namespace
}  // namespace brim::editor::testing
