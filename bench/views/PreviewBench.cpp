// The preview pane playing: the playback benchmark's timeline (1080 × 1920,
// 30 fps: landscape footage filling the canvas, a portrait
// picture-in-picture zooming by keyframes, a PNG overlay) played for 20 s in
// a 1920 × 1080 window, first in the pane (placed where the editor window
// puts it with its default pane sizes), then full screen, with the export
// benchmark's title and 80 karaoke words drawn over it. For each:
//   - painted fps: distinct player frames that reached the screen (painted
//     and flushed to the window system) per second of wall time;
//   - late frames: CompositionPlayer::statistics(), frames the player
//     skipped because its clock had passed them; second by second, beside
//     the process's processor time and the pages it touched for the first
//     time (where a warming-up player spends its first seconds);
//   - main-thread ms per painted frame: processor time of the main thread
//     (display tick, time observers, painting, flushing) over the frames
//     painted; and the wall time of each paint and flush;
//   - frame-to-paint latency: from the moment a frame becomes the player's
//     latest frame (its frame handler) to the end of the flush that shows it;
//   - where each paint and flush went: the wall time between marks taken as
//     the paint passes each layer boundary of the canvas and each widget
//     painted with it, up to the flush; and the stages of the worst ones.
// Then, paused in the pane with the editor's playback service in place,
// edits made through the editor (the footage moved by a frame's time, a
// grade's strength changed, an undo), each timed from the edit to the end of
// the flush that shows its new exact frame (the rebuilt item's frame at the
// playhead, graded as the grade there has it), with every paint between that
// showed no footage counted as blank.
// Beside them, in the same run: the same player alone (no surface, no
// painting) at the same frame sizes, and the ffmpeg tool drawing the same
// picture at the same size through the equivalent filtergraph to `-f null`
// (same input files, as many threads as this process may use CPUs), with
// ratios. The player's own threads follow the same CPU count.
//
// Runs under X: on $DISPLAY when set, else on an Xvfb it starts itself (and
// ends), else offscreen (then no window system is involved in the figures).
// `taskset -c 0,1 build/bench/views/preview_bench` gives the two-CPU figures.
// Usage: preview_bench [folder for the generated files] [seconds per phase, default 20] [edits]
// ("edits": the edits alone).
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/PreviewWiring.h"
#include "composition/FrameCompositor.h"
#include "editor/EditorViewModel.h"
#include "platform/Folders.h"
#include "platform/Processors.h"
#include "platform/Settings.h"
#include "platform/qt/QtScheduler.h"
#include "playback/CompositionPlayer.h"
#include "playback/PlaybackEngine.h"
#include "support/PlaybackTimeline.h"
#include "support/ReferenceText.h"
#include "support/ToolRunner.h"
#include "views/Style.h"
#include "views/preview/FullscreenPreview.h"
#include "views/preview/PreviewPane.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace brim;
using bench::referenceCaptions;
using bench::referenceTitle;

namespace {

constexpr int kWindowWidth = 1920, kWindowHeight = 1080;
// The editor window's defaults around the preview: toolbar 40 high, media
// panel 240 wide, timeline 300 high (views/window/ContentView.h).
constexpr int kToolbar = 40, kMediaPanel = 240, kTimeline = 300;
constexpr double kLength = 30;

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

long minorFaults() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_minflt;
}

double cpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void pump(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

long long frameKey(double t) { return std::llround(t * 1e6); }

// An X server of our own when none is given: Xvfb on the first free display
// from :90, ended with the benchmark. Nothing when Xvfb cannot be started.
class OwnXServer {
public:
    bool start() {
        for (int n = 90; n < 130; ++n) {
            if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
                fs::exists("/tmp/.X11-unix/X" + std::to_string(n)))
                continue;
            const std::string display = ":" + std::to_string(n);
            std::vector<std::string> args = {"Xvfb", display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"};
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy(&actions);
            if (rc != 0) return false;
            for (int i = 0; i < 100; ++i) {
                if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
                    display_ = display;
                    return true;
                }
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) == pid_) break;  // it gave up (display taken meanwhile)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            stop();
        }
        return false;
    }
    const std::string& display() const { return display_; }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }
    ~OwnXServer() { stop(); }

