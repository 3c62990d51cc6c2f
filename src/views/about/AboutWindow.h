#pragma once
// The About window: the application's icon, name, version and description,
// and the maker's credit. Made on first use, kept for the life of the
// process, hidden (never destroyed) when closed, shown again where it was.
#include <QString>
#include <QWidget>

namespace brim::views {

// "Version 1.2 (45)", "Version 1.2" without a build, "" without a version.
QString aboutVersion(const QString& shortVersion, const QString& build);

namespace AboutWindow {
// Shows the window, making it on the first call.
void show();
// The window once made, else none (tests).
QWidget* window();
}  // namespace AboutWindow

// The maker's address the credit opens, and its domain for the help tip.
inline constexpr const char* makerAddress = "https://quenmora.studio";
inline constexpr const char* makerDomain = "quenmora.studio";

}  // namespace brim::views
