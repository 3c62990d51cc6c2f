#include "media/testing/Fixtures.h"

#include "media/FileNames.h"
#include "media/FrameConverter.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace brim::media::testing {

namespace fs = std::filesystem;

namespace {
constexpr int kBits = 16;
constexpr int kBlocksPerRow = 8;

int blockSize(int width) { return std::max(1, width / kBlocksPerRow); }

void fillRect(RgbaImage& img, int x0, int y0, int x1, int y1, const uint8_t rgb[3], uint8_t alpha = 255) {
    x0 = std::clamp(x0, 0, img.width);
    x1 = std::clamp(x1, 0, img.width);
    y0 = std::clamp(y0, 0, img.height);
    y1 = std::clamp(y1, 0, img.height);
    for (int y = y0; y < y1; ++y) {
        uint8_t* p = img.row(y) + x0 * 4;
        for (int x = x0; x < x1; ++x, p += 4) {
            p[0] = rgb[0];
            p[1] = rgb[1];
            p[2] = rgb[2];
            p[3] = alpha;
        }
    }
}

template <typename Luma>
int readStamp(int width, int height, Luma luma) {
    const int block = blockSize(width);
    if (block < 2 || height < 2 * block) return -1;
    int value = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        const int cx = (bit % kBlocksPerRow) * block + block / 2;
        const int cy = (bit / kBlocksPerRow) * block + block / 2;
        double sum = 0;
        int n = 0;
        const int r = std::max(0, block / 4);
        for (int y = cy - r; y <= cy + r; ++y) {
            for (int x = cx - r; x <= cx + r; ++x) {
                sum += luma(x, y);
                ++n;
            }
        }
        const double mean = sum / n;
        if (mean > 96 && mean < 160) return -1;  // neither black nor white
        if (mean >= 160) value |= 1 << bit;
    }
    return value;
}
}  // namespace

void barColour(int index, uint8_t rgb[3]) {
    static constexpr uint8_t kBars[7][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                            {255, 0, 255},   {255, 0, 0},   {0, 0, 255}};
    const auto& c = kBars[std::clamp(index, 0, 6)];
    std::copy(c, c + 3, rgb);
}

void drawColourBars(RgbaImage& image, int frameNumber) {
    const int w = image.width, h = image.height;
    const int block = blockSize(w);
    const int band = 2 * block;
    for (int i = 0; i < 7; ++i) {
        uint8_t rgb[3];
        barColour(i, rgb);
        fillRect(image, i * w / 7, band, (i + 1) * w / 7, h, rgb);
    }
    static constexpr uint8_t kBlack[3] = {0, 0, 0}, kWhite[3] = {255, 255, 255};
    fillRect(image, 0, 0, w, band, kBlack);
    for (int bit = 0; bit < kBits; ++bit) {
        const int x = (bit % kBlocksPerRow) * block, y = (bit / kBlocksPerRow) * block;
        fillRect(image, x, y, x + block, y + block, (frameNumber >> bit) & 1 ? kWhite : kBlack);
    }
}

int readFrameNumber(const RgbaImage& image) {
    return readStamp(image.width, image.height, [&](int x, int y) {
        const uint8_t* p = image.at(x, y);
        return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    });
}

int readFrameNumber(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    return readStamp(rgb.width(), rgb.height(), [&](int x, int y) { return static_cast<double>(qGray(rgb.pixel(x, y))); });
}

namespace {
void writeToneSamples(MediaWriter& writer, const Tone& tone, int rate, int channels) {
    const int64_t total = std::llround(tone.duration * rate);
    std::vector<float> buffer;
    const int chunk = 4096;
    for (int64_t done = 0; done < total;) {
        const int n = static_cast<int>(std::min<int64_t>(chunk, total - done));
        buffer.resize(static_cast<size_t>(n) * channels);
        for (int i = 0; i < n; ++i) {
            const double t = static_cast<double>(done + i) / rate;
            const float v = static_cast<float>(tone.amplitude * std::sin(2 * std::numbers::pi * tone.frequency * t));
            for (int c = 0; c < channels; ++c) buffer[static_cast<size_t>(i) * channels + c] = v;
        }
        writer.writeAudio(buffer.data(), n);
        done += n;
    }
}

bool isWav(const fs::path& p) { return lowerCaseExtension(p) == "wav"; }
}  // namespace

