// What the file panels read and ask: the folder listing (names as bytes,
// one order everywhere), and the desktop's chooser through the XDG desktop
// portal, answered here by a portal of the test's own on a private D-Bus
// connection.
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServer>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <gtest/gtest.h>

#include "export/ExportSettings.h"
#include "media/MediaLoader.h"
#include "support/TempDir.h"
#include "views/WidgetUserInterface.h"
#include "views/files/DesktopFileChooser.h"
#include "views/files/FileListing.h"

namespace brim::views {
namespace {

namespace fs = std::filesystem;
using namespace files;

FileEntry entry(const fs::path& path, bool folder = false) {
    FileEntry e;
    e.path = path;
    e.name = displayName(path.filename());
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

// A portal of the test's own: it records each question, answers with the
// request's handle at once and sends the user's answer when the test says.
// It runs on a thread of its own, since the chooser waits for its replies.
class FakePortal : public QDBusVirtualObject {
public:
    uint version = 4;
    std::atomic<int> asked{0};

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() == "org.freedesktop.DBus.Properties" && message.member() == "Get") {
            const bool ours = message.arguments().value(0).toString() == "org.freedesktop.portal.FileChooser" &&
                              message.arguments().value(1).toString() == "version";
            connection.send(ours && version > 0 ? message.createReply(QVariant::fromValue(QDBusVariant(version)))
                                                : message.createErrorReply(QDBusError::UnknownInterface, "none"));
            return true;
        }
        if (message.interface() != "org.freedesktop.portal.FileChooser") return false;
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(2));
        const QString handle = "/org/freedesktop/portal/desktop/request/peer/" + options.value("handle_token").toString();
        {
            std::lock_guard lock(mutex_);
            questions_.push_back(message);
            handle_ = handle;
            connection_ = connection;
        }
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
        ++asked;
        return true;
    }

    // The user's answer to the latest question.
    void answer(uint code, const QStringList& uris) {
        std::lock_guard lock(mutex_);
        QDBusMessage response = QDBusMessage::createSignal(handle_, "org.freedesktop.portal.Request", "Response");
        response << code << QVariantMap{{"uris", uris}};
        connection_.send(response);
    }

    QDBusMessage question(int i) {
        std::lock_guard lock(mutex_);
        return questions_.at(static_cast<std::size_t>(i));
    }

private:
    std::mutex mutex_;
    std::vector<QDBusMessage> questions_;
    QString handle_;
    QDBusConnection connection_{QString()};
};

class DesktopChooserTest : public ::testing::Test {
protected:
    brim::testing::TempDir sockets{"brimloft-bus-"};
    QDBusServer server{"unix:dir=" + QString::fromStdString(sockets.path().string())};
    QThread thread;
    FakePortal portal;
    std::atomic<bool> registered{false};
    QDBusConnection portalSide{QString()};

    void SetUp() override {
        ASSERT_TRUE(server.isConnected()) << server.lastError().message().toStdString();
        portal.moveToThread(&thread);
        thread.start();
        QObject::connect(&server, &QDBusServer::newConnection, [this](const QDBusConnection& connection) {
            portalSide = connection;
            // Registered from the portal's own thread, where it answers.
            QMetaObject::invokeMethod(
                &portal,
                [this] {
                    portalSide.registerVirtualObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::SubPath);
                },
                Qt::BlockingQueuedConnection);
            registered = true;
        });
    }
    void TearDown() override {
        portalSide.unregisterObject("/org/freedesktop/portal/desktop", QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromPeer("chooser-test");
        thread.quit();
        thread.wait();
    }

    // A chooser on a connection straight to the test's portal.
    std::unique_ptr<DesktopFileChooser> chooser() {
        QDBusConnection connection = QDBusConnection::connectToPeer(server.address(), "chooser-test");
        EXPECT_TRUE(connection.isConnected()) << connection.lastError().message().toStdString();
        for (int i = 0; i < 500 && !registered; ++i) {
            QApplication::processEvents();
            QThread::msleep(2);
        }
        EXPECT_TRUE(registered);
        return std::make_unique<DesktopFileChooser>(connection, QString());
    }

    // Plays the user: each step runs once the portal or an alert waits.
    void answerWhenAsked(std::function<bool()> step) {
        auto* user = new QTimer(qApp);
        QObject::connect(user, &QTimer::timeout, user, [user, step] {
            if (step()) user->deleteLater();
        });
        user->start(5);
    }
};

// Several files to import: the portal is asked for several files with the
// panel's types (both letter cases, the first chosen) from the start folder
// given as bytes; what it answers comes back as the bytes of the names.
TEST_F(DesktopChooserTest, AsksThePortalWithThePanelsTypesAndFolderAndReadsTheAnswer) {
    auto desktop = chooser();
    ASSERT_TRUE(desktop->available());
    EXPECT_TRUE(desktop->choosesFolders());
    const fs::path start = sockets.path() / std::string("Vid\xE9os");
    answerWhenAsked([this] {
        if (portal.asked < 1) return false;
        portal.answer(0, {"file:///media/caf%E9.mov", "file:///media/b.png"});
        return true;
    });
    const auto chosen = desktop->choose(portalQuestion(media::MediaLoader::importPanel(), FilePanelDialog::Mode::openMany, start), nullptr);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, (std::vector<fs::path>{std::string("/media/caf\xE9.mov"), "/media/b.png"}));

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

// Cancelling in the chooser chooses nothing; a desktop with no portal is
// told apart from one whose user cancelled, so the window can show its own
// panel instead.
TEST_F(DesktopChooserTest, ACancelChoosesNothingAndNoPortalIsNoChooser) {
    auto desktop = chooser();
    answerWhenAsked([this] {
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

    DesktopFileChooser nowhere(QDBusConnection(QStringLiteral("no such bus")));
    EXPECT_FALSE(nowhere.available());
    EXPECT_EQ(nowhere.choose(portalQuestion({}, FilePanelDialog::Mode::openOne, {}), nullptr), std::nullopt);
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
    answerWhenAsked([&] {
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
