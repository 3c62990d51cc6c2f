#include "export/Exporter.h"
#include "export/ExportDestination.h"
#include "export/ExportLeftovers.h"
#include "export/ExportSources.h"
#include "export/SoundCeiling.h"

#include "audio/LoudnessLevelling.h"
#include "composition/AudioMixer.h"
#include "composition/CompositionBuilder.h"
#include "composition/FrameCompositor.h"
#include "filters/WorkerPool.h"
#include "media/FrameConverter.h"
#include "media/MediaWriter.h"
#include "models/Uuid.h"
#include "platform/JobRunner.h"
#include "platform/Log.h"
#include "platform/Processors.h"
#include "render/BurnIn.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

#include <unistd.h>

namespace brim::exporting {

namespace fs = std::filesystem;

namespace {

// Copies `canvas` into `out` of a size a pixel wider or taller, repeating the
// last column or row (4:2:0 H.264 needs even sides; 853 wide becomes 854).
void padTo(const media::RgbaImage& canvas, media::RgbaImage& out, int width, int height) {
    if (out.width != width || out.height != height) out.resize(width, height);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src = canvas.row(std::min(y, canvas.height - 1));
        std::uint8_t* dst = out.row(y);
        std::memcpy(dst, src, static_cast<std::size_t>(canvas.width) * 4);
        for (int x = canvas.width; x < width; ++x) std::memcpy(dst + x * 4, src + (canvas.width - 1) * 4, 4);
    }
}

void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// Removes the temporary movie unless it was moved into place.
struct TemporaryFile {
    fs::path path;
    bool kept = false;
    ~TemporaryFile() {
        if (!kept) removeQuietly(path);
    }
};

// Processor time of the calling thread, and of the whole process.
double exportThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
double processSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Laps of the calling thread's processor time.
class ThreadClock {
public:
    double lap() {
        const double now = exportThreadSeconds();
        const double d = now - last_;
        last_ = now;
        return d;
    }

private:
    double last_ = exportThreadSeconds();
};

// Processor seconds summed over threads.
class Seconds {
public:
    void add(double s) { ns_.fetch_add(static_cast<long long>(s * 1e9), std::memory_order_relaxed); }
    double value() const { return static_cast<double>(ns_.load(std::memory_order_relaxed)) * 1e-9; }

private:
    std::atomic<long long> ns_{0};
};

struct StageClocks {
    Seconds decode, compose, grade, burnIn, convert, encode, sound;
};

// A canvas (or its padded copy) into the encoder's picture: YUV 4:2:0,
// BT.709 limited range, scaled to `size` when the quality caps it. The
// same conversion the writer makes of an RGBA picture, on the calling thread
// alone, so pictures convert on all workers at once.
class YuvConverter {
public:
    void run(const media::RgbaImage& image, PixelSize size, media::FramePtr& out) {
        if (!source_) source_ = media::makeFrame();
        AVFrame* src = source_.get();
        av_frame_unref(src);
        src->format = AV_PIX_FMT_RGBA;
        src->width = image.width;
        src->height = image.height;
        src->color_range = AVCOL_RANGE_JPEG;
        src->buf[0] = media::borrowBuffer(const_cast<std::uint8_t*>(image.pixels.data()), image.pixels.size());
        src->data[0] = const_cast<std::uint8_t*>(image.pixels.data());
        src->linesize[0] = image.stride();
        media::ScalerSpec spec;
        spec.srcWidth = src->width;
        spec.srcHeight = src->height;
        spec.srcFormat = src->format;
        spec.srcColourspace = media::FrameConverter::swsColourspace(src->colorspace, src->height);
        spec.srcFullRange = true;
        spec.dstWidth = size.width;
        spec.dstHeight = size.height;
        spec.dstFormat = AV_PIX_FMT_YUV420P;
        spec.dstColourspace = media::FrameConverter::swsColourspace(AVCOL_SPC_BT709, size.height);
        spec.dstFullRange = false;
        if (!sws_ || !(spec == spec_)) {
            sws_ = media::makeScaler(spec, 1);
            spec_ = spec;
        }
        if (out && (out->width != size.width || out->height != size.height)) out.reset();
        if (!out) {
            out = media::makeFrame();
            out->format = AV_PIX_FMT_YUV420P;
            out->width = size.width;
            out->height = size.height;
            media::check(av_frame_get_buffer(out.get(), 0), "out of memory (video frame)");
        } else {
            media::check(av_frame_make_writable(out.get()), "out of memory (video frame)");
        }
        out->color_primaries = AVCOL_PRI_BT709;
        out->color_trc = AVCOL_TRC_BT709;
        out->colorspace = AVCOL_SPC_BT709;
        out->color_range = AVCOL_RANGE_MPEG;
        const int rc = sws_scale_frame(sws_.get(), out.get(), src);
        av_frame_unref(src);
        media::check(rc, "colour conversion failed");
    }

private:
    media::FramePtr source_;
    media::SwsPtr sws_;
    media::ScalerSpec spec_;
};

// Frames on their way through the export: the preparing thread takes a
// slot for each frame in time order (waiting while all are taken), the
// render workers draw frames in any order, and the writer encodes them
// strictly in time order and frees their slots. The slots bound the frames
// in flight, so memory does not grow with the movie's length. The first
// failure, or abandon(), wakes every side.
class FramePipeline {
public:
    struct Job {
        long long index = 0;
        composition::FrameCompositor::Prepared frame;
        render::BurnInScene::Held text;
    };

