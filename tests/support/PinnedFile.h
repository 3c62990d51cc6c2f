#pragma once
// A file that cannot be moved while this lives, as one of another owner in a
// sticky folder cannot: a bind mount of the file onto itself, which no
// rename can take away, whoever asks (permissions do not stop the
// superuser, whom CI runs tests as). Where mounting is not allowed,
// `pinned()` is false and the test skips itself. Declare it after the
// folder that holds the file, so it is unpinned before that goes.
#include <filesystem>
#include <sys/mount.h>

namespace brim::testing {

class PinnedFile {
public:
    explicit PinnedFile(const std::filesystem::path& file) : file_(file) {
        pinned_ = ::mount(file_.c_str(), file_.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~PinnedFile() {
        if (pinned_) ::umount2(file_.c_str(), MNT_DETACH);
    }
    PinnedFile(const PinnedFile&) = delete;
    PinnedFile& operator=(const PinnedFile&) = delete;

    bool pinned() const { return pinned_; }

private:
    std::filesystem::path file_;
    bool pinned_ = false;
};

}  // namespace brim::testing
