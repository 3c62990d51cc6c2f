#pragma once
// Small generated media for tests, benchmarks and diagnostic modes, written
// with the project's own writer or the FFmpeg libraries: colour bars whose
// frame number is stamped as black and white blocks (so a decoder can read it
// back), sine tones that start at a given time, HDR-tagged HEVC, streams that
// other encoders make (open GOPs, MPEG-4 part 2 with B-frames in AVI), stills
// with and without alpha, EXIF-rotated JPEGs, and damaged files: a bad packet,
// bytes zeroed, scrambled or taken out in the middle, data cut off, a header
// that claims impossible channels or huge frames.
// Nothing binary lives in the repository.
#include "media/MediaWriter.h"
#include "media/RgbaImage.h"
#include "media/VideoDecoder.h"

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brim::media::testing {

// Seven vertical bars (white, yellow, cyan, green, magenta, red, blue) under a
// band that holds `frameNumber` (16 bits) as two rows of eight square blocks.
void drawColourBars(RgbaImage& image, int frameNumber);
// The colour of bar `index` (0-6) as drawn.
void barColour(int index, uint8_t rgb[3]);
// The stamped frame number; -1 when the band does not read as one. Works on
// any scaled copy of the picture.
int readFrameNumber(const RgbaImage& image);
// The stamped number of a decoded frame; -2 when there is no frame.
int readFrameNumber(VideoDecoder& decoder, const std::optional<DecodedFrame>& frame);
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
    bool fastStart = false;  // MPEG-4/QuickTime: the index before the media data
};

// Writes a movie (container from the extension). Throws MediaError.
std::filesystem::path writeMovie(const std::filesystem::path& path, const MovieSpec& spec);
// What becomes of the sound of the files copied below: copied as written;
// its packets not marked as key frames (Matroska's blocks, as GStreamer's
// writer, and mkvmerge after it, leave every sound block: a Matroska file
// then lists places for its pictures alone, or none); its track kept
// without a single packet (a recorder whose microphone gave nothing); or
// its times cut down to the container's precision rather than rounded, as
// GStreamer's Matroska writer keeps them (each block up to a millisecond
// early).
enum class SoundCopy { asWritten, unmarked, none, timesCutDown };
// A movie holding every track of the given files, the first file's tracks
// first, copied packet for packet with their timestamps (a picture with two
// sound tracks, as some phones record). Container from the extension.
// Throws MediaError.
std::filesystem::path writeJoinedTracks(const std::filesystem::path& path,
                                        const std::vector<std::filesystem::path>& sources,
                                        SoundCopy sound = SoundCopy::asWritten);
// The times a file's sound packets are given instead of their own: packet
// `index` of its track (from 0, in file order), written at `seconds`, goes
// at the time returned (seconds of the file, rounded as the container keeps
// them). The times real files carry are noisy (Matroska's laced frames at
// rounded durations, a recorder's jitter, a clock that drifts) or jump
// (sound lost).
using SoundTimes = std::function<double(int index, double seconds)>;
// The tracks of `sources` copied packet for packet (as writeJoinedTracks),
// their sound packets at the times `times` gives them. Container from the
// extension. Throws MediaError.
std::filesystem::path writeRetimedSound(const std::filesystem::path& path,
                                        const std::vector<std::filesystem::path>& sources, const SoundTimes& times);
// Times as mkvmerge's laced blocks leave them once read: eight frames of
// `frame` seconds a block, the first at the block's time rounded to the
// millisecond, each next one `lace` seconds (the frame's duration rounded,
// 23 ms for 21.33 ms) after the one before, wrong by more at every frame.
SoundTimes lacedSoundTimes(double frame, double lace);
// Each packet's time moved by up to `most` seconds either way, at random
// (the same moves every run), as a recorder that stamps its sound from a
// clock leaves them.
SoundTimes jitteredSoundTimes(double most);
// Recordings of one layout (the same tracks, coded alike) one after another
// in one file, each part's packets copied with their timestamps moved on to
// start `at` seconds into it, as joining recordings without coding them
// again does (FFmpeg's concat, a camera's paused recording): where a part
// starts later than the one before it ends, the file pauses there, and its
// picture and sound are missing in between though nothing is damaged.
// Container from the extension. Throws MediaError.
struct JoinedPart {
    std::filesystem::path file;
    double at = 0;
};
std::filesystem::path writeJoinedInTime(const std::filesystem::path& path, const std::vector<JoinedPart>& parts);
// A sound-only file (.m4a, .mp4, .mov as AAC; .wav as 16-bit PCM).
std::filesystem::path writeTone(const std::filesystem::path& path, const Tone& tone, int sampleRate = 48000,
                                int channels = 2);