    explicit FramePipeline(int limit) : limit_(limit) {}

    // Waits for a free slot for frame `index`. Throws the first failure, or
    // JobCancelled once abandoned.
    void acquire() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return inFlight_ < limit_ || error_ || abandoned_; });
        throwIfEnded();
        ++inFlight_;
        peak_ = std::max(peak_, inFlight_);
    }
    void submit(Job job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        changed_.notify_all();
    }
    // The next frame to draw; nothing once closed and drained, or ended.
    std::optional<Job> work() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !jobs_.empty() || closed_ || error_ || abandoned_; });
        if (error_ || abandoned_ || jobs_.empty()) return std::nullopt;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        return job;
    }
    void drawn(long long index, media::FramePtr picture) {
        {
            std::lock_guard lock(mutex_);
            done_.emplace(index, std::move(picture));
        }
        changed_.notify_all();
    }
    // Frame `index` once drawn; nothing when the pipeline ended first.
    media::FramePtr next(long long index) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done_.count(index) || error_ || abandoned_; });
        if (error_ || abandoned_) return nullptr;
        auto it = done_.find(index);
        media::FramePtr picture = std::move(it->second);
        done_.erase(it);
        return picture;
    }
    // A written frame's slot is free again; its picture comes back for reuse.
    void written(media::FramePtr picture) {
        {
            std::lock_guard lock(mutex_);
            --inFlight_;
            if (picture) spare_.push_back(std::move(picture));
        }
        changed_.notify_all();
    }
    media::FramePtr spare() {
        std::lock_guard lock(mutex_);
        if (spare_.empty()) return nullptr;
        media::FramePtr picture = std::move(spare_.back());
        spare_.pop_back();
        return picture;
    }
    void close() { set([&] { closed_ = true; }); }
    void abandon() { set([&] { abandoned_ = true; }); }
    void fail(std::exception_ptr error) {
        set([&] {
            if (!error_) error_ = std::move(error);
        });
    }
    void rethrow() {
        std::lock_guard lock(mutex_);
        if (error_) std::rethrow_exception(error_);
    }
    int peak() {
        std::lock_guard lock(mutex_);
        return peak_;
    }

private:
    void throwIfEnded() {
        if (error_) std::rethrow_exception(error_);
        if (abandoned_) throw platform::JobCancelled();
    }
    template <class F>
    void set(F f) {
        {
            std::lock_guard lock(mutex_);
            f();
        }
        changed_.notify_all();
    }
    const int limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int inFlight_ = 0;
    int peak_ = 0;
    std::deque<Job> jobs_;
    std::map<long long, media::FramePtr> done_;
    std::vector<media::FramePtr> spare_;
    bool closed_ = false;
    bool abandoned_ = false;
    std::exception_ptr error_;
};

// The sound frames (samples per channel) that play before picture `frame`:
// the sound is mixed and written in the spans between these.
long long soundFramesBefore(long long frame, int fps) { return frame * composition::AudioMixer::kSampleRate / fps; }

// The mixed sound of each frame's span, made on a thread of its own ahead of
// the writer, a bounded number of spans ahead.
class SoundAhead {
public:
    SoundAhead(composition::AudioMixer& mixer, long long frames, int fps, int spansAhead)
        : mixer_(mixer), frames_(frames), fps_(fps), limit_(static_cast<std::size_t>(spansAhead)) {}

    // On the sound thread: every span in order, until done or stopped.
    void run(Seconds& cpu) {
        ThreadClock clock;
        long long samplesMade = 0;
        try {
            for (long long i = 0; i < frames_; ++i) {
                const long long upTo = soundFramesBefore(i + 1, fps_);
                const int count = static_cast<int>(upTo - samplesMade);
                std::vector<float> samples(static_cast<std::size_t>(std::max(count, 0)) * composition::AudioMixer::kChannels);
                if (count > 0) mixer_.render(samplesMade, count, samples.data());
                samplesMade = upTo;
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return ready_.size() < limit_ || stopped_; });
                if (stopped_) break;
                ready_.push_back(std::move(samples));
                changed_.notify_all();
            }
        } catch (...) {
            std::lock_guard lock(mutex_);
            error_ = std::current_exception();
            changed_.notify_all();
        }
        cpu.add(clock.lap());
    }
    // On the writer: the next span's samples (interleaved), waiting for them.
    std::vector<float> take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !ready_.empty() || error_ || stopped_; });
        if (error_) std::rethrow_exception(error_);
        if (ready_.empty()) throw platform::JobCancelled();
        std::vector<float> samples = std::move(ready_.front());
        ready_.pop_front();
        changed_.notify_all();
        return samples;
    }
    void stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

