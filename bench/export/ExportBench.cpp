// Exports a reference composition and prints the time beside, in the same
// run: (a) x264 and AAC alone encoding as many frames of that size and that
// sound at the same settings (the ffmpeg tool re-encoding our movie, less
// its decoding), and (b) the ffmpeg tool doing the equivalent filtergraph
// (crop and scale, overlay, eq for the grade, drawtext for the title and the
// caption lines) with the same encoder settings and the same frames; and
// (c) the ffmpeg tool only decoding what the reference uses of the two
// source movies, which with (a) is the floor: the least work any exporter
// of this reference does. The export's aim is stated against it.
//
// The composition: 30 s at 1080 × 1920, 30 fps; landscape footage filling the
// canvas, a portrait picture-in-picture zooming by keyframes, an image
// overlay, a title text overlay and karaoke captions of 80 words; with and
// without a grade segment over its second half.
// Each row runs its three columns one after the other, `rounds` times over
// (interleaved, so a change of the machine's load touches all columns
// alike), and prints the median of each. After the table: where the
// export's processor time went, stage by stage, the frames it held at once
// and its peak memory (the growth of the process's resident size).
// Usage: export_bench [folder for the generated files] [plain|graded|both] [rounds] [seconds, at most 30]
//                     [render workers, 0: the exporter's own choice]
#include "export/Exporter.h"
#include "media/InputFile.h"
#include "media/MediaWriter.h"
#include "media/testing/Fixtures.h"
#include "support/Footage.h"
#include "support/PlaybackTimeline.h"
#include "support/ProcessMemory.h"
#include "support/ReferenceText.h"
#include "support/ToolRunner.h"
#include "platform/Folders.h"
#include "platform/Processors.h"

#include <QGuiApplication>


#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <tuple>
#include <utility>

namespace fs = std::filesystem;
using brim::bench::clipOf;
using brim::bench::makeFootage;
using brim::bench::referenceCaptions;
using brim::bench::referenceTitle;
using brim::bench::loadAverage;
using brim::bench::peakMiB;
using brim::bench::resetPeak;
using brim::bench::residentMiB;
using brim::bench::seconds;
using namespace brim;

