#include "media/AudioDecoder.h"

#include <cmath>
#include <limits>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

namespace brim::media {

AudioDecoder::AudioDecoder(const std::filesystem::path& path, AudioOutput output) : AudioDecoder(path, output, 0) {}

AudioDecoder::AudioDecoder(const std::filesystem::path& path, AudioOutput output, std::size_t audioTrack)
    : AudioDecoder(FileVersion{path, std::nullopt, std::nullopt}, output, audioTrack) {}

AudioDecoder::AudioDecoder(const FileVersion& file, AudioOutput output, std::size_t audioTrack)
    : input_(std::make_unique<InputFile>(file)), output_(output), frame_(makeFrame()) {
    if (input_->audioTracks().empty()) throw MediaError("no audio track");
    if (audioTrack >= input_->audioTracks().size()) throw MediaError("no such audio track");
    track_ = input_->audioTracks()[audioTrack];
    decoder_ = std::make_unique<StreamDecoder>(*input_, track_.streamIndex);
    const AVCodecContext* codec = decoder_->codec();
    if (output_ == AudioOutput::NativeInt16) {
        outFormat_ = AV_SAMPLE_FMT_S16;
        outRate_ = codec->sample_rate;
        outChannels_ = codec->ch_layout.nb_channels;
    } else {
        outFormat_ = AV_SAMPLE_FMT_FLT;
        outRate_ = 48000;
        outChannels_ = 2;
    }
}

AudioDecoder::~AudioDecoder() {
    av_freep(&buffer_);
    av_channel_layout_uninit(&swrInLayout_);
}

void AudioDecoder::setUpResampler(const AVFrame* f) {
    if (swr_ && f->sample_rate == swrInRate_ && f->format == swrInFormat_ &&
        av_channel_layout_compare(&f->ch_layout, &swrInLayout_) == 0) {
        return;
    }
    if (output_ == AudioOutput::NativeInt16) {
        outRate_ = f->sample_rate;
        outChannels_ = f->ch_layout.nb_channels;
    }
    AVChannelLayout outLayout{};
    AVChannelLayout inLayout{};
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&inLayout, f->ch_layout.nb_channels);
    } else {
        check(av_channel_layout_copy(&inLayout, &f->ch_layout), "bad channel layout");
    }
    if (output_ == AudioOutput::NativeInt16) {
        check(av_channel_layout_copy(&outLayout, &inLayout), "bad channel layout");
    } else {
        av_channel_layout_default(&outLayout, 2);
    }
    // A new resampler (the track's rate or layout changed) holds nothing of
    // the old one's: its output is placed afresh, by its timestamps.
    expectedPts_ = nextOutFrame_ = INT64_MIN;
    SwrContext* raw = nullptr;
    int rc = swr_alloc_set_opts2(&raw, &outLayout, outFormat_, outRate_, &inLayout,
                                 static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
    swr_.reset(raw);
    const bool mono = inLayout.nb_channels == 1;
    av_channel_layout_uninit(&outLayout);
    av_channel_layout_uninit(&inLayout);
    check(rc, "cannot set up the audio conversion");
    if (mono && output_ == AudioOutput::Stereo48kFloat) {
        // A mono source plays at full level on both sides.
        const double matrix[2] = {1.0, 1.0};
        check(swr_set_matrix(swr_.get(), matrix, 1), "cannot set up the audio conversion");
    }
    check(swr_init(swr_.get()), "cannot set up the audio conversion");
    swrInRate_ = f->sample_rate;
    swrInFormat_ = f->format;
    av_channel_layout_uninit(&swrInLayout_);
    check(av_channel_layout_copy(&swrInLayout_, &f->ch_layout), "bad channel layout");
}

