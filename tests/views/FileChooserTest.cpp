// What the file panels read and ask: the folder listing (names as bytes,
// one order everywhere), and the desktop's chooser through the XDG desktop
// portal, answered here by a portal of the test's own on a private session
// bus (a dbus-daemon of the test's).
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <gtest/gtest.h>

#include "export/ExportSettings.h"
#include "platform/Log.h"
#include "media/MediaLoader.h"
#include "support/TempDir.h"
#include "views/WidgetUserInterface.h"
#include "views/files/DesktopFileChooser.h"
#include "views/files/FileListing.h"
#include "views/kit/Sheet.h"

namespace brim::views {
namespace {

namespace fs = std::filesystem;
using namespace files;

FileEntry entry(const fs::path& path, bool folder = false) {
    FileEntry e;
    e.path = path;
    e.name = displayName(path.filename());
    e.key = nameKey(e.name);  // as a listing orders it
    e.folder = folder;
    return e;
}

TEST(FileNames, OrderFoldsLetterCaseAndReadsNumbersByValueWithoutALocale) {
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"b.png", "IMG_0001.MOV"},      // letter case does not sort capitals first
        {"clip 2.mp4", "clip 10.mp4"},  // numbers by value
        {"IMG_9.MOV", "img_10.mov"},
        {"take 7", "take 007"},         // equal values: fewer zeros first
        {"a", "a1"},
        {"a b", "ab"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9s"},  // "été" before "étés"
    };
    for (const auto& c : cases) {
        const QString a = QString::fromUtf8(c.before), b = QString::fromUtf8(c.after);
        EXPECT_LT(compareNames(a, b), 0) << c.before << " / " << c.after;
        EXPECT_GT(compareNames(b, a), 0) << c.before << " / " << c.after;
    }
    EXPECT_EQ(compareNames("Clip.MOV", "clip.mov"), 0);
    // Names equal to the eye still have one order, by their bytes.
    const FileEntry upper = entry("/f/Clip.MOV"), lower = entry("/f/clip.mov");
    EXPECT_TRUE(listsBefore(upper, lower));
    EXPECT_FALSE(listsBefore(lower, upper));
    const FileEntry folder = entry("/f/zz", true);
    EXPECT_TRUE(listsBefore(folder, upper));  // folders first
}

TEST(FileNames, ANameThatIsNotUtf8IsShownWithReplacementsAndKeptAsBytes) {
    EXPECT_EQ(displayName(std::string("caf\xE9.mov")), QString::fromUtf8("caf\uFFFD.mov"));
    EXPECT_EQ(displayName(std::string("caf\xC3\xA9.mov")), QString::fromUtf8("caf\u00E9.mov"));
    brim::testing::TempDir dir;
    brim::testing::writeFile(dir.path() / std::string("caf\xE9.mov"), "x");
    const auto entries = listFolder(dir.path(), {});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].path, dir.path() / std::string("caf\xE9.mov"));
    EXPECT_EQ(entries[0].name, QString::fromUtf8("caf\uFFFD.mov"));
}

TEST(FileListing, OffersTheTypesFoldersAndHiddenFilesAsAsked) {
    brim::testing::TempDir dir;
    for (const char* name : {"A.MOV", "b.mov", "c.txt", ".d.mov"}) brim::testing::writeFile(dir / name, "12345");
    fs::create_directories(dir / "Sub");
    fs::create_directories(dir / ".cache");
    auto names = [](const std::vector<FileEntry>& entries) {
        QStringList out;
        for (const auto& e : entries) out << e.name;
        return out;
    };
    EXPECT_EQ(names(listFolder(dir.path(), {})), (QStringList{"Sub", "A.MOV", "b.mov", "c.txt"}));
    EXPECT_EQ(names(listFolder(dir.path(), {{"mov"}})), (QStringList{"Sub", "A.MOV", "b.mov"}));
    EXPECT_EQ(names(listFolder(dir.path(), {{"MOV"}, false, true})), (QStringList{".cache", "Sub", ".d.mov", "A.MOV", "b.mov"}));
    EXPECT_EQ(names(listFolder(dir.path(), {{}, true})), QStringList{"Sub"});
    const auto entries = listFolder(dir.path(), {{"mov"}});
    EXPECT_TRUE(entries[0].folder);
    EXPECT_EQ(entries[1].size, 5u);
    ASSERT_TRUE(entries[1].modified.has_value());
    EXPECT_LE(std::abs(entries[1].modified->secsTo(QDateTime::currentDateTime())), 60);

    std::string error;
    EXPECT_TRUE(listFolder(dir / "missing", {}, &error).empty());
    EXPECT_FALSE(error.empty());
}

