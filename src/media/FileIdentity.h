#pragma once
// The one place that decides whether a file is still the file something was
// read from. Every reader of what a composition was built from, every memo
// of a file's facts or pictures, every derived file and every measurement
// asks here.
//
// Two facts are kept of a file:
//  - its identity (FileIdentity): device and inode, size, and modification
//    and status-change times, from one `stat`. While it stays, the bytes
//    stay: no program can write a file without changing its status-change
//    time. It is cheap, so in-memory memos key on it.
//  - its content print (ContentPrint): the size and a digest of sampled
//    blocks of the bytes. The identity also changes when the bytes do not:
//    `touch`, `chmod`, a hard link made, an extended attribute set, a
//    byte-identical copy renamed over the file, or a file system whose inode
//    numbers are not stable. When the identity differs, the print decides:
//    the same bytes are the same file.
// A file replaced with other bytes (its time put back or not) has another
// print, so it is another file: what was read of the old one is never used
// for it.
#include <array>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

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

// What a file's bytes are, told apart without reading them all: the size,
// and a SHA-256 digest of the whole file when it is small, else of its first
// and last 64 KiB (where containers keep their headers and indexes) and of
// 4 KiB blocks at 62 evenly spaced places between (about 0.4 MiB read).
struct ContentPrint {
    std::int64_t size = 0;
    std::array<std::uint8_t, 32> digest{};

    // The print of the file at `path` as it is while its identity is
    // `identity`: nothing when the file is not a regular file, cannot be
    // read, or is not (or stops being, while it is read) of that identity.
    // Kept per path and identity, so a file is read for it once while it
    // stays the same.
    static std::optional<ContentPrint> of(const std::filesystem::path& path, const FileIdentity& identity);

    // As text ("<size>:<64 hex digits>"), and back; nothing from text that is
    // not one.
    std::string text() const;
    static std::optional<ContentPrint> fromText(const std::string& text);

    friend bool operator==(const ContentPrint&, const ContentPrint&) = default;
};

// A file as something was read from it: its path, its identity then (none
// when that could not be read) and, when it was taken, the print of its
// bytes then. Memos of what was read key on the path and identity; the print
// only answers whether a file whose identity moved on still holds the same
// bytes.
struct FileVersion {
    std::filesystem::path path;
    std::optional<FileIdentity> identity;
    std::optional<ContentPrint> bytes{};

    // The file at `path` as it is now, identity only (one `stat`).
    static FileVersion now(const std::filesystem::path& path) { return {path, FileIdentity::of(path), std::nullopt}; }
    // The file at `path` as it is now, with the print of its bytes: what a
    // reader takes when it reads a file that it, or something after it, will
    // want to know again is unchanged. No print when it cannot be read.
    static FileVersion checked(const std::filesystem::path& path);

    // Whether the file at `path` still holds these bytes: always when no
    // identity was taken; at once when its identity is the same; otherwise
    // when its print matches the one taken (none taken: it does not). A
    // reader of what something read before asks this before and after it
    // opens the file.
    bool isCurrent() const;
    // Whether `other` holds the same bytes as this (the same file, or an
    // identical one): same identity, else both prints taken and equal.
    bool sameBytes(const FileVersion& other) const;

    // Memos key on the path and identity alone.
    friend bool operator==(const FileVersion& a, const FileVersion& b) {
        return a.path == b.path && a.identity == b.identity;
    }
    friend std::strong_ordering operator<=>(const FileVersion& a, const FileVersion& b) {
        if (auto c = a.path <=> b.path; c != 0) return c;
        return a.identity <=> b.identity;
    }
};

}  // namespace brim::media
