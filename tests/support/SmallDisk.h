#pragma once
// A small disk of its own for tests of full and read-only disks: a tmpfs
// mounted over a fresh temporary folder (the test runs as the superuser, as
// CI does). Where mounting is not allowed, `mounted()` is false and the test
// skips itself.
#include <filesystem>
#include <string>
#include <sys/mount.h>

#include "support/TempDir.h"

namespace brim::testing {

class SmallDisk {
public:
    explicit SmallDisk(std::size_t bytes) : dir_("brimloft-disk-") {
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return dir_.path(); }
    // Makes the disk read-only (what is on it stays readable).
    bool makeReadOnly() {
        return mounted_ && ::mount(nullptr, dir_.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                                   nullptr) == 0;
    }

private:
    TempDir dir_;
    bool mounted_ = false;
};

}  // namespace brim::testing