namespace {

// The footage files always hold 30 s; the reference may use less of them
// (a shorter run, the same pictures per frame).
constexpr int kFootageFrames = 900;
double referenceLength = 30;

models::Track rowOf(std::vector<models::Clip> clips) {
    models::Track t;
    t.kind = models::TrackKind::video;
    t.name = "Row";
    t.clips = std::move(clips);
    return t;
}

struct Reference {
    exporting::ExportRequest request;
    fs::path landscape, portrait, logo;
};

Reference reference(const fs::path& folder) {
    Reference r;
    r.landscape = makeFootage(folder / "landscape-1920x1080-tone.mp4", {1920, 1080, kFootageFrames, 3, 0, true});
    r.portrait = makeFootage(folder / "portrait-1080x1920-tone.mp4", {1080, 1920, kFootageFrames, 5, 0, true});
    r.logo = folder / "logo-600x200.png";
    if (!fs::exists(r.logo)) media::testing::writePng(r.logo, 600, 200, true);
    models::Clip pip = clipOf(r.portrait, referenceLength);
    pip.keyframes.resize(2);
    pip.keyframes[0].time = 0;
    pip.keyframes[0].scale = 0.35;
    pip.keyframes[1].time = referenceLength;
    pip.keyframes[1].scale = 0.6;
    for (auto& k : pip.keyframes) {
        k.offsetX = 0.2;
        k.offsetY = 0.25;
    }
    pip.hasAudio = false;
    models::Clip logo = clipOf(r.logo, referenceLength);
    logo.isImage = true;
    logo.hasAudio = false;
    logo.offsetY = -0.35;
    r.request.tracks = {rowOf({logo}), rowOf({pip}), rowOf({clipOf(r.landscape, referenceLength)})};
    r.request.textOverlays.push_back(referenceTitle(referenceLength));
    r.request.captions = referenceCaptions(referenceLength);
    r.request.aspect = models::AspectRatio::vertical;
    r.request.settings.shortEdge = 1080;
    r.request.settings.fps = 30;
    r.request.settings.quality = exporting::Quality::high;
    return r;
}

// Video frames a movie holds, as its index counts them.
long long framesIn(const fs::path& movie) {
    media::InputFile file(movie);
    return file.videoTracks().empty() ? 0 : file.stream(file.videoTracks().front().streamIndex)->nb_frames;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "brimloft-export-bench";
    const std::string only = argc > 2 ? argv[2] : "";
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    if (argc > 4) referenceLength = std::clamp(std::atof(argv[4]), 1.0, 30.0);
    const int frames = static_cast<int>(std::lround(referenceLength * 30));
    const int workers = argc > 5 ? std::max(0, std::atoi(argv[5])) : 0;
    fs::create_directories(folder);
    platform::setStandardFolders({folder / "Documents", folder / "Caches"});
    const fs::path log = folder / "ffmpeg.log";
    const std::string threads = std::to_string(platform::availableCPUs());
    std::printf("files in %s (generated on first use), %u CPUs, load average %s\n", folder.c_str(),
                platform::availableCPUs(), loadAverage().c_str());

    Reference ref = reference(folder);
    const auto exportTime = [&](bool graded) {
        auto request = ref.request;
        request.settings.outputURL = folder / (graded ? "graded.mp4" : "plain.mp4");
        if (graded) {
            models::FilterClip grade;
            grade.presetID = "vintage";
            grade.timelineStart = referenceLength / 2;
            grade.duration = referenceLength / 2;
            request.filters.push_back(grade);
        }
        exporting::ExporterParts parts;
        exporting::ExportStats stats;
        parts.stats = &stats;
        parts.renderWorkers = workers;
        const double before = residentMiB();
        resetPeak();
        const auto t0 = std::chrono::steady_clock::now();
        exporting::exportMovie(request, {}, {}, parts);
        const double wall = seconds(std::chrono::steady_clock::now() - t0);
        return std::make_tuple(wall, stats, peakMiB() - before);
    };
    const std::vector<std::string> x264 = {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p",
                                           "-threads", threads};
    // (a) the encoders alone on pictures and sound like ours: the tool
    // re-encoding the movie we exported (x264 as we set it, AAC at our
    // rate), less the time it takes only to decode it.
    const auto x264Alone = [&](const fs::path& movie) {
        std::vector<std::string> a = {"ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-benchmark", "-i", movie.string()};
        std::vector<std::string> decodeOnly = a;
        decodeOnly.insert(decodeOnly.end(), {"-f", "null", "-"});
        a.insert(a.end(), x264.begin(), x264.end());
        a.insert(a.end(), {"-c:a", "aac", "-b:a", "192k", "-f", "null", "-"});
        const auto whole = brim::bench::runTool(a, log);
        const auto decoding = brim::bench::runTool(decodeOnly, log);
        return std::make_pair(whole.rtime - decoding.rtime, whole.cpu - decoding.cpu);
    };
    // (b) the equivalent filtergraph.
    const fs::path font = fs::path(BRIMLOFT_SOURCE_DIR) / "resources/fonts/Gabarito.ttf";
    const std::string length = std::to_string(referenceLength), half = std::to_string(referenceLength / 2);
    const auto graph = [&](bool graded) {
        std::string g =
            "[0:v]" + brim::bench::fillFilters(1080, 1920) + "[bg];"
            "[1:v]scale=w='2*trunc(1080*(0.35+0.25*t/" + length + ")/2)':h='2*trunc(1920*(0.35+0.25*t/" + length +
            ")/2)':eval=frame[pip];"
            "[bg][pip]overlay=x='(W-w)/2+W*0.2':y='(H-h)/2-H*0.25':eval=frame[v1];";
        g += graded ? "[v1]eq=contrast=1.1:saturation=0.8:enable='gte(t," + half + ")'[v2];" : "[v1]null[v2];";
        g += "[v2][2:v]overlay=x='(W-w)/2':y='(H-h)/2+H*0.35'[v3];[v3]drawtext=fontfile=" + font.string() +
             ":text='Reference title':fontsize=96:fontcolor=white:x=(w-tw)/2:y=h*0.15";
        // The same cues as ours, so both write the same number of frames.
        for (const auto& cue : ref.request.captions) {
            char enable[64];
            std::snprintf(enable, sizeof enable, "between(t,%.2f,%.2f)", cue.start, cue.end);
            std::string text;
            for (const auto& w : cue.words) text += (text.empty() ? "" : " ") + w.text;
            g += ",drawtext=fontfile=" + font.string() + ":text='" + text +
                 "':fontsize=84:fontcolor=white:borderw=8:x=(w-tw)/2:y=h*0.8:enable='" + enable + "'";
        }
        return g;
    };
    const auto tool = [&](bool graded) {
        std::vector<std::string> b = {"ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-benchmark", "-y",
                                      "-i", ref.landscape.string(), "-i", ref.portrait.string(), "-i", ref.logo.string(),
                                      "-filter_complex", graph(graded)};
        b.insert(b.end(), x264.begin(), x264.end());
        b.insert(b.end(), {"-c:a", "aac", "-b:a", "192k", "-t", length, (folder / "tool.mp4").string()});
        const auto run = brim::bench::runTool(b, log);
        return std::make_pair(run.rtime, run.cpu);
    };
    const std::string heading = "export at High, " + std::to_string(frames) + " frames 1080x1920";
    // (c) the ffmpeg tool decoding what the reference uses of its two
    // movies (both pictures, the landscape's sound) and nothing else, for
    // the length exported: any exporter of this project does this work and
    // the encoders', so (a) + (c) in processor seconds is the least it can
    // spend.
    const auto decodingAlone = [&] {
        const std::vector<std::string> c = {"ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-benchmark",
                                            "-t", length, "-i", ref.landscape.string(), "-t", length,
                                            "-i", ref.portrait.string(), "-map", "0:v", "-map", "0:a", "-map", "1:v",
                                            "-f", "null", "-"};
        const auto run = brim::bench::runTool(c, log);
        return std::make_pair(run.rtime, run.cpu);
    };
    std::printf("\n%-44s %9s %9s %9s %8s %8s\n", heading.c_str(), "BrimLoft", "(a) x264", "(b) tool", "vs (a)",
                "vs (b)");
    std::vector<std::string> notes;
    for (bool graded : {false, true}) {
        if (only == "plain" && graded) continue;
        if (only == "graded" && !graded) continue;
        std::vector<double> ours, alone, theirs, oursCpu, aloneCpu, theirsCpu, decodingCpu;
        exporting::ExportStats stats;
        double peak = 0;
        for (int r = 0; r < rounds; ++r) {
            const auto [wall, s, grown] = exportTime(graded);
            ours.push_back(wall);
            oursCpu.push_back(s.total);
            stats = s;
            peak = std::max(peak, grown);
            const auto [aWall, aCpu] = x264Alone(folder / (graded ? "graded.mp4" : "plain.mp4"));
            alone.push_back(aWall);
            aloneCpu.push_back(aCpu);
            const auto [bWall, bCpu] = tool(graded);
            theirs.push_back(bWall);
            theirsCpu.push_back(bCpu);
            decodingCpu.push_back(decodingAlone().second);
        }
        const double o = median(ours), a = median(alone), b = median(theirs);
        std::printf("%-44s %8.2fs %8.2fs %8.2fs %7.2fx %7.2fx\n", graded ? "with a grade over half" : "without a grade", o,
                    a, b, o / a, o / b);
        const double oc = median(oursCpu), ac = median(aloneCpu), bc = median(theirsCpu);
        std::printf("%-44s %8.2fs %8.2fs %8.2fs %7.2fx %7.2fx\n", "  the same in processor seconds", oc, ac, bc, oc / ac,
                    oc / bc);
        const double least = ac + median(decodingCpu);
        std::printf("%-44s %8.2fs %8s %8s %7.2fx %7.2fx\n", "  floor: (a) + (c) decoding the sources", least, "", "",
                    least / ac, least / bc);
        std::printf("%-44s %8.2fx   (aim on 2 CPUs: <= 1.1x)\n", "  BrimLoft's processor seconds / the floor's",
                    oc / least);
        std::printf("  frames written: BrimLoft %lld, (b) the tool %lld\n",
                    framesIn(folder / (graded ? "graded.mp4" : "plain.mp4")), framesIn(folder / "tool.mp4"));
        char line[512];
        std::snprintf(line, sizeof line,
                      "%s: %d render workers, %d encoder threads, %d/%d frames in flight at most, peak memory +%.0f MiB\n"
                      "  processor seconds: decode %.1f, compose %.1f, grade %.1f, burn-in %.1f, convert %.1f, "
                      "encode (writer) %.1f, sound %.1f, encoder and decoder threads %.1f; total %.1f\n",
                      graded ? "with the grade" : "without the grade", stats.renderWorkers, stats.encoderThreads,
                      stats.peakInFlight, stats.inFlightLimit, peak, stats.decode, stats.compose, stats.grade,
                      stats.burnIn, stats.convert, stats.encode, stats.sound, stats.other, stats.total);
        notes.push_back(line);
    }
    for (const auto& n : notes) std::fputs(n.c_str(), stdout);
    std::printf("%d round(s), medians; load average at the end %s\n"
                "Wall times are what the aims speak of; on a shared machine the processor seconds (ours: the whole\n"
                "process during the export; (a): encoding less decoding; (b): the tool's run) show the work done.\n"
                "(c) is the tool decoding the two source movies alone: x264's work and that decoding are the least\n"
                "any exporter of this reference does, so (a) + (c) is the floor for the ratios.\n",
                rounds, loadAverage().c_str());
    std::printf("aim on 2 CPUs: without the grade <= 1.1x the floor in processor seconds\n");
    return 0;
}
