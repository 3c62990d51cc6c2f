// The measurements the media checks share: errors, pixel samples, image
// differences, frame lumas, frame grabs and movie summaries.
#include "diagnostics/SelfTest.h"
#include "diagnostics/Printed.h"

#include "media/FFmpeg.h"
#include "media/InputFile.h"
#include "media/RgbaImage.h"
#include "media/VideoDecoder.h"

#include <QDir>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace brim::diagnostics::SelfTest {

// The what() text joins all three parts. For example, domain "fittest", code 42 and a message give
// "fittest error 42: " followed by the message, while domain, code and message also stay readable
// one by one.
ModeError::ModeError(std::string domain, int code, std::string message)
    : std::runtime_error(domain + " error " + std::to_string(code) + ": " + message),
      domain_(std::move(domain)),
      code_(code),
      message_(std::move(message)) {}

// This returns the error rather than throwing it, so call sites write throw err(...) and the throw
// stays visible where the check fails.
ModeError err(const std::string& domain, int code, const std::string& message) {
    return ModeError(domain, code, message);
}

Rgb pixel(const QImage& image, int x, int y) {
    // Coordinates outside the image give a default Rgb instead of reading out of range.
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return {};
    // Premultiplying folds alpha into the colour channels. A half-transparent pure red reads as
    // roughly half red, and a fully transparent pixel reads with all three channels at zero.
    const QRgb premultiplied = qPremultiply(image.pixel(x, y));
    return {qRed(premultiplied), qGreen(premultiplied), qBlue(premultiplied)};
}

// The weights are 30, 59 and 11 per cent, and the division truncates. Pure red 255 gives 7650/100
// = 76, pure blue gives 2805/100 = 28, and white gives 255.
int luma(const Rgb& c) { return (30 * c.r + 59 * c.g + 11 * c.b) / 100; }

