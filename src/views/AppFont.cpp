/*
 * Finds the bundled Gabarito font file beside the application or in the source tree, registers
 * every copy found with Qt's font database, and makes fonts of that family. gabarito matches the
 * bundled face only after registerBundled has run; otherwise it returns the extra-bold system
 * font.
 */
#include "views/AppFont.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontInfo>

namespace brim::views::AppFont {

namespace {
constexpr const char* kFamily = "Gabarito";
const std::filesystem::path kFontFile = std::filesystem::path("fonts") / "Gabarito.ttf";
}  // namespace

std::vector<std::filesystem::path> bundledURLs(const std::filesystem::path& resourcesRoot,
                                               const std::filesystem::path& sourceRoot) {
    std::vector<std::filesystem::path> out;
    // The installed resources come first, then the source tree, and both are kept when both exist;
    // the error_code stops exists from throwing, and an error counts as absent.
    for (const auto& candidate : {resourcesRoot / kFontFile, sourceRoot / "resources" / kFontFile}) {
        std::error_code ec;
        if (!candidate.empty() && std::filesystem::exists(candidate, ec)) out.push_back(candidate);
    }
    return out;
}

std::vector<std::filesystem::path> bundledURLs() {
    std::filesystem::path resources;
    // Without an application instance the resources path stays empty and the empty check skips it.
    if (QCoreApplication::instance())
        resources = std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "resources";
    return bundledURLs(resources, BRIMLOFT_SOURCE_DIR);
}

void registerBundled() {
    for (const auto& url : bundledURLs()) {
        // -1 on failure (for example the same face already registered): ignored.
        QFontDatabase::addApplicationFont(QString::fromStdString(url.string()));
    }
}

QFont gabarito(double size, QFont::Weight weight) {
    QFont font(kFamily);
    font.setPointSizeF(size);
    font.setWeight(weight);
    // QFontInfo reports the family actually matched, so a different family means Gabarito is not
    // available.
    if (QFontInfo(font).family() == kFamily) return font;
    QFont fallback = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    fallback.setPointSizeF(size);
    fallback.setWeight(QFont::ExtraBold);
    return fallback;
}

}  // namespace brim::views::AppFont