private:
    pid_t pid_ = 0;
    std::string display_;
};

// What the editor holds beside the player's picture, as the export
// benchmark's reference composition has it: the footage's length (so the
// project lasts as long), a title over the whole length and karaoke
// captions of 80 words in 20 cues of four. The pane draws the title and the
// captions over the picture; the player draws the picture alone.
editor::EditorDocument shownDocument(const fs::path& footage) {
    editor::EditorDocument d;
    models::Clip clip;
    clip.sourceURL = models::Url::fromFilePath(footage);
    clip.duration = kLength;
    clip.sourceDuration = kLength;
    models::Track row;
    row.kind = models::TrackKind::video;
    row.clips = {clip};
    d.tracks = {row};
    d.textOverlays.push_back(referenceTitle(kLength));
    d.captions = referenceCaptions(kLength);
    d.style.reveal = models::CaptionReveal::karaoke;
    return d;
}

// Where the main thread's time goes within one paint and flush: marks
// taken as the paint passes each point (the canvas's layers, the widgets
// painted with it), from the start of the window's update to the end of its
// flush. Each stage runs from its mark to the next one.
class Stages {
public:
    void start(double at) {
        marks_.clear();
        marks_.push_back({"before the canvas", at});
    }
    void mark(const char* name) {
        if (!marks_.empty()) marks_.push_back({name, now()});
    }
    // The paint ended with the flush: every stage's length goes to its name.
    void finish(double at) {
        if (marks_.empty()) return;
        std::string what;
        for (std::size_t i = 0; i < marks_.size(); ++i) {
            const double end = i + 1 < marks_.size() ? marks_[i + 1].at : at;
            const double ms = (end - marks_[i].at) * 1000;
            totals_[marks_[i].name].push_back(ms);
            if (ms >= 1) {
                char part[96];
                std::snprintf(part, sizeof part, "%s%s %.1f", what.empty() ? "" : ", ", marks_[i].name, ms);
                what += part;
            }
        }
        worst_.push_back({(at - marks_.front().at) * 1000, what});
        std::sort(worst_.begin(), worst_.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        if (worst_.size() > 6) worst_.pop_back();
        marks_.clear();
    }
    void clear() {
        totals_.clear();
        marks_.clear();
        worst_.clear();
    }
    void print(std::size_t paints) const {
        std::printf("  where each paint and flush went (ms: median, 90th percentile, worst, mean over all %zu paints):\n",
                    paints);
        for (const auto& [name, ms] : totals_) {
            double sum = 0;
            for (double v : ms) sum += v;
            std::printf("    %-34s %6.2f %6.2f %7.2f %6.2f  (%zu)\n", name.c_str(), percentile(ms, 0.5),
                        percentile(ms, 0.9), percentile(ms, 1.0), sum / static_cast<double>(std::max<std::size_t>(paints, 1)),
                        ms.size());
        }
        std::printf("  the worst paints and flushes (ms; stages of 1 ms or more):\n");
        for (const auto& [ms, what] : worst_) std::printf("    %6.1f: %s\n", ms, what.c_str());
    }

private:
    struct Mark {
        const char* name;
        double at;
    };
    std::vector<Mark> marks_;
    std::map<std::string, std::vector<double>> totals_;
    std::vector<std::pair<double, std::string>> worst_;
};

Stages stages;

// Marks the start of the paint of the widgets it watches.
class PaintMarker : public QObject {
public:
    PaintMarker(QWidget* widget, const char* name) : QObject(widget), name_(name) { widget->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) stages.mark(name_);
        return false;
    }

private:
    const char* name_;
};

