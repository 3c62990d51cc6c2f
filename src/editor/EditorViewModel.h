#pragma once
// The one editor state object: the open project's state, the selection, the
// playhead, the undo history, the save state, panel requests and the state
// of running jobs. Every view reads it and every edit of the open project is
// one of its methods. Main thread only; it needs no window and no event loop
// (time and delays come from the Scheduler it is given).
//
// Published properties (Published<T>) announce every assignment through
// objectWillChange before the value is stored; autosave waits 0.6 s after the
// last such announcement. The plain members change silently. The playhead is
// its own object (clock) and never announces through objectWillChange.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QImage>

#include "audio/LoudnessLevelling.h"
#include "editor/ClipRules.h"
#include "editor/EditorServices.h"
#include "editor/KeyCommands.h"
#include "editor/Published.h"
#include "editor/Snapping.h"
#include "filters/FilterChain.h"
#include "filters/GradeImage.h"
#include "media/FileIdentity.h"
#include "models/AspectRatio.h"
#include "models/Caption.h"
#include "models/CaptionStyle.h"
#include "models/Clip.h"
#include "models/Date.h"
#include "models/Document.h"
#include "models/FilterClip.h"
#include "models/MediaKind.h"
#include "models/TextOverlay.h"
#include "models/ThumbnailSpec.h"
#include "models/Track.h"
#include "models/Url.h"
#include "models/Uuid.h"
#include "platform/JobRunner.h"
#include "platform/Scheduler.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"

namespace brim::media {
class MediaItem;
}

namespace brim::editor {

// A media-library item, shared by reference: the library, undo steps and
// jobs hold the same object.
using MediaItemRef = std::shared_ptr<media::MediaItem>;

// What a new clip takes from a media-library item.
struct MediaSource {
    models::Url url;
    models::MediaKind kind = models::MediaKind::video;
    double duration = 0;  // seconds; an image's default still length
    bool hasAudio = false;

    // The source of a clip of `item`: its file, kind, length and sound.
    static MediaSource from(const media::MediaItem& item);
};

// The playhead: one published time in seconds. Moving it notifies only its
// own subscribers, never the editor's objectWillChange.
class Playhead {
public:
    Published<double> time{nullptr, 0.0};
};

// The document part of the editor state: the project's content and the
// media library's items (shared references, so a step restores which items
// the library lists, not the items' own state). Every edit changes one of
// these in a transaction (EditorViewModel::edit); an undo step is a copy,
// which shares every row, clip and cue the later edits left alone.
struct EditorDocument : models::Document {
    std::vector<MediaItemRef> mediaItems;
};
// One undo step. It restores the project's content and the media items; the
// thumbnail settings and the grade lanes' visibility and lock stay as they
// are (they are not undone).
using EditorSnapshot = EditorDocument;

// What the editor is built on. Construction reads the settings (ripple mode,
// recent projects, default caption style) and touches nothing else global.
struct EditorEnvironment {
    platform::Scheduler& scheduler;
    platform::SettingsStore& settings;
};

// How the recent-projects setting stores one project: its plain path, or its
// percent-encoded file URL when the path is not UTF-8; and back.
std::string recentSettingEntry(const models::Url& document);
models::Url recentFromSettingEntry(const std::string& entry);

class EditorViewModel {
public:
    enum class SaveState { saved, saving, error };
    // The edge of a span (a clip, a grade segment, a text overlay, a caption
    // cue) that a trim moves.
    enum class Edge { leading, trailing };

    struct LastPush {
        std::string key;
        double time = 0;  // scheduler seconds
    };
    struct ClipboardEntry {
        models::Clip clip;
        int trackIndex = 0;
    };
    struct LibraryRename {
        models::Url url;
        std::string previousName;
    };

    static constexpr double undoMergeWindow = 0.7;  // seconds
    static constexpr std::size_t undoLimit = 80;
    static constexpr double autosaveDelay = 0.6;
    static constexpr double rebuildDelay = 0.12;
    static constexpr double meterDelay = 0.4;
    static constexpr double retimeCheckDelay = 0.6;
    static constexpr double playerObserverInterval = 0.1;
    static constexpr double frameStep = 1.0 / 30;

    explicit EditorViewModel(EditorEnvironment environment);
    ~EditorViewModel();
    EditorViewModel(const EditorViewModel&) = delete;
    EditorViewModel& operator=(const EditorViewModel&) = delete;

    // The application's instance: built on first use with the Qt scheduler
    // and the user's settings, never destroyed.
    static EditorViewModel& shared();

    // Announced before every assignment of any published property; once for
    // a whole edit transaction.
    WillChange objectWillChange;

    // ---- Document state: read here, changed through the operations (every
    // one of which is an edit transaction), never assigned from outside.
    ReadOnlyPublished<std::vector<MediaItemRef>> mediaItems{&objectWillChange};
    ReadOnlyPublished<models::Rows> tracks{&objectWillChange};
    ReadOnlyPublished<models::CowList<models::CaptionWord>> captionWords{&objectWillChange};
    ReadOnlyPublished<models::CowList<models::Caption>> captions{&objectWillChange};
    ReadOnlyPublished<models::CowList<models::FilterClip>> filters{&objectWillChange};
    ReadOnlyPublished<bool> filtersVisible{&objectWillChange, true};
    ReadOnlyPublished<bool> filtersLocked{&objectWillChange, false};
    Published<std::optional<std::string>> previewFilterID{&objectWillChange};
    ReadOnlyPublished<models::ThumbnailSpec> thumbnail{&objectWillChange};
    ReadOnlyPublished<models::CowList<models::TextOverlay>> textOverlays{&objectWillChange};
    ReadOnlyPublished<bool> textVisible{&objectWillChange, true};

    // ---- Editing flags and the rest of the document
    Published<bool> hasUnsavedChanges{&objectWillChange, false};
    // Every assignment is written to the settings; switching it on closes
    // every gap (one undo step).
    Published<bool> rippleEnabled{&objectWillChange, false};
    // Every change after construction is saved as the default caption style
    // of new projects.
    ReadOnlyPublished<models::CaptionStyle> style{&objectWillChange};
    ReadOnlyPublished<bool> captionsVisible{&objectWillChange, true};
    ReadOnlyPublished<models::AspectRatio> aspect{&objectWillChange, models::AspectRatio::vertical};
    ReadOnlyPublished<models::PlatformOverlay> platform{&objectWillChange, models::PlatformOverlay::none};
    ReadOnlyPublished<double> loudnessTargetLUFS{&objectWillChange, -14};
    ReadOnlyPublished<std::map<models::Uuid, double>> clipLevelDB{&objectWillChange};  // dB per levelled clip
    // What each level was measured on, where known (models::Document).
    ReadOnlyPublished<std::map<models::Uuid, models::LevelBasis>> clipLevelBasis{&objectWillChange};

