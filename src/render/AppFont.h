#pragma once
// The application's display font, Gabarito, shipped in resources/fonts with
// the caption and text fonts (render/FontTable). The views, the export's text
// layers and the diagnostic modes all draw with them, so they are
// registered here, below all of them.
#include <QFont>
#include <QString>
#include <filesystem>
#include <vector>

namespace brim::render::AppFont {

// The bundled font files that exist (Gabarito.ttf and every file of the
// font table), in order of preference: beside the executable
// (resources/fonts), then in the source tree it was built from.
std::vector<std::filesystem::path> bundledURLs();
// Same, with the two candidate roots given (tests).
std::vector<std::filesystem::path> bundledURLs(const std::filesystem::path& resourcesRoot,
                                               const std::filesystem::path& sourceRoot);

// Registers every bundled font file for this process; errors are ignored.
// Needs a QGuiApplication.
void registerBundled();

// Gabarito at the size (points) and weight, or the heavy system font of
// that size when Gabarito is not available.
QFont gabarito(double size, QFont::Weight weight);

}  // namespace brim::render::AppFont