// A layer that only marks: the stage of the layers below it ends here.
class StageLayer : public views::preview::CanvasLayer {
public:
    explicit StageLayer(const char* name) : name_(name) {}
    void paint(QPainter&, const views::preview::CanvasGeometry&) override { stages.mark(name_); }

private:
    const char* name_;
};

// The widgets of `root` that paint beside the canvas: the canvas's own
// children and the root's other children, by object name.
std::vector<std::pair<QWidget*, const char*>> namedChildren(QWidget& root, QWidget* canvas) {
    static std::deque<std::string> names;
    std::vector<std::pair<QWidget*, const char*>> out;
    for (QWidget* parent : {canvas, &root})
        for (QObject* o : parent->children())
            if (auto* w = qobject_cast<QWidget*>(o); w && w != canvas) {
                names.push_back("widget: " + (w->objectName().isEmpty() ? std::string(w->metaObject()->className())
                                                                        : w->objectName().toStdString()));
                out.push_back({w, names.back().c_str()});
            }
    return out;
}

// Marks every layer boundary of `canvas` and the paints of `widgets`.
void watchStages(views::preview::PreviewCanvas& canvas, const std::vector<std::pair<QWidget*, const char*>>& widgets) {
    using namespace views::preview;
    new PaintMarker(&canvas, "canvas: black fill");
    canvas.addLayer(-1, std::make_unique<StageLayer>("canvas: picture"));
    canvas.addLayer(LayerOrder::picture, std::make_unique<StageLayer>("canvas: gesture picture"));
    canvas.addLayer(LayerOrder::gesturePicture, std::make_unique<StageLayer>("canvas: image clips, guides"));
    canvas.addLayer(LayerOrder::safeAreaGuides, std::make_unique<StageLayer>("canvas: captions"));
    canvas.addLayer(LayerOrder::captions, std::make_unique<StageLayer>("canvas: snap guides, gizmo"));
    canvas.addLayer(LayerOrder::gizmo, std::make_unique<StageLayer>("canvas: titles"));
    canvas.addLayer(LayerOrder::textOverlays, std::make_unique<StageLayer>("after the canvas, then the flush"));
    for (auto [w, name] : widgets) new PaintMarker(w, name);
    // A transparent point over the canvas's centre, on top of everything:
    // painted last whenever the picture is, so what follows it is the flush.
    QWidget* window = canvas.window();
    static QWidget* last = nullptr;
    delete last;
    last = new QWidget(window);
    last->setGeometry(QRect(canvas.mapTo(window, canvas.rect().center()), QSize(1, 1)));
    last->show();
    last->raise();
    new PaintMarker(last, "flush");
}

// What one phase measured.
struct Figures {
    double wall = 0;
    long long painted = 0;  // distinct frames flushed to the screen (or shown, for the player alone)
    long long shown = 0;    // frames that became the player's latest frame
    long long late = 0;
    double mainCpu = 0;     // processor seconds of the main thread
    double processCpu = 0;  // processor seconds of the whole process
    std::vector<double> paintMs;
    std::vector<double> latencyMs;
    std::vector<long long> latePerSecond;
    // Second by second: processor seconds of the whole process, and the
    // pages it touched for the first time (minor faults): memory new to the
    // process costs a fault and the kernel's zeroing of each page.
    std::vector<double> cpuPerSecond;
    std::vector<long> newPagesPerSecond;
    int frameWidth = 0, frameHeight = 0;

    double fps() const { return wall > 0 ? static_cast<double>(painted) / wall : 0; }
    double mainMsPerFrame() const { return painted ? mainCpu * 1000 / static_cast<double>(painted) : 0; }
    double cpuMsPerFrame() const { return painted ? processCpu * 1000 / static_cast<double>(painted) : 0; }
};

// The window: reports the end of every paint and flush (Qt paints a
// window's widgets and flushes them while handling its update request).
class BenchWindow : public QWidget {
public:
    std::function<void(double started)> flushed;

protected:
    bool event(QEvent* e) override {
        if (e->type() != QEvent::UpdateRequest) return QWidget::event(e);
        const double started = now();
        stages.start(started);
        const bool handled = QWidget::event(e);
        stages.finish(now());
        if (flushed) flushed(started);
        return handled;
    }
};

