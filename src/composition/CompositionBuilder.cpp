/*
 * Builds a composition from a BuildRequest's rows in three ordered passes over one Build object.
 * visualPass puts each visible video row's lanes on new video tracks and collects picture layers.
 * audioPass adds one audio track per mixed clip, with its gain envelope and recipe entry.
 * settleDuration then pads to the minimum length, and build turns the layers into instructions and
 * moves the mix into the result. The passes share Build's result, track-ID counter and contentEnd,
 * so settleDuration must run after both. insert turns each clip's range in seconds into grid
 * segments; the free functions below are the geometry and gain helpers the passes use.
 */
#include "composition/CompositionBuilder.h"

#include "platform/Log.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace brim::composition {

namespace fs = std::filesystem;
using models::Clip;
using models::Track;

namespace {

// Speeds within this of 1 count as unscaled, so the source length is the target length itself
// rather than duration × speed rounded again.
constexpr double kSpeedEpsilon = 0.000000001;
// Seconds of overlap that still let two clips share a lane in nonOverlappingLanes.
constexpr double kLaneTolerance = 0.0001;

MediaTime ticks(double seconds) { return MediaTime::fromSecondsClamped(seconds); }

bool isScaled(double speed) { return std::abs(speed - 1) > kSpeedEpsilon; }

// The clip's target range on the grid: both edges rounded, so a clip ends
// exactly where the instructions cut.
std::pair<MediaTime, MediaTime> targetRange(const Clip& clip) {
    // Negative starts clamp to 0 and negative durations to an empty range. Example: start 1.0,
    // duration 2.5 gives edges ticks(1.0) and ticks(3.5). A clip starting at 3.5 then gets the
    // same edge tick, so neighbours neither gap nor overlap.
    const double start = std::max(clip.timelineStart, 0.0);
    const MediaTime from = ticks(start);
    const MediaTime to = ticks(start + std::max(clip.duration, 0.0));
    // The length is the difference of the rounded edges, not a rounded duration, so the end lands
    // exactly on the rounded end edge.
    return {from, MediaTime{std::max<int64_t>(to.ticks - from.ticks, 0)}};
}

// Places [sourceStart, sourceStart + sourceLength) of `file` (as the build
// read it) over the target range. Where the source runs past `mediaEnd`,
// only what exists is placed, at the same rate, and the rest of the target
// range is left empty.
void insert(CompositionTrack& track, const media::FileVersion& file, SourceKind kind, MediaTime sourceStart,
            MediaTime sourceLength, MediaTime targetStart, MediaTime targetLength, std::optional<double> mediaEnd) {
    // A clip of this lane that overlapped its predecessor by less than the
    // lane tolerance may round to start a tick early: it starts where the
    // predecessor ends, its first part cut off.
    const MediaTime trackEnd = track.end();
    // Source ticks per target tick. Example: 1200 source ticks over 600 target ticks gives 2; an
    // empty target gives 1.
    const double rate = targetLength.ticks > 0 ? static_cast<double>(sourceLength.ticks) / targetLength.ticks : 1.0;
    if (targetStart < trackEnd) {
        // Example: track end 600, target start 599, rate 2: cut 1, sourceCut 2, so the segment
        // begins at 600 with its source advanced 2 ticks.
        const int64_t cut = std::min(trackEnd.ticks - targetStart.ticks, targetLength.ticks);
        const int64_t sourceCut = std::min<int64_t>(std::llround(cut * rate), sourceLength.ticks);
        targetStart = trackEnd;
        targetLength.ticks -= cut;
        sourceStart.ticks += sourceCut;
        sourceLength.ticks -= sourceCut;
    }
    // An overlap that covers the whole target range leaves nothing to insert.
    if (targetLength.ticks <= 0) return;

    MediaTime placedTarget = targetLength;
    MediaTime placedSource = sourceLength;
    // A missing or non-finite end means the whole source range is taken as present.
    if (mediaEnd && std::isfinite(*mediaEnd)) {
        const MediaTime end = ticks(*mediaEnd);
        if (sourceStart + sourceLength > end) {
            placedSource.ticks = std::max<int64_t>(end.ticks - sourceStart.ticks, 0);
            // Example: source 0..1200 with the media ending at 900, rate 2: placedSource 900,
            // placedTarget 450, and an empty segment fills the remaining 150 target ticks.
            placedTarget.ticks = rate > 0 ? std::min<int64_t>(std::llround(placedSource.ticks / rate), targetLength.ticks)
                                          : targetLength.ticks;
            // A source range starting at or past the media's end places no media, only the empty
            // range.
            if (placedSource.ticks == 0) placedTarget.ticks = 0;
        }
    }
    if (placedTarget.ticks > 0) {
        track.segments.push_back(
            {file.path, kind, sourceStart, placedSource, targetStart, placedTarget, file.identity, file.bytes});
    }
    if (placedTarget < targetLength) {
        // The pathless empty segment keeps the track running to the clip's end, so the track's end
        // (and the next insert's overlap check) covers the whole clip.
        track.segments.push_back(
            {{}, kind, {}, {}, targetStart + placedTarget, targetLength - placedTarget, std::nullopt, std::nullopt});
    }
}

std::optional<fs::path> pathOf(const models::Url& url) { return url.filePath(); }

// State of one build. Tracks are appended to result.composition.tracks with IDs counting up from
// 1: every video track first, then the audio tracks.
struct Build {
    const BuildRequest& request;
    AssetProvider& assets;
    BuiltComposition result;
    std::vector<VideoLayer> layers;
    AudioMix mix;
    // Latest clip end in seconds, counted whether or not the clip was placed.
    double contentEnd = 0;
    int nextTrackID = 1;