    // ---- Selection and panel requests
    Published<std::optional<models::Uuid>> selectedClipID{&objectWillChange};
    Published<std::set<models::Uuid>> selectedClipIDs{&objectWillChange};
    Published<std::optional<models::Uuid>> selectedCaptionID{&objectWillChange};
    Published<std::optional<models::Uuid>> selectedFilterID{&objectWillChange};
    Published<std::set<models::Uuid>> selectedCaptionIDs{&objectWillChange};
    Published<std::set<models::Uuid>> selectedTextIDs{&objectWillChange};
    Published<std::optional<models::Uuid>> selectedTextID{&objectWillChange};
    Published<std::optional<models::Uuid>> selectedKeyframeID{&objectWillChange};
    Published<int> inspectorRequestToken{&objectWillChange, 0};
    // Raised (+= 1) to ask the editor window for a panel or sheet; the
    // window acts on each change while the editor is shown, never for a
    // value raised on the home screen.
    Published<int> captionsRequestToken{&objectWillChange, 0};
    Published<int> thumbnailRequestToken{&objectWillChange, 0};
    Published<int> showFilterLibraryRequestToken{&objectWillChange, 0};
    Published<int> exportRequestToken{&objectWillChange, 0};
    // The preview fills the window; set and cleared by the preview.
    Published<bool> isPreviewFullscreen{&objectWillChange, false};

    // ---- Playback
    Playhead clock;
    Published<bool> isPlaying{&objectWillChange, false};
    ReadOnlyPublished<double> duration{&objectWillChange, 0};
    Published<double> pixelsPerSecond{&objectWillChange, 60};

    // ---- Open project and project library
    Published<std::optional<models::Url>> currentProjectURL{&objectWillChange};
    ReadOnlyPublished<std::string> projectName{&objectWillChange, "Untitled"};
    std::optional<models::Uuid> currentProjectID;
    std::optional<models::Date> currentProjectCreatedAt;
    Published<bool> onHome{&objectWillChange, true};
    Published<SaveState> saveState{&objectWillChange, SaveState::saved};
    bool suppressAutosave = false;
    // A launch-time demonstration changed the open project ("--adjust ...
    // --speed"): no save path writes it, not the autosave, a flush, going
    // home or quitting. Creating or opening a project clears it.
    bool demonstrationUnsaved = false;
    Published<std::vector<models::Url>> recentProjects{&objectWillChange};  // newest first, at most 12
    std::vector<LibraryRename> libraryRenameUndo;  // latest last
    // Bumped by every library rename and its undo: the home screen reloads
    // its list when it changes.
    Published<int> libraryVersion{&objectWillChange, 0};
    // The last open found media missing at its stored paths.
    bool lastOpenNeededRelink = false;
    // Asks the application to show and raise its window (after a project is
    // created or opened); installed by the application.
    std::function<void()> shouldShowWindow;

    // ---- Media-library selection
    Published<std::optional<models::Uuid>> selectedMediaID{&objectWillChange};
    Published<std::optional<models::Uuid>> previewMediaID{&objectWillChange};
    // Removes the media library's click-outside monitor; set by the panel
    // that installs one.
    std::function<void()> mediaDeselectMonitor;

    // ---- Player and editing machinery
    std::map<models::Url, std::shared_ptr<const std::vector<float>>> waveformCache;
    bool seekBusy = false;
    bool isModalPresented = false;
    std::set<models::Url> waveformsInFlight;
    std::vector<ClipboardEntry> clipboard;
    std::optional<double> pendingSeek;

    // ---- Preview revisions, retime proxies, stills and image previews
    int stillRevision = 0;

    // ---- Neighbours (not owned; each may be left out)
    void installPlayer(PreviewPlayer* player);
    PreviewPlayer* player() const { return player_; }
    void installPlaybackService(PlaybackService* service) { playback_ = service; }
    void installDocumentService(DocumentService* service) { documents_ = service; }
    void installWaveformSource(WaveformSource* source) { waveforms_ = source; }
    void installTranscriptionService(TranscriptionService* service) { transcription_ = service; }
    void installMediaJobs(MediaJobsService* jobs) { mediaJobs_ = jobs; }
    // Hides the application (Command-W); installed by the window.
    void setApplicationHider(std::function<void()> hide) { hideApplication_ = std::move(hide); }

    platform::Scheduler& scheduler() const { return scheduler_; }
    platform::SettingsStore& settings() const { return settings_; }

    // ---- The document and its one edit transaction
    // The document part of the state as one value. Cheap: it shares every
    // list with the published properties. Workers get one of these by value.
    EditorDocument document() const;
    // The open project in its stored form, dated now; the media paths are
    // those of the clips' sources and of the media library's items.
    models::ProjectFile projectFile() const;

    // Use as undoKey of an edit that records no undo step.
    static constexpr std::nullopt_t noUndo = std::nullopt;
    // The one way the document changes. In this order: records the undo step
    // (`undoKey` as pushUndo takes it; noUndo records none); runs `change`
    // on a copy of the document; publishes every property that changed, once,
    // with objectWillChange announced once for the whole edit; prunes every
    // selection to items that still exist; recomputes the duration; and asks
    // for a preview rebuild when what the preview shows changed. An edit
    // started inside another edit's `change` works on the same copy and
    // leaves all of that to the outer one. `change` must work on the copy it
    // is given, never read the published properties for the document.
    // What the preview shows is marked per field in visitDocument
    // (EditorUndo.cpp): the rows and the mix are, the lane layers (drawn live
    // over the player) are not, so lane edits rebuild nothing by default.
    // PreviewUpdate::none leaves the preview alone even when the rows
    // changed: for changes the composition does not draw (row locks, groups)
    // or that the caller brings to the player itself (a live mix swap, the
    // single rebuild at the end of a row drag). It never adds a rebuild, and
    // a nested edit's choice is the outer edit's.
    // An edit whose result the project file would not keep (a number beyond
    // the file's bounds or not finite, a clip or segment without a length:
    // models/Bounds.h) is refused as a whole: logged, nothing changed (the
    // selection included), no undo step. True when the edit was made (always
    // for a nested one: the outer edit decides).
    enum class PreviewUpdate { rebuildWhenShownChanges, none };
    bool edit(std::optional<std::string> undoKey, const std::function<void(EditorDocument&)>& change,
              PreviewUpdate preview = PreviewUpdate::rebuildWhenShownChanges);
    // What `operation` (a call of this editor's edit operations, as a view
    // would make it) would make of the document, without making it: the
    // operation runs as it always does, on a copy, and nothing is recorded,
    // published or asked for; the selections and panel requests it writes
    // are put back unheard. So a view can show what an action will leave by
    // the very code the action runs. Nothing when no edit would be made (the
    // operation refuses or runs none), and nothing when called during an
    // edit or another dry run. Jobs an operation starts beside its edit (a
    // waveform's extraction) are not started.
    std::optional<EditorDocument> landing(const std::function<void()>& operation);
    // A dry run of landing() is in progress.
    bool inLanding() const { return landing_ != nullptr; }
    // Puts a whole document in place without an undo step, as opening a
    // project does: the undo history is emptied, and the levelling of the
    // document before is stopped.
    void replaceDocument(EditorDocument document);
    // Counts the documents put in place (replaceDocument): work on the
    // document before, a preview build among it, no longer applies.
    std::uint64_t documentGeneration() const { return documentGeneration_; }