fs::path writeMovie(const fs::path& path, const MovieSpec& spec) {
    std::optional<VideoSettings> video;
    const bool turned = spec.displayRotation % 180 != 0;
    if (spec.video) {
        VideoSettings v;
        v.codec = spec.codec;
        v.width = turned ? spec.height : spec.width;
        v.height = turned ? spec.width : spec.height;
        v.frameRate = AVRational{spec.fps, 1};
        v.gopSize = spec.gopSize;
        v.tenBit = spec.tenBit;
        v.colour = spec.colour;
        v.displayRotation = spec.displayRotation;
        v.preset = "veryfast";
        v.crf = 18;
        // Fixtures are tiny; one thread each keeps parallel test runs from
        // starving one another.
        v.threads = 1;
        video = v;
    }
    std::optional<AudioSettings> audio;
    if (spec.tone) {
        AudioSettings a;
        a.codec = spec.audioCodec;
        a.sampleRate = spec.sampleRate;
        a.channels = spec.channels;
        a.start = spec.tone->start;
        a.bitRate = 192000;
        audio = a;
    }
    MediaWriter writer(path, video, audio);
    if (spec.tone) writeToneSamples(writer, *spec.tone, spec.sampleRate, spec.channels);
    if (spec.video) {
        RgbaImage upright, stored;
        upright.resize(spec.width, spec.height);
        for (int i = 0; i < spec.frames; ++i) {
            drawColourBars(upright, i);
            if (spec.displayRotation % 360) {
                rotateRgba(upright, 360 - spec.displayRotation % 360, stored);
                writer.writeVideo(stored, static_cast<double>(i) / spec.fps);
            } else {
                writer.writeVideo(upright, static_cast<double>(i) / spec.fps);
            }
        }
    }
    auto written = writer.finish();
    if (!written) throw MediaError("could not publish " + path.string());
    return *written;
}

fs::path writeTone(const fs::path& path, const Tone& tone, int sampleRate, int channels) {
    AudioSettings a;
    a.codec = isWav(path) ? AudioCodec::PCM16 : AudioCodec::AAC;
    a.sampleRate = sampleRate;
    a.channels = channels;
    a.start = tone.start;
    a.bitRate = 192000;
    MediaWriter writer(path, std::nullopt, a);
    writeToneSamples(writer, tone, sampleRate, channels);
    auto written = writer.finish();
    if (!written) throw MediaError("could not publish " + path.string());
    return *written;
}

fs::path writeHlgMovie(const fs::path& path, int frames) {
    MovieSpec spec;
    spec.codec = VideoCodec::HEVC;
    spec.tenBit = true;
    spec.frames = frames;
    spec.colour = {AVCOL_PRI_BT2020, AVCOL_TRC_ARIB_STD_B67, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG};
    return writeMovie(path, spec);
}

namespace {
QImage toQImage(const RgbaImage& img) {
    return QImage(img.pixels.data(), img.width, img.height, img.stride(), QImage::Format_RGBA8888).copy();
}
}  // namespace

fs::path writePng(const fs::path& path, int width, int height, bool alpha) {
    RgbaImage img;
    img.resize(width, height);
    drawColourBars(img, 0);
    QImage q = toQImage(img);
    if (alpha) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width / 2; ++x) q.setPixelColor(x, y, QColor(0, 0, 0, 0));
        }
    } else {
        q = q.convertToFormat(QImage::Format_RGB888);
    }
    if (!q.save(QString::fromStdString(path.string()), "PNG")) throw MediaError("cannot write " + path.string());
    return path;
}

fs::path writeExifRotatedJpeg(const fs::path& path, int width, int height) {
    RgbaImage upright, stored;
    upright.resize(width, height);
    static constexpr uint8_t kRed[3] = {255, 0, 0}, kBlue[3] = {0, 0, 255};
    fillRect(upright, 0, 0, width, height, kBlue);
    fillRect(upright, 0, 0, width, height / 4, kRed);
    rotateRgba(upright, 270, stored);  // shown after a clockwise quarter turn
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        if (!toQImage(stored).convertToFormat(QImage::Format_RGB888).save(&buffer, "JPEG", 95)) {
            throw MediaError("cannot encode JPEG");
        }
    }
    // APP1 "Exif" with one IFD entry: Orientation (0x0112), SHORT, 6.
    static const unsigned char kExif[] = {
        0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,                      // marker, length 34
        'M', 'M', 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08,                          // TIFF header
        0x00, 0x01,                                                            // one entry
        0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00, // orientation 6
        0x00, 0x00, 0x00, 0x00};                                               // no next IFD
    jpeg.insert(2, reinterpret_cast<const char*>(kExif), sizeof kExif);
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size()) throw MediaError("cannot write " + path.string());
    return path;
}

}  // namespace brim::media::testing
