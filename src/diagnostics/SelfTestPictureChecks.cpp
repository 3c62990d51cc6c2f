// The checks that judge where pictures land in an export: transparency and
// fitting of images ("--alphatest", "--fittest"), and grades that reach
// footage but never image clips, in the export and in the editor's graded
// frame ("--gradetest").
#include "diagnostics/SelfTest.h"
#include "diagnostics/SelfTestSupport.h"

#include "media/ImageMedia.h"

#include <cmath>

namespace brim::diagnostics::SelfTest {

using namespace support;
namespace fs = std::filesystem;
using media::testing::RectFill;

// This writes the two fixtures, checks alpha detection on each, and exports the foreground over
// the bed in a square frame. It then probes one exported frame at three points, and the first
// failing probe throws with its own code.
void runAlpha(const Engines& engines, const std::string& output, std::ostream& out) {
    const std::string domain = "alphatest";
    // The bed: opaque blue. The foreground: transparent, a green band along
    // the top (H/8 rows) and a red square of side H/2 in the middle.
    const fs::path bed = writeFixture(domain, "brimloft-alpha-bed.png", filled(1080, 1080, 0, 0, 1));
    // With W 600 and H 300, the green band is 37 rows (300/8 truncated). The red square is 150
    // pixels wide at (225, 75), so it spans 0.375 to 0.625 of the image's width.
    const int W = 600, H = 300;
    const fs::path fg = writeFixture(domain, "brimloft-alpha-fg.png",
                                     transparent(W, H, {RectFill{0, 0, W, H / 8, 0, 1, 0, 1},
                                                        RectFill{(W - H / 2) / 2, (H - H / 2) / 2, H / 2, H / 2,
                                                                 1, 0, 0, 1}}));
    // Both detections are checked before exporting, so a wrong alpha flag shows up as code 10 or
    // 11 rather than as a wrong colour later.
    if (!media::ImageMedia::hasAlpha(fg))
        throw err(domain, 10, "the transparent test PNG was not detected as having alpha");
    if (media::ImageMedia::hasAlpha(bed)) throw err(domain, 11, "the opaque test PNG was detected as having alpha");
    out << "[alphatest] wrote test PNGs; alpha detected correctly\n";

    const auto imageClip = [](const fs::path& path) {
        return placedClip(path, path.filename().string(), 2, 86400, true);
    };
    ExportJob job;
    // The checks below expect the first row, the foreground, to be drawn over the second row, the
    // bed.
    job.tracks = rowsOf({videoRow("Video 1", {imageClip(fg)}), videoRow("Video 2", {imageClip(bed)})});
    job.aspect = models::AspectRatio::square;
    job.output = output;
    engines.exportMovie(job);
    out << "[alphatest] exported " << output << "\n";

    const QImage frame = grabFrame(output, 1.0);
    const int fw = frame.width(), fh = frame.height();
    const Rgb middle = pixel(frame, fw / 2, fh / 2);
    // At 3/10 of the width the probe lies left of the red square, which starts at 0.375 of the
    // width once the image spans the frame's width. Only the bed should show through the
    // transparent pixels there.
    const Rgb side = pixel(frame, fw * 3 / 10, fh / 2);
    // When fitted, the 2:1 image covers the middle half of the square frame's height, so 1/20 down
    // is bare bed. If the image were cropped to fill, it would reach the top, and this probe would
    // land in the green band across its top eighth.
    const Rgb above = pixel(frame, fw / 2, fh / 20);
    out << format("[alphatest] middle=(%d,%d,%d) side=(%d,%d,%d) above=(%d,%d,%d)\n", middle.r, middle.g, middle.b,
                  side.r, side.g, side.b, above.r, above.g, above.b);
    if (!rules::showsRed(middle))
        throw err(domain, 12, "middle of the frame should be the red square, got " + labelledTriple(middle));
    if (!rules::showsBlue(side))
        throw err(domain, 13, "transparent area should show the blue bed through it, got " + labelledTriple(side) +
                                  " \u2014 the image's alpha was lost on the way to the composition");
    if (!rules::showsBlueAbove(above))
        throw err(domain, 14, "above a fitted 2:1 image should be the blue bed, got " + labelledTriple(above) +
                                  " \u2014 the image was cropped to fill the frame instead of fitted into it");
    out << "ALPHATEST OK\n";
}

namespace {

// The bed picture as footage: its still video and that video's length.
std::pair<fs::path, double> bedFootage(const Engines& engines, const std::string& domain, const fs::path& bed,
                                       int noVideoCode) {
    auto video = engines.stillVideo(bed);
    if (!video) throw err(domain, noVideoCode, "could not render the blue bed to a video");
    const double d = mediaDuration(*video);
    // The negated comparison also rejects a NaN duration. The second failure code is always one
    // above the first, for example 40 and 41 for the fit check.
    if (!(d > 0.1)) throw err(domain, noVideoCode + 1, "bed video has no duration");
    return {*video, d};
}

}  // namespace

void runFit(const Engines& engines, const std::string& output, std::ostream& out) {
    const std::string domain = "fittest";
    // A 1080x1920 blue bed lies under a 300x200 red image in a vertical frame. The probes below
    // expect the image centred at its own pixel size.
    const fs::path bed = writeFixture(domain, "brimloft-fit-bed.png", filled(1080, 1920, 0, 0, 1));
    const fs::path fg = writeFixture(domain, "brimloft-fit-fg.png", filled(300, 200, 1, 0, 0));
    const auto [bedVideo, d] = bedFootage(engines, domain, bed, 40);

    ExportJob job;
    job.tracks = rowsOf({videoRow("Images", {placedClip(fg, "fg", d, 86400, true)}),
                         videoRow("Video 1", {placedClip(bedVideo, "bed", d, d, false)})});
    job.aspect = models::AspectRatio::vertical;
    job.output = output;
    engines.exportMovie(job);

    // This is half the bed's length, rounded to a 1/600 s step. For example, d of 3.001 gives
    // 900.3 steps, which rounds to 900, so the grab is at 1.5 s.
    const QImage frame = grabFrame(output, std::round(d * 0.5 * 600) / 600);
    const int W = frame.width(), H = frame.height();
    const int cx = W / 2, cy = H / 2;
    // This is the scale from the 1080-wide canvas to the exported width, so the expected
    // half-sizes follow the export if it is narrower or wider.
    const double f = W / 1080.0;
    // These are half the image's size in canvas pixels: with W 1080, hw is 150 and hh is 100.
    const int hw = static_cast<int>(150 * f), hh = static_cast<int>(100 * f);
    const Rgb middle = pixel(frame, cx, cy);
    if (!rules::showsRed(middle)) throw err(domain, 42, "middle of the frame should be the image, got " + triple(middle));

    struct Probe {
        const char* name;
        int x, y;
        bool inside;
    };
    // Each probe sits 8 pixels inside or outside one edge. In a 1080x1920 frame (cx 540, cy 960),
    // inside left is x 398 and outside left is x 382.
    const Probe probes[] = {
        {"inside left", cx - hw + 8, cy, true},     {"inside right", cx + hw - 8, cy, true},
        {"inside top", cx, cy - hh + 8, true},      {"inside bottom", cx, cy + hh - 8, true},
        {"outside left", cx - hw - 8, cy, false},   {"outside right", cx + hw + 8, cy, false},
        {"outside top", cx, cy - hh - 8, false},    {"outside bottom", cx, cy + hh + 8, false},
    };
    for (const Probe& p : probes) {
        const Rgb c = pixel(frame, p.x, p.y);
        out << format("[fittest] %-14s (%4d,%4d) = (%d,%d,%d)\n", p.name, p.x, p.y, c.r, c.g, c.b);
        if (p.inside && !rules::showsRed(c))
            throw err(domain, 43, std::string(p.name) + " of a 300x200 image should still be the image, got " +
                                      triple(c) + " \u2014 it was drawn smaller than its own pixels");
        if (!p.inside && !rules::showsBlue(c))
            throw err(domain, 44, std::string(p.name) + " of a 300x200 image should be the bed, got " + triple(c) +
                                      " \u2014 the image was scaled up / stretched instead of left at its own size");
    }
    out << "FITTEST OK\n";
}

void runGrade(const Engines& engines, const std::string& output, std::ostream& out) {
    const std::string domain = "gradetest";
    const fs::path bed = writeFixture(domain, "brimloft-grade-bed.png", filled(600, 600, 0, 0, 1));
    // The 600x300 foreground is transparent except for a 150x150 red square at (225, 75), centred
    // in it.
    const fs::path fg =
        writeFixture(domain, "brimloft-grade-fg.png", transparent(600, 300, {RectFill{225, 75, 150, 150, 1, 0, 0, 1}}));
    const auto [bedVideo, d] = bedFootage(engines, domain, bed, 30);

    // The image row comes first so it is drawn over the bed footage that the grade should reach.
    const models::Rows rows = rowsOf({videoRow("Images", {placedClip(fg, "fg", d, 86400, true)}),
                                      videoRow("Video 1", {placedClip(bedVideo, "bed", d, d, false)})});
    // One Mono grade on lane 0 spans the whole bed video at full strength.
    models::FilterClip mono;
    mono.presetID = "mono";
    mono.timelineStart = 0;
    mono.duration = d;
    mono.strength = 1;
    mono.lane = 0;
    const std::vector<models::FilterClip> grades{mono};

    ExportJob job;
    job.tracks = rows;
    job.filters = grades;
    job.aspect = models::AspectRatio::square;
    job.output = output;
    engines.exportMovie(job);
    out << "[gradetest] exported " << output << "\n";

    const double at = std::round(d * 0.5 * 600) / 600;
    const QImage frame = grabFrame(output, at);
    const int W = frame.width(), H = frame.height();
    // This point is 1/20 down the square frame, above the band the 2:1 image covers when fitted
    // across the width, so only graded footage shows there.
    const Rgb footage = pixel(frame, W / 2, H / 20);
    const Rgb image = pixel(frame, W / 2, H / 2);
    out << format("[gradetest] footage=(%d,%d,%d) image=(%d,%d,%d)\n", footage.r, footage.g, footage.b, image.r,
                  image.g, image.b);
    if (!rules::isGrey(footage))
        throw err(domain, 32, "the blue footage should have been turned grey by the Mono grade, got " + triple(footage));
    if (!rules::showsRed(image))
        throw err(domain, 33, "the image should be untouched red, got " + triple(image) + " \u2014 the grade reached the image");

    // The editor's frame is built from the same rows and grades at the unrounded midpoint, while
    // the export was grabbed at the time rounded to 1/600 s.
    const std::optional<QImage> thumb = engines.thumbnailFrame(rows, grades, models::AspectRatio::square, d * 0.5);
    if (!thumb || thumb->isNull()) throw err(domain, 34, "no thumbnail frame");
    const int TW = thumb->width(), TH = thumb->height();
    const Rgb tFootage = pixel(*thumb, TW / 2, TH / 20);
    const Rgb tImage = pixel(*thumb, TW / 2, TH / 2);
    out << format("[gradetest] thumbnail footage=(%d,%d,%d) image=(%d,%d,%d)\n", tFootage.r, tFootage.g, tFootage.b,
                  tImage.r, tImage.g, tImage.b);
    if (!rules::isGrey(tFootage))
        throw err(domain, 35,
                  "the thumbnail's footage should have been greyed by the Mono grade, got " + triple(tFootage));
    if (!rules::showsRed(tImage))
        throw err(domain, 36, "the image should be untouched red, got " + triple(tImage) +
                                  " \u2014 the grade reached the image in the thumbnail frame");

    // These are fractions of width and height. With the image fitted across the square frame, its
    // red square covers 0.375 to 0.625 on each axis. So (0.5, 0.05) is bare footage, (0.5, 0.37)
    // and (0.28, 0.5) are footage seen through the image's transparent pixels just beside the
    // square, and (0.5, 0.5) is the square itself.
    const std::pair<double, double> points[] = {{0.5, 0.05}, {0.5, 0.37}, {0.28, 0.5}, {0.5, 0.5}};
    for (const auto& [fx, fy] : points) {
        const Rgb e = pixel(frame, static_cast<int>(fx * W), static_cast<int>(fy * H));
        const Rgb t = pixel(*thumb, static_cast<int>(fx * TW), static_cast<int>(fy * TH));
        // Each point must agree within 44 per channel, and the first point that disagrees throws
        // code 37.
        if (!rules::agrees(e, t))
            throw err(domain, 37, "thumbnail and export disagree at (" + shortest(fx) + ", " + shortest(fy) +
                                      "): export " + triple(e) + " vs thumbnail " + triple(t));
    }
    out << "[gradetest] thumbnail matches the export at every sample\n";
    out << "GRADETEST OK\n";
}

}  // namespace brim::diagnostics::SelfTest