    // ---- Computed members
    // Any clip on any row, caption cue, grade segment or text overlay.
    bool hasContent() const;
    // clipLevelDB as linear gains, 10^(dB/20).
    std::map<models::Uuid, float> loudnessGains() const;

    // Returns to the home screen: saves, discards an empty untitled library
    // project, clears the media selection, stops and unloads the player,
    // and stops the project's levelling (its result would be dropped).
    // The project's state stays in memory until another project replaces it.
    void goHome();

    // ---- Documents
    // The open project for the document service; nothing without a file.
    std::optional<OpenProject> openProject() const;
    void autosaveNow();
    void flushSaveNow();
    // Before the open project is left (the application quits, another
    // project is opened or a new one made): saves its changes, and while
    // they cannot be written asks the editor's dialogs whether to try
    // again, leave without saving or stay. True when the project may be
    // left: saved, nothing to save, no one to ask, or the user's choice to
    // lose the changes.
    enum class Leaving { quit, open, create };
    bool saveBeforeLeaving(Leaving leaving);
    // Where the editor asks before unsaved changes are lost (quitting,
    // opening or creating a project); nothing asks headless.
    void setDialogs(platform::UserInterfacePort* dialogs) { dialogs_ = dialogs; }
    void discardIfEmpty();
    void reconcileProjectFolder();
    bool undoLibraryRename();
    // Whether the home screen's Undo has a library rename to take back.
    bool canUndoLibraryRename() const;
    // The project just loaded counts as saved; autosave resumes.
    void markLoadedBaseline();
    // Puts a project document first in the recent list (at most 12) and
    // stores the list; clearRecentProjects empties both.
    void noteRecent(const models::Url& document);
    void clearRecentProjects();
    // Saves the open project, then starts an empty untitled one in the
    // library (written at once).
    void newProject();
    // Writes a copy of the open project where the user chooses.
    void saveProjectAs();
    // Renames the open project (one undo step) and its library folder.
    void renameProject(const std::string& name);
    // Renames a library project from the home screen (undone by
    // undoLibraryRename); the open project follows when it is the one.
    void renameLibraryProject(const models::Url& document, const std::string& name, const std::string& previousName);
    // Asks for a project document and opens it.
    void openProjectPanel();
    // Saves the open project, reads `document`, relinks missing media (in
    // `locateIn`, else where the user says) and puts it in the editor; its
    // media library then loads in the background. A document that cannot
    // be read leaves the open project as it was and says why in
    // errorMessage.
    void openProject(const models::Url& document, const std::optional<models::Url>& locateIn = std::nullopt);
    // An opened project's media library is still loading.
    bool isLoadingProject() const { return loadingMediaPaths_.has_value(); }

    // ---- Media
    // Starts extracting the envelope of `url` unless it is cached or already
    // running; the result lands in waveformCache.
    void ensureWaveform(const models::Url& url);

    // ---- Media library: import, SDR copies, removal (EditorMedia.cpp)
    // Probes the files one after another and appends each new item to the
    // library as soon as its probe ends; a file already in the library, or
    // being imported by another import, is skipped, and so are unsupported
    // ones. Starts the SDR copy of every new item that needs one. No undo
    // step, no unsaved-changes flag, no rebuild. Returns at once. `done`,
    // when given, runs once on the main thread after the last file, with the
    // files the probe refused (unsupported, unreadable or folders), in order;
    // files skipped because they are in the library are not among them.
    using ImportDone = std::function<void(std::vector<std::filesystem::path> refused)>;
    void importURLs(const std::vector<std::filesystem::path>& files, ImportDone done = {});
    // Starts the SDR copy of the item's file when it needs one and none is
    // on disk; its progress shows on the item, and a finished copy rebuilds
    // the preview. Returns at once.
    void flattenHDR(const MediaItemRef& item);
    // flattenHDR for every library item that needs an SDR copy, in order.
    void flattenHDRMediaIfNeeded();
    // Probes again each library item whose file is no longer the file it
    // was probed from (media::FileIdentity: replaced or written over, also
    // with its times put back) and gives the item the new facts in place
    // (kind, length, size, sound, thumbnail); clips of a changed file get
    // their sound envelope again and the preview rebuilds. `timeline`: only
    // the files the timeline's clips use (what a rebuild reads); `library`:
    // every item. An item whose file is gone (its identity cannot be read)
    // or whose new probe failed is marked missing, keeping its facts; it
    // loses the mark once its file is the one it was probed from again, or
    // a later change of the file probes well. A failed file is not probed
    // again until it changes once more; items missing since the project
    // opened are left as they are. Returns at once. The rebuild checks the
    // timeline's files; the application checks the library when it becomes
    // active again.
    enum class MediaCheck { timeline, library };
    void recheckMediaFiles(MediaCheck scope);
    // Removes the item and every clip whose source is its file (not clips
    // that only borrow it as their separate sound), as one undo step; with
    // ripple on, the rows it touched close up from where they began; rows
    // left empty go. Nothing for an id not in the library.
    void removeMedia(const models::Uuid& id);

    // ---- Playback
    // Debounced preview rebuild (120 ms after the last request).
    void scheduleRebuild();
    // Moves the playhead to `seconds` clamped to 0...duration before it
    // returns, and the player after it when it has an item. A time that is
    // not finite is ignored. A scrub target still waiting is dropped: this
    // seek is the newer request, and the picture must end where the
    // playhead stands.
    void seek(double seconds);
    // Interactive seek (playhead drags): the playhead moves at once; the
    // player gets a tolerant seek (scrubTolerance either side), and while one
    // of this editor's seeks is in flight only the latest target is kept
    // (pendingSeek), sought when that seek completes.
    void scrub(double seconds);
    static constexpr double scrubTolerance = 0.04;
    void togglePlay();
    void play();
    // Pauses the player; when it played, the playhead takes the time it
    // stopped at.
    void pause();
    // n frames of 1/30 s; pauses first.
    void stepFrame(int n);
    // Debounced loudness-meter refresh (400 ms after the last request).
    void scheduleLoudnessUpdate();
    // The preview player's item reached its end: the timeline pauses. Only
    // that player calls it; the media library's preview player has no end
    // handler, so its end never pauses the timeline.
    void playerItemDidPlayToEnd();

    // ---- Media-library selection
    void clearMediaSelection();
    // With an item selected: closes its open preview and ends the selection,
    // else pauses the timeline and opens the selected item's preview.
    void toggleMediaPreview();

    // ---- Undo and redo
    // Records the state before an edit. The same non-empty key again within
    // 0.7 s of the previous push merges into that step; "" never merges.
    // edit() calls it; an operation never needs to.
    void pushUndo(const std::string& key);
    void undo();
    void redo();
    // duration = the end of the last clip, cue, overlay or grade segment;
    // the playhead is pulled back when it lies beyond.
    void recomputeDuration();
    const std::vector<EditorSnapshot>& undoStack() const { return undoStack_; }
    const std::vector<EditorSnapshot>& redoStack() const { return redoStack_; }
    const std::optional<LastPush>& lastPush() const { return lastPush_; }