private:
    composition::AudioMixer& mixer_;
    const long long frames_;
    const int fps_;
    const std::size_t limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<float>> ready_;
    bool stopped_ = false;
    std::exception_ptr error_;
};

// A failure to write the movie, for the user: a full disk and the like in
// the platform's terms, anything else as a bare failure.
[[noreturn]] void throwWriteFailure(const media::MediaError& e) {
    platform::log(std::string("export failed: ") + e.what());
    if (auto reason = writeFailureReason(e.code())) throw ExportError::notWritten(*reason);
    throw ExportError(ExportErrorKind::failed);
}

// How progress is shared when the levelled sound is checked: the picture
// pass (the sound encoded beside it) takes kPictureShareOfCheckedSound, the
// reading of the written sound the next 2 %, and then, only when it reads
// over the ceiling, each further encoding of the sound four fifths of what
// is left (its mixing and encoding first, then its reading); copying the
// movie with the new sound, the rest. Measured on 30 s at 1080 × 1920, High
// (sound_ceiling_bench): the reading takes about 2 % of the export's time,
// and the reading, one further encoding and the copy together about 6 %.
constexpr double kPictureShare = kPictureShareOfCheckedSound;
constexpr double kReadingShare = 0.02;
constexpr double kPassShareOfRest = 0.8;
constexpr double kEncodingShareOfPass = 0.7;

// What a mix could not read: sources cut off before their ranges ended, or
// that could not be opened when their turn came.
std::vector<media::DamagedSource> unreadSound(const composition::AudioMixer& mixer) {
    return media::merged(mixer.damagedSources(), mixer.unopenedSources());
}

// The sound of the export alone, mixed as the picture pass mixed it (in the
// same spans) and scaled by `gain`, written as a sound-only file. Returns
// the sources this mix could not read to the end of their ranges, or open.
std::vector<media::DamagedSource> writeSoundAgain(const std::shared_ptr<const composition::BuiltComposition>& built,
                                                  long long frames, int fps, double gain,
                                                  const media::AudioSettings& settings, const fs::path& file,
                                                  const std::function<void(double)>& progress, std::stop_token stop) {
    composition::AudioMixer mixer(built);
    media::MediaWriter writer(file, std::nullopt, settings, {media::Container::Mp4, false});
    const auto g = static_cast<float>(gain);
    std::vector<float> samples;
    long long made = 0;
    for (long long i = 0; i < frames; ++i) {
        platform::throwIfStopped(stop);
        const long long upTo = soundFramesBefore(i + 1, fps);
        const int count = static_cast<int>(upTo - made);
        if (count > 0) {
            samples.resize(static_cast<std::size_t>(count) * composition::AudioMixer::kChannels);
            mixer.render(made, count, samples.data());
            for (float& v : samples) v *= g;
            writer.writeAudio(samples.data(), count);
        }
        made = upTo;
        progress(double(i + 1) / double(frames));
    }
    if (!writer.finish()) throw ExportError(ExportErrorKind::failed);
    return unreadSound(mixer);
}

// The sources a later mix read less of than the first: cut off where the
// first read them whole, or earlier than the first found them cut.
std::vector<fs::path> readLessThanFirst(const std::vector<media::DamagedSource>& first,
                                        const std::vector<media::DamagedSource>& again) {
    std::vector<fs::path> files;
    for (const auto& d : again) {
        const auto before = std::find_if(first.begin(), first.end(), [&](const auto& f) { return f.file == d.file; });
        if (before == first.end() || d.readableUntil < before->readableUntil - 1e-3) files.push_back(d.file);
    }
    return files;
}

// The separate sounds merged onto clips that are heard and that end before
// their clips do, as the composition plays them: the clip's sound track
// goes on as an empty range, silent, for longer than the editor's merge lets
// such a sound be shorter than its clip (models::kMergedSoundShortBy). Each
// file once, at the earliest time of the movie where its sound ends.
std::vector<ExportReport::SoundEndingEarly> soundsEndingEarly(const ExportRequest& request,
                                                             const composition::BuiltComposition& built) {
    std::map<models::Uuid, const models::Clip*> merged;  // the heard clips with a separate sound
    for (const models::Track& row : request.tracks)
        for (const models::Clip& c : row.clips)
            if (c.audioURL && composition::CompositionBuilder::soundHeard(row, c)) merged.insert_or_assign(c.id, &c);
    std::vector<ExportReport::SoundEndingEarly> found;
    for (const auto& entry : built.audioRecipe) {
        const auto clip = merged.find(entry.clipID);
        const composition::CompositionTrack* track = built.composition.track(entry.trackID);
        const auto file = clip != merged.end() ? clip->second->audioURL->filePath() : std::nullopt;
        if (!track || !file) continue;
        for (const auto& segment : track->segments) {
            if (!segment.empty()) continue;
            const double from = segment.targetStart.seconds();
            const double silent = std::min(segment.targetEnd().seconds(), entry.end) - std::max(from, entry.start);
            if (!(silent > models::kMergedSoundShortBy)) continue;
            const auto same = std::find_if(found.begin(), found.end(), [&](const auto& e) { return e.file == *file; });
            if (same == found.end()) found.push_back({*file, from});
            else same->at = std::min(same->at, from);
            break;
        }
    }
    return found;
}

