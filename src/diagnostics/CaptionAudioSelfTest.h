#pragma once
// "--captionaudiotest": the WAV handed to the speech engine carries exactly
// what the user hears. One clip of the delayed-audio fixture (a 440 Hz tone
// from 1 s to 21 s of 30) is built three times — audible, on a muted row, as
// a muted clip — each written as the 16 kHz caption WAV and measured from
// 2 s to 12 s, wholly inside the tone.
//
// Rule lines ("[captionaudio] ok   — …" / "[captionaudio] FAIL — …"), then
// "[captionaudio] PASSED" or "[captionaudio] FAILED (n): …". The check never
// needs the main thread: it runs on a task the start-up joins.
#include "composition/Composition.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace brim::diagnostics::CaptionAudioSelfTest {

// What the check drives. The real engines by default; the check's own tests
// put in faulty ones to show that each fault is caught.
struct Engines {
    // Writes the fixture afresh; nothing when that fails.
    std::function<std::optional<std::filesystem::path>(std::ostream&)> makeFixture;
    // Writes the composition's audible mix as the caption WAV; throws the
    // transcriber's errors (captions::TranscriptionError).
    std::function<void(std::shared_ptr<const composition::BuiltComposition>, const std::filesystem::path&)> writeWAV;
    // Integrated loudness of the file's own sound from `start` for `length`
    // seconds; nothing when nothing could be measured.
    std::function<std::optional<double>(const std::filesystem::path&, double start, double length)> loudness;
};
Engines realEngines();

// The fixture's length in seconds, and the stretch that is measured.
inline constexpr double kFixtureLength = 30;
inline constexpr double kMeasureStart = 2;
inline constexpr double kMeasureLength = 10;

// "brimloft-captionaudio.wav" in the temporary folder.
std::filesystem::path wavLocation();

// One variant: the loudness of its caption WAV in LUFS; −100 when the WAV is
// silent or, for a muted clip only, when the composition had no audio track
// to write; nothing when it could not be measured.
std::optional<double> captionLUFS(bool rowMuted, bool clipMuted, const std::filesystem::path& fixture, double length,
                                  const Engines& engines, std::ostream& out);

// The check; prints its lines to `out`. True when every rule passed.
bool run(std::ostream& out, const Engines& engines = realEngines());

}  // namespace brim::diagnostics::CaptionAudioSelfTest
