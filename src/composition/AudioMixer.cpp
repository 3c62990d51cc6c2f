#include "composition/AudioMixer.h"

#include "filters/WorkerPool.h"
#include "media/AudioDecoder.h"
#include "media/FFmpeg.h"
#include "platform/Log.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <numbers>
#include <mutex>
#include <set>

namespace brim::composition {

namespace fs = std::filesystem;
using media::MediaError;
using MixNotes = AudioMixer::MixNotes;

namespace {

constexpr int kRate = AudioMixer::kSampleRate;
constexpr int kBlock = 4096;            // frames fed to a stretcher at a time
constexpr double kPreroll = 0.1;        // seconds decoded before a start, then dropped
constexpr long long kSamplesPerTick = kRate / MediaTime::kTimescale;  // 80
static_assert(kRate % MediaTime::kTimescale == 0);

long long frameOf(MediaTime t) { return t.ticks * kSamplesPerTick; }

// Where a stream's source times fall in the movie, for the notes: the
// segment's mapping, never before the time the stream started at.
struct MovieTimes {
    const TrackSegment* segment = nullptr;
    double from = 0;  // timeline seconds of the stream's first frame
    double at(double sourceSeconds) const {
        return segment ? std::max(from, segment->timelineTime(sourceSeconds)) : sourceSeconds;
    }
};

// A file's sound as a continuous stream of 48 kHz stereo frames over a source
// range: decoded by timestamp, gaps and anything past the file's end silent.
class SourceSamples {
public:
    // `notes` (may be null) hear of a file whose sound ends early, cut off
    // or unreadable, or of which nothing at all decodes, before the range
    // does, and of one that cannot be opened at all (or is no longer the
    // file `file` names), each at its time in the movie (`times`).
    SourceSamples(const media::FileVersion& file, double from, double to, const MixNotes* notes = nullptr,
                  MovieTimes times = {})
        : damage_(notes ? notes->damage : nullptr), times_(times), from_(from), to_(to),
          pos_(std::llround(from * kRate)), end_(std::llround(to * kRate)) {
        file_ = file.path;
        try {
            decoder_ = std::make_unique<media::AudioDecoder>(file, media::AudioOutput::Stereo48kFloat);
            if (from > kPreroll) decoder_->seek(from - kPreroll);
        } catch (const MediaError& e) {
            report(file_, e.what());
            const bool replaced = dynamic_cast<const media::FileReplaced*>(&e) != nullptr;
            if (notes && notes->unopened) notes->unopened->note(file_, times_.at(from), false, true, replaced);
            decoder_.reset();
        }
    }

    // Up to `frames` frames; fewer only at the end of the range (0 there).
    int read(float* dst, int frames) {
        int written = 0;
        while (written < frames && pos_ < end_) {
            const int want = static_cast<int>(std::min<long long>(frames - written, end_ - pos_));
            if (!have_ && !done_) fetch();
            if (!have_) {  // nothing more in the file: silence to the range's end
                std::fill(dst + written * 2, dst + (written + want) * 2, 0.0f);
                written += want;
                pos_ += want;
                continue;
            }
            const long long chunkEnd = chunkStart_ + chunk_.frames;
            if (chunkEnd <= pos_) {
                have_ = false;
                continue;
            }
            if (chunkStart_ > pos_) {  // a gap before this chunk
                const int gap = static_cast<int>(std::min<long long>(want, chunkStart_ - pos_));
                std::fill(dst + written * 2, dst + (written + gap) * 2, 0.0f);
                written += gap;
                pos_ += gap;
                continue;
            }
            const int offset = static_cast<int>(pos_ - chunkStart_);
            const int n = static_cast<int>(std::min<long long>(want, chunkEnd - pos_));
            std::memcpy(dst + written * 2, chunk_.float32() + offset * 2, sizeof(float) * 2 * static_cast<std::size_t>(n));
            written += n;
            pos_ += n;
        }
        return written;
    }

private:
    void fetch() {
        if (!decoder_) {
            done_ = true;
            return;
        }
        try {
            if (decoder_->next(chunk_)) {
                have_ = true;
                decodedAny_ = true;
                chunkStart_ = std::llround(chunk_.start * kRate);
                noteHoles();
                return;
            }
            // The sound ended: where its file was cut off before the range's
            // end, the rest of the range plays silent. A file of which
            // nothing decodes at all here (a track of which nothing is left
            // among them, cut at its start) is silent from where it was
            // asked; one that holds none of the sound from there, read
            // cleanly to its end, is silent without damage.
            const auto cut = decoder_->cutOffAt();
            if (!decodedAny_ && end_ > pos_ + kTolerance && !decoder_->heldNothing())
                noteDamage(static_cast<double>(pos_) / kRate);
            else if (decodedAny_ && cut && end_ > std::llround(*cut * kRate) + kTolerance)
                noteDamage(static_cast<double>(*cut));
        } catch (const MediaError& e) {
            report(file_, e.what());
            if (end_ > pos_ + kTolerance) noteDamage(static_cast<double>(pos_) / kRate);
        }
        done_ = true;
        have_ = false;
    }

