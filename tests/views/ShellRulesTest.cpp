// The rules of the window's small pieces, without a window.
#include <QDateTime>
#include <QLocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#include "views/about/AboutWindow.h"
#include "views/home/HomeText.h"
#include "views/menus/RecentTitle.h"
#include "views/toolbar/ToolbarRules.h"
#include "views/widgets/ResizeArithmetic.h"
#include "views/widgets/Timecode.h"

using namespace brim::views;

// timecode cuts the tenths rather than rounding them, so 0.05 shows 00:00.0 and 5999.95 shows
// 99:59.9; minutes are not capped at 99, so 6000 s gives 100:00.0, and negative, NaN and infinite
// times all show zero.
TEST(Timecode, MinutesSecondsAndTenthsWithoutRounding) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double t;
        const char* shown;
    } cases[] = {
        {0, "00:00.0"},        {0.05, "00:00.0"},   {0.3, "00:00.3"},        {2.3, "00:02.2"},
        {59.99, "00:59.9"},    {61.25, "01:01.2"},  {3600, "60:00.0"},       {5999.95, "99:59.9"},
        {6000, "100:00.0"},    {-1, "00:00.0"},     {-0.001, "00:00.0"},     {-0.0, "00:00.0"},
        {std::nan(""), "00:00.0"}, {inf, "00:00.0"}, {-inf, "00:00.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(timecode(c.t).toStdString(), c.shown) << c.t;
}

// A value commits only when the whole trimmed text is one finite decimal number: a sign, a leading
// dot and an exponent are accepted, while a comma, hex, nan or inf spellings, an overflowing
// 1e400, an inner space or a second sign give nothing. Tabs and Unicode spaces are trimmed but a
// trailing newline is not, so "12.5\n" fails.
TEST(EditableNumber, OnlyFiniteDecimalNumbersCommit) {
    const struct {
        const char* typed;
        std::optional<double> number;
    } cases[] = {
        {" 12.5 ", 12.5}, {"\t-3\t", -3.0},   {"+2", 2.0},           {"1e3", 1000.0},  {".5", 0.5},
        {"", std::nullopt}, {"   ", std::nullopt}, {"abc", std::nullopt}, {"1,5", std::nullopt},
        {"nan", std::nullopt}, {"NaN", std::nullopt}, {"inf", std::nullopt}, {"-infinity", std::nullopt},
        {"0x10", std::nullopt}, {"1e400", std::nullopt}, {"12.5\n", std::nullopt}, {"1 2", std::nullopt},
        {"++1", std::nullopt}, {"1e", std::nullopt},
        {"\u00A012\u2003", 12.0},  // Unicode space separators are trimmed too
    };
    for (const auto& c : cases) EXPECT_EQ(parseEditableNumber(c.typed), c.number) << '"' << c.typed << '"';
}

// displayNumber rounds to the given fraction digits and then drops zeros after the point, so 2 at
// two digits reads 2 and 0.456 reads 0.46; thousands are not grouped, and -0.001 rounds to 0 with
// no minus sign.
TEST(EditableNumber, ReadOutRoundsToTheFractionDigitsAndDropsTrailingZeros) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(displayNumber(1.5, 2, english), "1.5");
    EXPECT_EQ(displayNumber(2, 2, english), "2");
    EXPECT_EQ(displayNumber(0.456, 2, english), "0.46");
    EXPECT_EQ(displayNumber(2.6, 0, english), "3");
    EXPECT_EQ(displayNumber(12345.5, 1, english), "12345.5");  // no grouping
    EXPECT_EQ(displayNumber(-0.001, 2, english), "0");
    // A comma locale shows a comma, which then does not parse back: the
    // value stays as it was.
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(displayNumber(1.5, 2, german), "1,5");
    EXPECT_FALSE(parseEditableNumber(displayNumber(1.5, 2, german).toStdString()));
}

TEST(ResizeHandle, ArithmeticFollowsTheWholeTranslationWithinBounds) {
    const ResizeRange media{170, 460};
    const ResizeRange timeline{150, 620};
    // The new value is the start plus the whole translation, or minus it when the fourth argument
    // is true, clamped to the range: 300 - 200 = 100 is held at 150, and 240 + 1000 at 460.
    EXPECT_EQ(resizedValue(240, 50, media, false), 290);
    EXPECT_EQ(resizedValue(300, -50, timeline, true), 350);   // upwards makes the timeline taller
    EXPECT_EQ(resizedValue(300, 200, timeline, true), 150);   // held at the lower bound
    EXPECT_EQ(resizedValue(240, 1000, media, false), 460);
    // Past the bound and back: it moves again only where it reached the bound.
    EXPECT_EQ(resizedValue(240, 220, media, false), 460);
    EXPECT_EQ(resizedValue(240, 219, media, false), 459);
    EXPECT_EQ(resizedValue(240, 0, media, false), 240);        // back exactly to the start
    EXPECT_EQ(resizedValue(100, 0, media, false), 170);        // outside the range: brought in
    // Lower bound applied first: an empty range holds at its upper bound.
    EXPECT_EQ(resizedValue(0, 0, ResizeRange{300, 200}, false), 200);
}

