#pragma once
// The media probe: the only maker of media items. Tells a file's kind by its
// extension, reads duration, tracks, upright size, frame rate, sound and
// colour tags, and makes the thumbnail. Stateless; any thread; several files
// may be probed at once.
#include "media/InputFile.h"
#include "media/MediaItem.h"
#include "platform/UserInterface.h"

#include <QImage>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace brim::media::MediaLoader {

const std::set<std::string>& videoExtensions();
const std::set<std::string>& audioExtensions();

// The lower-cased extension looked up among video, then audio, then image
// extensions. The file is not opened.
std::optional<MediaKind> kind(const std::filesystem::path& path);

// The panel that adds media: several files, offering every extension `kind`
// accepts (all of them first, then movies, sound and pictures on their own),
// opening in the user's Videos folder. For
// `UserInterfacePort::chooseFilesToOpen`.
platform::FilePanel importPanel();

// Probes one file. Nothing for unsupported or unreadable files; a video or
// audio file that fails to open logs "failed to load media <name>: <error>",
// and so does one whose frames exceed the size limit (InputFile) or whose
// sound, all it has, no decoder opens. An item has sound only when its first
// audio track opens for decoding.
std::shared_ptr<MediaItem> load(const std::filesystem::path& path);

// The item of a file a project names that is not there: marked missing, its
// kind by its extension (video for any other), no length, size, sound or
// thumbnail. The file is not opened.
std::shared_ptr<MediaItem> missing(const std::filesystem::path& path);

// Colour tests on a video track's tags (see docs/ARCHITECTURE.md for which
// FFmpeg values count as BT.709).
bool isHDR(const ColourTags& tags);
bool needsSDRCopy(const ColourTags& tags);
bool isBT709Transfer(AVColorTransferCharacteristic transfer);
bool isBT709Primaries(AVColorPrimaries primaries);

// One frame of the file near `seconds` (0 when negative), upright, fitted in
// 320 × 320 (never enlarged). Nothing when no picture can be made.
std::optional<QImage> generateThumbnail(const std::filesystem::path& path, double seconds);

}  // namespace brim::media::MediaLoader
