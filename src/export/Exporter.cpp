#include "export/Exporter.h"
#include "export/ExportLeftovers.h"

#include "composition/AudioMixer.h"
#include "composition/CompositionBuilder.h"
#include "composition/FrameCompositor.h"
#include "media/MediaWriter.h"
#include "models/Uuid.h"
#include "platform/JobRunner.h"
#include "platform/Log.h"
#include "render/BurnIn.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <condition_variable>
#include <deque>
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

// Frames on their way from the renderer to the writer thread, in order, and
// the buffers coming back. A writer failure or abandon() wakes both sides.
class FramePipe {
public:
    struct Item {
        long long index;
        media::RgbaImage image;
    };
    explicit FramePipe(int buffers) : spare_(static_cast<std::size_t>(buffers)) {}

    // A buffer to render into; waits while all are in flight. Throws the
    // writer's error once it failed.
    media::RgbaImage buffer() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !spare_.empty() || error_ || abandoned_; });
        if (error_) std::rethrow_exception(error_);
        if (abandoned_) throw platform::JobCancelled();
        media::RgbaImage image = std::move(spare_.back());
        spare_.pop_back();
        return image;
    }
    void put(long long index, media::RgbaImage image) {
        {
            std::lock_guard lock(mutex_);
            ready_.push_back({index, std::move(image)});
        }
        changed_.notify_all();
    }
    // The next frame; nothing once closed and empty, or abandoned.
    std::optional<Item> take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !ready_.empty() || closed_ || abandoned_; });
        if (abandoned_ || ready_.empty()) return std::nullopt;
        Item item = std::move(ready_.front());
        ready_.pop_front();
        return item;
    }
    void recycle(media::RgbaImage image) {
        {
            std::lock_guard lock(mutex_);
            spare_.push_back(std::move(image));
        }
        changed_.notify_all();
    }
    void close() { set([&] { closed_ = true; }); }
    void abandon() { set([&] { abandoned_ = true; }); }
    void fail(std::exception_ptr error) { set([&] { error_ = std::move(error); }); }
    void rethrow() {
        std::lock_guard lock(mutex_);
        if (error_) std::rethrow_exception(error_);
    }

private:
    template <class F>
    void set(F f) {
        {
            std::lock_guard lock(mutex_);
            f();
        }
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> ready_;
    std::vector<media::RgbaImage> spare_;
    bool closed_ = false;
    bool abandoned_ = false;
    std::exception_ptr error_;
};

std::string quoted(const fs::path& p) { return "\u201c" + p.filename().string() + "\u201d"; }

}  // namespace

long long frameCount(double duration, int fps) {
    fps = std::max(fps, 1);
    if (!(duration > 0) || !std::isfinite(duration)) return 1;
    return std::max(1LL, static_cast<long long>(std::ceil(duration * fps - 1e-9)));
}

fs::path temporaryOutputPath(const fs::path& output) {
    // ".<name>.<8 hex>.brimloft-export<ext>", and the writer adds ".partial"
    // before the extension while it writes. The user's name is cut (on a
    // character boundary) so that the longest of these fits the file
    // system's 255 bytes: any name the user may choose can be exported.
    static thread_local std::mt19937 generator{std::random_device{}()};
    static const char digits[] = "0123456789ABCDEF";
    std::string tail = ".";
    for (int i = 0; i < 8; ++i) tail += digits[generator() % 16];
    tail += ".brimloft-export";
    std::string extension = output.extension().string();
    if (extension.size() > 16) extension = writesQuickTime(output) ? ".mov" : ".mp4";
    tail += extension;
    constexpr std::size_t nameLimit = 255;
    constexpr std::size_t partialMark = sizeof(".partial") - 1;
    const std::size_t room = nameLimit - 1 - partialMark - tail.size();
    std::string stem = output.stem().string();
    if (stem.size() > room) {
        std::size_t cut = room;
        // Never inside a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
        stem.resize(cut);
    }
    return output.parent_path() / ("." + stem + tail);
}

std::optional<std::string> ExportReport::warning() const {
    if (damaged.empty()) return std::nullopt;
    std::string text = "The export finished, but";
    for (const auto& d : damaged) {
        text += ' ';
        text += quoted(d.file) + " could not be read after " + media::clockTime(d.readableUntil) + ": ";
        if (d.picture && d.sound)
            text += "the movie shows its last good frame, without its sound, from there.";
        else if (d.picture)
            text += "the movie shows its last good frame from there.";
        else
            text += "the movie has none of its sound from there.";
    }
    return text;
}

