// The transcription's WAV: its header, its length, what it sounds like, and
// its failures.
#include "CaptionMedia.h"
#include "captions/TranscriptionError.h"
#include "captions/WhisperTranscriber.h"
#include "composition/CompositionBuilder.h"
#include "media/testing/Fixtures.h"
#include "platform/JobRunner.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QIODevice>

#include <cmath>
#include <map>
#include <cstdint>
#include <cstring>
#include <stop_token>

namespace brim::captions {
namespace {

using testing::CaptionMedia;
using testing::pictureClip;
using testing::rowOf;
using testing::soundClip;
using models::TrackKind;

// Wraps the builder's full build in a shared const pointer, the form that writeMono16kWAV and
// exportMono16kWAV take. The gains map is keyed by clip id; it is empty by default, so nothing is
// levelled.
std::shared_ptr<const composition::BuiltComposition> built(models::Document document,
                                                            std::map<models::Uuid, float> gains = {}) {
    return std::make_shared<const composition::BuiltComposition>(
        composition::CompositionBuilder::build(composition::BuildRequest::full(document, std::move(gains))));
}

// One audio row with the tone clip placed with 0 and 2.0, which the tests below expect to give a 2
// s WAV. mutedRow mutes the whole row, so the mix has no audible source.
models::Document toneDocument(bool mutedRow = false) {
    models::Document d;
    auto row = rowOf(TrackKind::audio, {soundClip(CaptionMedia::get().tone, 0, 2.0)});
    row.isMuted = mutedRow;
    d.tracks = {row};
    return d;
}

// The canonical 44-byte header's fields, in the order readWav takes them, followed by the 16-bit
// samples that come after the header.
struct Wav {
    std::uint32_t riffSize = 0, fmtSize = 0, rate = 0, byteRate = 0, dataSize = 0;
    std::uint16_t format = 0, channels = 0, blockAlign = 0, bits = 0;
    std::vector<std::int16_t> samples;
};

// Assumes the fixed layout: "RIFF" at 0, "WAVEfmt " at 8 (so a 16-byte fmt chunk) and "data" at
// 36, with no other chunks. memcpy gives host byte order and WAV is little-endian, so the values
// are right only on a little-endian host. On short input a zeroed Wav comes back after the failure
// is recorded, so nothing past the end is read.
Wav readWav(const QByteArray& bytes) {
    Wav w;
    EXPECT_GE(bytes.size(), 44);
    if (bytes.size() < 44) return w;
    const char* b = bytes.constData();
    EXPECT_EQ(std::string(b, 4), "RIFF");
    EXPECT_EQ(std::string(b + 8, 8), "WAVEfmt ");
    EXPECT_EQ(std::string(b + 36, 4), "data");
    std::memcpy(&w.riffSize, b + 4, 4);
    std::memcpy(&w.fmtSize, b + 16, 4);
    std::memcpy(&w.format, b + 20, 2);
    std::memcpy(&w.channels, b + 22, 2);
    std::memcpy(&w.rate, b + 24, 4);
    std::memcpy(&w.byteRate, b + 28, 4);
    std::memcpy(&w.blockAlign, b + 32, 2);
    std::memcpy(&w.bits, b + 34, 2);
    std::memcpy(&w.dataSize, b + 40, 4);
    // Everything after the header counts as samples, and a trailing odd byte is dropped: 64044
    // bytes give (64044 − 44) / 2 = 32000 samples.
    w.samples.resize(static_cast<std::size_t>(bytes.size() - 44) / 2);
    std::memcpy(w.samples.data(), b + 44, w.samples.size() * 2);
    return w;
}

// Renders into an in-memory QBuffer and returns its bytes. The damaged-source list that
// writeMono16kWAV returns is ignored here.
QByteArray render(const models::Document& document, std::map<models::Uuid, float> gains = {}) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    WhisperTranscriber::writeMono16kWAV(built(document, std::move(gains)), buffer);
    return buffer.data();
}

// Works over [from, to) in seconds at 16000 samples a second: 0.6 to 1.4 covers samples 9600 to
// 22400. The caller must keep to × 16000 within the samples and from below to, or the division is
// by zero.
double rms(const std::vector<std::int16_t>& s, double from, double to) {
    double sum = 0;
    const auto a = static_cast<std::size_t>(from * 16000), b = static_cast<std::size_t>(to * 16000);
    for (std::size_t i = a; i < b; ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(b - a));
}

// A PCM mono 16-bit file at 16 kHz: blockAlign is 1 channel × 2 bytes, byteRate is 16000 × 2 =
// 32000, and riffSize counts everything after its own 8 bytes, which is 36 header bytes plus the
// data.
TEST(TranscriptionAudio, HeaderAndLengthOfThePCMFile) {
    const Wav w = readWav(render(toneDocument()));
    EXPECT_EQ(w.fmtSize, 16u);
    EXPECT_EQ(w.format, 1);  // integer PCM
    EXPECT_EQ(w.channels, 1);
    EXPECT_EQ(w.rate, 16000u);
    EXPECT_EQ(w.bits, 16);
    EXPECT_EQ(w.blockAlign, 2);
    EXPECT_EQ(w.byteRate, 32000u);
    EXPECT_EQ(w.dataSize, w.samples.size() * 2);
    EXPECT_EQ(w.riffSize, 36 + w.dataSize);
    EXPECT_NEAR(double(w.samples.size()), 2.0 * 16000, 1.0);
}

TEST(TranscriptionAudio, ToneSurvivesTheDownmixAndResampling) {
    const Wav w = readWav(render(toneDocument()));
    // Guards the windows below, which reach sample 31840 (1.99 s). The tolerance on the next check
    // is 5 % of the expected RMS of about 0.354 × 32767 ≈ 11585.
    ASSERT_GE(w.samples.size(), 31999u);
    // Half scale: an RMS of 0.5 / √2 of full scale while the tone sounds.
    EXPECT_NEAR(rms(w.samples, 0.6, 1.4), 0.5 / std::sqrt(2.0) * 32767, 0.05 * 32767 * 0.354);
    // The tone is expected to sound only between about 0.45 and 1.55 s, so both the lead-in and
    // the tail must stay under an RMS of 30.
    EXPECT_LT(rms(w.samples, 0.0, 0.45), 30);
    EXPECT_LT(rms(w.samples, 1.55, 1.99), 30);
    // 1 kHz: 2,000 sign changes a second.
    int crossings = 0;
    // Samples 9600 to 17600 are 0.5 s starting at 0.6 s, so a 1 kHz tone gives about 1000 sign
    // changes; ±4 allows for the window's edges.
    for (std::size_t i = 9600 + 1; i < 9600 + 8000; ++i)
        crossings += (w.samples[i - 1] < 0) != (w.samples[i] < 0);
    EXPECT_NEAR(crossings, 1000, 4);
}

// A muted row must still give the composition's full length, with every sample exactly zero.
TEST(TranscriptionAudio, AllMutedMixGivesFullLengthSilence) {
    const Wav w = readWav(render(toneDocument(true)));
    EXPECT_NEAR(double(w.samples.size()), 2.0 * 16000, 1.0);
    // ASSERT stops at the first non-zero sample rather than reporting thousands.
    for (auto s : w.samples) ASSERT_EQ(s, 0);
}

// RMS scales linearly with amplitude, so a levelling gain of 0.5 keyed by the clip's id, and then
// a clip volume of 0.25 with no gains, must give half and a quarter of the unscaled level, each
// within 2 %.
TEST(TranscriptionAudio, LevellingGainsAndVolumesAreHeard) {
    const double full = rms(readWav(render(toneDocument())).samples, 0.6, 1.4);
    auto document = toneDocument();
    const auto clipID = document.tracks[0].clips[0].id;
    EXPECT_NEAR(rms(readWav(render(document, {{clipID, 0.5f}})).samples, 0.6, 1.4), full * 0.5, full * 0.02);
    document.tracks[0].clips[0].volume = 0.25f;
    EXPECT_NEAR(rms(readWav(render(document)).samples, 0.6, 1.4), full * 0.25, full * 0.02);
}

// Sound cut off at about 1.3 s of a 2 s clip: the WAV keeps its length,
// silent after the cut, and the sources that fell short come back with the
// time they could be read to, for the notice the user gets.
TEST(TranscriptionAudio, SoundCutOffPartWayIsReportedWithItsTime) {
    brim::testing::TempDir dir;
    const auto phone = media::testing::writeCutOffMovie(dir / "phone.mp4");
    models::Document d;
    d.tracks = {rowOf(TrackKind::audio, {soundClip(phone, 0, 2.0)})};
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // The returned list names each source that could not be read to its end.
    const auto damaged = WhisperTranscriber::writeMono16kWAV(built(d), buffer);
    const Wav wav = readWav(buffer.data());
    // The length stays at 2 s × 16000 even though the source stops early.
    EXPECT_NEAR(double(wav.samples.size()), 32000, 1);
    EXPECT_GT(rms(wav.samples, 0.2, 1.0), 1000);
    EXPECT_LT(rms(wav.samples, 1.5, 2.0), 10);
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_EQ(damaged[0].file, phone);
    EXPECT_TRUE(damaged[0].sound);
    EXPECT_GT(damaged[0].readableUntil, 1.0);
    EXPECT_LT(damaged[0].readableUntil, 1.5);
    EXPECT_EQ(WhisperTranscriber::damageNotice(damaged),
              "The captions were made, but \u201cphone.mp4\u201d could not be read after " +
                  media::clockTime(damaged[0].readableUntil) + ": nothing of its sound after that was transcribed.");

    // Whole sound, or a clip that ends before the cut: nothing to tell.
    EXPECT_TRUE(WhisperTranscriber::writeMono16kWAV(built(toneDocument()), buffer).empty());
    // A 1 s clip ends before the cut, so no damage is reported. The buffer still holds the earlier
    // output; only the returned list is checked.
    d.tracks = {rowOf(TrackKind::audio, {soundClip(phone, 0, 1.0)})};
    EXPECT_TRUE(WhisperTranscriber::writeMono16kWAV(built(d), buffer).empty());
    // With no damaged sources, damageNotice gives nothing to show.
    EXPECT_FALSE(WhisperTranscriber::damageNotice({}));
}

TEST(TranscriptionAudio, NoAudioTrackFails) {
    models::Document d;
    d.tracks = {rowOf(TrackKind::video, {pictureClip(CaptionMedia::get().picture, 0, 3)})};
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    try {
        WhisperTranscriber::writeMono16kWAV(built(d), buffer);
        FAIL() << "no error";
    } catch (const TranscriptionError& e) {
        EXPECT_EQ(e.kind(), TranscriptionError::Kind::audioExportFailed);
        EXPECT_STREQ(e.what(), "Could not prepare audio for transcription: no audio track");
    }
    // The error is raised before any byte reaches the device.
    EXPECT_EQ(buffer.data().size(), 0);
}

// A device that takes `room` bytes and then fails, as a full disk does.
class FullDevice final : public QIODevice {
public:
    // Opens itself write-only so that writes reach writeData.
    explicit FullDevice(qint64 room) : room_(room) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // Accepts up to room_ bytes, possibly only part of a request, and fails only on the next call
    // once room_ is zero. A short write is therefore not an error in itself.
    qint64 writeData(const char*, qint64 len) override {
        if (room_ <= 0) {
            setErrorString("No space left on device");
            return -1;
        }
        const qint64 n = std::min(len, room_);
        room_ -= n;
        return n;
    }

private:
    qint64 room_;
};

TEST(TranscriptionAudio, AFailedWriteAnywhereFailsTheExport) {
    // The failure lands at the first write (0), inside the header (20), just after it (44) and
    // inside the 64000 bytes of samples (30000). Each must give the same message, ending with the
    // device's error string.
    for (qint64 room : {qint64(0), qint64(20), qint64(44), qint64(30000)}) {
        SCOPED_TRACE(room);
        FullDevice device(room);
        try {
            WhisperTranscriber::writeMono16kWAV(built(toneDocument()), device);
            FAIL() << "no error";
        } catch (const TranscriptionError& e) {
            EXPECT_STREQ(e.what(), "Could not prepare audio for transcription: write failed: No space left on device");
        }
    }
}

TEST(TranscriptionAudio, FileReplacesWhatWasThereAndGoesWhenStopped) {
    brim::testing::TempDir dir;
    const auto path = dir / "out.wav";
    // 100000 bytes is more than the 64044-byte WAV, so the size check below holds only if the old
    // contents were truncated rather than overwritten in place.
    brim::testing::writeFile(path, std::string(100000, 'x'));
    WhisperTranscriber::exportMono16kWAV(built(toneDocument()), path);
    const std::string bytes = brim::testing::readFile(path);
    EXPECT_EQ(readWav(QByteArray::fromStdString(bytes)).samples.size() * 2 + 44, bytes.size());

    std::stop_source stop;
    // The stop is already requested when the export starts, so it must throw JobCancelled and
    // leave no file at path, not even the one written above.
    stop.request_stop();
    EXPECT_THROW(WhisperTranscriber::exportMono16kWAV(built(toneDocument()), path, stop.get_token()),
                 platform::JobCancelled);
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace brim::captions
