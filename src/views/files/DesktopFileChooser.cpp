/*
 * Asks the desktop portal's file chooser over D-Bus and waits in the event loop for its answer,
 * behind a modal sheet the user can cancel. portalQuestion turns a panel description into a
 * method, a title and an option map, with the filters marshalled as a(sa(us)) through the
 * streaming operators. State asks the portal's version once and sends the question with a fresh
 * handle token. It matches each Request.Response signal to the request's path and sender, then
 * decodes the chosen URIs with filesFromURIs. The version and the owner's unique name are kept
 * across questions until the bus name changes owner, and choose refuses a second question while
 * one is out.
 */
#include "views/files/DesktopFileChooser.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QWidget>

#include "platform/Log.h"
#include "views/Tokens.h"
#include "views/files/PortalAnswer.h"
#include "views/kit/KitText.h"
#include "views/kit/Sheet.h"
#include "views/kit/Spinner.h"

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

// Each pair of operators writes and reads its struct in the same field order; Qt's D-Bus
// marshalling calls them once registerTypes has registered the types, and the order is what puts
// (us) and (sa(us)) on the wire.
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
// The patterns go out as an a(us) array through the PortalPattern operators above, which is why
// QList<PortalPattern> is registered as well.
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

// These declarations let QVariant::fromValue hold the structs, which portalQuestion needs to put
// current_filter and filters into the option map.
Q_DECLARE_METATYPE(brim::views::files::PortalPattern)
Q_DECLARE_METATYPE(brim::views::files::PortalFilter)

namespace brim::views::files {

namespace {

constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequest = "org.freedesktop.portal.Request";

// A function-local static initialised by a lambda runs the registration once per process;
// portalQuestion and choose both call this, so whichever runs first registers, and later calls
// only check the static.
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
    // The native byte string is used, so a folder whose name is not valid UTF-8 goes unchanged;
    // the trailing zero belongs to the ay value, so "/home" is sent as six bytes.
    QByteArray bytes = QByteArray::fromStdString(path.native());
    bytes.append('\0');
    return bytes;
}

// The handle of the parent window, so the chooser stays over it.
QString windowHandle(QWidget* parent) {
    // Only under X11 is there a handle, "x11:" and the window id in hex; with no parent, another
    // platform, or a window not yet visible, the empty string leaves the chooser without a parent.
    if (!parent || QGuiApplication::platformName() != QLatin1String("xcb")) return {};
    QWidget* window = parent->window();
    if (!window->isVisible()) return {};
    return QStringLiteral("x11:") + QString::number(window->winId(), 16);
}

}  // namespace

// Each extension gives its lower-case glob and, when its letters have case, its upper-case one:
// "mp4" gives "*.mp4" and "*.MP4", "123" only "*.123". Extensions that differ only in case, like
// "jpg" and "JPG", produce the same globs, and removeDuplicates keeps the first of each.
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

// Save maps to SaveFile and every other mode to OpenFile; openMany adds multiple, folder adds
// directory and skips the filters, the suggested name is sent only when saving and the start
// folder only when one is given.
PortalQuestion portalQuestion(const platform::FilePanel& panel, FilePanelDialog::Mode mode, const fs::path& startIn) {
    registerTypes();
    PortalQuestion question;
    const bool save = mode == FilePanelDialog::Mode::save;
    question.method = save ? QStringLiteral("SaveFile") : QStringLiteral("OpenFile");
    question.title = QString::fromStdString(panel.title);
    QVariantMap& options = question.options;
    options.insert(QStringLiteral("modal"), true);
    if (mode == FilePanelDialog::Mode::openMany) options.insert(QStringLiteral("multiple"), true);
    if (mode == FilePanelDialog::Mode::folder) {
        options.insert(QStringLiteral("directory"), true);
        // Choose compares this with the known version and returns nullopt for a portal older than
        // 3, letting the caller show its own panel.
        question.needsVersion = 3;
    }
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
        // The first type becomes the selected filter; filters is not empty here because
        // panel.types is not.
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
        // A path name cannot hold a zero byte, so a "%00" drops the URI instead of cutting the
        // name short.
        if (bytes.isEmpty() || bytes.contains('\0')) continue;
        files.emplace_back(bytes.toStdString());
    }
    return files;
}