// Follows the frames of one surface from its player to the screen.
class Probe {
public:
    explicit Probe(playback::Player& player) : player_(player) {}

    // The surface's redraw request comes with every new frame of the player.
    void wrap(views::preview::PlayerSurface& surface) {
        auto inner = surface.onRedraw;
        surface.onRedraw = [this, inner] {
            if (auto f = player_.latestFrame()) {
                const long long key = frameKey(f->time);
                if (recording_ && !handed_.count(key)) handed_[key] = now();
            }
            if (inner) inner();
        };
    }
    // Painted just above the picture: which frame the paint drew.
    void painted() {
        const auto f = player_.latestFrame();
        if (f) drawn_ = frameKey(f->time);
        if (edit_) {
            edit_->blankPaint = edit_->blankPaint || !f;
            edit_->shows = edit_->shows || edit_->wanted();
        }
    }
    // An edit's picture: `wanted` tells at paint time whether the picture
    // painted is the edit's new exact frame.
    void beginEdit(std::function<bool()> wanted) {
        edit_ = Edit{};
        edit_->wanted = std::move(wanted);
    }
    bool editShown() const { return edit_ && edit_->shownAt > 0; }
    // The edit's figures: when its frame was flushed, and the paints before
    // it that showed no footage.
    std::pair<double, long long> endEdit() {
        const auto e = *edit_;
        edit_.reset();
        return {e.shownAt, e.blankPaints};
    }
    void flushed(double started) {
        if (edit_ && edit_->shownAt == 0) {
            if (edit_->blankPaint) ++edit_->blankPaints;
            if (edit_->shows) edit_->shownAt = now();
            edit_->blankPaint = edit_->shows = false;
        }
        if (!recording_) return;
        figures_.paintMs.push_back((now() - started) * 1000);
        if (!drawn_ || drawn_ == lastFlushed_) return;
        lastFlushed_ = drawn_;
        ++figures_.painted;
        if (auto it = handed_.find(*drawn_); it != handed_.end()) figures_.latencyMs.push_back((now() - it->second) * 1000);
    }
    void begin() {
        figures_ = {};
        handed_.clear();
        drawn_.reset();
        lastFlushed_.reset();
        recording_ = true;
    }
    Figures end() {
        recording_ = false;
        return figures_;
    }

private:
    struct Edit {
        std::function<bool()> wanted;
        bool blankPaint = false;  // this paint's picture had no footage
        bool shows = false;       // this paint drew the edit's frame
        long long blankPaints = 0;
        double shownAt = 0;
    };
    playback::Player& player_;
    std::optional<Edit> edit_;
    bool recording_ = false;
    Figures figures_;
    std::map<long long, double> handed_;
    std::optional<long long> drawn_, lastFlushed_;
};

class ProbeLayer : public views::preview::CanvasLayer {
public:
    explicit ProbeLayer(Probe& probe) : probe_(probe) {}
    void paint(QPainter&, const views::preview::CanvasGeometry&) override { probe_.painted(); }

private:
    Probe& probe_;
};

void seekAndSettle(playback::CompositionPlayer& player) {
    bool ready = false;
    player.seek(0, [&] { ready = true; });
    while (!ready) pump(0.01);
    pump(0.5);  // the frames ahead fill
}