// The steps from one listing to the next touch only the rows that differ,
// and taken in order they turn the list shown into the newer listing.
TEST(FileListing, EditsTurnTheListShownIntoTheNewerListing) {
    using Kind = ListingEdit::Kind;
    auto listing = [](std::initializer_list<std::pair<const char*, std::uintmax_t>> files) {
        std::vector<FileEntry> entries;
        for (const auto& [name, size] : files) {
            FileEntry e = entry(fs::path("/f") / name, std::string(name) == "Sub");
            e.size = size;
            EntryDescriber{QDateTime::currentDateTime()}(e);
            entries.push_back(e);
        }
        std::sort(entries.begin(), entries.end(), listsBefore);
        return entries;
    };
    struct Case {
        const char* what;
        std::vector<FileEntry> before, after;
        std::vector<ListingEdit> edits;
    };
    const std::vector<Case> cases = {
        {"a fresh folder", {}, listing({{"a", 1}, {"b", 1}, {"Sub", 0}}), {{Kind::insert, 0, 0, 3}}},
        {"a file appears", listing({{"clip 1", 1}, {"clip 10", 1}}), listing({{"clip 1", 1}, {"clip 2", 1}, {"clip 10", 1}}),
         {{Kind::insert, 1, 1, 1}}},
        {"files go", listing({{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}}), listing({{"a", 1}, {"d", 1}}), {{Kind::remove, 1, 0, 2}}},
        {"a file grows", listing({{"a", 1}, {"b", 1}}), listing({{"a", 1}, {"b", 5000}}), {{Kind::change, 1, 1, 1}}},
        {"a rename", listing({{"a", 1}, {"m", 1}, {"z", 1}}), listing({{"a", 1}, {"n", 1}, {"z", 1}}),
         {{Kind::remove, 1, 0, 1}, {Kind::insert, 1, 1, 1}}},
        {"a folder emptied", listing({{"a", 1}, {"Sub", 0}}), {}, {{Kind::remove, 0, 0, 2}}},
        {"nothing new", listing({{"a", 1}, {"Sub", 0}}), listing({{"a", 1}, {"Sub", 0}}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto edits = listingEdits(c.before, c.after);
        EXPECT_EQ(edits, c.edits);
        // Taken one by one, the steps give the newer listing.
        std::vector<FileEntry> shown = c.before;
        for (const ListingEdit& e : edits) {
            const auto at = shown.begin() + static_cast<std::ptrdiff_t>(e.row);
            const auto from = c.after.begin() + static_cast<std::ptrdiff_t>(e.from);
            const auto n = static_cast<std::ptrdiff_t>(e.count);
            if (e.kind == Kind::insert) shown.insert(at, from, from + n);
            else if (e.kind == Kind::remove) shown.erase(at, at + n);
            else std::copy(from, from + n, at);
        }
        ASSERT_EQ(shown.size(), c.after.size());
        for (std::size_t i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i].path, c.after[i].path);
            EXPECT_EQ(shown[i].sizeShown, c.after[i].sizeShown);
        }
    }
}

