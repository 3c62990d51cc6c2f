#pragma once
// Small generated media for tests, benchmarks and diagnostic modes, written
// with the project's own writer: colour bars whose frame number is stamped as
// black and white blocks (so a decoder can read it back), sine tones that
// start at a given time, HDR-tagged HEVC, stills with and without alpha and
// EXIF-rotated JPEGs. Nothing binary lives in the repository.
#include "media/MediaWriter.h"
#include "media/RgbaImage.h"

#include <QImage>

#include <filesystem>
#include <optional>

namespace brim::media::testing {

// Seven vertical bars (white, yellow, cyan, green, magenta, red, blue) under a
// band that holds `frameNumber` (16 bits) as two rows of eight square blocks.
void drawColourBars(RgbaImage& image, int frameNumber);
// The colour of bar `index` (0-6) as drawn.
void barColour(int index, uint8_t rgb[3]);
// The stamped frame number; -1 when the band does not read as one. Works on
// any scaled copy of the picture.
int readFrameNumber(const RgbaImage& image);
int readFrameNumber(const QImage& image);

struct Tone {
    double start = 0;        // seconds at which the sound begins in the file
    double duration = 1;     // seconds of sound
    // FFmpeg's AAC encoder overshoots on low pure tones at its default
    // rate; 1 kHz at 192 kbit/s keeps the decoded level within a few per cent.
    double frequency = 1000;  // Hz
    double amplitude = 0.5;  // of full scale; 0 gives a silent track
};

struct MovieSpec {
    bool video = true;
    VideoCodec codec = VideoCodec::H264;
    int width = 64;          // the picture as shown
    int height = 112;
    int fps = 30;
    int frames = 30;
    int gopSize = 12;
    bool tenBit = false;
    ColourTags colour{AVCOL_PRI_BT709, AVCOL_TRC_BT709, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG};
    // Clockwise turn stored in the track: the frames are stored turned the
    // other way, so the file shows width × height upright.
    int displayRotation = 0;
    std::optional<Tone> tone;
    AudioCodec audioCodec = AudioCodec::AAC;
    int sampleRate = 48000;
    int channels = 2;
};

// Writes a movie (container from the extension). Throws MediaError.
std::filesystem::path writeMovie(const std::filesystem::path& path, const MovieSpec& spec);
// A sound-only file (.m4a, .mp4, .mov as AAC; .wav as 16-bit PCM).
std::filesystem::path writeTone(const std::filesystem::path& path, const Tone& tone, int sampleRate = 48000,
                                int channels = 2);
// Ten-bit HEVC tagged HLG with BT.2020 primaries and matrix.
std::filesystem::path writeHlgMovie(const std::filesystem::path& path, int frames = 6);
// A PNG of colour bars; with alpha, the left half is fully transparent.
std::filesystem::path writePng(const std::filesystem::path& path, int width, int height, bool alpha);
// A JPEG that shows width × height upright, red at the top, stored turned a
// quarter and tagged with EXIF orientation 6 (turn clockwise to show).
std::filesystem::path writeExifRotatedJpeg(const std::filesystem::path& path, int width, int height);

}  // namespace brim::media::testing
