#pragma once
// A fresh temporary folder for one test, removed with everything in it.
#include <filesystem>
#include <string>
#include <vector>

namespace brim::testing {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "brimloft-test-");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Runs in `folder` while it lives, then back in the folder it was made in:
// a test that shows nothing depends on the working folder, or that nothing
// is left in it.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() {
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path previous_;
};

// Whole file as bytes; empty when missing.
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);
// The names of a folder's entries, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& folder);

}  // namespace brim::testing
