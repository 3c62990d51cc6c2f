// Painting the timeline of a large project: median and worst milliseconds
// per frame of a 1500 × 600 view, beside the same frames with only the clip
// bodies filled (the floor of any painted timeline), and their ratio.
//
//   build/bench/views/timeline_bench [frames] [folder] [case]   (taskset -c 0,1 for 2 cores)
//
// With a folder, the first and the last frame of each case are also written
// there as PNGs, so that the pictures of two builds, or of the layer on and
// off, can be compared pixel for pixel.
//
// The project is the shared large one with an image row, envelopes that
// vary, fades on half the clips, keyframes on 200, overlays on two lanes and
// two grade lanes. Cases: Fit (every clip visible), 60 and 320 points a
// second, a scroll sweep and a zoom sweep, each at pixel ratio 1 and 2; 200
// frames each. The canvas keeps its still layer, so an unchanged view costs
// a copy, a scroll the strips that came into view and a zoom a whole paint;
// the same cases follow painted afresh at every frame (the layer off), what
// a frame costs after an edit.
//
// Then the drag steps of drops and auto-scroll, each followed by the
// repaint it causes: one drop-preview step over a 400-clip row (push and
// ripple) and one auto-scroll tick of a clip move (scroll, compensation,
// repaint), beside a plain repaint with no drag (the floor), with the ratio.

// Then one drag step (the gesture's preview: hit test at the press, then per
// step snapping, pushed neighbours and the drawn offsets, and the repaint of
// the view) beside the same repaint without a drag (the floor): a clip moved
// on a 400-clip row in ripple and in push mode, and the lead trim of a
// still pulled before 0, whose world shift moves every other clip. Beside
// them, the same steps repainting through the canvas's paint event only the
// region the drag changed (the damage).

// frames each. Then the real panel (header, control column, lanes) at the
// same lane-area size, scrolled and zoomed through its own controls, each
// frame's refresh and whole-panel paint counted.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "editor/EditorViewModel.h"
#include "platform/Settings.h"
#include "platform/VirtualScheduler.h"
#include "support/BigProject.h"
#include "views/Theme.h"
#include "views/Tokens.h"
#include "media/MediaItem.h"
#include "views/timeline/TimelineAutoScroll.h"
#include "views/timeline/TimelineCanvas.h"
#include "views/timeline/TimelineDrops.h"
#include "views/timeline/TimelineHitTest.h"

#include "views/timeline/TimelineHitTest.h"
#include "views/timeline/TimelineInteraction.h"

#include "platform/UserInterface.h"
#include "views/timeline/TimelineCanvas.h"
#include "views/timeline/TimelinePanel.h"

using namespace brim;
using views::timeline::TimelineCanvas;
using views::timeline::TimelineDrag;
using views::timeline::TimelineGeometry;
using views::timeline::TimelineInteraction;

