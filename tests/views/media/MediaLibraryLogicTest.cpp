// The media library's plain rules: orders, row texts and looks, the click
// sequencer, the click-outside rule, the preview's boxes and document, the
// import message and the drag payload.
#include "views/panels/media/MediaLibraryLogic.h"

#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

#include <map>

#include "media/MediaItem.h"
#include "views/panels/media/MediaDragPayload.h"
#include "views/panels/media/MediaImport.h"

namespace brim::views::media_panel {
namespace {

using models::MediaKind;
namespace fs = std::filesystem;

// Every test item has the same length of 4, which the preview-document test reads back as the
// clip's duration. Width and height default to 1920×1080.
MediaItemRef item(const fs::path& file, MediaKind kind = MediaKind::video, double w = 1920, double h = 1080) {
    return std::make_shared<media::MediaItem>(file, kind, 4, media::PixelSize{w, h}, 30.f, true);
}

// Reduces items to their file names, so orders compare as plain string vectors.
std::vector<std::string> names(const std::vector<MediaItemRef>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i->url().filename().string());
    return out;
}

TEST(MediaSortTest, OnlyTheThreeLabelsExactly) {
    EXPECT_EQ(rawValue(MediaSort::oldest), "Oldest first");
    EXPECT_EQ(rawValue(MediaSort::newest), "Newest first");
    EXPECT_EQ(rawValue(MediaSort::name), "Name");
    // Each label must convert back to its own sort. Any change of case, spacing or a trailing
    // space makes mediaSortFromRaw return nothing.
    for (MediaSort sort : allMediaSorts) EXPECT_EQ(mediaSortFromRaw(rawValue(sort)), sort);
    for (const char* other : {"oldest first", "Name ", "NAME", "", "Oldest  first"})
        EXPECT_FALSE(mediaSortFromRaw(other)) << other;
}

// Library order is b, a, c, d, e. Oldest first puts the two distant-past items first, a before e
// as in the library, then d (100), then b before c (both 200). Newest first reverses only the
// dates: b, c, d, then a, e. Each sort reads every date once, so the count goes 5 and then 10.
TEST(MediaSortTest, DatesAreReadOncePerSortAndTiesAndUnreadableDatesKeepLibraryOrder) {
    // a: unreadable (distant past); b and c share a date; d is older.
    const std::vector<MediaItemRef> library{item("/m/b.mov"), item("/m/a.mov"), item("/m/c.mov"), item("/m/d.mov"),
                                            item("/m/e.mov")};
    std::map<std::string, models::Date> dates{{"b.mov", models::Date{200}},
                                              {"a.mov", models::Date::distantPast()},
                                              {"c.mov", models::Date{200}},
                                              {"d.mov", models::Date{100}},
                                              {"e.mov", models::Date::distantPast()}};
    int reads = 0;
    DateReader reader = [&](const media::MediaItem& i) {
        ++reads;
        return dates.at(i.url().filename().string());
    };
    EXPECT_EQ(names(sortedItems(library, MediaSort::oldest, reader)),
              (std::vector<std::string>{"a.mov", "e.mov", "d.mov", "b.mov", "c.mov"}));
    EXPECT_EQ(reads, 5);
    EXPECT_EQ(names(sortedItems(library, MediaSort::newest, reader)),
              (std::vector<std::string>{"b.mov", "c.mov", "d.mov", "a.mov", "e.mov"}));
    EXPECT_EQ(reads, 10);
    // The library itself is never reordered.
    EXPECT_EQ(names(library), (std::vector<std::string>{"b.mov", "a.mov", "c.mov", "d.mov", "e.mov"}));

    // A date that changes between reads cannot upset the sort: each is read once.
    int calls = 0;
    // This reader answers 1, 2, 0, 1, 2 on successive calls. Exactly five calls shows that the
    // sort reads each item once and reuses that value in its comparisons.
    DateReader drifting = [&](const media::MediaItem&) { return models::Date{double(++calls % 3)}; };
    EXPECT_EQ(sortedItems(library, MediaSort::oldest, drifting).size(), library.size());
    EXPECT_EQ(calls, 5);
}

TEST(MediaSortTest, NamesCompareWithoutCaseAndDigitsAsCharacters) {
    const std::vector<MediaItemRef> library{item("/m/clip9.mov"), item("/m/b.mov"), item("/m/clip2.mp4"),
                                            item("/m/B.png", MediaKind::image), item("/m/Clip10.mp4"),
                                            item("/m/clip10.mov"), item("/m/a.wav", MediaKind::audio)};
    EXPECT_EQ(names(sortedItems(library, MediaSort::name)),
              (std::vector<std::string>{"a.wav", "b.mov", "B.png", "Clip10.mp4", "clip10.mov", "clip2.mp4",
                                        "clip9.mov"}));
    // Only the last extension is removed, so the inner dot stays.
    EXPECT_EQ(mediaName("/x/Beach.final.MOV"), QStringLiteral("Beach.final"));
}

TEST(MediaRowLogicTest, InfoBadgeAndToolTips) {
    // A fractional width of 4032.9 shows as 4032. A length of 83.45 s shows as minutes, seconds
    // and tenths.
    EXPECT_EQ(infoText(MediaKind::image, 5, 4032.9, 3024), QString::fromUtf8("4032×3024"));
    EXPECT_EQ(infoText(MediaKind::video, 83.45, 1920, 1080), QStringLiteral("01:23.4"));
    EXPECT_EQ(infoText(MediaKind::audio, 2.0, 0, 0), QStringLiteral("00:02.0"));
    // The fraction 0.429 becomes 42%, and zero still shows a percentage. Without a progress value
    // the badge is the bare word.
    EXPECT_EQ(hdrBadgeText(0.429), QStringLiteral("HDR 42%"));
    EXPECT_EQ(hdrBadgeText(0.0), QStringLiteral("HDR 0%"));
    EXPECT_EQ(hdrBadgeText(std::nullopt), QStringLiteral("HDR"));
    EXPECT_TRUE(hdrToolTip(0.4).startsWith(QStringLiteral("Flattening this HDR clip")));
    EXPECT_TRUE(hdrToolTip(std::nullopt).startsWith(QStringLiteral("HDR footage")));
}

TEST(MediaRowLogicTest, SelectedLookWinsOverOnTimeline) {
    // Selected rows get the same look whether or not they are on the timeline. An unselected row
    // on the timeline gets the fainter middle look.
    EXPECT_EQ(rowLook(false, false), (RowLook{0, 0, 1}));
    EXPECT_EQ(rowLook(false, true), (RowLook{0.10, 0.40, 1}));
    EXPECT_EQ(rowLook(true, false), (RowLook{0.20, 1, 1.5}));
    EXPECT_EQ(rowLook(true, true), (RowLook{0.20, 1, 1.5}));
}

// Clicks 0.2 s and 0.25 s after the previous one add. The next click comes 0.3 s later and selects
// again.
TEST(MediaRowLogicTest, ClickSequencerSelectsThenAddsOnEveryQuickClick) {
    using A = ClickSequencer::Action;
    ClickSequencer clicks;
    EXPECT_EQ(clicks.click(10.0), A::select);
    EXPECT_EQ(clicks.click(10.2), A::add);   // double click
    EXPECT_EQ(clicks.click(10.45), A::add);  // third: once more
    EXPECT_EQ(clicks.click(10.75), A::select);  // 0.3 s later: no longer quick
    // A fresh sequencer's first click selects even at time zero.
    EXPECT_EQ(ClickSequencer{}.click(0.0), A::select);  // a new row starts from the distant past
}

// A press ends the selection only when it is in the rows' own window and outside their visible
// rectangle. Presses in another window, with no window, or before any rows exist all leave the
// selection alone.
TEST(MediaSelectionRuleTest, OnlyPressesInTheRowsWindowOutsideTheVisibleRowsEndTheSelection) {
    int window = 0, popover = 0;
    const RowsArea rows{&window, QRectF(0, 100, 240, 200)};  // visible part only
    struct Case {
        std::optional<RowsArea> rows;
        Press press;
        bool ends;
    } cases[] = {
        {rows, {&window, {10, 150}}, false},     // on a row
        {rows, {&window, {10, 50}}, true},       // the header above
        {rows, {&window, {10, 320}}, true},      // below the visible rows, where scrolled-out rows lie
        {rows, {&window, {500, 150}}, true},     // the preview
        {rows, {&popover, {10, 500}}, false},    // another window (the preview popover)
        {rows, {nullptr, {10, 500}}, false},     // no window
        {std::nullopt, {&window, {10, 50}}, false},  // before rows exist
    };
    for (const auto& c : cases)
        EXPECT_EQ(pressEndsSelection(c.rows, c.press), c.ends) << c.press.position.x() << "," << c.press.position.y();
}

// Video boxes are 240×400 in either orientation, and audio boxes are 300×120. Images are 260 wide,
// with a height of 260·h/w kept between 140 and 420. So 1920×1080 gives 146.25, 4000×1000 gives 65
// raised to 140, and 1080×1920 gives 462 cut to 420. A zero height gives 346.67 and a zero width
// gives the 420 cap.
TEST(MediaPreviewLogicTest, BoxSizes) {
    struct Case {
        MediaKind kind;
        double w, h;
        QSizeF box;
    } cases[] = {
        {MediaKind::video, 1920, 1080, {240, 400}}, {MediaKind::video, 1080, 1920, {240, 400}},
        {MediaKind::audio, 0, 0, {300, 120}},       {MediaKind::image, 1920, 1080, {260, 146.25}},
        {MediaKind::image, 1080, 1920, {260, 420}}, {MediaKind::image, 4000, 1000, {260, 140}},
        {MediaKind::image, 100, 1000, {260, 420}},  {MediaKind::image, 100, 0, {260, 346.6666666666667}},
        {MediaKind::image, 0, 100, {260, 420}},
    };
    for (const auto& c : cases) {
        const QSizeF box = previewBoxSize(c.kind, c.w, c.h);
        EXPECT_DOUBLE_EQ(box.width(), c.box.width()) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(box.height(), c.box.height()) << c.w << "x" << c.h;
    }
    // The upper bound is the larger of the two values, but never below 0.1. A NaN first value
    // leaves only that floor.
    EXPECT_DOUBLE_EQ(scrubberUpper(0, 4), 4);
    EXPECT_DOUBLE_EQ(scrubberUpper(6, 4), 6);
    EXPECT_DOUBLE_EQ(scrubberUpper(0, 0.04), 0.1);
    EXPECT_DOUBLE_EQ(scrubberUpper(std::nan(""), 0), 0.1);
}

TEST(MediaPreviewLogicTest, TheDocumentPlaysTheWholeFileFittedOnTheNearestCanvas) {
    // 1000×1100 is near enough to square. 0×0 falls to vertical.
    EXPECT_EQ(nearestAspect(1920, 1080), models::AspectRatio::landscape);
    EXPECT_EQ(nearestAspect(1080, 1920), models::AspectRatio::vertical);
    EXPECT_EQ(nearestAspect(1000, 1100), models::AspectRatio::square);
    EXPECT_EQ(nearestAspect(0, 0), models::AspectRatio::vertical);
    // A source matching the landscape canvas gets scale 1, and 1440×1080 gets 0.75. A zero width
    // gives 1.
    EXPECT_DOUBLE_EQ(fitWholeScale(1920, 1080, models::AspectRatio::landscape), 1);
    EXPECT_DOUBLE_EQ(fitWholeScale(1440, 1080, models::AspectRatio::landscape), 0.75);
    EXPECT_DOUBLE_EQ(fitWholeScale(0, 1080, models::AspectRatio::landscape), 1);

    auto video = item("/m/wide.mov", MediaKind::video, 1920, 1200);
    // A 1920×1200 video picks the landscape canvas. Its one clip starts at 0, runs the item's full
    // 4, and has scale 0.9. The document holds a single track and no captions.
    const models::Document d = previewDocument(*video);
    EXPECT_EQ(d.aspect, models::AspectRatio::landscape);
    ASSERT_EQ(d.tracks.size(), 1u);
    ASSERT_EQ(d.tracks[0].clips.size(), 1u);
    const models::Clip& clip = d.tracks[0].clips[0];
    EXPECT_EQ(clip.sourceURL, models::Url::fromFilePath("/m/wide.mov"));
    EXPECT_DOUBLE_EQ(clip.duration, 4);
    EXPECT_DOUBLE_EQ(clip.timelineStart, 0);
    EXPECT_DOUBLE_EQ(clip.scale, 0.9);
    EXPECT_TRUE(d.captions.empty());

    auto sound = item("/m/tone.wav", MediaKind::audio, 0, 0);
    // An audio item's single track is an audio track.
    EXPECT_EQ(previewDocument(*sound).tracks[0].kind, models::TrackKind::audio);
}

// An empty list gives no message. Otherwise the message names the first file in curly quotes and
// counts the rest as "1 other file" or "N other files". The wording turns plural once there is
// more than one file.
TEST(MediaImportLogicTest, OneSentenceNamesTheRefusedFiles) {
    EXPECT_FALSE(importErrorMessage({}));
    EXPECT_EQ(importErrorMessage({"/d/a.txt"}),
              "Could not import \u201Ca.txt\u201D: "
              "the file is damaged or is not a video, audio or image file BrimLoft reads.");
    EXPECT_EQ(importErrorMessage({"/d/a.txt", "/d/b"}),
              "Could not import \u201Ca.txt\u201D and 1 other file: "
              "the files are damaged or are not video, audio or image files BrimLoft reads.");
    EXPECT_EQ(importErrorMessage({"/d/a.txt", "/d/b", "/d/c.doc"}),
              "Could not import \u201Ca.txt\u201D and 2 other files: "
              "the files are damaged or are not video, audio or image files BrimLoft reads.");
}

// Files that are not there are said to be not found, in a sentence before
// that of the files that are there but are no media.
TEST(MediaImportLogicTest, FilesNotThereAreSaidToBeNotFound) {
    // Not-found files get their own sentence, placed before the sentence for refused files. Each
    // sentence names its own first file and counts only its own others.
    const struct {
        std::vector<fs::path> refused, notFound;
        std::string message;
    } cases[] = {
        {{}, {"/d/x.mp4"}, "Could not import \u201Cx.mp4\u201D: the file cannot be found."},
        {{}, {"/d/x.mp4", "/d/y.mov", "/d/z.png"},
         "Could not import \u201Cx.mp4\u201D and 2 other files: the files cannot be found."},
        {{"/d/a.txt"}, {"/d/x.mp4"},
         "Could not import \u201Cx.mp4\u201D: the file cannot be found. Could not import \u201Ca.txt\u201D: the "
         "file is damaged or is not a video, audio or image file BrimLoft reads."},
    };
    for (const auto& c : cases) EXPECT_EQ(importErrorMessage(c.refused, c.notFound), c.message) << c.message;
}

// Only local-file URLs survive, in their original order, so the https URL is dropped. Plain text
// that looks like a path yields nothing.
TEST(MediaImportLogicTest, DropsYieldOnlyLocalFilesInOrder) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/d/one.mov"), QUrl(QStringLiteral("https://example.com/x.mov")),
                  QUrl::fromLocalFile("/d/two.png")});
    EXPECT_EQ(droppedFiles(data), (std::vector<fs::path>{"/d/one.mov", "/d/two.png"}));
    QMimeData text;
    text.setText(QStringLiteral("/d/one.mov"));
    EXPECT_TRUE(droppedFiles(text).empty());
}

// The payload has exactly one format, and its text is the 36-character upper-case id. It carries
// no URLs, so droppedFiles finds no files in it. A file path is not accepted as an id.
TEST(MediaDragPayloadTest, ARowCarriesTheIdAsUpperCaseTextAndNothingElse) {
    const models::Uuid id = models::Uuid::random();
    std::unique_ptr<QMimeData> data(MediaDragPayload::makeMimeData(id));
    EXPECT_EQ(data->formats(), QStringList{QString::fromLatin1(MediaDragPayload::mimeType)});
    EXPECT_EQ(data->text().size(), 36);
    EXPECT_EQ(data->text(), data->text().toUpper());
    EXPECT_FALSE(data->hasUrls());
    EXPECT_EQ(MediaDragPayload::parse(data.get()), id);
    EXPECT_FALSE(MediaDragPayload::parse(QStringLiteral("/d/one.mov")));
}

}  // namespace
}  // namespace brim::views::media_panel
