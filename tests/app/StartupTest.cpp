#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {
// Waits until an editor listens in `runtimeFolder` (its socket is there),
// so a launch made next finds it running however loaded the machine is.
bool waitUntilListening(const QString& runtimeFolder, int timeoutMs = 30000) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        for (const QString& name : QDir(runtimeFolder).entryList({"brimloft-*"}, QDir::System | QDir::Files))
            if (!name.endsWith(".lock") && !name.endsWith(".queue")) return true;
        QThread::msleep(50);
    }
    return false;
}

// Starts the editor offscreen and reports whether it is still running after
// it had time to finish start-up; then stops it.
bool keepsRunning(const QStringList& args) {
    // A home of its own: with the shared one, an editor another test (or the
    // developer) runs would take the hand-over and this one would end.
    QTemporaryDir home;
    if (!home.isValid()) return false;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("XDG_CACHE_HOME", home.path() + "/cache");
    p.setProcessEnvironment(env);
    p.start(BRIMLOFT_EXECUTABLE, args);
    if (!p.waitForStarted(10000)) return false;
    // waitForFinished returns false while the process is still alive.
    const bool finished = p.waitForFinished(1500);
    if (!finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    return !finished;
}
}  // namespace

TEST(Startup, TheEditorStartsWithoutAFlagAndForUnknownOrUnbuiltFlags) {
    EXPECT_TRUE(keepsRunning({}));
    EXPECT_TRUE(keepsRunning({"--no-such-flag"}));
}

// The editing-rules check switches ripple as it goes and ends with it off;
// that setting must reach the settings file even though the process ends
// without an event loop or destructors.
TEST(Startup, TheLaneCheckPassesAndLeavesTheStoredRippleSettingOff) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QString file = config.path() + "/BrimLoft/BrimLoft.ini";
    {
        QSettings seeded(file, QSettings::IniFormat);
        seeded.setValue("BrimLoft.rippleEnabled", true);
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", config.path());
    p.setProcessEnvironment(env);
    p.start(BRIMLOFT_EXECUTABLE, {"--lanetest"});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.endsWith("[lanetest] PASSED\n")) << out.toStdString();
    QSettings stored(file, QSettings::IniFormat);
    EXPECT_EQ(stored.value("BrimLoft.rippleEnabled").toString(), "false");
}

// One editor per user: a second launch hands over to the running editor and
// ends at once with status 0, while the first keeps running.
TEST(Startup, ASecondLaunchReachesTheRunningEditorAndEnds) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_RUNTIME_DIR", home.path());
    // The editor's launch prunes its caches: its own, never the folder other
    // tests running beside it are writing cached copies to.
    env.insert("XDG_CACHE_HOME", home.path() + "/cache");
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(BRIMLOFT_EXECUTABLE, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(waitUntilListening(home.path()));  // up and listening
    EXPECT_EQ(first.state(), QProcess::Running);
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(BRIMLOFT_EXECUTABLE, {});
    ASSERT_TRUE(second.waitForStarted(10000));
    EXPECT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished(5000);
}

namespace {

// A user of its own: home, runtime and settings folders in one temporary
// folder, so these editors meet only each other.
class Sandbox {
public:
    Sandbox() {
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("QT_QPA_PLATFORM", "offscreen");
        env_.insert("HOME", home_.path());
        env_.insert("XDG_RUNTIME_DIR", home_.path() + "/runtime");
        env_.insert("XDG_CONFIG_HOME", home_.path() + "/config");
        env_.insert("XDG_DATA_HOME", home_.path() + "/data");
        env_.insert("XDG_CACHE_HOME", home_.path() + "/cache");
        env_.insert("XDG_DOCUMENTS_DIR", home_.path() + "/Documents");
        QDir().mkpath(home_.path() + "/runtime");
        QFile::setPermissions(home_.path() + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                            QFileDevice::ExeOwner);
    }
    QString path() const { return home_.path(); }
    QString library() const { return home_.path() + "/Documents/BrimLoft"; }
    std::unique_ptr<QProcess> start(const QStringList& args, const QString& workingFolder = {}) const {
        return startProgram(BRIMLOFT_EXECUTABLE, args, workingFolder);
    }
    std::unique_ptr<QProcess> startProgram(const QString& program, const QStringList& args,
                                           const QString& workingFolder = {}) const {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env_);
        if (!workingFolder.isEmpty()) p->setWorkingDirectory(workingFolder);
        p->start(program, args);
        return p;
    }
    // The recent projects the running editor has stored.
    QStringList recentProjects() const {
        QSettings stored(home_.path() + "/config/BrimLoft/BrimLoft.ini", QSettings::IniFormat);
        return stored.value("BrimLoft.recentProjects").toStringList();
    }

private:
    QTemporaryDir home_;
    QProcessEnvironment env_;
};

void stop(QProcess& p) {
    if (p.state() == QProcess::NotRunning) return;
    p.kill();
    p.waitForFinished(5000);
}

}  // namespace