// Sharp clicks on a quiet tone, a sound whose peaks stand far above its
// loudness (about −37 LUFS, −9.3 dBTP with the default click): 440 Hz 40 dB
// under full scale, and every half second a 3 kHz burst of `click`
// amplitude dying away within a millisecond or two. 48 kHz, interleaved,
// the same on every one of `channels`.
std::vector<float> clicksOnATone(double seconds, double click = 0.34, int channels = 2);
// Interleaved 48 kHz samples as a sound-only file (.wav as 16-bit PCM,
// else AAC at 192 kbit/s). Throws MediaError.
std::filesystem::path writeSound(const std::filesystem::path& path, const std::vector<float>& samples, int channels);
// HLG's OETF: scene light E (0…1) to signal (0…1).
double hlgSignal(double sceneLight);
// Ten-bit HEVC tagged HLG with BT.2020 primaries and matrix.
std::filesystem::path writeHlgMovie(const std::filesystem::path& path, int frames = 6);
// Stamped colour bars coded by any libavcodec encoder and written straight
// through libavformat (container from the extension), for streams the
// project's writer never makes.
struct CodedMovieSpec {
    std::string encoder = "libx264";  // libavcodec encoder name
    int width = 320;
    int height = 240;
    int fps = 30;
    int frames = 90;
    int gopSize = 10;
    int maxBFrames = 0;
    int qscale = 0;  // constant quantiser (MPEG-4 part 2 style); 0 for the encoder's rate control
    std::vector<std::pair<std::string, std::string>> options;  // encoder options
    // Sound beside the pictures, from 0 and interleaved with them, coded by
    // the libavcodec encoder `audioEncoder` (planar samples, stereo); none
    // when unset.
    std::optional<Tone> tone;
    std::string audioEncoder = "libmp3lame";
    int sampleRate = 44100;
};
std::filesystem::path writeCodedMovie(const std::filesystem::path& path, const CodedMovieSpec& spec);
// H.264 with open GOPs: a key frame every 10 frames, 3 B-frames, the frames
// before each key frame in presentation order coded after it and leaning on it.
CodedMovieSpec openGopH264();
// MPEG-4 part 2 with 2 B-frames, a key frame every 10 frames, quantiser 3;
// in AVI its frames carry decode timestamps only, and the last none at all.
// With a tone it has MP3 sound, as cameras and older tools write AVI.
CodedMovieSpec mpeg4WithBFrames();

// A tone as a raw AAC (ADTS) stream, from 0 (the format has no timeline).
// Such streams can be joined byte by byte, each part keeping its own layout.
std::filesystem::path writeAdtsTone(const std::filesystem::path& path, const Tone& tone, int sampleRate = 48000,
                                    int channels = 2);
// A tone coded by the libavcodec encoder `encoder` ("libmp3lame", "flac",
// "pcm_s16be" for AIFF, "pcm_s16le" for CAF …) as a sound-only file,
// container from the extension. Throws MediaError.
std::filesystem::path writeCodedTone(const std::filesystem::path& path, const Tone& tone, const std::string& encoder,
                                     int sampleRate = 48000, int channels = 2);

// A sound coded by the libavcodec encoder `encoder` as a sound-only file,
// container from the extension: `shape` gives the sample (full scale 1) of
// every channel at a time, from 0 to `seconds`. With `quality` above 0 the
// encoder codes at a variable bit rate of that quality (as `-q:a`), else at
// 192 kbit/s; `muxerOptions` go to the container. Throws MediaError.
struct CodedSound {
    std::string encoder = "aac";
    double seconds = 1;
    std::function<double(double)> shape;
    int quality = 0;
    std::vector<std::pair<std::string, std::string>> muxerOptions;
    int sampleRate = 48000;
    int channels = 2;
};
std::filesystem::path writeCodedSound(const std::filesystem::path& path, const CodedSound& sound);
// 3 s of silence, then 7 s of noise, coded at a variable bit rate (.aac: AAC
// in ADTS; .mp3: MP3 without its Xing header): a file that states no
// length, which FFmpeg guesses from the bit rate of its first, quiet frames
// (minutes for the .aac).
std::filesystem::path writeGrowingRateSound(const std::filesystem::path& path);
// The tracks of `sources` copied packet for packet (as writeJoinedTracks)
// into an MPEG-4 or QuickTime file (container from the extension) written
// in fragments, as recorders write one so that an interrupted recording
// stays readable: a small index before each stretch of data. The muxer's
// options by default start a fragment at each key picture after an empty
// first index. Throws MediaError.
std::filesystem::path writeFragmented(const std::filesystem::path& path,
                                      const std::vector<std::filesystem::path>& sources,
                                      const std::vector<std::pair<std::string, std::string>>& muxerOptions = {
                                          {"movflags", "frag_keyframe+empty_moov"}},
                                      SoundCopy sound = SoundCopy::asWritten);
