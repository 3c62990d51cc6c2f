#pragma once
// The desktop's own file chooser, asked through the XDG desktop portal
// (org.freedesktop.portal.FileChooser on the session bus), so bookmarks,
// recent places and every file name behave as in the user's other
// applications. Folders go to the portal as bytes and the chosen files come
// back as "file:" URIs decoded to bytes, so a name that is not valid UTF-8
// survives the round trip.
//
// The portal knows nothing of default suffixes: the window's panels add the
// suffix to what the chooser returns and ask about replacing the file when
// that changed the name (the chooser itself asks about the name it returns).
#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/UserInterface.h"
#include "views/files/FilePanelDialog.h"

class QWidget;

namespace brim::views::files {

// One question for the chooser: the method ("OpenFile" or "SaveFile"), the
// window title and the options the portal reads (filters with both letter
// cases of each extension, the first chosen; the folder as bytes; several
// files; a folder instead of files; the suggested name).
struct PortalQuestion {
    QString method;
    QString title;
    QVariantMap options;
};
PortalQuestion portalQuestion(const platform::FilePanel& panel, FilePanelDialog::Mode mode,
                              const std::filesystem::path& startIn);

// The glob patterns of a file type, both letter cases, each once:
// {"*.mp4", "*.MP4"}.
QStringList patternsOf(const platform::FileType& type);

// The local files named by the chooser's answer: each "file:" URI's path,
// percent-decoded to the very bytes of the name; other URIs are left out.
std::vector<std::filesystem::path> filesFromURIs(const QStringList& uris);

class DesktopFileChooser {
public:
    static constexpr const char* portalService = "org.freedesktop.portal.Desktop";

    // `service` is the portal's bus name; empty on a connection straight to
    // a peer, which has no names.
    explicit DesktopFileChooser(QDBusConnection connection, QString service = QString::fromLatin1(portalService));

    // The chooser's interface version, 0 when the desktop offers none (no
    // session bus, no portal, or no file chooser behind it). Asked once.
    uint version();
    bool available() { return version() > 0; }
    // Whether it can choose a folder rather than files (version 3 on).
    bool choosesFolders() { return version() >= 3; }

    // Shows the chooser over `parent`'s window and waits for the user, the
    // application's windows blocked meanwhile. The files chosen, empty when
    // the user cancelled; nullopt when the portal could not be asked, for
    // the caller to show a panel of its own.
    std::optional<std::vector<std::filesystem::path>> choose(const PortalQuestion& question, QWidget* parent);

private:
    QDBusConnection connection_;
    QString service_;
    std::optional<uint> version_;
    int asked_ = 0;
};

}  // namespace brim::views::files