    void noteDamage(double sourceSeconds) {
        if (damage_) damage_->note(file_, times_.at(sourceSeconds), false);
    }

    // The damage inside the file the decoder went past since the last look
    // (data skipped or unreadable), new or grown since (a hole widens where
    // more damage all but meets it): silent in the range where they meet it.
    void noteHoles() {
        const auto& holes = decoder_->holes();
        notedHoles_.resize(holes.size());
        for (std::size_t i = 0; i < holes.size(); ++i) {
            if (notedHoles_[i] == holes[i]) continue;
            notedHoles_[i] = holes[i];
            const double from = std::max(holes[i].from, from_), to = std::min(holes[i].to, to_);
            if (!damage_ || !(to > from)) continue;
            const double movieFrom = times_.at(from), movieTo = times_.at(to);
            if (movieTo - movieFrom > media::kShortestHole) damage_->noteStretch(file_, movieFrom, movieTo, false);
        }
    }

    // Sound that ends this close to the range's end is the file's own end.
    static constexpr long long kTolerance = kRate / 100;

    static void report(const fs::path& file, const std::string& why) {
        static std::mutex mutex;
        static std::set<fs::path> reported;
        std::lock_guard lock(mutex);
        if (reported.insert(file).second) platform::log("could not play the sound of " + file.filename().string() + ": " + why);
    }

    fs::path file_;
    media::DamageNotes* damage_;
    MovieTimes times_;
    std::unique_ptr<media::AudioDecoder> decoder_;
    media::AudioChunk chunk_;
    long long chunkStart_ = 0;
    bool have_ = false;
    bool done_ = false;
    bool decodedAny_ = false;
    std::vector<media::TrackHole> notedHoles_;  // each hole as last noted
    double from_, to_;  // the range, in seconds of the file
    long long pos_, end_;
};

// Output frames of a time-scaler, buffered.
class Stretcher {
public:
    virtual ~Stretcher() = default;
    virtual void push(const float* in, int frames) = 0;
    virtual void finish() = 0;

    int available() const { return static_cast<int>((buffer_.size() - read_) / 2); }
    int pull(float* out, int frames) {
        const int n = std::min(frames, available());
        std::memcpy(out, buffer_.data() + read_, sizeof(float) * 2 * static_cast<std::size_t>(n));
        read_ += static_cast<std::size_t>(n) * 2;
        if (read_ > (1u << 16) && read_ * 2 > buffer_.size()) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(read_));
            read_ = 0;
        }
        return n;
    }

protected:
    void append(const float* data, int frames) { buffer_.insert(buffer_.end(), data, data + frames * 2); }
    std::vector<float> buffer_;
    std::size_t read_ = 0;
};

// Pitch follows the speed: the source resampled as if recorded at rate × 48 kHz.
class Varispeed final : public Stretcher {
public:
    explicit Varispeed(double rate) {
        const int inRate = static_cast<int>(std::clamp(std::llround(kRate * rate), 1LL, 100LL * kRate));
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        SwrContext* s = nullptr;
        media::check(swr_alloc_set_opts2(&s, &stereo, AV_SAMPLE_FMT_FLT, kRate, &stereo, AV_SAMPLE_FMT_FLT, inRate, 0,
                                         nullptr),
                     "cannot set up the resampler");
        swr_.reset(s);
        media::check(swr_init(s), "cannot set up the resampler");
    }
    void push(const float* in, int frames) override { convert(reinterpret_cast<const uint8_t*>(in), frames); }
    void finish() override { convert(nullptr, 0); }

private:
    void convert(const uint8_t* in, int frames) {
        for (;;) {
            const int room = swr_get_out_samples(swr_.get(), frames) + 64;
            scratch_.resize(static_cast<std::size_t>(room) * 2);
            uint8_t* out = reinterpret_cast<uint8_t*>(scratch_.data());
            const int n = media::check(swr_convert(swr_.get(), &out, room, in ? &in : nullptr, frames), "resampling failed");
            append(scratch_.data(), n);
            // Flushing may take more than one call.
            if (in || n == 0) return;
        }
    }
    media::SwrPtr swr_;
    std::vector<float> scratch_;
};

