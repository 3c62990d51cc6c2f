// The text panel's plain rules: its states, the list's labels and times,
// and the undo key of each field.
#include "views/panels/TextPanelLogic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace brim::views::text_panel {
namespace {

// Zero overlays gives noText whatever the selection flag says; once there are overlays, the flag
// alone picks between nothingSelected and editing. Only the two empty states carry a title and
// hint, and editing's title is empty.
TEST(TextPanelLogic, ThreeStatesAndTheirTexts) {
    EXPECT_EQ(panelState(0, false), PanelState::noText);
    EXPECT_EQ(panelState(2, false), PanelState::nothingSelected);
    EXPECT_EQ(panelState(2, true), PanelState::editing);

    EXPECT_EQ(emptyStateText(PanelState::noText).title, "No text yet");
    EXPECT_EQ(emptyStateText(PanelState::noText).hint,
              "Add a text overlay, then drag it around the preview. Text always draws above the video, images and "
              "captions.");
    EXPECT_EQ(emptyStateText(PanelState::nothingSelected).title, "Nothing selected");
    EXPECT_EQ(emptyStateText(PanelState::nothingSelected).hint,
              "Pick an overlay below, or click one in the preview or on the Text lane.");
    EXPECT_TRUE(emptyStateText(PanelState::editing).title.empty());
}

// The label is the text trimmed of blanks, including no-break and em spaces, with each line break
// turned into one space. A CRLF counts as one break, so "Big\r\nSale" gives "Big Sale". Runs of
// inner spaces and non-ASCII letters are kept, and text that is all blanks falls back to "Text".
TEST(TextPanelLogic, ListLabelIsOneTrimmedLineOrText) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "Text"},
        {"   \t ", "Text"},
        {"\n\n \n", "Text"},
        {"\u00a0\u2003", "Text"},  // no-break and em spaces are blanks too
        {"Big\nSale", "Big Sale"},
        {"Big\r\nSale", "Big Sale"},
        {"  Hello  ", "Hello"},
        {"\tTwo  words\n", "Two  words"},
        {"Caf\u00e9 \u2014 ok", "Caf\u00e9 \u2014 ok"},
    };
    for (const auto& [text, label] : cases) EXPECT_EQ(listLabel(text), label) << "text \"" << text << "\"";
}

TEST(TextPanelLogic, ListTimeTakesMinutesBeforeRounding) {
    const std::pair<double, std::string> cases[] = {
        {0, "0:00.00"},
        {2.5, "0:02.50"},
        {59.999, "0:60.00"},
        {75.5, "1:15.50"},
        {3600, "60:00.00"},
        {-1, "0:00.00"},
        {std::nan(""), "0:00.00"},
        {std::numeric_limits<double>::infinity(), "0:00.00"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(listTime(seconds), text) << seconds;
    // Beyond what whole minutes fit in a signed 64-bit integer.
    const std::string huge = listTime(std::ldexp(1.0, 70));
    // The colon is still there and the leading digits are the true minute count, so minutes this
    // large are neither clamped nor wrapped.
    EXPECT_NE(huge.find(':'), std::string::npos);
    EXPECT_EQ(huge.substr(0, 4), "1967");  // 2^70 / 60 = 1.967… × 10^19
}

// The heading takes the plural for every count, one included.
TEST(TextPanelLogic, CountHeadingSaysOverlaysEvenForOne) {
    EXPECT_EQ(overlayCountText(1), "1 overlays");
    EXPECT_EQ(overlayCountText(12), "12 overlays");
}

// Walks every field from text through fadeOut by casting integers, which relies on the enumerators
// being consecutive.
TEST(TextPanelLogic, FieldKeysAreDistinctStableAndNamed) {
    std::set<std::string> keys;
    for (int f = static_cast<int>(TextField::text); f <= static_cast<int>(TextField::fadeOut); ++f) {
        const auto field = static_cast<TextField>(f);
        const std::string key = undoKey(field);
        // rfind with position 0 only looks for a match at the start, so this checks that the key
        // begins with "text-".
        EXPECT_EQ(key.rfind("text-", 0), 0u) << key;
        EXPECT_EQ(undoKey(field), key) << "stable";
        keys.insert(key);
    }
    EXPECT_EQ(keys.size(), static_cast<std::size_t>(TextField::fadeOut)) << "two fields share a key";
    EXPECT_FALSE(keys.count(""));
}

}  // namespace
}  // namespace brim::views::text_panel