// The tracks of `sources` copied packet for packet (as writeJoinedTracks)
// into an MPEG-4 or QuickTime file written in fragments that each hold one
// track, every track at a rhythm of its own, as GStreamer's writer leaves
// them: a track's fragment ends at each of its times in `ends` (seconds of
// the file; pictures at the first key picture shown from there; the last
// runs on to the track's end), and the fragments follow
// one another in the order they end. Finished with the index of its
// fragments. Throws MediaError.
struct OwnFragments {
    std::vector<double> pictures;
    std::vector<double> sound;
    // More of the muxer's options ("video_track_timescale" …).
    std::vector<std::pair<std::string, std::string>> muxerOptions = {};
};
std::filesystem::path writeOwnFragments(const std::filesystem::path& path,
                                        const std::vector<std::filesystem::path>& sources, const OwnFragments& ends);
// Every track of `source` copied packet for packet into a Matroska file as
// a live or streamed recording is written, through an output that cannot go
// back (a pipe): it states no length, and has no index and no sizes.
std::filesystem::path writeLiveMatroska(const std::filesystem::path& path, const std::filesystem::path& source,
                                        SoundCopy sound = SoundCopy::asWritten);
// Cuts a file written in fragments (MPEG-4, QuickTime) where the fragment
// index ("moof" box) nearest `share` of its size starts, as a recorder
// killed between two writes, or a copy broken off there, leaves it: it ends
// exactly at a box's end; or `into` bytes into that index, as one killed
// while it wrote it. Only fragments that hold tracks of `holding` alone
// count (AVMEDIA_TYPE_UNKNOWN: any). Throws MediaError when there is no
// such fragment.
void cutBeforeFragment(const std::filesystem::path& path, double share, AVMediaType holding = AVMEDIA_TYPE_UNKNOWN,
                       int64_t into = 0);
// Gives an MPEG-4 or QuickTime file's durations as all ones, the value the
// format reserves for "unknown", as writers that turn a live stream into
// fragments do: the movie's, its fragments' where it has one for them, each
// track's and each track's media's (with `soundOnly`, the sound track's
// alone).
void giveUnknownLengths(const std::filesystem::path& path, bool soundOnly = false);
// Takes the index of a fragmented file's fragments ("mfra") off its end, as
// a writer that never finished the file leaves it. Throws MediaError when
// there is none.
void stripFragmentIndex(const std::filesystem::path& path);
// Gives the movie box ("moov") of an MPEG-4 or QuickTime file whose media
// data come before it a 64-bit length, as writers of long recordings do:
// its header 16 bytes instead of 8. Throws MediaError when there is no such
// box, or media data follow it.
void widenMovieBox(const std::filesystem::path& path);
// Makes a Matroska file's header state a length `seconds` longer than it
// did, as GStreamer's writer states the last block's whole duration past
// where a sound coded in large frames ends. Throws MediaError when the
// header states none.
void stateLongerLength(const std::filesystem::path& path, double seconds);
// Rewrites the global indexes of an MPEG-4 file's fragments ("sidx", one a
// track, which FFmpeg writes in version 1, with 64-bit times and offsets)
// in version 0, 32 bits each, as other packagers write them: each box 8
// bytes shorter and a "free" box of 8 bytes after it, so that every other
// byte stays where it was. Throws MediaError when there is none.
void writeIndexInVersionZero(const std::filesystem::path& path);

