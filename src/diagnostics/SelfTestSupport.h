#pragma once
// What the media checks share beyond the measurements: their fixture PNGs,
// the clips and rows they place, and their line formats.
#include "diagnostics/SelfTest.h"
#include "media/testing/Fixtures.h"
#include "models/Clip.h"
#include "models/Track.h"

#include <filesystem>
#include <string>
#include <vector>

namespace brim::diagnostics::SelfTest::support {

// Writes a fixture PNG into the temporary folder under `name`; a picture
// that cannot be made throws err(domain, 20, ...), one that cannot be encoded
// or written err(domain, 21, ...).
std::filesystem::path writeFixture(const std::string& domain, const std::string& name,
                                   const media::testing::RectPicture& picture);
// The same for a picture already drawn.
std::filesystem::path writeFixture(const std::string& domain, const std::string& name, const QImage& picture);

// An opaque picture filled with one colour, and a transparent one with
// rectangles on it (top-down coordinates).
media::testing::RectPicture filled(int width, int height, double r, double g, double b);
media::testing::RectPicture transparent(int width, int height, std::vector<media::testing::RectFill> rects);

// A clip from 0 with the defaults every check's clip has: no sound, no
// transform, no fades, speed 1.
models::Clip placedClip(const std::filesystem::path& source, const std::string& name, double duration,
                        double sourceDuration, bool isImage);
// A visible, unmuted, unlocked video row.
models::Track videoRow(const std::string& name, std::vector<models::Clip> clips);
models::Rows rowsOf(std::vector<models::Track> rows);

// "(12, 34, 200)" and "(r: 12, g: 34, b: 200)".
std::string triple(const Rgb& c);
std::string labelledTriple(const Rgb& c);
// printf into a string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Removes a file when it goes out of scope, errors ignored.
class RemoveOnExit {
public:
    explicit RemoveOnExit(std::filesystem::path path) : path_(std::move(path)) {}
    ~RemoveOnExit();
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;

private:
    std::filesystem::path path_;
};
void removeQuietly(const std::filesystem::path& path);

// The clip's file name without its extension.
std::string stem(const std::string& path);

}  // namespace brim::diagnostics::SelfTest::support