bool AudioDecoder::convert(const AVFrame* f, AudioChunk& chunk) {
    // Timestamps in units of 1/(in rate × out rate) seconds, in which both
    // an input and an output sample are whole numbers.
    const int64_t unitRate = static_cast<int64_t>(swrInRate_) * outRate_;
    int64_t pts = INT64_MIN;
    bool follows = false;  // these samples follow the last ones without a break
    if (f) {
        int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        // unitRate can exceed an int, so no AVRational for it.
        if (ts != AV_NOPTS_VALUE) {
            const AVRational timeBase = decoder_->stream()->time_base;
            pts = av_rescale_rnd(ts, static_cast<int64_t>(timeBase.num) * unitRate, timeBase.den, AV_ROUND_NEAR_INF);
            // A container keeps times at its own precision (Matroska in
            // milliseconds, where a frame of 1024 samples lasts 21.33 ms):
            // a frame that starts within one tick of that precision of where
            // the last one ended is the next one, laid end to end, sample
            // for sample, as the file was recorded. Placed by its rounded
            // time instead, samples would be dropped or zeros put in at
            // every frame, a buzz at the frame rate. Only a jump larger than
            // the rounding can explain (sound lost, a paused recording)
            // moves the sound.
            if (expectedPts_ != INT64_MIN) {
                const int64_t tick = av_rescale_rnd(timeBase.num, unitRate, timeBase.den, AV_ROUND_UP);
                const int64_t sample = outRate_;  // one input sample, for the rounding of the rescale
                const int64_t off = pts > expectedPts_ ? pts - expectedPts_ : expectedPts_ - pts;
                if (off <= tick + sample) pts = expectedPts_;
            }
        } else if (expectedPts_ != INT64_MIN) {
            pts = expectedPts_;  // a frame without a time follows the one before it
        }
        follows = pts != INT64_MIN && pts == expectedPts_;
        if (pts != INT64_MIN) expectedPts_ = pts + static_cast<int64_t>(f->nb_samples) * outRate_;
    } else {
        follows = true;  // the resampler's tail, after the last frame
    }
    const int64_t outPts = swr_next_pts(swr_.get(), pts);
    const int inSamples = f ? f->nb_samples : 0;
    const int capacity = swr_get_out_samples(swr_.get(), inSamples);
    // The native output follows the track's channel count, which may change
    // mid-stream: a buffer sized for fewer channels is made anew.
    if (capacity > bufferSamples_ || outChannels_ != bufferChannels_) {
        av_freep(&buffer_);
        bufferSamples_ = 0;
        check(av_samples_alloc(&buffer_, nullptr, outChannels_, capacity, outFormat_, 0), "out of memory (audio)");
        bufferSamples_ = capacity;
        bufferChannels_ = outChannels_;
    }
    const int produced = check(swr_convert(swr_.get(), &buffer_, bufferSamples_,
                                           f ? const_cast<const uint8_t**>(f->extended_data) : nullptr, inSamples),
                               "audio conversion failed");
    // Output that follows the last without a break starts where it ended, a
    // whole number of output samples on, so no rounding can open a gap or
    // an overlap of a sample between two chunks; elsewhere (the first
    // frame, a jump) where the resampler places it.
    if (!follows || nextOutFrame_ == INT64_MIN)
        nextOutFrame_ = av_rescale_rnd(outPts, 1, swrInRate_, AV_ROUND_NEAR_INF);
    const int64_t first = nextOutFrame_;
    if (produced <= 0) return false;
    nextOutFrame_ += produced;
    chunk.start = static_cast<double>(first) / outRate_;
    chunk.frames = produced;
    chunk.channels = outChannels_;
    chunk.sampleRate = outRate_;
    chunk.data = buffer_;
    return true;
}

bool AudioDecoder::next(AudioChunk& chunk) {
    for (;;) {
        if (finished_) {
            // The resampler may still hold the tail of the last frame.
            if (!flushed_ && swr_) {
                flushed_ = true;
                if (convert(nullptr, chunk)) return true;
            }
            return false;
        }
        if (!decoder_->receive(frame_.get())) {
            finished_ = true;
            continue;
        }
        setUpResampler(frame_.get());
        const bool got = convert(frame_.get(), chunk);
        av_frame_unref(frame_.get());
        if (got) return true;
    }
}

void AudioDecoder::seek(double seconds) {
    if (decoder_->seek(std::isfinite(seconds) ? seconds : 0.0) == StreamDecoder::Landing::Nowhere) {
        throw MediaError("cannot seek");
    }
    swr_.reset();  // drops buffered samples of the old position
    swrInRate_ = 0;
    expectedPts_ = nextOutFrame_ = INT64_MIN;
    finished_ = flushed_ = false;
}

}  // namespace brim::media