double meanAbsDiff(const QImage& a, const QImage& b) {
    // Width and height are each taken as the smaller of the two images, separately. For example,
    // 1080x1080 against 480x480 compares at 480x480, so the larger image is scaled down.
    const int w = std::min(a.width(), b.width());
    const int h = std::min(a.height(), b.height());
    // An empty overlap returns 999, far above the 255 that a real mean can reach.
    if (w < 1 || h < 1) return 999;
    const auto fitted = [&](const QImage& image) {
        QImage scaled = image.size() == QSize(w, h)
                            ? image
                            : image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Converting to premultiplied ARGB32 gives both sides one 32-bit layout, so the scan lines
        // below can be read as QRgb arrays.
        return scaled.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    const QImage pa = fitted(a);
    const QImage pb = fitted(b);
    double sum = 0;
    for (int y = 0; y < h; ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(pa.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(pb.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const int d = std::abs(qRed(ra[x]) - qRed(rb[x])) + std::abs(qGreen(ra[x]) - qGreen(rb[x])) +
                          std::abs(qBlue(ra[x]) - qBlue(rb[x]));
            // Each pixel adds the mean of its three channel differences. Alpha is not compared
            // directly, only through premultiplication.
            sum += d / 3.0;
        }
    }
    // Dividing by the pixel count gives the average per-channel gap on a 0..255 scale. For
    // example, 3.0 means channels differ by 3/255 on average.
    return sum / (static_cast<double>(w) * h);
}

std::vector<std::array<int, 3>> firstFrames(const std::filesystem::path& movie, int count, const std::string& domain) {
    // The track check comes before the count check, so a movie without video fails with code 60
    // even when zero frames are asked for.
    if (media::InputFile(movie).videoTracks().empty()) throw err(domain, 60, "no video track to read frames from");
    std::vector<std::array<int, 3>> lumas;
    if (count <= 0) return lumas;
    media::VideoDecoder decoder(movie);
    media::RgbaImage rgba;
    while (static_cast<int>(lumas.size()) < count) {
        auto frame = decoder.next();
        if (!frame) break;
        decoder.toRgba(*frame, rgba);
        // A conversion that yields no pixels is skipped and does not count toward the total.
        if (rgba.empty()) continue;
        // Each frame is sampled down its middle column at a quarter, half and three quarters of
        // its height. A 1080x1920 frame is read at x 540, rows 480, 960 and 1440.
        const int x = rgba.width / 2;
        std::array<int, 3> entry{};
        const double rows[3] = {0.25, 0.5, 0.75};
        for (int i = 0; i < 3; ++i) {
            const std::uint8_t* p = rgba.at(x, static_cast<int>(rgba.height * rows[i]));
            entry[i] = luma({p[0], p[1], p[2]});
        }
        lumas.push_back(entry);
    }
    // If the decoder runs dry before count is reached, the loop ends quietly and the shortfall is
    // reported here as code 61.
    if (static_cast<int>(lumas.size()) != count)
        throw err(domain, 61, "only decoded " + std::to_string(lumas.size()) + " frames");
    return lumas;
}

QImage grabFrame(const std::filesystem::path& movie, double seconds) {
    media::VideoDecoder decoder(movie);
    auto frame = decoder.seekExact(seconds);
    if (!frame) throw media::MediaError("no frame at " + shortest(seconds) + " s in " + movie.filename().string());
    media::RgbaImage rgba;
    decoder.toRgba(*frame, rgba);
    // The QImage wraps rgba's buffer without owning it, and rgba is local, so copy() is what lets
    // the result outlive this function.
    return QImage(rgba.pixels.data(), rgba.width, rgba.height, rgba.stride(), QImage::Format_RGBA8888).copy();
}

double mediaDuration(const std::filesystem::path& file) { return media::InputFile(file).duration(); }

MovieSummary inspectMovie(const std::filesystem::path& movie) {
    MovieSummary summary;
    media::InputFile input(movie);
    // Duration is read for any file. Width, height and the decode check are filled in only when a
    // video track exists, and only the first track is looked at.
    summary.duration = input.duration();
    if (input.videoTracks().empty()) return summary;
    const media::VideoTrack& track = input.videoTracks().front();
    summary.width = track.displayWidth();
    summary.height = track.displayHeight();
    try {
        media::VideoDecoder decoder(movie);
        if (auto frame = decoder.next()) {
            media::RgbaImage rgba;
            decoder.toRgba(*frame, rgba);
            // A frame counts as decoded only when its converted size equals the track's display
            // size. A stream that yields no frame leaves decodesAFrame untouched.
            summary.decodesAFrame = rgba.width == summary.width && rgba.height == summary.height;
        }
    } catch (const media::MediaError&) {
        // A decoder failure is recorded as having no decodable frame instead of escaping to the
        // caller.
        summary.decodesAFrame = false;
    }
    return summary;
}

namespace rules {
// These thresholds apply to 0..255 values: a strong channel is at least 151 and a weak one at most
// 89.
bool showsRed(const Rgb& c) { return c.r >= 151 && c.g <= 89 && c.b <= 89; }
bool showsBlue(const Rgb& c) { return c.b >= 151 && c.r <= 89 && c.g <= 89; }
// Unlike showsBlue, this accepts any red level.
bool showsBlueAbove(const Rgb& c) { return c.b >= 151 && c.g <= 89; }
// Only neighbouring channel pairs are compared, so red and blue may differ by up to 58. For
// example, r 100, g 129, b 158 still counts as grey.
bool isGrey(const Rgb& c) { return std::abs(c.r - c.g) <= 29 && std::abs(c.g - c.b) <= 29; }
bool agrees(const Rgb& a, const Rgb& b) {
    // Every channel must be within 44 of the other sample's matching channel.
    return std::abs(a.r - b.r) <= 44 && std::abs(a.g - b.g) <= 44 && std::abs(a.b - b.b) <= 44;
}
// The excess is in 1/255 steps of mean channel difference above the ungraded baseline, and
// anything below 4 passes.
bool parityHolds(double worstExcess) { return worstExcess < 4; }
bool durationNear(double seconds, double target, double tolerance) {
    // The comparison is strict, so a difference exactly equal to the tolerance fails.
    return std::fabs(seconds - target) < tolerance;
}
}  // namespace rules

std::string twoDecimals(double v) { return printed("%.2f", v); }

std::string shortest(double v) {
    // NaN and the infinities are handled first because to_chars would print them without a '.' or
    // 'e', and the ".0" suffix below would then be appended.
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buffer[64];
    // to_chars with no format argument gives the shortest text that reads back to the same double.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    // Whole numbers get ".0" so they read as decimals: 6 becomes "6.0", while 0.25 and 1e+20 stay
    // as they are.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// For example, 1080 and 1920 give "(1080.0, 1920.0)".
std::string sizeText(double width, double height) { return "(" + shortest(width) + ", " + shortest(height) + ")"; }

std::string temporaryDirectory() {
    std::string dir = QDir::tempPath().toStdString();
    // The trailing slash lets callers append a file name by plain string concatenation.
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace brim::diagnostics::SelfTest
