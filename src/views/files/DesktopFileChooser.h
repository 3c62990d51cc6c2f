#pragma once
// The desktop's own file chooser, asked through the XDG desktop portal
// (org.freedesktop.portal.FileChooser on the session bus), so bookmarks,
// recent places and every file name behave as in the user's other
// applications. Folders go to the portal as bytes and the chosen files come
// back as "file:" URIs decoded to bytes, so a name that is not valid UTF-8
// survives the round trip.
//
// Nothing here waits on the bus: every call is asynchronous and answered in
// the event loop, each within its limit. A portal that misses a limit is not
// asked again until its bus name changes owner (it started late, or was
// restarted); the caller shows a panel of its own meanwhile.
//
// The portal knows nothing of default suffixes: the window's panels add the
// suffix to what the chooser returns and ask about replacing the file when
// that changed the name (the chooser itself asks about the name it returns).
#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/UserInterface.h"
#include "views/files/FilePanelDialog.h"

class QWidget;

namespace brim::views::files {

// One question for the chooser: the method ("OpenFile" or "SaveFile"), the
// window title, the options the portal reads (filters with both letter
// cases of each extension, the first chosen; the folder as bytes; several
// files; a folder instead of files; the suggested name) and the least
// version of the chooser that can answer it (choosing a folder needs 3).
struct PortalQuestion {
    QString method;
    QString title;
    QVariantMap options;
    uint needsVersion = 1;
};
PortalQuestion portalQuestion(const platform::FilePanel& panel, FilePanelDialog::Mode mode,
                              const std::filesystem::path& startIn);

// The glob patterns of a file type, both letter cases, each once:
// {"*.mp4", "*.MP4"}.
QStringList patternsOf(const platform::FileType& type);

// The local files named by the chooser's answer: each "file:" URI's path,
// percent-decoded to the very bytes of the name; other URIs are left out.
std::vector<std::filesystem::path> filesFromURIs(const QStringList& uris);

// How long the portal may take, in milliseconds: to tell its version (which
// also starts a portal that is not running), and to take a question (it
// answers with the handle of its request at once; the user's choice may
// then take as long as the user likes). Together well under 3 s, so a
// portal that does not answer is soon replaced by the application's panel.
struct PortalLimits {
    int versionMs = 1000;
    int questionMs = 1500;
};

class DesktopFileChooser {
public:
    static constexpr const char* portalService = "org.freedesktop.portal.Desktop";
    // The object name of the sheet shown while the chooser is up.
    static constexpr const char* waitingSheetName = "DesktopChooserWait";

    using Limits = PortalLimits;

    explicit DesktopFileChooser(QDBusConnection connection, QString service = QString::fromLatin1(portalService),
                                Limits limits = {});
    ~DesktopFileChooser();

    void setLimits(Limits limits);

    // Starts asking the chooser's version without waiting for it, so the
    // first panel finds it known.
    void prepare();
    // The version as known now: nullopt while it is being asked or not yet
    // asked, 0 when the desktop offers no chooser (no session bus, no
    // portal, no file chooser behind it, or a portal that missed a limit).
    std::optional<uint> knownVersion() const;

    // Shows the chooser over `parent`'s window and waits for the user in the
    // event loop. Meanwhile a sheet over the window says so; its Cancel (or
    // Escape) stops waiting and closes the chooser's request. The files
    // chosen, empty when the user cancelled; nullopt when the chooser could
    // not be asked, missed a limit, is older than the question needs or left
    // the bus, for the caller to show a panel of its own.
    std::optional<std::vector<std::filesystem::path>> choose(const PortalQuestion& question, QWidget* parent);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace brim::views::files
