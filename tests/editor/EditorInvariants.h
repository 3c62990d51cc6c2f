#pragma once
// What must hold after every editor operation, whatever the operation:
// checked in the tear-down of every editor test and after every step of the
// random edit sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "editor/EditorViewModel.h"
#include "media/MediaItem.h"
#include "models/Bounds.h"
#include "models/JsonCoding.h"
#include "models/ProjectFile.h"

namespace brim::editor::testing {

struct InvariantRules {
    // Every video row above every audio row. Creating and moving rows keep
    // that order; opening a project keeps the order it was stored in, so an
    // editor showing a stored document with an audio row above a video row
    // is checked without it.
    bool rowsInKindOrder = true;
    // Lanes of grade segments and text overlays numbered 0 ... n-1 and
    // without overlaps in a lane. The lane edits keep them so; opening a
    // project shows the lanes as they were stored.
    bool lanesCompact = true;
};

// The failures are reported with `context` (say, the step of a sequence).
inline void expectInvariants(const EditorViewModel& editor, const std::string& context = "",
                             InvariantRules rules = {}) {
    SCOPED_TRACE(context);
    const EditorDocument document = editor.document();
    constexpr double tolerance = 1e-6;

    std::set<models::Uuid> clipIDs, keyframeIDs, cueIDs, overlayIDs, segmentIDs;
    bool seenAudio = false;
    for (std::size_t r = 0; r < document.tracks.size(); ++r) {
        const auto& row = document.tracks[r];
        if (row.kind == models::TrackKind::audio) seenAudio = true;
        if (rules.rowsInKindOrder) {
            EXPECT_FALSE(seenAudio && row.kind == models::TrackKind::video) << "video row " << r << " below an audio row";
        }
        for (std::size_t c = 0; c < row.clips.size(); ++c) {
            const auto& clip = row.clips[c];
            EXPECT_TRUE(clipIDs.insert(clip.id).second) << "clip id used twice: " << clip.id.string();
            for (const auto& keyframe : clip.keyframes)
                EXPECT_TRUE(keyframeIDs.insert(keyframe.id).second) << "keyframe id used twice: " << keyframe.id.string();
            EXPECT_EQ(clip.kind, row.kind) << "clip " << c << " of row " << r << " is of another kind";
            EXPECT_GE(clip.timelineStart, 0) << "row " << r << " clip " << c;
            if (c == 0) continue;
            const auto& previous = row.clips[c - 1];
            EXPECT_LE(previous.timelineStart, clip.timelineStart) << "row " << r << " is not sorted at clip " << c;
            EXPECT_LE(previous.end(), clip.timelineStart + tolerance)
                << "row " << r << ": clip " << c - 1 << " [" << previous.timelineStart << ", " << previous.end()
                << ") overlaps clip " << c << " [" << clip.timelineStart << ", " << clip.end() << ")";
        }
    }
    // What a level was measured on never stays without its level.
    for (const auto& [clip, basis] : document.clipLevelBasis)
        EXPECT_TRUE(document.clipLevelDB.contains(clip)) << "the basis of no level: " << clip.string();
    for (const auto& cue : document.captions) cueIDs.insert(cue.id);
    for (const auto& overlay : document.textOverlays) overlayIDs.insert(overlay.id);
    for (const auto& segment : document.filters) segmentIDs.insert(segment.id);

    // Every selection names existing items; each primary id is a member of
    // its set.
    auto expectSubset = [](const std::set<models::Uuid>& selected, const std::set<models::Uuid>& existing,
                           const char* what) {
        for (const auto& id : selected) EXPECT_TRUE(existing.contains(id)) << "selected " << what << " is gone";
    };
    expectSubset(editor.selectedClipIDs.get(), clipIDs, "clip");
    expectSubset(editor.selectedCaptionIDs.get(), cueIDs, "caption cue");
    expectSubset(editor.selectedTextIDs.get(), overlayIDs, "text overlay");
    if (auto id = editor.selectedClipID.get()) {
        EXPECT_TRUE(editor.selectedClipIDs.get().contains(*id));
    }
    EXPECT_EQ(editor.selectedClipID.get().has_value(), !editor.selectedClipIDs.get().empty());
    if (auto id = editor.selectedCaptionID.get()) {
        EXPECT_TRUE(cueIDs.contains(*id)) << "selected cue is gone";
        EXPECT_TRUE(editor.selectedCaptionIDs.get().contains(*id)) << "the primary cue is not in the selection";
    }
    if (auto id = editor.selectedTextID.get()) {
        EXPECT_TRUE(editor.selectedTextIDs.get().contains(*id));
    }
    if (auto id = editor.selectedFilterID.get()) {
        EXPECT_TRUE(segmentIDs.contains(*id)) << "selected segment is gone";
    }
    if (auto id = editor.selectedKeyframeID.get()) {
        EXPECT_TRUE(keyframeIDs.contains(*id)) << "selected keyframe is gone";
    }

    // The lanes of grade segments and of text overlays: numbered 0 ... n-1
    // with none empty, and no two items of one lane overlapping (touching is
    // no overlap). Every span starts at 0 or later and has a length.
    auto expectLanes = [&](const char* what, const auto& items, auto start, auto end) {
        std::map<int, std::vector<std::pair<double, double>>> lanes;
        for (const auto& item : items) {
            EXPECT_GE(item.lane, 0) << what;
            EXPECT_GE(start(item), 0) << what << " starts before 0";
            EXPECT_GT(end(item), start(item)) << what << " has no length";
            lanes[item.lane].emplace_back(start(item), end(item));
        }
        if (!rules.lanesCompact) return;
        int expected = 0;
        for (auto& [lane, spans] : lanes) {
            EXPECT_EQ(lane, expected++) << what << " lanes are not numbered 0 ... n-1 without a gap";
            std::sort(spans.begin(), spans.end());
            for (std::size_t i = 1; i < spans.size(); ++i)
                EXPECT_LE(spans[i - 1].second, spans[i].first + tolerance)
                    << what << " lane " << lane << ": [" << spans[i - 1].first << ", " << spans[i - 1].second
                    << ") overlaps [" << spans[i].first << ", " << spans[i].second << ")";
        }
    };
    expectLanes("grade segment", document.filters, [](const auto& s) { return s.timelineStart; },
                [](const auto& s) { return s.end(); });
    expectLanes("text overlay", document.textOverlays, [](const auto& o) { return o.start; },
                [](const auto& o) { return o.end; });
    // Caption cues may overlap, but none starts before 0 or ends before it
    // starts.
    for (const auto& cue : document.captions) {
        EXPECT_GE(cue.start, 0) << "a caption cue starts before 0";
        EXPECT_GE(cue.end, cue.start) << "a caption cue ends before it starts";
    }

    // The duration is the latest end; the playhead lies inside it.
    EXPECT_TRUE(std::isfinite(editor.duration.get())) << "the timeline is " << editor.duration.get() << " s long";
    EXPECT_EQ(editor.duration.get(), document.end());
    // The mix fingerprint the editor keeps across edits is the one worked
    // out afresh.
    EXPECT_EQ(editor.audioFingerprint(), audio::Levelling::audioFingerprint(document));
    EXPECT_TRUE(std::isfinite(editor.clock.time.get()));
    EXPECT_GE(editor.clock.time.get(), 0);
    EXPECT_LE(editor.clock.time.get(), editor.duration.get());

    // The media library's selection and open preview name library items.
    auto inLibrary = [&](const models::Uuid& id) {
        return std::any_of(document.mediaItems.begin(), document.mediaItems.end(),
                           [&](const MediaItemRef& item) { return item && item->id() == id; });
    };
    if (auto id = editor.selectedMediaID.get()) {
        EXPECT_TRUE(inLibrary(*id)) << "the selected media item is not in the library";
    }
    if (auto id = editor.previewMediaID.get()) {
        EXPECT_TRUE(inLibrary(*id)) << "the previewed media item is not in the library";
    }

    // Everything the project file keeps as it is (models/Bounds.h): nothing
    // an edit made is lost or repaired at the next open.
    auto expectKept = [](const auto& item, const char* what) {
        const auto problem = models::bounds::problem(item);
        EXPECT_FALSE(problem.has_value()) << what << ": " << problem.value_or("");
    };
    for (const auto& row : document.tracks)
        for (const auto& clip : row.clips) expectKept(clip, "clip");
    for (const auto& cue : document.captions) expectKept(cue, "caption cue");
    for (const auto& word : document.captionWords) expectKept(word, "transcript word");
    for (const auto& overlay : document.textOverlays) expectKept(overlay, "text overlay");
    for (const auto& segment : document.filters) expectKept(segment, "grade segment");
    expectKept(document.style, "caption style");
    expectKept(document.thumbnail, "cover picture");

    // No number that is not finite anywhere in the document: the writer
    // refuses them, so the project can always be saved.
    EXPECT_NO_THROW((void)models::ProjectStore::encode(editor.projectFile())) << "the document cannot be saved";
}

}  // namespace brim::editor::testing
