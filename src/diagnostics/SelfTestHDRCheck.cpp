// "--hdrtest": HDR footage through the whole road. Grey bands at 0.9, 2, 4
// and 8 × SDR white, written as HLG / BT.2020, must be recognised as HDR,
// stay apart through a graded export, flatten to an SDR copy that is no
// longer HDR, look the same on the still path and in the export, and open on
// a tone-mapped first frame.
#include "diagnostics/SelfTest.h"
#include "diagnostics/SelfTestSupport.h"

#include "composition/CompositionBuilder.h"
#include "composition/FrameCompositor.h"
#include "media/InputFile.h"
#include "media/MediaLoader.h"
#include "media/MediaWriter.h"
#include "media/RgbaImage.h"
#include "models/FilterClip.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace brim::diagnostics::SelfTest {

using namespace support;
namespace fs = std::filesystem;

namespace {

constexpr const char* kHDRDomain = "hdrtest";
constexpr int kHDRWidth = 480;
constexpr int kHDRHeight = 854;

struct HDRBand {
    double level;   // × SDR white, in linear light
    double centre;  // from the bottom edge, as a fraction of the height
};
constexpr std::array<HDRBand, 4> kHDRBands{{{0.9, 0.15}, {2.0, 0.38}, {4.0, 0.61}, {8.0, 0.84}}};

std::string hdrLumaList(const std::array<int, 3>& v) {
    return "[" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " + std::to_string(v[2]) + "]";
}

models::Track hdrRow(const fs::path& source, const std::string& name, double duration) {
    return videoRow("Video 1", {placedClip(source, name, duration, duration, false)});
}

}  // namespace

double hlgSignal(double v) {
    // Scene light E = v ÷ 12: SDR white (v = 1) at the signal 0.5, the top of
    // the signal twelve times brighter. The flattener inverts exactly this.
    const double e = std::clamp(v / 12.0, 0.0, 1.0);
    constexpr double a = 0.17883277, b = 1 - 4 * a, c = 0.55991073;
    return e <= 1.0 / 12 ? std::sqrt(3 * e) : a * std::log(12 * e - b) + c;
}

