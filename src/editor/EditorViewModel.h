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
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QImage>

#include "editor/EditorServices.h"
#include "editor/KeyCommands.h"
#include "editor/Published.h"
#include "models/AspectRatio.h"
#include "models/Caption.h"
#include "models/CaptionStyle.h"
#include "models/Clip.h"
#include "models/Date.h"
#include "models/FilterClip.h"
#include "models/MediaKind.h"
#include "models/TextOverlay.h"
#include "models/ThumbnailSpec.h"
#include "models/Track.h"
#include "models/Url.h"
#include "models/Uuid.h"
#include "platform/Scheduler.h"
#include "platform/Settings.h"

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
};

// The playhead: one published time in seconds. Moving it notifies only its
// own subscribers, never the editor's objectWillChange.
class Playhead {
public:
    Published<double> time{nullptr, 0.0};
};

// One undo step: the document part of the editor state, copied whole.
struct EditorSnapshot {
    std::vector<models::Track> tracks;
    std::vector<models::Caption> captions;
    std::vector<models::TextOverlay> textOverlays;
    bool textVisible = true;
    std::vector<models::CaptionWord> captionWords;
    std::vector<models::FilterClip> filters;
    models::CaptionStyle style;
    models::AspectRatio aspect = models::AspectRatio::vertical;
    models::PlatformOverlay platform = models::PlatformOverlay::none;
    bool captionsVisible = true;
    std::vector<MediaItemRef> mediaItems;  // the references, not the items' state
    std::string projectName;
    double loudnessTargetLUFS = -14;
    std::map<models::Uuid, double> clipLevelDB;
};

// What the editor is built on. Construction reads the settings (ripple mode,
// recent projects, default caption style) and touches nothing else global.
struct EditorEnvironment {
    platform::Scheduler& scheduler;
    platform::SettingsStore& settings;
};

class EditorViewModel {
public:
    enum class SaveState { saved, saving, error };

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

    // Announced before every assignment of any published property.
    Signal<> objectWillChange;

    // ---- Document state
    Published<std::vector<MediaItemRef>> mediaItems{&objectWillChange};
    Published<std::vector<models::Track>> tracks{&objectWillChange};
    Published<std::vector<models::CaptionWord>> captionWords{&objectWillChange};
    Published<std::vector<models::Caption>> captions{&objectWillChange};
    Published<std::vector<models::FilterClip>> filters{&objectWillChange};
    Published<bool> filtersVisible{&objectWillChange, true};
    Published<bool> filtersLocked{&objectWillChange, false};
    Published<std::optional<std::string>> previewFilterID{&objectWillChange};
    Published<double> previewFilterStrength{&objectWillChange, 1.0};
    Published<models::ThumbnailSpec> thumbnail{&objectWillChange};
    Published<std::vector<models::TextOverlay>> textOverlays{&objectWillChange};
    Published<bool> textVisible{&objectWillChange, true};

    // ---- Editing flags and the rest of the document
    Published<bool> hasUnsavedChanges{&objectWillChange, false};
    // Every assignment is written to the settings; switching it on closes
    // every gap (one undo step).
    Published<bool> rippleEnabled{&objectWillChange, false};
    // Every assignment after construction is saved as the default caption
    // style of new projects.
    Published<models::CaptionStyle> style{&objectWillChange};
    Published<bool> captionsVisible{&objectWillChange, true};
    Published<models::AspectRatio> aspect{&objectWillChange, models::AspectRatio::vertical};
    Published<models::PlatformOverlay> platform{&objectWillChange, models::PlatformOverlay::none};
    Published<double> loudnessTargetLUFS{&objectWillChange, -14};
    Published<std::map<models::Uuid, double>> clipLevelDB{&objectWillChange};  // dB per levelled clip

    // ---- Loudness meter
    Published<bool> isAnalyzingLoudness{&objectWillChange, false};
    int loudnessMeterSubscribers = 0;
    std::optional<std::string> lastMeterFingerprint;