    // The returned reference lasts only until the next addTrack, since push_back may reallocate;
    // placeVisual therefore looks its track up by index.
    CompositionTrack& addTrack(MediaType type) {
        result.composition.tracks.push_back({nextTrackID++, type, {}});
        return result.composition.tracks.back();
    }

    // One visual clip onto the lane's track; its segment, or nothing when it
    // is left out.
    std::optional<VideoSeg> placeVisual(const Clip& clip, int trackIndex) {
        const auto source = pathOf(clip.sourceURL);
        fs::path file;
        SourceKind kind = SourceKind::source;
        // Files are tried in order: a retime proxy (only when requested, for non-image clips
        // faster than 1× with a file URL), a still for images, an SDR copy, then the source
        // itself.
        if (request.retimeProxies && !clip.isImage && clip.speed > 1 && source) {
            if (auto proxy = assets.retimeProxy(clip, std::max(request.fps, 1))) {
                file = *proxy;
                kind = SourceKind::retimeProxy;
            }
        }
        // An image clip whose still cannot be made is logged and left out.
        if (file.empty() && clip.isImage) {
            std::optional<StillMedia> still = source ? assets.still(*source) : std::nullopt;
            if (!still) {
                const std::string name = source ? source->filename().string() : clip.sourceURL.absoluteString();
                platform::log("could not render still-video for " + name);
                return std::nullopt;
            }
            file = still->file;
            kind = still->kind;
        }
        if (file.empty() && source) {
            if (auto sdr = assets.sdrCopy(*source)) {
                file = *sdr;
                kind = SourceKind::sdrCopy;
            } else {
                file = *source;
            }
        }
        // A clip without a file path is left out without a log.
        if (file.empty()) return std::nullopt;

        const std::optional<VideoAsset> video = assets.videoTrack(file);
        if (!video) return std::nullopt;
        const media::FileVersion version = assets.version(file);
        const CanvasSize canvas = request.canvasSize;
        // Without a natural size the canvas size is used, so an unrotated frame gets scale 1.
        const NaturalSize natural =
            video->naturalSize.value_or(NaturalSize{static_cast<double>(canvas.width), static_cast<double>(canvas.height)});
        const Affine preferred = video->preferredTransform.value_or(Affine{});

        auto [targetStart, targetLength] = targetRange(clip);
        // Looked up by index because addTrack may have moved the tracks since the lane's track was
        // added.
        CompositionTrack& track = result.composition.tracks[static_cast<std::size_t>(trackIndex)];
        const bool still = kind == SourceKind::stillVideo || kind == SourceKind::stillPicture;
        if (still) {
            // The short still movie is inserted whole and stretched over the clip.
            const MediaTime length = video->duration ? ticks(*video->duration) : ticks(clip.duration);
            insert(track, version, kind, {}, length, targetStart, targetLength, std::nullopt);
        } else if (kind == SourceKind::retimeProxy) {
            // Already at timeline speed.
            insert(track, version, kind, {}, targetLength, targetStart, targetLength, std::nullopt);
        } else {
            // Example: speed 2, duration 3 s reads 6 s of source from sourceStart. The video's
            // duration, passed as the media end, cuts the range where the file ends.
            const MediaTime sourceLength = isScaled(clip.speed) ? ticks(clip.duration * clip.speed) : targetLength;
            insert(track, version, kind, ticks(clip.sourceStart), sourceLength, targetStart, targetLength,
                   video->duration);
        }

        // The segment keeps the unrounded timeline seconds for the instructions.
        VideoSeg seg;
        seg.clip = clip;
        seg.start = clip.timelineStart;
        seg.end = clip.timelineStart + clip.duration;
        seg.fill = CompositionBuilder::fillTransform(natural, preferred, canvas, still, request.aspect);
        seg.kind = kind;
        seg.naturalSize = natural;
        return seg;
    }