// Two launches at the same moment, several times over: exactly one editor
// runs each time, and the other launch ends with status 0.
TEST(Startup, LaunchesStartedTogetherLeaveExactlyOneEditor) {
    constexpr int trials = 5;
    std::vector<std::unique_ptr<Sandbox>> sandboxes;
    std::vector<std::unique_ptr<QProcess>> launches;
    for (int i = 0; i < trials; ++i) sandboxes.push_back(std::make_unique<Sandbox>());
    for (int i = 0; i < trials; ++i) {
        launches.push_back(sandboxes[i]->start({}));
        launches.push_back(sandboxes[i]->start({}));
    }
    for (auto& p : launches) ASSERT_TRUE(p->waitForStarted(10000));
    // The launch that hands over ends within a second or two (longer on a
    // loaded machine); the editor stays.
    QElapsedTimer waited;
    waited.start();
    auto running = [&](int trial) {
        return int(launches[2 * trial]->state() == QProcess::Running) +
               int(launches[2 * trial + 1]->state() == QProcess::Running);
    };
    auto anyTrialWithTwo = [&] {
        for (int i = 0; i < trials; ++i)
            if (running(i) > 1) return true;
        return false;
    };
    while (anyTrialWithTwo() && waited.elapsed() < 20000)
        for (auto& p : launches) p->waitForFinished(10);
    QThread::msleep(300);  // an editor that would still fall over does so now
    for (int i = 0; i < trials; ++i) {
        EXPECT_EQ(running(i), 1) << "trial " << i;
        for (int k : {2 * i, 2 * i + 1})
            if (launches[k]->state() == QProcess::NotRunning) {
                EXPECT_EQ(launches[k]->exitStatus(), QProcess::NormalExit);
                EXPECT_EQ(launches[k]->exitCode(), 0);
            }
    }
    for (auto& p : launches) stop(*p);
}

// A folder named like a project, in the library and given to "--open" (also
// by a later launch, to the running editor): the editor starts, stays up
// and keeps running.
TEST(Startup, AFolderNamedLikeAProjectNeitherEndsTheEditorNorItsLaunch) {
    Sandbox user;
    ASSERT_TRUE(QDir().mkpath(user.library() + "/X.brimloft"));
    ASSERT_TRUE(QDir().mkpath(user.path() + "/dir.brimloft"));
    auto editor = user.start({"--open", user.path() + "/dir.brimloft"});
    ASSERT_TRUE(editor->waitForStarted(10000));
    ASSERT_TRUE(waitUntilListening(user.path() + "/runtime"));
    EXPECT_FALSE(editor->waitForFinished(500)) << editor->readAllStandardError().toStdString();
    auto later = user.start({"--open", user.path() + "/dir.brimloft"});
    ASSERT_TRUE(later->waitForFinished(30000));
    EXPECT_EQ(later->exitCode(), 0);
    EXPECT_FALSE(editor->waitForFinished(800)) << editor->readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo(user.library() + "/X.brimloft").isDir());
    stop(*editor);
}

// A later launch's "--open" with a path relative to its own working folder
// opens that project in the running editor.
TEST(Startup, ALaterLaunchHandsOverTheFileOfOpenAsAnAbsolutePath) {
    Sandbox user;
    auto editor = user.start({});
    ASSERT_TRUE(editor->waitForStarted(10000));
    ASSERT_TRUE(waitUntilListening(user.path() + "/runtime"));
    const QString work = user.path() + "/work";
    ASSERT_TRUE(QDir().mkpath(work));
    {
        QFile document(work + "/Trip.brimloft");
        ASSERT_TRUE(document.open(QIODevice::WriteOnly));
        document.write(R"({"name": "Trip", "id": "6F9619FF-8B86-D011-B42D-00C04FC964FF"})");
    }
    auto later = user.start({"--open", "Trip.brimloft"}, work);
    ASSERT_TRUE(later->waitForFinished(30000));
    EXPECT_EQ(later->exitCode(), 0);
    QElapsedTimer waited;
    waited.start();
    while (!user.recentProjects().contains(work + "/Trip.brimloft") && waited.elapsed() < 20000) QThread::msleep(50);
    EXPECT_EQ(user.recentProjects().value(0), work + "/Trip.brimloft") << editor->readAllStandardError().toStdString();
    stop(*editor);
}

// Arguments that name no file end the launch with a sentence saying so and
// status 2: a flag that takes a file given an empty value, and a relative
// project to open once the working folder is gone. The editor never aborts
// over them.
TEST(Startup, ArgumentsThatNameNoFileAreSaidAndEndTheLaunchCleanly) {
    struct Case {
        const char* what;
        QStringList args;
        bool workingFolderGone;
        QString said;
    };
    const std::vector<Case> cases = {
        {"an empty --open", {"--open", ""}, false, "brimloft: --open needs the path of a project file"},
        {"an empty --makephonedemo", {"--makephonedemo", "", "--about"}, false,
         "brimloft: --makephonedemo needs the path of a video file"},
        {"a relative --open", {"--open", "Trip.brimloft"}, true, "brimloft: cannot open \u201cTrip.brimloft\u201d"},
        {"a relative project handed over", {"Trip.brimloft"}, true, "brimloft: cannot open \u201cTrip.brimloft\u201d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox user;
        std::unique_ptr<QProcess> launch;
        if (c.workingFolderGone) {
            // The shell enters the folder, removes it and becomes the editor
            // there.
            const QString gone = user.path() + "/gone";
            ASSERT_TRUE(QDir().mkpath(gone));
            QStringList args{"-c", "cd \"$1\" && rmdir \"$1\" && shift && exec \"$@\"", "sh", gone,
                             BRIMLOFT_EXECUTABLE};
            launch = user.startProgram("/bin/sh", args + c.args);
        } else {
            launch = user.start(c.args);
        }
        ASSERT_TRUE(launch->waitForFinished(30000));
        const QString said = QString::fromUtf8(launch->readAllStandardError());
        EXPECT_EQ(launch->exitStatus(), QProcess::NormalExit) << said.toStdString();
        EXPECT_EQ(launch->exitCode(), 2) << said.toStdString();
        EXPECT_TRUE(said.contains(c.said)) << said.toStdString();
    }
}
