#include "support/TempDir.h"
#include "views/AppFont.h"
#include "views/Theme.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <gtest/gtest.h>

using namespace brim::views;

TEST(Theme, PaletteValuesAndAliases) {
    EXPECT_EQ(Theme::ink(), QColor(0x20, 0x1E, 0x1D));
    EXPECT_EQ(Theme::cream(), QColor(0xF5, 0xEA, 0xD8));
    EXPECT_EQ(Theme::sand(), QColor(0xCF, 0xC2, 0xA8));
    EXPECT_EQ(Theme::surface(), QColor(0x2A, 0x27, 0x24));
    EXPECT_EQ(Theme::surfaceRaised(), QColor(0x33, 0x2F, 0x2B));
    EXPECT_EQ(&Theme::accent(), &Theme::cream());
    EXPECT_EQ(&Theme::onAccent(), &Theme::ink());
}

TEST(AppFont, CandidatesAreTheExistingFilesInPreferenceOrder) {
    brim::testing::TempDir dir;
    const auto resources = dir / "bin/resources";
    const auto source = dir / "src";
    EXPECT_TRUE(AppFont::bundledURLs(resources, source).empty());
    brim::testing::writeFile(source / "resources/fonts/Gabarito.ttf", "x");
    EXPECT_EQ(AppFont::bundledURLs(resources, source),
              std::vector<std::filesystem::path>{source / "resources/fonts/Gabarito.ttf"});
    brim::testing::writeFile(resources / "fonts/Gabarito.ttf", "x");
    EXPECT_EQ(AppFont::bundledURLs(resources, source),
              (std::vector<std::filesystem::path>{resources / "fonts/Gabarito.ttf",
                                                  source / "resources/fonts/Gabarito.ttf"}));
}

TEST(AppFont, FallsBackToAHeavySystemFontUntilGabaritoIsRegistered) {
    // Before registration (nothing in this test process registers it).
    if (!QFontDatabase::families().contains("Gabarito")) {
        QFont fallback = AppFont::gabarito(29, QFont::Black);
        EXPECT_NE(QFontInfo(fallback).family(), "Gabarito");
        EXPECT_EQ(fallback.weight(), QFont::ExtraBold);
        EXPECT_DOUBLE_EQ(fallback.pointSizeF(), 29.0);
    }
    AppFont::registerBundled();
    AppFont::registerBundled();  // a second registration is ignored
    QFont font = AppFont::gabarito(29, QFont::ExtraBold);
    EXPECT_EQ(QFontInfo(font).family(), "Gabarito");
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 29.0);
}
