#pragma once
// "--wavetest [path]": the waveform drawn for a clip lines up in time with
// the sound that really plays. A file whose sound starts late must draw a
// flat envelope over its silent head and bars where the sound begins, and
// the loudness measured from the played sound must agree with the drawing.
// Without a path it checks a generated movie whose sound runs from 1 s to
// 21 s of 30 (the delayed-audio fixture, which other checks use too).
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace brim::diagnostics::WaveformSelfTest {

// Nothing without "--wavetest"; otherwise the check's status (0 passed).
// The path is the argument after the flag unless it begins with "-".
std::optional<int> runIfRequested(const std::vector<std::string>& args);

// The check; prints its lines to `out`. True when every rule passed.
bool run(const std::optional<std::string>& path, std::ostream& out);

// Writes "brimloft-wavetest-delayed.mov" in the temporary folder afresh: 30 s
// of flat dark grey at 10 frames per second (H.264, 160 × 120), and a mono
// AAC track of a 440 Hz sine at half scale from 1.0 s to 21.0 s. Nothing
// when writing fails (a line on `out` says why).
std::optional<std::filesystem::path> makeDelayedAudioFixture(std::ostream& out);

// When the file's first decoded audio sample plays, in seconds (the
// encoder's priming samples not counted); nothing without sound.
std::optional<double> firstAudioSampleTime(const std::filesystem::path& path);

}  // namespace brim::diagnostics::WaveformSelfTest
