#include "media/AudioDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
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

namespace {
// Input samples kept to start a resampler from mid-stream: more than its
// filter reaches back (34 taps where the rates are equal).
constexpr int kHistory = 64;
}  // namespace

SwrPtr AudioDecoder::makeResampler(const AVFrame* f, bool resamples) const {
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
    SwrContext* raw = nullptr;
    int rc = swr_alloc_set_opts2(&raw, &outLayout, outFormat_, outRate_, &inLayout,
                                 static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
    SwrPtr swr(raw);
    const bool mono = inLayout.nb_channels == 1;
    av_channel_layout_uninit(&outLayout);
    av_channel_layout_uninit(&inLayout);
    check(rc, "cannot set up the audio conversion");
    if (mono && output_ == AudioOutput::Stereo48kFloat) {
        // A mono source plays at full level on both sides.
        const double matrix[2] = {1.0, 1.0};
        check(swr_set_matrix(swr.get(), matrix, 1), "cannot set up the audio conversion");
    }
    if (resamples)
        check(av_opt_set_int(swr.get(), "flags", SWR_FLAG_RESAMPLE, 0), "cannot set up the audio conversion");
    check(swr_init(swr.get()), "cannot set up the audio conversion");
    return swr;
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
    // A new resampler (the track's rate or layout changed) holds nothing of
    // the old one's: its output is placed afresh, by its timestamps.
    nextOutFrame_ = INT64_MIN;
    swr_ = makeResampler(f, false);
    resampling_ = f->sample_rate != outRate_;
    compensation_ = 0;
    historyFill_ = skipOutput_ = 0;
    swrInRate_ = f->sample_rate;
    swrInFormat_ = f->format;
    av_channel_layout_uninit(&swrInLayout_);
    check(av_channel_layout_copy(&swrInLayout_, &f->ch_layout), "bad channel layout");
    // A container keeps times at its own precision (Matroska in
    // milliseconds): a frame within one tick of it, and a sample for the
    // rescaling, of where it belongs is never a jump.
    follower_ = StampFollower(av_q2d(decoder_->stream()->time_base) + 1.0 / f->sample_rate);
}

void AudioDecoder::reserveBuffer(int samples) {
    // The native output follows the track's channel count, which may change
    // mid-stream: a buffer sized for fewer channels is made anew.
    if (samples > bufferSamples_ || outChannels_ != bufferChannels_) {
        av_freep(&buffer_);
        bufferSamples_ = 0;
        check(av_samples_alloc(&buffer_, nullptr, outChannels_, samples, outFormat_, 0), "out of memory (audio)");
        bufferSamples_ = samples;
        bufferChannels_ = outChannels_;
    }
}

void AudioDecoder::keepHistory(const AVFrame* f) {
    const int channels = f->ch_layout.nb_channels;
    const auto format = static_cast<AVSampleFormat>(f->format);
    if (!history_) history_ = makeFrame();
    if (history_->format != f->format || history_->ch_layout.nb_channels != channels) {
        av_frame_unref(history_.get());
        history_->format = f->format;
        history_->nb_samples = kHistory;
        check(av_channel_layout_copy(&history_->ch_layout, &f->ch_layout), "bad channel layout");
        check(av_frame_get_buffer(history_.get(), 0), "out of memory (audio)");
        historyFill_ = 0;
    }
    const int n = f->nb_samples;
    if (n >= kHistory) {
        av_samples_copy(history_->extended_data, f->extended_data, 0, n - kHistory, kHistory, channels, format);
        historyFill_ = kHistory;
        return;
    }
    const int kept = std::min(historyFill_, kHistory - n);
    av_samples_copy(history_->extended_data, history_->extended_data, 0, historyFill_ - kept, kept, channels, format);
    av_samples_copy(history_->extended_data, f->extended_data, kept, 0, n, channels, format);
    historyFill_ = kept + n;
}

void AudioDecoder::startResampling(const AVFrame* f) {
    // Where the rates are equal there was no resampler: one is made now,
    // and fed the last samples converted before, so that its filter starts
    // from the sound as it was (started on nothing, it would make up what
    // came before, a faint tick). What it makes of them was given already:
    // its output up to where they end is dropped.
    SwrPtr swr = makeResampler(f, true);
    int given = 0;
    if (historyFill_ > 0) {
        reserveBuffer(swr_get_out_samples(swr.get(), historyFill_));
        given = check(swr_convert(swr.get(), &buffer_, bufferSamples_,
                                  const_cast<const uint8_t**>(history_->extended_data), historyFill_),
                      "audio conversion failed");
    }
    skipOutput_ = historyFill_ - given;
    historyFill_ = 0;
    swr_ = std::move(swr);
    resampling_ = true;
}

void AudioDecoder::setRate(double rate, const AVFrame* f) {
    // Samples added over ten seconds of output: in whole samples over one
    // second, the rate would step by 0.002 % at 48 kHz, and a rate that
    // steps back and forth between two such values frame after frame
    // spreads a little of a pure tone around it (60 dB under it). Set anew
    // at every frame, the correction never runs out between two.
    const int distance = 10 * outRate_;
    const int delta = static_cast<int>(std::lround(rate * distance));
    // Sound that needs no correction is never touched: where the rates are
    // equal it stays exactly as decoded.
    if (delta == 0 && compensation_ == 0) return;
    if (!resampling_) startResampling(f);
    check(swr_set_compensation(swr_.get(), delta, delta != 0 ? distance : 0), "cannot set up the audio conversion");
    compensation_ = delta;
}

bool AudioDecoder::convert(const AVFrame* f, AudioChunk& chunk) {
    // Timestamps in units of 1/(in rate × out rate) seconds, in which both
    // an input and an output sample are whole numbers.
    const int64_t unitRate = static_cast<int64_t>(swrInRate_) * outRate_;
    int64_t pts = INT64_MIN;
    bool follows = true;  // the resampler's tail, after the last frame, follows it
    if (f) {
        int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        // unitRate can exceed an int, so no AVRational for it.
        if (ts != AV_NOPTS_VALUE) {
            const AVRational timeBase = decoder_->stream()->time_base;
            pts = av_rescale_rnd(ts, static_cast<int64_t>(timeBase.num) * unitRate, timeBase.den, AV_ROUND_NEAR_INF);
        }
        const bool laid = nextOutFrame_ != INT64_MIN;  // sound was laid since the last start
        double rate = follower_.rate();
        if (pts != INT64_MIN) {
            // Where this frame starts laid end to end: after the output so
            // far and what the resampler still holds of the frames before
            // (less what it holds only to drop).
            const int64_t laidAt = laid ? nextOutFrame_ * swrInRate_ + swr_get_delay(swr_.get(), unitRate) -
                                              static_cast<int64_t>(skipOutput_) * swrInRate_
                                        : 0;
            const StampFollower::Step step =
                follower_.frame(static_cast<double>(pts) / static_cast<double>(unitRate),
                                static_cast<double>(laidAt) / static_cast<double>(unitRate),
                                static_cast<double>(f->nb_samples) / swrInRate_);
            follows = !step.placed;
            rate = step.rate;
        } else {
            follows = laid;  // a frame without a time follows the one before it
        }
        setRate(rate, f);
    }
    const int inSamples = f ? f->nb_samples : 0;
    reserveBuffer(swr_get_out_samples(swr_.get(), inSamples));
    // Output that follows the last without a break starts where it ended, a
    // whole number of output samples on, so no rounding can open a gap or
    // an overlap of a sample between two chunks; elsewhere (the first
    // frame, a jump) where the resampler places it, past the output it
    // holds only to drop.
    if (!follows || nextOutFrame_ == INT64_MIN)
        nextOutFrame_ = av_rescale_rnd(swr_next_pts(swr_.get(), pts), 1, swrInRate_, AV_ROUND_NEAR_INF) + skipOutput_;
    const int produced = check(swr_convert(swr_.get(), &buffer_, bufferSamples_,
                                           f ? const_cast<const uint8_t**>(f->extended_data) : nullptr, inSamples),
                               "audio conversion failed");
    if (f && !resampling_) keepHistory(f);
    const int dropped = std::min(skipOutput_, std::max(produced, 0));
    skipOutput_ -= dropped;
    const int64_t first = nextOutFrame_;
    if (produced - dropped <= 0) return false;
    nextOutFrame_ += produced - dropped;
    chunk.start = static_cast<double>(first) / outRate_;
    chunk.frames = produced - dropped;
    chunk.channels = outChannels_;
    chunk.sampleRate = outRate_;
    chunk.data = buffer_ + static_cast<std::ptrdiff_t>(dropped) * outChannels_ * av_get_bytes_per_sample(outFormat_);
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
    // Drops buffered samples of the old position; the next frame makes a
    // resampler afresh, and is placed by its time.
    swr_.reset();
    swrInRate_ = 0;
    nextOutFrame_ = INT64_MIN;
    finished_ = flushed_ = false;
}

}  // namespace brim::media
