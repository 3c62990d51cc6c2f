/*
 * Supplies builders for clips, rows and a drag scene, recording fakes of the services the editor
 * calls, and the EditorTest fixture that ties them together. SetUp builds an editor over the
 * fixture's scheduler and settings and installs the playback, document and transcription fakes by
 * address. A test then calls open or openStored to put a document in place, edits through change
 * without undo steps and inspects rows through rowAt. The fakes count calls and keep arguments or
 * callbacks, so a test decides when deferred work completes, and TearDown checks the editor's
 * invariants whenever an editor is left.
 */
#pragma once
// A headless editor on a virtual clock and in-memory settings, with small
// builders of rows and clips and recording stand-ins for its neighbours.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "editor/EditorViewModel.h"
#include "models/CowList.h"
#include "EditorInvariants.h"
#include "platform/Settings.h"
#include "platform/VirtualScheduler.h"

namespace brim::editor::testing {

using models::Clip;
using models::Track;
using models::TrackKind;
using models::Uuid;

// Builds a video clip whose source, a file under /media named after the clip, lasts exactly as
// long as the clip; the path reads the name before it is moved into the clip.
inline Clip footage(double start, double length, std::string name = "clip") {
    Clip c;
    c.sourceURL = models::Url::fromFilePath("/media/" + name + ".mov");
    c.name = std::move(name);
    c.timelineStart = start;
    c.duration = length;
    c.sourceDuration = length;
    return c;
}

// An image is footage marked as an image, with no audio and a source duration far longer than its
// length.
inline Clip image(double start, double length, std::string name = "still") {
    Clip c = footage(start, length, std::move(name));
    c.isImage = true;
    c.hasAudio = false;
    c.sourceDuration = 86400;
    return c;
}

// Only the kind changes from footage.
inline Clip sound(double start, double length, std::string name = "sound") {
    Clip c = footage(start, length, std::move(name));
    c.kind = TrackKind::audio;
    return c;
}

// Clips keep the given order; nothing here sorts them or checks them against the row's kind.
inline Track row(TrackKind kind, std::vector<Clip> clips, std::string name = "Row") {
    Track t;
    t.kind = kind;
    t.name = std::move(name);
    t.clips = std::move(clips);
    return t;
}

// Each clip's (start, end) in stored order, so comparing against a list also checks the row's
// ordering.
inline std::vector<std::pair<double, double>> spans(const Track& t) {
    std::vector<std::pair<double, double>> out;
    for (const auto& c : t.clips) out.emplace_back(c.timelineStart, c.end());
    return out;
}

// A project with a clip of every kind and every lane, for drags and their
// landings:
//   Video 1: A 0-4 (source 30 s), B 10-20      Video 2: C 0-3
//   Images: P 2-5                              Audio 1: S 0-6
//   text lane 0: "one" 0-2, "two" 3-5; cues 0-1 "first words", 1.5-2.5
//   "second words"; grade lane 0: 0-2 and 3-5.
struct DragScene {
    std::vector<Track> rows;
    models::CowList<models::TextOverlay> texts;
    models::CowList<models::Caption> captions;
    models::CowList<models::FilterClip> grades;
    // Ids of the scene's clips, texts, cues and grades, so tests can find items after they move or
    // are copied.
    Uuid a, b, c, p, s, t1, t2, q1, q2, g1, g2;
};
inline DragScene dragScene() {
    DragScene scene;
    auto clipA = footage(0, 4, "A");
    clipA.sourceDuration = 30;
    auto clipB = footage(10, 10, "B");
    auto clipC = footage(0, 3, "C");
    auto still = image(2, 3, "P");
    auto tone = sound(0, 6, "S");
    scene.a = clipA.id, scene.b = clipB.id, scene.c = clipC.id, scene.p = still.id, scene.s = tone.id;
    scene.rows = {row(TrackKind::video, {clipA, clipB}, "Video 1"), row(TrackKind::video, {clipC}, "Video 2"),
                  row(TrackKind::video, {still}, "Images"), row(TrackKind::audio, {tone}, "Audio 1")};
    // Each overlay lasts 2 s on lane 0, giving 0-2 and 3-5; the ids are read back from the lists
    // after every push.
    for (auto [start, label] : {std::pair{0.0, "one"}, {3.0, "two"}}) {
        models::TextOverlay o;
        o.start = start, o.end = start + 2, o.lane = 0, o.text = label;
        scene.texts.push_back(o);
    }
    for (auto [start, words] : {std::pair{0.0, "first words"}, {1.5, "second words"}}) {
        models::Caption cue;
        cue.start = start, cue.end = start + 1, cue.textOverride = words;
        scene.captions.push_back(cue);
    }
    for (double start : {0.0, 3.0}) {
        models::FilterClip f;
        f.presetID = "mono", f.timelineStart = start, f.duration = 2, f.lane = 0;
        scene.grades.push_back(f);
    }
    scene.t1 = scene.texts[0].id, scene.t2 = scene.texts[1].id;
    scene.q1 = scene.captions[0].id, scene.q2 = scene.captions[1].id;
    scene.g1 = scene.grades[0].id, scene.g2 = scene.grades[1].id;
    return scene;
}

// Wraps a file path, media kind, length and audio flag into the editor's media source description.
inline MediaSource mediaSource(models::MediaKind kind, double length, bool hasAudio = true,
                               const std::string& path = "/media/Holiday Clip.mov") {
    return MediaSource{models::Url::fromFilePath(path), kind, length, hasAudio};
}

// Changes its own state only as the calls dictate: play sets rate 1, pause 0, removal clears the
// item. seek records the target and moves the time at once but holds the completion, so a test
// runs it when it chooses.
class FakePlayer final : public PreviewPlayer {
public:
    bool item = true;
    double playbackRate = 0;
    double time = 0;
    int plays = 0, pauses = 0, removals = 0;
    std::vector<double> seeks;
    std::function<void()> pendingCompletion;

