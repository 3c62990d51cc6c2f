#include "StandInEngines.h"

#include "composition/CompositionBuilder.h"
#include "composition/FrameCompositor.h"
#include "composition/GradePlan.h"
#include "media/ImageMedia.h"
#include "media/MediaWriter.h"
#include "media/RgbaImage.h"

#include <QPainter>

#include <cmath>
#include <cstring>

namespace brim::diagnostics::testing {

namespace fs = std::filesystem;
using SelfTest::ExportJob;

namespace {

// The long edge is the short edge × 16/9, rounded: 1080 gives 1920 and 720 gives 1280. Vertical
// makes the long edge the height, landscape makes it the width, and square uses the short edge
// both ways.
composition::CanvasSize exportCanvas(const ExportJob& job) {
    const int s = job.shortEdge;
    const int l = static_cast<int>(std::lround(s * 16.0 / 9.0));
    switch (job.aspect) {
        case models::AspectRatio::vertical: return {s, l};
        case models::AspectRatio::landscape: return {l, s};
        case models::AspectRatio::square: return {s, s};
    }
    // Reached only when aspect holds none of the three values the switch handles, and then the
    // canvas is square.
    return {s, s};
}

// The image as a fault would leave it: every pixel made opaque over black.
fs::path opaqueCopy(StandIns& state, const fs::path& image) {
    // The file is loaded through Qt. The target format has no alpha channel, so drawing the
    // picture over the black fill turns transparent areas black.
    QImage picture(QString::fromStdString(image.string()));
    QImage flat(picture.size(), QImage::Format_RGB32);
    flat.fill(Qt::black);
    QPainter painter(&flat);
    painter.drawImage(0, 0, picture);
    painter.end();
    // The copy goes into state.folder as "opaque-" plus the source file name, so exporting the
    // same image twice overwrites the same copy.
    const fs::path out = state.folder / ("opaque-" + image.filename().string());
    flat.save(QString::fromStdString(out.string()));
    return out;
}

void exportWithStandIn(StandIns& state, const ExportJob& job) {
    // The count goes up before anything can throw, so an export that fails below still counts.
    ++state.exports;
    composition::BuildRequest request;
    request.tracks = job.tracks;
    // The rows are copied into the request, so the changes to image clips below never reach the
    // caller's job.
    for (auto& row : request.tracks) {
        for (auto& clip : row.clips) {
            if (!clip.isImage) continue;
            if (state.faults.alphaStripped)
                clip.sourceURL = models::Url::fromFilePath(opaqueCopy(state, *clip.sourceURL.filePath()));
            // An imageScale of 1 leaves the clip's scale as it was.
            clip.scale *= state.faults.imageScale;
        }
    }
    request.aspect = job.aspect;
    request.canvasSize = exportCanvas(job);
    request.fps = job.fps;
    auto built = std::make_shared<const composition::BuiltComposition>(composition::CompositionBuilder::build(request));
    // Rows without picture give no video composition, and the export throws instead of writing a
    // movie.
    if (!built->videoComposition) throw std::runtime_error("There is nothing on the timeline to export.");
    // Grading needs filters in the job and the noGrade fault off. Otherwise the compositor gets an
    // empty GradePlan and the grade mode is none.
    const bool graded = !job.filters.empty() && !state.faults.noGrade;
    composition::FrameCompositor compositor(
        built, graded ? composition::GradePlan(models::CowList<models::FilterClip>(job.filters))
                      : composition::GradePlan());
    composition::FrameOptions options;
    // The gradeReachesImages fault picks whole-frame grading, so image clips are graded too,
    // instead of footage only.
    options.grade = !graded ? composition::GradeMode::none
                            : (state.faults.gradeReachesImages ? composition::GradeMode::wholeFrame
                                                               : composition::GradeMode::footageOnly);
    media::VideoSettings video;
    video.width = request.canvasSize.width;
    video.height = request.canvasSize.height;
    video.frameRate = {job.fps, 1};
    video.crf = 16;
    video.preset = "ultrafast";
    media::MediaWriter writer(job.output, video, std::nullopt);
    media::RgbaImage frame;
    // The frame count is duration × fps, rounded, and at least 1: a 2.5 s timeline at 30 fps gives
    // 75 frames, and an empty duration still gives one frame.
    const int frames = std::max(1, static_cast<int>(std::lround(built->duration * job.fps)));
    for (int i = 0; i < frames; ++i) {
        // Frame i is rendered and stamped at i / fps seconds.
        const double t = static_cast<double>(i) / job.fps;
        compositor.render(t, frame, options);
        // A caption shows over [start, end): a frame at exactly its end falls outside it. Each
        // showing caption paints a white bar over rows 3/4·height to 3/4·height + height/20, from
        // column width/4 to 3/4·width, at 4 bytes a pixel. On 1920×1080 that is rows 810–863 and
        // columns 480–1439.
        for (const models::Caption& cue : job.captions) {
            if (t < cue.start || t >= cue.end) continue;
            // A white bar on the caption's line, three quarters down.
            for (int y = frame.height * 3 / 4; y < frame.height * 3 / 4 + frame.height / 20; ++y)
                std::memset(frame.row(y) + frame.width / 4 * 4, 255, static_cast<std::size_t>(frame.width / 2) * 4);
            // Each showing caption halves R, G and B of every pixel and keeps alpha, so two
            // overlapping captions quarter the brightness.
            if (state.faults.captionDarkensFrame) {
                for (int y = 0; y < frame.height; ++y)
                    for (int x = 0; x < frame.width; ++x)
                        for (int c = 0; c < 3; ++c) frame.row(y)[x * 4 + c] = frame.row(y)[x * 4 + c] / 2;
            }
        }
        writer.writeVideo(frame, t);
    }
    // The result of finish is not used here, unlike in the still maker.
    writer.finish();
}

std::optional<fs::path> stillVideoWithStandIn(StandIns& state, const fs::path& image) {
    auto picture = media::ImageMedia::orientedCGImage(image);
    // An image that orientedCGImage cannot give back yields no still video.
    if (!picture) return std::nullopt;
    const QImage rgba = picture->convertToFormat(QImage::Format_RGBA8888);
    media::RgbaImage frame;
    frame.resize(rgba.width(), rgba.height());
    // The image is copied row by row, width × 4 bytes each, into the frame's own rows.
    for (int y = 0; y < rgba.height(); ++y) std::memcpy(frame.row(y), rgba.constScanLine(y), rgba.width() * 4);
    const fs::path out = state.folder / ("still-" + image.stem().string() + ".mp4");
    media::VideoSettings video;
    // Width and height are rounded down to even numbers: a 101×75 image writes a 100×74 movie. The
    // frame's recorded size is cut to match.
    video.width = rgba.width() & ~1;
    video.height = rgba.height() & ~1;
    video.frameRate = {12, 1};
    video.preset = "ultrafast";
    frame.width = video.width;
    frame.height = video.height;
    media::MediaWriter writer(out, video, std::nullopt);
    // Six copies of the same frame at 12 fps make half a second of video.
    for (int i = 0; i < 6; ++i) writer.writeVideo(frame, i / 12.0);
    // Whatever finish reports is what the caller receives.
    return writer.finish();
}

}  // namespace

SelfTest::Engines standInEngines(StandIns& state) {
    SelfTest::Engines e;
    // Every lambda captures state by reference, so faults set after the engines are built still
    // take effect.
    e.exportMovie = [&state](const ExportJob& job) { exportWithStandIn(state, job); };
    e.stillVideo = [&state](const fs::path& image) { return stillVideoWithStandIn(state, image); };
    e.thumbnailFrame = [&state](const models::Rows& rows, const std::vector<models::FilterClip>& grades,
                                models::AspectRatio aspect, double t) -> std::optional<QImage> {
        composition::BuildRequest request;
        request.tracks = rows;
        request.aspect = aspect;
        // The canvas is the aspect's standard one from canvasFor, not the export's short-edge
        // size.
        request.canvasSize = composition::CompositionBuilder::canvasFor(aspect);
        auto built =
            std::make_shared<const composition::BuiltComposition>(composition::CompositionBuilder::build(request));
        // Like the editor's stills: a timeline without picture gives none.
        if (!built->videoComposition) return std::nullopt;
        // The grades are always applied here. noGrade is not consulted, and only
        // gradeReachesImages changes the mode.
        composition::FrameCompositor compositor(built,
                                                composition::GradePlan(models::CowList<models::FilterClip>(grades)));
        composition::FrameOptions options;
        options.grade = state.faults.gradeReachesImages ? composition::GradeMode::wholeFrame
                                                        : composition::GradeMode::footageOnly;
        media::RgbaImage frame;
        // A frame the compositor cannot render gives no thumbnail.
        if (!compositor.render(t, frame, options)) return std::nullopt;
        // A QImage built over the frame's pixels only borrows the buffer. copy() gives the
        // returned image pixels of its own before frame goes out of scope.
        return QImage(frame.pixels.data(), frame.width, frame.height, frame.stride(), QImage::Format_RGBA8888).copy();
    };
    return e;
}

}  // namespace brim::diagnostics::testing