    void visualPass() {
        for (const Track& row : request.tracks) {
            if (row.kind != models::TrackKind::video || !row.isVisible) continue;
            // Each lane gets its own track and layer, even when every clip on it is left out and
            // the layer stays empty.
            for (const auto& lane : CompositionBuilder::nonOverlappingLanes(row.clips)) {
                const int trackID = addTrack(MediaType::video).trackID;
                // Index of the track just added.
                const int trackIndex = static_cast<int>(result.composition.tracks.size()) - 1;
                VideoLayer layer{trackID, {}};
                for (const Clip& clip : lane) {
                    // The clip's place counts whether or not its file can be
                    // read: a composition's length never depends on that.
                    contentEnd = std::max(contentEnd, clip.timelineStart + clip.duration);
                    if (auto seg = placeVisual(clip, trackIndex)) layer.segments.push_back(std::move(*seg));
                }
                layers.push_back(std::move(layer));
            }
        }
    }

    // Runs over every row, whatever its kind or visibility. Each mixed clip gets a track of its
    // own, so overlapping sounds never share a track.
    void audioPass() {
        for (const Track& row : request.tracks) {
            const float rowGain = CompositionBuilder::rowGain(row);
            for (const Clip& clip : row.clips) {
                if (!CompositionBuilder::mixesSoundOf(clip)) continue;
                const double start = clip.timelineStart;
                const double end = clip.timelineStart + clip.duration;
                // Counted even when the file cannot be read, or is on a
                // muted row: the length never depends on a file's presence.
                contentEnd = std::max(contentEnd, end);
                // The separate audio file is preferred over the clip's source.
                const auto file = clip.audioURL ? pathOf(*clip.audioURL) : pathOf(clip.sourceURL);
                if (!file) continue;
                const std::optional<AudioAsset> audio = assets.audioTrack(*file);
                if (!audio) continue;

                CompositionTrack& track = addTrack(MediaType::audio);
                auto [targetStart, targetLength] = targetRange(clip);
                // Scaled as in placeVisual; the audio's end cuts the range where the sound runs
                // out.
                const MediaTime sourceLength = isScaled(clip.speed) ? ticks(clip.duration * clip.speed) : targetLength;
                insert(track, assets.version(*file), SourceKind::source, ticks(clip.sourceStart),
                       sourceLength, targetStart, targetLength, audio->end);

                // Unscaled clips need no pitch handling; scaled ones keep pitch (spectral) or let
                // it follow the speed (varispeed).
                const PitchAlgorithm pitch = !isScaled(clip.speed) ? PitchAlgorithm::none
                                             : clip.preservesPitch ? PitchAlgorithm::spectral
                                                                   : PitchAlgorithm::varispeed;
                const auto level = request.loudnessGains.find(clip.id);
                const float loudness = level == request.loudnessGains.end() ? 1.0f : level->second;
                // Example: loudness 0.5, row 0.8, clip volume 1 gives 0.4. A muted row gives 0,
                // yet the clip still gets its track and envelope.
                const float gain = loudness * rowGain * clip.volume;
                mix.inputs.push_back({track.trackID, pitch,
                                      CompositionBuilder::gainEnvelope(gain, start, end, clip.fadeIn, clip.fadeOut)});
                // The recipe keeps volume and row gain apart from loudness, so audioMix can
                // rebuild envelopes with other loudness gains.
                result.audioRecipe.push_back(
                    {clip.id, track.trackID, clip.volume, rowGain, start, end, clip.fadeIn, clip.fadeOut, pitch});
            }
        }
    }