TEST(FileListing, SizesKindsAndDatesReadAsInAFileManager) {
    const std::pair<std::uintmax_t, const char*> sizes[] = {
        {0, "Zero bytes"}, {999, "999 bytes"},      {1000, "1.0 KB"}, {1234567, "1.2 MB"},
        {9990000, "10 MB"}, {345600000, "346 MB"}, {999999999, "1.0 GB"}, {1500000000000, "1.5 TB"},
    };
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(sizeText(bytes), QString::fromLatin1(text)) << bytes;
    EXPECT_EQ(kindText(entry("/a/x.MOV")), "Movie");
    EXPECT_EQ(kindText(entry("/a/x.m4a")), "Sound");
    EXPECT_EQ(kindText(entry("/a/x.heic")), "Picture");
    EXPECT_EQ(kindText(entry("/a/x.brimloft")), "BrimLoft project");
    EXPECT_EQ(kindText(entry("/a/x.txt")), "TXT file");
    EXPECT_EQ(kindText(entry("/a/README")), "File");
    EXPECT_EQ(kindText(entry("/a/Sub", true)), "Folder");
    const QDateTime now(QDate(2024, 12, 15), QTime(12, 0));
    EXPECT_EQ(modifiedText(QDateTime(QDate(2024, 12, 15), QTime(10, 1)), now), "Today, 10:01");
    EXPECT_EQ(modifiedText(QDateTime(QDate(2024, 12, 14), QTime(9, 12)), now), "Yesterday, 09:12");
    EXPECT_TRUE(modifiedText(QDateTime(QDate(2023, 3, 3), QTime(18, 40)), now).endsWith("2023, 18:40"));
}

TEST(DesktopChooser, FilesComeBackFromFileURIsByteForByte) {
    const QStringList uris = {
        "file:///home/me/caf%E9.mov",         // Latin-1, not UTF-8
        "file:///home/me/caf%C3%A9%20b.mov",  // UTF-8 and a space
        "file://localhost/home/me/x%3F.mp4",  // an encoded "?" is part of the name
        "file:///home/me/y.mp4?query",        // a literal one is not
        "https://example.org/z.mp4",          // not a local file
        "file://elsewhere/home/z.mp4",        // another machine's
        "file:relative.mp4",
    };
    EXPECT_EQ(filesFromURIs(uris), (std::vector<fs::path>{std::string("/home/me/caf\xE9.mov"),
                                                         std::string("/home/me/caf\xC3\xA9 b.mov"), "/home/me/x?.mp4",
                                                         "/home/me/y.mp4"}));
}

// A session bus of the test's own: a dbus-daemon whose configuration starts
// no services, so nothing but the test's portal can answer on it.
class PrivateBus {
public:
    PrivateBus() {
        const fs::path config = dir_ / "bus.conf";
        brim::testing::writeFile(
            config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig><type>session</type><listen>unix:dir=" + dir_.path().string() +
                    "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        daemon_.start("dbus-daemon", {"--config-file=" + QString::fromStdString(config.string()), "--nofork",
                                      "--print-address"});
        if (!daemon_.waitForStarted(10000)) return;
        while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10000)) {
        }
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    // Empty when the daemon did not start (dbus-daemon missing).
    const QString& address() const { return address_; }
    std::string problem() const { return daemon_.errorString().toStdString() + " " + daemon_.readAllStandardError().toStdString(); }

private:
    brim::testing::TempDir dir_{"brimloft-bus-"};
    mutable QProcess daemon_;
    QString address_;
};

// The desktop portal as the test plays it, on a thread and a connection of
// its own: it records each call, and tells its version, replies to a
// question and answers it as told.
class FakePortal : public QDBusVirtualObject {
public:
    std::atomic<bool> tellsVersion{true};
    std::atomic<uint> version{4};
    std::atomic<bool> takesQuestions{true};  // replies to OpenFile and SaveFile
    enum class AtOnce { no, beforeReplying, afterReplying };
    std::atomic<AtOnce> answersAtOnce{AtOnce::no};
    QStringList atOnceURIs{"file:///media/at%20once.mov"};

    std::atomic<int> versionsAsked{0};
    std::atomic<int> asked{0};

