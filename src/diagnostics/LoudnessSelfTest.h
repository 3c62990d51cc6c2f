#pragma once
// The loudness command-line modes, headless:
//  - "--loudnesstest": the measurement check on synthetic signals, and the
//    peak-limited levelling rule;
//  - "--loudnessfile <path>": one file measured, brought to −14 LUFS and
//    verified;
//  - "--audioonlytest <path>": the file built as the only clip of an audio
//    row, and what the composition and the analyser see;
//  - "--leveltest <paths…>": each file levelled alone to −14 LUFS and
//    verified;
//  - "--makedemo <paths…>": the files laid end to end on one row of a new
//    library project "Loudness Demo" with a −14 LUFS target, ready for
//    trying levelling in the editor.
// They measure through the same road as the editor (composition build,
// audio mix, analyser). Status 0 when the mode passed, 1 otherwise.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace brim::diagnostics::LoudnessSelfTest {

// Nothing when none of the flags applies; otherwise the mode's status.
// Looked for in this order, the first that applies runs: "--loudnessfile"
// (only with an argument after it), "--makedemo" (every later argument not
// beginning with "-"), "--audioonlytest" (only with an argument after it),
// "--leveltest" (as "--makedemo"), "--loudnesstest". "--makedemo" runs on a
// thread of its own while the calling thread waits for it.
std::optional<int> runIfRequested(const std::vector<std::string>& args);

bool run(std::ostream& out);
bool runFile(const std::string& path, std::ostream& out);
bool runAudioOnly(const std::string& path, std::ostream& out);
bool runLevel(const std::vector<std::string>& paths, std::ostream& out);
// Writes the demonstration project into the project library; true when the
// document was written. Needs nothing of the main thread. Each path is made
// absolute against the current folder before it is loaded and stored;
// unloadable ones are reported and left out.
bool makeDemo(const std::vector<std::string>& paths, std::ostream& out);

}  // namespace brim::diagnostics::LoudnessSelfTest
