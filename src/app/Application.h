#pragma once
// Start-up: the application object, the font, the diagnostic dispatch, then
// the editor window when no diagnostic flag was given.
#include <string>
#include <vector>

namespace brim::audio {
class LoudnessMeterRefresh;
}

namespace brim::app {

// The loudness meter's measurement of the mix, built on first use; its
// readings go to the editor (EditorViewModel::loudnessMeasured). The preview
// player's playback service forwards refreshLoudnessMeter(document) to
// loudnessMeter().refresh(document).
audio::LoudnessMeterRefresh& loudnessMeter();

// Runs the whole process and returns its exit status. A diagnostic run ends
// inside (flushing both output streams) and never returns. Arguments that
// name no file (launchArgumentProblem) are said on standard error and end
// the launch with usageErrorStatus.
int runApplication(int argc, char** argv);

}  // namespace brim::app