// Pitch kept: libavfilter's rubberband (short window), or a chain of atempo
// (each takes 0.5 to 100), at tempo = rate.
class Spectral final : public Stretcher {
public:
    Spectral(double rate, TimeStretch kind) : frame_(media::makeFrame()), out_(media::makeFrame()) {
        graph_ = avfilter_graph_alloc();
        if (!graph_) throw MediaError("out of memory (filter graph)");
        graph_->nb_threads = 1;
        char args[160];
        std::snprintf(args, sizeof args, "time_base=1/%d:sample_rate=%d:sample_fmt=flt:channel_layout=stereo", kRate, kRate);
        media::check(avfilter_graph_create_filter(&source_, avfilter_get_by_name("abuffer"), "in", args, nullptr, graph_),
                     "cannot make the audio source");
        media::check(avfilter_graph_create_filter(&sink_, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, graph_),
                     "cannot make the audio sink");
        const AVFilter* rubberband = kind == TimeStretch::highQuality ? avfilter_get_by_name("rubberband") : nullptr;
        const AVFilter* atempo = avfilter_get_by_name("atempo");
        AVFilterContext* last = source_;
        auto chain = [&](const AVFilter* filter, double tempo, const char* more = "") {
            char option[96];
            std::snprintf(option, sizeof option, "tempo=%.9f%s", tempo, more);
            AVFilterContext* next = nullptr;
            media::check(avfilter_graph_create_filter(&next, filter, nullptr, option, nullptr, graph_),
                         "cannot make the time-stretcher");
            media::check(avfilter_link(last, 0, next, 0), "cannot link the time-stretcher");
            last = next;
        };
        if (rubberband) {
            // The short window: a slowed onset is smeared over the window
            // times the stretch, and the standard window doubles that (at
            // 0.25x the sound's first tenth came 95 ms ahead, against 46 ms).
            chain(rubberband, std::clamp(rate, 0.01, 100.0), ":window=short");
        } else if (atempo) {
            double left = std::clamp(rate, 0.001, 100.0);
            while (left < 0.5) {
                chain(atempo, 0.5);
                left /= 0.5;
            }
            chain(atempo, left);
        } else {
            throw MediaError("no time-stretching filter");
        }
        // The stretcher works on planar samples; the sink hands them back
        // interleaved at the mix's rate and layout.
        AVFilterContext* format = nullptr;
        media::check(avfilter_graph_create_filter(&format, avfilter_get_by_name("aformat"), "format",
                                                  "sample_fmts=flt:sample_rates=48000:channel_layouts=stereo", nullptr, graph_),
                     "cannot make the sample format");
        media::check(avfilter_link(last, 0, format, 0), "cannot link the time-stretcher");
        media::check(avfilter_link(format, 0, sink_, 0), "cannot link the time-stretcher");
        media::check(avfilter_graph_config(graph_, nullptr), "cannot set up the time-stretcher");
    }
    ~Spectral() override { avfilter_graph_free(&graph_); }

