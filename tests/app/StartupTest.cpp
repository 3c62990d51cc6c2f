#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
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
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(BRIMLOFT_EXECUTABLE, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    EXPECT_FALSE(first.waitForFinished(1500));  // up and listening
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(BRIMLOFT_EXECUTABLE, {});
    ASSERT_TRUE(second.waitForStarted(10000));
    EXPECT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished(5000);
}
