#pragma once
// What makes a file on disk the same file it was: its device and inode, its
// size, and its modification and status-change times. Every in-memory memo
// of what a media file holds (its tracks, its decoded pictures, a library
// item's facts) is kept under this, so a file replaced in place is read
// anew: copying tools and sync clients that put the modification time back
// (`touch -r`, `cp -p`, rsync) still change the status-change time (written
// in place) or the inode (a new file renamed over the old one), which no
// program can set back.
//
// Derived files on disk are named by their recipe (CacheFiles) and keep
// those names; this is only for what the process remembers.
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace brim::media {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;  // since the epoch
    std::int64_t changedNanoseconds = 0;   // the status change, since the epoch

    // The identity of the file at `path` (a link followed to its file);
    // nothing when it cannot be read.
    static std::optional<FileIdentity> of(const std::filesystem::path& path);

    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// A file as something was read from it: its path and its identity then
// (none when that could not be read). Two versions of one path are
// different files to every memo.
struct FileVersion {
    std::filesystem::path path;
    std::optional<FileIdentity> identity;

    // The file at `path` as it is now.
    static FileVersion now(const std::filesystem::path& path) { return {path, FileIdentity::of(path)}; }
    // Whether the file at `path` is still this one (always, when no identity
    // was taken): a reader of what something read before asks this before
    // and after it opens the file.
    bool isCurrent() const { return !identity || FileIdentity::of(path) == identity; }

    friend bool operator==(const FileVersion&, const FileVersion&) = default;
    friend std::strong_ordering operator<=>(const FileVersion& a, const FileVersion& b) {
        if (auto c = a.path <=> b.path; c != 0) return c;
        return a.identity <=> b.identity;
    }
};

}  // namespace brim::media
