// The checks that follow media down the whole road into an export: a still
// image stretched over its clip ("--imagetest"), colour tags and burned-in
// captions ("--nativetest"), preview-versus-export grading
// ("--paritytest"), and one file through loading, transcription, captions,
// a text overlay and export ("--selftest").
#include "diagnostics/SelfTest.h"
#include "diagnostics/SelfTestSupport.h"

#include "composition/CompositionBuilder.h"
#include "composition/FrameCompositor.h"
#include "filters/FilterPreset.h"
#include "filters/GradeImage.h"
#include "filters/GradeOperations.h"
#include "media/MediaItem.h"
#include "media/MediaLoader.h"
#include "media/RgbaImage.h"
#include "models/CaptionTiming.h"
#include "models/TransformKeyframe.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace brim::diagnostics::SelfTest {

using namespace support;
namespace fs = std::filesystem;

namespace {

// Every composition built here uses 30 fps, no minimum duration and no proxy retiming, on the
// canvas that the aspect ratio maps to.
composition::BuiltComposition buildOneRow(const models::Track& row, models::AspectRatio aspect) {
    composition::BuildRequest request;
    request.tracks = rowsOf({row});
    request.aspect = aspect;
    request.canvasSize = composition::CompositionBuilder::canvasFor(aspect);
    request.fps = 30;
    request.minDuration = 0;
    request.retimeProxies = false;
    return composition::CompositionBuilder::build(request);
}

// The exported movie must hold a video track of the expected size with a
// frame that decodes: a movie whose length is right but has no picture is
// not an export that worked.
void requirePicture(const std::string& domain, int code, const MovieSummary& movie, int width, int height) {
    if (movie.width != width || movie.height != height || !movie.decodesAFrame)
        throw err(domain, code, "the exported movie has no decodable " + std::to_string(width) + "x" +
                                    std::to_string(height) + " video frame (video track " +
                                    std::to_string(movie.width) + "x" + std::to_string(movie.height) + ")");
}

}  // namespace

// This loads an image, renders it to still video, then builds and exports a 6-second clip with
// fades and a pair of scale-and-move keyframes.
void runImage(const Engines& engines, const std::string& input, const std::string& output, std::ostream& out) {
    const std::string domain = "imagetest";
    const auto item = media::MediaLoader::load(input);
    if (!item) throw err(domain, 1, "could not load " + input);
    if (item->kind() != models::MediaKind::image) throw err(domain, 2, input + " is not an image");
    out << "[imagetest] loaded image " << stem(input) << " size="
        << sizeText(item->naturalSize().width, item->naturalSize().height) << "\n";

    const auto still = engines.stillVideo(input);
    if (!still) throw err(domain, 3, "still-video generation failed");
    out << "[imagetest] still-video " << still->filename().string() << " dur=" << twoDecimals(mediaDuration(*still))
        << "\n";

    // The image is placed as a 6-second clip, so the still has to be stretched over that span,
    // which the duration checks below measure.
    models::Clip clip = placedClip(input, stem(input), 6, 86400, true);
    clip.fadeIn = 1;
    clip.fadeOut = 1.5;
    // The first keyframe keeps its defaults at 0 s. The last reaches scale 1.4 and a 0.1
    // horizontal offset at 6 s, the clip's end.
    models::TransformKeyframe first, last;
    first.time = 0;
    last.time = 6;
    last.scale = 1.4;
    last.offsetX = 0.1;
    clip.keyframes = {first, last};
    const models::Track row = videoRow("Video 1", {clip});

    const composition::BuiltComposition built = buildOneRow(row, models::AspectRatio::vertical);
    out << "[imagetest] composition dur=" << twoDecimals(built.duration)
        << " canvas=" << sizeText(built.canvasSize.width, built.canvasSize.height) << "\n";
    // The composition duration is checked before exporting, so a failed stretch surfaces as code 4
    // without an export.
    if (!rules::durationNear(built.duration, 6, 0.1))
        throw err(domain, 4, "composition duration " + shortest(built.duration) + " != 6 (time-stretch failed)");
    if (!built.videoComposition) throw err(domain, 5, "no video composition built");

    ExportJob job;
    job.tracks = rowsOf({row});
    job.aspect = models::AspectRatio::vertical;
    job.output = output;
    engines.exportMovie(job);
    const MovieSummary movie = inspectMovie(output);
    out << "[imagetest] exported " << output << " size=" << sizeText(movie.width, movie.height)
        << " dur=" << twoDecimals(movie.duration) << "\n";
    // The exported movie gets 0.3 s of slack, three times the composition's 0.1.
    if (!rules::durationNear(movie.duration, 6, 0.3))
        throw err(domain, 6, "exported duration " + shortest(movie.duration) + " != 6");
    requirePicture(domain, 7, movie, 1080, 1920);
    out << "IMAGETEST OK\n";
}

