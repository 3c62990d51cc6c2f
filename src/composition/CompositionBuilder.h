#pragma once
// Turns the timeline rows into a BuiltComposition: the media of every clip
// placed at its timeline position and speed, the picture layers with their
// instructions, and the audio mix with its recipe. Stateless; a build works
// on a copy of the rows (a models::Document's by value), never on the live
// editor, so it may run on any thread while the user goes on editing.
//
// The road, in order:
//  1. visual pass: every visible video row's clips split into lanes
//     (clips that overlap by more than 0.0001 s go to separate lanes); one
//     composition video track and one picture layer per lane; each clip's
//     file chosen (retime proxy, still video or picture, SDR copy, source),
//     its range inserted on the 1/600 s grid and its fill transform made;
//  2. audio pass: one audio track per audible clip of any row, its range
//     inserted and scaled, its pitch mode and gain envelope set;
//  3. minimum duration: a composition with any media lasts at least
//     `minDuration` (black or silence after the last clip);
//  4. the video instructions (VideoInstructions.cpp) and the audio mix.
// Failures stay with one clip: it is left out (logged where noted) and the
// rest is built.
#include "composition/AssetProvider.h"
#include "composition/Composition.h"
#include "models/AspectRatio.h"
#include "models/Document.h"
#include "models/Track.h"

#include <map>
#include <optional>
#include <vector>

namespace brim::composition {

struct BuildRequest {
    models::Rows tracks;  // in display order, the first row uppermost
    models::AspectRatio aspect = models::AspectRatio::vertical;  // only for the size rule of images
    CanvasSize canvasSize{1080, 1920};
    int fps = 30;                // values below 1 count as 1
    double minDuration = 0;      // seconds; 0 for none
    std::map<models::Uuid, float> loudnessGains;  // linear; a clip without an entry has 1
    bool retimeProxies = false;  // finished retime proxies replace sped-up footage

    // What the preview player plays: the rows without their image clips
    // (rows left empty dropped) unless every clip is an image; at least as
    // long as the timeline and every clip; 30 fps; proxies allowed.
    static BuildRequest player(const models::Document& document);
    // The whole timeline, image clips included, for frame grabs, export,
    // loudness and transcription: at least as long as the last caption and
    // text overlay; 30 fps; no proxies.
    static BuildRequest full(const models::Document& document, std::map<models::Uuid, float> loudnessGains);
};

namespace CompositionBuilder {

BuiltComposition build(const BuildRequest& request, AssetProvider& assets);
// With the provider over real files (MediaAssets).
BuiltComposition build(const BuildRequest& request);

// The canvas of an aspect: 1080 × 1920, 1920 × 1080 or 1080 × 1080.
CanvasSize canvasFor(models::AspectRatio aspect);

// Sorted by start (stable), each clip on the first lane whose last clip ends
// no later than 0.0001 s after the clip's start; a new lane otherwise.
std::vector<std::vector<models::Clip>> nonOverlappingLanes(const models::CowList<models::Clip>& clips);

// Maps the media's natural pixel frame onto the canvas, centred: footage
// fills (the overflow cropped), a still fits inside and is never drawn larger
// than its own pixels on a canvas 1080 wide (1920 for landscape projects).
Affine fillTransform(NaturalSize natural, const Affine& preferred, CanvasSize canvas, bool still,
                     models::AspectRatio aspect);

// The clip's own transform: scaled and rotated about the canvas centre, then
// moved by the offsets (x right, y up in canvas fractions).
Affine userTransform(const models::TransformValues& values, CanvasSize canvas);
// The layer's full transform at a timeline time: fill, then the clip's
// transform evaluated at that time.
Affine layerTransform(const VideoSeg& segment, double timelineSeconds, CanvasSize canvas);

// The row's gain: 0 when muted, else its volume.
float rowGain(const models::Track& row);
// Whether the composition mixes the clip's sound at all: a clip with sound,
// not muted, and not sped up so far (32× or more) that nothing of it is heard.
bool mixesSoundOf(const models::Clip& clip);
// Whether the clip's sound is heard in the mix: mixed at all, on its row,
// at a gain other than 0 (a muted row, or a row or clip at volume 0, adds
// nothing, so its file is never read for the sound).
bool soundHeard(const models::Track& row, const models::Clip& clip);
// The gain envelope of one clip: silence before it, a fade-in (or the gain
// at once), the gain, and a fade-out (or a 4 ms end ramp, so sound never
// stops with a click). A fade-out never eats into the fade-in.
GainEnvelope gainEnvelope(float gain, double start, double end, double fadeIn, double fadeOut);

// The audio mix for an existing composition from its recipe: each entry's
// envelope with volume × trackVolume × loudness gain, and its pitch mode.
// Entries whose track is not among `audioTrackIDs` are skipped; none when
// nothing is left.
std::optional<AudioMix> audioMix(const std::vector<AudioClipMix>& recipe, const std::map<models::Uuid, float>& gains,
                                 const std::vector<int>& audioTrackIDs);

// The instructions over [0, duration) for the layers (VideoInstructions.cpp).
VideoComposition videoComposition(std::vector<VideoLayer> layers, double duration, CanvasSize canvas, int fps);

}  // namespace CompositionBuilder
}  // namespace brim::composition
