// A window for trying drops on the timeline by hand: a column of media
// rows that start real drags carrying the media payload, beside the
// timeline body of a small project built from generated media. A tool for
// looking at the drop preview and the auto-scroll on a real display, not a
// test.
//
//   build/bench/views/timeline_drop_source <folder>
#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <cstdio>
#include <filesystem>

#include "editor/EditorViewModel.h"
#include "media/MediaItem.h"
#include "media/Waveform.h"
#include "media/testing/Fixtures.h"
#include "platform/Settings.h"
#include "platform/VirtualScheduler.h"
#include "views/Style.h"
#include "views/Theme.h"
#include "views/Tokens.h"
#include "views/panels/media/MediaDragPayload.h"
#include "views/timeline/TimelineBody.h"

using namespace brim;
namespace fs = std::filesystem;

namespace {

// One media row: a press and a move of a few points start the drag.
class DragRow : public QLabel {
public:
    // Builds the row's text from the file name and the item's duration to one decimal, e.g. an 8 s
    // item named Interview.mp4 reads "Interview.mp4   8.0 s".
    DragRow(std::shared_ptr<media::MediaItem> item, QWidget* parent) : QLabel(parent), item_(std::move(item)) {
        setText(QString::fromStdString(item_->url().filename().string()) +
                QString::asprintf("   %.1f s", item_->duration()));
        setMinimumHeight(32);
        setContentsMargins(10, 0, 10, 0);
        // Without auto-fill the palette's Window colour set below is never painted and the row has
        // no visible background.
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, views::Tokens::white(0.05));
        setPalette(p);
    }

protected:
    // Only the press position is kept; the move handler measures the drag distance from it.
    void mousePressEvent(QMouseEvent* event) override { press_ = event->position(); }
    void mouseMoveEvent(QMouseEvent* event) override {
        // A drag starts only with the left button held and after a Manhattan distance of at least
        // 4 from the press: 3 right and 1 down starts one, 2 right and 1 down does not.
        if (!(event->buttons() & Qt::LeftButton) || (event->position() - press_).manhattanLength() < 4) return;
        // Parented to the row, so Qt deletes the drag with the row.
        auto* drag = new QDrag(this);
        drag->setMimeData(views::MediaDragPayload::makeMimeData(item_->id()));
        // The drag image is the row itself, grabbed and scaled to 24 high.
        drag->setPixmap(grab().scaledToHeight(24));
        // exec runs its own event loop until the drop ends; only a copy is offered, so CopyAction
        // comes back when the timeline accepts and anything else counts as refused.
        const Qt::DropAction result = drag->exec(Qt::CopyAction);
        std::printf("drop %s\n", result == Qt::CopyAction ? "accepted" : "refused");
        // Flushed so each result shows at once even when stdout is a pipe.
        std::fflush(stdout);
    }

private:
    // The same item the document's media list holds, so the id in the payload is one the editor
    // can resolve.
    std::shared_ptr<media::MediaItem> item_;
    QPointF press_;
};

}  // namespace

int main(int argc, char** argv) {
    // Without a folder the tool prints its usage and exits with status 2.
    if (argc < 2) {
        std::fprintf(stderr, "usage: timeline_drop_source <folder>\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setStyle("Fusion");
    QApplication::setPalette(views::Theme::darkPalette());
    views::Style::install();
    // The folder is made absolute and created, so the generated media has a place to go.
    const fs::path folder = fs::absolute(argv[1]);
    fs::create_directories(folder);

    namespace fx = media::testing;
    fx::MovieSpec movie;
    movie.width = 180, movie.height = 320, movie.frames = 240;
    movie.tone = fx::Tone{0, 8, 440, 0.5};
    const auto interview = fx::writeMovie(folder / "Interview.mp4", movie);
    // The same spec is reused with fewer frames and another tone for the b-roll.
    movie.frames = 90;
    movie.tone = fx::Tone{0, 3, 660, 0.8};
    const auto broll = fx::writeMovie(folder / "B-roll.mp4", movie);
    const auto music = fx::writeTone(folder / "Music.m4a", fx::Tone{0, 12, 220, 0.7});
    const auto poster = fx::writePng(folder / "Poster.png", 320, 568, false);

    platform::VirtualScheduler scheduler;
    platform::InMemorySettings settings;
    editor::EditorViewModel editor(editor::EditorEnvironment{scheduler, settings});
    editor.onHome.set(false);
    using models::MediaKind;
    // Length, kind and sound are given here rather than read back from the files.
    const auto item = [](const fs::path& path, MediaKind kind, double length, bool sound) {
        return std::make_shared<media::MediaItem>(path, kind, length, media::PixelSize{180, 320}, 30.0f, sound);
    };
    const std::vector<std::shared_ptr<media::MediaItem>> items{
        item(interview, MediaKind::video, 8, true), item(broll, MediaKind::video, 3, true),
        item(music, MediaKind::audio, 12, true), item(poster, MediaKind::image, 5, false)};
    // Waveform extraction may fail and yield nothing; such a file just has no cached envelope. The
    // poster has no sound and is left out.
    for (const auto& path : {interview, broll, music})
        if (auto envelope = media::Waveform::extract(path))
            editor.waveformCache[models::Url::fromFilePath(path.string())] =
                std::make_shared<const std::vector<float>>(std::move(*envelope));
    // Footage end to end, then music under it: the room a drop makes shows.
    editor.addClip(editor::MediaSource::from(*items[0]), std::nullopt, 0);
    const auto footageRow = editor.tracks.get()[0].id;
    // Each b-roll copy is 3 s long, so starting at 8, 11, 14 and 17 they follow the 8 s interview
    // end to end up to 20 s.
    for (double at : {8.0, 11.0, 14.0, 17.0}) editor.addClip(editor::MediaSource::from(*items[1]), footageRow, at);
    editor.addClip(editor::MediaSource::from(*items[2]), std::nullopt, 0);
    // The document is copied, given the media items and put back, so the ids the drag rows carry
    // name items in the document.
    auto document = editor.document();
    document.mediaItems = items;
    editor.replaceDocument(document);
    // The duration is recomputed after the document is replaced.
    editor.recomputeDuration();
    // At 60 points a second the 20 s of footage is 1200 points wide, more than the body's
    // 900-point minimum, so a drop near an edge has room to auto-scroll.
    editor.pixelsPerSecond.set(60);

    QWidget window;
    window.setWindowTitle("Timeline drops");
    auto* layout = new QHBoxLayout(&window);
    auto* column = new QVBoxLayout;
    for (const auto& i : items) column->addWidget(new DragRow(i, &window));
    column->addStretch();
    layout->addLayout(column);
    auto* body = new views::timeline::TimelineBody(editor, nullptr, &window);
    body->setMinimumSize(900, 300);
    // Stretch 1 gives the timeline body all the width the media column does not need.
    layout->addWidget(body, 1);
    window.resize(1300, 420);
    window.show();
    return app.exec();
}
