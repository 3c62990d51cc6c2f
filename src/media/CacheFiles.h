#pragma once
// Naming, publishing and pruning of derived media (SDR copies, still videos,
// retime proxies). A derived file's name is a pure function of its recipe, so
// any caller in any run finds it by computing the name; files are written
// under a "partial" name and moved into place whole; launch pruning removes
// only names the current scheme cannot produce. No state in memory.
//
// A name says which file a derived file was made from, not which bytes: a
// source replaced at its path with its time kept (`touch -r`, `cp -p`,
// `rsync -a`, a camera tool setting the recording time) gets the same name.
// So beside each derived file a record ("<prefix><hash>.source") holds the
// print of the bytes it was made from (media::ContentPrint), and a derived
// file stands in for a source only while the two agree (standsFor); one
// that does not is made anew.
#include "media/FileIdentity.h"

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

// The record beside a derived file: "name.ext" -> "name.source".
std::filesystem::path recordPath(const std::filesystem::path& derived);
// Records, once `derived` is in place, that it was made from the bytes
// `madeFrom` printed. The record appears whole (written under a partial name
// and moved into place). When it cannot be written the derived file is
// removed, so that it is never taken for another source's; false then.
bool writeRecord(const std::filesystem::path& derived, const ContentPrint& madeFrom);
// Whether the derived file is on disk with a record of the very bytes
// `source` holds (its print taken: `source.bytes`). A derived file without a
// record (made by an earlier version, or cut off between its move into place
// and its record's) stands for nothing.
bool standsFor(const std::filesystem::path& derived, const FileVersion& source);
// Removes a derived file and its record (errors ignored), the record first:
// a derived file is never left with a record that is not its own.
void forget(const std::filesystem::path& derived);
// What a maker of a derived file does once its writer has put `made` in
// place from `source` (its print taken before reading it): records the
// bytes it was made from, unless the source changed while it was read, in
// which case the file may mix two versions and is removed (logged with
// `what`). The file when it stands for the source now.
std::optional<std::filesystem::path> recordMadeFrom(const std::optional<std::filesystem::path>& made,
                                                    const FileVersion& source, const std::string& what);

// Deletes every entry of `folder` whose name begins with `prefix` but whose
// name, without its last extension and the prefix, is not exactly 32
// hexadecimal digits, and every record whose derived file is gone. Other
// entries are never touched; an unlistable folder is left alone.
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
// The file a retime proxy of `source` is made from: its SDR copy when one on
// disk stands for the source's bytes now, else the source.
std::filesystem::path retimeProxySource(const std::filesystem::path& source);
// The "retime-" name of a proxy of `duration` timeline seconds of `source`
// from `sourceStart` at `speed`, rendered at `fps`: over "1", the path and
// date of the file the proxy is made from (retimeProxySource), the in-point, source span and speed in thousandths
// (rounded, halves away from zero) and the frame rate. Nothing for values
// that are not finite, or a frame rate below 1 or whose hundredfold does not
// fit 32 bits.
std::optional<std::filesystem::path> retimeProxyPath(const std::filesystem::path& source, double sourceStart,
                                                     double duration, double speed, int fps);

}  // namespace brim::media::CacheFiles
