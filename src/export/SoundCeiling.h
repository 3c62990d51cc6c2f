#pragma once
// The true-peak ceiling of levelled sound, held in the exported file itself.
//
// Levelling keeps the mix a margin under the ceiling, but an AAC encoding can
// overshoot its input by far more than that margin (hard-clipped low drums
// levelled to −3.8 dBTP came out at +0.4 dBTP), so a bound has to look at
// what was encoded. Once the movie is written, its sound is read back as a
// meter reads it; when it is over the ceiling, the sound alone is mixed and
// encoded again with the excess taken off, read back again, and the movie's
// picture is copied beside the new sound as it is (the picture is never
// encoded twice). A sound already under the ceiling is left exactly as it
// was encoded.
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>

namespace brim::exporting {

// The true peak (dBTP) of the first sound track of `file`, decoded as a
// player decodes it and read with the loudness meter's 4× oversampling (the
// reading of ffmpeg's ebur128 filter); nothing when the file has no sound.
// `progress` sees the fraction of the track read so far. A stop request ends
// it with platform::JobCancelled.
std::optional<double> soundTruePeakDB(const std::filesystem::path& file, const std::function<void(double)>& progress = {},
                                      std::stop_token stop = {});

// Encodings of the sound after the first, at most.
inline constexpr int kMaxSoundPasses = 4;

// The gain of encoding number `pass` (from 1) after the one made with `gain`
// read `readingDB`: the excess over `ceilingDB` taken off and a margin more,
// 0.3 dB at the first pass and doubled at each next one. An AAC encoder does
// not scale its overshoot with its input (its scale factors move in 1.5 dB
// steps): 30 s of clipped drums read −0.95 dBTP taken 1.49 dB down, and
// still −0.96 dBTP 0.15 dB further down. Over 75 encodings of such drums at
// the three qualities' rates this margin needed one pass 48 times and two
// 26 times, keeping −1.85 dBTP on average; smaller first margins needed
// more passes and kept no more of the sound.
double quieterGain(double gain, double readingDB, double ceilingDB, int pass);

// What holding a sound under the ceiling did.
struct CeilingHold {
    double firstReadingDB = 0;  // the sound as the movie was first written
    double readingDB = 0;       // the sound kept
    double gain = 1;            // the gain the kept sound was encoded with (1: the first encoding)
    int passes = 0;             // encodings made after the first
    bool keptFirst = false;     // an encoding could not be used: the first one is kept, over the ceiling
};

// Holds a sound under `ceilingDB`: while its reading is over, `encodeAgain(
// gain, pass)` encodes it again with `gain` (quieterGain of the last one)
// and gives the new encoding's reading; at most kMaxSoundPasses times. The
// kept sound is the last encoding, the quietest. An encoding that cannot be
// used (nothing instead of a reading: its sound was not made as the first
// one was) ends the passes and the first encoding is kept. A stop request
// ends it with platform::JobCancelled.
CeilingHold holdUnderCeiling(double firstReadingDB, double ceilingDB,
                             const std::function<std::optional<double>(double gain, int pass)>& encodeAgain,
                             std::stop_token stop = {});

}  // namespace brim::exporting