    // A composition with any media lasts at least the minimum duration: the
    // first picture layer's track (or, without pictures, the first sound
    // track) is padded with an empty range, which shows black or sounds
    // silent. A minimum less than 1 ms past the content is ignored.
    void settleDuration() {
        // Example: contentEnd 10 with minDuration 10.0005 is not padded, and the duration stays
        // 10. With minDuration 12 the pad track is extended to ticks(12) and the duration becomes
        // 12.
        const double target = std::max(contentEnd, request.minDuration);
        const bool anyMedia = !layers.empty() || !mix.inputs.empty();
        result.duration = contentEnd;
        if (!(contentEnd + 0.001 < target) || !anyMedia) return;
        // The first layer belongs to the first visible video row's first lane; without layers, the
        // first mixed clip's track is used.
        const int padID = !layers.empty() ? layers.front().trackID : mix.inputs.front().trackID;
        for (auto& track : result.composition.tracks) {
            if (track.trackID != padID) continue;
            const MediaTime end = track.end();
            const MediaTime gap = ticks(target) - end;
            // The gap is measured from this track's own end, which may lie before contentEnd when
            // other tracks run longer.
            if (gap.ticks > 0) track.segments.push_back({{}, SourceKind::source, {}, {}, end, gap, std::nullopt, std::nullopt});
        }
        result.duration = target;
    }
};

}  // namespace

// Image clips are removed and rows left without clips dropped. If that drops every row, all rows
// are used unchanged.
BuildRequest BuildRequest::player(const models::Document& document) {
    BuildRequest r;
    for (const Track& row : document.tracks) {
        Track kept = row;
        kept.clips = {};
        for (const Clip& clip : row.clips)
            if (!clip.isImage) kept.clips.push_back(clip);
        if (!kept.clips.empty()) r.tracks.push_back(std::move(kept));
    }
    if (r.tracks.empty()) r.tracks = document.tracks;
    r.aspect = document.aspect;
    r.canvasSize = CompositionBuilder::canvasFor(document.aspect);
    r.fps = 30;
    r.minDuration = document.end();  // the timeline's length: every clip, cue, overlay and grade
    r.loudnessGains = document.loudnessGains();
    r.retimeProxies = true;
    return r;
}

// Only captions and overlays set the minimum; clip ends reach the duration through contentEnd
// anyway.
BuildRequest BuildRequest::full(const models::Document& document, std::map<models::Uuid, float> loudnessGains) {
    BuildRequest r;
    r.tracks = document.tracks;
    r.aspect = document.aspect;
    r.canvasSize = CompositionBuilder::canvasFor(document.aspect);
    r.fps = 30;
    double end = 0;
    for (const auto& cue : document.captions) end = std::max(end, cue.end);
    for (const auto& overlay : document.textOverlays) end = std::max(end, overlay.end);
    r.minDuration = end;
    r.loudnessGains = std::move(loudnessGains);
    r.retimeProxies = false;
    return r;
}

