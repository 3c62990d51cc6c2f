#pragma once
// The neighbours of the editor state object: the preview player, the work of
// composition building and loudness metering, project documents, waveform
// extraction and transcription. The editor calls them through these interfaces; each is
// installed by the code that implements it. A neighbour that is not
// installed is never pretended: the editor logs that the work was skipped
// (once per editor) and changes nothing on its behalf.
//
// Every call is made on the main thread; completions must be delivered on the
// main thread too (hop with Scheduler::post). The services get values, never
// the live editor: the document by value (cheap, and safe to hand to worker
// threads, which may read it while the editor goes on editing), and the
// stored project ready to encode. Results come back through completions and
// the editor's own operations, on the main thread.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/FileIdentity.h"
#include "models/Caption.h"
#include "models/Document.h"
#include "models/ProjectFile.h"
#include "models/Url.h"
#include "models/Uuid.h"
#include "platform/JobRunner.h"

namespace brim::media {
class MediaItem;
}

namespace brim::media {
class MediaItem;
}

namespace brim::editor {

// The one preview player. It pauses by itself when its item reaches its end.
class PreviewPlayer {
public:
    virtual ~PreviewPlayer() = default;
    virtual bool hasCurrentItem() const = 0;
    // Playback rate: 0 when paused.
    virtual double rate() const = 0;
    // The current item's time in seconds.
    virtual double currentTime() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void removeCurrentItem() = 0;
    // An exact seek (no tolerance either side); `completion` runs once the
    // seek is done or abandoned.
    virtual void seek(double seconds, std::function<void()> completion) = 0;
    // A seek that may land on any frame within `tolerance` seconds either
    // side (scrubbing); `completion` as for seek. A player that cannot do
    // better seeks exactly, which is within any tolerance.
    virtual void seekTolerant(double seconds, double tolerance, std::function<void()> completion) {
        (void)tolerance;
        seek(seconds, std::move(completion));
    }
};

// The debounced work behind the preview: each call runs once the editor's
// own debounce has elapsed.
class PlaybackService {
public:
    virtual ~PlaybackService() = default;
    // Replace the player's item with a composition built from `document`.
    virtual void rebuildPreview(const models::Document& document) = 0;
    // Re-measure the mix of `document` for the loudness meter.
    virtual void refreshLoudnessMeter(const models::Document& document) = 0;
    // Start or cancel the retime proxies the clip speeds of `document` need.
    virtual void checkRetimeProxies(const models::Document& document) = 0;
    // At once, not debounced: give the player's current item a new audio mix
    // with the row gains (mute, volume) and levelling gains of `document`,
    // without rebuilding its composition or interrupting playback. Nothing
    // when the item is not a composition.
    virtual void applyLoudnessGainLive(const models::Document& document) = 0;
};

// Project documents: saving, discarding, renaming, creating and opening
// them, and loading an opened project's media library. The editor applies
// the documented guards (home screen, no project file, autosave suppressed)
// before it calls these, and applies what they report to its own state; the
// service keeps what was last saved (the change key) and the library's
// rename history.
// The open project as the document service needs it: where it is stored
// and its stored form, built by the editor on the main thread.
struct OpenProject {
    models::Url url;
    models::ProjectFile project;
    bool hasContent = false;  // a clip, cue, grade segment or text overlay
    bool hasMedia = false;    // the media library lists an item
};

// What one autosave did.
struct SaveOutcome {
    enum class Kind { unchanged, written, failed };
    Kind kind = Kind::unchanged;
    std::string error;  // the failure's description
};

// A project document that moved: its new place and the project's name.
struct ProjectMove {
    models::Url from;
    models::Url to;
    std::string name;
};

// An undone library rename: `taken` when there was an entry to undo.
struct LibraryUndo {
    bool taken = false;
    std::optional<ProjectMove> moved;
};

// A project document read from disk with its media resolved.
struct OpenedProject {
    models::ProjectFile project;
    // Stored path -> where that media is now. Clips whose source path has no
    // entry are left off the timeline.
    std::map<std::string, models::Url> urlMap;
    bool neededRelink = false;  // some stored path had no file
    bool saveAfterLoad = false;  // every missing file was relinked: write back
    // What the user is told of the opening, in one alert: the relink report
    // and that parts of the project could not be read, naming its backup.
    std::optional<std::string> message;
};

struct OpenOutcome {
    std::optional<OpenedProject> opened;
    std::string error;  // why the document could not be read
};

class DocumentService {
public:
    virtual ~DocumentService() = default;
    // Writes the open project when its content (all but the modification
    // date) differs from what was last saved or loaded.
    virtual SaveOutcome autosave(const OpenProject& project) = 0;
    // Takes the open project as saved (it was just loaded).
    virtual void markLoadedBaseline(const OpenProject& project) = 0;
    // Forgets what was saved: the next autosave writes.
    virtual void forgetBaseline() = 0;
    // Removes the open project when it is an empty untitled library project;
    // true when it was discarded (its document gone, though its folder stays
    // when the user keeps other files in it).
    virtual bool discardIfEmpty(const OpenProject& project) = 0;
    // Renames the open project's library folder after its name; nothing when
    // nothing moved.
    virtual std::optional<ProjectMove> reconcileProjectFolder(const OpenProject& project) = 0;
    // Renames a library project from the home screen, with an undo entry.
    virtual std::optional<ProjectMove> renameLibraryProject(const models::Url& document, const std::string& name,
                                                            const std::string& previousName) = 0;
    // Undoes the latest such rename.
    virtual LibraryUndo undoLibraryRename() = 0;
    // Whether there is a rename to undo.
    virtual bool canUndoLibraryRename() const = 0;
    // The place of a new untitled project in the library (its folder made);
    // the editor writes the document through autosave.
    virtual ProjectMove newProject(const models::Uuid& id) = 0;
    // Reads a document and resolves its media; missing media is searched in
    // `locateIn`, or in a folder the user chooses when it is not given.
    virtual OpenOutcome open(const models::Url& document, const std::optional<models::Url>& locateIn) = 0;
    // Asks for a document to open; nothing when cancelled.
    virtual std::optional<models::Url> chooseProjectToOpen() = 0;
    // Asks where to write a copy of the open project and writes it; the
    // failure's description, or nothing (written or cancelled).
    virtual std::optional<std::string> saveCopyAs(const OpenProject& project) = 0;
    // Probes the media library's files off the main thread and calls `done`
    // on the main thread with the items that loaded, in the order given.
    virtual void loadMediaLibrary(const std::vector<models::Url>& files,
                                  std::function<void(std::vector<std::shared_ptr<media::MediaItem>>)> done) = 0;
};

// Peak envelopes of media files, extracted off the main thread.
class WaveformSource {
public:
    virtual ~WaveformSource() = default;
    // Extracts the envelope of `url` and calls `done` on the main thread with
    // the peaks (empty when nothing could be extracted).
    virtual void extract(const models::Url& url, std::function<void(std::vector<float>)> done) = 0;
};

// Speech to timed words for caption generation.
struct TranscriptionOutcome {
    // The words in the engine's order, not yet sorted or normalised.
    std::vector<models::CaptionWord> words;
    // The sentence the user is shown when the run failed.
    std::optional<std::string> error;
    // The run was stopped (its job cancelled); neither words nor an error.
    bool cancelled = false;
    // Told to the user once the words are in: sound the run could not read
    // to the end (a file cut off part-way), which gave no words from there.
    std::optional<std::string> notice;
};

class TranscriptionService {
public:
    virtual ~TranscriptionService() = default;
    // Starts transcribing the audible mix of `document`: every row with its
    // mutes, volumes and fades, and the levelling gains (linear, by clip).
    // `status` gets each progress text and `done` the outcome, once, both on
    // the main thread and never from inside this call. Cancelling the handle
    // stops the run (a running engine is killed); `done` then reports it
    // cancelled.
    virtual platform::JobHandle transcribe(models::Document document, std::map<models::Uuid, float> loudnessGains,
                                           std::function<void(std::string)> status,
                                           std::function<void(TranscriptionOutcome)> done) = 0;
};

// Probing imported files and making SDR copies, off the main thread.
class MediaJobsService {
public:
    virtual ~MediaJobsService() = default;
    // Probes one file; `done` on the main thread with the new item, or null
    // for a file that is unsupported or unreadable.
    virtual void probe(const std::filesystem::path& file, std::function<void(std::shared_ptr<media::MediaItem>)> done) = 0;
    // Whether the finished SDR copy of `file` is on disk, made of the bytes
    // the file held as it was probed (`file.bytes`); it never reads the
    // file itself.
    virtual bool hasSDRCopy(const media::FileVersion& file) = 0;
    // Makes the SDR copy of `file`, or joins the job already making it.
    // `progress` (0…1) and then `done` (true when a copy was made) run on
    // the main thread.
    virtual void flatten(const std::filesystem::path& file, std::function<void(double)> progress,
                         std::function<void(bool)> done) = 0;
};

}  // namespace brim::editor
