#pragma once
// Changing a file behind the program's back as copying tools and sync
// clients do: new bytes over the old file, and its modification time put
// back as it was (`touch -r`, `cp -p`, rsync).
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace brim::testing {

enum class Replacement {
    inPlace,      // written over the old file (the same inode)
    renamedOver,  // a new file renamed over the old one (another inode)
};

// Puts `bytes` at `file` the given way and its old modification time back.
// Waits first, when needed, for the file system's clock to pass the file's
// last status change, so the change this makes is a new one there.
void replaceKeepingTime(const std::filesystem::path& file, const std::string& bytes, Replacement how);

// The changes a file meets that leave its bytes as they are, yet give it
// another identity (a new status-change time, or another inode): touched,
// its rights changed, a hard link made to it, an extended attribute set, a
// byte-identical copy renamed over it. Each `change` returns false when the
// file system cannot make it (extended attributes on some), and waits first
// for the file system's clock to pass the file's last status change, so the
// change is a new one there.
struct HarmlessChange {
    const char* what;
    std::function<bool(const std::filesystem::path&)> change;
};
const std::vector<HarmlessChange>& harmlessChanges();

// Appends an MPEG-4 "free" box (which movie readers skip, and which after a
// picture's end is never read) to each file, so that all of them end up
// the same size. At least one box of 8 bytes is added to each.
void padToOneSize(const std::vector<std::filesystem::path>& files);

}  // namespace brim::testing
