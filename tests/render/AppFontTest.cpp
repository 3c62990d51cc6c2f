/*
 * Tests for AppFont. bundledURLs should return only the font files that exist, with the resources
 * copy before the source tree's copy. With empty roots it should never find files in the working
 * folder. gabarito should use a system font until registerBundled registers Gabarito; before that,
 * asking for Black gives ExtraBold at the requested point size.
 */
#include "render/AppFont.h"
#include "support/TempDir.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>
#include <gtest/gtest.h>

using namespace brim::render;

TEST(AppFont, CandidatesAreTheExistingFilesInPreferenceOrder) {
    brim::testing::TempDir dir;
    const auto resources = dir / "bin/resources";
    const auto source = dir / "src";
    // Neither root holds a font yet, so there is no candidate.
    EXPECT_TRUE(AppFont::bundledURLs(resources, source).empty());
    brim::testing::writeFile(source / "resources/fonts/Gabarito.ttf", "x");
    EXPECT_EQ(AppFont::bundledURLs(resources, source),
              std::vector<std::filesystem::path>{source / "resources/fonts/Gabarito.ttf"});
    // Once both files exist, the resources copy is listed first.
    brim::testing::writeFile(resources / "fonts/Gabarito.ttf", "x");
    EXPECT_EQ(AppFont::bundledURLs(resources, source),
              (std::vector<std::filesystem::path>{resources / "fonts/Gabarito.ttf",
                                                  source / "resources/fonts/Gabarito.ttf"}));
}

TEST(AppFont, AnUnknownRootNeverFindsAFileInTheWorkingFolder) {
    brim::testing::TempDir dir;
    brim::testing::writeFile(dir / "fonts/Gabarito.ttf", "x");
    brim::testing::writeFile(dir / "resources/fonts/Gabarito.ttf", "x");
    // The working folder is moved into dir, where both layouts hold the font. It is restored
    // before the check, so a failure cannot leave it changed.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const auto found = AppFont::bundledURLs({}, {});
    std::filesystem::current_path(previous);
    EXPECT_TRUE(found.empty());
}

TEST(AppFont, FallsBackToAHeavySystemFontUntilGabaritoIsRegistered) {
    // Before registration (nothing in this test process registers it).
    if (!QFontDatabase::families().contains("Gabarito")) {
        QFont fallback = AppFont::gabarito(29, QFont::Black);
        EXPECT_NE(QFontInfo(fallback).family(), "Gabarito");
        EXPECT_EQ(fallback.weight(), QFont::ExtraBold);
        EXPECT_DOUBLE_EQ(fallback.pointSizeF(), 29.0);
    }
    // Registration has to happen before gabarito for the family to resolve to Gabarito.
    AppFont::registerBundled();
    AppFont::registerBundled();  // a second registration is ignored
    QFont font = AppFont::gabarito(29, QFont::ExtraBold);
    EXPECT_EQ(QFontInfo(font).family(), "Gabarito");
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 29.0);
}
