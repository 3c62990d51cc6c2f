/*
 * Checks the waveform envelope: how many slices a length gets, how a builder places sample buffers
 * into slices by their start time, and what Waveform::extract returns for real files. The builder
 * test drives EnvelopeBuilder directly. The file tests write a movie or tone into a temporary
 * folder and read the whole timeline back. They cover a truncated recording, files with no usable
 * sound and a stop request.
 */
#include "media/MediaLoader.h"
#include "media/MediaWriter.h"
#include "media/Waveform.h"
#include "media/testing/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stop_token>
#include <string>
#include <vector>

namespace brim::media {
namespace {

namespace fs = std::filesystem;
using testing::MovieSpec;
using testing::Tone;

// The table pins a floor of 400 slices for lengths up to 8 s and 50 slices a second beyond that
// (10 s gives 500, 8.02 s gives 401). It also pins a ceiling of 20000 reached at 400 s, while
// 399.99 s must still give 19999.
TEST(Waveform, SliceCounts) {
    const struct {
        double total;
        int slices;
    } cases[] = {{0.5, 400}, {2, 400}, {7.99, 400}, {8.02, 401}, {10, 500}, {399.99, 19999}, {400, 20000}, {3600, 20000}};
    for (const auto& c : cases) EXPECT_EQ(Waveform::sliceCount(c.total), c.slices) << c.total;
}

TEST(Waveform, BuffersArePlacedByTime) {
    Waveform::EnvelopeBuilder b(2.0);  // 400 slices of 5 ms
    std::vector<int16_t> s(20, 100);
    for (int i = 0; i < 10; ++i) s[i] = 30000;  // loud before 0, quiet after
    // 20 samples over 20 ms are one per millisecond from -10 ms: the ten loud ones fall before 0
    // and are dropped, and the ten quiet ones cover 0 to 10 ms, so slices 0 and 1 get 100 and
    // slice 2 gets nothing.
    b.place(-0.01, 0.02, s.data(), 20);
    EXPECT_FLOAT_EQ(b.envelope()[0], 100 / 32767.0f);
    EXPECT_FLOAT_EQ(b.envelope()[1], 100 / 32767.0f);
    EXPECT_FLOAT_EQ(b.envelope()[2], 0);

    const int16_t loud[4] = {0, -32768, 5, 5};  // 4 samples across slices 100 and 101
    // Four samples over 10 ms are 2.5 ms apart, so 0 and -32768 land in slice 100 (0.5 to 0.505 s)
    // and the two 5s in slice 101. The value is the magnitude over 32767, so -32768 gives slightly
    // more than 1.
    b.place(0.5, 0.01, loud, 4);
    EXPECT_FLOAT_EQ(b.envelope()[100], 32768 / 32767.0f);  // not clamped
    EXPECT_GT(b.envelope()[100], 1.0f);
    EXPECT_FLOAT_EQ(b.envelope()[101], 5 / 32767.0f);

    const int16_t beyond[2] = {20000, 20000};
    // Buffers starting at or past the 2 s end are ignored rather than piled into the last slice.
    b.place(2.0, 0.01, beyond, 2);
    b.place(5.0, 0.01, beyond, 2);
    EXPECT_FLOAT_EQ(b.envelope()[399], 0);
    // A slice keeps the largest value any buffer gave it.
    const int16_t quiet[1] = {7};
    b.place(0.5, 0.005, quiet, 1);
    EXPECT_GT(b.envelope()[100], 1.0f);
}

TEST(Waveform, ExtractsTheWholeFileTimeline) {
    brim::testing::TempDir dir;
    // 3 s of picture, a tone of amplitude 0.5 from 1 s to 2 s: 400 slices of 7.5 ms.
    MovieSpec spec;
    spec.frames = 90;
    spec.tone = Tone{1.0, 1.0, 1000, 0.5};
    auto env = Waveform::extract(testing::writeMovie(dir / "late.mov", spec));
    ASSERT_TRUE(env);
    ASSERT_EQ(env->size(), 400u);
    // A 3 s file is under 8 s, so it still gets 400 slices of 7.5 ms; a few slices either side of
    // each tone edge are left unchecked.
    const double L = 3.0 / 400;
    for (int i = 0; i < 400; ++i) {
        const double t = i * L;
        if (t < 1.0 - 3 * L || t > 2.0 + 3 * L) {
            EXPECT_LT((*env)[i], 0.05) << i;
        } else if (t > 1.0 + L && t < 2.0 - 2 * L) {
            EXPECT_NEAR((*env)[i], 0.5, 0.07) << i;
        }
    }
    // The envelope rises within a slice or two of 1 s.
    int rise = 0;
    while (rise < 400 && (*env)[rise] < 0.25) ++rise;
    EXPECT_NEAR(rise * L, 1.0, 2 * L);
}

TEST(Waveform, FileLengthsAndSilence) {
    brim::testing::TempDir dir;
    auto ten = Waveform::extract(testing::writeTone(dir / "ten.m4a", Tone{0, 10.0, 1000, 0.5}, 8000, 1));
    ASSERT_TRUE(ten);
    EXPECT_EQ(ten->size(), 500u);
    EXPECT_NEAR((*ten)[250], 0.5, 0.07);

    auto silent = Waveform::extract(testing::writeTone(dir / "silent.wav", Tone{0, 2.0, 1000, 0.0}, 8000, 1));
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->size(), 400u);
    EXPECT_EQ(*std::max_element(silent->begin(), silent->end()), 0.0f);