// Plays `seconds` from 0; `probe` (optional) counts what reached the screen.
// The editor (when given) knows it plays, as the application's does.
Figures play(playback::CompositionPlayer& player, double seconds, Probe* probe,
             editor::EditorViewModel* editor = nullptr) {
    // The playhead goes where the player starts, as the application's seek
    // moves it: the paused pane draws the first cue before playing starts.
    if (editor) editor->clock.time.set(0);
    seekAndSettle(player);
    long long handled = 0;
    if (!probe) player.setFrameHandler([&] { ++handled; });
    // The stages cover the paints the figures cover, while playing: not the
    // paused paints of the seek to 0 above (paused, a seek into a cue makes
    // the cue's bitmaps in the paint).
    if (probe) {
        stages.clear();
        probe->begin();
    }
    const auto before = player.statistics();
    const double t0 = now(), main0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID), cpu0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    if (editor) editor->isPlaying.set(true);
    player.play();
    std::vector<long long> latePerSecond;
    std::vector<double> cpuPerSecond;
    std::vector<long> newPagesPerSecond;
    for (double played = 0; played < seconds; played += 1) {
        const long long lateBefore = player.statistics().framesLate;
        const double cpuBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const long faultsBefore = minorFaults();
        pump(std::min(1.0, seconds - played));
        latePerSecond.push_back(player.statistics().framesLate - lateBefore);
        cpuPerSecond.push_back(cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore);
        newPagesPerSecond.push_back(minorFaults() - faultsBefore);
    }
    player.pause();
    if (editor) editor->isPlaying.set(false);
    const double wall = now() - t0;
    const double mainCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - main0;
    const double processCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    const auto after = player.statistics();
    Figures f = probe ? probe->end() : Figures{};
    if (!probe) {
        player.setFrameHandler(nullptr);
        f.painted = handled;
    }
    f.wall = wall;
    f.mainCpu = mainCpu;
    f.processCpu = processCpu;
    f.shown = after.framesShown - before.framesShown;
    f.late = after.framesLate - before.framesLate;
    f.latePerSecond = std::move(latePerSecond);
    f.cpuPerSecond = std::move(cpuPerSecond);
    f.newPagesPerSecond = std::move(newPagesPerSecond);
    const auto size = composition::FrameCompositor::outputSize({1080, 1920}, player.frameMaxSide());
    f.frameWidth = size.width;
    f.frameHeight = size.height;
    return f;
}

// The ffmpeg tool drawing `seconds` of the same picture at the frame size.
bench::ToolTime ffmpegAtSize(const bench::PlaybackFiles& files, int width, int height, double seconds,
                             const fs::path& log) {
    const std::string threads = std::to_string(platform::availableCPUs());
    char t[32];
    std::snprintf(t, sizeof t, "%.3f", seconds);
    return bench::runTool({"ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-v", "info", "-benchmark", "-threads",
                           threads, "-i", files.landscape.string(), "-i", files.portrait.string(), "-i",
                           files.logo.string(), "-filter_threads", threads, "-filter_complex_threads", threads,
                           "-filter_complex", bench::playbackFiltergraph(width, height, kLength), "-t", t, "-threads",
                           threads, "-f", "null", "-"},
                          log);
}

