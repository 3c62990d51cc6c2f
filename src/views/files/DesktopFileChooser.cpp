#include "views/files/DesktopFileChooser.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

#include "platform/Log.h"
#include "views/files/PortalAnswer.h"

namespace brim::views::files {

namespace fs = std::filesystem;

// The portal's filter types: a pattern (kind 0: a glob) and a named list
// of them, a(sa(us)) on the wire.
struct PortalPattern {
    uint kind = 0;
    QString pattern;
};
struct PortalFilter {
    QString name;
    QList<PortalPattern> patterns;
};

QDBusArgument& operator<<(QDBusArgument& out, const PortalPattern& p) {
    out.beginStructure();
    out << p.kind << p.pattern;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, PortalPattern& p) {
    in.beginStructure();
    in >> p.kind >> p.pattern;
    in.endStructure();
    return in;
}
QDBusArgument& operator<<(QDBusArgument& out, const PortalFilter& f) {
    out.beginStructure();
    out << f.name << f.patterns;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, PortalFilter& f) {
    in.beginStructure();
    in >> f.name >> f.patterns;
    in.endStructure();
    return in;
}

}  // namespace brim::views::files

Q_DECLARE_METATYPE(brim::views::files::PortalPattern)
Q_DECLARE_METATYPE(brim::views::files::PortalFilter)