namespace {

int frames = 200;  // per case; the first argument changes it
QString pictures;  // where to write each case's first frame; empty for none

void keepPicture(const QImage& image, const QString& name) {
    if (pictures.isEmpty()) return;
    QString file = name;
    for (QChar& c : file)
        if (!c.isLetterOrNumber()) c = u'-';
    image.save(pictures + u'/' + file + QStringLiteral(".png"));
}
constexpr int viewWidth = 1500, viewHeight = 600;

editor::EditorDocument benchProject() {
    auto d = benchsupport::bigProject();
    // Envelopes that vary: a different curve per source.
    std::vector<std::shared_ptr<const std::vector<float>>> envelopes;
    for (int source = 0; source < 50; ++source) {
        std::vector<float> peaks(20000);
        for (std::size_t i = 0; i < peaks.size(); ++i)
            peaks[i] = static_cast<float>(0.5 + 0.45 * std::sin(i * (0.001 + source * 0.0003)) *
                                                   std::sin(i * 0.05 + source));
        envelopes.push_back(std::make_shared<const std::vector<float>>(std::move(peaks)));
    }
    int index = 0, keyed = 0;
    for (auto& row : d.tracks)
        for (auto& clip : row.clips) {
            clip.waveform = envelopes[static_cast<std::size_t>(index % 50)];
            if (index % 2 == 0) clip.fadeIn = 0.4, clip.fadeOut = 0.3;
            if (row.kind == models::TrackKind::video && keyed < 200 && index % 3 == 0) {
                models::TransformKeyframe a, b;
                a.time = 0.2, b.time = 1.5;
                clip.keyframes = {a, b};
                ++keyed;
            }
            ++index;
        }
    models::Track images;
    images.kind = models::TrackKind::video;
    images.name = "Images";
    for (int c = 0; c < 200; ++c) {
        models::Clip still;
        still.sourceURL = models::Url::fromFilePath("/home/maria/Pictures/still" + std::to_string(c) + ".png");
        still.name = "still" + std::to_string(c) + ".png";
        still.isImage = true;
        still.hasAudio = false;
        still.timelineStart = c * 4.0;
        still.duration = 3;
        still.sourceDuration = 86400;
        still.fadeIn = 0.5;
        images.clips.push_back(std::move(still));
    }
    d.tracks.insert(d.tracks.begin(), std::move(images));
    int i = 0;
    for (auto& overlay : d.textOverlays) overlay.lane = i++ % 2;
    i = 0;
    for (auto& segment : d.filters) segment.lane = i++ % 2;
    return d;
}

// Processor time of this thread: on a shared, busy machine the wall clock
// mostly measures the other processes.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

struct Figures {
    double median = 0, worst = 0;
};

Figures measure(const std::function<void(int frame, QPainter&)>& paint, qreal ratio, const QString& name = {}) {
    QImage image(static_cast<int>(viewWidth * ratio), static_cast<int>(viewHeight * ratio),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    std::vector<double> times;
    for (int f = 0; f < frames; ++f) {
        const double start = threadSeconds();
        QPainter painter(&image);
        painter.fillRect(QRectF(0, 0, viewWidth, viewHeight), views::Theme::surface());
        paint(f, painter);
        painter.end();
        times.push_back((threadSeconds() - start) * 1000);
        if (!name.isEmpty() && f == 0) keepPicture(image, name);
        if (!name.isEmpty() && f == frames - 1) keepPicture(image, name + QStringLiteral(" last"));
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

// A scroll position standing in for the body's scroll bars.
class BenchPort final : public views::timeline::ScrollPort {
public:
    QPointF at;
    QSizeF document{1e6, viewHeight};
    QRectF visibleRect() const override { return {at, QSizeF(viewWidth, viewHeight)}; }
    QSizeF documentSize() const override { return document; }
    QPointF scrollTo(QPointF to) override { return at = to; }
};

void dragSteps(editor::EditorViewModel& editor, TimelineDrag& drag, TimelineCanvas& canvas) {
    using namespace views::timeline;
    auto document = editor.document();
    const auto item = std::make_shared<media::MediaItem>("/home/maria/Movies/drop.mov", models::MediaKind::video, 4.0,
                                                         media::PixelSize{1080, 1920}, 30.0f, true);
    document.mediaItems.push_back(item);
    editor.replaceDocument(document);
    editor.pixelsPerSecond.set(60);
    TimelineDrops drops(editor, drag);
    BenchPort port;
    TimelineAutoScroll scroll(port, drag, &editor);
    std::optional<AutoScrollGesture> gesture;
    scroll.setGestureSource([&] { return gesture; });
    // The second footage row: 400 clips (the first is the image row).
    const auto g = TimelineGeometry::of(editor, viewWidth);
    const double rowY = g.row(2).top + 10;
    // Switching ripple on re-lays the rows: the moved clip is looked up again.
    const auto movedID = editor.tracks.get()[2].clips[200].id;

    const auto paint = [&](QPainter& p) {
        p.translate(-port.at);
        canvas.paintContent(p, QRectF(port.at, QSizeF(viewWidth, viewHeight)), viewHeight);
    };
    struct Case {
        const char* name;
        std::function<void(int)> step;
    };
    const std::vector<Case> cases{
        {"plain repaint (floor)", [&](int f) { port.at = {12000.0 + f * 3, 0}; }},
        {"drop preview, push", [&](int f) {
             if (editor.rippleEnabled.get()) editor.rippleEnabled.set(false);  // set once, as a user does
             port.at = {12000, 0};
             drops.hover(item->id(), {12200.0 + f * 7, rowY}, TimelineGeometry::of(editor, viewWidth));
         }},
        {"drop preview, ripple", [&](int f) {
             if (!editor.rippleEnabled.get()) editor.rippleEnabled.set(true);
             port.at = {12000, 0};
             drops.hover(item->id(), {12200.0 + f * 7, rowY}, TimelineGeometry::of(editor, viewWidth));
         }},
        {"auto-scroll tick, move", [&](int f) {
             if (f == 0) {
                 drops.cleanUp();
                 port.at = {clip(&editor, movedID)->timelineStart * 60 - 700, 0};
                 gesture = AutoScrollGesture{TLMode::move, movedID, false};
                 drag.mode = TLMode::move;
                 drag.clipID = movedID;
                 drag.movingIDs = {movedID};
             }
             scroll.update(port.at + QPointF(viewWidth - 5, rowY));
             scroll.step();
         }},
    };
    std::printf("\ndrag steps, %d × %d at 60 pps, %d frames each (ms of processor time per step and repaint)\n",
                viewWidth, viewHeight, frames);
    std::printf("%-24s %10s %10s %7s\n", "case", "median", "worst", "ratio");
    double floor = 0;
    for (const auto& c : cases) {
        const auto figures = measure(
            [&](int f, QPainter& p) {
                c.step(f);
                paint(p);
            },
            1.0, QLatin1String(c.name));
        if (floor == 0) floor = figures.median;
        std::printf("%-24s %10.2f %10.2f %6.1f×\n", c.name, figures.median, figures.worst,
                    floor > 0 ? figures.median / floor : 0.0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc > 1) frames = std::max(2, std::atoi(argv[1]));
    if (argc > 2) pictures = QString::fromLocal8Bit(argv[2]);
    // A third argument keeps only the view cases whose name holds it, painted
    // afresh (for a profiler): "-" as the folder writes no pictures.
    if (pictures == QLatin1String("-")) pictures.clear();
    const QString only = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    platform::VirtualScheduler scheduler;
    platform::InMemorySettings settings;
    editor::EditorViewModel editor(editor::EditorEnvironment{scheduler, settings});
    editor.replaceDocument(benchProject());
    TimelineDrag drag;
    TimelineCanvas canvas(editor, drag, nullptr);
    canvas.resize(viewWidth, viewHeight);
    canvas.setSpringEnabled(false);
    const double fit = TimelineGeometry::of(editor, viewWidth).fit();

    struct Case {
        const char* name;
        std::function<void(int, double&, QPointF&)> view;  // frame → zoom and scroll
    };
    const std::vector<Case> cases{
        {"fit", [&](int, double& pps, QPointF& at) { pps = fit, at = {0, 0}; }},
        {"60 pps", [](int, double& pps, QPointF& at) { pps = 60, at = {12000, 0}; }},
        {"320 pps", [](int, double& pps, QPointF& at) { pps = 320, at = {64000, 0}; }},
        {"scroll sweep, 60 pps", [](int f, double& pps, QPointF& at) { pps = 60, at = {f * 211.0, (f % 7) * 20.0}; }},
        {"zoom sweep", [&](int f, double& pps, QPointF& at) {
             pps = fit * std::pow(320 / fit, f / double(frames - 1)), at = {pps * 200, 0};
         }},
    };

    std::printf("timeline paint, %d × %d, %d frames per case (ms of processor time per frame)\n", viewWidth, viewHeight, frames);
    std::printf("%-24s %5s %10s %10s %12s %12s %7s\n", "case", "ratio", "median", "worst", "bodies med", "bodies worst",
                "ratio");
    for (const auto& c : cases)
        for (const qreal ratio : {1.0, 2.0}) {
            if (!only.isEmpty()) break;
            const auto full = measure(
                [&](int f, QPainter& p) {
                    double pps = 60;
                    QPointF at;
                    c.view(f, pps, at);
                    // The zoom is set when it changes, as the panel does.
                    if (editor.pixelsPerSecond.get() != pps) editor.pixelsPerSecond.set(pps);
                    p.translate(-at);
                    canvas.paintContent(p, QRectF(at, QSizeF(viewWidth, viewHeight)), viewHeight);
                },
                ratio, QStringLiteral("%1 x%2").arg(QLatin1String(c.name)).arg(ratio));
            // The floor: only the clip bodies, filled as rounded rectangles.
            const auto floor = measure(
                [&](int f, QPainter& p) {
                    double pps = 60;
                    QPointF at;
                    c.view(f, pps, at);
                    editor.pixelsPerSecond.set(pps);
                    p.translate(-at);
                    p.setRenderHint(QPainter::Antialiasing, true);
                    const auto g = TimelineGeometry::of(editor, viewWidth);
                    const QRectF visible(at, QSizeF(viewWidth, viewHeight));
                    for (int k = 0; k < g.rowCount(); ++k) {
                        const auto band = g.row(k);
                        if (band.bottom() < visible.top() || band.top > visible.bottom()) continue;
                        for (const auto& clip : editor.tracks.get()[static_cast<std::size_t>(k)].clips) {
                            const QRectF r(clip.timelineStart * pps, band.top, std::max(clip.duration * pps, 6.0),
                                           band.height);
                            if (r.right() < visible.left() || r.left() > visible.right()) continue;
                            QPainterPath path;
                            path.addRoundedRect(r, 5, 5);
                            p.fillPath(path, views::Tokens::Timeline::footageClip());
                        }
                    }
                },
                ratio);
            std::printf("%-24s %5.0f %10.2f %10.2f %12.2f %12.2f %6.1f×\n", c.name, ratio, full.median, full.worst,
                        floor.median, floor.worst, floor.median > 0 ? full.median / floor.median : 0.0);
        }
    // The same views painted afresh at every frame, the still layer off:
    // what a frame costs after an edit, a new zoom or a change of live clips.
    std::printf("\npainted afresh at every frame (the still layer off)\n");
    std::printf("%-24s %5s %10s %10s\n", "case", "ratio", "median", "worst");
    canvas.setLayerEnabled(false);
    for (std::size_t i = 0; i < cases.size(); ++i)
        for (const qreal ratio : {1.0, 2.0}) {
            if (!only.isEmpty() && !QString::fromLatin1(cases[i].name).contains(only)) continue;
            canvas.setStampsEnabled(true);  // each case starts with no shape pictures kept
            const auto figures = measure(
                [&](int f, QPainter& p) {
                    double pps = 60;
                    QPointF at;
                    cases[i].view(f, pps, at);
                    if (editor.pixelsPerSecond.get() != pps) editor.pixelsPerSecond.set(pps);
                    p.translate(-at);
                    canvas.paintContent(p, QRectF(at, QSizeF(viewWidth, viewHeight)), viewHeight);
                },
                ratio, QStringLiteral("afresh %1 x%2").arg(QLatin1String(cases[i].name)).arg(ratio));
            std::printf("%-24s %5.0f %10.2f %10.2f\n", cases[i].name, ratio, figures.median, figures.worst);
        }
    // Fit with no shape picture kept from the frame before (the first paint
    // after a zoom to Fit), and with the pictures off (every shape filled).
    if (only.isEmpty() || QStringLiteral("fit").contains(only))
        for (const bool kept : {false, true})
            for (const qreal ratio : {1.0, 2.0}) {
                canvas.setStampsEnabled(!kept);
                const auto figures = measure(
                    [&](int, QPainter& p) {
                        if (editor.pixelsPerSecond.get() != fit) editor.pixelsPerSecond.set(fit);
                        if (!kept) canvas.setStampsEnabled(true);
                        canvas.paintContent(p, QRectF(0, 0, viewWidth, viewHeight), viewHeight);
                    },
                    ratio);
                std::printf("%-24s %5.0f %10.2f %10.2f\n", kept ? "fit, shapes filled" : "fit, no pictures kept",
                            ratio, figures.median, figures.worst);
            }
    canvas.setStampsEnabled(true);
    canvas.setLayerEnabled(true);
    if (!only.isEmpty()) return 0;
    dragSteps(editor, drag, canvas);


    // ---- Drag steps at 60 pps, on the clip or still under `press`.
    editor.pixelsPerSecond.set(60);
    TimelineInteraction gestures(editor, drag);
    const auto g = TimelineGeometry::of(editor, viewWidth);
    struct DragCase {
        const char* name;
        bool ripple;
        QPointF press;            // content point
        double first, step;       // the pointer's offsets: first + (f % 40) × step
    };
    const double rowMiddle = g.row(1).top + 45;  // the first 400-clip footage row, under its volume line
    const std::vector<DragCase> drags{
        {"move, ripple", true, {401 * 60.0, rowMiddle}, -140, 7},
        {"move, push", false, {401 * 60.0, rowMiddle}, -140, 7},
        {"still lead trim before 0", false, {2, g.row(0).top + 33}, -30, -7},
    };
    std::printf("\ndrag step at 60 pps, %d steps per case (ms of processor time per step)\n", frames);
    std::printf("(damage: the step with the repaint the canvas asks for, only the region the drag changed)\n");
    std::printf("%-26s %10s %10s %12s %12s %7s %11s %12s\n", "case", "median", "worst", "paint med", "paint worst",
                "ratio", "damage med", "damage worst");
    for (const auto& c : drags) {
        editor.rippleEnabled.set(c.ripple);
        const QRectF visible(QPointF(std::max(c.press.x() - viewWidth / 2, 0.0), 0), QSizeF(viewWidth, viewHeight));
        const auto paint = [&](QPainter& p) {
            p.translate(-visible.topLeft());
            canvas.paintContent(p, visible, viewHeight);
        };
        gestures.press(c.press, Qt::NoModifier);
        const auto step = measure(
            [&](int f, QPainter& p) {
                views::timeline::hit(c.press, TimelineGeometry::of(editor, viewWidth), &editor);
                gestures.drag(c.press + QPointF(c.first + (f % 40) * c.step, f % 3), Qt::NoModifier);
                paint(p);
            },
            1.0, QStringLiteral("step ") + QLatin1String(c.name));
        if (drag.mode == views::timeline::TLMode::none) std::printf("  (no preview: the press missed)\n");
        gestures.cancel();
        const auto floor = measure([&](int, QPainter& p) { paint(p); }, 1.0);
        // The same steps, each repainting through the canvas's own paint
        // event only the region it asked for.
        canvas.setScroll(visible.topLeft());
        gestures.press(c.press, Qt::NoModifier);
        const auto damaged = measure(
            [&](int f, QPainter& p) {
                views::timeline::hit(c.press, TimelineGeometry::of(editor, viewWidth), &editor);
                gestures.drag(c.press + QPointF(c.first + (f % 40) * c.step, f % 3), Qt::NoModifier);
                const auto& damage = canvas.lastDragDamage();
                canvas.render(&p, QPoint(), damage ? *damage : QRegion(canvas.rect()), {});
            },
            1.0);
        gestures.cancel();
        canvas.setScroll({});
        std::printf("%-26s %10.2f %10.2f %12.2f %12.2f %6.1f× %11.2f %12.2f\n", c.name, step.median, step.worst,
                    floor.median, floor.worst, floor.median > 0 ? step.median / floor.median : 0.0, damaged.median,
                    damaged.worst);
    }


    // Through the real panel: the zoom and scroll as the user sets them,
    // the headers' refresh and the whole panel's paint in each frame.
    platform::ScriptedUserInterface alerts;
    views::timeline::TimelinePanel panel(editor, nullptr, alerts);
    panel.column()->setSpringEnabled(false);
    panel.body()->canvas()->setSpringEnabled(false);
    panel.resize(viewWidth + views::timeline::ControlColumn::columnWidth, viewHeight + 40);
    panel.show();
    QApplication::processEvents();
    const double panelFit = panel.body()->canvas()->geometry().fit();
    const std::vector<Case> panelCases{
        {"panel scroll, 60 pps", [](int f, double& pps, QPointF& at) { pps = 60, at = {f * 211.0, (f % 7) * 20.0}; }},
        {"panel zoom sweep", [&](int f, double& pps, QPointF& at) {
             pps = panelFit * std::pow(320 / panelFit, f / double(frames - 1)), at = {pps * 200, 0};
         }},
    };
    for (const auto& c : panelCases)
        for (const qreal ratio : {1.0, 2.0}) {
            QImage image(static_cast<int>(panel.width() * ratio), static_cast<int>(panel.height() * ratio),
                         QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            std::vector<double> times;
            for (int f = 0; f < frames; ++f) {
                double pps = 60;
                QPointF at;
                c.view(f, pps, at);
                const double start = threadSeconds();
                panel.body()->zoomAround(pps, at.x() / pps, 0);
                panel.body()->verticalScrollBar()->setValue(static_cast<int>(at.y()));
                QApplication::processEvents();
                panel.render(&image);
                times.push_back((threadSeconds() - start) * 1000);
            }
            std::sort(times.begin(), times.end());
            std::printf("%-24s %5.0f %10.2f %10.2f\n", c.name, ratio, times[times.size() / 2], times.back());
        }
    return 0;
}
