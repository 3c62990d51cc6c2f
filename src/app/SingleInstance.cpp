#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QStandardPaths>
#include <QLocalServer>
#include <QLocalSocket>
#include <unistd.h>

namespace brim::app {

QString SingleInstance::defaultServerName() {
    // Per user and per home: the library lives in the home's Documents, and
    // an editor started with another home (a test run) is another user's.
    const QByteArray home = QStandardPaths::writableLocation(QStandardPaths::HomeLocation).toUtf8();
    const QString tag = QString::fromLatin1(QCryptographicHash::hash(home, QCryptographicHash::Sha256).toHex().left(12));
    const QString name = QStringLiteral("brimloft-%1-%2").arg(static_cast<qulonglong>(::getuid())).arg(tag);
    // The user's own runtime folder when there is one (not readable by
    // others), else the temporary folder.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? name : runtime + QLatin1Char('/') + name;
}

bool SingleInstance::forward(const QString& serverName, const QStringList& message, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(timeoutMs)) return false;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << message;
    QByteArray framed;
    QDataStream frame(&framed, QIODevice::WriteOnly);
    frame << bytes;
    socket.write(framed);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    // The running editor answers once it has the whole message.
    if (!socket.waitForReadyRead(timeoutMs)) return false;
    return socket.readAll().startsWith("ok");
}

bool SingleInstance::listen(const QString& serverName, std::function<void(const QStringList&)> onMessage) {
    onMessage_ = std::move(onMessage);
    // Asked first, because listening with access options replaces a live
    // editor's socket instead of failing.
    {
        QLocalSocket probe;
        probe.connectToServer(serverName);
        if (probe.waitForConnected(300)) return false;  // another editor runs
    }
    // What is left is a socket of an editor that ended without removing it.
    QLocalServer::removeServer(serverName);
    server_ = new QLocalServer(this);
    // Only this user may hand files to this editor.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(serverName)) return false;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                QDataStream in(socket);
                in.startTransaction();
                QByteArray bytes;
                in >> bytes;
                if (!in.commitTransaction()) return;  // wait for the rest
                QDataStream body(bytes);
                QStringList message;
                body >> message;
                socket->write("ok");
                socket->flush();
                if (onMessage_) onMessage_(message);
            });
        }
    });
    return true;
}

}  // namespace brim::app
