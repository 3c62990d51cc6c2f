/*
 * Checks end to end how SDR copies of movies are made, named and pruned. run writes a short
 * P3-tagged H.264 fixture and has a job flatten it while this thread polls the cache. It then
 * checks that nothing unopenable was handed out, that the copy reaches its final name at full
 * length with no partial file left, and that a second run of this program names it the same
 * through --cachename. Last, it checks which files pruning keeps. Parts can replace the
 * flattening, pruning and cache look-up. runIfRequested routes the command line.
 */
#include "diagnostics/CacheSelfTest.h"

#include "diagnostics/DiagnosticRegistry.h"

#include "media/CacheFiles.h"
#include "media/HDRFlattener.h"
#include "media/InputFile.h"
#include "media/MediaWriter.h"
#include "platform/Folders.h"
#include "platform/JobRunner.h"
#include "platform/VirtualScheduler.h"

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <iostream>
#include <locale>
#include <thread>

namespace brim::diagnostics::CacheSelfTest {

namespace fs = std::filesystem;

namespace {

// The shortest decimal that reads back as the same double, with at least
// one decimal: 8 s reads "8.0".
std::string shortestSeconds(double v) {
    // to_chars with no format gives the shortest text that reads back exactly. The ".en" test
    // leaves alone text that already has a point, an exponent or is inf or nan; only bare integers
    // like "8" get ".0".
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    if (s.find_first_of(".en") == std::string::npos) s += ".0";
    return s;
}

// Whether the file opens as a movie with at least one video track.
bool opensWithVideo(const fs::path& p) {
    // Any std::exception from opening or reading counts as not a movie.
    try {
        return !media::InputFile(p).videoTracks().empty();
    } catch (const std::exception&) {
        return false;
    }
}

// This process's own executable, by its absolute path (never argv[0] as
// typed, which may be relative or found through PATH).
fs::path ownExecutable() {
    std::error_code ec;
    // The /proc link gives the absolute path where it exists; otherwise the path is taken from Qt.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && !self.empty()) return self;
    return QCoreApplication::applicationFilePath().toStdString();
}

}  // namespace

// --cachename with a following value prints that file's cache name and returns its status. If it
// is the last argument, the search goes on to --cachetest. nullopt means neither was asked for.
// The classic locale keeps numbers written to the stream free of grouping marks.
std::optional<int> runIfRequested(const std::vector<std::string>& args) {
    const auto name = std::find(args.begin(), args.end(), "--cachename");
    if (name != args.end() && name + 1 != args.end()) return printCacheName(*(name + 1), std::cout);
    if (std::find(args.begin(), args.end(), "--cachetest") == args.end()) return std::nullopt;
    std::cout.imbue(std::locale::classic());
    return run(std::cout, ownExecutable());
}

int printCacheName(const std::string& path, std::ostream& out, std::ostream& errors) {
    // An empty path yields kInputMissing, with the message on the error stream and nothing on out.
    if (path.empty()) {
        errors << "cachename: missing input path\n";
        errors.flush();
        return kInputMissing;
    }
    // The name hashes the path: one file must give one name however it is
    // typed ("vid.mp4", "./vid.mp4" or in full), as the editor, which always
    // holds absolute paths, names it.
    std::error_code ec;
    // If the path cannot be made absolute, the path as typed is used. lexically_normal then drops
    // "." parts, so "./vid.mp4" and the full path give one name.
    fs::path file = fs::absolute(fs::path(path), ec);
    if (ec) file = fs::path(path);
    out << media::HDRFlattener::cacheURL(file.lexically_normal()).filename().string() << "\n";
    out.flush();
    return 0;
}

void writeP3Clip(const fs::path& path, int seconds) {
    // Any earlier fixture is removed first, so an old file cannot stand in for this run's.
    std::error_code ignored;
    fs::remove(path, ignored);
    media::VideoSettings video;
    video.codec = media::VideoCodec::H264;
    video.width = 1080;
    video.height = 1920;
    video.frameRate = AVRational{30, 1};
    video.preset = "ultrafast";  // flat frames; only the tags and the length matter
    video.colour = {AVCOL_PRI_SMPTE432, AVCOL_TRC_IEC61966_2_1, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG};
    media::MediaWriter writer(path, video, std::nullopt, media::WriterOptions{media::Container::Mp4});
    media::RgbaImage frame;
    frame.resize(1080, 1920);
    for (int i = 0; i < seconds * 30; ++i) {
        // Frame i is filled with level i % 200 + 20, which keeps values within 20…219 and changes
        // them from frame to frame. It is stamped at i / 30 s, so 8 s gives 240 frames.
        std::fill(frame.pixels.begin(), frame.pixels.end(), static_cast<uint8_t>(i % 200 + 20));
        writer.writeVideo(frame, i / 30.0);
    }
    // A failed finish throws, and run's catch reports it as a failed test.
    if (!writer.finish()) throw media::MediaError("the fixture could not be moved into place");
}

int run(std::ostream& out, const fs::path& executable, const Parts& parts) {
    // Each part the caller left empty falls back to the shared HDRFlattener or CacheFiles.
    auto flatten = parts.flatten;
    if (!flatten)
        flatten = [](const fs::path& clip, std::stop_token stop) {
            return media::HDRFlattener::shared().flattened(clip, {}, std::move(stop));
        };
    auto prune = parts.prune;
    if (!prune) prune = [](const fs::path& folder, const std::string& prefix) { media::CacheFiles::pruneUnreachable(folder, prefix); };
    auto cached = parts.cached;
    if (!cached) cached = [](const fs::path& clip) { return media::HDRFlattener::cached(clip); };
    std::vector<std::string> failures;
    // Every check is printed at once and flushed, and failures are collected for the final count.
    auto check = [&](bool passed, const std::string& message) {
        out << (passed ? "[cachetest] ok   — " : "[cachetest] FAIL — ") << message << "\n";
        out.flush();
        if (!passed) failures.push_back(message);
    };
    try {
        const fs::path temp = platform::temporaryFolder();
        const fs::path clip = temp / "brimloft-cachetest-p3.mp4";
        writeP3Clip(clip, 8);

        const fs::path copy = media::HDRFlattener::cacheURL(clip);
        const fs::path partial = media::CacheFiles::partialPath(copy);
        std::error_code ignored;
        // The copy and its partial file are cleared, so the poll watches a fresh write and not a
        // copy left from before.
        fs::remove(copy, ignored);
        fs::remove(partial, ignored);

        // The flattening runs as a job; this thread polls the cache the way
        // any reader would, through cached(), which never joins the work.
        platform::VirtualScheduler completions;
        platform::JobRunner runner(completions, "cachetest", 1);
        std::atomic<bool> done{false};
        std::optional<fs::path> result;
        runner.submit(
            "SDR copy of the cache fixture",
            [clip, &done, &flatten](std::stop_token stop, const platform::ProgressFn&) {
                auto made = flatten(clip, std::move(stop));
                // done is set as soon as flatten returns, which ends the polling loop before the
                // job's completion is run.
                done = true;
                return made;
            },
            [&result](platform::JobResult<std::optional<fs::path>> r) {
                if (r.succeeded()) result = r.value();
            });
        int polls = 0, handedOut = 0, notOpened = 0;
        // Polls every 5 ms. Each path cached() hands out during the write must open with a video
        // track, or it counts against the check.
        while (!done) {
            ++polls;
            if (auto found = cached(clip)) {
                ++handedOut;
                if (!opensWithVideo(*found)) ++notOpened;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // result is set only by the completion handler, so it is read after the runner is idle and
        // the scheduler has run what it holds.
        runner.waitUntilIdle();
        completions.runPending();

        // More than 19 polls at 5 ms apart means the write lasted long enough for the cache to be
        // looked at while it was under way.
        check(polls > 19, "polled " + std::to_string(polls) + "× while the copy was being written (the window was exercised)");
        check(notOpened == 0, "every copy cached(for:) handed out mid-write opened (" + std::to_string(notOpened) +
                                  " of " + std::to_string(handedOut) + " didn't)");
        // The job's result and a fresh cached() look-up must both give the name that cacheURL
        // gives.
        check(result && *result == copy && cached(clip) == copy,
              "the finished copy is at its final name");
        check(!fs::exists(partial, ignored), "no partial file is left behind");

        int videoTracks = 0;
        double seconds = 0;
        // If the copy fails to open, the check below fails with 0 tracks and 0 seconds, and the
        // test does not stop.
        try {
            media::InputFile opened(copy);
            videoTracks = static_cast<int>(opened.videoTracks().size());
            seconds = opened.duration();
            if (!std::isfinite(seconds)) seconds = 0;
        } catch (const std::exception&) {
        }
        // 8 s is the fixture's length; a copy within 0.2 s of it counts as full.
        check(std::abs(seconds - 8) < 0.2 && videoTracks == 1,
              "the copy opens, one video track, full length (" + shortestSeconds(seconds) + "s)");

        // The same name from a second process: this program started again
        // by its absolute path, with an argument list (no shell).
        QProcess child;
        // The arguments go as a list to the program path, so no shell interprets them.
        child.setProgram(QString::fromStdString(executable.string()));
        child.setArguments({"--cachename", QString::fromStdString(clip.string())});
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start();
        // Waiting for the finish has no time limit; only the start is bounded, at 30 s.
        if (!child.waitForStarted(30000))
            throw std::runtime_error("could not start " + executable.string() + ": " + child.errorString().toStdString());
        child.waitForFinished(-1);
        // Only standard output is compared, after trimming the newline printCacheName writes;
        // error output goes to a separate channel.
        const std::string named = QString::fromUtf8(child.readAllStandardOutput()).trimmed().toStdString();
        check(named == copy.filename().string(),
              "a second process names the copy the same (" + named + " vs " + copy.filename().string() + ")");

        const fs::path pruneFolder = temp / "brimloft-cachetest-prune";
        fs::remove_all(pruneFolder, ignored);
        fs::create_directories(pruneFolder);  // throws when it cannot be made
        // Empty files are enough here, since pruning is checked by name alone: a current name from
        // stableName, an old-style name, an interrupted write of the current copy and an unrelated
        // file.
        const fs::path current = pruneFolder / ("sdr-" + media::CacheFiles::stableName({"keep"}) + ".mov");
        const fs::path oldStyle = pruneFolder / "sdr-3nf8ao7y1t1rq.mov";
        const fs::path interrupted = media::CacheFiles::partialPath(current);
        const fs::path foreign = pruneFolder / "notes.txt";
        for (const auto& p : {current, oldStyle, interrupted, foreign}) {
            std::FILE* f = std::fopen(p.c_str(), "wb");
            if (!f) throw std::runtime_error("could not create " + p.string());
            std::fclose(f);
        }
        // Pruning is run on the folder with the "sdr-" prefix; the two checks after it tell which
        // files it must keep and which it must remove.
        prune(pruneFolder, "sdr-");
        check(fs::exists(current, ignored) && fs::exists(foreign, ignored),
              "pruning keeps current copies and files it doesn't own");
        check(!fs::exists(oldStyle, ignored) && !fs::exists(interrupted, ignored),
              "pruning removes old-style names and interrupted writes");

        // Cleanup runs only when no step threw; the catch below returns at once.
        fs::remove_all(pruneFolder, ignored);
        fs::remove(copy, ignored);
        fs::remove(clip, ignored);
    } catch (const std::exception& e) {
        // Any exception ends the test with 1; the check lines printed before it stay in the
        // output.
        out << "CACHETEST FAILED: " << e.what() << "\n";
        out.flush();
        return 1;
    }
    // Returns 0 only when every check passed; otherwise it prints the number of failed checks and
    // returns 1.
    if (failures.empty()) {
        out << "CACHETEST PASSED\n";
        out.flush();
        return 0;
    }
    out << "CACHETEST FAILED: " << failures.size() << " check(s)\n";
    out.flush();
    return 1;
}

}  // namespace brim::diagnostics::CacheSelfTest
