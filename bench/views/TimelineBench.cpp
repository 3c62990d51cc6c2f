// Painting the timeline of a large project: median and worst milliseconds
// per frame of a 1500 × 600 view, beside the same frames with only the clip
// bodies filled (the floor of any painted timeline), and their ratio.
//
//   build/bench/views/timeline_bench [frames]   (taskset -c 0,1 for 2 cores)
//
// The project is the shared large one with an image row, envelopes that
// vary, fades on half the clips, keyframes on 200, overlays on two lanes and
// two grade lanes. Cases: Fit (every clip visible), 60 and 320 points a
// second, a scroll sweep and a zoom sweep, each at pixel ratio 1 and 2; 200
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
#include "platform/UserInterface.h"
#include "views/timeline/TimelineCanvas.h"
#include "views/timeline/TimelinePanel.h"

using namespace brim;
using views::timeline::TimelineCanvas;
using views::timeline::TimelineDrag;
using views::timeline::TimelineGeometry;

namespace {

int frames = 200;  // per case; the first argument changes it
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

Figures measure(const std::function<void(int frame, QPainter&)>& paint, qreal ratio) {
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
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc > 1) frames = std::max(2, std::atoi(argv[1]));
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
            const auto full = measure(
                [&](int f, QPainter& p) {
                    double pps = 60;
                    QPointF at;
                    c.view(f, pps, at);
                    editor.pixelsPerSecond.set(pps);
                    p.translate(-at);
                    canvas.paintContent(p, QRectF(at, QSizeF(viewWidth, viewHeight)), viewHeight);
                },
                ratio);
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