void runNative(const Engines& engines, const std::optional<fs::path>& extra, std::ostream& out) {
    const std::string domain = "nativetest";
    std::vector<std::pair<fs::path, std::string>> sources;
    // There are two synthetic sources: one at the full 1080x1920 vertical canvas, and one two
    // pixels narrower and four pixels shorter. Both go through the same exports and comparison.
    for (const auto& [w, h] : {std::pair{1080, 1920}, std::pair{1078, 1916}}) {
        const std::string label = std::to_string(w) + "x" + std::to_string(h);
        media::testing::BgraMovieSpec spec;
        spec.width = w;
        spec.height = h;
        spec.fps = 30;
        // 30 frames at 30 fps make a movie one second long.
        spec.frames = 30;
        spec.fill = 40;
        // Display P3 primaries, the sRGB transfer function, the BT.709 matrix.
        spec.colour = {AVCOL_PRI_SMPTE432, AVCOL_TRC_IEC61966_2_1, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG};
        // Paths are fixed per size, so each run overwrites the previous run's sources.
        const fs::path path = fs::path(temporaryDirectory()) / ("brimloft-native-" + label + ".mp4");
        try {
            media::testing::writeBgraMovie(path, spec);
        } catch (const media::testing::BgraMovieError& e) {
            using Stage = media::testing::BgraMovieError::Stage;
            // The writer's failing stage picks the code: 60 for start, 61 for the pixel buffer,
            // and 62 with the writer's message for anything else.
            if (e.stage == Stage::start) throw err(domain, 60, "could not start the native writer");
            if (e.stage == Stage::buffer) throw err(domain, 61, "no native pixel buffer");
            throw err(domain, 62, std::string("native writer failed: ") + e.what());
        }
        sources.emplace_back(path, label);
    }
    // An optional caller-supplied movie joins the synthetic ones, labelled with its file name.
    if (extra) sources.emplace_back(*extra, extra->filename().string());

    // This is one caption of one word from 0.1 to 0.9 s, so it is on screen at the 0.5 s grab.
    models::CaptionWord word;
    word.text = "hi";
    word.start = 0.1;
    word.end = 0.9;
    models::Caption caption;
    caption.words = {word};
    caption.start = 0.1;
    caption.end = 0.9;

    std::vector<std::string> failures;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const auto& [source, label] = sources[i];
        int plain = 0;
        // Order matters here: the uncaptioned export runs first and sets plain, which the
        // captioned export is then compared against.
        for (const bool withCaption : {false, true}) {
            const fs::path output = fs::path(temporaryDirectory()) /
                                    ("brimloft-nativetest-" + std::to_string(i) + "-" +
                                     (withCaption ? "true" : "false") + ".mp4");
            // Each export stays for a look afterwards; the next run replaces it.
            removeQuietly(output);
            ExportJob job;
            job.tracks = rowsOf({videoRow("Video 1", {placedClip(source, "native", 1, 1, false)})});
            if (withCaption) job.captions = {caption};
            job.aspect = models::AspectRatio::vertical;
            job.output = output;
            engines.exportMovie(job);
            const QImage frame = grabFrame(output, 0.5);
            // A quarter of the way down: far above the caption's line.
            const int y = luma(pixel(frame, frame.width() / 2, frame.height() / 4));
            out << "[nativetest] " << label << " caption=" << (withCaption ? "true" : "false") << " luma " << y
                << "\n";
            if (!withCaption) {
                plain = y;
            } else if (std::abs(y - plain) > 12) {
                failures.push_back(label + ": luma " + std::to_string(plain) + " plain but " + std::to_string(y) +
                                   " under a caption");
            }
        }
    }
    // Failures are gathered across all sources and thrown once, joined by "; ", so one run reports
    // every source that changed.
    if (!failures.empty()) {
        std::string joined;
        for (const std::string& f : failures) joined += (joined.empty() ? "" : "; ") + f;
        throw err(domain, 63, joined);
    }
    out << "NATIVETEST OK\n";
}

