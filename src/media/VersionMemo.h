#pragma once
// What was read of files, kept across readers while each file holds the
// bytes it was read from: by path, with the version it was read at. A file
// whose identity alone moved on (touched, its rights changed, the same bytes
// copied over it) keeps what was read of it; one that holds other bytes
// (written over in place, or replaced, whatever its times say) is read
// again. Any thread.
#include "media/FileIdentity.h"
#include "platform/JobRunner.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace brim::media {

template <class Value>
class VersionMemo {
public:
    // What was kept for the file of `version`, when it still holds those
    // bytes; nothing for a version without an identity.
    std::optional<Value> find(const FileVersion& version) const {
        if (!version.identity) return std::nullopt;
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(version.path);
        if (it == entries_.end() || !it->second.first.sameBytes(version)) return std::nullopt;
        return it->second.second;
    }

    // Keeps `value` as what was read of the file of `version` (the version
    // taken before reading). A file that changed while it was read may hold
    // anything, and a read stopped with its job found nothing because it
    // read nothing: neither is kept.
    void keep(const FileVersion& version, Value value) {
        if (!version.identity || platform::currentJobStop().stop_requested() ||
            FileIdentity::of(version.path) != version.identity)
            return;
        std::lock_guard lock(mutex_);
        if (entries_.size() >= kMost) entries_.clear();
        entries_.insert_or_assign(version.path, std::pair{version, std::move(value)});
    }

private:
    static constexpr std::size_t kMost = 1024;  // files; forgotten all at once past it
    mutable std::mutex mutex_;
    std::map<std::filesystem::path, std::pair<FileVersion, Value>> entries_;
};

}  // namespace brim::media