ExportReport exportMovie(const ExportRequest& request, const std::function<void(double)>& progress,
                         std::stop_token stop, const ExporterParts& parts) {
    ProgressGate gate(progress);
    // 1. SDR copies.
    if (parts.ensureSDRCopies) {
        parts.ensureSDRCopies(request.tracks);
    } else {
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            platform::log("SDR copies before export skipped: not available in this build");
    }
    platform::throwIfStopped(stop);

    // 2-3. Plan, build, lay out the burn-in.
    const PassPlan plan = planPass(request);
    auto built = std::make_shared<const composition::BuiltComposition>(
        parts.build ? parts.build(plan.build) : composition::CompositionBuilder::build(plan.build));
    if (!(built->duration > 0) || !built->videoComposition) throw ExportError(ExportErrorKind::nothingToExport);
    const PixelSize canvas{plan.build.canvasSize.width, plan.build.canvasSize.height};
    const double T = built->duration;
    render::QtTextRaster qtRaster;
    render::TextRaster& raster = parts.raster ? *parts.raster : qtRaster;
    render::BurnInScene scene = render::BurnInScene::build(request.captions, request.style, request.textOverlays,
                                                                 canvas.width, canvas.height, request.aspect, T, raster);
    platform::throwIfStopped(stop);

    // 4. Open the writer on the temporary name.
    const fs::path output = request.settings.outputURL;
    if (output.empty() || output.filename().empty()) throw ExportError(ExportErrorKind::failed, "No file was chosen for the movie.");
    const fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        throw ExportError(ExportErrorKind::failed, "The folder " + quoted(folder) + " does not exist.");
    const int fps = std::max(request.settings.fps, 1);
    const EncodeSettings encode = encodeSettings(canvas, request.settings.quality);
    media::VideoSettings video;
    video.codec = media::VideoCodec::H264;
    video.width = encode.size.width;
    video.height = encode.size.height;
    video.frameRate = AVRational{fps, 1};
    video.crf = encode.crf;
    video.preset = parts.x264Preset;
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
    TemporaryFile temporary{temporaryOutputPath(output)};
    std::unique_ptr<media::MediaWriter> writer;
    try {
        writer = std::make_unique<media::MediaWriter>(temporary.path, video, audio, options);
    } catch (const media::MediaError& e) {
        platform::log("export: could not open the writer for " + output.string() + ": " + e.what());
        if (!fs::exists(folder, ec) || ::access(folder.c_str(), W_OK) != 0)
            throw ExportError(ExportErrorKind::failed, "The movie cannot be written to the folder " + quoted(folder) + ".");
        if (auto reason = writeFailureReason(e.code())) throw ExportError::notWritten(*reason);
        throw ExportError(ExportErrorKind::sessionInit);
    }

    // 5. Frames in time order, the sound interleaved.
    composition::FrameCompositor compositor(built, plan.grade);
    std::optional<composition::AudioMixer> mixer;
    if (audio) mixer.emplace(built);
    composition::FrameOptions frameOptions;
    frameOptions.grade = plan.gradeMode;
    frameOptions.readAhead = true;
    const long long frames = frameCount(T, fps);
    const bool padded = encode.size.width >= canvas.width && encode.size.height >= canvas.height &&
                        !(encode.size == canvas);

    // Two stages: this thread renders frames (the compositor spreads each
    // over the worker pool) and draws the text; a writer thread converts,
    // encodes and mixes the sound, strictly in time order. A few frames
    // travel between them.
    FramePipe pipe(3);
    std::jthread writerThread([&] {
        media::RgbaImage paddedFrame;
        std::vector<float> samples;
        long long samplesWritten = 0;
        try {
            while (auto item = pipe.take()) {
                const double t = double(item->index) / fps;
                if (padded) {
                    padTo(item->image, paddedFrame, encode.size.width, encode.size.height);
                    writer->writeVideo(paddedFrame, t);
                } else {
                    writer->writeVideo(item->image, t);  // scaled by the writer when the quality caps the size
                }
                pipe.recycle(std::move(item->image));
                if (mixer) {
                    const long long upTo = (item->index + 1) * composition::AudioMixer::kSampleRate / fps;
                    const int count = static_cast<int>(upTo - samplesWritten);
                    if (count > 0) {
                        samples.resize(static_cast<std::size_t>(count) * composition::AudioMixer::kChannels);
                        mixer->render(samplesWritten, count, samples.data());
                        writer->writeAudio(samples.data(), count);
                        samplesWritten = upTo;
                    }
                }
            }
        } catch (...) {
            pipe.fail(std::current_exception());
        }
    });
    try {
        for (long long i = 0; i < frames; ++i) {
            platform::throwIfStopped(stop);
            gate.report(double(i) / double(frames));
            media::RgbaImage frame = pipe.buffer();  // waits while the writer is behind
            const double t = double(i) / fps;
            compositor.render(t, frame, frameOptions);
            scene.draw(t, frame);
            pipe.put(i, std::move(frame));
        }
        pipe.close();
        writerThread.join();
        pipe.rethrow();
        platform::throwIfStopped(stop);
        if (!writer->finish()) throw ExportError(ExportErrorKind::failed);
    } catch (const media::MediaError& e) {
        pipe.abandon();
        if (writerThread.joinable()) writerThread.join();
        writer->abort();
        platform::log(std::string("export failed: ") + e.what());
        // A full disk and the like: the user learns why, in the platform's
        // terms, rather than a bare failure.
        if (auto reason = writeFailureReason(e.code())) throw ExportError::notWritten(*reason);
        throw ExportError(ExportErrorKind::failed);
    } catch (...) {
        pipe.abandon();
        if (writerThread.joinable()) writerThread.join();
        writer->abort();
        throw;
    }

    // 6. Into place, replacing the old file only now.
    fs::rename(temporary.path, output, ec);
    if (ec) {
        platform::log("export: could not move the movie into place: " + ec.message());
        throw ExportError(ExportErrorKind::failed, "The movie could not be saved as " + quoted(output) + ": " +
                                                       ec.message() + ".");
    }
    temporary.kept = true;
    gate.finish();

    ExportReport report;
    report.damaged = compositor.damagedSources();
    if (mixer) report.damaged = media::merged(std::move(report.damaged), mixer->damagedSources());
    for (const auto& d : report.damaged)
        platform::log("export: " + d.file.filename().string() + " could not be read after " +
                      media::clockTime(d.readableUntil));
    return report;
}

}  // namespace brim::exporting