// Every file whose sound the composition mixes, once each, in track order.
std::vector<fs::path> soundSources(const composition::BuiltComposition& built) {
    std::vector<fs::path> files;
    for (const auto& track : built.composition.tracks) {
        if (track.type != composition::MediaType::audio) continue;
        for (const auto& segment : track.segments)
            if (!segment.empty() && std::find(files.begin(), files.end(), segment.file) == files.end())
                files.push_back(segment.file);
    }
    return files;
}

// What holding the levelled sound under the ceiling did to the movie.
struct SoundHold {
    int passes = 0;  // encodings made after the first
    std::optional<ExportReport::SoundOverCeiling> over;  // set when the first encoding was kept, over the ceiling
};

// Holds the levelled sound of the written movie at or under the true-peak
// ceiling as the file reads (SoundCeiling.h). When it reads over, the sound
// is encoded again, quieter, into a file of its own, and the movie is copied
// with that sound in place of its own; `movie` then names the copy. A sound
// that reads under leaves the movie as it was written.
// Encoding again mixes the sources again. A mix that reads a source less far
// than the picture pass's mix did (`firstDamaged`: what that one could not
// read), or whose sound reads silent, would lose sound the movie has: its
// encoding is not used, and the movie keeps its first encoding, over the
// ceiling, which the result says.
SoundHold holdSoundUnderCeiling(TemporaryFile& movie, const fs::path& output, std::size_t names,
                                const std::shared_ptr<const composition::BuiltComposition>& built, long long frames,
                                int fps, const media::AudioSettings& settings, const media::WriterOptions& options,
                                const std::vector<media::DamagedSource>& firstDamaged, ProgressGate& gate,
                                std::stop_token stop) {
    const double ceiling = audio::Levelling::kTruePeakCeilingDB;
    const auto within = [&gate](double from, double to) {
        return [&gate, from, to](double f) { gate.report(from + (to - from) * f); };
    };
    const auto first = soundTruePeakDB(movie.path, within(kPictureShare, kPictureShare + kReadingShare), stop);
    if (!first || *first <= ceiling) return {};
    TemporaryFile sound;
    std::vector<fs::path> unread;  // the sources a mix could not read again as before
    const CeilingHold hold = holdUnderCeiling(
        *first, ceiling,
        [&](double gain, int pass) -> std::optional<double> {
            const double from = 1 - (1 - kPictureShare - kReadingShare) * std::pow(1 - kPassShareOfRest, pass - 1);
            const double to = from + (1 - from) * kPassShareOfRest;
            const double reading = from + (to - from) * kEncodingShareOfPass;
            TemporaryFile next{temporaryOutputPath(output, names)};
            const auto damaged =
                writeSoundAgain(built, frames, fps, gain, settings, next.path, within(from, reading), stop);
            const auto peak = soundTruePeakDB(next.path, within(reading, to), stop);
            unread = readLessThanFirst(firstDamaged, damaged);
            // Silence is never "under the ceiling": the first encoding had sound.
            if (unread.empty() && !(peak && *peak > audio::LoudnessScan::kFloorDBTP)) unread = soundSources(*built);
            if (!unread.empty()) return std::nullopt;
            std::swap(sound.path, next.path);  // the encoding before goes
            return *peak;
        },
        stop);
    char line[160];
    if (hold.keptFirst) {
        std::string files;
        for (const auto& f : unread) files += (files.empty() ? "" : ", ") + f.filename().string();
        std::snprintf(line, sizeof line,
                      "export: the levelled sound read %+.2f dBTP as encoded; kept so, over the ceiling: ",
                      hold.firstReadingDB);
        platform::log(line + files + " could not be read again as the movie was made from them");
        return {hold.passes, ExportReport::SoundOverCeiling{std::move(unread), hold.readingDB, ceiling}};
    }
    std::snprintf(line, sizeof line,
                  "export: the levelled sound read %+.2f dBTP as encoded; encoded again %.2f dB quieter "
                  "(%d pass%s), it reads %+.2f dBTP",
                  hold.firstReadingDB, -20 * std::log10(hold.gain), hold.passes, hold.passes == 1 ? "" : "es",
                  hold.readingDB);
    platform::log(line);
    TemporaryFile copy{temporaryOutputPath(output, names)};
    media::replaceSound(movie.path, sound.path, copy.path, options);
    std::swap(movie.path, copy.path);  // the first movie goes
    return {hold.passes, std::nullopt};
}

