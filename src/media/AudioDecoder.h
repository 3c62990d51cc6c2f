#pragma once
// Decodes one audio track of a file (the first unless told otherwise) into
// interleaved PCM chunks, each placed by the presentation timestamp of the
// audio it holds, so sound that starts late in a file stays late and gaps
// stay gaps. The frames are laid end to end, sample for sample, and follow
// their timestamps only on average (see StampFollower), so the noise in a
// file's times never clicks.
#include "media/InputFile.h"
#include "media/StampFollower.h"
#include "media/StreamDecoder.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace brim::media {

enum class AudioOutput {
    // 16-bit signed integers at the track's own rate and channel count.
    NativeInt16,
    // 32-bit floats, 48,000 Hz, two channels (mono is copied to both).
    Stereo48kFloat,
};

struct AudioChunk {
    double start = 0;        // seconds of the first frame in the file's timeline
    int frames = 0;          // sample frames (one sample per channel each)
    int channels = 0;
    int sampleRate = 0;
    const void* data = nullptr;  // interleaved; int16_t or float by the output; valid until the next call

    double duration() const { return sampleRate > 0 ? static_cast<double>(frames) / sampleRate : 0; }
    const int16_t* int16() const { return static_cast<const int16_t*>(data); }
    const float* float32() const { return static_cast<const float*>(data); }
    int sampleCount() const { return frames * channels; }
};

class AudioDecoder {
public:
    // Opens the file's first audio track. Throws MediaError (also when the file
    // has no audio track).
    AudioDecoder(const std::filesystem::path& path, AudioOutput output);
    // Opens the file's audio track number `audioTrack` (from 0, in the order
    // of InputFile::audioTracks()). Throws MediaError (also when there is no
    // such track).
    AudioDecoder(const std::filesystem::path& path, AudioOutput output, std::size_t audioTrack);
    // The first audio track of a file as something read it before: throws
    // MediaError when the file there is no longer that one (see InputFile).
    AudioDecoder(const FileVersion& file, AudioOutput output, std::size_t audioTrack = 0);
    ~AudioDecoder();

    const AudioTrack& track() const { return track_; }
    const InputFile& file() const { return *input_; }
    int outputRate() const { return outRate_; }
    int outputChannels() const { return outChannels_; }

    // The next chunk, or false at the end of the track. A damaged packet is
    // skipped (a gap in the chunks' times), and the track ends where the file
    // can no longer be read (see StreamDecoder). Throws MediaError when a
    // conversion fails.
    bool next(AudioChunk& chunk);
    // Repositions so that reading continues at or shortly before `seconds`
    // (a time that is not finite counts as 0). Throws MediaError when the
    // file cannot be repositioned.
    void seek(double seconds);

    // Where the track turned out to end early (cut off or unreadable from
    // there), once decoding since the last seek has reached that point; see
    // StreamDecoder.
    std::optional<double> cutOffAt() const { return decoder_->cutOffAt(); }
    // Judges where runs end against `known` (see StreamDecoder).
    void judgeEndsBy(const TrackEnd& known) { decoder_->judgeEndsBy(known); }
    // Whether the reading since the last seek met nothing of the track on
    // its way to the file's end, cleanly: no sound from there, which is
    // silence, not damage (see StreamDecoder).
    bool heldNothing() const { return decoder_->heldNothing(); }
    // Stretches of the track decoding has gone past with nothing in them
    // (data skipped as damaged, or a jump in the timestamps), and the one a
    // time lies inside; see StreamDecoder.
    const std::vector<TrackHole>& holes() const { return decoder_->holes(); }
    std::optional<TrackHole> holeAround(double seconds) const { return decoder_->holeAround(seconds); }

private:
    bool convert(const AVFrame* frame, AudioChunk& chunk);
    void setUpResampler(const AVFrame* frame);
    SwrPtr makeResampler(const AVFrame* frame, bool resamples) const;
    void setRate(double rate, const AVFrame* frame);
    void startResampling(const AVFrame* frame);
    void keepHistory(const AVFrame* frame);
    void reserveBuffer(int samples);

    std::unique_ptr<InputFile> input_;
    AudioTrack track_;
    AudioOutput output_;
    std::unique_ptr<StreamDecoder> decoder_;
    FramePtr frame_;
    SwrPtr swr_;
    int swrInRate_ = 0, swrInFormat_ = -1;
    // Where the next output sample goes, in output samples (INT64_MIN: not
    // known, after a seek or before the first).
    int64_t nextOutFrame_ = INT64_MIN;
    StampFollower follower_;
    // Whether swr_ resamples: the rates differ, or a correction of the rate
    // made it (where they are equal, sound that needs none is converted
    // without a resampler, exactly as it is).
    bool resampling_ = false;
    // The output samples added per second of output (negative: removed) the
    // resampler was last told to make, to follow a drift.
    int compensation_ = 0;
    // The last input samples converted while there is no resampler, so that
    // one made mid-stream starts from them, and how many it holds; and the
    // output samples of them the resampler has still to give, which were
    // given before and are dropped.
    FramePtr history_;
    int historyFill_ = 0;
    int skipOutput_ = 0;
    AVChannelLayout swrInLayout_{};
    int outRate_ = 0, outChannels_ = 0;
    AVSampleFormat outFormat_;
    uint8_t* buffer_ = nullptr;
    int bufferSamples_ = 0;
    int bufferChannels_ = 0;
    bool finished_ = false;
    bool flushed_ = false;
};

}  // namespace brim::media
