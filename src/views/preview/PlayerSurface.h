#pragma once
// The picture of a player, graded at the playhead, for whatever widget draws
// it: the preview canvas, the full-screen preview, a media preview. Not a
// widget itself: its owner calls paint() from its own paint event and is
// asked to repaint through `onRedraw`.
//
// While active the surface holds the player's frame handler (one per
// player; going inactive clears it only while it is still this surface's,
// so a surface that took over keeps it) and a time observer at the player's
// tick rate. While the player plays, that observer is what moves the
// playhead: it writes the player's time into the clock when it differs.
//
// The grade: the change key at the playhead picks a chain; a new key's
// table is built on the surface's own worker while the old grade stays in
// use, and frames are graded on that worker into the surface's buffer, so
// the main thread only draws. Without a key the player's frame is drawn as
// it is. The key is taken again whenever the playhead moves and whenever
// the grade source says the grade may have changed (an edit, an undo, a
// preset tried), so a paused picture follows every grade edit at once. The
// surface keeps no frame of its own besides that buffer: with no frame from
// the player it draws black (the player holds a replaced item's last
// picture until the new item's first frame).
#include <QImage>
#include <QRectF>
#include <QSize>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "editor/EditorViewModel.h"
#include "filters/BakedGrade.h"
#include "platform/JobRunner.h"
#include "playback/Player.h"
#include "views/preview/SurfaceLogic.h"

class QPainter;

namespace brim::views::preview {

struct GradeSource {
    // The grade's change key at a time; none: no grade there.
    std::function<std::optional<std::string>(double)> key;
    // The chain to apply at a time (asked only when the key changes).
    std::function<filters::FilterChain(double)> stack;
    // Calls `changed` after anything that may change the key or the chain at
    // a time the playhead stays on, for as long as the subscription lives.
    std::function<editor::Subscription(std::function<void()> changed)> watch;
};

class PlayerSurface {
public:
    PlayerSurface(playback::Player& player, editor::Playhead* clock, platform::Scheduler& mainThread,
                  GradeSource grade = {});
    ~PlayerSurface();
    PlayerSurface(const PlayerSurface&) = delete;
    PlayerSurface& operator=(const PlayerSurface&) = delete;

    // Starts (takes the frame handler and a time observer, redraws once) or
    // stops (gives them up). A new surface starts inactive.
    void setActive(bool active);
    bool isActive() const { return active_; }

    // Asked to repaint: the owner calls paint() soon after.
    std::function<void()> onRedraw;
    // Told (after onRedraw) whenever the picture paint() draws may have
    // changed; any number of listeners.
    editor::Signal<> pictureChanged;
    // The size in device pixels frames should have; called when it changes
    // (the preview player renders smaller frames for a smaller surface).
    std::function<void(int, int)> onFrameSize;

    // The size the surface is drawn at, in device pixels (zoom included);
    // handed on, never above the canvas, through onFrameSize while active,
    // and again whenever the surface becomes active.
    void setDrawnSize(QSize devicePixels, QSize canvasPixels);

    // Draws black over `target`, then the picture letterboxed in it.
    void paint(QPainter& painter, const QRectF& target) const;

    // ---- What tests look at
    // The grade in use: none without a grade key or before its first table.
    bool grading() const { return grade_ != nullptr; }
    const std::optional<std::string>& gradeKey() const { return keys_.key(); }
    // The picture paint() draws now (null: black).
    QImage shownImage() const;
    // Whether paint() draws the player's latest frame of its current item
    // (not one held over from the item before) as the grade at the playhead
    // has it: no grade table and no grading on the way. True without an
    // item (black is then the picture).
    bool showsLatestFrame() const;
    // Re-reads the player and the playhead as a tick does.
    void tick();

private:
    void takeFrame();
    void gradeMayHaveChanged();
    void refreshGrade(double t);
    void startGrading();
    void redraw();

    playback::Player& player_;
    editor::Playhead* clock_;
    GradeSource source_;
    bool active_ = false;
    int observer_ = -1;
    editor::Subscription clockSubscription_;
    editor::Subscription gradeWatch_;
    GradeKeyCache keys_;
    std::shared_ptr<const filters::BakedGrade> grade_;   // in use
    std::uint64_t gradeGeneration_ = 0;                  // bumped on every key change
    std::uint64_t gradeInUse_ = 0;                       // the generation grade_ stands for
    bool gradeBusy_ = false;                             // a frame is being graded
    bool gradeAgain_ = false;                            // a newer frame or grade waits
    std::shared_ptr<const QImage> graded_;               // the last graded frame
    playback::FramePtr gradedFrom_;                      // the frame and grade it was made of
    std::shared_ptr<const filters::BakedGrade> gradedWith_;
    QSize sentSize_;
    // Last: destroyed first, so no completion runs into a half-destroyed surface.
    platform::JobRunner runner_;
};

// A player frame as a QImage over its pixels (no copy): valid while `frame`
// lives.
QImage frameImage(const playback::VideoFrame& frame);

}  // namespace brim::views::preview
