#include "render/AppFont.h"

#include "render/FontTable.h"

#include <QFontDatabase>
#include <QFontInfo>

namespace brim::render::AppFont {

namespace {
constexpr const char* kFamily = "Gabarito";
constexpr std::string_view kFontFile = "Gabarito.ttf";

std::vector<std::string_view> fontFiles() {
    std::vector<std::string_view> files{kFontFile};
    for (const FontChoice& choice : fontChoices()) files.push_back(choice.file);
    return files;
}
}  // namespace

std::vector<std::filesystem::path> bundledURLs(const std::filesystem::path& resourcesRoot,
                                               const std::filesystem::path& sourceRoot) {
    std::vector<std::filesystem::path> out;
    // An unknown root is skipped: joined to the font's name it would be a
    // path relative to whatever the working folder happens to be.
    for (const auto& root : {resourcesRoot, sourceRoot.empty() ? sourceRoot : sourceRoot / "resources"}) {
        if (root.empty()) continue;
        for (const std::string_view file : fontFiles()) {
            const auto candidate = root / "fonts" / file;
            std::error_code ec;
            if (std::filesystem::exists(candidate, ec)) out.push_back(candidate);
        }
    }
    return out;
}

std::vector<std::filesystem::path> bundledURLs() {
    // The executable's folder, read from the kernel rather than from the
    // application object, so this layer needs no QCoreApplication.
    std::error_code ec;
    std::filesystem::path resources;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) resources = executable.parent_path() / "resources";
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
    if (QFontInfo(font).family() == kFamily) return font;
    QFont fallback = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    fallback.setPointSizeF(size);
    fallback.setWeight(QFont::ExtraBold);
    return fallback;
}

}  // namespace brim::render::AppFont
