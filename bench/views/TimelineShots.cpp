// The timeline's picture fixture: generated media and a project built from
// them through the editor's operations, with every kind of lane and row
// (keyframes, fades, badges, an image row, real waveforms, muted and hidden
// rows, captions, text and grade lanes, a selection), written as a project
// document to open with "--open"; and offscreen renders of its timeline at
// Fit, 60 and 320 points a second and with drag previews set, and of the
// whole panel.
//
//   build/bench/views/timeline_shots <folder> [render-folder]
#include <QApplication>
#include <QImage>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "editor/EditorViewModel.h"
#include "media/Waveform.h"
#include "media/testing/Fixtures.h"
#include "models/ProjectFile.h"
#include "platform/Settings.h"
#include "platform/VirtualScheduler.h"
#include "views/Theme.h"
#include "platform/UserInterface.h"
#include "views/Style.h"
#include "views/timeline/TimelineBody.h"
#include "views/timeline/TimelinePanel.h"

using namespace brim;
namespace fs = std::filesystem;
using views::timeline::TimelineBody;
using views::timeline::TLMode;

namespace {

// Paths of the generated media, as the fixture writers return them.
struct Media {
    fs::path interview, broll, music, voice, poster;
};

// One movie spec serves both movies: the b-roll changes only the frame count and the tone.
Media writeMedia(const fs::path& folder) {
    namespace fx = media::testing;
    Media m;
    fx::MovieSpec movie;
    movie.width = 180, movie.height = 320, movie.frames = 300;
    movie.tone = fx::Tone{0, 10, 440, 0.45};
    m.interview = fx::writeMovie(folder / "Interview.mp4", movie);
    movie.frames = 180;
    movie.tone = fx::Tone{0, 6, 660, 0.8};
    m.broll = fx::writeMovie(folder / "B-roll.mp4", movie);
    m.music = fx::writeTone(folder / "Music.m4a", fx::Tone{0, 14, 220, 0.7});
    m.voice = fx::writeTone(folder / "Voice-over.m4a", fx::Tone{0, 7, 330, 0.3});
    m.poster = fx::writePng(folder / "Poster.png", 320, 568, false);
    return m;
}

// The length and sound flag are taken as given, not read from the file.
editor::MediaSource source(const fs::path& path, models::MediaKind kind, double length, bool sound) {
    return {models::Url::fromFilePath(path.string()), kind, length, sound};
}

// Depends on addClip leaving the new clip selected; the optional is dereferenced without a check,
// so it is only called straight after an add.
models::Uuid lastSelected(editor::EditorViewModel& e) { return *e.selectedClipID.get(); }

void build(editor::EditorViewModel& e, const Media& m) {
    using models::MediaKind;
    e.addClip(source(m.interview, MediaKind::video, 10, true), std::nullopt, 0);
    const auto interview = lastSelected(e);
    const auto footageRow = e.tracks.get()[0].id;
    // Placed on the interview's row; the speed change to 2 follows so the row holds a sped-up
    // clip.
    e.addClip(source(m.broll, MediaKind::video, 6, true), footageRow, 10);
    const auto broll = lastSelected(e);
    e.setClipSpeed(broll, 2);
    // A second b-roll copy on the same row, slowed to half speed.
    e.addClip(source(m.broll, MediaKind::video, 6, true), footageRow, 14);
    const auto slow = lastSelected(e);
    e.setClipSpeed(slow, 0.5);
    e.addClip(source(m.poster, MediaKind::image, 5, false), std::nullopt, 2);
    const auto poster = lastSelected(e);
    e.setClipFade(poster, 1, 1);
    e.addClip(source(m.music, MediaKind::audio, 14, true), std::nullopt, 0);
    const auto music = lastSelected(e);
    e.setClipFade(music, 1.5, 2.5);
    e.setClipVolume(music, 1.4f);
    e.addClip(source(m.voice, MediaKind::audio, 7, true), std::nullopt, 15);
    const auto voice = lastSelected(e);
    // The voice-over moves to a row of its own, so muting that row below touches no other clip.
    e.moveClipToNewRow(voice, 4, std::nullopt);
    e.setClipVolume(voice, 0.5f);

    // Keyframes on the interview, the second one selected.
    e.seek(1.5);
    e.addKeyframeAtPlayhead(interview);
    e.seek(6);
    e.addKeyframeAtPlayhead(interview);
    // The interview and the music move together.
    e.selectedClipIDs.set({interview, music});
    e.groupSelection();

    // Mute the voice-over's row; hide the poster's.
    for (const auto& row : e.tracks.get()) {
        for (const auto& c : row.clips) {
            if (c.id == voice) e.toggleTrackMute(row.id);
            if (c.id == poster) e.toggleTrackVisible(row.id);
        }
    }

    // Text on two lanes, one locked; two grade lanes; captions.
    const auto title = e.addTextOverlay(0.5, "Big summer sale");
    e.addTextOverlay(2, "Fresh drops\nevery Friday");
    e.addTextOverlay(9, "   ");
    if (title) e.withTextOverlay(*title, "", [](models::TextOverlay& o) { o.locked = true; });
    e.addFilter("golden", 1);
    e.addFilter("mono", 0.6);
    // The trims apply to whichever filter is selected after both adds, moving its leading edge by
    // 6 and its trailing edge by -4.
    if (const auto id = e.selectedFilterID.get()) {
        e.trimFilter(*id, editor::EditorViewModel::Edge::leading, 6, 0);
        e.trimFilter(*id, editor::EditorViewModel::Edge::trailing, -4, 0);
    }
    e.edit("", [](editor::EditorDocument& d) {
        const char* lines[] = {"Welcome back to the channel", "today we test the new case", "it survives a drop",
                               "from two metres", "link in the description"};
        for (int i = 0; i < 5; ++i) {
            models::Caption cue;
            // Cues start at 0.4, 2.7, 5.0, 7.3 and 9.6 s and each lasts 2 s, leaving 0.3 s between
            // cues.
            cue.start = 0.4 + i * 2.3;
            cue.end = cue.start + 2.0;
            cue.textOverride = lines[i];
            d.captions.push_back(cue);
        }
    });
    // Recomputed once all clips, overlays, filters and captions are in place.
    e.recomputeDuration();
    e.selectedTextIDs.set({});
    // The b-roll becomes the current clip before its keyframe selection; the clip set is written
    // last, so both clips end selected whatever selectKeyframe did to it.
    e.selectedClipIDs.set({broll});
    e.selectedClipID.set(broll);
    e.selectKeyframe(interview, e.clip(interview)->keyframes.back().id);
    e.selectedClipIDs.set({broll, interview});
    e.seek(4.2);
}

void render(editor::EditorViewModel& e, const Media& m, const fs::path& out) {
    // The envelopes the application would extract on opening.
    for (const auto& path : {m.interview, m.broll, m.music, m.voice})
        if (auto envelope = media::Waveform::extract(path))
            e.waveformCache[models::Url::fromFilePath(path.string())] =
                std::make_shared<const std::vector<float>>(std::move(*envelope));
    // The canvas spring is turned off before any shot, so what is grabbed is the settled state.
    TimelineBody body(e, nullptr);
    body.resize(1400, 430);
    body.canvas()->setSpringEnabled(false);
    body.show();
    auto& drag = body.drag();
    // Each shot clears the previous preview (dropX separately), sets the scale only when pps is
    // positive, applies its own drag fields, publishes them, runs two event passes and updates the
    // scroll ranges before grabbing the body to name.png and printing the path.
    const auto shot = [&](const char* name, double pps, const std::function<void()>& set) {
        drag.clear();
        drag.dropX.reset();
        if (pps > 0) e.pixelsPerSecond.set(pps);
        set();
        drag.publish();
        QApplication::processEvents();
        QApplication::processEvents();
        body.updateScrollRanges();
        const auto file = out / (std::string(name) + ".png");
        body.grab().save(QString::fromStdString(file.string()));
        std::printf("%s\n", file.c_str());
    };
    const auto g = body.canvas()->geometry();
    // The fit scale comes from the canvas geometry, taken before any shot changes the scale.
    shot("fit", g.fit(), [] {});
    shot("pps60", 60, [] {});
    shot("pps320", 320, [] {});
    const auto& rows = e.tracks.get();
    // The row of the interview and its two b-roll clips.
    std::size_t footageRow = 0;
    // The footage row is the row holding exactly three clips; with several matches the last one
    // wins, and with none the first row is used.
    for (std::size_t k = 0; k < rows.size(); ++k)
        if (rows[k].clips.size() == 3) footageRow = k;
    const auto& footage = rows[footageRow].clips;
    // A move preview: the middle clip is dragged 150 right and 4 down while the next clip is
    // pushed 120. At 60 points a second, a clip ending at 13 s gives a liveMaxX of 13 * 60 + 150 =
    // 930.
    shot("move-pushing", 60, [&] {
        drag.mode = TLMode::move;
        drag.clipID = footage[1].id;
        drag.movingIDs = {footage[1].id};
        drag.dx = 150, drag.dy = 4;
        drag.shiftX = {{footage[2].id, 120}};
        drag.liveMaxX = (footage[1].end()) * 60 + 150;
    });
    // A lead trim of 90 with the snap line at the same x, so the snap indicator is drawn where the
    // edge stops.
    shot("lead-trim-snap", 60, [&] {
        drag.mode = TLMode::trimLead;
        drag.clipID = footage[0].id;
        drag.dx = 90;
        drag.snapX = 90;
    });
    // A drop ghost 240 wide at x 300 at the top of a new row, with a marquee over the rows in the
    // same shot.
    shot("drop-ghost-marquee", 60, [&] {
        const auto geo = body.canvas()->geometry();
        drag.dropX = 300, drag.dropWidth = 240;
        drag.dropTop = geo.newRowTop(), drag.dropHeight = 66;
        drag.marqueeRect = QRectF(640, geo.rowsTop() + 10, 260, 130);
    });
    // The first audio clip found is kept, since the check on clipID stops later matches; it shows
    // a live volume of 2.5.
    shot("volume-drag", 60, [&] {
        for (const auto& row : rows)
            for (const auto& c : row.clips)
                if (c.kind == models::TrackKind::audio && !drag.clipID) drag.clipID = c.id;
        drag.mode = TLMode::volume;
        drag.volumeLive = 2.5f;
    });

    // The whole panel in the application's style: the header with the
    // selection's read-out and actions, the control column beside the lanes.
    drag.clear();
    drag.publish();
    // The application style is installed only here, so the body shots above are drawn without it.
    views::Style::install();
    platform::ScriptedUserInterface alerts;
    views::timeline::TimelinePanel panel(e, nullptr, alerts);
    panel.resize(1560, 480);
    panel.column()->setSpringEnabled(false);
    panel.body()->canvas()->setSpringEnabled(false);
    panel.show();
    // The scale is set after the panel is shown, and two event passes let it lay out before the
    // grab.
    e.pixelsPerSecond.set(60);
    QApplication::processEvents();
    QApplication::processEvents();
    const auto file = out / "panel.png";
    panel.grab().save(QString::fromStdString(file.string()));
    std::printf("%s\n", file.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: timeline_shots <folder> [render-folder]\n");
        return 2;
    }
    // Set before QApplication is constructed, so everything renders without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setPalette(views::Theme::darkPalette());
    const fs::path folder = fs::absolute(argv[1]);
    fs::create_directories(folder);
    const Media media = writeMedia(folder);
    platform::VirtualScheduler scheduler;
    platform::InMemorySettings settings;
    editor::EditorViewModel editor(editor::EditorEnvironment{scheduler, settings});
    editor.onHome.set(false);
    build(editor, media);
    const fs::path project = folder / "Timeline Fixture.brimloft";
    // The project document is written before any rendering, so it exists even when no render
    // folder is given.
    std::ofstream(project) << models::ProjectStore::encode(editor.projectFile());
    std::printf("%s\n", project.c_str());
    // Renders are made only when a second folder is given; it is created first.
    if (argc > 2) {
        fs::create_directories(argv[2]);
        render(editor, media, fs::absolute(argv[2]));
    }
    return 0;
}