fs::path writeHDRFixture() {
    const fs::path location = fs::path(temporaryDirectory()) / "brimloft-hdr-src.mov";
    removeQuietly(location);
    // Grey carries the same signal on R, G and B, so the HLG value of each
    // level is the picture itself; the writer converts it with the BT.2020
    // matrix into 10-bit video range.
    auto grey = [](double v) { return static_cast<std::uint8_t>(std::lround(hlgSignal(v) * 255)); };
    media::RgbaImage picture;
    picture.resize(kHDRWidth, kHDRHeight);
    for (int y = 0; y < kHDRHeight; ++y) {
        std::uint8_t level = grey(0.18);
        const double fromBottom = (kHDRHeight - 0.5 - y) / kHDRHeight;
        for (const HDRBand& band : kHDRBands)
            if (std::fabs(fromBottom - band.centre) <= 0.06) level = grey(band.level);
        std::uint8_t* line = picture.pixels.data() + static_cast<std::size_t>(y) * picture.stride();
        for (int x = 0; x < kHDRWidth; ++x) {
            line[4 * x] = line[4 * x + 1] = line[4 * x + 2] = level;
            line[4 * x + 3] = 255;
        }
    }
    media::VideoSettings video;
    video.codec = media::VideoCodec::HEVC;
    video.width = kHDRWidth;
    video.height = kHDRHeight;
    video.frameRate = {30, 1};
    video.tenBit = true;
    video.colour = {AVCOL_PRI_BT2020, AVCOL_TRC_ARIB_STD_B67, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG};
    std::optional<media::MediaWriter> writer;
    try {
        writer.emplace(location, video, std::nullopt, media::WriterOptions{media::Container::QuickTime});
    } catch (const std::exception&) {
        throw err(kHDRDomain, 50, "could not start the HDR writer");
    }
    std::string failure;
    try {
        for (int i = 0; i < 30; ++i) writer->writeVideo(picture, i / 30.0);
        if (writer->finish()) return location;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    throw err(kHDRDomain, 52, "HDR writer failed: " + (failure.empty() ? std::string("unknown") : failure));
}

namespace rules {
bool bandsApart(int dimmer, int brighter) { return dimmer + 2 < brighter; }
bool stillMatchesExport(double diff) { return diff < 8; }
bool firstFrameToneMapped(const std::array<int, 3>& first, const std::array<int, 3>& second) {
    for (std::size_t i = 0; i < first.size(); ++i)
        if (std::abs(first[i] - second[i]) > 4) return false;
    return true;
}
}  // namespace rules

void runHDR(const Engines& engines, std::ostream& out) {
    const std::string domain = kHDRDomain;
    const fs::path fixture = writeHDRFixture();

    // Rule 1: the prober sees HDR (the library's badge rests on it).
    {
        media::InputFile input(fixture);
        if (input.videoTracks().empty() || !media::MediaLoader::isHDR(input.videoTracks()[0].colour))
            throw err(domain, 53, "the HDR fixture was not detected as HDR \u2014 the media badge would be wrong too");
    }
    out << "[hdrtest] wrote an HLG / BT.2020 clip and detected it as HDR\n";

    // Rule 2: the highlights stay apart through a warm grade.
    const fs::path graded = fs::path(temporaryDirectory()) / "brimloft-hdrtest.mp4";
    removeQuietly(graded);
    ExportJob job;
    job.tracks = rowsOf({hdrRow(fixture, "hdr", 1)});
    models::FilterClip grade;
    grade.id = models::Uuid::random();
    grade.presetID = "golden";
    grade.timelineStart = 0;
    grade.duration = 1;
    grade.strength = 1;
    grade.lane = 0;
    job.filters = {grade};
    job.aspect = models::AspectRatio::vertical;
    job.shortEdge = 1080;
    job.fps = 30;
    job.output = graded;
    engines.exportMovie(job);
    const QImage frame = grabFrame(graded, 0.5);
    std::array<int, 4> lumas{};
    for (std::size_t i = 0; i < kHDRBands.size(); ++i) {
        const int row = static_cast<int>((1 - kHDRBands[i].centre) * frame.height());
        lumas[i] = luma(pixel(frame, frame.width() / 2, row));
        out << format("[hdrtest] %.1fx white -> %d/255\n", kHDRBands[i].level, lumas[i]);
    }
    for (std::size_t i = 1; i < kHDRBands.size(); ++i)
        if (!rules::bandsApart(lumas[i - 1], lumas[i]))
            throw err(domain, 54,
                      "highlight " + shortest(kHDRBands[i].level) + "x came out at " + std::to_string(lumas[i]) +
                          " against " + std::to_string(lumas[i - 1]) + " for " + shortest(kHDRBands[i - 1].level) +
                          "x \u2014 HDR highlights are collapsing into one flat value again");
    out << "[hdrtest] highlights stay separated through the grade\n";

    // Rule 3: the SDR copy is no longer HDR.
    const auto copy = engines.sdrCopy(fixture);
    if (!copy) throw err(domain, 55, "flattening the HDR fixture to SDR failed");
    {
        media::InputFile input(*copy);
        if (input.videoTracks().empty() || media::MediaLoader::isHDR(input.videoTracks()[0].colour))
            throw err(domain, 56, "the flattened copy is still tagged HDR");
    }

    // Rule 4: the still path and the export agree on the copy.
    const double d = mediaDuration(*copy);
    const models::Track flat = hdrRow(*copy, "flat", d);
    composition::BuildRequest request;
    request.tracks = rowsOf({flat});
    request.aspect = models::AspectRatio::vertical;
    request.canvasSize = {1080, 1920};
    request.fps = 30;
    request.minDuration = 0;
    request.retimeProxies = false;
    const double t = std::round(d * 0.5 * 600) / 600;
    composition::FrameCompositor compositor(
        std::make_shared<const composition::BuiltComposition>(composition::CompositionBuilder::build(request)));
    media::RgbaImage rgba;
    if (!compositor.composition().videoComposition || !compositor.render(t, rgba) || rgba.empty())
        throw err(domain, 58, "the flattened copy gives no composition frame");
    const QImage plate =
        QImage(rgba.pixels.data(), rgba.width, rgba.height, rgba.stride(), QImage::Format_RGBA8888).copy();
    const double diff = parityDiff(engines, nullptr, flat, plate, models::AspectRatio::vertical, d, t);
    out << format("[hdrtest] flattened: still vs export %.1f/255\n", diff);
    if (!rules::stillMatchesExport(diff))
        throw err(domain, 57,
                  format("after flattening, the still path and the export disagree by %.1f/255 \u2014 the filter "
                         "library will not match the timeline",
                         diff));
    out << "[hdrtest] the still path and the export agree on the flattened copy\n";

    // Rule 5: the first frame is tone-mapped like the rest.
    const auto frames = firstFrames(*copy, 2, domain);
    out << "[hdrtest] flattened frame 0 " << hdrLumaList(frames[0]) << "  frame 1 " << hdrLumaList(frames[1]) << "\n";
    if (!rules::firstFrameToneMapped(frames[0], frames[1]))
        throw err(domain, 59,
                  "the flattened copy opens on " + hdrLumaList(frames[0]) + " and settles to " +
                      hdrLumaList(frames[1]) + " \u2014 its first frame skipped the HDR tone map");
    out << "[hdrtest] the flattened copy opens on a tone-mapped frame\n";
    out << "HDRTEST OK\n";
}

}  // namespace brim::diagnostics::SelfTest
