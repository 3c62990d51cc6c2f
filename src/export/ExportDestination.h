#pragma once
// Where an export may write, decided before it makes or writes anything: a
// file the project uses is never replaced by its own export, and a name the
// file system cannot take is refused before the movie is encoded, not after.
#include "export/ExportPlan.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace brim::exporting {

// A file the project uses, and the name the user knows it by.
struct UsedFile {
    std::filesystem::path path;
    std::filesystem::path shownAs;  // the clip's file for a copy made from it; the file itself otherwise
};

// Every file the request's project uses: each clip's picture and sound files,
// the copies the player plays instead of them (the SDR copy of footage, the
// still video of a picture, the retime proxy of a clip at the preview's
// rate, each shown as its clip's file), and the request's projectFiles.
// Whether they exist is not looked at.
std::vector<UsedFile> usedFiles(const ExportRequest& request);

// "“clip.mp4” is used by this project: choose another name" when
// `destination` is the same file as one of `used` (the same device and
// inode, or the same path once links, "." and ".." are resolved), naming the
// first such; nothing otherwise.
std::optional<std::string> usedFileRefusal(const std::filesystem::path& destination, const std::vector<UsedFile>& used);

// The longest file name, in bytes, the file system of `folder` takes (255
// when it does not say).
std::size_t nameLimit(const std::filesystem::path& folder);

// Checks the request's destination before the export makes anything, in
// this order: a file was chosen, its folder exists ("“clip.mp4” is not a
// folder." when a file stands in its way), it is not a file the
// project uses, the folder can be written, and both the movie's name and the
// hidden name it is written under (in its partial form) can be created
// there, tried with a file made and removed at once (never over an existing
// file). Throws ExportError with the sentence the user sees; a name refused
// gives the sentence of a movie that could not be moved into place,
// "The movie could not be saved as “…”: File name too long.".
void checkDestination(const ExportRequest& request);

// "The movie could not be saved as “<file name>”: <the system's reason>."
ExportError notSavedAs(const std::filesystem::path& output, std::error_code why);

}  // namespace brim::exporting
