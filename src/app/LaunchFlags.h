#pragma once
// The editor's launch flags and the pick among files handed over to open,
// read apart from the delegate that acts on them.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "models/Document.h"
#include "models/Url.h"
#include "models/Uuid.h"

namespace brim::app {

struct AdjustRequest {
    bool audio = false;                 // "--adjust audio": the first audio clip, else the first footage clip
    std::optional<double> speed;        // "--speed N" anywhere in the arguments, a finite decimal number
};

struct LaunchFlags {
    std::optional<std::string> open;          // "--open PATH", first occurrence only
    std::optional<std::string> makePhoneDemo; // "--makephonedemo PATH"
    bool shotSize = false;                    // "--shotsize"
    bool captions = false;                    // "--captions"
    bool thumbnail = false;                   // "--thumbnail"
    std::optional<AdjustRequest> adjust;      // "--adjust [audio]"
    bool about = false;                       // "--about"
};

// Each flag counts at its first occurrence; a flag that needs an argument
// and stands last is ignored. `arguments` excludes the program name.
LaunchFlags parseLaunchFlags(const std::vector<std::string>& arguments);

// The arguments that are files handed over by the file manager: not flags
// and not the argument a flag takes.
std::vector<std::string> fileArguments(const std::vector<std::string>& arguments);

// The first path whose extension is exactly "brimloft" (letter case counts).
std::optional<std::string> pickProjectToOpen(const std::vector<std::string>& paths);

// Why the editor cannot start with these arguments, as a sentence for the
// terminal; nothing when it can. A flag that takes a file ("--open",
// "--makephonedemo") given an empty argument names no file, and a relative
// project to open names none when the working folder is not known
// (`workingFolder` empty, as when it was removed). Everything else is left
// to the flags' own rules (a missing argument is ignored, a file that cannot
// be opened is said in the editor).
std::optional<std::string> launchArgumentProblem(const std::vector<std::string>& arguments,
                                                 const std::filesystem::path& workingFolder);
// The exit status of a launch that ends for such a problem, as a check's
// missing input ends.
inline constexpr int usageErrorStatus = 2;

// The file URL of a path given on the command line or handed over, made
// absolute against the working folder; nothing for an empty path, or a
// relative one while the working folder is not known.
std::optional<models::Url> launchFileUrl(const std::string& path);

// "--adjust": the first audio clip (audio) or the first footage clip that is
// not an image, rows in order and clips in stored order within each row.
std::optional<models::Uuid> firstClipToAdjust(const models::Rows& rows, bool audio);

// "--shotsize": the window's size for screenshots; its top edge stays put.
inline constexpr int shotWidth = 1100;
inline constexpr int shotHeight = 752;

}  // namespace brim::app