    AudioSettings a;
    a.codec = AudioCodec::PCM16;
    a.sampleRate = 8000;
    a.channels = 1;
    {
        MediaWriter w(dir / "extreme.wav", std::nullopt, a);
        std::vector<int16_t> s(16000, 0);
        s[8000] = -32768;  // at 1 s
        w.writeAudio(s.data(), 16000);
        ASSERT_TRUE(w.finish());
    }
    auto extreme = Waveform::extract(dir / "extreme.wav");
    ASSERT_TRUE(extreme);
    EXPECT_FLOAT_EQ((*extreme)[200], 32768 / 32767.0f);

    MovieSpec mute;
    mute.frames = 6;
    EXPECT_FALSE(Waveform::extract(testing::writeMovie(dir / "mute.mp4", mute)));
    brim::testing::writeFile(dir / "junk.m4a", "not sound");
    EXPECT_FALSE(Waveform::extract(dir / "junk.m4a"));
    EXPECT_FALSE(Waveform::extract(dir / "missing.wav"));
}

// A recording cut short is drawn over the length it imports at, as its
// clip's source length is: an envelope over the length its header states
// would be drawn squeezed, going flat well before the sound does.
TEST(Waveform, ARecordingCutShortIsDrawnOverTheLengthItImportsAt) {
    brim::testing::TempDir dir;
    MovieSpec spec;
    spec.width = 320;
    spec.height = 240;
    spec.frames = 240;
    spec.gopSize = 30;
    spec.tone = Tone{0, 8, 1000, 0.5};
    const fs::path file =
        testing::writeFragmented(dir / "cut.mp4", {testing::writeMovie(dir / "source.mp4", spec)});
    // Cutting the file to 85% of its bytes loses its later fragments. The envelope must then have
    // sliceCount of the length MediaLoader reports, and 0.2 s before that length the tone must
    // still read at full level.
    fs::resize_file(file, fs::file_size(file) * 85 / 100);
    const auto item = MediaLoader::load(file);
    ASSERT_TRUE(item);
    const double length = item->duration();
    ASSERT_LT(length, 7.5) << "not cut";
    const auto env = Waveform::extract(file);
    ASSERT_TRUE(env);
    ASSERT_EQ(env->size(), static_cast<std::size_t>(Waveform::sliceCount(length)));
    const auto slice = static_cast<std::size_t>((length - 0.2) / length * static_cast<double>(env->size()));
    EXPECT_NEAR((*env)[slice], 0.5, 0.07) << "flat before the sound ends";
}

TEST(Waveform, AStopRequestEndsTheExtractionWithNothing) {
    brim::testing::TempDir dir;
    const fs::path file = testing::writeTone(dir / "tone.wav", Tone{0, 2.0, 1000, 0.5}, 8000, 1);
    std::stop_source stop;
    EXPECT_TRUE(Waveform::extract(file, stop.get_token()));
    stop.request_stop();
    EXPECT_FALSE(Waveform::extract(file, stop.get_token()));
}

}  // namespace
}  // namespace brim::media
