#pragma once
// The pure decisions of an export, tested without media: what the export
// takes from the document (visibility, the caption sync offset), how long the
// movie must last, which road the picture takes, and how progress is
// reported.
//
// The road: the composition is rendered once. With grade segments and at
// least one visible footage clip, the frame compositor grades the footage
// and draws the image clips over it ungraded (GradeMode::footageOnly), which
// is the picture a footage pass, a grading pass and a final pass over the
// images would give, without intermediate files; captions and text are
// burned in over the result. Without footage the grade has nothing to apply
// to and the timeline is rendered ungraded. The loudness gains go into the
// one audio mix, so levelled sound is levelled exactly once.
#include "audio/LoudnessLevelling.h"
#include "composition/CompositionBuilder.h"
#include "composition/FrameCompositor.h"
#include "composition/GradePlan.h"
#include "export/ExportSettings.h"
#include "models/Caption.h"
#include "models/CaptionStyle.h"
#include "models/Document.h"
#include "models/FilterClip.h"
#include "models/TextOverlay.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

namespace brim::exporting {

// Everything one export uses, copied when it starts: edits made while it
// runs do not reach it.
struct ExportRequest {
    models::Rows tracks;                  // every row, hidden and muted ones too
    std::vector<models::Caption> captions;  // visible cues, already shifted by the sync offset
    models::CaptionStyle style;
    std::vector<models::TextOverlay> textOverlays;  // stacking order, later above
    std::vector<models::FilterClip> filters;        // visible grade segments
    models::AspectRatio aspect = models::AspectRatio::vertical;
    ExportSettings settings;
    std::map<models::Uuid, float> loudnessGains;
    double loudnessTargetLUFS = models::ProjectFile::defaultLoudnessTarget;
    // What each level was measured on, where the document knows it
    // (Document::clipLevelBasis): a level whose clip's file holds other
    // bytes by the time of the export is measured again (Exporter.h).
    std::map<models::Uuid, models::LevelBasis> levelledOn;
    // Files the project uses besides its clips' own: its document and its
    // media library's items. The export never writes over them, nor over a
    // clip's files or the copies made from those (ExportDestination.h).
    std::vector<std::filesystem::path> projectFiles;

    // The document's rows, and its captions, text overlays and grade
    // segments when each is shown, and what its levels were measured on.
    static ExportRequest from(const models::Document& document, std::map<models::Uuid, float> loudnessGains,
                              ExportSettings settings);
};

// Cues shown `offset` seconds later (earlier when negative): starts never
// below 0, a cue at least 0.05 s long, a word never ending before it starts.
std::vector<models::Caption> shiftCaptions(const std::vector<models::Caption>& cues, double offset);

// The latest end of a cue or an overlay, so text past the last clip stays
// on screen over black (0 for none).
double minimumDuration(const std::vector<models::Caption>& captions,
                       const std::vector<models::TextOverlay>& overlays);

// How long the exported movie will be, which the burn-in's key times are
// fractions of: what the composition builder makes of the pass, worked out
// from the rows alone, as if every clip's media opens (the timeline end of
// the visible picture clips and the audible clips, raised to the last
// caption or overlay when anything is built, 0 when nothing is). The live
// preview lays its captions out over this, so they pop and fade exactly as
// the export burns them in.
double movieDuration(const ExportRequest& request);

// How far before its start a grade segment already grades a frame.
inline constexpr double kGradeLead = 0.0001;

struct PassPlan {
    composition::BuildRequest build;
    composition::GradePlan grade;
    composition::GradeMode gradeMode = composition::GradeMode::none;
    bool graded() const { return gradeMode != composition::GradeMode::none; }
};
PassPlan planPass(const ExportRequest& request);

// Progress as the export reports it: clamped to 0…1, never going back, and
// closed by finish(), which reports exactly 1.0; nothing passes after that.
// Safe from any thread.
class ProgressGate {
public:
    explicit ProgressGate(std::function<void(double)> sink) : sink_(std::move(sink)) {}
    void report(double p);
    void finish();
    bool finished() const;

private:
    mutable std::mutex mutex_;
    std::function<void(double)> sink_;
    double last_ = -1;
    bool finished_ = false;
};

}  // namespace brim::exporting