    // ---- Selection and panel requests
    Published<std::optional<models::Uuid>> selectedClipID{&objectWillChange};
    Published<std::set<models::Uuid>> selectedClipIDs{&objectWillChange};
    Published<std::optional<models::Uuid>> selectedCaptionID{&objectWillChange};
    Published<std::optional<models::Uuid>> selectedFilterID{&objectWillChange};
    Published<std::set<models::Uuid>> selectedCaptionIDs{&objectWillChange};
    Published<std::set<models::Uuid>> selectedTextIDs{&objectWillChange};
    Published<std::optional<models::Uuid>> selectedTextID{&objectWillChange};
    Published<int> textRequestToken{&objectWillChange, 0};
    Published<std::optional<models::Uuid>> selectedKeyframeID{&objectWillChange};
    Published<int> inspectorRequestToken{&objectWillChange, 0};
    Published<int> captionsRequestToken{&objectWillChange, 0};
    Published<int> thumbnailRequestToken{&objectWillChange, 0};
    Published<int> showFilterLibraryRequestToken{&objectWillChange, 0};
    Published<int> exportRequestToken{&objectWillChange, 0};

    // ---- Playback
    Playhead clock;
    Published<bool> isPlaying{&objectWillChange, false};
    Published<bool> isPreviewFullscreen{&objectWillChange, false};
    Published<double> duration{&objectWillChange, 0};
    Published<double> pixelsPerSecond{&objectWillChange, 60};

    // ---- Open project and project library
    Published<std::optional<models::Url>> currentProjectURL{&objectWillChange};
    Published<std::string> projectName{&objectWillChange, "Untitled"};
    std::optional<models::Uuid> currentProjectID;
    std::optional<models::Date> currentProjectCreatedAt;
    Published<bool> onHome{&objectWillChange, true};
    Published<SaveState> saveState{&objectWillChange, SaveState::saved};
    std::optional<std::string> lastSavedContent;  // encoding dated at the 1970 epoch
    bool suppressAutosave = false;
    bool lastOpenNeededRelink = false;
    Published<std::vector<models::Url>> recentProjects{&objectWillChange};  // newest first, at most 12
    Published<int> libraryVersion{&objectWillChange, 0};
    std::vector<LibraryRename> libraryRenameUndo;  // latest last

    // ---- Media-library selection
    Published<std::optional<models::Uuid>> selectedMediaID{&objectWillChange};
    Published<std::optional<models::Uuid>> previewMediaID{&objectWillChange};
    // Removes the media library's click-outside monitor; set by the panel
    // that installs one.
    std::function<void()> mediaDeselectMonitor;

    // ---- Jobs and messages
    Published<bool> isTranscribing{&objectWillChange, false};
    Published<std::string> transcriptionStatus{&objectWillChange};
    Published<bool> isExporting{&objectWillChange, false};
    Published<double> exportProgress{&objectWillChange, 0};
    Published<std::optional<std::string>> errorMessage{&objectWillChange};

    // ---- Player and editing machinery
    std::map<models::Url, std::vector<float>> waveformCache;
    bool seekBusy = false;
    bool isModalPresented = false;
    std::set<models::Url> waveformsInFlight;
    std::vector<ClipboardEntry> clipboard;
    bool rowReorderPushedUndo = false;
    std::optional<double> pendingSeek;

    // ---- Preview revisions, retime proxies, stills and image previews
    Published<int> previewRevision{&objectWillChange, 0};
    Published<std::map<models::Uuid, double>> retimeProgress{&objectWillChange};
    bool prunedRetimeCache = false;
    int cachedStillRevision = -1;
    std::optional<models::Uuid> cachedStillProject;
    int stillRevision = 0;
    int cachedFootageStillRevision = -1;
    std::optional<models::Uuid> cachedFootageStillProject;
    Published<std::map<models::Url, QImage>> previewImages{&objectWillChange};
    std::set<models::Url> previewImagesInFlight;

    // ---- Neighbours (not owned; each may be left out)
    void installPlayer(PreviewPlayer* player);
    PreviewPlayer* player() const { return player_; }
    void installPlaybackService(PlaybackService* service) { playback_ = service; }
    void installDocumentService(DocumentService* service) { documents_ = service; }
    void installWaveformSource(WaveformSource* source) { waveforms_ = source; }
    // Hides the application (Command-W); installed by the window.
    void setApplicationHider(std::function<void()> hide) { hideApplication_ = std::move(hide); }

    platform::Scheduler& scheduler() const { return scheduler_; }
    platform::SettingsStore& settings() const { return settings_; }

    // ---- Computed members
    // Any clip on any row, caption cue, grade segment or text overlay.
    bool hasContent() const;
    // clipLevelDB as linear gains, 10^(dB/20).
    std::map<models::Uuid, float> loudnessGains() const;