    // The request's path it replies with; empty: the one the token gives.
    void replyOn(const QString& path) {
        std::lock_guard lock(mutex_);
        otherPath_ = path;
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() == "org.freedesktop.DBus.Properties" && message.member() == "Get") {
            ++versionsAsked;
            const bool ours = message.arguments().value(0).toString() == "org.freedesktop.portal.FileChooser" &&
                              message.arguments().value(1).toString() == "version";
            if (tellsVersion)
                connection.send(ours ? message.createReply(QVariant::fromValue(QDBusVariant(version.load())))
                                     : message.createErrorReply(QDBusError::UnknownInterface, "none"));
            return true;
        }
        if (message.interface() == "org.freedesktop.portal.Request" && message.member() == "Close") {
            std::lock_guard lock(mutex_);
            closed_ << message.path();
            connection.send(message.createReply());
            return true;
        }
        if (message.interface() != "org.freedesktop.portal.FileChooser") return false;
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(2));
        QString sender = message.service().mid(1);
        sender.replace('.', '_');
        const QString predicted =
            "/org/freedesktop/portal/desktop/request/" + sender + "/" + options.value("handle_token").toString();
        QString handle;
        {
            std::lock_guard lock(mutex_);
            questions_.push_back(message);
            handle = otherPath_.isEmpty() ? predicted : otherPath_;
            handle_ = handle;
            caller_ = message.service();
            connection_ = connection;
            predicted_ = predicted;
        }
        if (!takesQuestions) {
            ++asked;
            return true;
        }
        if (answersAtOnce == AtOnce::beforeReplying) answer(0, atOnceURIs);
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
        if (answersAtOnce == AtOnce::afterReplying) answer(0, atOnceURIs);
        ++asked;
        return true;
    }

    // The user's answer to the latest question.
    void answer(uint code, const QStringList& uris) {
        std::lock_guard lock(mutex_);
        QDBusMessage response =
            QDBusMessage::createTargetedSignal(caller_, handle_, "org.freedesktop.portal.Request", "Response");
        response << code << QVariantMap{{"uris", uris}};
        connection_.send(response);
    }

    QDBusMessage question(int i) {
        std::lock_guard lock(mutex_);
        return questions_.at(static_cast<std::size_t>(i));
    }
    QString handle() {
        std::lock_guard lock(mutex_);
        return handle_;
    }
    QString predicted() {
        std::lock_guard lock(mutex_);
        return predicted_;
    }
    QStringList closed() {
        std::lock_guard lock(mutex_);
        return closed_;
    }

private:
    std::mutex mutex_;
    std::vector<QDBusMessage> questions_;
    QString handle_;
    QString predicted_;
    QString caller_;
    QStringList closed_;
    QString otherPath_;
    QDBusConnection connection_{QString()};
};

class DesktopChooserTest : public ::testing::Test {
protected:
    static inline PrivateBus* bus = nullptr;
    static void SetUpTestSuite() { bus = new PrivateBus; }
    static void TearDownTestSuite() {
        delete bus;
        bus = nullptr;
    }

    // Limits the portal meets when it answers at all, and short ones for a
    // portal that is silent.
    static constexpr DesktopFileChooser::Limits patient{10000, 10000};
    static constexpr DesktopFileChooser::Limits brief{150, 150};

    QThread thread;
    FakePortal portal;
    QString portalName;
    std::vector<QString> chooserNames;
    QObject user;  // the steps the test plays, gone with the test

    void SetUp() override {
        ASSERT_FALSE(bus->address().isEmpty()) << "no private bus: " << bus->problem();
        portal.moveToThread(&thread);
        thread.start();
        join();
        // A chooser that waits on when it should not fails the test instead
        // of hanging it.
        auto* stuck = new QTimer(&user);
        stuck->setSingleShot(true);
        QObject::connect(stuck, &QTimer::timeout, [] {
            ADD_FAILURE() << "still waiting after 20 s";
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        });
        stuck->start(20000);
    }
    void TearDown() override {
        leave();
        for (const QString& name : chooserNames) QDBusConnection::disconnectFromBus(name);
        thread.quit();
        thread.wait();
    }

