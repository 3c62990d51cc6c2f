/*
 * Turns a document into the frozen request one export uses, works out the movie's length and its
 * single render pass from that request alone, and filters progress reports. from() copies only
 * what the document shows and shifts captions through shiftCaptions. movieDuration and planPass
 * both stretch the timeline to minimumDuration's last cue or overlay. ProgressGate keeps its last
 * value and a finished flag under one mutex, so a report arriving after finish() is dropped.
 */
#include "export/ExportPlan.h"

#include <algorithm>
#include <cmath>

namespace brim::exporting {

ExportRequest ExportRequest::from(const models::Document& document, std::map<models::Uuid, float> loudnessGains,
                                  ExportSettings settings) {
    ExportRequest r;
    r.tracks = document.tracks;
    if (document.captionsVisible) {
        const auto& cues = std::as_const(document.captions);
        // Captions arrive already shifted by the sync offset; hidden captions, text or filters
        // leave their vectors empty.
        r.captions = shiftCaptions(std::vector<models::Caption>(cues.begin(), cues.end()), document.style.syncOffset);
    }
    r.style = document.style;
    if (document.textVisible) {
        const auto& overlays = std::as_const(document.textOverlays);
        r.textOverlays.assign(overlays.begin(), overlays.end());
    }
    if (document.filtersVisible) {
        const auto& filters = std::as_const(document.filters);
        r.filters.assign(filters.begin(), filters.end());
    }
    r.aspect = document.aspect;
    r.settings = std::move(settings);
    r.loudnessGains = std::move(loudnessGains);
    r.loudnessTargetLUFS = document.loudnessTargetLUFS;
    r.levelledOn = document.clipLevelBasis;
    return r;
}

std::vector<models::Caption> shiftCaptions(const std::vector<models::Caption>& cues, double offset) {
    // A zero or non-finite offset returns the cues as they are, so NaN or infinity never reaches a
    // time.
    if (offset == 0 || !std::isfinite(offset)) return cues;
    const auto nonNegative = [](double v) { return (std::isnan(v) || v < 0) ? 0.0 : v; };
    std::vector<models::Caption> out = cues;
    for (auto& cue : out) {
        const double start = nonNegative(cue.start + offset);
        // The end is taken from the clamped start before the start is written: a cue 0.1–0.3
        // shifted by −0.5 gets start 0 and end max(0.05, −0.2) = 0.05.
        cue.end = std::max(start + 0.05, cue.end + offset);
        cue.start = start;
        for (auto& word : cue.words) {
            const double ws = nonNegative(word.start + offset);
            word.end = std::max(ws, word.end + offset);
            word.start = ws;
        }
    }
    return out;
}

double minimumDuration(const std::vector<models::Caption>& captions,
                       const std::vector<models::TextOverlay>& overlays) {
    double end = 0;
    for (const auto& c : captions) end = std::max(end, c.end);
    for (const auto& o : overlays) end = std::max(end, o.end);
    return end;
}

double movieDuration(const ExportRequest& request) {
    // The builder's own rules (CompositionBuilder: visual pass, audio pass,
    // minimum duration), without opening any media.
    double contentEnd = 0;
    bool anyMedia = false;
    for (const models::Track& row : request.tracks) {
        const bool pictures = row.kind == models::TrackKind::video && row.isVisible;
        for (const models::Clip& clip : row.clips) {
            const double end = clip.timelineStart + clip.duration;
            if (pictures) {
                // A visible video row counts as built even when the clip has no file path, but
                // only a clip with a path moves the content end.
                anyMedia = true;  // the row's lane is made even when the clip cannot be placed
                if (clip.sourceURL.filePath()) contentEnd = std::max(contentEnd, end);
            }
            if (!clip.isMuted && clip.hasAudio && clip.speed < 32 &&
                (clip.audioURL ? clip.audioURL->filePath() : clip.sourceURL.filePath())) {
                anyMedia = true;
                contentEnd = std::max(contentEnd, end);
            }
        }
    }
    const double target = std::max(contentEnd, minimumDuration(request.captions, request.textOverlays));
    // The caption or overlay end wins only when something is built and it passes the content by
    // more than 1 ms: content 10 s with a last caption at 12 s gives 12. With nothing built the
    // result stays 0.
    return anyMedia && contentEnd + 0.001 < target ? target : contentEnd;
}

PassPlan planPass(const ExportRequest& request) {
    PassPlan plan;
    auto& b = plan.build;
    b.tracks = request.tracks;
    b.aspect = request.aspect;
    const PixelSize canvas = exportCanvas(request.settings.shortEdge, request.aspect);
    b.canvasSize = {canvas.width, canvas.height};
    // An fps of 0 or less is raised to 1.
    b.fps = std::max(request.settings.fps, 1);
    b.minDuration = minimumDuration(request.captions, request.textOverlays);
    b.loudnessGains = request.loudnessGains;
    b.retimeProxies = false;
    // Grading needs both segments and visible footage, otherwise gradeMode stays none.
    if (!request.filters.empty() && models::hasVisibleFootage(request.tracks)) {
        models::CowList<models::FilterClip> segments;
        for (const auto& f : request.filters) segments.push_back(f);
        plan.grade = composition::GradePlan(segments, kGradeLead);
        plan.gradeMode = composition::GradeMode::footageOnly;
    }
    return plan;
}

void ProgressGate::report(double p) {
    std::lock_guard lock(mutex_);
    if (finished_ || std::isnan(p)) return;
    p = std::clamp(p, 0.0, 1.0);
    // last_ starts at −1, so a first report of 0 passes; equal or lower values are dropped.
    if (p <= last_) return;
    last_ = p;
    if (sink_) sink_(p);
}

void ProgressGate::finish() {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    finished_ = true;
    // Setting last_ to 1 makes any later report fail the increase test as well.
    last_ = 1.0;
    if (sink_) sink_(1.0);
}

bool ProgressGate::finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

}  // namespace brim::exporting
