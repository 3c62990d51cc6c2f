// Where a file's tracks end and whether it was cut there: one judgement of
// its bytes, which every reader of the file gets, and the rule that judges
// what a run of decoding met at its end against it.
#include "media/AudioDecoder.h"
#include "media/FileEnds.h"
#include "media/MediaLoader.h"
#include "media/VideoDecoder.h"
#include "media/Waveform.h"
#include "media/testing/Fixtures.h"
#include "platform/Log.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

namespace brim::media {
namespace {

namespace fs = std::filesystem;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The rule on a run's end, against what is known of the track: a cut the
// judgement found is met where the run gets to it, a track judged whole
// ends where it ends, and what the run met on its way (damage, a read that
// failed) is judged against the track's end.
TEST(FileEnds, ARunsEndIsJudgedAgainstWhatIsKnownOfTheTrack) {
    TrackEnd whole;
    whole.end = 8;
    whole.endIsOwn = true;
    whole.judged = true;
    TrackEnd cut = whole;
    cut.end = 5;
    cut.cutAt = 5;
    TrackEnd fileLengthOnly = whole;  // Matroska: only the whole file's length is stated
    fileLengthOnly.endIsOwn = false;
    TrackEnd stated = whole;  // what the file states, not judged
    stated.judged = false;
    TrackEnd silent = whole;
    silent.holdsNothing = true;
    const auto ran = [](double reached, std::function<void(RunEnd&)> more = {}) {
        RunEnd run;
        run.from = 0;
        run.fromStart = true;
        run.reached = reached;
        run.sawPacket = std::isfinite(reached);
        run.promised = true;
        if (more) more(run);
        return run;
    };
    const auto damaged = [](RunEnd& r) { r.endedInTrouble = true; };
    const struct {
        const char* what;
        RunEnd run;
        TrackEnd known;
        bool othersGoOn;
        std::optional<double> cutAt;
        bool heldNothing;
    } cases[] = {
        {"a whole track read to its end", ran(8), whole, false, std::nullopt, false},
        {"a whole track read cleanly short of its stated end", ran(6), whole, false, std::nullopt, false},
        {"unjudged, short of its own stated end", ran(6), stated, false, 6.0, false},
        {"to where the cut took it", ran(4.98), cut, false, 4.98, false},
        {"asked for past the cut", ran(kNaN, [](RunEnd& r) { r.from = 6, r.fromStart = false; }), cut, false, 5.0,
         false},
        {"damage short of its own end", ran(6, damaged), whole, false, 6.0, false},
        {"damage at its end", ran(7.9, damaged), whole, false, std::nullopt, false},
        {"damage after it, the other tracks going on", ran(3, damaged), fileLengthOnly, true, std::nullopt, false},
        {"damage after it, nothing going on", ran(3, damaged), fileLengthOnly, false, 3.0, false},
        {"refused to the end, the other tracks going on", ran(3, [](RunEnd& r) { r.rejectedAtEnd = true; }),
         fileLengthOnly, true, 3.0, false},
        {"a read that failed", ran(7.9, [](RunEnd& r) { r.readFailed = true; }), whole, false, 7.9, false},
        {"cut while it was read", ran(4, [](RunEnd& r) { r.shrunk = true; }), whole, false, 4.0, false},
        {"nothing from its start, a packet promised", ran(kNaN), whole, false, 0.0, false},
        {"nothing from its start, nothing promised", ran(kNaN, [](RunEnd& r) { r.promised = false; }), whole, false,
         std::nullopt, true},
        {"a track that holds nothing", ran(kNaN), silent, false, std::nullopt, true},
        {"nothing before a cut, the other tracks going on",
         ran(kNaN, [&](RunEnd& r) { r.endedInTrouble = true, r.from = 5.5, r.fromStart = false; }), fileLengthOnly,
         true, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunVerdict verdict = judgeRun(c.run, c.known, [&](double) { return c.othersGoOn; });
        EXPECT_EQ(verdict.cutAt, c.cutAt);
        EXPECT_EQ(verdict.heldNothing, c.heldNothing);
    }
}

// Every reader of a file gets the one judgement: the import takes its
// length, the waveform is drawn over it, and a decoder read to a track's end
// says the track was cut exactly where the judgement found it cut, and
// nowhere else.
TEST(FileEnds, EveryReaderOfAFileGetsTheOneJudgement) {
    brim::testing::TempDir dir;
    const auto movie = [&](const std::string& name, double seconds, double soundFor, bool fastStart = false) {
        testing::MovieSpec spec;
        spec.width = 160;
        spec.height = 96;
        spec.frames = static_cast<int>(std::lround(seconds * 30));
        spec.gopSize = 30;
        spec.fastStart = fastStart;
        if (soundFor > 0) spec.tone = testing::Tone{0, soundFor, 1000, 0.5};
        return testing::writeMovie(dir / name, spec);
    };
    const auto unfinished = [&](const std::string& name, const std::vector<fs::path>& sources) {
        const fs::path f =
            testing::writeFragmented(dir / name, sources, {{"movflags", "frag_keyframe+empty_moov+separate_moof"}});
        testing::stripFragmentIndex(f);
        return f;
    };
    const struct {
        const char* name;
        std::function<fs::path()> make;
        double length;  // as the import takes it
        // Each track: where a cut took it (nothing: none), or that it holds
        // nothing.
        std::optional<double> pictureCut, soundCut;
        bool soundHoldsNothing = false;
    } cases[] = {
        {"whole.mp4", [&] { return movie("whole.mp4", 4, 4); }, 4, std::nullopt, std::nullopt},
        {"cut.mp4",
         [&] {
             const fs::path f = movie("cut.mp4", 4, 4, true);
             testing::cutInsideVideoPacket(f, 60);
             return f;
         },
         2.0, 2.0, 2.0},
        // A recording its writer did not finish, whose sound stops two
        // seconds and several fragments before its pictures: the length is
        // the pictures', and the sound is cut where it stops.
        {"sound-stops.mp4",
         [&] { return unfinished("sound-stops.mp4", {movie("sound-stops.source.mp4", 8, 6)}); }, 8, std::nullopt,
         6.0},
        // Matroska with a sound track that never held sound, cut: the
        // pictures are cut, the sound holds nothing.
        {"silent-cut.mkv",
         [&] {
             const fs::path f = testing::writeJoinedTracks(dir / "silent-cut.mkv", {movie("silent.source.mp4", 8, 8)},
                                                           testing::SoundCopy::none);
             fs::resize_file(f, fs::file_size(f) * 6 / 10);
             return f;
         },
         4.3, 4.3, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::LogCapture quiet;
        const fs::path file = c.make();
        const FileEnds ends = fileEnds(FileVersion::checked(file));
        ASSERT_TRUE(ends.picture);
        ASSERT_TRUE(ends.sound);
        EXPECT_NEAR(ends.length, c.length, 0.35);
        const auto near = [](std::optional<double> found, std::optional<double> expected) {
            return found.has_value() == expected.has_value() && (!found || std::abs(*found - *expected) < 0.35);
        };
        EXPECT_TRUE(near(ends.picture->cutAt, c.pictureCut)) << ends.picture->cutAt.value_or(-1);
        EXPECT_TRUE(near(ends.sound->cutAt, c.soundCut)) << ends.sound->cutAt.value_or(-1);
        EXPECT_EQ(ends.sound->holdsNothing, c.soundHoldsNothing);

        const auto item = MediaLoader::load(file);
        ASSERT_TRUE(item);
        EXPECT_DOUBLE_EQ(item->duration(), ends.length);
        // Drawn in slices of the import's length.
        if (const auto envelope = Waveform::extract(file)) {
            EXPECT_EQ(static_cast<int>(envelope->size()), Waveform::sliceCount(ends.length));
        }

        VideoDecoder pictures(file);
        while (pictures.next()) {
        }
        EXPECT_EQ(pictures.cutOffAt().has_value(), ends.picture->cutAt.has_value());
        if (pictures.cutOffAt() && ends.picture->cutAt) {
            EXPECT_NEAR(*pictures.cutOffAt(), *ends.picture->cutAt, 0.05);
        }
        AudioDecoder sound(file, AudioOutput::Stereo48kFloat);
        AudioChunk chunk;
        while (sound.next(chunk)) {
        }
        EXPECT_EQ(sound.cutOffAt().has_value(), ends.sound->cutAt.has_value());
        if (sound.cutOffAt() && ends.sound->cutAt) {
            EXPECT_NEAR(*sound.cutOffAt(), *ends.sound->cutAt, 0.05);
        }
        EXPECT_EQ(sound.heldNothing(), c.soundHoldsNothing);
    }
}

}  // namespace
}  // namespace brim::media