    void push(const float* in, int frames) override {
        av_frame_unref(frame_.get());
        frame_->format = AV_SAMPLE_FMT_FLT;
        frame_->sample_rate = kRate;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        media::check(av_channel_layout_copy(&frame_->ch_layout, &stereo), "cannot describe the sound");
        frame_->nb_samples = frames;
        frame_->pts = pts_;
        pts_ += frames;
        media::check(av_frame_get_buffer(frame_.get(), 0), "out of memory (sound)");
        std::memcpy(frame_->data[0], in, sizeof(float) * 2 * static_cast<std::size_t>(frames));
        media::check(av_buffersrc_add_frame(source_, frame_.get()), "time-stretching failed");
        drain();
    }
    void finish() override {
        media::check(av_buffersrc_add_frame(source_, nullptr), "time-stretching failed");
        drain();
    }

private:
    void drain() {
        for (;;) {
            const int rc = av_buffersink_get_frame(sink_, out_.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            media::check(rc, "time-stretching failed");
            append(reinterpret_cast<const float*>(out_->data[0]), out_->nb_samples);
            av_frame_unref(out_.get());
        }
    }
    AVFilterGraph* graph_ = nullptr;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    media::FramePtr frame_, out_;
    int64_t pts_ = 0;
};

// How many output frames ahead of its place a fresh rubberband stretcher at
// `rate` plays an onset (negative: behind). Rubberband's output does not
// line up with its input: with its standard window an attack came 28 ms
// early at 0.5x and 53 ms at 0.25x, and sped up up to 19 ms late; the short
// window roughly halves the slowed leads. How far depends on the rate in
// steps (its hop sizes), so it is measured, not modelled: once per rate, a
// fresh stretcher fed as a segment feeds it plays a 1 kHz burst after some
// silence, and the lead is where the burst's attack reaches half its
// steady level against where the burst belongs. 0 when that cannot be
// measured.
long long measureStretchLead(double rate) {
    // At least 0.1 s of silence and 0.1 s of burst, both coming out at least
    // 0.1 s and 50 ms long when sped up.
    const int silence = static_cast<int>(std::lround(std::max(0.1, 0.1 * rate) * kRate));
    const int burst = static_cast<int>(std::lround(std::max(0.1, 0.05 * rate) * kRate));
    // Then silence enough to push the burst's middle out (the stretcher
    // holds back far less than 0.1 s of input).
    const long long total = silence + burst + silence + 2 * kBlock;
    std::unique_ptr<Stretcher> stretcher;
    try {
        stretcher = std::make_unique<Spectral>(rate, TimeStretch::highQuality);
        std::vector<float> block(static_cast<std::size_t>(kBlock) * 2);
        for (long long done = 0; done < total; done += kBlock) {
            for (int i = 0; i < kBlock; ++i) {
                const long long n = done + i - silence;
                const double t = static_cast<double>(n) / kRate;
                const float v = n >= 0 && n < burst ? static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000 * t)) : 0.0f;
                block[2 * static_cast<std::size_t>(i)] = block[2 * static_cast<std::size_t>(i) + 1] = v;
            }
            stretcher->push(block.data(), kBlock);
        }
    } catch (const MediaError&) {
        return 0;
    }
    std::vector<float> out(static_cast<std::size_t>(stretcher->available()) * 2);
    const long long frames = stretcher->pull(out.data(), stretcher->available());
    const double expected = silence / rate;
    const double burstOut = burst / rate;
    auto at = [&](long long i) { return std::abs(out[2 * static_cast<std::size_t>(i)]); };
    float steady = 0;
    const auto steadyEnd = std::min(frames, static_cast<long long>(expected + 0.75 * burstOut));
    for (auto i = static_cast<long long>(expected + 0.25 * burstOut); i < steadyEnd; ++i) steady = std::max(steady, at(i));
    if (!(steady > 0.05f)) return 0;
    for (auto i = std::max(0LL, static_cast<long long>(expected - 0.4 * silence / rate)); i < frames; ++i)
        if (at(i) >= 0.5f * steady) return std::llround(expected) - i;
    return 0;
}

long long stretchLead(double rate) {
    static std::mutex mutex;
    static std::map<long long, long long> leads;  // by rate in millionths
    const long long key = std::llround(rate * 1e6);
    {
        std::lock_guard lock(mutex);
        if (auto found = leads.find(key); found != leads.end()) return found->second;
    }
    const long long lead = measureStretchLead(rate);
    std::lock_guard lock(mutex);
    return leads.emplace(key, lead).first->second;
}

// One segment's sound from a timeline frame on, at timeline speed.
class SegmentStream {
public:
    SegmentStream(const TrackSegment& seg, PitchAlgorithm pitch, TimeStretch kind, long long startFrame,
                  const MixNotes* notes = nullptr)
        : position(startFrame), pitch(pitch) {
        const double rate = seg.rate();
        const long long segStart = frameOf(seg.targetStart);
        double from = seg.sourceStart.seconds() + static_cast<double>(startFrame - segStart) / kRate * rate;
        const double to = (seg.sourceStart + seg.sourceLength).seconds();
        const bool scaled = std::abs(rate - 1) > 1e-9;
        try {
            if (scaled && pitch == PitchAlgorithm::spectral) {
                stretcher_ = std::make_unique<Spectral>(rate, kind);
                if (kind == TimeStretch::highQuality) alignStretcher(rate, seg.sourceStart.seconds(), from);
            } else if (scaled) {
                stretcher_ = std::make_unique<Varispeed>(rate);
            }
        } catch (const MediaError& e) {
            platform::log(std::string("time-stretching unavailable, the speed changes the pitch: ") + e.what());
            stretcher_ = std::make_unique<Varispeed>(rate);
            silentLead_ = discard_ = 0;
        }
        source_ = std::make_unique<SourceSamples>(seg.version(), from, to,
                                                  seg.kind == SourceKind::source ? notes : nullptr,
                                                  MovieTimes{&seg, static_cast<double>(startFrame) / kRate});
    }