    // The portal takes the portal's name on the bus, as a new owner.
    void join() {
        static int joined = 0;
        portalName = QStringLiteral("fake-portal-%1").arg(++joined);
        QDBusConnection connection = QDBusConnection::connectToBus(bus->address(), portalName);
        ASSERT_TRUE(connection.isConnected()) << connection.lastError().message().toStdString();
        // Registered from the portal's own thread, where it answers.
        QMetaObject::invokeMethod(
            &portal,
            [&] { connection.registerVirtualObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::SubPath); },
            Qt::BlockingQueuedConnection);
        ASSERT_TRUE(connection.registerService(DesktopFileChooser::portalService));
    }
    // The portal leaves the bus, as when it ends or crashes.
    void leave() {
        if (portalName.isEmpty()) return;
        QDBusConnection connection(portalName);
        QMetaObject::invokeMethod(
            &portal, [&] { connection.unregisterObject("/org/freedesktop/portal/desktop", QDBusConnection::UnregisterTree); },
            Qt::BlockingQueuedConnection);
        // The name is given back before the connection goes, so a portal
        // started next finds it free.
        connection.unregisterService(DesktopFileChooser::portalService);
        QDBusConnection::disconnectFromBus(portalName);
        portalName.clear();
    }

    // A chooser of the application's on the test's bus.
    std::unique_ptr<DesktopFileChooser> chooser(DesktopFileChooser::Limits limits = patient) {
        static int made = 0;
        chooserNames.push_back(QStringLiteral("chooser-%1").arg(++made));
        QDBusConnection connection = QDBusConnection::connectToBus(bus->address(), chooserNames.back());
        EXPECT_TRUE(connection.isConnected()) << connection.lastError().message().toStdString();
        return std::make_unique<DesktopFileChooser>(connection, DesktopFileChooser::portalService, limits);
    }

    // Plays the user: each step runs once the portal or a window waits.
    void whenReady(std::function<bool()> step) {
        auto* timer = new QTimer(&user);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, step] {
            if (step()) timer->deleteLater();
        });
        timer->start(5);
    }

    // Turns the event loop until `done`, or fails after a long while.
    static void waitUntil(const std::function<bool()>& done) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 10000) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        EXPECT_TRUE(done());
    }

    static kit::Sheet* waitingSheet() {
        auto* sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        return sheet && sheet->objectName() == DesktopFileChooser::waitingSheetName ? static_cast<kit::Sheet*>(sheet)
                                                                                     : nullptr;
    }
};