// Overwrites packet `index` (from 0, in file order) of the file's first track
// of `type` with `fill` bytes, in place. 0xFF bytes make an AAC packet look
// like an ADTS header with a reserved sample rate, which the decoder rejects
// with an error code of its own.
void damagePacket(const std::filesystem::path& path, AVMediaType type, int index, uint8_t fill = 0xFF);
// Cuts the file off in the middle of packet `index` (from 0, in file order)
// of its first video track: the header intact, the data short, as an
// interrupted recording leaves it (the index must come first: fastStart).
void cutInsideVideoPacket(const std::filesystem::path& path, int index);
// Cuts a fast-start MPEG-4 or QuickTime file right after its index (the
// "moov" box) and `extra` bytes of its media data, as an interrupted copy
// leaves it: it opens with all its tracks, and nothing of them decodes.
void cutAfterIndex(const std::filesystem::path& path, int extra = 16);
// Harm done to the bytes of a file from `from` to `to` (shares of its
// size), as a failing disk or a broken copy leaves it: zeroed, written over
// with random bytes (the same ones every run), or taken out (what follows
// moves up).
enum class ByteHarm { zeroed, scrambled, removed };
void harmBytes(const std::filesystem::path& path, double from, double to, ByteHarm harm);
// A phone's interrupted recording: 2 s of picture and a 1 kHz tone, the
// index first, cut off inside its 41st picture (about 1.3 s in).
std::filesystem::path writeCutOffMovie(const std::filesystem::path& path);
// A 16-bit PCM WAV of a second of tone whose header then claims `channels`
// channels.
std::filesystem::path writeWavClaimingChannels(const std::filesystem::path& path, int channels);
// A movie of a few kilobytes whose PNG pictures claim width × height pixels
// (their header chunks rewritten; the coded data is 16 × 16). The
// container's own header claims the same size, or, with
// `containerClaimsSize` false, the 16 × 16 really coded.
std::filesystem::path writeOversizedMovie(const std::filesystem::path& path, int width, int height,
                                          bool containerClaimsSize = true);

// A PNG of colour bars; with alpha, the left half is fully transparent.
std::filesystem::path writePng(const std::filesystem::path& path, int width, int height, bool alpha);
// A movie fed frame by frame with 32-bit BGRA buffers in which every byte
// is `fill` (40: a flat dark grey), coded H.264 and tagged with `colour`.
// Frame i is presented at i / fps.
struct BgraMovieSpec {
    int width = 64;
    int height = 112;
    int fps = 30;
    int frames = 30;
    uint8_t fill = 40;
    ColourTags colour{AVCOL_PRI_BT709, AVCOL_TRC_BT709, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG};
};
// Throws MediaError; what failed is told apart by the stage (the writer
// did not open, a frame buffer could not be made, the file did not complete).
struct BgraMovieError : MediaError {
    enum class Stage { start, buffer, finish };
    BgraMovieError(Stage s, const std::string& message) : MediaError(message), stage(s) {}
    Stage stage;
};
std::filesystem::path writeBgraMovie(const std::filesystem::path& path, const BgraMovieSpec& spec);

// A still picture of flat rectangles, colours in 0...1 (straight alpha).
// With `alpha` the PNG carries premultiplied-then-stored RGBA (what a
// premultiplied bitmap encodes to: straight RGBA, transparent pixels all 0);
// without it, opaque RGB. Rectangles are in top-down pixel coordinates and
// drawn in order over the background.
struct RectFill {
    int x = 0, y = 0, width = 0, height = 0;
    double r = 0, g = 0, b = 0, a = 1;
};
struct RectPicture {
    int width = 1;
    int height = 1;
    bool alpha = false;
    RectFill background{0, 0, 0, 0, 0, 0, 0, 0};  // position and size ignored
    std::vector<RectFill> rects;
};
QImage drawRectPicture(const RectPicture& picture);
// Writes drawRectPicture as PNG; throws MediaError when it cannot.
std::filesystem::path writeRectPng(const std::filesystem::path& path, const RectPicture& picture);

// A JPEG that shows width × height upright, red at the top, stored turned a
// quarter and tagged with EXIF orientation 6 (turn clockwise to show).
std::filesystem::path writeExifRotatedJpeg(const std::filesystem::path& path, int width, int height);

// Puts a copy of `content` at `derived` (a derived file's final name) with
// the record saying it was made from the bytes `source` holds now, as a
// maker of derived files leaves it (replacing what was there). Throws
// MediaError when `source` cannot be read.
void plantDerived(const std::filesystem::path& derived, const std::filesystem::path& content,
                  const std::filesystem::path& source);

}  // namespace brim::media::testing
