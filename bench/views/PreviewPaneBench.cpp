// Painting the preview canvas with captions: milliseconds of processor time
// per frame of a 540 × 960 canvas stepping the playhead at 30 fps through a
// long captioned project, in each reveal mode, beside the same frames with
// captions hidden (the canvas alone). Text bitmaps are made once per cue as
// the playhead reaches it, so the first frame of each cue costs more than
// the others: the worst frame shows it.
//
//   build/bench/views/preview_pane_bench [frames]   (taskset -c 0,1 for 2 cores)
#include <QApplication>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "editor/EditorViewModel.h"
#include "platform/Settings.h"
#include "platform/VirtualScheduler.h"
#include "render/AppFont.h"
#include "views/Theme.h"
#include "views/preview/CaptionLayer.h"
#include "views/preview/PreviewCanvas.h"

using namespace brim;

namespace {

int frames = 900;  // 30 s at 30 fps; the first argument changes it

editor::EditorDocument captionedProject(int cues) {
    editor::EditorDocument d;
    models::Track row;
    row.kind = models::TrackKind::video;
    models::Clip clip;
    clip.sourceURL = models::Url::fromFilePath("/media/talk.mov");
    clip.duration = cues * 2.0;
    clip.sourceDuration = clip.duration;
    row.clips = {clip};
    d.tracks = {row};
    const char* words[] = {"this", "is", "how", "captions", "look", "tonight"};
    for (int i = 0; i < cues; ++i) {
        models::Caption cue;
        cue.start = i * 2.0;
        cue.end = cue.start + 1.9;
        for (int w = 0; w < 4; ++w) {
            models::CaptionWord word;
            word.text = words[(i + w) % 6];
            word.start = cue.start + w * 0.45;
            word.end = word.start + 0.4;
            cue.words.push_back(word);
        }
        d.captions.push_back(cue);
    }
    return d;
}

struct Figures {
    double median = 0, p95 = 0, worst = 0;
};

Figures run(editor::EditorViewModel& editor, views::preview::PreviewCanvas& canvas) {
    QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
        editor.clock.time.set(i / 30.0);
        const std::clock_t start = std::clock();
        canvas.render(&image);
        ms.push_back(1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back()};
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setPalette(views::Theme::darkPalette());
    render::AppFont::registerBundled();
    if (argc > 1) frames = std::max(1, std::atoi(argv[1]));

    platform::VirtualScheduler scheduler;
    platform::InMemorySettings settings;
    editor::EditorViewModel editor{editor::EditorEnvironment{scheduler, settings}};
    editor.onHome.set(false);
    editor.edit(editor::EditorViewModel::noUndo, [](editor::EditorDocument& d) { d = captionedProject(600); });

    views::preview::PreviewCanvas canvas;
    canvas.resize(540 + 48, 960 + 48);
    canvas.addLayer(views::preview::LayerOrder::captions,
                    std::make_unique<views::preview::CaptionLayer>(editor, &canvas));

    std::printf("preview canvas 540 x 960, 600 cues of 4 words, %d frames at 30 fps (processor ms per frame)\n",
                frames);
    for (auto reveal : {models::CaptionReveal::karaoke, models::CaptionReveal::linePop, models::CaptionReveal::perWord}) {
        models::CaptionStyle style = editor.style.get();
        style.reveal = reveal;
        editor.setCaptionStyle(style);
        QApplication::processEvents();
        const Figures f = run(editor, canvas);
        std::printf("  %-8s median %6.2f  p95 %6.2f  worst %6.2f\n", std::string(models::rawValue(reveal)).c_str(),
                    f.median, f.p95, f.worst);
    }
    editor.setCaptionsVisible(false);
    QApplication::processEvents();
    const Figures hidden = run(editor, canvas);
    std::printf("  %-8s median %6.2f  p95 %6.2f  worst %6.2f\n", "hidden", hidden.median, hidden.p95, hidden.worst);
    return 0;
}