    bool hasCurrentItem() const override { return item; }
    double rate() const override { return playbackRate; }
    double currentTime() const override { return time; }
    void play() override {
        ++plays;
        playbackRate = 1;
    }
    void pause() override {
        ++pauses;
        playbackRate = 0;
    }
    void removeCurrentItem() override {
        ++removals;
        item = false;
    }
    void seek(double seconds, std::function<void()> completion) override {
        seeks.push_back(seconds);
        time = seconds;
        pendingCompletion = std::move(completion);
    }
    std::vector<double> tolerantSeeks;  // the targets of the tolerant ones, also in `seeks`
    // The tolerance argument is dropped, and the completion is held as for a plain seek.
    void seekTolerant(double seconds, double, std::function<void()> completion) override {
        tolerantSeeks.push_back(seconds);
        seek(seconds, std::move(completion));
    }
};

// Counts each rebuild, meter refresh and retime check and keeps the document of every live gain
// change, so tests can see which work an edit triggered.
class FakePlayback final : public PlaybackService {
public:
    int rebuilds = 0, meterRefreshes = 0, retimeChecks = 0;
    std::vector<models::Document> liveMixes;  // the documents of each live mix swap
    void rebuildPreview(const models::Document&) override { ++rebuilds; }
    void refreshLoudnessMeter(const models::Document&) override { ++meterRefreshes; }
    void checkRetimeProxies(const models::Document&) override { ++retimeChecks; }
    void applyLoudnessGainLive(const models::Document& d) override { liveMixes.push_back(d); }
};

class FakeDocuments final : public DocumentService {
public:
    int autosaves = 0, discards = 0, reconciles = 0, libraryUndos = 0;
    std::vector<OpenProject> saved;
    std::optional<std::string> failure;  // every save fails with this while set
    // Every call counts, failing or not; only successful saves are kept in saved.
    SaveOutcome autosave(const OpenProject& project) override {
        ++autosaves;
        if (failure) return {SaveOutcome::Kind::failed, *failure};
        saved.push_back(project);
        return {SaveOutcome::Kind::written, {}};
    }
    void markLoadedBaseline(const OpenProject&) override {}
    void forgetBaseline() override {}
    bool discardsEmpty = false;  // an empty project asked about is discarded
    // Counted on every call, yet reports a discard only when discardsEmpty is on and the project
    // has neither content nor media.
    bool discardIfEmpty(const OpenProject& project) override {
        ++discards;
        return discardsEmpty && !project.hasContent && !project.hasMedia;
    }
    std::optional<ProjectMove> reconcileProjectFolder(const OpenProject&) override {
        ++reconciles;
        return std::nullopt;
    }
    std::optional<ProjectMove> renameLibraryProject(const models::Url&, const std::string&,
                                                    const std::string&) override {
        return std::nullopt;
    }
    LibraryUndo undoLibraryRename() override {
        ++libraryUndos;
        return {true, std::nullopt};
    }
    bool libraryUndoable = false;
    bool canUndoLibraryRename() const override { return libraryUndoable; }
    // The file path contains the new project's id, so distinct ids give distinct paths.
    ProjectMove newProject(const models::Uuid& id) override {
        return {{}, models::Url::fromFilePath("/projects/Untitled/" + id.string() + ".brimloft"), "Untitled"};
    }
    // What the next open reads; nothing: the open fails.
    std::optional<OpenedProject> nextOpen;
    OpenOutcome open(const models::Url&, const std::optional<models::Url>&) override {
        // std::exchange hands over the prepared project and empties nextOpen, so one preparation
        // serves one open.
        if (nextOpen) return {std::exchange(nextOpen, std::nullopt), ""};
        return {std::nullopt, "not available in the fake"};
    }
    std::optional<models::Url> chooseProjectToOpen() override { return std::nullopt; }
    std::optional<std::string> saveCopyAs(const OpenProject&) override { return std::nullopt; }
    // What the media library of an opened project loads to.
    std::vector<std::shared_ptr<media::MediaItem>> libraryItems;
    void loadMediaLibrary(const std::vector<models::Url>&,
                          std::function<void(std::vector<std::shared_ptr<media::MediaItem>>)> done) override {
        // Calls back at once, before returning, with the prepared items.
        done(libraryItems);
    }
};

class FakeWaveforms final : public WaveformSource {
public:
    // Each request keeps its url and callback; nothing is answered until a test calls the
    // callback.
    std::vector<std::pair<models::Url, std::function<void(std::vector<float>)>>> requests;
    void extract(const models::Url& url, std::function<void(std::vector<float>)> done) override {
        requests.emplace_back(url, std::move(done));
    }
};

// Records each transcription request; the test answers through its
// callbacks, as the job would on the main thread.
class FakeTranscription final : public TranscriptionService {
public:
    struct Request {
        models::Document document;
        std::map<Uuid, float> gains;
        std::function<void(std::string)> status;
        std::function<void(TranscriptionOutcome)> done;
    };
    std::vector<Request> requests;
    platform::JobHandle transcribe(models::Document document, std::map<Uuid, float> gains,
                                   std::function<void(std::string)> status,
                                   std::function<void(TranscriptionOutcome)> done) override {
        requests.push_back({std::move(document), std::move(gains), std::move(status), std::move(done)});
        // Returns a default-constructed job handle.
        return {};
    }
};

class EditorTest : public ::testing::Test {
protected:
    platform::VirtualScheduler scheduler;
    platform::InMemorySettings settings;
    FakePlayback playback;
    FakeDocuments documents;
    FakeTranscription transcription;
    std::unique_ptr<EditorViewModel> editor;

