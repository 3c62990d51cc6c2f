// The stored font names draw distinct bundled faces, the same wherever text
// is rasterised; a name outside the table keeps the bold fallback.
#include "render/AppFont.h"
#include "render/FontTable.h"
#include "render/TextRaster.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace brim;
using namespace brim::render;

namespace {

// The order the caption panel, the text panel and the cover list them in.
const std::vector<std::string> kPanelNames = {"Helvetica-Bold", "Avenir-Black", "AvenirNext-Bold",
                                              "Futura-Bold",    "Georgia-Bold", "Impact",
                                              "Menlo-Bold",     "HelveticaNeue-CondensedBlack"};

class FontTableTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { AppFont::registerBundled(); }
};

QImage captionBitmap(const std::string& fontName) {
    models::CaptionStyle style;
    style.fontName = fontName;
    style.fontSize = 64;
    style.strokeWidth = 0;
    style.shadowEnabled = false;
    QtTextRaster raster;
    auto bitmap = raster.caption("Quick Brown Fox 0123", style, 1080, std::nullopt);
    return bitmap ? bitmap->image : QImage();
}

TEST_F(FontTableTest, EveryPanelNameResolvesToItsOwnBundledFamily) {
    ASSERT_EQ(fontChoices().size(), kPanelNames.size());
    std::set<QString> families;
    std::set<std::string> files;
    for (std::size_t i = 0; i < kPanelNames.size(); ++i) {
        const std::string& name = kPanelNames[i];
        EXPECT_EQ(fontChoices()[i].name, name) << "panel order";
        const FontChoice* choice = fontChoice(name);
        ASSERT_NE(choice, nullptr) << name;
        // The file ships in the source tree and is found for registration.
        const auto bundled = AppFont::bundledURLs({}, BRIMLOFT_SOURCE_DIR);
        EXPECT_TRUE(std::any_of(bundled.begin(), bundled.end(),
                                [&](const auto& path) { return path.filename() == choice->file; }))
            << choice->file;
        const QString family = QString::fromUtf8(choice->family.data(), qsizetype(choice->family.size()));
        ASSERT_TRUE(QFontDatabase::hasFamily(family)) << name;
        const QFont font = textFont(name, 80);
        const QFontInfo info(font);
        EXPECT_EQ(info.family(), family) << name;
        EXPECT_EQ(info.weight(), choice->weight) << name;
        EXPECT_EQ(info.pixelSize(), 80) << name;
        families.insert(info.family());
        files.insert(std::string(choice->file));
    }
    EXPECT_EQ(families.size(), kPanelNames.size()) << "two names draw the same family";
    EXPECT_EQ(files.size(), kPanelNames.size());
}

TEST_F(FontTableTest, NamesOutsideTheTableKeepTheBoldFallback) {
    for (const std::string name : {"Comic-Sans-Unknown", "", "helvetica-bold", "Futura-Bold "}) {
        EXPECT_EQ(fontChoice(name), nullptr) << name;
        const QFont font = textFont(name, 40);
        EXPECT_EQ(font.weight(), QFont::Bold) << name;
        EXPECT_EQ(font.pixelSize(), 40) << name;
        for (const FontChoice& choice : fontChoices())
            EXPECT_NE(QFontInfo(font).family().toStdString(), choice.family) << name;
    }
    // An installed family named directly still draws itself.
    const QString installed = QFontDatabase::families().value(0);
    if (!installed.isEmpty()) {
        EXPECT_EQ(QFontInfo(textFont(installed.toStdString(), 40)).family(), installed);
    }
}

// The caption bitmap itself changes with the chosen name: every pair of
// panel names draws different pixels, and an unknown name draws what the
// fallback draws.
TEST_F(FontTableTest, CaptionBitmapsDifferBetweenNames) {
    std::vector<QImage> images;
    for (const auto& name : kPanelNames) {
        images.push_back(captionBitmap(name));
        ASSERT_FALSE(images.back().isNull()) << name;
    }
    for (std::size_t a = 0; a < images.size(); ++a)
        for (std::size_t b = a + 1; b < images.size(); ++b)
            EXPECT_NE(images[a], images[b]) << kPanelNames[a] << " and " << kPanelNames[b];
    EXPECT_EQ(captionBitmap("No-Such-Font"), captionBitmap("Another-Missing-Font"));
    EXPECT_NE(captionBitmap("No-Such-Font"), images[0]);
}

// Text overlays go through the same table.
TEST_F(FontTableTest, OverlayBitmapsFollowTheTableToo) {
    QtTextRaster raster;
    models::TextOverlay overlay;
    overlay.text = "Title";
    overlay.fontName = "Futura-Bold";
    const auto futura = raster.overlay(overlay, 1080, 1080);
    overlay.fontName = "Georgia-Bold";
    const auto georgia = raster.overlay(overlay, 1080, 1080);
    ASSERT_TRUE(futura && georgia);
    EXPECT_NE(futura->image, georgia->image);
}

}  // namespace
