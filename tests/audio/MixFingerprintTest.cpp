// The mix fingerprint kept across edits equals the one worked out afresh,
// and changes exactly when what the meter hears changes.
#include "audio/LoudnessLevelling.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>

namespace brim::audio {
namespace {

using Levelling::audioFingerprint;
using Levelling::MixFingerprint;

// Builds a two-second clip starting at `start` whose source is /media/<name><number>.wav. Equal
// name and number give equal paths, so such clips share one source file.
models::Clip soundClip(const char* name, int number, double start) {
    char path[64];
    std::snprintf(path, sizeof path, "/media/%s%d.wav", name, number);
    models::Clip clip;
    clip.sourceURL = models::Url::fromFilePath(path);
    clip.timelineStart = start;
    clip.duration = 2;
    return clip;
}

// Two rows of 30 clips each, placed back to back every 2 s from 0 to 58 s. File numbers cycle
// through (r*30+c)%7, so several clips share a source; for example, row 1 clip 0 uses f2 because
// 30%7 is 2.
models::Document twoRows() {
    models::Document doc;
    for (int r = 0; r < 2; ++r) {
        models::Track row;
        row.name = r == 0 ? "R0" : "R1";
        for (int c = 0; c < 30; ++c) row.clips.push_back(soundClip("f", (r * 30 + c) % 7, c * 2.0));
        doc.tracks.push_back(row);
    }
    return doc;
}

// Each edit is applied to a copy of the previous result, so edits accumulate. The kept fingerprint
// must equal the freshly computed one, and it must differ from the previous value exactly when
// `heard` is true.
TEST(MixFingerprint, KeptAcrossEditsItEqualsTheFreshOneAndMovesWithTheMix) {
    using Document = models::Document;
    struct Edit {
        const char* what;
        std::function<void(Document&)> apply;
        bool heard;  // whether the meter hears the change
    };
    // Order matters here. Row 1 clip 3 is muted before its level is set, which is why that level
    // change is expected to be unheard. The clip 8 move is unheard only because row 1 was muted
    // just before it. Changing a level from 3.5 to 3.501 dB is expected to leave the fingerprint
    // unchanged.
    const Edit edits[] = {
        {"nothing", [](Document&) {}, false},
        {"a clip moved", [](Document& d) { d.tracks[0].clips[4].timelineStart += 0.5; }, true},
        {"a clip scaled", [](Document& d) { d.tracks[0].clips[5].scale = 2; }, false},
        {"a clip's volume", [](Document& d) { d.tracks[1].clips[0].volume = 0.5f; }, true},
        {"a clip's fade", [](Document& d) { d.tracks[1].clips[29].fadeOut = 1; }, true},
        {"a clip muted", [](Document& d) { d.tracks[1].clips[3].isMuted = true; }, true},
        {"a level", [](Document& d) { d.clipLevelDB[d.tracks[0].clips[7].id] = 3.5; }, true},
        {"the level within a hundredth", [](Document& d) { d.clipLevelDB[d.tracks[0].clips[7].id] = 3.501; }, false},
        {"a level of a silent clip",
         [](Document& d) { d.clipLevelDB[d.tracks[1].clips[3].id] = 9; }, false},
        {"the row volume", [](Document& d) { d.tracks[1].volume = 0.25f; }, true},
        {"the row muted", [](Document& d) { d.tracks[1].isMuted = true; }, true},
        {"an edit on the muted row", [](Document& d) { d.tracks[1].clips[8].timelineStart = 90; }, false},
        {"the row heard again", [](Document& d) { d.tracks[1].isMuted = false; }, true},
        {"a clip inserted", [](Document& d) { d.tracks[0].clips.insert(d.tracks[0].clips.cbegin() + 2, soundClip("new", 0, 70)); }, true},
        {"a clip removed", [](Document& d) { d.tracks[0].clips.erase(d.tracks[0].clips.cbegin() + 10); }, true},
        {"the rows swapped",
         [](Document& d) {
             // Moving the first row to the end swaps the two rows, and the test expects row order
             // to be heard.
             auto first = d.tracks[0];
             d.tracks.erase(d.tracks.cbegin());
             d.tracks.push_back(first);
         },
         true},
        {"a row without sound added",
         [](Document& d) {
             // The new row goes in front, so every other row's index shifts. Its only clip has no
             // audio, and the fingerprint is still expected to stay the same.
             models::Track row;
             auto clip = soundClip("picture", 0, 0);
             clip.hasAudio = false;
             row.clips.push_back(clip);
             d.tracks.insert(d.tracks.cbegin(), row);
         },
         false},
        {"the grade changed", [](Document& d) { d.filtersVisible = false; }, false},
    };
    // One MixFingerprint serves every document in the test, so whatever it keeps between calls is
    // exercised across all the edits.
    MixFingerprint kept;
    Document doc = twoRows();
    std::string before = kept.of(doc);
    EXPECT_EQ(before, audioFingerprint(doc));
    for (const auto& edit : edits) {
        Document next = doc;
        edit.apply(next);
        const std::string after = kept.of(next);
        EXPECT_EQ(after, audioFingerprint(next)) << edit.what;
        // `heard` false with a changed string fails here, as does `heard` true with an unchanged
        // string; the edit's name is attached to the failure.
        EXPECT_EQ(after != before, edit.heard) << edit.what;
        doc = next;
        before = after;
    }
    // Back to an early document, as undo does, and to nothing at all.
    const Document first = twoRows();
    // After many edits, a fresh copy of the starting document must still match the fresh
    // fingerprint, as when undo returns to it. An empty document must give the string "empty".
    EXPECT_EQ(kept.of(first), audioFingerprint(first));
    EXPECT_EQ(kept.of(Document{}), "empty");
}

// Random edits, with jumps back to older documents: the kept fingerprint
// never drifts from the fresh one.
TEST(MixFingerprint, NeverDriftsOverRandomEdits) {
    // A fixed seed of 5 makes the 800 steps repeat identically on every run.
    std::mt19937 random(5);
    models::Document doc = twoRows();
    std::vector<models::Document> history;
    MixFingerprint kept;
    for (int step = 0; step < 800; ++step) {
        models::Document next = doc;
        // Rows are never removed here, so `tracks` keeps at least its two rows and the modulo
        // never divides by zero.
        auto& row = next.tracks[random() % next.tracks.size()];
        switch (random() % 6) {
            // Speeds come out as 0.5, 1.5, 2.5 or 3.5.
            case 0: if (!row.clips.empty()) row.clips[random() % row.clips.size()].speed = 0.5 + random() % 4; break;
            case 1: if (!row.clips.empty()) row.clips.erase(row.clips.cbegin() + random() % row.clips.size()); break;
            // New clips use file numbers 0 to 4 and whole-second starts from 0 to 99.
            case 2: row.clips.push_back(soundClip("g", static_cast<int>(random() % 5), random() % 100)); break;
            case 3: row.isMuted = !row.isMuted; break;
            // Levels are whole decibels from -6 to 6.
            case 4: if (!row.clips.empty()) next.clipLevelDB[row.clips[random() % row.clips.size()].id] = random() % 13 - 6.0; break;
            // Only case 5 reaches here, since random()%6 gives 0 to 5.
            default: if (!row.clips.empty()) row.clips[random() % row.clips.size()].hasAudio = random() % 2; break;
        }
        // About one step in eight (once history has entries) discards `next` and jumps back to an
        // older document. Otherwise the current document is saved to history before moving on.
        if (random() % 8 == 0 && !history.empty()) {
            doc = history[random() % history.size()];
        } else {
            history.push_back(doc);
            doc = next;
        }
        // ASSERT stops at the first drift, naming the step where it happened.
        ASSERT_EQ(kept.of(doc), audioFingerprint(doc)) << "step " << step;
    }
}

}  // namespace
}  // namespace brim::audio
