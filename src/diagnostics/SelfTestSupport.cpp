/*
 * Builds the pieces the media self-checks share: fixture PNGs written to the temporary folder,
 * pictures described as rectangles, clips and video rows placed from time 0, colour triples as
 * text, printf-style strings and quiet file removal. A RectPicture from filled or transparent goes
 * to the RectPicture overload of writeFixture, which draws it and passes the image to the QImage
 * overload to encode and write. Clips from placedClip go into videoRow, and rows into rowsOf, to
 * make what a check exports. RemoveOnExit ties a written file's removal to a scope.
 */
#include "diagnostics/SelfTestSupport.h"

#include "diagnostics/Printed.h"

#include "media/FFmpeg.h"
#include "models/Url.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>

#include <cstdarg>
#include <cstdio>
#include <system_error>

namespace brim::diagnostics::SelfTest::support {

namespace fs = std::filesystem;

fs::path writeFixture(const std::string& domain, const std::string& name, const QImage& picture) {
    // A null image means the picture could not be made; code 20 tells this apart from the encoding
    // failure, code 21.
    if (picture.isNull()) throw err(domain, 20, "could not make a bitmap context");
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!picture.save(&buffer, "PNG")) throw err(domain, 21, "could not encode the test PNG");
    }
    const fs::path path = fs::path(temporaryDirectory()) / name;
    QFile file(QString::fromStdString(path.string()));
    // A short write, where the bytes written differ from png.size(), fails like a failed open;
    // this path throws media::MediaError carrying the file path and QFile's error text.
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size())
        throw media::MediaError("could not write " + path.string() + ": " + file.errorString().toStdString());
    return path;
}

fs::path writeFixture(const std::string& domain, const std::string& name,
                      const media::testing::RectPicture& picture) {
    return writeFixture(domain, name, media::testing::drawRectPicture(picture));
}

media::testing::RectPicture filled(int width, int height, double r, double g, double b) {
    media::testing::RectPicture p;
    p.width = width;
    p.height = height;
    // Opaque, with only the background set and no rects.
    p.alpha = false;
    p.background = {0, 0, 0, 0, r, g, b, 1};
    return p;
}

media::testing::RectPicture transparent(int width, int height, std::vector<media::testing::RectFill> rects) {
    media::testing::RectPicture p;
    p.width = width;
    p.height = height;
    p.alpha = true;
    p.rects = std::move(rects);
    return p;
}

// duration is the clip's length on the timeline and sourceDuration the span read from the file;
// both are stored as given, unchecked.
models::Clip placedClip(const fs::path& source, const std::string& name, double duration, double sourceDuration,
                        bool isImage) {
    models::Clip clip;
    clip.sourceURL = models::Url::fromFilePath(source);
    clip.kind = models::TrackKind::video;
    clip.name = name;
    clip.timelineStart = 0;
    clip.sourceStart = 0;
    clip.duration = duration;
    clip.sourceDuration = sourceDuration;
    clip.isImage = isImage;
    clip.hasAudio = false;
    return clip;
}

models::Track videoRow(const std::string& name, std::vector<models::Clip> clips) {
    models::Track row;
    row.kind = models::TrackKind::video;
    row.name = name;
    row.clips = models::CowList<models::Clip>(std::move(clips));
    return row;
}

models::Rows rowsOf(std::vector<models::Track> rows) { return models::Rows(std::move(rows)); }

std::string triple(const Rgb& c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

std::string labelledTriple(const Rgb& c) {
    return "(r: " + std::to_string(c.r) + ", g: " + std::to_string(c.g) + ", b: " + std::to_string(c.b) + ")";
}

// vprinted consumes the va_list, which must then be closed with va_end before returning.
std::string format(const char* fmt, ...) {
    va_list list;
    va_start(list, fmt);
    std::string text = vprinted(fmt, list);
    va_end(list);
    return text;
}

// The error_code overload keeps a missing file or a failed removal from throwing or reporting
// anything.
void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// Copying is deleted, so a path has one owner and is removed once.
RemoveOnExit::~RemoveOnExit() { removeQuietly(path_); }

// For example "clips/take 2.mov" gives "take 2".
std::string stem(const std::string& path) { return fs::path(path).stem().string(); }

}  // namespace brim::diagnostics::SelfTest::support