namespace brim::views::files {

namespace {

constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequest = "org.freedesktop.portal.Request";

void registerTypes() {
    static const bool once = [] {
        qDBusRegisterMetaType<PortalPattern>();
        qDBusRegisterMetaType<QList<PortalPattern>>();
        qDBusRegisterMetaType<PortalFilter>();
        qDBusRegisterMetaType<QList<PortalFilter>>();
        return true;
    }();
    (void)once;
}

// A path as the portal takes it: its bytes, ending in a zero byte.
QByteArray pathBytes(const fs::path& path) {
    QByteArray bytes = QByteArray::fromStdString(path.native());
    bytes.append('\0');
    return bytes;
}

// The handle of the parent window, so the chooser stays over it.
QString windowHandle(QWidget* parent) {
    if (!parent || QGuiApplication::platformName() != QLatin1String("xcb")) return {};
    QWidget* window = parent->window();
    if (!window->isVisible()) return {};
    return QStringLiteral("x11:") + QString::number(window->winId(), 16);
}

}  // namespace

QStringList patternsOf(const platform::FileType& type) {
    QStringList patterns;
    for (const auto& e : type.extensions) {
        const QString ext = QString::fromStdString(e);
        patterns << QStringLiteral("*.") + ext.toLower();
        if (ext.toUpper() != ext.toLower()) patterns << QStringLiteral("*.") + ext.toUpper();
    }
    patterns.removeDuplicates();
    return patterns;
}

PortalQuestion portalQuestion(const platform::FilePanel& panel, FilePanelDialog::Mode mode, const fs::path& startIn) {
    registerTypes();
    PortalQuestion question;
    const bool save = mode == FilePanelDialog::Mode::save;
    question.method = save ? QStringLiteral("SaveFile") : QStringLiteral("OpenFile");
    question.title = QString::fromStdString(panel.title);
    QVariantMap& options = question.options;
    options.insert(QStringLiteral("modal"), true);
    if (mode == FilePanelDialog::Mode::openMany) options.insert(QStringLiteral("multiple"), true);
    if (mode == FilePanelDialog::Mode::folder) options.insert(QStringLiteral("directory"), true);
    if (save && !panel.suggestedName.empty())
        options.insert(QStringLiteral("current_name"), QString::fromStdString(panel.suggestedName));
    if (!startIn.empty()) options.insert(QStringLiteral("current_folder"), pathBytes(startIn));
    if (mode != FilePanelDialog::Mode::folder && !panel.types.empty()) {
        QList<PortalFilter> filters;
        for (const auto& type : panel.types) {
            PortalFilter filter{QString::fromStdString(type.name), {}};
            for (const QString& pattern : patternsOf(type)) filter.patterns.push_back({0, pattern});
            filters.push_back(filter);
        }
        options.insert(QStringLiteral("current_filter"), QVariant::fromValue(filters.front()));
        options.insert(QStringLiteral("filters"), QVariant::fromValue(filters));
    }
    return question;
}

std::vector<fs::path> filesFromURIs(const QStringList& uris) {
    std::vector<fs::path> files;
    for (const QString& uri : uris) {
        // The URI is ASCII with every other byte percent-encoded: decoding
        // its path to bytes, not to text, keeps any name intact.
        const QByteArray raw = uri.toUtf8();
        constexpr QLatin1String scheme("file://");
        if (!QLatin1String(raw).startsWith(scheme, Qt::CaseInsensitive)) continue;
        const QByteArray rest = raw.mid(scheme.size());
        const qsizetype slash = rest.indexOf('/');
        if (slash < 0) continue;
        const QByteArray host = rest.left(slash);
        if (!host.isEmpty() && host.toLower() != "localhost") continue;
        QByteArray path = rest.mid(slash);
        // A literal "?" or "#" ends the path; in a name they are encoded.
        if (const qsizetype end = path.indexOf('?'); end >= 0) path.truncate(end);
        if (const qsizetype end = path.indexOf('#'); end >= 0) path.truncate(end);
        const QByteArray bytes = QByteArray::fromPercentEncoding(path);
        if (bytes.isEmpty() || bytes.contains('\0')) continue;
        files.emplace_back(bytes.toStdString());
    }
    return files;
}

DesktopFileChooser::DesktopFileChooser(QDBusConnection connection, QString service)
    : connection_(std::move(connection)), service_(std::move(service)) {}

uint DesktopFileChooser::version() {
    if (version_) return *version_;
    version_ = 0;
    if (!connection_.isConnected()) return 0;
    QDBusMessage get = QDBusMessage::createMethodCall(service_, QString::fromLatin1(kPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QString::fromLatin1(kInterface) << QStringLiteral("version");
    // Activates the portal when it is not running yet; a desktop without
    // one answers at once with an error.
    const QDBusMessage reply = connection_.call(get, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return 0;
    const QVariant value = reply.arguments().front().value<QDBusVariant>().variant();
    bool ok = false;
    const uint v = value.toUInt(&ok);
    version_ = ok ? v : 0;
    return *version_;
}

std::optional<std::vector<fs::path>> DesktopFileChooser::choose(const PortalQuestion& question, QWidget* parent) {
    if (!available()) return std::nullopt;
    registerTypes();
    const QString token = QStringLiteral("brimloft%1").arg(++asked_);
    QVariantMap options = question.options;
    options.insert(QStringLiteral("handle_token"), token);

    // The window that blocks the application while the chooser is up: never
    // drawn, it holds the modal state the chooser's own window cannot.
    QDialog blocker(parent ? parent->window() : nullptr);
    blocker.setAttribute(Qt::WA_DontShowOnScreen);
    std::optional<uint> code;
    QVariantMap results;
    PortalAnswer answer([&](uint c, const QVariantMap& r) {
        if (code) return;
        code = c;
        results = r;
        blocker.done(0);
    });
    const QString interface = QString::fromLatin1(kRequest);
    const QString signal = QStringLiteral("Response");
    const char* slot = SLOT(response(uint, QVariantMap));
    // The request's path is known before the call on a bus, so the answer
    // cannot come before it is listened for.
    QString listening;
    if (!connection_.baseService().isEmpty()) {
        QString sender = connection_.baseService().mid(1);
        sender.replace(u'.', u'_');
        listening = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
        connection_.connect(service_, listening, interface, signal, &answer, slot);
    }

    QDBusMessage call = QDBusMessage::createMethodCall(service_, QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), question.method);
    call << windowHandle(parent) << question.title << options;
    const QDBusMessage reply = connection_.call(call, QDBus::Block, 30000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        platform::log("the desktop's file chooser could not be asked (" + reply.errorMessage().toStdString() +
                      "); showing BrimLoft's own");
        if (!listening.isEmpty()) connection_.disconnect(service_, listening, interface, signal, &answer, slot);
        version_ = 0;  // not again this run
        return std::nullopt;
    }
    const QString handle = reply.arguments().front().value<QDBusObjectPath>().path();
    if (handle != listening) {
        if (!listening.isEmpty()) connection_.disconnect(service_, listening, interface, signal, &answer, slot);
        listening = handle;
        connection_.connect(service_, listening, interface, signal, &answer, slot);
    }
    if (!code) blocker.exec();
    connection_.disconnect(service_, listening, interface, signal, &answer, slot);
    // 0: chosen; 1: cancelled; 2: ended some other way, taken as cancelled.
    if (code != 0u) return std::vector<fs::path>{};
    return filesFromURIs(results.value(QStringLiteral("uris")).toStringList());
}

}  // namespace brim::views::files
