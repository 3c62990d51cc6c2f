// Drops from the media library: the payload's format, the live preview in
// the drag state and the drop on the real editor.
#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>
#include <cmath>
#include <limits>
#include <memory>

#include "editor/EditorFixture.h"
#include "media/MediaItem.h"
#include "views/panels/media/MediaDragPayload.h"
#include "views/timeline/TimelineDrops.h"

namespace brim::views::timeline {
namespace {

using editor::testing::EditorTest;
using editor::testing::footage;
using editor::testing::image;
using editor::testing::row;
using editor::testing::sound;
using models::MediaKind;
using models::TrackKind;
using models::Uuid;

TEST(MediaDragPayloadTest, RoundTripAndWhatIsNotAnId) {
    const Uuid id = Uuid::random();
    const QString text = MediaDragPayload::make(id);
    EXPECT_EQ(text.size(), 36);
    EXPECT_EQ(text, QString::fromStdString(id.string()));
    EXPECT_EQ(MediaDragPayload::parse(text), id);
    EXPECT_EQ(MediaDragPayload::parse(text.toLower()), id);

    std::unique_ptr<QMimeData> data(MediaDragPayload::makeMimeData(id));
    EXPECT_TRUE(data->hasFormat(QString::fromLatin1(MediaDragPayload::mimeType)));
    EXPECT_EQ(MediaDragPayload::parse(data.get()), id);

    for (const QString& foreign : {QString("{" + text + "}"), QString(" " + text), QString(text + "\n"), QString(),
                                   QString("hello"), QString(text).replace(0, 1, QChar(0x00e9)),
                                   QString(text).replace(8, 1, QChar('_'))})
        EXPECT_FALSE(MediaDragPayload::parse(foreign).has_value()) << foreign.toStdString();
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/a.mov")});
    EXPECT_FALSE(MediaDragPayload::parse(&files).has_value());
    EXPECT_FALSE(MediaDragPayload::parse(static_cast<const QMimeData*>(nullptr)).has_value());
}

// At 60 points a second, one grade lane: ruler 0-22, grades 28-54, a
// footage row 60-126 (clips 0-2 s and 5-7 s), an image row 132-198 and an
// audio row 204-250.
class TimelineDropsTest : public EditorTest {
protected:
    TimelineDrag drag;
    std::unique_ptr<TimelineDrops> drops;
    Uuid first, second, still, tone;
    int publications = 0;
    editor::Subscription subscription;

    void SetUp() override {
        EditorTest::SetUp();
        drops = std::make_unique<TimelineDrops>(*editor, drag);
        subscription = drag.changed.connect([this](bool) { ++publications; });
    }

    void openRows() {
        auto one = footage(0, 2, "one");
        auto two = footage(5, 2, "two");
        auto photo = image(0, 3, "photo");
        auto audio = sound(0, 4, "tone");
        first = one.id, second = two.id, still = photo.id, tone = audio.id;
        open({row(TrackKind::video, {one, two}), row(TrackKind::video, {photo}), row(TrackKind::audio, {audio})});
        addGrade();
    }

    void addGrade() {
        change([](editor::EditorDocument& d) {
            models::FilterClip f;
            f.presetID = "mono";
            f.duration = 5;
            d.filters = {f};
        });
    }

    std::shared_ptr<brim::media::MediaItem> item(MediaKind kind, double length, const std::string& name = "item.mov") {
        auto made = std::make_shared<brim::media::MediaItem>("/media/" + name, kind, length, brim::media::PixelSize{1080, 1920},
                                                       30.0f, kind != MediaKind::image);
        change([&](editor::EditorDocument& d) { d.mediaItems.push_back(made); });
        return made;
    }