    // ---- Keys
    KeyContext keyContext(bool textInputFocused, bool listFocused = false) const;
    // Decides and performs a key-down; true when the event is swallowed.
    // `key` is the Latin letter a letter key stands for (views::shortcutKey).
    bool handleKeyDown(int key, Qt::KeyboardModifiers modifiers, bool textInputFocused, bool listFocused = false);
    bool performKeyAction(KeyAction action);

    // ---- Selection
    // A click on a timeline item selects it. Not additive: that item alone
    // (the clips, cues, overlays, grade segment and keyframe selected before
    // are dropped, so what is shown selected is what Delete removes and what
    // a drag carries); additive (Ctrl or Shift): the item is toggled in its
    // own kind's selection and the other kinds stay, but the keyframe goes.
    // A keyframe stays selected only with its clip alone: this, Select All
    // and a widening to groups drop it, so Delete never removes the keyframe
    // alone while more is outlined.
    void select(const models::Uuid& clipID, bool additive);
    void selectText(const models::Uuid& textID, bool additive);
    // The one grade segment; additive keeps the other kinds.
    void selectFilter(const models::Uuid& id, bool additive);
    // What an operation made (an add, a paste, a duplicate, a split), of one
    // kind or several. A primary id that is absent or not in its set gives
    // way to the set's first member.
    struct SelectionResult {
        std::set<models::Uuid> clips{};
        std::optional<models::Uuid> clip{};
        std::set<models::Uuid> cues{};
        std::optional<models::Uuid> cue{};
        std::set<models::Uuid> texts{};
        std::optional<models::Uuid> text{};
        std::optional<models::Uuid> segment{};
    };
    // Selects the result alone, as a plain click selects what it hits:
    // every kind it does not name is emptied, the keyframe too. The playhead
    // stays. Every operation that selects what it made goes through here, so
    // Delete right after it removes that and nothing selected from before.
    void selectAlone(const SelectionResult& result);
    void clearSelection();
    void deselectAll();
    void selectAllClips();
    void selectAllCaptions();
    void selectAllOnTimeline();
    std::optional<models::Clip> selectedClip() const;
    std::vector<models::Clip> selectedClips() const;
    std::optional<models::TextOverlay> selectedText() const;
    int selectedItemCount() const;

    // ---- Placing clips
    // A new clip of `from` on row `toTrack` when that row accepts it, else on
    // the first unlocked audio row (audio) or a new row; one undo step; the
    // clip becomes the only selected clip. A new row goes to the index
    // `newRowAt` (a drop's place among the rows) as far as its kind's block
    // allows, else to its kind's place (stills first, footage after the
    // other video rows, sound last). An item whose length is not above 0 or
    // beyond the project file's bound (a length that is not a number
    // included) is refused (logged) and nothing changes. True when a clip
    // was added.
    bool addClip(const MediaSource& from, std::optional<models::Uuid> toTrack, double at,
                 std::optional<int> newRowAt = std::nullopt);
    // addClip at the playhead, on the first row where the item fits there.
    bool addClipAtCursor(const MediaSource& from);
    double nonOverlappingStart(int inTrack, std::optional<models::Uuid> excluding, double desiredStart,
                               double duration) const;

    // ---- Ripple
    // When any row's footage is not end to end from 0: one undo step
    // "ripple", every row packed from 0, duration recomputed, rebuild asked.
    void closeAllGaps();

    // ---- Clip editing
    // Each mutating operation is one edit transaction. A time or length that
    // is not a finite number is refused with a log line and changes nothing.
    // With ripple on, a footage clip placed on a row takes its slot by centres
    // and the row's footage is laid end to end; otherwise (and always for
    // images) a placed clip keeps its start and what it overlaps is pushed
    // right. Nothing is ever moved left to make room.

    using TrimPlan = editor::TrimPlan;
    using SnapResult = editor::SnapResult;

    // Moves a clip to another row when `toTrack` names one that accepts it,
    // else to the free start nearest to `toStart` on its own row (selection
    // left alone). Undo key "" (recorded also when no clip has the id).
    void moveClip(const models::Uuid& clipID, double toStart, std::optional<models::Uuid> toTrack);
    // A move within the clip's own row: ripple reorder, else overlap push.
    // Undo key "move"; nothing when no clip has the id.
    void moveClipSwappingIfNeeded(const models::Uuid& clipID, double toStart);
    // The ripple reorder of a clip within row `inTrack` (an image clip is
    // placed as without ripple). Undo key "move".
    void rippleReorder(const models::Uuid& clipID, int inTrack, double toStart);
    // The clip on a new row of its own, placed towards `aimedRow` inside its
    // kind's rows; the old row stays, even empty. Undo key "".
    void moveClipToNewRow(const models::Uuid& clipID, double toStart, std::optional<int> aimedRow);
    // Where a new row for `clip` goes, towards `aimedRow`.
    int newRowIndex(const models::Clip& clip, std::optional<int> aimedRow) const;
    // A copy (new ids) at the free start nearest to `toStart` on `toTrack`
    // when that row is of the clip's kind, else on the clip's own row. Undo
    // key "duplicate".
    void duplicateClip(const models::Uuid& clipID, double toStart, std::optional<models::Uuid> toTrack);
    // A copy on a new row of its own at `toStart`. Undo key "duplicate".
    void duplicateClipToNewRow(const models::Uuid& clipID, double toStart, std::optional<int> aimedRow);

    // Snapping (Snapping.h), over the current timeline (of the edit in
    // progress, if any) and the playhead.
    double snappedStart(const models::Uuid& clipID, double proposedStart, double duration,
                        double thresholdSeconds) const;
    double snappedGroupDelta(double rawDelta, double thresholdSeconds) const;
    SnapResult snapTime(double t, double snap, std::optional<models::Uuid> excludingClip = std::nullopt,
                         std::optional<models::Uuid> excludingCaption = std::nullopt,
                         std::optional<models::Uuid> excludingFilter = std::nullopt) const;

    // Moves an edge of a clip by `deltaSeconds`; the row's neighbours are
    // repacked (ripple) or pushed right. Undo key "", recorded only when the
    // trim happens.
    void trimClip(const models::Uuid& clipID, Edge edge, double deltaSeconds);
    std::optional<TrimPlan> leadingTrimPlan(const models::Uuid& clipID, double deltaSeconds) const;