// This returns the mean per-channel gap on 0..255 between the plate graded on the still path and
// the same row exported with the same grade. With a null preset, both sides stay ungraded and the
// result measures encoding loss alone.
double parityDiff(const Engines& engines, const filters::FilterPreset* preset, const models::Track& track,
                  const QImage& plate, models::AspectRatio aspect, double dur, double at) {
    // The still path: the exact float grade of the filter library.
    QImage preview = plate.convertToFormat(QImage::Format_RGBA8888);
    if (preset) {
        filters::GradeImage image = filters::GradeImage::fromSRGB8(preview.constBits(), preview.width(),
                                                                   preview.height(), preview.bytesPerLine());
        // Strength 1.0 here matches the strength of the FilterClip given to the export below.
        image = filters::applyPreset(*preset, image, 1.0);
        image.toSRGB8(preview.bits(), preview.bytesPerLine());
    }
    // The file is named after the preset id, or "none" without one, so each export writes a file
    // of its own.
    const fs::path file =
        fs::path(temporaryDirectory()) / ("brimloft-parity-" + (preset ? preset->id : std::string("none")) + ".mp4");
    removeQuietly(file);
    RemoveOnExit removal(file);
    ExportJob job;
    job.tracks = rowsOf({track});
    if (preset) {
        models::FilterClip grade;
        grade.presetID = preset->id;
        grade.timelineStart = 0;
        grade.duration = dur;
        grade.strength = 1;
        grade.lane = 0;
        job.filters = {grade};
    }
    job.aspect = aspect;
    job.output = file;
    engines.exportMovie(job);
    // The grab runs inside the return expression, so it happens before removal goes out of scope
    // at the end of the function.
    return meanAbsDiff(preview, grabFrame(file, at));
}

void runParity(const Engines& engines, std::ostream& out) {
    const std::string domain = "paritytest";
    // Red grows left to right in cells of 8 pixels, green from the bottom row
    // up, blue strongest at the top-left corner.
    QImage source(480, 480, QImage::Format_RGB32);
    if (source.isNull()) throw err(domain, 20, "could not make a bitmap context");
    for (int row = 0; row < 480; ++row) {
        const double gy = (479 - row) / 480.0;  // bottom-up
        auto* line = reinterpret_cast<QRgb*>(source.scanLine(row));
        for (int x = 0; x < 480; x += 8) {
            const double rx = x / 480.0;
            // Each 8-pixel cell has red equal to lround(x/480*255), so x 240 gives 128. Green runs
            // from 0 on the bottom row to 254 on the top one. Blue is green times (1 - x/480), so
            // it peaks at 254 in the top-left cell.
            const QRgb c = qRgb(static_cast<int>(std::lround(rx * 255)), static_cast<int>(std::lround(gy * 255)),
                                static_cast<int>(std::lround(gy * (1 - rx) * 255)));
            std::fill(line + x, line + x + 8, c);
        }
    }
    const fs::path png = writeFixture(domain, "brimloft-parity-src.png", source);
    const auto video = engines.stillVideo(png);
    if (!video) throw err(domain, 40, "could not render the parity source to a video");
    const double d = mediaDuration(*video);
    // The negated comparison also rejects a NaN duration.
    if (!(d > 0.1)) throw err(domain, 41, "parity source has no duration");

    const models::Track row = videoRow("Video 1", {placedClip(*video, "src", d, d, false)});
    // The midpoint is rounded to a 1/600 s step, and that one time drives both the preview render
    // and every export grab.
    const double t = std::round(d * 0.5 * 600) / 600;
    auto built = std::make_shared<const composition::BuiltComposition>(buildOneRow(row, models::AspectRatio::square));
    composition::FrameCompositor compositor(built);
    media::RgbaImage rgba;
    compositor.render(t, rgba);
    // copy() detaches the plate from rgba's buffer, which the QImage only wraps.
    const QImage plate =
        QImage(rgba.pixels.data(), rgba.width, rgba.height, rgba.stride(), QImage::Format_RGBA8888).copy();

    // The ungraded gap is the codec's own loss, so each preset is judged only by how much it adds
    // on top of it.
    const double baseline = parityDiff(engines, nullptr, row, plate, models::AspectRatio::square, d, t);
    out << format("[paritytest] %-14s preview vs export: %.1f/255  (codec baseline)\n", "no grade", baseline);
    // worst starts at 0, so a preset that comes out closer than the baseline never becomes worst.
    // If none exceeds the baseline, worstName stays empty and is printed as "none".
    double worst = 0;
    std::string worstName;
    for (const filters::FilterPreset& preset : filters::FilterLibrary::presets()) {
        const double diff = parityDiff(engines, &preset, row, plate, models::AspectRatio::square, d, t);
        const double excess = diff - baseline;
        out << format("[paritytest] %-14s preview vs export: %.1f/255  (%+.1f over baseline)\n", preset.name.c_str(),
                      diff, excess);
        if (worst < excess) {
            worst = excess;
            worstName = preset.name;
        }
    }
    if (!rules::parityHolds(worst))
        throw err(domain, 42,
                  format("preview and export disagree by %.1f/255 more than an ungraded export does, on %s \u2014 "
                         "they have drifted onto different colour maths",
                         worst, worstName.c_str()));
    out << format("[paritytest] worst excess over baseline %.1f/255 (%s)\n", worst,
                  worstName.empty() ? "none" : worstName.c_str());
    out << "PARITYTEST OK\n";
}