    // The next `frames` frames (silence once the sound runs out).
    void produce(float* out, int frames) {
        int done = 0;
        if (!stretcher_) {
            done = source_->read(out, frames);
        } else {
            while (stretcher_->available() < frames + discard_ && !finished_) {
                int n = 0;
                if (silentLead_ > 0) {
                    n = static_cast<int>(std::min<long long>(kBlock, silentLead_));
                    std::fill(input_, input_ + n * 2, 0.0f);
                    silentLead_ -= n;
                } else {
                    n = source_->read(input_, kBlock);
                }
                if (n > 0) {
                    stretcher_->push(input_, n);
                } else if (padded_ < kMaxPadding) {
                    // A stretcher holds the last of its input back, and
                    // rubberband drops what it still holds when its input
                    // ends: silence pushes the real tail out. Whatever comes
                    // past the segment's end is cut.
                    std::fill(input_, input_ + kBlock * 2, 0.0f);
                    stretcher_->push(input_, kBlock);
                    padded_ += kBlock;
                } else {
                    stretcher_->finish();
                    finished_ = true;
                }
            }
            while (discard_ > 0 && stretcher_->available() > 0)
                discard_ -= stretcher_->pull(input_, static_cast<int>(std::min<long long>(kBlock, discard_)));
            done = stretcher_->pull(out, frames);
        }
        std::fill(out + done * 2, out + frames * 2, 0.0f);
        position += frames;
    }

    long long position;
    PitchAlgorithm pitch;

private:
    // Rubberband plays ahead of (or behind) its input by a lead that depends
    // on the rate: the stream feeds it that much of what comes before its
    // start (the source, or silence before the segment's in-point) and drops
    // what the stretcher makes of that, so the sound at the stream's start is
    // the sound of `from`, in step with the picture.
    void alignStretcher(double rate, double inPoint, double& from) {
        const long long lead = stretchLead(rate);
        const long long before = lead > 0 ? static_cast<long long>(std::ceil(static_cast<double>(lead) * rate)) : 0;
        discard_ = std::max(0LL, std::llround(static_cast<double>(before) / rate) - lead);
        const double readFrom = from - static_cast<double>(before) / kRate;
        if (readFrom < inPoint) {
            silentLead_ = std::min(before, std::llround((inPoint - readFrom) * kRate));
            from = inPoint;
        } else {
            from = readFrom;
        }
    }

    std::unique_ptr<SourceSamples> source_;
    std::unique_ptr<Stretcher> stretcher_;
    long long silentLead_ = 0;  // frames of silence fed before the source
    long long discard_ = 0;     // stretcher output frames dropped before the first produced
    bool finished_ = false;
    int padded_ = 0;
    static constexpr int kMaxPadding = kRate;  // a second of silence at most
    float input_[kBlock * 2];
};

}  // namespace

// One composition audio track: its segments played in turn.
class AudioMixer::Voice {
public:
    Voice(const CompositionTrack& track, TimeStretch stretch, const MixNotes* notes)
        : track_(track), stretch_(stretch), notes_(notes) {}

    bool overlaps(long long first, long long end) const {
        for (const auto& s : track_.segments)
            if (!s.empty() && frameOf(s.targetStart) < end && first < frameOf(s.targetEnd())) return true;
        return false;
    }

