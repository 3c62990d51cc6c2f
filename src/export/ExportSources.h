#pragma once
// The files a movie reads, checked before the export makes or writes
// anything: a clip whose file is gone, is not a readable file or no longer
// reads as media would otherwise drop out of the composition and leave the
// movie black or silent there without a word.
#include "composition/AssetProvider.h"
#include "export/ExportPlan.h"

#include <filesystem>
#include <string>
#include <vector>

namespace brim::exporting {

// The files of the request's clips that the movie would read and that cannot
// be opened now, each once, in the order of the rows and their clips. What
// the movie reads: the picture of each clip on a visible video row (an
// image's still video or the picture itself; footage's SDR copy when one is
// made, else its file), and the sound of each clip with sound on a row and
// clip that are not muted (its separate sound file when it has one, else its
// own file), hidden rows included: hiding a row hides its pictures only.
// Footage or sound "cannot be opened" when the probe reads no track from the
// file; an image when no picture of it can be shown. `assets` answers the
// probes, so files read before (and unchanged since) are not read again.
std::vector<std::filesystem::path> unreadableSources(const ExportRequest& request, composition::AssetProvider& assets);

// Throws ExportError when unreadableSources (over the real files) finds any:
// "“clip.mp4” is missing or cannot be read.", "“clip.mp4” and “voice.wav”
// are missing or cannot be read.", "“clip.mp4” and 2 other files are missing
// or cannot be read.".
void checkSources(const ExportRequest& request);

// The sentence of checkSources for `files` (at least one).
std::string unreadableSourcesMessage(const std::vector<std::filesystem::path>& files);

}  // namespace brim::exporting