namespace CompositionBuilder {

// Vertical, and any value not listed, falls through to 1080 × 1920.
CanvasSize canvasFor(models::AspectRatio aspect) {
    switch (aspect) {
    case models::AspectRatio::landscape: return {1920, 1080};
    case models::AspectRatio::square: return {1080, 1080};
    case models::AspectRatio::vertical: break;
    }
    return {1080, 1920};
}

// Works on pointers for sorting and copies each clip into its lane. A lane's end is the end of the
// clip last put on it.
std::vector<std::vector<Clip>> nonOverlappingLanes(const models::CowList<Clip>& clips) {
    std::vector<const Clip*> sorted;
    for (const Clip& c : clips) sorted.push_back(&c);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Clip* a, const Clip* b) { return a->timelineStart < b->timelineStart; });
    std::vector<std::vector<Clip>> lanes;
    std::vector<double> ends;
    for (const Clip* c : sorted) {
        std::size_t lane = 0;
        while (lane < lanes.size() && !(ends[lane] <= c->timelineStart + kLaneTolerance)) ++lane;
        if (lane == lanes.size()) {
            lanes.emplace_back();
            ends.push_back(0);
        }
        lanes[lane].push_back(*c);
        ends[lane] = c->timelineStart + c->duration;
    }
    return lanes;
}

Affine fillTransform(NaturalSize natural, const Affine& preferred, CanvasSize canvas, bool still,
                     models::AspectRatio aspect) {
    // The bounding box of the natural frame after the display transform.
    const double xs[4] = {preferred.mapX(0, 0), preferred.mapX(natural.width, 0), preferred.mapX(0, natural.height),
                          preferred.mapX(natural.width, natural.height)};
    const double ys[4] = {preferred.mapY(0, 0), preferred.mapY(natural.width, 0), preferred.mapY(0, natural.height),
                          preferred.mapY(natural.width, natural.height)};
    // Taking the min and max of all four mapped corners gives the box for any rotation or flip in
    // the display transform.
    const double x = *std::min_element(xs, xs + 4);
    const double y = *std::min_element(ys, ys + 4);
    const double w = *std::max_element(xs, xs + 4) - x;
    const double h = *std::max_element(ys, ys + 4) - y;
    // NaN fails both comparisons too, so a bad size returns the display transform alone.
    if (!(w > 0) || !(h > 0)) return preferred;  // zero or not a number

    const double W = canvas.width, H = canvas.height;
    const double sx = W / w, sy = H / h;
    // The larger scale fills the canvas. Example: 1920×1080 on 1080×1920 gives sx 0.5625 and sy
    // 1.778; s = 1.778 crops the sides.
    double s = std::max(sx, sy);
    if (still) {
        const double reference = aspect == models::AspectRatio::landscape ? 1920 : 1080;
        // A still takes the smaller scale, capped at W / reference. Example: a 500×500 still on
        // the 1080-wide canvas gets min(2.16, 3.84, 1) = 1, drawn at its own size.
        s = std::min({sx, sy, W / reference});
    }
    // Order: display transform, box moved to the origin, uniform scale, then centred on the
    // canvas.
    return preferred.then(Affine::translation(-x, -y))
        .then(Affine::scaling(s, s))
        .then(Affine::translation((W - w * s) / 2, (H - h * s) / 2));
}

Affine userTransform(const models::TransformValues& v, CanvasSize canvas) {
    const double W = canvas.width, H = canvas.height;
    // Example: ox 0.25 on a 1080-wide canvas moves the picture 270 right. The oy term is
    // subtracted because offsets count y upward.
    return Affine::translation(-W / 2, -H / 2)
        .then(Affine::scaling(v.scale, v.scale))
        .then(Affine::rotation(v.rot * std::numbers::pi / 180))
        .then(Affine::translation(W / 2 + W * v.ox, H / 2 - H * v.oy));
}