    // The editor's own clipboard: the selected clips, rows from the top.
    void copySelectedClips();
    // Copies of the clipboard's clips, its earliest clip at `at` (the
    // playhead when absent), each on a row that accepts it. Undo key "paste".
    void pasteClips(std::optional<double> at = std::nullopt);
    // Removes the selected clips (or the primary one) and every empty row.
    // Undo key "", recorded always. True when a clip was removed.
    bool deleteSelectedClip();
    // What Delete and the timeline's Delete button remove: the selected
    // keyframe alone when one is selected (it is the finer selection inside
    // its selected clip; the next Delete removes the clip), else every
    // selected text overlay, caption cue, grade segment and clip, as one
    // edit (undo key ""). True when something was removed.
    bool deleteSelection();
    // How many items deleteSelection() would remove now: 1 while a selected
    // keyframe exists (it goes alone), else every selected item of every
    // kind (selectedItemCount(), the primary clip when the clip set is
    // empty).
    int deleteSelectionCount() const;
    // Copies the first selected kind, each copy shifted by its own length:
    // the selected clips (behind themselves, at a free start), else the
    // selected cues (with their words), else the selected text overlays (on
    // the lowest lane free there), else the selected grade segment (its lane
    // re-packed). The copies become the selection. Undo key "duplicate".
    void duplicateSelection();
    // Splits the primary selected clip at the playhead when more than 0.05 s
    // lie on either side; with a grade segment and no clip selected, splits
    // the segment instead (splitSelectedFilterAtPlayhead). Undo key "".
    void splitSelectedAtPlayhead();
    // Deletes the first keyframe with the selected keyframe id (looked for
    // in the selected clip first). Undo key "keyframe". True when one was
    // removed.
    bool deleteSelectedKeyframe();

    // ---- Groups, merge and extract audio, clip settings, rows
    // The sentence the editor's error alert shows; dismissing the alert sets
    // it back to none.
    Published<std::optional<std::string>> errorMessage{&objectWillChange};
    // The current row-header drag has recorded its undo step (not saved, not
    // undone). The timeline sets it false when a drag begins and, when one
    // ends with it true, sets it false and asks for the rebuild.
    bool rowReorderPushedUndo = false;

    // Swaps the audio mix of the playing item for one with the current row
    // and levelling gains, at once and without a rebuild.
    void applyLoudnessGainLive();

    // The groups the selection touches: the group ids of the selected clips,
    // cues, text overlays and grade segment.
    std::set<models::Uuid> selectedGroupIDs() const;
    // With two or more items selected: one new group for the selected clips,
    // cues and grade segment. Undo key "group".
    void groupSelection();
    // Every clip, cue and grade segment of the selected groups leaves its
    // group, selected or not. Undo key "ungroup".
    void ungroupSelection();
    // Adds every clip and cue of the selected groups to the selection, and
    // a grade segment of them when none is selected; when that adds
    // anything, the keyframe is no longer selected.
    void expandSelectionToGroups();
    // Moves every selected clip, cue (with its words), text overlay and grade
    // segment by `seconds`, never the earliest before 0; rows and lanes are
    // repaired. Locked items stay where they are (clips on locked rows,
    // locked overlays, cues under the caption style's lock, the segment under
    // filtersLocked). Undo key "groupmove".
    void moveGroupedSelection(double seconds);

    // A selected audio clip and a selected video clip share their file or
    // have lengths within 0.05 s.
    bool canMergeSelection() const;
    // Gives a selected video clip the sound of a selected audio clip, or sets
    // errorMessage to why it cannot. A clip's own sound reattached leaves
    // nothing selected; a separately recorded sound leaves the video clip
    // selected alone.
    void mergeSelected();
    // Moves a video clip's sound to a new audio clip on a new bottom row,
    // selected alone. Undo key "".
    void extractAudio(const models::Uuid& clipID);

    // One clip's settings. Ids that name no clip change nothing (but the
    // single settings still record their undo step).
    void setClipSpeed(const models::Uuid& clipID, double speed);  // "speed"
    void setClipFade(const models::Uuid& clipID, std::optional<double> fadeIn,
                     std::optional<double> fadeOut);             // "fade"
    void setClipVolume(const models::Uuid& clipID, float volume);  // "vol"
    void toggleClipMute(const models::Uuid& clipID);                // ""
    void setClipPreservesPitch(const models::Uuid& clipID, bool preserves);  // ""
    // The static transform takes what the clip shows at its start, and the
    // keyframes go. Undo key "".
    void clearKeyframes(const models::Uuid& clipID);
    void deleteKeyframe(const models::Uuid& clipID, const models::Uuid& keyframeID);  // ""
    // Edits the transform the clip shows at the playhead: the static one
    // without keyframes, else the keyframe within 0.08 s or a new one.
    // Absent values keep what the clip shows there. Undo key "xform".
    void setClipTransform(const models::Uuid& clipID, std::optional<double> scale, std::optional<double> offsetX,
                          std::optional<double> offsetY, std::optional<double> rotation);
    // A keyframe holding what the clip shows at the playhead (clamped onto
    // the clip); it replaces one within 0.05 s. Undo key "".
    void addKeyframeAtPlayhead(const models::Uuid& clipID);
    // Undo key "kfmove"; nothing when no clip holds the keyframe.
    void moveKeyframe(const models::Uuid& keyframeID, double toClipTime);
    // Selects the clip alone and the keyframe in it, moves the playhead to
    // the keyframe and asks for the inspector.
    void selectKeyframe(const models::Uuid& clipID, const models::Uuid& keyframeID);

    // Rows. Mute and volume swap the playing item's mix instead of
    // rebuilding; a lock changes nothing the preview shows.
    void toggleTrackMute(const models::Uuid& rowID);     // ""
    void toggleTrackVisible(const models::Uuid& rowID);  // ""
    void toggleTrackLock(const models::Uuid& rowID);     // ""
    // Clamped to 0 ... +24 dB; no undo step of its own (the fader records
    // "track-volume" when a drag begins).
    void setTrackVolume(const models::Uuid& rowID, float gain);
    // The row fader: 0 bottom (silence), 0.5 middle (0 dB, with a dead zone),
    // 1 top (+24 dB), in single precision.
    static float trackVolumeFromFader(double position);
    // The index the row would take moving towards `wanted`, kept inside its
    // kind's rows (video above the audio block).
    int rowDropIndex(const models::Uuid& rowID, int wanted) const;
    void moveTrack(const models::Uuid& rowID, int to);  // ""; nothing when the row would stay
    void moveTrackBy(const models::Uuid& rowID, int delta);
    bool canMoveTrack(const models::Uuid& rowID, int delta) const;
    // As moveTrack, one undo step per drag (rowReorderPushedUndo), no rebuild.
    void reorderRowLive(const models::Uuid& rowID, int to);
    void deleteTrack(const models::Uuid& rowID);  // "", the row with its clips

    // ---- Lanes: grade segments, text overlays and caption cues (EditorLanes.cpp,
    // EditorGrade.cpp, EditorText.cpp, EditorCaptions.cpp). Each edit is one
    // transaction; none asks for a preview rebuild, the preview draws the
    // lanes live. An argument that is not a finite number is refused with a
    // log line and no undo step.