    TimelineGeometry g() const { return TimelineGeometry::of(*editor); }
    void hover(const std::shared_ptr<brim::media::MediaItem>& m, double x, double y) { drops->hover(m->id(), {x, y}, g()); }
    bool dropAt(const std::shared_ptr<brim::media::MediaItem>& m, double x, double y) {
        return drops->drop(m->id(), {x, y}, g());
    }
    QRectF ghost() const { return {drag.dropX.value_or(-1), drag.dropTop, drag.dropWidth, drag.dropHeight}; }
    int rowOf(const Uuid& clipID) const {
        const auto& rows = editor->tracks.get();
        for (std::size_t k = 0; k < rows.size(); ++k)
            for (const auto& c : rows[k].clips)
                if (c.id == clipID) return static_cast<int>(k);
        return -1;
    }
    std::optional<Uuid> newClip() const { return editor->selectedClipID.get(); }
};

TEST_F(TimelineDropsTest, GhostSizeAndPlace) {
    openRows();
    const auto shortOne = item(MediaKind::video, 0.05);
    const auto clipItem = item(MediaKind::video, 3);
    const auto audioItem = item(MediaKind::audio, 1);
    struct Case {
        const char* what;
        std::shared_ptr<brim::media::MediaItem> item;
        double x, y;
        QRectF ghost;
    };
    // The ghost stands where the drop puts the clip: in a gap between rows
    // footage opens a new row there (the rows below move down), over the
    // audio row a new row above it (whose band moves down); sound over no
    // row goes to the audio row, at its time (it starts before the tone's
    // middle, so the tone is pushed).
    const std::vector<Case> cases{
        {"0.05 s at 60 pps is 6 wide, not 3", shortOne, 300, 80, {300, 60, 6, 66}},
        {"left of 0 clamps", clipItem, -40, 80, {0, 60, 180, 66}},
        {"a row's top edge is the row", clipItem, 30, 60, {30, 60, 180, 66}},
        {"its bottom edge is the gap: a new row there", clipItem, 30, 126, {30, 132, 180, 66}},
        {"footage over the audio row", clipItem, 30, 230, {30, 204, 180, 66}},
        {"audio over the ruler: the audio row", audioItem, 90, 10, {90, 204, 60, 46}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        hover(k.item, k.x, k.y);
        EXPECT_TRUE(drops->libraryDragging());
        EXPECT_EQ(ghost(), k.ghost);
    }
}

TEST_F(TimelineDropsTest, WithNoRowsTheGhostSitsBelowTheLastGradeLane) {
    open({});
    addGrade();
    ASSERT_DOUBLE_EQ(g().rowsTop(), 60);  // the grade lane ends at 54, one gap
    hover(item(MediaKind::image, 2, "a.png"), 10, 500);
    EXPECT_EQ(ghost(), QRectF(10, 60, 120, 66));
    // Sound on a new row starts at 0.
    hover(item(MediaKind::audio, 2, "a.wav"), 10, 500);
    EXPECT_EQ(ghost(), QRectF(0, 60, 120, 46));
}

TEST_F(TimelineDropsTest, NeighboursMakeRoomOnlyOnARowThatAcceptsTheItem) {
    openRows();
    const auto video = item(MediaKind::video, 1);
    const auto still2 = item(MediaKind::image, 1, "b.png");
    const auto audio = item(MediaKind::audio, 1, "b.wav");

    // Push (ripple off): the clip dropped at 4.5 s pushes the one at 5 s
    // right by half a second.
    hover(video, 270, 80);
    EXPECT_EQ(drag.shiftX, (std::map<Uuid, double>{{second, 30}}));

    // Ripple on: the reorder preview, by start, laid from 0: the clip goes
    // after the first and the second follows it, closing the gap.
    editor->rippleEnabled.set(true);
    ASSERT_DOUBLE_EQ(rowAt(0).clips[1].timelineStart, 2);  // switching ripple on closed the gap
    hover(video, 30, 80);
    EXPECT_EQ(drag.shiftX, (std::map<Uuid, double>{{second, 60}}));

    // An image over the image row is placed as without ripple: dropped at
    // 1 s, before the photo's middle, it goes first and pushes the photo
    // to its end.
    hover(still2, 60, 150);
    EXPECT_EQ(drag.shiftX, (std::map<Uuid, double>{{still, 120}}));

    // An image over footage: a new image row at the top, where the ghost
    // is drawn (every row below moves down); nothing is pushed.
    hover(still2, 60, 80);
    EXPECT_EQ(ghost(), QRectF(60, 60, 60, 66));
    ASSERT_TRUE(drag.landing);
    EXPECT_TRUE(drag.landing->rowsChanged);
    EXPECT_TRUE(drag.shiftX.empty());
    // Sound over a video row goes to the audio row, packed after the tone
    // in ripple mode: its ghost is drawn there, not over the video row.
    hover(audio, 60, 80);
    EXPECT_EQ(ghost(), QRectF(240, 204, 60, 46));
    EXPECT_TRUE(drag.shiftX.empty());
}

TEST_F(TimelineDropsTest, DropsLandWhereTheEditorPutsThem) {
    openRows();
    const auto video = item(MediaKind::video, 1);
    const auto still2 = item(MediaKind::image, 1, "b.png");
    const auto audio = item(MediaKind::audio, 1, "b.wav");

    // On the footage row at the pointer's time, one undo step, selected.
    auto steps = editor->undoStack().size();
    hover(video, 300, 80);
    EXPECT_TRUE(dropAt(video, 300, 80));
    EXPECT_EQ(editor->undoStack().size(), steps + 1);
    ASSERT_TRUE(newClip());
    EXPECT_EQ(rowOf(*newClip()), 0);
    EXPECT_DOUBLE_EQ(clip(editor.get(), newClip())->timelineStart, 5);
    // The drop cleaned up first: no ghost, no pushed neighbours.
    EXPECT_FALSE(drag.dropX.has_value());
    EXPECT_TRUE(drag.shiftX.empty());
    EXPECT_FALSE(drops->libraryDragging());

    // Left of 0 starts at 0.
    EXPECT_TRUE(dropAt(audio, -50, 230));
    EXPECT_EQ(rowOf(*newClip()), 2);
    EXPECT_DOUBLE_EQ(clip(editor.get(), newClip())->timelineStart, 0);

    // An image over footage goes to a new image row (at the top); audio
    // over video goes to the first unlocked audio row.
    const auto rowsBefore = editor->tracks.get().size();
    EXPECT_TRUE(dropAt(still2, 600, 80));
    EXPECT_EQ(editor->tracks.get().size(), rowsBefore + 1);
    EXPECT_TRUE(clip(editor.get(), newClip())->isImage);
    EXPECT_EQ(rowOf(*newClip()), 0);
    EXPECT_EQ(rowOf(first), 1);
    const auto audioRow = static_cast<int>(editor->tracks.get().size()) - 1;
    EXPECT_TRUE(dropAt(audio, 600, 100));
    EXPECT_EQ(rowOf(*newClip()), audioRow);

    // A drop over the ruler, a gap or below the rows passes no row: a
    // video item gets a new row of its own each time.
    for (const double y : {10.0, 129.0, 2000.0}) {
        SCOPED_TRACE(y);
        EXPECT_FALSE(trackID(y, g(), *editor).has_value());
        const auto count = editor->tracks.get().size();
        EXPECT_TRUE(dropAt(video, 700, y));
        EXPECT_EQ(editor->tracks.get().size(), count + 1);
    }
}

// A drop that makes a new row makes it where the pointer is, as far as the
// row's kind allows: the ghost stands under the pointer, not in a row drawn
// elsewhere, and the drop lands there.
TEST_F(TimelineDropsTest, ANewRowIsMadeWhereThePointerIs) {
    struct Case {
        const char* what;
        MediaKind kind;
        double y;
        int row;           // the new row's index, where the ghost stands
        bool underPointer;  // the ghost's band holds the pointer
    };
    const std::vector<Case> cases{
        {"a still over footage", MediaKind::image, 80, 0, true},
        {"footage over the stills", MediaKind::video, 150, 1, true},
        {"a still over sound", MediaKind::image, 220, 2, true},
        {"a still in the gap above the stills", MediaKind::image, 129, 1, false},
        {"footage above the rows", MediaKind::video, 40, 0, false},
        {"a still below the rows: above the sound", MediaKind::image, 400, 2, false},
    };
    openRows();
    EXPECT_EQ(newRowPlace(0, g()), 0);
    EXPECT_EQ(newRowPlace(126, g()), 1) << "a band's bottom edge belongs to the gap below";
    EXPECT_EQ(newRowPlace(1e9, g()), 3);
    EXPECT_FALSE(newRowPlace(std::numeric_limits<double>::quiet_NaN(), g()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        makeEditor();
        drops = std::make_unique<TimelineDrops>(*editor, drag);
        openRows();
        const auto dropped = item(c.kind, 1, c.kind == MediaKind::image ? "c.png" : "c.mov");
        const auto rowsBefore = editor->tracks.get().size();
        hover(dropped, 120, c.y);
        ASSERT_TRUE(drag.landing);
        EXPECT_TRUE(drag.landing->rowsChanged);
        const Band band = TimelineGeometry::landed(*editor, *drag.landing).row(c.row);
        EXPECT_DOUBLE_EQ(drag.dropTop, band.top);
        EXPECT_EQ(band.contains(c.y), c.underPointer);
        ASSERT_TRUE(dropAt(dropped, 120, c.y));
        EXPECT_EQ(editor->tracks.get().size(), rowsBefore + 1);
        EXPECT_EQ(rowOf(*newClip()), c.row);
        EXPECT_EQ(rowAt(c.row).clips.size(), 1u);
    }
}

TEST_F(TimelineDropsTest, ForeignPayloadsShowNothingAndAreRefused) {
    openRows();
    const auto video = item(MediaKind::video, 1);
    const auto steps = editor->undoStack().size();
    const auto count = publications;
    for (const auto& payload : {MediaDragPayload::parse(QString("some text")), std::optional<Uuid>(Uuid::random())}) {
        drops->hover(payload, {60, 80}, g());
        EXPECT_TRUE(drops->libraryDragging());  // auto-scroll still runs
        EXPECT_FALSE(drag.dropX.has_value());
        EXPECT_FALSE(drops->drop(payload, {60, 80}, g()));
    }
    EXPECT_EQ(publications, count);
    EXPECT_EQ(editor->undoStack().size(), steps);

    // A foreign payload over a shown preview leaves it as it was.
    hover(video, 60, 80);
    const QRectF shown = ghost();
    drops->hover(std::nullopt, {300, 200}, g());
    EXPECT_EQ(ghost(), shown);
}

TEST_F(TimelineDropsTest, LeavingHidesTheGhostAndNeighboursSpringBack) {
    openRows();
    const auto video = item(MediaKind::video, 1);
    hover(video, 270, 80);
    ASSERT_TRUE(drag.dropX && !drag.shiftX.empty());
    // Resting in place publishes nothing new.
    auto count = publications;
    hover(video, 270, 80);
    EXPECT_EQ(publications, count);

    drops->cleanUp();
    EXPECT_FALSE(drag.dropX.has_value());
    EXPECT_TRUE(drag.shiftX.empty());
    EXPECT_FALSE(drops->libraryDragging());
    EXPECT_EQ(publications, count + 1);
    // Re-entering shows them again.
    hover(video, 270, 80);
    EXPECT_TRUE(drag.dropX && !drag.shiftX.empty());
    // A gesture's clear() leaves the ghost to the drop.
    drag.clear();
    EXPECT_TRUE(drag.dropX.has_value());
}

// An item whose length the editor refuses is refused at the drop (and
// never reported added): it shows no ghost and nothing makes room for it.
TEST_F(TimelineDropsTest, AnItemTheEditorRefusesIsNotReportedAdded) {
    openRows();
    for (const double length : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0.0,
                                1e300}) {
        SCOPED_TRACE(length);
        const auto broken = item(MediaKind::video, length);
        hover(broken, 60, 80);
        EXPECT_FALSE(drag.dropX.has_value());
        EXPECT_FALSE(drag.landing);
        EXPECT_TRUE(drag.shiftX.empty());
        const auto steps = editor->undoStack().size();
        const auto rows = editor->tracks.get();
        EXPECT_FALSE(dropAt(broken, 60, 80));
        EXPECT_EQ(editor->undoStack().size(), steps);
        EXPECT_EQ(editor->tracks.get()[0].clips.size(), rows[0].clips.size());
    }
}

TEST_F(TimelineDropsTest, ShiftOffsetsComeFromTheCurrentStarts) {
    openRows();
    const auto offsets = shiftOffsets(*editor, {{second, 3.5}, {tone, 0}, {Uuid::random(), 9}}, 60);
    EXPECT_EQ(offsets, (std::map<Uuid, double>{{second, -90}, {tone, 0}}));
    EXPECT_TRUE(shiftOffsets(*editor, {}, 60).empty());
    EXPECT_EQ(trackID(60, g(), *editor), editor->tracks.get()[0].id);
    EXPECT_EQ(trackID(125.9, g(), *editor), editor->tracks.get()[0].id);
    EXPECT_FALSE(trackID(126, g(), *editor).has_value());
    EXPECT_EQ(trackID(204, g(), *editor), editor->tracks.get()[2].id);
    EXPECT_FALSE(trackID(std::numeric_limits<double>::quiet_NaN(), g(), *editor).has_value());
}

}  // namespace
}  // namespace brim::views::timeline