    // `frames` frames from `first` into `out`, gain applied.
    void render(long long first, int frames, float* out, const AudioMixInput* input) {
        std::fill(out, out + frames * 2, 0.0f);
        const long long end = first + frames;
        const PitchAlgorithm pitch = input ? input->pitch : PitchAlgorithm::spectral;
        if (input) {
            gains_.resize(static_cast<std::size_t>(frames));
            input->volume.fill(first, frames, kRate, gains_.data());
        }
        for (std::size_t i = 0; i < track_.segments.size(); ++i) {
            const TrackSegment& s = track_.segments[i];
            if (s.empty()) continue;
            const long long a = std::max(first, frameOf(s.targetStart));
            const long long b = std::min(end, frameOf(s.targetEnd()));
            if (a >= b) continue;
            // Sound played at gain 0 throughout (a muted row, a volume of 0)
            // adds nothing: its file is not read, so it is never opened,
            // never found damaged and never named. A later gain picks it up
            // where it then is.
            if (input && std::all_of(gains_.begin() + (a - first), gains_.begin() + (b - first),
                                     [](float g) { return g == 0.0f; })) {
                if (segment_ == i) stream_.reset();
                continue;
            }
            if (!stream_ || segment_ != i || stream_->position != a || stream_->pitch != pitch) {
                stream_ = std::make_unique<SegmentStream>(s, pitch, stretch_, a, notes_);
                segment_ = i;
            }
            stream_->produce(out + (a - first) * 2, static_cast<int>(b - a));
            // A stream at its segment's end is never taken up again (a later
            // render there starts a new one): its decoder closes now rather
            // than when the track next sounds.
            if (stream_->position >= frameOf(s.targetEnd())) stream_.reset();
        }
        if (!input) return;
        for (int k = 0; k < frames; ++k) {
            out[2 * k] *= gains_[k];
            out[2 * k + 1] *= gains_[k];
        }
    }

    int trackID() const { return track_.trackID; }
    std::vector<float> scratch;

private:
    const CompositionTrack& track_;
    TimeStretch stretch_;
    const MixNotes* notes_;
    std::unique_ptr<SegmentStream> stream_;
    std::size_t segment_ = 0;
    std::vector<float> gains_;
};

AudioMixer::AudioMixer(std::shared_ptr<const BuiltComposition> composition, filters::WorkerPool* pool,
                       TimeStretch stretch)
    : composition_(std::move(composition)), pool_(pool ? pool : &filters::WorkerPool::shared()), stretch_(stretch) {
    mix_ = composition_->audioMix;
    for (const auto& t : composition_->composition.tracks)
        if (t.type == MediaType::audio) voices_.push_back(std::make_unique<Voice>(t, stretch_, &notes_));
}

std::vector<media::DamagedSource> AudioMixer::damagedSources() const { return damage_.list(); }

std::vector<media::DamagedSource> AudioMixer::unopenedSources() const { return unopened_.list(); }

std::vector<media::DamagedStretch> AudioMixer::damagedStretches() const { return damage_.stretches(); }

AudioMixer::~AudioMixer() = default;

void AudioMixer::setAudioMix(std::optional<AudioMix> mix) { mix_ = std::move(mix); }

long long AudioMixer::frameCount() const { return std::llround(std::max(composition_->duration, 0.0) * kRate); }

void AudioMixer::render(long long firstFrame, int frames, float* out) {
    if (frames <= 0) return;
    std::fill(out, out + static_cast<std::size_t>(frames) * 2, 0.0f);
    constexpr int kMixBlock = kRate;  // one second
    for (int done = 0; done < frames;) {
        const int n = std::min(kMixBlock, frames - done);
        const long long first = firstFrame + done;
        std::vector<Voice*> active;
        for (auto& v : voices_)
            if (v->overlaps(first, first + n)) active.push_back(v.get());
        auto renderVoice = [&](int i) {
            Voice* v = active[static_cast<std::size_t>(i)];
            v->scratch.resize(static_cast<std::size_t>(n) * 2);
            v->render(first, n, v->scratch.data(), mix_ ? mix_->input(v->trackID()) : nullptr);
        };
        if (active.size() > 1) pool_->parallelFor(static_cast<int>(active.size()), renderVoice);
        else if (active.size() == 1) renderVoice(0);
        float* dst = out + static_cast<std::size_t>(done) * 2;
        for (Voice* v : active)
            for (int k = 0; k < n * 2; ++k) dst[k] += v->scratch[static_cast<std::size_t>(k)];
        done += n;
    }
}

std::vector<float> AudioMixer::render(double startSeconds, double durationSeconds) {
    const long long first = std::llround(startSeconds * kRate);
    const int frames = static_cast<int>(std::max<long long>(std::llround(durationSeconds * kRate), 0));
    std::vector<float> out(static_cast<std::size_t>(frames) * 2);
    render(first, frames, out.data());
    return out;
}

}  // namespace brim::composition
