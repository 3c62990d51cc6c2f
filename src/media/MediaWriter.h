#pragma once
// Writes movies and sound files through libavformat: MPEG-4, QuickTime and
// WAV; H.264 (libx264), HEVC (libx265, tagged hvc1), ProRes 4444 with alpha
// and ProRes 422 (prores_ks); AAC and 16-bit PCM. The file is written under
// its "partial" name and moved to the final name only when it is complete;
// a writer that fails or is dropped unfinished removes its partial file.
#include "media/FFmpeg.h"
#include "media/InputFile.h"
#include "media/RgbaImage.h"

#include <filesystem>
#include <optional>
#include <string>

namespace brim::media {

enum class Container { FromExtension, Mp4, QuickTime, Wav };
enum class VideoCodec { H264, HEVC, ProRes4444, ProRes422 };
enum class AudioCodec { AAC, PCM16 };

struct VideoSettings {
    VideoCodec codec = VideoCodec::H264;
    int width = 0;
    int height = 0;
    AVRational frameRate{30, 1};  // nominal rate
    // The unit frame times round to; {0, 1} for one frame at frameRate.
    // Copies of variable-rate footage pass a finer one (e.g. 1/600).
    AVRational timeBase{0, 1};
    int crf = -1;                 // H.264/HEVC constant quality; -1 for the encoder's default
    int64_t bitRate = 0;          // 0 for the encoder's default
    std::string preset;           // x264/x265 preset; empty for the encoder's default
    int gopSize = 0;              // key-frame interval; 0 for the encoder's default
    bool tenBit = false;          // HEVC only: 10-bit 4:2:0
    int threads = 0;              // encoder threads; 0 for the encoder's choice
    // H.264/HEVC: more x264/x265 parameters ("key=value:key=value"), after
    // the preset's.
    std::string encoderParams;
    // Tags written into the stream; RGBA input is converted with this matrix
    // and range. BT.709 limited range throughout unless said otherwise.
    ColourTags colour{AVCOL_PRI_BT709, AVCOL_TRC_BT709, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG};
    int displayRotation = 0;      // clockwise degrees stored in the track's display matrix
};

struct AudioSettings {
    AudioCodec codec = AudioCodec::AAC;
    int sampleRate = 48000;
    int channels = 2;
    int64_t bitRate = 0;  // AAC only; 0 for the encoder's default
    double start = 0;     // seconds at which the first written sample plays
};

struct WriterOptions {
    Container container = Container::FromExtension;
    bool fastStart = false;  // MPEG-4/QuickTime: index at the front, for network playback
};

class MediaWriter {
public:
    // Removes any leftover partial file, opens the partial file and the
    // encoders. Throws MediaError; nothing is left on disk then.
    MediaWriter(const std::filesystem::path& finalPath, std::optional<VideoSettings> video,
                std::optional<AudioSettings> audio, WriterOptions options = {});
    ~MediaWriter();  // an unfinished writer removes its partial file
    MediaWriter(const MediaWriter&) = delete;
    MediaWriter& operator=(const MediaWriter&) = delete;

    const std::filesystem::path& finalPath() const { return finalPath_; }
    const std::filesystem::path& partialPath() const { return partialPath_; }
    // The partial name a writer of `finalPath` writes under.
    static std::filesystem::path partialPathFor(const std::filesystem::path& finalPath);

    // What writeVideoFrame() encodes without converting: a frame of this
    // pixel format and size, tagged with the stream's matrix and range.
    AVPixelFormat videoFormat() const;

    // One picture at `seconds` (rounded to the frame rate's time base); times
    // must rise. RGBA of the stream's size.
    void writeVideo(const RgbaImage& image, double seconds);
    // A decoded frame of any format and size, converted to the stream's. A
    // frame already in the stream's pixel format, size, matrix and range
    // (converted by the caller, say on several threads) is encoded as it is,
    // without a copy; the encoder may keep a reference to its buffers, so a
    // caller reusing them makes the frame writable first.
    void writeVideoFrame(const AVFrame* frame, double seconds);
    // Interleaved samples with the stream's channel count, at its rate; they
    // follow what was written before, starting at AudioSettings::start.
    void writeAudio(const float* interleaved, int frames);
    void writeAudio(const int16_t* interleaved, int frames);

    // Drains the encoders, completes the file and moves it into place.
    // Returns the final path, or nothing when only the move failed (logged,
    // partial removed). Throws MediaError when writing failed (partial removed).
    std::optional<std::filesystem::path> finish();
    // Stops and removes the partial file. Idempotent.
    void abort();

private:
    struct Stream;
    void openVideo(const VideoSettings& s);
    void openAudio(const AudioSettings& s);
    void sendVideo(AVFrame* frame);
    void encodeAudioFromFifo(bool flush);
    void drain(Stream& stream, AVFrame* frame);
    void repairDecodeTime(Stream& stream);
    void writeAudioSamples(const uint8_t* data, AVSampleFormat format, int frames);
    void fail();

    std::filesystem::path finalPath_;
    std::filesystem::path partialPath_;
    OutputFormatPtr output_;
    std::unique_ptr<Stream> video_;
    std::unique_ptr<Stream> audio_;
    std::optional<VideoSettings> videoSettings_;
    std::optional<AudioSettings> audioSettings_;
    bool headerWritten_ = false;
    bool done_ = false;
    int64_t lastVideoPts_ = AV_NOPTS_VALUE;
};

// A copy of `movie` whose sound is the sound track of `sound`: every
// track of `movie` but its sound, and the first sound track of `sound`,
// their packets copied as they are (nothing is encoded again), written to
// `output` with the container and options a MediaWriter of `output` would
// use, under its partial name and moved into place whole. Throws MediaError
// (nothing is left on disk then).
void replaceSound(const std::filesystem::path& movie, const std::filesystem::path& sound,
                  const std::filesystem::path& output, WriterOptions options = {});

}  // namespace brim::media