    // Strength (0...1) of the preset tried live from the filter library
    // (previewFilterID); neither saved nor undone.
    Published<double> previewFilterStrength{&objectWillChange, 1.0};
    // Incremented to ask the editor window to show the text panel.
    Published<int> textRequestToken{&objectWillChange, 0};

    // Grade segments. Lanes, moves, trims and copies follow LaneRules.h;
    // timeline drags commit with a snap threshold of 0 (they snapped while
    // dragging), which only floors times at 0. While filtersLocked is set,
    // moves and trims change nothing.
    int filterLaneCount() const;
    // A segment from 0 over the whole timeline (4 s when it is 0.5 s or
    // shorter) on the first lane free there; it becomes the selected one.
    void addFilter(const std::string& presetID, double strength);
    void setFilterStrength(const models::Uuid& id, double strength);
    // `toLane` below 0 opens a new first lane, at or beyond the count a new
    // last one.
    void moveFilter(const models::Uuid& id, double bySeconds, double snap, std::optional<int> toLane = std::nullopt);
    void trimFilter(const models::Uuid& id, Edge edge, double deltaSeconds, double snap);
    void duplicateFilter(const models::Uuid& id, double bySeconds);
    void splitSelectedFilterAtPlayhead();
    void deleteFilter(const models::Uuid& id);
    void clearFilterLane(int lane);
    void clearAllFilters();

    // The grade at a time (the name filters(at) is taken by the property).
    // The segments active at `t`, lowest lane first.
    std::vector<models::FilterClip> filtersAt(double t) const;
    // The picture graded by filtersAt(t), whether grades are shown or not;
    // the exact path, for single pictures.
    brim::filters::GradeImage applyGrade(double t, brim::filters::GradeImage picture) const;
    // The preview's change key at `t` and the chain to run when it changes
    // (GradeStack.h).
    std::optional<std::string> previewFilterKey(double t) const;
    brim::filters::FilterChain previewFilterStack(double t) const;

    // Text overlays.
    int textLaneCount() const;
    // A 3 s overlay in the saved default style at `at` (the playhead when
    // none), on the first lane free there; shows the text layer, selects it
    // alone and asks for the text panel. Nothing when `at` is not finite.
    std::optional<models::Uuid> addTextOverlay(std::optional<double> at = std::nullopt,
                                               std::optional<std::string> text = std::nullopt);
    // The one way the text panel and the preview change an overlay: `change`
    // edits it in place (TextOverlayEdits.h has the panel's and handles'
    // edits); it is then kept at least 0.1 s long from 0 on, its style becomes
    // the default of new overlays and its lane is re-packed around it. An
    // unknown id, or an edit leaving a number that is not finite, changes
    // nothing. `undoKey` as edit() takes it (noUndo: a later change of a
    // gesture whose first change recorded the step).
    void withTextOverlay(const models::Uuid& id, const std::optional<std::string>& undoKey,
                         const std::function<void(models::TextOverlay&)>& change);
    // Locked overlays refuse moves and trims.
    void moveTextOverlay(const models::Uuid& id, double bySeconds, std::optional<int> toLane = std::nullopt);
    void trimTextOverlay(const models::Uuid& id, Edge edge, double deltaSeconds, double snap);
    void duplicateTextOverlay(const models::Uuid& id, double bySeconds);
    void deleteTextOverlay(const models::Uuid& id);
    void deleteSelectedText();
    void clearTextLane(int lane);
    void clearAllText();
    // The overlays shown at `t` by start; none while text is hidden.
    std::vector<models::TextOverlay> textOverlaysAt(double t) const;

    // Caption cues. While the caption style is locked, moves, trims and text
    // edits change nothing.
    void moveCaption(const models::Uuid& id, double bySeconds);
    void trimCaption(const models::Uuid& id, Edge edge, double deltaSeconds, double snap);
    void duplicateCaption(const models::Uuid& id, double bySeconds);
    void deleteCaption(const models::Uuid& id);
    void deleteSelectedCaptions();
    // As select(): not additive, the cue alone, and the playhead to its
    // start; additive, the keyframe goes.
    void selectCaption(const models::Uuid& id, bool additive);
    // Every cue and the transcript.
    void clearAllCaptions();
    // The cues with start <= t < end, by start, shown or not.
    std::vector<models::Caption> captionsAt(double t) const;
    void fixOverlappingCaptions();

    // Caption regrouping and word timing (CaptionRules.h).
    // New cues from the transcript by the style's words per group.
    void regroupCaptions(bool recordUndo);
    void editCaptionText(const models::Uuid& id, const std::string& text);
    void evenOutWords(const models::Uuid& id);
    void evenOutWordsInAllCues();
    void nudgeWords(const models::Uuid& id, double bySeconds);
    // `highlightAt` is the caption time the word's highlight should begin.
    void setWordStart(const models::Uuid& cue, const models::Uuid& word, double highlightAt);
    void restoreWordTimings(const models::Uuid& id);
    bool canRestoreWordTimings(const models::Caption& cue) const;

    // ---- Caption generation (EditorTranscription.cpp)
    // True from the start of a caption generation to its end.
    Published<bool> isTranscribing{&objectWillChange, false};
    // "Preparing…", then the transcription's progress texts; "" when idle.
    Published<std::string> transcriptionStatus{&objectWillChange};
    // Transcribes the audible mix and replaces the transcript words and the
    // cues with the result, as one undo step ("", its words normalised and
    // regrouped into cues). Ignored while a run is going; with no clip on
    // any row it sets errorMessage to "Add a clip to the timeline first."; a
    // failure sets errorMessage to its sentence. A result that arrives after
    // another project was opened, or on the home screen, is dropped; opening
    // another project stops the run.
    void generateCaptions();
    // ---- Loudness levelling and the meter (EditorLoudness.cpp). Clip and mix
    // measurements run as jobs of the editor's own loudness runner, one at a
    // time; results land here on the main thread.
    // The latest measurement of the whole audible mix, and the fingerprint of
    // the mix it was measured from (they change together). None with nothing
    // audible: the meter then shows no level.
    ReadOnlyPublished<std::optional<audio::LoudnessScan>> liveLoudness{&objectWillChange};
    std::optional<std::string> lastMeterFingerprint;
    // True while a levelling job ("Even out" or one clip's) of the project
    // in place runs; one started for a project since closed no longer counts.
    ReadOnlyPublished<bool> isAnalyzingLoudness{&objectWillChange, false};
    // Clip measurements, good while the clip's fingerprint is unchanged.
    std::map<models::Uuid, audio::ClipLoudness> clipMeasurements;

    // How clips and the mix are measured (blocking; run on the loudness
    // runner). The real measurement by default; tests put in their own.
    struct LoudnessMeasurer {
        std::function<std::optional<audio::ClipLoudness>(const models::Clip&, models::AspectRatio, std::stop_token)>
            clip = [](const models::Clip& c, models::AspectRatio a, std::stop_token s) {
                return audio::Levelling::measureClip(c, a, s);
            };
        std::function<std::optional<audio::LoudnessScan>(const models::Document&, const std::map<models::Uuid, float>&,
                                                         std::stop_token)>
            mix = [](const models::Document& d, const std::map<models::Uuid, float>& g, std::stop_token s) {
                return audio::Levelling::scanTimeline(d, g, s);
            };
    };
    void setLoudnessMeasurer(LoudnessMeasurer measurer) { loudnessMeasurer_ = std::move(measurer); }