    void SetUp() override { makeEditor(); }
    // Whatever a test did, the editor it leaves is sound.
    void TearDown() override {
        if (editor) expectInvariants(*editor, "after the test", invariantRules);
    }
    // A test may change these rules before TearDown applies them.
    InvariantRules invariantRules;

    // (Re)builds the editor over the current settings.
    void makeEditor() {
        // The old editor is destroyed before the new one is built, so two editors never hold the
        // same scheduler, settings and fakes at once.
        editor.reset();
        editor = std::make_unique<EditorViewModel>(EditorEnvironment{scheduler, settings});
        editor->installPlaybackService(&playback);
        editor->installDocumentService(&documents);
        editor->installTranscriptionService(&transcription);
    }

    // An open project with these rows.
    void open(std::vector<Track> rows) {
        editor->onHome.set(false);
        editor->currentProjectURL.set(models::Url::fromFilePath("/projects/P/p.brimloft"));
        // The rows go in through change, so opening adds no undo step; the duration is then
        // recomputed from them.
        change([&](EditorDocument& d) { d.tracks = std::move(rows); });
        editor->recomputeDuration();
        scheduler.advance(5);  // let the debounces of the set-up run out
        // Fresh fakes are assigned into the same objects, whose addresses the editor holds, so
        // only the counts and records from set-up are cleared; the transcription fake keeps its
        // requests.
        playback = FakePlayback{};
        documents = FakeDocuments{};
    }

    // Opens a stored project as opening a document does: its document put
    // in place, no undo history.
    void openStored(const models::ProjectFile& file) {
        editor->onHome.set(false);
        editor->currentProjectURL.set(models::Url::fromFilePath("/projects/P/p.brimloft"));
        editor->currentProjectID = file.id;
        editor->currentProjectCreatedAt = file.createdAt;
        EditorDocument document;
        // Only the models::Document part of the EditorDocument is filled from the file; its own
        // members keep their default values.
        static_cast<models::Document&>(document) = models::Document::fromProjectFile(file);
        // Unlike open, this leaves the fakes' counts and the clock as they are.
        editor->replaceDocument(std::move(document));
    }

    const Track& rowAt(std::size_t i) const { return editor->tracks.get().at(i); }

    // Changes the document directly, with no undo step (set-up).
    void change(const std::function<void(EditorDocument&)>& fn) { editor->edit(EditorViewModel::noUndo, fn); }
};

}  // namespace brim::editor::testing