// Several files to import: the portal is asked for several files with the
// panel's types (both letter cases, the first chosen) from the start folder
// given as bytes, while a sheet with the panel's title says the editor waits
// for it; what it answers comes back as the bytes of the names.
TEST_F(DesktopChooserTest, AsksThePortalWithThePanelsTypesAndFolderAndReadsTheAnswer) {
    auto desktop = chooser();
    const fs::path start = std::string("/tmp/Vid\xE9os");
    whenReady([this] {
        kit::Sheet* sheet = waitingSheet();
        if (portal.asked < 1 || !sheet) return false;
        EXPECT_EQ(sheet->windowTitle(), "Import Media");
        EXPECT_TRUE(sheet->isVisible());
        portal.answer(0, {"file:///media/caf%E9.mov", "file:///media/b.png"});
        return true;
    });
    const auto chosen = desktop->choose(portalQuestion(media::MediaLoader::importPanel(), FilePanelDialog::Mode::openMany, start), nullptr);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, (std::vector<fs::path>{std::string("/media/caf\xE9.mov"), "/media/b.png"}));
    EXPECT_EQ(desktop->knownVersion(), 4u);
    EXPECT_EQ(waitingSheet(), nullptr);

    const QDBusMessage asked = portal.question(0);
    EXPECT_EQ(asked.member(), "OpenFile");
    EXPECT_EQ(asked.arguments().value(1).toString(), "Import Media");
    const QVariantMap options = qdbus_cast<QVariantMap>(asked.arguments().value(2));
    EXPECT_TRUE(options.value("multiple").toBool());
    EXPECT_TRUE(options.value("modal").toBool());
    EXPECT_FALSE(options.value("handle_token").toString().isEmpty());
    EXPECT_EQ(options.value("current_folder").toByteArray(), QByteArray::fromStdString(start.native()) + '\0');
    // a(sa(us)): each type by name, with its glob patterns (kind 0).
    const QDBusArgument filters = options.value("filters").value<QDBusArgument>();
    ASSERT_EQ(filters.currentSignature(), "a(sa(us))");
    QStringList names;
    QStringList firstPatterns;
    filters.beginArray();
    while (!filters.atEnd()) {
        QString name;
        filters.beginStructure();
        filters >> name;
        filters.beginArray();
        while (!filters.atEnd()) {
            uint kind = 9;
            QString pattern;
            filters.beginStructure();
            filters >> kind >> pattern;
            filters.endStructure();
            EXPECT_EQ(kind, 0u);
            if (names.isEmpty()) firstPatterns << pattern;
        }
        filters.endArray();
        filters.endStructure();
        names << name;
    }
    filters.endArray();
    EXPECT_EQ(names, (QStringList{"Movies, sound and pictures", "Movies", "Sound", "Pictures"}));
    for (const char* pattern : {"*.mov", "*.MOV", "*.mp4", "*.wav", "*.png", "*.HEIC"})
        EXPECT_TRUE(firstPatterns.contains(QString::fromLatin1(pattern))) << pattern;
    EXPECT_EQ(options.value("current_filter").value<QDBusArgument>().currentSignature(), "(sa(us))");
}

// Cancelling in the chooser chooses nothing; a desktop with no bus, or a
// chooser too old to pick folders, is told apart from one whose user
// cancelled, so the window can show its own panel instead.
TEST_F(DesktopChooserTest, ACancelChoosesNothingAndNoPortalIsNoChooser) {
    auto desktop = chooser();
    whenReady([this] {
        if (portal.asked < 1) return false;
        portal.answer(1, {});
        return true;
    });
    const auto chosen = desktop->choose(portalQuestion(exporting::savePanel("film"), FilePanelDialog::Mode::save, {}), nullptr);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_TRUE(chosen->empty());
    const QVariantMap options = qdbus_cast<QVariantMap>(portal.question(0).arguments().value(2));
    EXPECT_EQ(portal.question(0).member(), "SaveFile");
    EXPECT_EQ(options.value("current_name").toString(), "film.mp4");
    EXPECT_FALSE(options.contains("multiple"));

    portal.version = 2;
    auto older = chooser();
    EXPECT_EQ(older->choose(portalQuestion({}, FilePanelDialog::Mode::folder, {}), nullptr), std::nullopt);
    EXPECT_EQ(older->knownVersion(), 2u);
    EXPECT_EQ(portal.asked, 1);

    DesktopFileChooser nowhere(QDBusConnection(QStringLiteral("no such bus")));
    EXPECT_EQ(nowhere.choose(portalQuestion({}, FilePanelDialog::Mode::openOne, {}), nullptr), std::nullopt);
    EXPECT_EQ(nowhere.knownVersion(), 0u);
}

// An answer sent at once, before or just after the reply, on the path the
// token gives or on another one the portal names (as portals older than
// the token scheme do), is heard.
TEST_F(DesktopChooserTest, AnAnswerSentAtOnceIsHeardWhateverPathTheReplyNames) {
    struct Case {
        const char* name;
        QString path;
        FakePortal::AtOnce when;
    };
    const Case cases[] = {
        {"token path, after the reply", {}, FakePortal::AtOnce::afterReplying},
        {"token path, before the reply", {}, FakePortal::AtOnce::beforeReplying},
        {"another path, after the reply", "/org/freedesktop/portal/desktop/request/old/7", FakePortal::AtOnce::afterReplying},
        {"another path, before the reply", "/org/freedesktop/portal/desktop/request/old/8", FakePortal::AtOnce::beforeReplying},
    };
    auto desktop = chooser();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        portal.replyOn(c.path);
        portal.answersAtOnce = c.when;
        const int before = portal.asked;
        const auto chosen = desktop->choose(portalQuestion({}, FilePanelDialog::Mode::openOne, {}), nullptr);
        EXPECT_EQ(chosen, (std::vector<fs::path>{"/media/at once.mov"}));
        EXPECT_EQ(portal.asked, before + 1);
    }
}