// Edits through the editor while paused in `pane`, each timed from the edit
// to the flush that shows its new exact frame; prints the phase's line.
void editsToPicture(editor::EditorViewModel& editor, playback::CompositionPlayer& player,
                    playback::PlaybackEngine& engine, views::preview::PreviewPane& pane, Probe& probe, int edits) {
    constexpr double kPlayhead = 12;
    const auto grade = views::preview::editorGrade(editor);
    auto& surface = pane.surface();
    // The picture at the playhead as the timeline now has it: after a
    // rebuild, the new item's frame there; graded by the grade there.
    auto waitForPicture = [&](bool rebuild, int revisionBefore, const std::optional<std::string>& key) {
        return [&, rebuild, revisionBefore, key] {
            if (rebuild && engine.previewRevision.get() <= revisionBefore) return false;
            const auto f = player.latestFrame();
            return f && std::abs(f->time - kPlayhead) < 1e-6 && surface.showsLatestFrame() && surface.gradeKey() == key;
        };
    };
    auto waitUntil = [&](const std::function<bool()>& done, double seconds) {
        const double until = now() + seconds;
        // Waits in the event loop (processEvents with a time limit returns
        // at once when nothing is pending: a loop of it spun on the CPUs the
        // player needs); the edit's time is taken at its flush, not here.
        while (!done() && now() < until) pump(0.005);
        return done();
    };
    {
        // The rows just put in the editor: once their first rebuild is in
        // the player (the editor's length comes with it), the playhead
        // goes to its place.
        waitUntil([&] { return engine.previewRevision.get() > 0 && editor.duration.get() > kPlayhead; }, 60);
        editor.seek(kPlayhead);
        probe.beginEdit(waitForPicture(false, 0, grade.key(kPlayhead)));
        waitUntil([&] { return probe.editShown(); }, 60);
        probe.endEdit();
        pump(1.0);
    }
    const models::Uuid footage = editor.tracks.get()[1].clips[0].id;
    const models::Uuid segment = editor.filters.get()[0].id;
    std::vector<double> ms;
    long long blank = 0;
    int missed = 0;
    double t0 = 0;
    for (int i = 0; i < edits; ++i) {
        const int kind = i % 3;
        const int revision = engine.previewRevision.get();
        t0 = now();
        if (kind == 0) {
            const double start = editor.tracks.get()[1].clips[0].timelineStart;
            editor.moveClip(footage, start + 1.0 / 30, std::nullopt);
        } else if (kind == 1) {
            // Never the strength it has (0.8, undone back to it each time).
            editor.setFilterStrength(segment, 0.4 + 0.05 * ((i / 3) % 4));
        } else {
            editor.undo();  // the strength change
        }
        probe.beginEdit(waitForPicture(kind == 0, revision, grade.key(kPlayhead)));
        if (!waitUntil([&] { return probe.editShown(); }, 30)) ++missed;
        const auto [shownAt, blankPaints] = probe.endEdit();
        if (shownAt > 0) ms.push_back((shownAt - t0) * 1000);
        blank += blankPaints;
        pump(0.4);  // a pause between edits, as a person makes them
    }
    std::printf("edit to picture  median %.0f ms, 90th percentile %.0f ms, blank paints %lld (%zu edits)\n",
                percentile(ms, 0.5), percentile(ms, 0.9), blank, ms.size());
    if (missed) std::printf("  %d edits showed no new picture within 30 s\n", missed);
}

