#pragma once
// Generated media for the caption tests, made once per test executable in a
// temporary folder that is also the cache root (no derived file of the
// user's is ever found).
#include "media/testing/Fixtures.h"
#include "models/Clip.h"
#include "models/Document.h"
#include "models/Track.h"
#include "platform/Folders.h"
#include "support/TempDir.h"

#include <QColor>
#include <QImage>

namespace brim::captions::testing {

class CaptionMedia {
public:
    static CaptionMedia& get() {
        static CaptionMedia media;
        return media;
    }
    // A 1.5 s mono 48 kHz WAV: silence, then 1 kHz at half scale from 0.5 s
    // to 1.5 s.
    std::filesystem::path tone;
    // A 64 × 64 opaque picture.
    std::filesystem::path picture;

private:
    CaptionMedia() {
        platform::setStandardFolders({dir_ / "Documents", dir_ / "Caches"});
        tone = media::testing::writeTone(dir_ / "tone.wav", media::testing::Tone{0.5, 1.0, 1000, 0.5}, 48000, 1);
        QImage image(64, 64, QImage::Format_RGBA8888);
        image.fill(QColor(20, 200, 40));
        picture = dir_ / "still.png";
        image.save(QString::fromStdString(picture.string()));
    }
    brim::testing::TempDir dir_{"brimloft-captions-"};
};

inline models::Clip soundClip(const std::filesystem::path& file, double start, double length) {
    models::Clip c;
    c.sourceURL = models::Url::fromFilePath(file);
    c.kind = models::TrackKind::audio;
    c.name = "tone";
    c.timelineStart = start;
    c.duration = length;
    c.sourceDuration = length;
    return c;
}

inline models::Clip pictureClip(const std::filesystem::path& file, double start, double length) {
    models::Clip c;
    c.sourceURL = models::Url::fromFilePath(file);
    c.name = "still";
    c.isImage = true;
    c.hasAudio = false;
    c.timelineStart = start;
    c.duration = length;
    c.sourceDuration = 86400;
    return c;
}

inline models::Track rowOf(models::TrackKind kind, std::vector<models::Clip> clips) {
    models::Track t;
    t.kind = kind;
    t.name = "Row";
    t.clips = std::move(clips);
    return t;
}

}  // namespace brim::captions::testing