    std::vector<models::Clip> levelableClips() const;
    // The first clip with the id, rows in order.
    std::optional<models::Clip> clip(const models::Uuid& clipID) const;
    // The volume of the first row that is not muted and holds the clip; 0
    // when it lies only on muted rows or nowhere.
    float trackVolume(const models::Uuid& clipID) const;
    std::string clipFingerprint(const models::Clip& clip) const { return audio::Levelling::clipFingerprint(clip); }
    std::string audioFingerprint() const;
    std::optional<double> clipLevelGainDB(const models::Uuid& clipID) const;
    // How many dB under the target its peaks hold a levelled clip: it has a
    // level and a current measurement, and louder its true peak would pass
    // the levels' ceiling (−1 dBTP in the exported file, −2 in the mix).
    // Nothing for a clip on the target (or unmeasured).
    std::optional<double> clipPeakHoldDB(const models::Uuid& clipID) const;
    // How many dB under the target the meter's reading of a levelled mix
    // stays with its true peak at the ceiling (clips sounding together);
    // nothing when the mix is on the target, not levelled or not measured.
    std::optional<double> mixPeakHoldDB() const;
    // "Even out": every levelable clip brought to the target (each gain
    // limited to ±24 dB and held where the clip's true peak reaches −2
    // dBTP, so the exported file stays under −1), then all trimmed together
    // so that the mix meets it as far as its own true peak lets it. Undo key "even-out". Nothing while a
    // levelling job runs (isAnalyzingLoudness). `done` runs on the main thread when it has
    // finished (also when it did nothing).
    void evenOutAllClips(std::function<void()> done = {});
    // One clip to the target (held where its true peak reaches −2 dBTP),
    // measured afresh; nothing for an unknown,
    // silent or muted clip. Undo key "level-clip", recorded only when the
    // measurement succeeded.
    void levelClip(const models::Uuid& clipID, std::function<void()> done = {});
    void clearClipLevel(const models::Uuid& clipID);  // "clear-level"
    void clearAllLevels();                            // "reset-levels"
    // Rounded to a whole number and limited to −24 … −9. "loudness-target".
    void setLoudnessTarget(double lufs);
    // Measures the mix for the meter unless it is unchanged since the last
    // reading (by its fingerprint); not debounced.
    void refreshLoudnessMeter();
    // A meter came on screen: refresh now.
    void meterAppeared() { refreshLoudnessMeter(); }
    // A measurement of the mix with `fingerprint` arrived (from the
    // playback service's meter refresh): the meter shows it. None: the mix
    // has nothing audible.
    void loudnessMeasured(const std::string& fingerprint, std::optional<audio::LoudnessScan> scan);
    // Stops the levelling jobs and waits for the running one (at quit).
    void stopLoudnessJobs() { loudnessJobs_.drain(); }

    // ---- Operations of the panels and the preview (EditorProjectSettings.cpp).
    // Each is one edit transaction; a refusal is logged (a lock refuses
    // silently) and changes nothing, with no undo step.

    // The caption style as a whole. No undo step; saved as the default style
    // of new projects, as every change of `style`. Refused when the project
    // file would not keep it (a number that is not finite, a karaoke lead or
    // sync offset beyond ±10,000,000 s). Its `locked` flag refuses every cue
    // move, trim, timing step and text edit, and keeps cues in place in a
    // group move.
    void setCaptionStyle(const models::CaptionStyle& style);
    // The lane layers' switches. No undo step; nothing is rebuilt (the
    // preview draws the layers live).
    void setTextVisible(bool visible);
    void setCaptionsVisible(bool visible);
    void setFiltersVisible(bool visible);
    // While true, grade segments refuse moves and trims and stay in place in
    // a group move.
    void setFiltersLocked(bool locked);
    // Undo key "" (a step of its own). An aspect other than vertical shows
    // no platform guide: the platform becomes none in the same step. The
    // preview is rebuilt at the new canvas size.
    void setAspect(models::AspectRatio aspect);
    // No undo step; nothing rebuilt (the guides are drawn live,
    // PreviewUpdate::none). A platform other than none is refused while the
    // aspect is not vertical.
    void setPlatform(models::PlatformOverlay platform);
    // The cover-picture design as a whole. No undo step (the design is not
    // undone); refused when the project file would not keep it.
    void setThumbnail(const models::ThumbnailSpec& thumbnail);
    // The caption panel's Start and End steppers: the cue's start (end) set
    // to `seconds`, limited so that the cue starts at 0 or later and stays at
    // least 0.2 s long; its words stay where they are. Undo key "capedit",
    // shared with the panel's text edits (steps within 0.7 s merge). Nothing
    // for an unknown cue or while the caption style is locked.
    void setCaptionStart(const models::Uuid& id, double seconds);
    void setCaptionEnd(const models::Uuid& id, double seconds);
    // The panel's words stepper: `wordsPerGroup` set to `words` (limited to
    // 1 ... 6) and the cues regrouped from the transcript, as one "regroup"
    // step. Refused (logged) while there is no transcript: it would replace
    // the cues with none.
    void setWordsPerGroup(int words);
    // Selects a media-library item; selecting another item closes the open
    // preview, the same one leaves it open. The first selection installs the
    // click-outside monitor (installMediaDeselectMonitor). An id of no
    // library item is ignored.
    void selectMedia(const models::Uuid& id);
    // Set by the media panel: installs a monitor that ends the media
    // selection on a click outside the panel's rows, and returns what removes
    // it (kept in mediaDeselectMonitor, called by clearMediaSelection).
    std::function<std::function<void()>()> installMediaDeselectMonitor;
    // The source files of every clip on every row (not their separate sound).
    std::set<models::Url> timelineSourceURLs() const;

private:
    // Empties every timeline selection but `kept` (the keyframe always).
    enum class SelectionKind { clips, cues, texts, grade };
    void clearSelectionsOtherThan(SelectionKind kept);
    void installObservers();
    void observePlayer();
    // One seek on the player with the completion that issues a pending
    // scrub target.
    void issueSeek(double seconds, bool tolerant);
    void logMissing(const char* what, bool& logged);
    // Which document properties an assignment changed.
    struct Changes {
        bool shown = false;  // anything the preview shows
        bool projectName = false;
    };
    Changes assign(const EditorDocument& document, bool undoableOnly);
    void settle(const Changes& changes, bool forceRebuild, bool undoing);
    struct SelectionState;
    void pruneSelection(bool undoing);
    EditorSnapshot snapshot() const { return document(); }
    void apply(const EditorSnapshot& step);
    void exchangeStep(std::vector<EditorSnapshot>& source, std::vector<EditorSnapshot>& target);