// A portal that does not tell its version in time, or does not take the
// question in time, gives way to the application's own panel at once, and
// is not asked again (its late chooser is closed should it come up) until
// its name changes owner.
TEST_F(DesktopChooserTest, APortalThatMissesALimitGivesWayToTheOwnPanelUntilItRestarts) {
    for (const bool tellsVersion : {false, true}) {
        SCOPED_TRACE(tellsVersion ? "takes no question" : "tells no version");
        leave();
        portal.tellsVersion = tellsVersion;
        portal.takesQuestions = false;
        join();
        platform::LogCapture log;
        auto owned = chooser(brief);
        DesktopFileChooser* desktop = owned.get();
        WidgetUserInterface ui(nullptr, std::move(owned));
        int ownPanels = 0;
        auto rejectOwnPanel = [&] {
            whenReady([&] {
                auto* panel = dynamic_cast<FilePanelDialog*>(QApplication::activeModalWidget());
                if (!panel) return false;
                ++ownPanels;
                panel->reject();
                return true;
            });
        };
        rejectOwnPanel();
        EXPECT_EQ(ui.chooseFileToOpen(media::MediaLoader::importPanel()), std::nullopt);
        EXPECT_EQ(ownPanels, 1);
        EXPECT_EQ(desktop->knownVersion(), 0u);
        EXPECT_EQ(portal.versionsAsked, 1);
        EXPECT_EQ(portal.asked, tellsVersion ? 1 : 0);
        if (tellsVersion) waitUntil([&] { return portal.closed().contains(portal.predicted()); });
        EXPECT_TRUE(log.contains(tellsVersion ? "could not be asked (no answer within 0.15 s)"
                                              : "did not answer within 0.15 s"));

        rejectOwnPanel();
        EXPECT_EQ(ui.chooseFileToOpen(media::MediaLoader::importPanel()), std::nullopt);
        EXPECT_EQ(ownPanels, 2);
        EXPECT_EQ(portal.versionsAsked, 1);
        EXPECT_EQ(portal.asked, tellsVersion ? 1 : 0);

        // Restarted, it answers, and is asked again.
        leave();
        portal.tellsVersion = true;
        portal.takesQuestions = true;
        portal.answersAtOnce = FakePortal::AtOnce::afterReplying;
        join();
        waitUntil([&] { return !desktop->knownVersion().has_value(); });
        desktop->setLimits(patient);
        EXPECT_EQ(ui.chooseFileToOpen(media::MediaLoader::importPanel()), fs::path("/media/at once.mov"));
        EXPECT_EQ(ownPanels, 2);
        portal.answersAtOnce = FakePortal::AtOnce::no;
        portal.versionsAsked = 0;
        portal.asked = 0;
    }
}