// A level holds only for the bytes it was measured on (Levelling::levelHolds,
// the rule "Even out" asks too). A levelled clip whose file holds other bytes
// than its level's measurement read (another file put at its path, whatever
// its name and time say, and whatever became of the clip since: trimmed,
// faded, split) is measured again as the movie will read it, and its level
// carried over to the new measurement (Levelling::carriedOverGain: as loud
// as before, any trim of the mix kept). The files' prints are those the
// source check took, so a clip whose bytes are unchanged reads nothing more.
// A level without a basis (a document written before levels kept one)
// applies as it is. A clip that cannot be measured again plays without its
// level, and is named in `unlevelled`. The gains as the movie applies them.
std::map<models::Uuid, float> levelsForTheseBytes(const ExportRequest& request, composition::AssetProvider& assets,
                                                  std::vector<fs::path>& unlevelled, std::stop_token stop) {
    namespace Levelling = audio::Levelling;
    std::map<models::Uuid, float> gains = request.loudnessGains;
    if (request.levelledOn.empty()) return gains;
    // Only the clips whose sound the movie hears, whose files the source
    // check has read: a muted one's file is never read.
    const auto levelOnTheseBytes = [&](const models::Clip& clip) {
        const auto it = gains.find(clip.id);
        const auto basis = request.levelledOn.find(clip.id);
        if (it == gains.end() || basis == request.levelledOn.end() || !(it->second > 0)) return;
        const auto sound = Levelling::soundFile(clip);
        if (!sound || Levelling::levelHolds(basis->second, assets.version(*sound))) return;
        platform::throwIfStopped(stop);
        const fs::path& file = *sound;
        const auto now = Levelling::measureClip(clip, request.aspect, stop);
        platform::throwIfStopped(stop);
        if (!now) {
            platform::log("export: " + file.filename().string() +
                          " holds other sound than its level was measured on and could not be measured again: "
                          "played without its level");
            if (std::find(unlevelled.begin(), unlevelled.end(), file) == unlevelled.end()) unlevelled.push_back(file);
            gains.erase(it);
            return;
        }
        const double before = 20 * std::log10(static_cast<double>(it->second));
        const audio::ClipLoudness measuredOn{basis->second.lufs, basis->second.truePeakDB, {}};
        const double after = Levelling::carriedOverGain(before, request.loudnessTargetLUFS, measuredOn, *now);
        char line[200];
        std::snprintf(line, sizeof line,
                      " holds other sound than its level was measured on: measured again, %.1f LUFS, "
                      "level %+.2f dB instead of %+.2f dB",
                      now->lufs, after, before);
        platform::log("export: " + file.filename().string() + line);
        it->second = static_cast<float>(std::pow(10, after / 20));
    };
    for (const models::Track& row : request.tracks)
        for (const models::Clip& clip : row.clips)
            if (!clip.isImage && composition::CompositionBuilder::soundHeard(row, clip)) levelOnTheseBytes(clip);
    return gains;
}

}  // namespace

long long frameCount(double duration, int fps) {
    fps = std::max(fps, 1);
    if (!(duration > 0) || !std::isfinite(duration)) return 1;
    return std::max(1LL, static_cast<long long>(std::ceil(duration * fps - 1e-9)));
}

fs::path temporaryOutputPath(const fs::path& output, std::size_t nameLimit) {
    // ".<name>.<8 hex>.brimloft-export<ext>", and the writer adds ".partial"
    // before the extension while it writes. The user's name is cut (on a
    // character boundary) so that the longest of these fits the file
    // system's limit: any name the file system takes can be exported.
    static thread_local std::mt19937 generator{std::random_device{}()};
    static const char digits[] = "0123456789ABCDEF";
    std::string tail = ".";
    for (int i = 0; i < 8; ++i) tail += digits[generator() % 16];
    tail += ".brimloft-export";
    std::string extension = output.extension().string();
    if (extension.size() > 16) extension = writesQuickTime(output) ? ".mov" : ".mp4";
    tail += extension;
    constexpr std::size_t partialMark = sizeof(".partial") - 1;
    const std::size_t fixed = 1 + partialMark + tail.size();
    const std::size_t room = nameLimit > fixed ? nameLimit - fixed : 0;
    std::string stem = output.stem().string();
    if (stem.size() > room) {
        std::size_t cut = room;
        // Never inside a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
        stem.resize(cut);
    }
    return output.parent_path() / ("." + stem + tail);
}

namespace {
// Decibels as the warnings show them: a tenth at most, cut towards 0 (a
// peak over −1 never shows as −1), with a true minus sign: "+0.4", "−1".
std::string decibelsText(double dB) {
    const double tenths = std::trunc(dB * 10);
    if (tenths == 0) return "0";
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.1f", std::fabs(tenths) / 10);
    std::string text = digits;
    if (text.ends_with(".0")) text.resize(text.size() - 2);
    return (tenths < 0 ? "\u2212" : "+") + text;
}
}  // namespace

