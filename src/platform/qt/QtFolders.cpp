/*
 * Fills StandardFolders from Qt's writable standard locations: documents, movies as videos, and
 * the generic cache folder, each as a std::string.
 */
#include "platform/qt/QtFolders.h"

#include <QStandardPaths>

namespace brim::platform {

StandardFolders desktopStandardFolders() {
    StandardFolders f;
    f.documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
    f.videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation).toStdString();
    f.caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString();
    return f;
}

}  // namespace brim::platform
