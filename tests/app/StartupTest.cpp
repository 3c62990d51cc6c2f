#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {
// Starts the editor offscreen and reports whether it is still running after
// it had time to finish start-up; then stops it.
bool keepsRunning(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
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
