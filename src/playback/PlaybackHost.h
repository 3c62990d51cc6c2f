#pragma once
// What the playback service needs of the editor, as plain functions the
// application fills in over the one editor state object (and tests over
// their own): the service never holds the live editor, only these.
// Every function is called on the main thread.
#include <cstdint>
#include <functional>
#include <optional>

#include "models/Url.h"
#include "models/Uuid.h"

namespace brim::playback {

// What the media library knows of a file: its upright size in pixels and
// its nominal frame rate (0 when unknown).
struct MediaFacts {
    double width = 0;
    double height = 0;
    float frameRate = 0;
};

struct PlaybackHost {
    // The playhead and whether the editor plays.
    std::function<double()> playheadTime;
    std::function<bool()> isPlaying;
    // The editor's exact seek: the playhead at once, then the player.
    std::function<void(double)> seek;
    // The editor's debounced rebuild request (it also bumps the still
    // revision and schedules the retime check).
    std::function<void()> scheduleRebuild;
    // The still revision: bumped by every rebuild request; a cached still
    // composition recorded with another value is stale.
    std::function<int()> stillRevision;
    std::function<void()> bumpStillRevision;
    // The open project's id, none on the home screen or for a new editor.
    std::function<std::optional<models::Uuid>()> projectID;
    // Counts the documents the editor put in place (a project opened or
    // made, the same project opened again among them).
    std::function<std::uint64_t()> documentGeneration;
    // The first media-library item whose file path is the URL's path.
    std::function<std::optional<MediaFacts>(const models::Url&)> mediaFacts;
};

}  // namespace brim::playback
