#pragma once
// "--speedtest": what a clip speed change does to an exported movie, end to
// end through the real exporter. Six fixed cases (2× with and without its
// pitch, 0.5×, 2× on an audio row, 20× and 50×) are built from the
// delayed-audio fixture (a 440 Hz tone from 1 s to 21 s of 30) and exported
// at 853 × 480, Low. Each export must last 30 ÷ speed seconds, be silent
// before the tone's retimed start and after its retimed end, play the tone in
// between, and carry 440 Hz when the pitch is kept or 440 × speed in
// varispeed; from 32× on the sound is left out and the movie has no audio
// track at all.
//
// Then the retime proxy of a clip sped up 10× is checked on a "ramp" movie
// whose frames carry their own number in their grey level: the proxy must
// hold one frame per output frame, each the source frame 10× along, the
// player's composition must play it while the export's reads the real file,
// and both must last the clip's length.
//
// Rule lines ("[speedtest] ok   — …" / "[speedtest] FAIL — …"), then
// "[speedtest] PASSED" or "[speedtest] FAILED (n): …". The check never needs
// the main thread: it runs on a task the start-up joins.
#include "export/ExportPlan.h"
#include "models/Clip.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace brim::diagnostics::SpeedSelfTest {

struct SpeedCase {
    double speed = 1;
    bool keepsPitch = true;
    bool onAudioRow = false;
};
inline constexpr std::array<SpeedCase, 6> kCases{{
    {2, true, false},
    {2, false, false},
    {0.5, true, false},
    {2, false, true},
    {20, true, false},
    {50, true, false},
}};
// From this speed on an export carries no sound.
inline constexpr double kSilentSpeed = 32;

// "2× pitch kept", "2× varispeed (audio clip)", …
std::string caseName(const SpeedCase& c);
// "brimloft-speedtest-20-kept.mp4", "…-5-kept.mp4", "…-20-vari-audio.mp4"
// in the temporary folder: the speed × 10, truncated.
std::filesystem::path outputPath(const SpeedCase& c);
// The rows a case exports: the clip under test on a video row, or on an
// audio row under a silent "bed" clip that gives the movie its picture.
models::Rows caseRows(const SpeedCase& c, const std::filesystem::path& fixture);

// The frequency in Hz of the file's first audio track over [from, from +
// seconds), mixed down to mono at 48 kHz, by counting sign changes; 0 when it
// cannot be measured.
double dominantHz(const std::filesystem::path& file, double from, double seconds);

// The ramp movie: 300 frames of 320 × 240 at 30 fps (ProRes 422, QuickTime),
// frame i a flat grey of level (5 × i) mod 256; "brimloft-speedtest-ramp.mov"
// in the temporary folder. Nothing when writing fails.
std::optional<std::filesystem::path> makeRampFixture();
// The green byte of the centre pixel of every decoded frame; empty when the
// movie cannot be read.
std::vector<std::uint8_t> centreLevels(const std::filesystem::path& movie);

// What the check drives. The real engines by default; tests put in their own.
struct Engines {
    std::function<std::optional<std::filesystem::path>(std::ostream&)> makeFixture;
    // Writes the movie; throws with the exporter's error.
    std::function<void(const exporting::ExportRequest&)> exportMovie;
    // Integrated loudness of the file's sound from `start` to `end` seconds;
    // nothing when nothing could be measured (no audio track among others).
    std::function<std::optional<double>(const std::filesystem::path&, double start, double end)> loudness;
    // The retime proxy of a clip at a frame rate; nothing when none was made.
    std::function<std::optional<std::filesystem::path>(const models::Clip&, int fps)> retimeProxy;
};
Engines realEngines();

// The whole check; prints its lines to `out`. True when every rule passed.
bool run(std::ostream& out, const Engines& engines = realEngines());

}  // namespace brim::diagnostics::SpeedSelfTest
