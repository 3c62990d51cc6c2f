/*
 * Implements the helpers that change a file behind the program's back. Each one stats the file,
 * waits until the coarse realtime clock is strictly past the file's last status-change time, and
 * only then alters it, so the new status-change time differs from the old. `replaceKeepingTime`
 * takes the access and modification times from that first stat and writes them back after the new
 * bytes are in place. `padToOneSize` only appends bytes.
 */
#include "support/ReplacedFile.h"

#include "support/TempDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace brim::testing {

namespace fs = std::filesystem;

namespace {

struct stat statOf(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + file.string());
    return st;
}

// Compares seconds first and nanoseconds only on a tie; equal times give false.
bool after(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// File times come from the kernel's coarse clock (a few milliseconds a
// step): a change within the step of the last one would look the same.
void waitPastStatusChange(const struct stat& before) {
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        // A strictly later clock is needed, since a change stamped with the same coarse time would
        // leave the status-change time unchanged.
        if (after(now, before.st_ctim)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

const std::vector<HarmlessChange>& harmlessChanges() {
    // Built once, on the first call. Each change reports failure by returning false, but `statOf`
    // still throws when the file is missing.
    static const std::vector<HarmlessChange> changes = {
        {"touched",
         [](const fs::path& f) {
             waitPastStatusChange(statOf(f));
             // A null times array sets both access and modification times to now.
             return ::utimensat(AT_FDCWD, f.c_str(), nullptr, 0) == 0;
         }},
        {"its rights changed (chmod g+w)",
         [](const fs::path& f) {
             const struct stat st = statOf(f);
             waitPastStatusChange(st);
             // Keeps the permission, setuid, setgid and sticky bits, drops the file-type bits, and
             // adds group write.
             return ::chmod(f.c_str(), (st.st_mode & 07777) | S_IWGRP) == 0;
         }},
        {"a hard link made to it",
         [](const fs::path& f) {
             waitPastStatusChange(statOf(f));
             std::error_code ec;
             // A second call on the same file fails, because the `.link` name is already taken.
             fs::create_hard_link(f, f.string() + ".link", ec);
             return !ec;
         }},
        {"an extended attribute set",
         [](const fs::path& f) {
             waitPastStatusChange(statOf(f));
             return ::setxattr(f.c_str(), "user.brimloft.test", "1", 1, 0) == 0;
         }},
        {"a byte-identical copy renamed over it",
         [](const fs::path& f) {
             waitPastStatusChange(statOf(f));
             const fs::path copy = f.string() + ".copy";
             std::error_code ec;
             fs::copy_file(f, copy, fs::copy_options::overwrite_existing, ec);
             // The rename puts a different inode under the old name.
             if (!ec) fs::rename(copy, f, ec);
             return !ec;
         }},
    };
    return changes;
}

void replaceKeepingTime(const fs::path& file, const std::string& bytes, Replacement how) {
    const struct stat before = statOf(file);
    waitPastStatusChange(before);
    // utimensat reads index 0 as the access time and index 1 as the modification time; the
    // status-change time cannot be set and moves forward.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    if (how == Replacement::inPlace) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
        // Closing flushes before the times are set back; a later flush would stamp a new
        // modification time.
        out.close();
        if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) throw std::runtime_error("cannot set the time back");
    } else {
        const fs::path next = file.string() + ".new";
        writeFile(next, bytes);
        // Times are set before the rename, so the name never shows the new bytes with a new time.
        if (::utimensat(AT_FDCWD, next.c_str(), times, 0) != 0) throw std::runtime_error("cannot set the time back");
        fs::rename(next, file);
    }
}

void padToOneSize(const std::vector<fs::path>& files) {
    std::uintmax_t largest = 0;
    for (const auto& f : files) largest = std::max(largest, fs::file_size(f));
    // The extra 8 gives even the largest file a box with room for its header.
    const std::uintmax_t target = largest + 8;
    for (const auto& f : files) {
        const std::uintmax_t box = target - fs::file_size(f);
        std::string bytes(static_cast<std::size_t>(box), '\0');
        // Big-endian box size first, then "free". Example: with a largest file of 100 bytes and
        // this one at 90, the box is 18 bytes: 00 00 00 12, "free", then ten zeros.
        for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>((box >> (24 - 8 * i)) & 0xff);
        bytes.replace(4, 4, "free");
        std::ofstream(f, std::ios::binary | std::ios::app) << bytes;
    }
}

}  // namespace brim::testing
