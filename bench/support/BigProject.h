/*
 * Builds one editor document in memory for the benchmarks to share. Clips only name their source
 * files; nothing here creates them. Each of the 50 sources has one waveform buffer, shared by
 * pointer among all its clips, so 2,000 clips hold just 50 buffers.
 */
#pragma once
// The large project the editor and timeline benchmarks share: 2,000 clips on
// 5 rows (4 video, 1 audio) with camera-style file names and a 20,000-peak
// waveform per source file, 300 caption cues, 40 text overlays and 20 grade
// segments.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "editor/EditorViewModel.h"

namespace benchsupport {

using brim::models::Clip;
using brim::models::Track;
namespace models = brim::models;
namespace editor = brim::editor;

inline editor::EditorDocument bigProject() {
    editor::EditorDocument d;
    std::vector<std::shared_ptr<const std::vector<float>>> waveforms;
    // Each source's level differs slightly: source 0 gets 0.25, source 49 gets 0.299.
    for (int source = 0; source < 50; ++source)
        waveforms.push_back(std::make_shared<const std::vector<float>>(20000, 0.25f + source * 0.001f));
    for (int r = 0; r < 5; ++r) {
        Track row;
        row.kind = r < 4 ? models::TrackKind::video : models::TrackKind::audio;
        row.name = r < 4 ? "Video " + std::to_string(r + 1) : "Audio 1";
        for (int c = 0; c < 400; ++c) {
            Clip clip;
            // Rows cycle through the same 50 sources, so each source serves 40 clips. For example,
            // row 1, clip 10 gives (400 + 10) % 50 = 10.
            const int source = (r * 400 + c) % 50;
            char name[96];
            std::snprintf(name, sizeof name, "/home/maria/Videos/2026-06-14 Lisbon trip/DCIM/100MEDIA/VID_20260614_%06d.MP4",
                          153000 + source);
            clip.sourceURL = models::Url::fromFilePath(name);
            clip.kind = row.kind;
            clip.name = std::string("VID_20260614_") + std::to_string(153000 + source);
            // Clips sit end to end, so clip c starts at 2c seconds and each row spans 800 s.
            clip.timelineStart = c * 2.0;
            clip.duration = 2.0;
            clip.sourceDuration = 30;
            clip.waveform = waveforms[static_cast<std::size_t>(source)];
            row.clips.push_back(std::move(clip));
        }
        d.tracks.push_back(std::move(row));
    }
    for (int i = 0; i < 300; ++i) {
        models::Caption cue;
        // Cues come every 2.5 s and last 2 s. Five words spaced 0.4 s apart end by start + 1.95,
        // inside the cue.
        cue.start = i * 2.5;
        cue.end = cue.start + 2;
        for (int w = 0; w < 5; ++w)
            cue.words.push_back({models::Uuid::random(), "word" + std::to_string(w), cue.start + w * 0.4,
                                 cue.start + w * 0.4 + 0.35});
        d.captions.push_back(std::move(cue));
    }
    for (int i = 0; i < 40; ++i) {
        models::TextOverlay overlay;
        // An overlay every 20 s; the last of the 40 starts at 780 s.
        overlay.start = i * 20.0;
        overlay.end = overlay.start + 3;
        overlay.text = "Title " + std::to_string(i);
        d.textOverlays.push_back(std::move(overlay));
    }
    for (int i = 0; i < 20; ++i) {
        models::FilterClip segment;
        // Only the start is set; a segment every 40 s reaches 760 s.
        segment.timelineStart = i * 40.0;
        segment.presetID = "vintage";
        d.filters.push_back(std::move(segment));
    }
    return d;
}

}  // namespace benchsupport