    models::Clip makeClip(const MediaSource& from, double start) const;
    void placeClip(EditorDocument& document, models::Clip clip, std::optional<models::Uuid> toTrack, double start,
                   std::optional<int> newRowAt);
    void rippleDidChange(bool previous);

    // ---- Lanes
    // Lane edge snapping: `t` pulled to the nearest edge of any clip, cue,
    // overlay or segment but the excluded one (Snapping.h), never below 0.
    double snappedEdge(const EditorDocument& document, double t, double snap,
                       std::optional<models::Uuid> excludingCaption, std::optional<models::Uuid> excludingFilter,
                       std::optional<models::Uuid> excludingText) const;

    platform::Scheduler& scheduler_;
    platform::SettingsStore& settings_;
    PreviewPlayer* player_ = nullptr;
    PlaybackService* playback_ = nullptr;
    DocumentService* documents_ = nullptr;
    platform::UserInterfacePort* dialogs_ = nullptr;
    WaveformSource* waveforms_ = nullptr;
    TranscriptionService* transcription_ = nullptr;
    MediaJobsService* mediaJobs_ = nullptr;
    // Files whose import probe runs, so two imports never add one file twice.
    std::set<std::filesystem::path> importsInFlight_;
    struct ImportJob {
        std::vector<std::filesystem::path> files;
        std::vector<std::filesystem::path> refused;
        ImportDone done;
    };
    void importNext(std::shared_ptr<ImportJob> job, std::size_t next);
    bool inMediaLibrary(const std::filesystem::path& file) const;
    // Library files being probed again, and the identity each had when its
    // new probe failed (not tried again until the file changes).
    std::set<std::filesystem::path> rechecksInFlight_;
    std::map<std::filesystem::path, media::FileIdentity> recheckFailed_;
    void mediaFileChanged(const std::shared_ptr<media::MediaItem>& item);
    std::function<void()> hideApplication_;

    std::vector<EditorSnapshot> undoStack_;
    std::vector<EditorSnapshot> redoStack_;
    std::optional<LastPush> lastPush_;
    // The document an edit in progress works on (nested edits share it).
    EditorDocument* editing_ = nullptr;
    // The dry run of landing(): the document as its edits left it so far.
    struct Landing {
        EditorDocument document;
        bool edited = false;
    };
    Landing* landing_ = nullptr;

    platform::Debouncer rebuildTask_;
    platform::Debouncer meterRefreshTask_;
    platform::Debouncer retimeDebounce_;
    platform::Debouncer autosaveDebounce_;
    platform::ScheduledTask timeObserver_;
    Subscription autosaveCancellable_;
    Subscription styleObserver_;
    // Set while the object exists; callbacks handed to neighbours hold it
    // weakly and do nothing once it is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // ---- Documents
    void applyProject(OpenedProject opened, const models::Url& document);
    // The open project as stored at `url`, media still loading included.
    OpenProject openProjectAt(const models::Url& url) const;
    void scheduleSaveRetry();
    // Takes in what a save did; a first failure raises the error alert when
    // `alert` says so.
    void noteSaveOutcome(const SaveOutcome& outcome, bool alert);
    // Before the project is left: writes its changes once more (also from
    // the home screen, when saving them on the way there failed). The reason
    // when they are still not on disk; nothing when they are, or when there
    // is nothing to write. A failure here raises no error alert: the one
    // leaving asks the user instead.
    std::optional<std::string> saveOnceMore();
    // Which open's media load may still apply (a later open or new project
    // makes the older one's results stale).
    std::uint64_t loadGeneration_ = 0;
    // The stored media paths of a project whose library is still loading: a
    // save forced meanwhile keeps them.
    std::optional<std::vector<std::string>> loadingMediaPaths_;
    platform::ScheduledTask saveRetry_;
    double saveRetryDelay_ = 0;

    // ---- Clip editing
    // The rows as the edit in progress sees them (the published ones when no
    // edit runs).
    const models::Rows& currentRows() const {
        return editing_ ? editing_->tracks : landing_ ? landing_->document.tracks : tracks.get();
    }

    bool loggedNoLiveMix_ = false;
    bool loggedNoRebuild_ = false;
    bool loggedNoMeter_ = false;
    bool loggedNoRetime_ = false;
    bool loggedNoDocuments_ = false;
    bool loggedNoWaveforms_ = false;
    bool loggedNoMediaJobs_ = false;
    bool loggedNoPlayer_ = false;
    bool loggedNoHider_ = false;

    // ---- Caption generation
    void finishTranscription(std::uint64_t run, std::uint64_t document, TranscriptionOutcome outcome);
    // Stops the running caption generation and forgets it, without a word.
    void abandonTranscription();
    platform::JobHandle transcriptionJob_;
    std::uint64_t transcriptionRuns_ = 0;   // runs started so far
    std::uint64_t transcriptionRun_ = 0;    // the run whose status and result count; 0 for none
    std::uint64_t documentGeneration_ = 0;  // counts the documents put in place (replaceDocument)
    // The project a job was started for: the document in place then, and
    // whether it was open (not the home screen).
    struct JobOwner {
        std::uint64_t generation = 0;
        bool open = false;
    };
    JobOwner jobOwner() const { return {documentGeneration_, !onHome.get()}; }
    // Whether a result of a job started for `owner` may land: the same
    // document is in place, and still open if it was then (the home screen
    // closes a project, saved as it was).
    bool stillOwns(const JobOwner& owner) const {
        return owner.generation == documentGeneration_ && (!owner.open || !onHome.get());
    }
    bool loggedNoTranscription_ = false;
    // ---- Loudness
    // A levelling job (numbered from levellingJobsStarted_, submitted for
    // the project in place) counts in isAnalyzingLoudness from
    // beginAnalysing() until endAnalysing() with its number, or until that
    // project is no longer the one in place (stopLevellingNotOwned()).
    void beginAnalysing(std::uint64_t job, platform::JobHandle handle);
    void endAnalysing(std::uint64_t job);
    // Stops the levelling jobs whose results would no longer land and stops
    // counting them: the project in place now is not busy with them, and its
    // own levelling starts at once.
    void stopLevellingNotOwned();
    void afterLevelChange();

    // Levelling jobs running for the project in place: the guard is a list,
    // so one job ending never clears it while another still runs.
    struct LevellingJob {
        std::uint64_t number = 0;
        JobOwner owner;
        platform::JobHandle handle;
    };
    std::vector<LevellingJob> levellingJobs_;
    std::uint64_t levellingJobsStarted_ = 0;
    LoudnessMeasurer loudnessMeasurer_;
    // Whole-document figures kept across edits, so an edit costs what it
    // changed: the audible mix's fingerprint (read at each meter refresh)
    // and the timeline's end (the duration, after each edit).
    mutable audio::Levelling::MixFingerprint mixFingerprint_;
    models::DocumentEnd documentEnd_;
    // Last: destroyed first, so no measurement completes into a half-gone
    // editor.
    platform::JobRunner loudnessJobs_{scheduler_, "loudness", 1};
};

}  // namespace brim::editor