void printPhase(const char* what, const Figures& f, const Figures& alone) {
    std::printf("%s (frames %d x %d):\n", what, f.frameWidth, f.frameHeight);
    std::printf("  painted             %5.1f fps (%lld distinct frames painted in %.1f s; the player showed %lld)\n",
                f.fps(), f.painted, f.wall, f.shown);
    std::printf("  late frames         %lld of %lld (%.2f %%); second by second:", f.late, f.shown + f.late,
                100.0 * static_cast<double>(f.late) / static_cast<double>(std::max(1LL, f.shown + f.late)));
    for (long long n : f.latePerSecond) std::printf(" %lld", n);
    std::printf("\n  processor seconds   second by second (the whole process):");
    for (double c : f.cpuPerSecond) std::printf(" %.2f", c);
    std::printf("\n  pages touched first second by second (thousands of 4 KB pages):");
    for (long n : f.newPagesPerSecond) std::printf(" %.1f", static_cast<double>(n) / 1000);
    std::printf("\n");
    std::printf("  main thread         %5.2f ms of processor time per painted frame; each paint and flush "
                "median %.2f ms, 90th percentile %.2f ms, worst %.2f ms (%zu)\n",
                f.mainMsPerFrame(), percentile(f.paintMs, 0.5), percentile(f.paintMs, 0.9), percentile(f.paintMs, 1.0),
                f.paintMs.size());
    std::printf("  frame to paint      median %.1f ms, 90th percentile %.1f ms, worst %.1f ms (%zu frames)\n",
                percentile(f.latencyMs, 0.5), percentile(f.latencyMs, 0.9), percentile(f.latencyMs, 1.0),
                f.latencyMs.size());
    std::printf("  player alone        %5.1f fps, %lld late; main thread %.2f ms per frame\n", alone.fps(), alone.late,
                alone.mainMsPerFrame());
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "brimloft-composition-bench";
    const double seconds = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 20.0;
    const bool editsOnly = argc > 3 && std::string(argv[3]) == "edits";
    fs::create_directories(folder);

    OwnXServer xserver;
    std::string where;
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        where = "the platform QT_QPA_PLATFORM names (" + qEnvironmentVariable("QT_QPA_PLATFORM").toStdString() + ")";
    } else if (qEnvironmentVariableIsSet("DISPLAY")) {
        where = "X display " + qEnvironmentVariable("DISPLAY").toStdString();
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else if (xserver.start()) {
        where = "Xvfb on " + xserver.display() + ", started for this run";
        qputenv("DISPLAY", QByteArray::fromStdString(xserver.display()));
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        where = "offscreen (no X server: nothing is flushed to a window system)";
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    views::Style::install();
    platform::setStandardFolders({folder / "Documents", folder / "Caches"});

    const auto files = bench::playbackFiles(folder);
    const auto built = bench::playbackTimeline(files.landscape, files.portrait, files.logo, kLength);

    auto& scheduler = platform::QtScheduler::shared();
    platform::InMemorySettings settings;
    editor::EditorViewModel editor(editor::EditorEnvironment{scheduler, settings});
    editor.onHome.set(false);
    editor.edit(editor::EditorViewModel::noUndo,
                [&](editor::EditorDocument& d) { d = shownDocument(files.landscape); });
    playback::CompositionPlayer player(scheduler, playback::CompositionPlayer::Options{.audioDevice = false});
    player.replaceCurrentItem(built);

    std::printf("CPUs: %u; drawn on %s\n", platform::availableCPUs(), where.c_str());
    std::printf("load average at the start: ");
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        char text[64] = {0};
        if (std::fgets(text, sizeof text, f)) std::printf("%s", text);
        std::fclose(f);
    }

    BenchWindow window;
    window.setWindowTitle("preview_bench");
    window.resize(kWindowWidth, kWindowHeight);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, QColor(30, 30, 30));
    window.setPalette(pal);
    window.setAutoFillBackground(true);
    Probe probe(player);
    window.flushed = [&](double started) { probe.flushed(started); };
    int surfaceW = 0, surfaceH = 0;
    auto frameSize = [&](int w, int h) {
        surfaceW = w;
        surfaceH = h;
        player.setSurfaceSize(w, h);
    };

    auto* layout = new QGridLayout(&window);
    // Edits while paused, in the pane, the editor now driving the player as
    // in the application: its rows are the played timeline's, with a grade
    // over the whole of it.
    auto editPhase = [&] {
        {
            playback::PlaybackHost host = app::playbackHostFor(editor);
            playback::PlaybackEngine engine(scheduler, player, std::move(host));
            editor.installPlayer(&player);
            editor.installPlaybackService(&engine);
            layout->setContentsMargins(kMediaPanel, kToolbar, 0, kTimeline);
            auto* editPane = new views::preview::PreviewPane(editor, player, frameSize, &window);
            layout->addWidget(editPane, 0, 0);
            editPane->canvas()->addLayer(views::preview::LayerOrder::picture, std::make_unique<ProbeLayer>(probe));
            window.show();
            pump(0.5);
            editor.edit(editor::EditorViewModel::noUndo, [&](editor::EditorDocument& d) {
                d.tracks = bench::playbackRows(files.landscape, files.portrait, files.logo, kLength);
                models::FilterClip segment;
                segment.id = models::Uuid::random();
                segment.presetID = "vivid";
                segment.duration = kLength;
                segment.strength = 0.8;
                d.filters = {segment};
            });
            editsToPicture(editor, player, engine, *editPane, probe, 30);
            editor.installPlaybackService(nullptr);
            editor.installPlayer(nullptr);
            delete editPane;
            window.hide();
            engine.shutdown();
        }
    };
    if (editsOnly) {
        editPhase();
        return 0;
    }

    // In the pane, where the window puts it.
    layout->setContentsMargins(kMediaPanel, kToolbar, 0, kTimeline);
    auto* pane = new views::preview::PreviewPane(editor, player, frameSize, &window);
    layout->addWidget(pane, 0, 0);
    pane->canvas()->addLayer(views::preview::LayerOrder::picture, std::make_unique<ProbeLayer>(probe));
    probe.wrap(pane->surface());
    window.show();
    pump(0.5);
    watchStages(*pane->canvas(), namedChildren(*pane, pane->canvas()));
    stages.clear();
    const Figures inPane = play(player, seconds, &probe, &editor);
    const Stages paneStages = stages;
    const int paneW = surfaceW, paneH = surfaceH;
    std::printf("pane: %d x %d points, surface %d x %d pixels\n", pane->width(), pane->height(), paneW, paneH);
    delete pane;

    // Full screen: the picture over the whole window.
    editor.isPreviewFullscreen.set(true);
    auto* full = new views::preview::FullscreenPreview(editor, player, frameSize, &window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(full, 0, 0);
    full->canvas()->addLayer(views::preview::LayerOrder::picture, std::make_unique<ProbeLayer>(probe));
    probe.wrap(full->surface());
    full->show();
    pump(0.5);
    watchStages(*full->canvas(), namedChildren(*full, full->canvas()));
    stages.clear();
    const Figures fullScreen = play(player, seconds, &probe, &editor);
    const Stages fullStages = stages;
    const int fullW = surfaceW, fullH = surfaceH;
    delete full;
    window.hide();

    // The player alone at each of those sizes: no surface, no painting.
    player.setSurfaceSize(paneW, paneH);
    const Figures alonePane = play(player, seconds, nullptr);
    player.setSurfaceSize(fullW, fullH);
    const Figures aloneFull = play(player, seconds, nullptr);

    // The tool at the same sizes.
    const fs::path log = folder / "ffmpeg-preview.log";
    const bench::ToolTime toolPane = ffmpegAtSize(files, inPane.frameWidth, inPane.frameHeight, seconds, log);
    const bench::ToolTime toolFull = ffmpegAtSize(files, fullScreen.frameWidth, fullScreen.frameHeight, seconds, log);
    const double toolFrames = std::round(seconds * 30);

    std::printf("\n");
    printPhase("in the pane", inPane, alonePane);
    paneStages.print(inPane.paintMs.size());
    printPhase("full screen", fullScreen, aloneFull);
    fullStages.print(fullScreen.paintMs.size());

    std::printf("\nprocessor time per frame (the whole process; ffmpeg: its whole run), and ffmpeg's speed:\n");
    std::printf("%-14s %12s %12s %12s %14s %16s %16s\n", "", "painted", "player alone", "ffmpeg", "ffmpeg fps",
                "painted/alone", "painted/ffmpeg");
    auto row = [&](const char* what, const Figures& f, const Figures& alone, const bench::ToolTime& tool) {
        const double toolMs = tool.cpu * 1000 / toolFrames;
        std::printf("%-14s %9.1f ms %9.1f ms %9.1f ms %10.0f fps %15.2fx %15.2fx\n", what, f.cpuMsPerFrame(),
                    alone.cpuMsPerFrame(), toolMs, toolFrames / tool.rtime, f.cpuMsPerFrame() / alone.cpuMsPerFrame(),
                    f.cpuMsPerFrame() / toolMs);
    };
    row("in the pane", inPane, alonePane, toolPane);
    row("full screen", fullScreen, aloneFull, toolFull);
    std::printf("painted fps against the player alone: pane %.2fx, full screen %.2fx\n",
                inPane.fps() / std::max(alonePane.fps(), 1e-9), fullScreen.fps() / std::max(aloneFull.fps(), 1e-9));

    editPhase();
    std::printf("load average at the end: ");
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        char text[64] = {0};
        if (std::fgets(text, sizeof text, f)) std::printf("%s", text);
        std::fclose(f);
    }
    return 0;
}
