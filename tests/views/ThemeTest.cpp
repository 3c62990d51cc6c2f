/*
 * Checks five theme colours against fixed RGB values, and that accent and onAccent are aliases of
 * cream and ink.
 */
#include "views/Theme.h"

#include <gtest/gtest.h>

using namespace brim::views;

TEST(Theme, PaletteValuesAndAliases) {
    EXPECT_EQ(Theme::ink(), QColor(0x20, 0x1E, 0x1D));
    EXPECT_EQ(Theme::cream(), QColor(0xF5, 0xEA, 0xD8));
    EXPECT_EQ(Theme::sand(), QColor(0xCF, 0xC2, 0xA8));
    EXPECT_EQ(Theme::surface(), QColor(0x2A, 0x27, 0x24));
    EXPECT_EQ(Theme::surfaceRaised(), QColor(0x33, 0x2F, 0x2B));
    // Comparing addresses rather than values requires each alias to return the very same stored
    // object, not an equal copy.
    EXPECT_EQ(&Theme::accent(), &Theme::cream());
    EXPECT_EQ(&Theme::onAccent(), &Theme::ink());
}
