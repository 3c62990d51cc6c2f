#pragma once
// Points the platform's temporary folder (TMPDIR) at a fresh folder while
// a test runs: the media checks write their fixtures and exports there.
#include "support/TempDir.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace brim::diagnostics::testing {

class TemporaryFolderScope {
public:
    TemporaryFolderScope() {
        if (const char* old = std::getenv("TMPDIR")) previous_ = old;
        setenv("TMPDIR", dir_.path().c_str(), 1);
    }
    ~TemporaryFolderScope() {
        if (previous_)
            setenv("TMPDIR", previous_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    TemporaryFolderScope(const TemporaryFolderScope&) = delete;
    TemporaryFolderScope& operator=(const TemporaryFolderScope&) = delete;
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    brim::testing::TempDir dir_{"brimloft-selftest-"};
    std::optional<std::string> previous_;
};

}  // namespace brim::diagnostics::testing