std::optional<std::string> ExportReport::warning() const {
    if (damaged.empty() && damagedStretches.empty() && soundsEndingEarly.empty() && !soundOverCeiling &&
        unlevelled.empty())
        return std::nullopt;
    std::string text = "The export finished, but";
    for (const auto& d : damaged) {
        text += ' ';
        if (d.replaced)
            text += quotedName(d.file) + " was replaced after " + media::clockTime(d.readableUntil) +
                    ": it is no longer the file that was read, and ";
        else
            text += quotedName(d.file) + " could not be read after " + media::clockTime(d.readableUntil) + ": ";
        if (d.lost && d.picture && d.sound)
            text += "the movie has none of its picture or sound from there.";
        else if (d.lost && d.picture)
            text += "the movie has none of its picture from there.";
        else if (d.picture && d.sound)
            text += "the movie shows its last good frame, without its sound, from there.";
        else if (d.picture)
            text += "the movie shows its last good frame from there.";
        else
            text += "the movie has none of its sound from there.";
    }
    // Damage inside a file: its first stretch, and how many more it has.
    for (std::size_t i = 0; i < damagedStretches.size();) {
        const auto& d = damagedStretches[i];
        std::size_t more = 0;
        while (i + 1 + more < damagedStretches.size() && damagedStretches[i + 1 + more].file == d.file) ++more;
        text += ' ';
        text += quotedName(d.file) + " is damaged: the movie ";
        // Over the stretch the picture either held its last good frame or,
        // past the damage up to the next key picture, showed broken ones;
        // the sound comes back sooner. Each as long as it lasts, in the
        // times shown.
        const auto span = [](std::pair<double, double> s) {
            return " from " + media::clockTime(s.first) + " to " + media::clockTime(s.second);
        };
        const std::string picture = span(d.pictureSpan()), sound = span(d.soundSpan());
        if (d.picture && d.sound && picture == sound)
            text += "shows its picture frozen or broken, and none of its sound," + picture;
        else if (d.picture && d.sound)
            text += "shows its picture frozen or broken" + picture + " and has none of its sound" + sound;
        else if (d.picture)
            text += "shows its picture frozen or broken" + picture;
        else
            text += "has none of its sound" + sound;
        if (more == 1) text += ", and in 1 other place";
        if (more > 1) text += ", and in " + std::to_string(more) + " other places";
        text += '.';
        i += 1 + more;
    }
    for (const auto& e : soundsEndingEarly) {
        text += ' ';
        text += quotedName(e.file) + " ends before its clip does: the movie has none of its sound from " +
                media::clockTime(e.at) + ".";
    }
    if (soundOverCeiling) {
        const auto& files = soundOverCeiling->files;
        text += ' ';
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (i > 0) text += i + 1 == files.size() ? " and " : ", ";
            text += quotedName(files[i]);
        }
        text += " could not be read again to bring ";
        text += files.size() > 1 ? "their" : "its";
        text += " sound under the " + decibelsText(soundOverCeiling->ceilingDB) +
                " dBTP ceiling: the sound peaks at " + decibelsText(soundOverCeiling->peakDB) + " dBTP.";
    }
    for (const auto& file : unlevelled)
        text += ' ' + quotedName(file) +
                " changed since its sound was levelled and could not be measured again: it plays without its level.";
    return text;
}

