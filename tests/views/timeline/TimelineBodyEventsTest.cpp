// The timeline body's Qt side of menus, drops and auto-scroll: events sent
// to its viewport reach the editor (offscreen, on a real editor).
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "editor/EditorFixture.h"
#include "media/MediaItem.h"
#include "views/panels/media/MediaDragPayload.h"
#include "views/timeline/TimelineBody.h"

namespace brim::views::timeline {
namespace {

using editor::testing::EditorTest;
using editor::testing::footage;
using editor::testing::row;
using models::TrackKind;

// At 60 points a second: ruler 0-22, footage rows 28-94 (clips at 0-5 s
// and 6-9 s), 100-166, 172-238, 244-310, 316-382 in a 600 × 200 view.
class TimelineBodyEventsTest : public EditorTest {
protected:
    std::unique_ptr<TimelineBody> body;
    std::shared_ptr<brim::media::MediaItem> item;
    models::Uuid a;
    QStringList shownTitles;
    QString choose;  // the title the presenter picks

    void SetUp() override {
        EditorTest::SetUp();
        auto clip = footage(0, 5, "a");
        a = clip.id;
        open({row(TrackKind::video, {clip, footage(6, 3, "b")}), row(TrackKind::video, {footage(0, 30)}), row(TrackKind::video, {}),
              row(TrackKind::video, {}), row(TrackKind::video, {})});
        item = std::make_shared<brim::media::MediaItem>("/media/new.mov", models::MediaKind::video, 2.0,
                                                  brim::media::PixelSize{1080, 1920}, 30.0f, true);
        change([&](editor::EditorDocument& d) { d.mediaItems = {item}; });
        body = std::make_unique<TimelineBody>(*editor, nullptr);
        body->resize(600, 200);
        body->show();
        body->canvas()->setSpringEnabled(false);
        body->setMenuPresenter([this](QMenu& menu, const QPoint&) -> QAction* {
            shownTitles.clear();
            QAction* picked = nullptr;
            for (QAction* action : menu.actions()) {
                shownTitles << (action->isSeparator() ? QStringLiteral("-") : action->text());
                if (!action->isSeparator() && action->text() == choose) picked = action;
            }
            return picked;
        });
        QApplication::processEvents();
    }

    QWidget* viewport() const { return body->viewport(); }

    bool sendDrag(QEvent::Type type, QPointF at, const QMimeData* data) {
        if (type == QEvent::DragEnter) {
            QDragEnterEvent e(at.toPoint(), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport(), &e);
            return e.isAccepted() && e.dropAction() == Qt::CopyAction;
        }
        if (type == QEvent::DragMove) {
            QDragMoveEvent e(at.toPoint(), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport(), &e);
            return e.isAccepted() && e.dropAction() == Qt::CopyAction;
        }
        QDropEvent e(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &e);
        return e.isAccepted() && e.dropAction() == Qt::CopyAction;
    }

