#include "export/ExportLeftovers.h"

#include <QByteArray>
#include <algorithm>
#include <mutex>
#include <regex>

#include "media/CacheFiles.h"
#include "platform/Log.h"
#include "platform/ReadFile.h"
#include "platform/qt/AtomicFile.h"

namespace brim::exporting {

namespace fs = std::filesystem;

namespace {

std::mutex listMutex;

fs::path listFile() { return media::CacheFiles::cacheRoot() / "BrimLoft" / "export-folders"; }

// The list: each folder's bytes followed by a NUL.
std::vector<fs::path> readList() {
    std::vector<fs::path> folders;
    const auto bytes = platform::readRegularFile(listFile(), nullptr, 1 << 20);
    if (!bytes) return folders;
    std::size_t at = 0;
    while (at < bytes->size()) {
        const std::size_t end = bytes->find('\0', at);
        if (end == std::string::npos) break;
        if (end > at) folders.emplace_back(bytes->substr(at, end - at));
        at = end + 1;
    }
    return folders;
}

}  // namespace

bool isExportLeftoverName(const std::string& name) {
    static const std::regex pattern(
        R"(\..*\.([0-9A-Fa-f]{8}|[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12})\.brimloft-export(\.partial)?(\.[^./]*)?)");
    return std::regex_match(name, pattern);
}

void noteExportFolder(const fs::path& folder) {
    std::lock_guard lock(listMutex);
    std::error_code ec;
    const fs::path absolute = fs::absolute(folder, ec).lexically_normal();
    std::vector<fs::path> folders = readList();
    folders.erase(std::remove(folders.begin(), folders.end(), absolute), folders.end());
    folders.insert(folders.begin(), absolute);
    if (folders.size() > kRememberedFolders) folders.resize(kRememberedFolders);
    std::string bytes;
    for (const auto& f : folders) {
        bytes += f.native();
        bytes += '\0';
    }
    std::string error;
    if (!platform::writeFileAtomically(listFile(), QByteArray::fromStdString(bytes), &error))
        platform::log("could not note the export's folder: " + error);
}

std::vector<fs::path> rememberedExportFolders() {
    std::lock_guard lock(listMutex);
    return readList();
}

int removeExportLeftovers(std::chrono::seconds minimumAge) {
    int removed = 0;
    const auto cutoff = fs::file_time_type::clock::now() - minimumAge;
    for (const auto& folder : rememberedExportFolders()) {
        std::error_code ec;
        fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            const fs::path path = it->path();
            if (!isExportLeftoverName(path.filename().string())) continue;
            std::error_code e;
            if (!fs::is_regular_file(fs::symlink_status(path, e))) continue;
            const auto changed = fs::last_write_time(path, e);
            if (e || changed > cutoff) continue;
            if (fs::remove(path, e)) {
                ++removed;
                platform::log("removed the leftover of an interrupted export: " + path.string());
            }
        }
    }
    return removed;
}

}  // namespace brim::exporting
