/*
 * Reads the editor's launch arguments: a flag counts at its first occurrence and its argument is
 * the word right after it; fileArguments keeps what is neither a flag nor a flag's argument;
 * launchArgumentProblem runs both to check, before any window, that a named file can be found. A
 * flag that takes an argument must be skipped the same way in parseLaunchFlags and fileArguments,
 * or its argument is taken as a file.
 */
#include "app/LaunchFlags.h"

#include <algorithm>
#include <filesystem>

#include "views/widgets/Timecode.h"

namespace brim::app {

namespace {

using Arguments = std::vector<std::string>;

std::optional<std::size_t> firstIndex(const Arguments& args, const std::string& flag) {
    const auto it = std::find(args.begin(), args.end(), flag);
    if (it == args.end()) return std::nullopt;
    return static_cast<std::size_t>(it - args.begin());
}

std::optional<std::string> argumentAfter(const Arguments& args, const std::string& flag) {
    const auto index = firstIndex(args, flag);
    // A missing flag or one standing last gives nothing: for {"--open"} the index is 0 and 0 + 1
    // >= 1.
    if (!index || *index + 1 >= args.size()) return std::nullopt;
    return args[*index + 1];
}

}  // namespace

LaunchFlags parseLaunchFlags(const Arguments& args) {
    LaunchFlags flags;
    flags.open = argumentAfter(args, "--open");
    flags.makePhoneDemo = argumentAfter(args, "--makephonedemo");
    flags.shotSize = firstIndex(args, "--shotsize").has_value();
    flags.captions = firstIndex(args, "--captions").has_value();
    flags.thumbnail = firstIndex(args, "--thumbnail").has_value();
    flags.about = firstIndex(args, "--about").has_value();
    if (firstIndex(args, "--adjust")) {
        AdjustRequest adjust;
        // Only "audio" right after "--adjust" selects audio; any other word, or none, selects
        // footage.
        adjust.audio = argumentAfter(args, "--adjust") == std::optional<std::string>("audio");
        if (auto speed = argumentAfter(args, "--speed")) adjust.speed = views::parseEditableNumber(*speed);
        flags.adjust = adjust;
    }
    return flags;
}

std::vector<std::string> fileArguments(const Arguments& args) {
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--open" || a == "--makephonedemo" || a == "--speed") {
            // The next word is the flag's argument even when it starts with '-'; stepping past the
            // end simply ends the loop.
            ++i;
            continue;
        }
        if (a == "--adjust") {
            // "--adjust" consumes only "audio"; any other next word is judged on its own on the
            // next pass.
            if (i + 1 < args.size() && args[i + 1] == "audio") ++i;
            continue;
        }
        // Any other word led by '-' is dropped as a flag, known or not; an empty word is kept as a
        // file.
        if (!a.empty() && a[0] == '-') continue;
        files.push_back(a);
    }
    return files;
}

std::optional<std::string> pickProjectToOpen(const std::vector<std::string>& paths) {
    for (const auto& path : paths)
        if (std::filesystem::path(path).extension() == ".brimloft") return path;
    return std::nullopt;
}

std::optional<std::string> launchArgumentProblem(const Arguments& args, const std::filesystem::path& workingFolder) {
    const struct {
        const char* flag;
        const char* file;
    } fileFlags[] = {{"--open", "a project file"}, {"--makephonedemo", "a video file"}};
    // Only an argument that is present and empty fails here; a missing one is left to
    // parseLaunchFlags, which ignores it.
    for (const auto& [flag, file] : fileFlags)
        if (argumentAfter(args, flag) == std::optional<std::string>(""))
            return std::string(flag) + " needs the path of " + file + ", and the path given is empty.";
    std::optional<std::string> project = parseLaunchFlags(args).open;
    // The "--open" argument is checked first; only without it is the first ".brimloft" file
    // argument checked.
    if (!project) project = pickProjectToOpen(fileArguments(args));
    if (project && std::filesystem::path(*project).is_relative() && workingFolder.empty())
        return "cannot open \u201c" + *project +
               "\u201d: the path is relative, and the working folder it is relative to is gone.";
    return std::nullopt;
}

std::optional<models::Url> launchFileUrl(const std::string& path) {
    if (path.empty()) return std::nullopt;
    std::error_code ec;
    // A relative path resolves against the current working folder; when that cannot be read, ec is
    // set and nothing is returned.
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return std::nullopt;
    return models::Url::fromFilePath(absolute);
}

std::optional<models::Uuid> firstClipToAdjust(const models::Rows& rows, bool audio) {
    for (const auto& row : rows)
        for (const auto& clip : row.clips) {
            const bool wanted = audio ? clip.kind == models::TrackKind::audio
                                      : clip.kind == models::TrackKind::video && !clip.isImage;
            if (wanted) return clip.id;
        }
    return std::nullopt;
}

}  // namespace brim::app
