// The two demonstration projects on the real executable, each with a
// throw-away home (so its own project library) and generated media.
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "media/testing/Fixtures.h"
#include "models/ProjectFile.h"

namespace {

namespace fs = std::filesystem;

// Points HOME, the XDG folders, the runtime folder and TMPDIR into the throw-away home, and uses
// the offscreen platform. The executable then runs without a display, and its Documents library
// lands under that home, where the tests look for it.
QProcessEnvironment isolated(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_CACHE_HOME", home + "/cache");
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_RUNTIME_DIR", home);
    env.insert("TMPDIR", home);
    return env;
}

// Reads the whole saved document as raw bytes and decodes it with the project store. The tests
// only check fields of what comes back.
brim::models::ProjectFile readProject(const fs::path& document) {
    std::ifstream in(document, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return brim::models::ProjectStore::decode(bytes.str());
}

// Passes frames / 30.0 as the tone's second field: 10 for the 300-frame clip below. With the
// 5-second voice, that matches the 15.0s the demo reports.
fs::path movieWithSound(const fs::path& path, int frames) {
    brim::media::testing::MovieSpec spec;
    spec.frames = frames;
    spec.tone = brim::media::testing::Tone{0, frames / 30.0, 440, 0.3};
    return brim::media::testing::writeMovie(path, spec);
}

TEST(DemoRun, MakeDemoWritesTheLibraryProjectAndExits) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const fs::path root = home.path().toStdString();
    const auto video = movieWithSound(root / "clip.mp4", 300);
    const auto sound = brim::media::testing::writeTone(root / "voice.wav", {0, 5, 440, 0.3});
    QProcess p;
    p.setProcessEnvironment(isolated(home.path()));
    p.start(BRIMLOFT_EXECUTABLE, {"--makedemo", QString::fromStdString(video.string()),
                                  QString::fromStdString(sound.string())});
    // Waits up to 60 s for the process to exit on its own, since --makedemo is expected to finish
    // rather than stay open.
    ASSERT_TRUE(p.waitForFinished(60000));
    const std::string out = p.readAllStandardOutput().toStdString();
    EXPECT_EQ(p.exitCode(), 0) << out;
    const fs::path folder = root / "Documents" / "BrimLoft" / "Loudness Demo";
    // The output names the project's folder under the isolated home. The trailing slash shows the
    // printed path goes on to the document inside it.
    EXPECT_NE(out.find("[demo] wrote Loudness Demo: " + folder.string() + "/"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("[demo] 2 clip(s), 15.0s\n")) << out;
    fs::path document;
    // Keeps whichever entry the listing yields last. With a single document in the folder, that is
    // the saved project.
    for (const auto& entry : fs::directory_iterator(folder)) document = entry.path();
    const auto project = readProject(document);
    ASSERT_EQ(project.tracks.size(), 1u);
    EXPECT_EQ(project.tracks[0].clips.size(), 2u);
    EXPECT_EQ(project.loudnessTargetLUFS, -14);
}

TEST(DemoRun, PhoneDemoIsBuiltAndSavedWithTheWindowLeftOpen) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const fs::path root = home.path().toStdString();
    const auto video = movieWithSound(root / "case.mp4", 150);
    QProcess p;
    p.setProcessEnvironment(isolated(home.path()));
    p.start(BRIMLOFT_EXECUTABLE, {"--makephonedemo", QString::fromStdString(video.string())});
    // Only the start is awaited, because this mode leaves the editor running. The loop below reads
    // output until the prefix's line is complete.
    ASSERT_TRUE(p.waitForStarted(10000));
    const std::string prefix = "[phonedemo] built + saved \"Phone Case Demo\" at ";
    std::string out;
    // Polls in 500 ms steps, at most 120 times, until a newline follows the prefix. Before the
    // prefix appears, find(prefix) is npos and find('\n', npos) is npos too, so reading goes on.
    // It stops early if the process exits.
    for (int waited = 0; out.find('\n', out.find(prefix)) == std::string::npos && waited < 120; ++waited) {
        p.waitForReadyRead(500);
        out += p.readAllStandardOutput().toStdString();
        if (p.state() != QProcess::Running) break;
    }
    // The state is taken before kill, since the test claims the process was still up when the line
    // arrived.
    const bool running = p.state() == QProcess::Running;
    p.kill();
    p.waitForFinished(5000);
    EXPECT_TRUE(running) << "the editor must keep running after the build";
    const auto at = out.find(prefix);
    ASSERT_NE(at, std::string::npos) << out;
    // Cuts the path out between the end of the prefix and that line's newline.
    const std::string path = out.substr(at + prefix.size(), out.find('\n', at) - at - prefix.size());
    EXPECT_EQ(fs::path(path).parent_path(), root / "Documents" / "BrimLoft" / "Phone Case Demo");
    const auto project = readProject(path);
    EXPECT_EQ(project.name, "Phone Case Demo");
    EXPECT_EQ(project.loudnessTargetLUFS, -20);
    ASSERT_EQ(project.tracks.size(), 2u);
    EXPECT_EQ(project.tracks[0].clips.size(), 2u);  // the video cut in two
    EXPECT_EQ(project.tracks[0].clips[0].name, "phone-case");
    EXPECT_EQ(project.tracks[1].kind, brim::models::TrackKind::audio);
    EXPECT_EQ(project.captions.size(), 3u);
    EXPECT_TRUE(project.thumbnail.enabled);
}

}  // namespace