    // Returns to the home screen: saves, discards an empty untitled library
    // project, clears the media selection, stops and unloads the player.
    // The project's state stays in memory until another project replaces it.
    void goHome();

    // ---- Documents
    void autosaveNow();
    void flushSaveNow();
    void discardIfEmpty();
    void reconcileProjectFolder();
    bool undoLibraryRename();

    // ---- Media
    // Starts extracting the envelope of `url` unless it is cached or already
    // running; the result lands in waveformCache.
    void ensureWaveform(const models::Url& url);

    // ---- Playback
    // Debounced preview rebuild (120 ms after the last request).
    void scheduleRebuild();
    // Moves the playhead to `seconds` clamped to 0...duration before it
    // returns, and the player after it when it has an item. A time that is
    // not finite is ignored.
    void seek(double seconds);
    void togglePlay();
    void play();
    void pause();
    // n frames of 1/30 s; pauses first.
    void stepFrame(int n);
    // Debounced loudness-meter refresh (400 ms after the last request).
    void scheduleLoudnessUpdate();
    // Any player item reached its end (the media library's own preview
    // player included): the main player pauses.
    void playerItemDidPlayToEnd();

    // ---- Media-library selection
    void clearMediaSelection();
    void toggleMediaPreview();

    // ---- Undo and redo
    // Records the state before an edit. The same non-empty key again within
    // 0.7 s of the previous push merges into that step; "" never merges.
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
    KeyContext keyContext(bool textInputFocused) const;
    // Decides and performs a key-down; true when the event is swallowed.
    bool handleKeyDown(int key, Qt::KeyboardModifiers modifiers, bool textInputFocused);
    bool performKeyAction(KeyAction action);

    // ---- Selection
    void select(const models::Uuid& clipID, bool additive);
    void selectText(const models::Uuid& textID, bool additive);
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
    // clip becomes the only selected clip. An item whose length is not a
    // finite number is refused (logged) and nothing changes.
    void addClip(const MediaSource& from, std::optional<models::Uuid> toTrack, double at);
    // addClip at the playhead, on the first row where the item fits there.
    void addClipAtCursor(const MediaSource& from);
    // The acceptance rule (reads no editor state).
    static bool track(const models::Track& row, const models::Clip& accepts);
    double nonOverlappingStart(int inTrack, std::optional<models::Uuid> excluding, double desiredStart,
                               double duration) const;

    // ---- Ripple
    // When any row's footage is not end to end from 0: one undo step
    // "ripple", every row packed from 0, duration recomputed, rebuild asked.
    void closeAllGaps();

private:
    // Empties the clip, cue, grade and keyframe selections, in that order.
    void clearSelectionsOtherThanText();
    void installObservers();
    void observePlayer();
    void logMissing(const char* what, bool& logged);
    EditorSnapshot snapshot() const;
    void apply(const EditorSnapshot& step);
    void exchangeStep(std::vector<EditorSnapshot>& source, std::vector<EditorSnapshot>& target);
    bool performDelete(KeyAction action);

    models::Clip makeClip(const MediaSource& from, double start) const;
    void insertPushingOverlaps(models::Clip clip, int into, double atStart);
    std::optional<std::pair<int, int>> index(const models::Uuid& clipID) const;
    void removeClip(const models::Uuid& clipID);
    void repackContiguously(int trackIndex, std::optional<double> from);
    void rippleDidChange(bool previous);

    platform::Scheduler& scheduler_;
    platform::SettingsStore& settings_;
    PreviewPlayer* player_ = nullptr;
    PlaybackService* playback_ = nullptr;
    DocumentService* documents_ = nullptr;
    WaveformSource* waveforms_ = nullptr;
    std::function<void()> hideApplication_;

    std::vector<EditorSnapshot> undoStack_;
    std::vector<EditorSnapshot> redoStack_;
    std::optional<LastPush> lastPush_;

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

    bool loggedNoRebuild_ = false;
    bool loggedNoMeter_ = false;
    bool loggedNoRetime_ = false;
    bool loggedNoDocuments_ = false;
    bool loggedNoWaveforms_ = false;
    bool loggedNoPlayer_ = false;
    bool loggedNoHider_ = false;
};

}  // namespace brim::editor
