#pragma once
// A headless editor wired to the playback service as the application wires
// them, over a virtual main thread, a fake player and a fake composition
// factory whose builds a test can hold back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "editor/EditorViewModel.h"
#include "platform/Settings.h"
#include "platform/VirtualScheduler.h"
#include "playback/FakePlayer.h"
#include "playback/PlaybackEngine.h"
#include "support/Sync.h"

namespace brim::playback::testing {

using models::Clip;
using models::Track;
using models::TrackKind;

// The virtual main thread; it also tells a waiting test when work was
// posted to it from a worker.
using MainThread = brim::testing::WatchedScheduler;

// Builds a composition as long as the request's minimum duration when the
// request has a clip, else empty; the recipe holds one entry per clip with
// sound. `gate(n)` runs on the worker inside the n-th build (from 1).
class FakeCompositions final : public CompositionFactory {
public:
    std::atomic<int> builds{0};
    std::function<void(int)> gate;

    composition::BuiltComposition build(const composition::BuildRequest& request) override {
        const int n = ++builds;
        if (gate) gate(n);
        composition::BuiltComposition built;
        bool anyClip = false;
        int trackID = 0;
        for (const auto& row : std::as_const(request.tracks)) {
            for (const auto& clip : std::as_const(row.clips)) {
                anyClip = true;
                if (!clip.hasAudio) continue;
                composition::CompositionTrack track;
                track.trackID = ++trackID;
                track.type = composition::MediaType::audio;
                built.composition.tracks.push_back(track);
                composition::AudioClipMix mix;
                mix.clipID = clip.id;
                mix.trackID = trackID;
                mix.volume = clip.volume;
                mix.trackVolume = composition::CompositionBuilder::rowGain(row);
                mix.start = clip.timelineStart;
                mix.end = clip.end();
                built.audioRecipe.push_back(mix);
            }
        }
        built.duration = anyClip ? request.minDuration : 0;
        built.canvasSize = request.canvasSize;
        return built;
    }
};

inline Clip footage(double start, double length, std::string name = "clip") {
    Clip c;
    c.sourceURL = models::Url::fromFilePath("/media/" + name + ".mov");
    c.name = std::move(name);
    c.timelineStart = start;
    c.duration = length;
    c.sourceDuration = length;
    c.hasAudio = true;
    return c;
}

inline Track row(TrackKind kind, std::vector<Clip> clips) {
    Track t;
    t.kind = kind;
    t.name = "Row";
    t.clips = std::move(clips);
    return t;
}

// The host as the application fills it in over the editor.
inline PlaybackHost hostFor(editor::EditorViewModel& editor) {
    PlaybackHost host;
    host.playheadTime = [&editor] { return editor.clock.time.get(); };
    host.isPlaying = [&editor] { return editor.isPlaying.get(); };
    host.seek = [&editor](double t) { editor.seek(t); };
    host.scheduleRebuild = [&editor] { editor.scheduleRebuild(); };
    host.stillRevision = [&editor] { return editor.stillRevision; };
    host.bumpStillRevision = [&editor] { ++editor.stillRevision; };
    host.projectID = [&editor] { return editor.currentProjectID; };
    host.documentGeneration = [&editor] { return editor.documentGeneration(); };
    host.mediaFacts = [](const models::Url&) { return std::optional<MediaFacts>{}; };
    return host;
}

class PlaybackTest : public ::testing::Test {
protected:
    MainThread mainThread;
    platform::InMemorySettings settings;
    FakePlayer player;
    FakeCompositions compositions;
    std::unique_ptr<editor::EditorViewModel> editor;
    std::unique_ptr<PlaybackEngine> engine;

    void SetUp() override {
        editor = std::make_unique<editor::EditorViewModel>(editor::EditorEnvironment{mainThread, settings});
        engine = std::make_unique<PlaybackEngine>(mainThread, player, hostFor(*editor), &compositions);
        editor->installPlayer(&player);
        editor->installPlaybackService(engine.get());
    }
    void TearDown() override {
        engine.reset();
        editor.reset();
    }

    void change(const std::function<void(editor::EditorDocument&)>& fn) {
        editor->edit(editor::EditorViewModel::noUndo, fn);
    }
    // Holds the next build on its worker once it has begun (`started`)
    // until `release` is set.
    void holdNextBuild(brim::testing::Signal& started, brim::testing::Signal& release) {
        compositions.gate = [next = compositions.builds + 1, &started, &release](int n) {
            if (n != next) return;
            started.set();
            ASSERT_TRUE(release.wait());
        };
    }
    // Opens a project with these rows and lets its first rebuild land.
    void open(std::vector<Track> rows) {
        editor->onHome.set(false);
        const int revision = engine->previewRevision.get();
        change([&](editor::EditorDocument& d) { d.tracks = std::move(rows); });
        mainThread.advance(0.2);
        ASSERT_TRUE(mainThread.runUntil([&] { return engine->previewRevision.get() > revision; }));
    }
};

}  // namespace brim::playback::testing
