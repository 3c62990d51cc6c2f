#pragma once
// Naming, publishing and pruning of derived media (SDR copies, still videos,
// retime proxies). A derived file's name is a pure function of its recipe, so
// any caller in any run finds it by computing the name; files are written
// under a "partial" name and moved into place whole; launch pruning removes
// only names the current scheme cannot produce. No state in memory.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brim::media::CacheFiles {

// SHA-256 over the parts joined by U+001F, the first 16 bytes as 32
// lower-case hexadecimal digits.
std::string stableName(const std::vector<std::string>& parts);

// The whole seconds (towards zero) of the modification time of the file the
// path leads to, symbolic links followed, in decimal; "0" when unreadable.
std::string mtimePart(const std::filesystem::path& file);

// "name.ext" -> "name.<mark>.ext" in the same folder.
std::filesystem::path markedPath(const std::filesystem::path& finalPath, const std::string& mark);

// "name.ext" -> "name.partial.ext" in the same folder.
std::filesystem::path partialPath(const std::filesystem::path& finalPath);

// Replaces the final file with the partial one. On failure logs
// "could not move <partial name> into place: <error>", removes the partial
// file and returns nothing.
std::optional<std::filesystem::path> commit(const std::filesystem::path& partial,
                                            const std::filesystem::path& finalPath);

// Deletes every entry of `folder` whose name begins with `prefix` but whose
// name, without its last extension and the prefix, is not exactly 32
// hexadecimal digits. Other entries are never touched; an unlistable folder
// is left alone.
void pruneUnreachable(const std::filesystem::path& folder, const std::string& prefix);

// Launch pruning: pruneUnreachable on the SDR folder with "sdr-" and on the
// still-video folder with "still-" (both folders exist afterwards). Retime
// proxies are pruned by their cache, with their age rule.
void pruneAtLaunch();

// The user's cache folder, or the system temporary folder when there is none.
std::filesystem::path cacheRoot();
// The three cache folders under it, created (with parents) on every call;
// creation errors are ignored.
std::filesystem::path sdrFolder();         // BrimLoft/SDRFlattened
std::filesystem::path stillVideoFolder();  // BrimLoft/StillVideos
std::filesystem::path retimeFolder();      // BrimLoft/RetimeProxies

// Final names of the two kinds named here; neither looks at whether the file
// exists. The source path is used exactly as given (no links resolved).
std::filesystem::path sdrCopyPath(const std::filesystem::path& source);
std::filesystem::path stillVideoPath(const std::filesystem::path& image);
// The "retime-" name of a proxy of `duration` timeline seconds of `source`
// from `sourceStart` at `speed`, rendered at `fps`: over "1", the path and
// date of the file the proxy is made from (the SDR copy when one is on disk,
// else the source), the in-point, source span and speed in thousandths
// (rounded, halves away from zero) and the frame rate. Nothing for values
// that are not finite, or a frame rate below 1 or whose hundredfold does not
// fit 32 bits.
std::optional<std::filesystem::path> retimeProxyPath(const std::filesystem::path& source, double sourceStart,
                                                     double duration, double speed, int fps);

}  // namespace brim::media::CacheFiles