// This loads the input, builds its vertical composition, and transcribes it into three-word
// caption cues. It then adds a timed text overlay and exports, requiring a decodable 1080x1920
// frame in the result.
void run(const Engines& engines, const std::string& input, const std::string& output, std::ostream& out) {
    const std::string domain = "selftest";
    const auto item = media::MediaLoader::load(input);
    if (!item) throw err(domain, 1, "could not load " + input);
    out << "[selftest] loaded " << stem(input) << " dur=" << twoDecimals(item->duration())
        << " size=" << sizeText(item->naturalSize().width, item->naturalSize().height) << "\n";

    // The clip spans the item's own duration and carries the item's audio flag.
    models::Clip clip = placedClip(input, stem(input), item->duration(), item->duration(), false);
    clip.hasAudio = item->hasAudio();
    const models::Track row = videoRow("Video 1", {clip});
    const composition::BuiltComposition built = buildOneRow(row, models::AspectRatio::vertical);
    out << "[selftest] composition dur=" << twoDecimals(built.duration)
        << " canvas=" << sizeText(built.canvasSize.width, built.canvasSize.height) << "\n";

    const std::vector<models::CaptionWord> words = models::CaptionTiming::normalized(
        engines.transcribe(built, [&](const std::string& text) { out << "[selftest] " << text << "\n"; }));
    out << "[selftest] transcribed " << words.size() << " words\n";

    std::vector<models::Caption> cues;
    // Words are grouped in threes, with the last cue taking whatever is left, so 7 words give cues
    // of 3, 3 and 1 word.
    for (std::size_t i = 0; i < words.size(); i += 3) {
        models::Caption cue;
        cue.words.assign(words.begin() + static_cast<std::ptrdiff_t>(i),
                         words.begin() + static_cast<std::ptrdiff_t>(std::min(words.size(), i + 3)));
        // Each cue runs from its first word's start to its last word's end.
        cue.start = cue.words.front().start;
        cue.end = cue.words.back().end;
        cues.push_back(std::move(cue));
    }
    // Cues are deoverlapped first, and the line printed next reports whether any overlap is still
    // left.
    cues = models::CaptionTiming::deoverlapped(std::move(cues));
    out << "[selftest] " << cues.size() << " caption cues, overlapping: "
        << (models::CaptionTiming::hasOverlap(cues) ? "true" : "false") << "\n";

    models::TextOverlay overlay;
    overlay.text = "SELFTEST\nOVERLAY";
    overlay.start = 0.5;
    // The overlay end follows the composition's duration but is held between 1.5 and 4 s. A 10 s
    // clip gives 4, and a 1 s clip gives 1.5, past the clip's end.
    overlay.end = std::clamp(built.duration, 1.5, 4.0);
    overlay.positionY = 0.28;
    overlay.background = models::TextBackground::pill;
    overlay.fadeIn = 0.2;
    overlay.fadeOut = 0.2;
    out << "[selftest] 1 text overlay " << twoDecimals(overlay.start) << "-" << twoDecimals(overlay.end) << "\n";

    ExportJob job;
    job.tracks = rowsOf({row});
    job.captions = cues;
    job.textOverlays = {overlay};
    job.aspect = models::AspectRatio::vertical;
    job.output = output;
    engines.exportMovie(job);
    const MovieSummary movie = inspectMovie(output);
    out << "[selftest] exported " << output << " size=" << sizeText(movie.width, movie.height)
        << " dur=" << twoDecimals(movie.duration) << "\n";
    // Only the picture is required here; the exported duration is printed but not checked.
    requirePicture(domain, 2, movie, 1080, 1920);
    out << "SELFTEST OK\n";
}

}  // namespace brim::diagnostics::SelfTest