ExportReport exportMovie(const ExportRequest& request, const std::function<void(double)>& progress,
                         std::stop_token stop, const ExporterParts& parts) {
    ProgressGate gate(progress);
    // 0. Where the movie goes, and that every file it reads holds what the
    // movie takes from it, before anything is made or written. The check and
    // the build share their probes: the composition is built from the very
    // files the check looked at, and its readers open only those (a file put
    // at a source's path since counts as lost, never played in its place).
    checkDestination(request);
    composition::MediaAssets assets;
    SourceCheck sources(assets);
    checkSources(request, sources);
    const fs::path output = request.settings.outputURL;
    const fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();

    // 1. SDR copies.
    if (parts.ensureSDRCopies) {
        parts.ensureSDRCopies(request.tracks);
    } else {
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            platform::log("SDR copies before export skipped: not available in this build");
    }
    platform::throwIfStopped(stop);
    // The SDR copies just made are what the movie shows of their footage:
    // they are checked too (the files checked before are not read again).
    checkSources(request, sources);
    // Levels measured on other bytes than the files hold now are measured
    // again.
    std::vector<fs::path> unlevelled;
    const auto gains = levelsForTheseBytes(request, assets, unlevelled, stop);

    // 2-3. Plan, build, lay out the burn-in.
    PassPlan plan = planPass(request);
    plan.build.loudnessGains = gains;
    auto built = std::make_shared<const composition::BuiltComposition>(
        parts.build ? parts.build(plan.build) : composition::CompositionBuilder::build(plan.build, assets));
    if (!(built->duration > 0) || !built->videoComposition) throw ExportError(ExportErrorKind::nothingToExport);
    const PixelSize canvas{plan.build.canvasSize.width, plan.build.canvasSize.height};
    const double T = built->duration;
    render::QtTextRaster qtRaster;
    render::TextRaster& raster = parts.raster ? *parts.raster : qtRaster;
    render::BurnInScene scene = render::BurnInScene::build(request.captions, request.style, request.textOverlays,
                                                                 canvas.width, canvas.height, request.aspect, T, raster);
    platform::throwIfStopped(stop);

    // 4. Open the writer on the temporary name.
    std::error_code ec;
    const int fps = std::max(request.settings.fps, 1);
    const EncodeSettings encode = encodeSettings(canvas, request.settings.quality);
    media::VideoSettings video;
    video.codec = media::VideoCodec::H264;
    video.width = encode.size.width;
    video.height = encode.size.height;
    video.frameRate = AVRational{fps, 1};
    video.crf = encode.crf;
    video.preset = parts.x264Preset;
    const int cpus = static_cast<int>(platform::availableCPUs());
    video.threads = parts.encoderThreads > 0 ? parts.encoderThreads : cpus;
    std::optional<media::AudioSettings> audio;
    if (built->audioMix) {
        audio.emplace();
        audio->codec = media::AudioCodec::AAC;
        audio->sampleRate = composition::AudioMixer::kSampleRate;
        audio->channels = composition::AudioMixer::kChannels;
        audio->bitRate = encode.audioBitRate;
    }
    media::WriterOptions options;
    options.container = writesQuickTime(output) ? media::Container::QuickTime : media::Container::Mp4;
    options.fastStart = true;
    // Remembered so that a launch after a killed export removes its
    // temporary file.
    noteExportFolder(folder);
    const std::size_t names = nameLimit(folder);
    TemporaryFile temporary{temporaryOutputPath(output, names)};
    std::unique_ptr<media::MediaWriter> writer;
    try {
        writer = std::make_unique<media::MediaWriter>(temporary.path, video, audio, options);
    } catch (const media::MediaError& e) {
        platform::log("export: could not open the writer for " + output.string() + ": " + e.what());
        if (!fs::exists(folder, ec) || ::access(folder.c_str(), W_OK) != 0)
            throw ExportError(ExportErrorKind::failed, "The movie cannot be written to the folder " + quotedName(folder) + ".");
        if (auto reason = writeFailureReason(e.code())) throw ExportError::notWritten(*reason);
        throw ExportError(ExportErrorKind::sessionInit);
    }

    // 5. Frames rendered several at once and written in time order, the
    // sound interleaved. This thread prepares each frame (chooses and
    // decodes its layers, takes its text layers) in order; the workers draw,
    // grade, burn in and convert whole frames, each with its own scalers;
    // the writer encodes in order and the sound is mixed ahead beside it.
    composition::FrameCompositor compositor(built, plan.grade);
    compositor.setNamesDamageToItsEnd(true);
    std::optional<composition::AudioMixer> mixer;
    if (audio) mixer.emplace(built);
    composition::FrameOptions frameOptions;
    frameOptions.grade = plan.gradeMode;
    const long long frames = frameCount(T, fps);
    const bool padded = encode.size.width >= canvas.width && encode.size.height >= canvas.height &&
                        !(encode.size == canvas);
    const int workers = std::max(1, parts.renderWorkers > 0 ? parts.renderWorkers : cpus);
    // Two frames per worker keep every worker busy while the writer takes
    // the oldest; the rest wait for their turn.
    const int inFlightLimit = 2 * workers + 2;
    FramePipeline pipeline(inFlightLimit);
    std::optional<SoundAhead> sound;
    if (mixer) sound.emplace(*mixer, frames, fps, std::max(inFlightLimit, fps));
    StageClocks clocks;
    const double processStart = processSeconds();
    // Levelled sound is read back once written, and held under the
    // true-peak ceiling (step 6).
    const bool checksSound = audio && !gains.empty();
    const double pictureShare = checksSound ? kPictureShare : 1.0;

    // Every thread below ends before the pipeline and the compositor go.
    struct Crew {
        FramePipeline& pipeline;
        std::optional<SoundAhead>& sound;
        std::vector<std::thread> threads;
        void stop() {
            pipeline.abandon();
            if (sound) sound->stop();
            join();
        }
        void join() {
            for (auto& t : threads)
                if (t.joinable()) t.join();
        }
        ~Crew() { stop(); }
    } crew{pipeline, sound, {}};
    std::stop_callback onStop(stop, [&] {
        pipeline.abandon();
        if (sound) sound->stop();
    });

    const PixelSize target{encode.size.width, encode.size.height};
    for (int w = 0; w < workers; ++w) {
        crew.threads.emplace_back([&] {
            filters::WorkerPool alone(1);
            composition::FrameCompositor::Drawer drawer(compositor, alone, 1);
            YuvConverter yuv;
            media::RgbaImage image, paddedImage;
            try {
                while (auto job = pipeline.work()) {
                    ThreadClock clock;
                    const double graded = drawer.gradeSeconds();
                    drawer.draw(job->frame, image);
                    const double drawing = clock.lap();
                    clocks.grade.add(drawer.gradeSeconds() - graded);
                    clocks.compose.add(drawing - (drawer.gradeSeconds() - graded));
                    render::BurnInScene::draw(job->text, image);
                    clocks.burnIn.add(clock.lap());
                    media::FramePtr picture = pipeline.spare();
                    if (padded) {
                        padTo(image, paddedImage, encode.size.width, encode.size.height);
                        yuv.run(paddedImage, target, picture);
                    } else {
                        yuv.run(image, target, picture);  // scaled when the quality caps the size
                    }
                    clocks.convert.add(clock.lap());
                    const long long index = job->index;
                    job.reset();  // the decoded pictures go back to their decoders
                    pipeline.drawn(index, std::move(picture));
                }
            } catch (...) {
                pipeline.fail(std::current_exception());
            }
        });
    }
    if (sound) crew.threads.emplace_back([&] { sound->run(clocks.sound); });
    crew.threads.emplace_back([&] {
        // However the writer ends, the sound thread must not wait for it.
        struct StopSound {
            std::optional<SoundAhead>& sound;
            ~StopSound() {
                if (sound) sound->stop();
            }
        } stopSound{sound};
        try {
            for (long long i = 0; i < frames; ++i) {
                media::FramePtr picture = pipeline.next(i);
                if (!picture) return;
                ThreadClock clock;
                writer->writeVideoFrame(picture.get(), double(i) / fps);
                clocks.encode.add(clock.lap());
                pipeline.written(std::move(picture));
                if (sound) {
                    const std::vector<float> samples = sound->take();
                    const int count = static_cast<int>(samples.size() / composition::AudioMixer::kChannels);
                    if (count > 0) writer->writeAudio(samples.data(), count);
                    clocks.sound.add(clock.lap());
                }
                gate.report(pictureShare * double(i + 1) / double(frames + 1));
            }
        } catch (...) {
            pipeline.fail(std::current_exception());
        }
    });

    try {
        gate.report(0);
        for (long long i = 0; i < frames; ++i) {
            platform::throwIfStopped(stop);
            pipeline.acquire();  // waits while the frames in flight are at their limit
            ThreadClock clock;
            FramePipeline::Job job;
            job.index = i;
            const double t = double(i) / fps;
            job.frame = compositor.prepare(t, frameOptions);
            clocks.decode.add(clock.lap());
            job.text = scene.hold(t);
            clocks.burnIn.add(clock.lap());
            pipeline.submit(std::move(job));
        }
        pipeline.close();
        crew.join();
        pipeline.rethrow();
        platform::throwIfStopped(stop);
        if (!writer->finish()) throw ExportError(ExportErrorKind::failed);
    } catch (const media::MediaError& e) {
        crew.stop();
        writer->abort();
        throwWriteFailure(e);
    } catch (...) {
        crew.stop();
        writer->abort();
        throw;
    }

    if (parts.reached) parts.reached(ExportStep::pictureWritten);

    // 6. Levelled sound held under the true-peak ceiling, as the file reads.
    SoundHold soundHold;
    if (checksSound) {
        ThreadClock clock;
        try {
            soundHold = holdSoundUnderCeiling(temporary, output, names, built, frames, fps, *audio, options,
                                              unreadSound(*mixer), gate, stop);
        } catch (const media::MediaError& e) {
            throwWriteFailure(e);
        }
        clocks.sound.add(clock.lap());
    }
    if (parts.stats) {
        ExportStats& st = *parts.stats;
        st.renderWorkers = workers;
        st.encoderThreads = video.threads;
        st.inFlightLimit = inFlightLimit;
        st.peakInFlight = pipeline.peak();
        st.decode = clocks.decode.value();
        st.compose = clocks.compose.value();
        st.grade = clocks.grade.value();
        st.burnIn = clocks.burnIn.value();
        st.convert = clocks.convert.value();
        st.encode = clocks.encode.value();
        st.sound = clocks.sound.value();
        st.total = processSeconds() - processStart;
        st.other = std::max(0.0, st.total - (st.decode + st.compose + st.grade + st.burnIn + st.convert + st.encode +
                                             st.sound));
        const composition::SourceStatistics sources = compositor.sourceStatistics();
        st.sourceSeeks = sources.seeks;
        st.sourceFramesDecoded = sources.framesDecoded;
        st.soundChecked = checksSound;
        st.soundPasses = soundHold.passes;
    }

    // 7. Into place, replacing the old file only now. A stop asked for while
    // the movie was finished or copied with its new sound still leaves the
    // old file; once the movie is in place, the export has finished.
    if (parts.reached) parts.reached(ExportStep::movingIntoPlace);
    platform::throwIfStopped(stop);
    fs::rename(temporary.path, output, ec);
    if (ec) {
        platform::log("export: could not move the movie into place: " + ec.message());
        throw notSavedAs(output, ec);
    }
    temporary.kept = true;
    if (parts.reached) parts.reached(ExportStep::inPlace);
    gate.finish();

    ExportReport report;
    report.soundOverCeiling = std::move(soundHold.over);
    report.unlevelled = std::move(unlevelled);
    report.damaged = compositor.damagedSources();
    report.damagedStretches = compositor.damagedStretches();
    // A sound source that could not even be opened by the time its range
    // was mixed (gone since the export began) is silent there: said as well.
    if (mixer) {
        report.damaged = media::merged(std::move(report.damaged), unreadSound(*mixer));
        report.damagedStretches = media::merged(std::move(report.damagedStretches), mixer->damagedStretches());
    }
    report.soundsEndingEarly = soundsEndingEarly(request, *built);
    for (const auto& d : report.damaged)
        platform::log("export: " + d.file.filename().string() +
                      (d.replaced ? " was replaced after " : " could not be read after ") +
                      media::clockTime(d.readableUntil));
    for (const auto& d : report.damagedStretches)
        platform::log("export: " + d.file.filename().string() + " is damaged from " + media::clockTime(d.from) +
                      " to " + media::clockTime(d.to) + " of the movie");
    return report;
}

}  // namespace brim::exporting