// A portal that takes the question and never answers leaves the sheet up
// until the user stops waiting, with its Cancel or Escape, which closes the
// request and chooses nothing; a portal that leaves the bus ends the wait
// too, and the application's own panel is shown instead.
TEST_F(DesktopChooserTest, TheWaitEndsWithCancelEscapeOrThePortalLeaving) {
    enum class End { cancelButton, escape, portalLeaves };
    for (const End end : {End::cancelButton, End::escape, End::portalLeaves}) {
        SCOPED_TRACE(static_cast<int>(end));
        platform::LogCapture log;
        if (portalName.isEmpty()) join();
        WidgetUserInterface ui(nullptr, chooser());
        const int before = portal.asked;
        bool ownPanel = false;
        whenReady([&] {
            kit::Sheet* sheet = waitingSheet();
            if (!sheet || portal.asked == before) return false;
            switch (end) {
            case End::cancelButton: {
                QPushButton* cancel = nullptr;
                for (auto* button : sheet->findChildren<QPushButton*>())
                    if (button->text() == "Cancel") cancel = button;
                EXPECT_NE(cancel, nullptr);
                if (cancel) cancel->click();
                break;
            }
            case End::escape: QTest::keyClick(sheet, Qt::Key_Escape); break;
            case End::portalLeaves: leave(); break;
            }
            return true;
        });
        if (end == End::portalLeaves)
            whenReady([&] {
                auto* panel = dynamic_cast<FilePanelDialog*>(QApplication::activeModalWidget());
                if (!panel) return false;
                ownPanel = true;
                panel->reject();
                return true;
            });
        EXPECT_EQ(ui.chooseFileToOpen(media::MediaLoader::importPanel()), std::nullopt);
        EXPECT_EQ(ownPanel, end == End::portalLeaves);
        if (end != End::portalLeaves) waitUntil([&] { return portal.closed().contains(portal.handle()); });
        EXPECT_EQ(log.contains("left the bus"), end == End::portalLeaves);
    }
}

// Saving through the desktop's chooser: it asked about the name it returns,
// but the suffix added afterwards names another file, so the window asks
// about that one; "Cancel" brings the chooser back with the name typed, and
// a new name is taken with its suffix.
TEST_F(DesktopChooserTest, TheWindowAsksAboutTheFileItsSuffixNamesAndAsksTheChooserAgain) {
    brim::testing::TempDir dir;
    brim::testing::writeFile(dir / "film.mp4", "the old film");
    WidgetUserInterface ui(nullptr, chooser());
    const QString folder = QString::fromStdString(dir.path().string());
    int step = 0;
    whenReady([&] {
        if (step == 0 && portal.asked == 1) {
            portal.answer(0, {"file://" + folder + "/film"});
            ++step;
        } else if (step == 1) {
            auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!question || !question->isVisible()) return false;
            EXPECT_EQ(question->text(), QString::fromUtf8("\u201Cfilm.mp4\u201D already exists. Do you want to replace it?"));
            EXPECT_EQ(question->defaultButton()->text(), "Cancel");
            question->defaultButton()->click();
            ++step;
        } else if (step == 2 && portal.asked == 2) {
            portal.answer(0, {"file://" + folder + "/fresh"});
            return true;
        }
        return false;
    });
    EXPECT_EQ(ui.chooseFileToSave(exporting::savePanel("film")), dir / "fresh.mp4");
    const QVariantMap again = qdbus_cast<QVariantMap>(portal.question(1).arguments().value(2));
    EXPECT_EQ(again.value("current_name").toString(), "film");
    EXPECT_EQ(again.value("current_folder").toByteArray(), QByteArray::fromStdString(dir.path().native()) + '\0');
    EXPECT_EQ(brim::testing::readFile(dir / "film.mp4"), "the old film");
}

// Without a desktop chooser the window shows its own panel.
TEST(WidgetPanels, WithoutADesktopChooserTheWindowShowsItsOwnPanel) {
    brim::testing::TempDir dir;
    brim::testing::writeFile(dir / "a.mov", "a");
    platform::FilePanel panel = media::MediaLoader::importPanel();
    panel.folder = dir.path();
    WidgetUserInterface ui(nullptr, std::make_unique<DesktopFileChooser>(QDBusConnection(QStringLiteral("no such bus"))));
    bool ownPanel = false;
    QTimer::singleShot(0, [&] {
        auto* shown = dynamic_cast<FilePanelDialog*>(QApplication::activeModalWidget());
        ownPanel = shown != nullptr;
        if (shown) shown->reject();
    });
    EXPECT_TRUE(ui.chooseFilesToOpen(panel).empty());
    EXPECT_TRUE(ownPanel);
}

}  // namespace
}  // namespace brim::views