// toggledPanel closes a panel that is asked for again and otherwise opens the one asked for.
TEST(Toolbar, PanelAndTextButtonRules) {
    EXPECT_EQ(toggledPanel(RightPanel::inspector, RightPanel::inspector), RightPanel::none);
    EXPECT_EQ(toggledPanel(RightPanel::captions, RightPanel::inspector), RightPanel::inspector);
    EXPECT_EQ(toggledPanel(RightPanel::none, RightPanel::captions), RightPanel::captions);
    // The Text button's four cases.
    EXPECT_EQ(textButtonAction(false, RightPanel::none), TextButtonAction::addOverlay);
    // With a false first argument the button toggles the panel only when the text panel is open
    // and adds an overlay otherwise; with true it toggles even when no panel is open.
    EXPECT_EQ(textButtonAction(false, RightPanel::inspector), TextButtonAction::addOverlay);
    EXPECT_EQ(textButtonAction(false, RightPanel::text), TextButtonAction::togglePanel);
    EXPECT_EQ(textButtonAction(true, RightPanel::none), TextButtonAction::togglePanel);
}

// With nothing to act on, every button but Generate Captions is off; a duration of 4 turns on
// thumbnail and export, transcribing turns Generate Captions off, and a NaN duration keeps export
// off.
TEST(Toolbar, EnableRules) {
    const auto empty = toolbarEnabled({});
    EXPECT_FALSE(empty.undo);
    EXPECT_FALSE(empty.redo);
    EXPECT_FALSE(empty.captions);
    EXPECT_FALSE(empty.thumbnail);
    EXPECT_FALSE(empty.exportVideo);
    EXPECT_TRUE(empty.generateCaptions);
    const auto full = toolbarEnabled({.hasUndo = true, .hasRedo = true, .hasCaptions = true, .duration = 4,
                                      .transcribing = true});
    EXPECT_TRUE(full.undo && full.redo && full.captions && full.thumbnail && full.exportVideo);
    EXPECT_FALSE(full.generateCaptions);
    EXPECT_FALSE(toolbarEnabled({.duration = std::nan("")}).exportVideo);
}

// relativePhrase steps from seconds through minutes, hours, days and weeks to years, so 14 days
// read 2 wk. and 400 days 1 yr.; a time after now reads as in the future.
TEST(HomeText, RelativeSubtitleAndQuotedMessages) {
    const QDateTime now(QDate(2026, 12, 14), QTime(15, 0), Qt::UTC);
    const struct {
        qint64 secondsAgo;
        const char* phrase;
    } cases[] = {
        {0, "now"},           {1, "1 sec. ago"},      {59, "59 sec. ago"},   {60, "1 min. ago"},
        {3 * 3600, "3 hr. ago"}, {86400, "1 day ago"}, {2 * 86400, "2 days ago"}, {14 * 86400, "2 wk. ago"},
        {400 * 86400, "1 yr. ago"}, {-120, "in 2 min."},
    };
    for (const auto& c : cases) EXPECT_EQ(relativePhrase(now.addSecs(-c.secondsAgo), now), c.phrase) << c.secondsAgo;
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QDateTime created(QDate(2026, 3, 2), QTime(12, 0), Qt::LocalTime);
    EXPECT_EQ(projectSubtitle(now.addSecs(-300), created, now, english), "Edited 5 min. ago · Created Mar 2, 2026");
    EXPECT_EQ(trashMessage("Trip"), "\u201CTrip\u201D will be moved to the Trash. You can restore it from there.");
    EXPECT_EQ(openTooltip("Trip"), "Open \u201CTrip\u201D");
    // Long names are shortened in the middle, never inside a surrogate pair.
    EXPECT_EQ(alertName(QString(32, 'a')), QString(32, 'a'));
    // A 51-character name keeps its first 22 and last 9 characters around the ellipsis, while 32
    // characters pass whole.
    EXPECT_EQ(alertName(QString(22, 'a') + QString(20, 'b') + QString(9, 'c')),
              QString(22, 'a') + QChar(0x2026) + QString(9, 'c'));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xAC");  // two UTF-16 units
    QString mixed = QString(21, 'a') + emoji + QString(30, 'b');
    // The emoji fills positions 21 and 22, so a cut after 22 would split it; only the 21 letters
    // before it are kept.
    const QString shown = alertName(mixed);
    EXPECT_TRUE(shown.startsWith(QString(21, 'a') + QChar(0x2026)));
    // trashMessage quotes the shortened name, so 120 W's become 22 and an ellipsis.
    EXPECT_TRUE(trashMessage(QString(120, 'W')).startsWith("\u201C" + QString(22, 'W') + QChar(0x2026)));
}

// A project in a folder directly inside the library is titled by that folder; a file in the
// library itself, nested deeper or elsewhere takes its file name without extension, and a trailing
// slash on the library path changes nothing.
TEST(Menus, RecentTitlesUseTheLibraryFolderNameElseTheFileName) {
    const std::filesystem::path library = "/home/u/Documents/BrimLoft";
    EXPECT_EQ(recentTitle(library / "Trip 2" / "Trip.brimloft", library), "Trip 2");
    EXPECT_EQ(recentTitle("/elsewhere/Old Cut.brimloft", library), "Old Cut");
    EXPECT_EQ(recentTitle(library / "Flat.brimloft", library), "Flat");  // lies in the library itself
    EXPECT_EQ(recentTitle(library / "a" / "b" / "Deep.brimloft", library), "Deep");
    EXPECT_EQ(recentTitle(library / "Trip 2" / "Trip.brimloft", "/home/u/Documents/BrimLoft/"), "Trip 2");
}

// The build number is added in parentheses only when present, and an empty version gives no text
// at all.
TEST(About, VersionText) {
    EXPECT_EQ(aboutVersion("1.2", "45"), "Version 1.2 (45)");
    EXPECT_EQ(aboutVersion("1.2", ""), "Version 1.2");
    EXPECT_EQ(aboutVersion("", "45"), "");
}