    void rightPress(QPoint at) {
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, viewport()->mapToGlobal(at));
        QApplication::sendEvent(viewport(), &e);
    }
};

// Pushed neighbours spring to their places from the timer's ticks, however
// late the ticks come: a drag's own event loop on a busy machine ticks at
// 20 a second or less, which must not make them swing further each tick.
TEST(PushedNeighbourSpringTest, LateTicksSettleInsteadOfSwinging) {
    for (const double dt : {1.0 / 60, 0.035, 0.05}) {
        SCOPED_TRACE(dt);
        double shown = 0, velocity = 0, widest = 0;
        for (int tick = 0; tick * dt < 1.5; ++tick) {
            TimelineCanvas::advanceSpring(shown, velocity, 180, dt);
            widest = std::max(widest, std::abs(shown));
        }
        EXPECT_NEAR(shown, 180, 0.5);
        EXPECT_LT(widest, 180 * 1.1);
        // And back to 0 when the drag leaves.
        for (int tick = 0; tick * dt < 1.5; ++tick) TimelineCanvas::advanceSpring(shown, velocity, 0, dt);
        EXPECT_NEAR(shown, 0, 0.5);
    }
}

TEST_F(TimelineBodyEventsTest, EveryDragIsOfferedCopyAndOnlyALibraryItemDrops) {
    std::unique_ptr<QMimeData> foreign(new QMimeData);
    foreign->setText("not an id");
    EXPECT_TRUE(sendDrag(QEvent::DragEnter, {100, 50}, foreign.get()));
    EXPECT_TRUE(sendDrag(QEvent::DragMove, {110, 50}, foreign.get()));
    EXPECT_FALSE(body->drag().dropX.has_value());
    const auto steps = editor->undoStack().size();
    EXPECT_FALSE(sendDrag(QEvent::Drop, {110, 50}, foreign.get()));
    EXPECT_EQ(editor->undoStack().size(), steps);

    // Scrolled right by 60: the viewport's x 270 is content 330, 5.5 s.
    body->horizontalScrollBar()->setValue(60);
    std::unique_ptr<QMimeData> payload(MediaDragPayload::makeMimeData(item->id()));
    EXPECT_TRUE(sendDrag(QEvent::DragEnter, {270, 60}, payload.get()));
    ASSERT_TRUE(body->drag().dropX.has_value());
    EXPECT_DOUBLE_EQ(*body->drag().dropX, 330);
    EXPECT_DOUBLE_EQ(body->drag().dropTop, 28);
    EXPECT_DOUBLE_EQ(body->drag().dropWidth, 120);
    EXPECT_FALSE(body->drag().shiftX.empty());  // the clip at 6 s makes room

    // Leaving hides the ghost; dropping adds the clip where the pointer is.
    QDragLeaveEvent leave;
    QApplication::sendEvent(viewport(), &leave);
    EXPECT_FALSE(body->drag().dropX.has_value());
    EXPECT_TRUE(body->drag().shiftX.empty());
    EXPECT_TRUE(sendDrag(QEvent::DragEnter, {270, 60}, payload.get()));
    EXPECT_TRUE(sendDrag(QEvent::Drop, {270, 60}, payload.get()));
    EXPECT_EQ(editor->undoStack().size(), steps + 1);
    const auto id = editor->selectedClipID.get();
    ASSERT_TRUE(id);
    EXPECT_DOUBLE_EQ(clip(editor.get(), id)->timelineStart, 5.5);
    EXPECT_FALSE(body->drag().dropX.has_value());
}

TEST_F(TimelineBodyEventsTest, ARightPressOpensTheMenuAndTheChosenItemActs) {
    editor->clock.time.set(2);
    choose = "Split at Playhead";
    rightPress({60, 60});  // on clip a at 1 s
    EXPECT_EQ(shownTitles.first(), "Extract Audio");
    EXPECT_EQ(rowAt(0).clips.size(), 3u);

    // The empty-area menu: "Paste", disabled with an empty clipboard, so
    // choosing it does nothing.
    choose = "Paste";
    const auto steps = editor->undoStack().size();
    rightPress({580, 60});
    EXPECT_EQ(shownTitles, QStringList({"Paste"}));
    EXPECT_EQ(editor->undoStack().size(), steps);

    // A right press while a gesture runs opens nothing.
    shownTitles.clear();
    body->setGestureSource([] { return std::optional<AutoScrollGesture>(AutoScrollGesture{TLMode::move, std::nullopt, false}); });
    rightPress({60, 60});
    EXPECT_TRUE(shownTitles.isEmpty());
}

TEST_F(TimelineBodyEventsTest, ALibraryDragNearTheBottomScrollsAndTheGhostFollows) {
    std::unique_ptr<QMimeData> payload(MediaDragPayload::makeMimeData(item->id()));
    ASSERT_GT(body->verticalScrollBar()->maximum(), 0);
    const int bottom = viewport()->height() - 5;
    const QPointF nearBottom(100, bottom);
    // In through the middle of the view, then down to its bottom edge.
    EXPECT_TRUE(sendDrag(QEvent::DragEnter, {100, 100}, payload.get()));
    EXPECT_TRUE(sendDrag(QEvent::DragMove, {100, 100}, payload.get()));
    EXPECT_FALSE(body->autoScrolling());
    EXPECT_TRUE(sendDrag(QEvent::DragMove, nearBottom, payload.get()));
    EXPECT_TRUE(body->autoScrolling());
    const double ghostTop = body->drag().dropTop;

    // The pointer rests: each tick scrolls and the ghost follows the rows
    // now under it.
    QCursor::setPos(viewport()->mapToGlobal(QPoint(100, bottom)));
    for (int tick = 0; tick < 4; ++tick) body->autoScrollTick();
    EXPECT_EQ(body->verticalScrollBar()->value(), 4 * 26);
    EXPECT_GT(body->drag().dropTop, ghostTop);
    EXPECT_TRUE(body->autoScrolling());

    // Leaving stops it.
    QDragLeaveEvent leave;
    QApplication::sendEvent(viewport(), &leave);
    EXPECT_FALSE(body->autoScrolling());
    EXPECT_FALSE(body->drops().libraryDragging());
}

// The media panel sits above the timeline: a library drag comes in through
// the top band. Passing through it on the way in scrolls nothing, so the
// item lands on the row the pointer is aimed at; once the pointer has been
// inside, outside the bands, the bands scroll as for any drag, and each
// entry starts over.
TEST_F(TimelineBodyEventsTest, ALibraryDragComingInFromAboveLandsOnTheRowAimedAt) {
    std::unique_ptr<QMimeData> payload(MediaDragPayload::makeMimeData(item->id()));
    body->verticalScrollBar()->setValue(72);  // "Video 2" (content 100-166) at the top of the view
    QApplication::processEvents();
    const auto rest = [&](QPointF at) {
        QCursor::setPos(viewport()->mapToGlobal(at.toPoint()));
        for (int tick = 0; tick < 4; ++tick) body->autoScrollTick();
    };

    // Down from above: in at the top edge, then aimed at "Video 2", still
    // inside the band, and resting there.
    const QPointF aimed(120, 40);  // content 112: "Video 2"
    EXPECT_TRUE(sendDrag(QEvent::DragEnter, {120, 2}, payload.get()));
    EXPECT_TRUE(sendDrag(QEvent::DragMove, {120, 2}, payload.get()));
    EXPECT_TRUE(sendDrag(QEvent::DragMove, aimed, payload.get()));
    EXPECT_FALSE(body->autoScrolling());
    rest(aimed);
    EXPECT_EQ(body->verticalScrollBar()->value(), 72);
    EXPECT_DOUBLE_EQ(body->drag().dropTop, 100);  // the ghost in "Video 2"
    EXPECT_TRUE(sendDrag(QEvent::Drop, aimed, payload.get()));
    const auto added = editor->selectedClipID.get();
    ASSERT_TRUE(added);
    EXPECT_EQ(rowAt(1).clips.size(), 2u) << "the item joined \"Video 2\"";
    EXPECT_TRUE(rowAt(1).clips[0].id == *added || rowAt(1).clips[1].id == *added);
    EXPECT_EQ(editor->tracks.get().size(), 5u) << "no new row";

    // Through the middle first, the top band scrolls.
    EXPECT_TRUE(sendDrag(QEvent::DragEnter, {120, 2}, payload.get()));
    EXPECT_TRUE(sendDrag(QEvent::DragMove, {120, 100}, payload.get()));
    EXPECT_FALSE(body->autoScrolling());
    EXPECT_TRUE(sendDrag(QEvent::DragMove, aimed, payload.get()));
    EXPECT_TRUE(body->autoScrolling());
    rest(aimed);
    EXPECT_LT(body->verticalScrollBar()->value(), 72);

    // Out and in again at the top: it starts over.
    QDragLeaveEvent leave;
    QApplication::sendEvent(viewport(), &leave);
    body->verticalScrollBar()->setValue(72);
    EXPECT_TRUE(sendDrag(QEvent::DragEnter, aimed, payload.get()));
    EXPECT_TRUE(sendDrag(QEvent::DragMove, aimed, payload.get()));
    EXPECT_FALSE(body->autoScrolling());
    rest(aimed);
    EXPECT_EQ(body->verticalScrollBar()->value(), 72);
    QApplication::sendEvent(viewport(), &leave);

    // A drag that starts on the timeline scrolls at once near an edge.
    const double y = 100 - 72 + 33;  // "Video 2", in view
    body->interaction().press({body->canvas()->scroll().x() + 200, 72 + y}, Qt::NoModifier);
    body->interaction().drag({body->canvas()->scroll().x() + 200, 72 + 10}, Qt::NoModifier);
    EXPECT_TRUE(body->autoScrolling());
    body->interaction().cancel();
    EXPECT_FALSE(body->autoScrolling());
}

}  // namespace
}  // namespace brim::views::timeline