namespace {

// The path the portal gives a request: the caller's unique name without its
// colon and with dots as underscores, then the caller's token.
QString requestPath(const QDBusConnection& connection, const QString& token) {
    // baseService is the connection's unique name, so ":1.42" becomes "1_42" and the token
    // "brimloft1" predicts ".../request/1_42/brimloft1".
    QString sender = connection.baseService().mid(1);
    sender.replace(u'.', u'_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

// Whether a call failed because its limit passed, rather than being refused.
bool missedItsLimit(const QDBusMessage& reply) {
    const QString name = reply.errorName();
    // NoReply and Timeout are the two error names of a call whose limit passed; any other error is
    // treated as a refusal and logged with its message.
    return name == QDBusError::errorString(QDBusError::NoReply) || name == QDBusError::errorString(QDBusError::Timeout);
}

// Two significant digits: 1500 ms gives "1.5 s", 1000 ms gives "1 s".
std::string seconds(int milliseconds) { return QString::number(milliseconds / 1000.0, 'g', 2).toStdString() + " s"; }

// The sheet over the window while the desktop's chooser is up, or on its
// way: what the editor waits for, and Cancel (or Escape) to stop waiting.
std::unique_ptr<kit::Sheet> waitingSheet(const QString& title, QWidget* parent) {
    using namespace Tokens;
    // The sheet is window-modal over the parent's top-level window only; without a parent it has
    // no owner and no modality set here. An empty title falls back to "Choose a File".
    QWidget* window = parent ? parent->window() : nullptr;
    auto sheet = std::make_unique<kit::Sheet>(nullptr, title.isEmpty() ? QStringLiteral("Choose a File") : title, 440,
                                              window);
    sheet->setObjectName(DesktopFileChooser::waitingSheetName);
    if (window) sheet->setWindowModality(Qt::WindowModal);
    auto* row = new QHBoxLayout;
    row->setSpacing(Space::l);
    auto* spinner = new kit::Spinner(Size::icon, Text::secondary(), sheet.get());
    row->addWidget(spinner, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(Space::xxs);
    text->addWidget(kit::makeLabel(QStringLiteral("Waiting for the desktop\u2019s file chooser\u2026"), Type::body,
                                   Text::primary(), sheet.get()));
    QLabel* hint = kit::makeLabel(QStringLiteral("Choose in its window, or cancel here to stop waiting."),
                                  Type::callout, Text::secondary(), sheet.get());
    hint->setWordWrap(true);
    text->addWidget(hint);
    row->addLayout(text, 1);
    sheet->body()->addLayout(row);
    // Cancel, like Escape, rejects the sheet, and choose connects that rejection to stopWaiting.
    sheet->addCancelButton();
    return sheet;
}

}  // namespace

// Holds the bus connection, the portal's known version and owner, and the one question out at a
// time; every callback reaches it through lambdas parented to context.
struct DesktopFileChooser::State {
    // One question while it is out.
    struct Asking {
        PortalQuestion question;
        QWidget* parent = nullptr;
        kit::Sheet* sheet = nullptr;
        // Set by send; until then the question waits for versionArrived, which either sends it or
        // ends it.
        bool sent = false;
        QString predicted;                   // the request's path by the token scheme
        QString handle;                      // the request's path as the portal replied
        QDBusPendingCallWatcher* call = nullptr;
        std::vector<QDBusMessage> early;     // answers heard before the reply named the request
        // Once set, heard, stopWaiting, ownerChanged and versionArrived leave the question alone,
        // and choose skips exec when it is already set before the sheet is shown.
        bool done = false;
        // nullopt tells the caller to show its own panel; an empty vector means the user
        // cancelled.
        std::optional<std::vector<fs::path>> result;
    };

    // Without a connection nothing is listened for or watched, and askVersion later records
    // version 0.
    State(QDBusConnection c, QString s, Limits l) : connection(std::move(c)), service(std::move(s)), limits(l) {
        if (!connection.isConnected()) return;
        // Every request's answer is listened for, whatever its path, before
        // any question is sent: a portal may answer at once, and one older
        // than the token scheme replies with a path of its own.
        connection.connect(QString(), QString(), QString::fromLatin1(kRequest), QStringLiteral("Response"), &answers,
                           SLOT(response(QDBusMessage)));
        // Owner changes of the portal's name drive ownerChanged; the watcher is a child of
        // context, so it is deleted with State.
        auto* watcher = new QDBusServiceWatcher(service, connection, QDBusServiceWatcher::WatchForOwnerChange, &context);
        QObject::connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, &context,
                         [this](const QString&, const QString&, const QString& now) { ownerChanged(now); });
    }

    // Returns at once: a known version or a call already out makes it do nothing, and the answer
    // is handled in versionArrived.
    void askVersion() {
        if (version || versionCall) return;
        if (!connection.isConnected()) {
            version = 0;
            return;
        }
        QDBusMessage get = QDBusMessage::createMethodCall(service, QString::fromLatin1(kPath),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QString::fromLatin1(kInterface) << QStringLiteral("version");
        // Starts the portal when it is not running yet; a desktop without
        // one answers at once with an error.
        versionCall = new QDBusPendingCallWatcher(connection.asyncCall(get, limits.versionMs), &context);
        QObject::connect(versionCall, &QDBusPendingCallWatcher::finished, &context, [this] { versionArrived(); });
    }

    void versionArrived() {
        const QDBusMessage reply = versionCall->reply();
        versionCall->deleteLater();
        versionCall = nullptr;
        uint v = 0;
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            bool ok = false;
            // The Get reply holds a variant; a value that does not convert to a number counts as
            // 0, the same as no chooser.
            v = reply.arguments().front().value<QDBusVariant>().variant().toUInt(&ok);
            if (!ok) v = 0;
            owner = reply.service();
        } else if (missedItsLimit(reply)) {
            platform::log("the desktop's file chooser did not answer within " + seconds(limits.versionMs) +
                          "; BrimLoft's own panel is shown until the desktop portal restarts");
        }
        // Every failure stores 0, so later questions return nullopt without asking until an owner
        // change clears the version.
        version = v;
        // A question that was waiting for the version is settled now: sent when the version
        // suffices, else finished with nullopt, which accepts the sheet and ends its exec.
        if (asking && !asking->sent && !asking->done) {
            if (v < asking->question.needsVersion) finish(std::nullopt);
            else send();
        }
    }

    void ownerChanged(const QString& now) {
        // Another portal, or none: what the last one said no longer holds.
        if (!versionCall) {
            version.reset();
            owner.clear();
        }
        // Only a question already sent is ended here; one still waiting for its version is settled
        // by versionArrived.
        if (asking && asking->sent && !asking->done) {
            platform::log(now.isEmpty() ? "the desktop's file chooser left the bus; showing BrimLoft's own panel"
                                        : "the desktop's file chooser was restarted; showing BrimLoft's own panel");
            finish(std::nullopt);
        }
    }

    // Returns nullopt without showing anything when a question is already out or the known version
    // is too old. The Asking lives in this frame and asking points to it only until return, so
    // callbacks after that find no question.
    std::optional<std::vector<fs::path>> choose(const PortalQuestion& question, QWidget* parent) {
        if (asking) return std::nullopt;
        if (!version) askVersion();
        if (version && *version < question.needsVersion) return std::nullopt;
        registerTypes();
        Asking current;
        current.question = question;
        current.parent = parent;
        const std::unique_ptr<kit::Sheet> sheet = waitingSheet(question.title, parent);
        current.sheet = sheet.get();
        QObject::connect(sheet.get(), &QDialog::rejected, &context, [this] { stopWaiting(); });
        asking = &current;
        if (version) send();
        // exec runs a nested event loop until finish accepts the sheet or Cancel rejects it.
        if (!current.done) sheet->exec();
        // Deleting the watcher drops the pending reply, so replied cannot run after asking is
        // cleared.
        delete current.call;  // a reply still on its way is not waited for
        asking = nullptr;
        return current.result;
    }

    void send() {
        Asking& a = *asking;
        a.sent = true;
        // The token counts up per State, so each request gets its own path: brimloft1, brimloft2
        // and so on.
        const QString token = QStringLiteral("brimloft%1").arg(++asked);
        a.predicted = requestPath(connection, token);
        QVariantMap options = a.question.options;
        options.insert(QStringLiteral("handle_token"), token);
        QDBusMessage call = QDBusMessage::createMethodCall(service, QString::fromLatin1(kPath),
                                                           QString::fromLatin1(kInterface), a.question.method);
        // The arguments go in the method's order: parent window handle, title, options.
        call << windowHandle(a.parent) << a.question.title << options;
        a.call = new QDBusPendingCallWatcher(connection.asyncCall(call, limits.questionMs), &context);
        QObject::connect(a.call, &QDBusPendingCallWatcher::finished, &context, [this] { replied(); });
    }

    // A failed or empty reply is logged, closes the predicted request in case the chooser came up
    // anyway, sets version 0 and ends with nullopt; a good one names the request and settles any
    // answer heard before it.
    void replied() {
        Asking& a = *asking;
        const QDBusMessage reply = a.call->reply();
        a.call->deleteLater();
        a.call = nullptr;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            platform::log("the desktop's file chooser could not be asked (" +
                          (missedItsLimit(reply) ? "no answer within " + seconds(limits.questionMs)
                                                 : reply.errorMessage().toStdString()) +
                          "); showing BrimLoft's own panel until the desktop portal restarts");
            closeRequest(a.predicted);  // should its chooser still come up
            version = 0;
            finish(std::nullopt);
            return;
        }
        // The handle can differ from the predicted path when the portal ignores handle_token;
        // answers are matched against this one.
        a.handle = reply.arguments().front().value<QDBusObjectPath>().path();
        if (!reply.service().isEmpty()) owner = reply.service();
        // The first early answer from the owner for this handle settles the question; the rest are
        // dropped, since later answers are matched directly in heard.
        for (const QDBusMessage& response : a.early)
            if (response.path() == a.handle && response.service() == owner) {
                take(response);
                return;
            }
        a.early.clear();
    }

    // Every Response signal on the bus arrives here through answers; only those for this request's
    // path and from the owner settle the question.
    void heard(const QDBusMessage& response) {
        if (!asking || !asking->sent || asking->done) return;
        Asking& a = *asking;
        if (a.handle.isEmpty()) {
            // Before the reply: kept until it names the request.
            a.early.push_back(response);
            return;
        }
        if (response.path() == a.handle && response.service() == owner) take(response);
    }

    void take(const QDBusMessage& response) {
        // 0: chosen; 1: cancelled; 2: ended some other way, taken as cancelled.
        const QVariantList arguments = response.arguments();
        // Any code other than 0 ends with an empty list, which the caller takes as cancelled.
        if (arguments.value(0).toUInt() != 0u) {
            finish(std::vector<fs::path>{});
            return;
        }
        // The second argument is the a{sv} results; with no "uris" entry the list is empty and so
        // is the result.
        const QVariantMap results = qdbus_cast<QVariantMap>(arguments.value(1));
        finish(filesFromURIs(results.value(QStringLiteral("uris")).toStringList()));
    }

    // The user stopped waiting (the sheet's Cancel, or Escape).
    void stopWaiting() {
        // The sheet has already been rejected, so exec returns without finish; the request is
        // closed by its replied handle or, before the reply, by the predicted path, and the result
        // is empty rather than nullopt.
        if (!asking || asking->done) return;
        if (asking->sent) closeRequest(asking->handle.isEmpty() ? asking->predicted : asking->handle);
        asking->done = true;
        asking->result = std::vector<fs::path>{};
    }

    // Accepting the sheet ends the exec in choose; callers reach it only while asking is set.
    void finish(std::optional<std::vector<fs::path>> result) {
        asking->done = true;
        asking->result = std::move(result);
        asking->sheet->accept();
    }

    void closeRequest(const QString& path) {
        QDBusMessage close = QDBusMessage::createMethodCall(service, path, QString::fromLatin1(kRequest),
                                                            QStringLiteral("Close"));
        // Autostart is off so that a Close never starts a portal that is no longer there.
        close.setAutoStartService(false);
        connection.send(close);
    }

    QDBusConnection connection;
    QString service;
    Limits limits;
    std::optional<uint> version;
    QString owner;  // the unique name of the portal that told the version
    QDBusPendingCallWatcher* versionCall = nullptr;
    // Counts sent questions for the handle tokens.
    int asked = 0;
    Asking* asking = nullptr;
    // Receives the Response signals connected in the constructor and hands each to heard.
    PortalAnswer answers{[this](const QDBusMessage& response) { heard(response); }};
    QObject context;  // last: gone first, with the calls and the watcher it holds
};

DesktopFileChooser::DesktopFileChooser(QDBusConnection connection, QString service, Limits limits)
    : state_(std::make_unique<State>(std::move(connection), std::move(service), limits)) {}

DesktopFileChooser::~DesktopFileChooser() = default;

// Only calls made after this use the new limits; calls already out keep theirs.
void DesktopFileChooser::setLimits(Limits limits) { state_->limits = limits; }

void DesktopFileChooser::prepare() { state_->askVersion(); }

std::optional<uint> DesktopFileChooser::knownVersion() const { return state_->version; }

std::optional<std::vector<fs::path>> DesktopFileChooser::choose(const PortalQuestion& question, QWidget* parent) {
    return state_->choose(question, parent);
}

}  // namespace brim::views::files
