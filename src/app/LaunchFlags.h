#pragma once
// The editor's launch flags and the pick among files handed over to open,
// read apart from the delegate that acts on them.
#include <optional>
#include <string>
#include <vector>

#include "models/Document.h"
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

// "--adjust": the first audio clip (audio) or the first footage clip that is
// not an image, rows in order and clips in stored order within each row.
std::optional<models::Uuid> firstClipToAdjust(const models::Rows& rows, bool audio);

// "--shotsize": the window's size for screenshots; its top edge stays put.
inline constexpr int shotWidth = 1100;
inline constexpr int shotHeight = 752;

}  // namespace brim::app