Affine layerTransform(const VideoSeg& segment, double t, CanvasSize canvas) {
    // The clip's transform is evaluated at clip-local time and applied after the fill.
    return segment.fill.then(userTransform(segment.clip.transformValues(t - segment.clip.timelineStart), canvas));
}

float rowGain(const Track& row) { return row.isMuted ? 0.0f : row.volume; }

bool mixesSoundOf(const Clip& clip) { return !clip.isMuted && clip.hasAudio && clip.speed < 32; }

bool soundHeard(const Track& row, const Clip& clip) { return mixesSoundOf(clip) && rowGain(row) * clip.volume != 0; }

// Example: s 2, e 10, fadeIn 1, fadeOut 3: gain 0 at 0, a ramp to gain over 2–3, gain set at 7,
// then a ramp to 0 over 7–10.
GainEnvelope gainEnvelope(float gain, double s, double e, double fi, double fo) {
    GainEnvelope env;
    const double len = std::max(e - s, 0.0);
    const double fadeIn = std::max(std::min(len, fi), 0.0);
    // The fade-out is limited to what the fade-in leaves of the clip's length.
    const double fadeOut = std::max(std::min(len - fadeIn, fo), 0.0);
    // A clip starting at 0 needs no leading silence.
    if (s > 0) env.set(0, MediaTime{});
    if (fadeIn > 0) {
        env.ramp(0, gain, ticks(s), ticks(fadeIn));
    } else {
        env.set(gain, ticks(s));
    }
    double p, d;
    if (fadeOut > 0) {
        p = e - fadeOut;
        d = fadeOut;
    } else {
        // Without a fade-out, the last min(length, 4 ms) ramps to 0.
        d = std::min(len, 0.004);
        p = e - d;
    }
    // The max keeps the set at or after the start when the end precedes the start.
    env.set(gain, ticks(std::max(s, p)));
    env.ramp(gain, 0, ticks(p), ticks(d));
    return env;
}

// Returns none for an empty recipe or when no entry's track is in audioTrackIDs. The recorded
// track volume already holds 0 for muted rows.
std::optional<AudioMix> audioMix(const std::vector<AudioClipMix>& recipe, const std::map<models::Uuid, float>& gains,
                                 const std::vector<int>& audioTrackIDs) {
    if (recipe.empty()) return std::nullopt;
    AudioMix mix;
    for (const auto& entry : recipe) {
        if (std::find(audioTrackIDs.begin(), audioTrackIDs.end(), entry.trackID) == audioTrackIDs.end()) continue;
        const auto level = gains.find(entry.clipID);
        const float loudness = level == gains.end() ? 1.0f : level->second;
        const float g = entry.volume * entry.trackVolume * loudness;
        mix.inputs.push_back({entry.trackID, entry.pitch, gainEnvelope(g, entry.start, entry.end, entry.fadeIn, entry.fadeOut)});
    }
    if (mix.inputs.empty()) return std::nullopt;
    return mix;
}

BuiltComposition build(const BuildRequest& request, AssetProvider& assets) {
    Build b{request, assets, {}, {}, {}};
    b.result.canvasSize = request.canvasSize;
    // Order matters: both passes feed contentEnd, which settleDuration reads.
    b.visualPass();
    b.audioPass();
    b.settleDuration();
    // Instructions are made only for a positive duration with at least one layer, even an empty
    // one.
    if (b.result.duration > 0 && !b.layers.empty()) {
        b.result.videoComposition = videoComposition(std::move(b.layers), b.result.duration, request.canvasSize, request.fps);
    }
    if (!b.mix.inputs.empty()) b.result.audioMix = std::move(b.mix);
    return std::move(b.result);
}

BuiltComposition build(const BuildRequest& request) {
    // The provider lives only for this build call.
    MediaAssets assets;
    return build(request, assets);
}

}  // namespace CompositionBuilder
}  // namespace brim::composition
