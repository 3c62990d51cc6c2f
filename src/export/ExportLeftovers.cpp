/*
 * Keeps a most-recent-first list of the folders exports wrote into, as NUL-separated paths in a
 * file under the cache root. It also removes the temporary files an interrupted export left in
 * those folders. noteExportFolder reads the list, moves the folder to the front, trims it and
 * writes it back atomically, all under listMutex. removeExportLeftovers walks each remembered
 * folder and deletes only regular files whose names match the export's temporary pattern and that
 * are older than the given age.
 */
#include "export/ExportLeftovers.h"

#include <QByteArray>
#include <algorithm>
#include <mutex>
#include <algorithm>
#include <cctype>
#include <string_view>

#include "media/CacheFiles.h"
#include "platform/Log.h"
#include "platform/ReadFile.h"
#include "platform/qt/AtomicFile.h"

namespace brim::exporting {

namespace fs = std::filesystem;

namespace {

// Serializes the read-modify-write of the list file within this process.
std::mutex listMutex;

fs::path listFile() { return media::CacheFiles::cacheRoot() / "BrimLoft" / "export-folders"; }

// The list: each folder's bytes followed by a NUL.
std::vector<fs::path> readList() {
    std::vector<fs::path> folders;
    // When nothing is read, the list is simply empty.
    const auto bytes = platform::readRegularFile(listFile(), nullptr, 1 << 20);
    if (!bytes) return folders;
    std::size_t at = 0;
    while (at < bytes->size()) {
        const std::size_t end = bytes->find('\0', at);
        // Bytes after the last NUL are dropped, and empty entries between two NULs are skipped.
        if (end == std::string::npos) break;
        if (end > at) folders.emplace_back(bytes->substr(at, end - at));
        at = end + 1;
    }
    return folders;
}

}  // namespace

namespace {

bool isHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// Eight hexadecimal digits, or a UUID in its 8-4-4-4-12 form.
std::size_t idLengthAtEnd(std::string_view head) {
    // The UUID form is tried first; its last eight characters are hex as well, so testing eight
    // digits first would cut a UUID short.
    if (head.size() >= 36) {
        const std::string_view id = head.substr(head.size() - 36);
        bool uuid = true;
        for (std::size_t k = 0; k < id.size() && uuid; ++k) {
            const bool dash = k == 8 || k == 13 || k == 18 || k == 23;
            uuid = dash ? id[k] == '-' : std::isxdigit(static_cast<unsigned char>(id[k])) != 0;
        }
        if (uuid) return 36;
    }
    if (head.size() >= 8 && isHex(head.substr(head.size() - 8))) return 8;
    return 0;
}

// After the marker: nothing, ".partial", an extension, or both, the
// extension holding neither a dot nor a slash.
bool isLeftoverTail(std::string_view tail) {
    // Only the ".partial" is removed, leaving ".<ext>" to be checked. A bare ".partial" passes
    // below as if it were an extension.
    if (tail.starts_with(".partial.")) tail.remove_prefix(8);
    if (tail.empty()) return true;
    return tail.front() == '.' && tail.find_first_of("./", 1) == std::string_view::npos;
}

}  // namespace

// ".<name>.<id>.brimloft-export[.partial][.<ext>]", the names the export
// gives its temporary files.
bool isExportLeftoverName(const std::string& name) {
    static constexpr std::string_view marker = ".brimloft-export";
    const std::string_view text(name);
    // Each occurrence of the marker is tried, since the name part before the id may itself contain
    // the marker.
    for (std::size_t at = text.find(marker); at != std::string_view::npos; at = text.find(marker, at + 1)) {
        if (!isLeftoverTail(text.substr(at + marker.size()))) continue;
        const std::string_view head = text.substr(0, at);
        const std::size_t id = idLengthAtEnd(head);
        // "." + anything + "." before the id.
        if (id == 0 || head.size() < id + 2) continue;
        // For example, ".clip.1a2b3c4d.brimloft-export.partial.mov" has head ".clip.1a2b3c4d" and
        // an id length of 8. head[5] is '.' and the front is '.', so it matches.
        if (head.front() == '.' && head[head.size() - id - 1] == '.') return true;
    }
    return false;
}

void noteExportFolder(const fs::path& folder) {
    std::lock_guard lock(listMutex);
    std::error_code ec;
    // Making the path absolute and normal lets one folder written two ways become a single entry.
    const fs::path absolute = fs::absolute(folder, ec).lexically_normal();
    std::vector<fs::path> folders = readList();
    folders.erase(std::remove(folders.begin(), folders.end(), absolute), folders.end());
    folders.insert(folders.begin(), absolute);
    // The newest entry sits at the front, so the oldest folders fall off past kRememberedFolders.
    if (folders.size() > kRememberedFolders) folders.resize(kRememberedFolders);
    std::string bytes;
    for (const auto& f : folders) {
        bytes += f.native();
        bytes += '\0';
    }
    std::string error;
    // A failed write is only logged; the export itself is not affected.
    if (!platform::writeFileAtomically(listFile(), QByteArray::fromStdString(bytes), &error))
        platform::log("could not note the export's folder: " + error);
}

std::vector<fs::path> rememberedExportFolders() {
    std::lock_guard lock(listMutex);
    return readList();
}

int removeExportLeftovers(std::chrono::seconds minimumAge) {
    int removed = 0;
    // A file changed within minimumAge of now is kept.
    const auto cutoff = fs::file_time_type::clock::now() - minimumAge;
    for (const auto& folder : rememberedExportFolders()) {
        std::error_code ec;
        // An unreadable or missing folder ends its walk without error.
        fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            const fs::path path = it->path();
            if (!isExportLeftoverName(path.filename().string())) continue;
            std::error_code e;
            // symlink_status does not follow links, so a link with a leftover's name is neither
            // followed nor removed.
            if (!fs::is_regular_file(fs::symlink_status(path, e))) continue;
            const auto changed = fs::last_write_time(path, e);
            if (e || changed > cutoff) continue;
            // A failed removal is skipped silently and not counted.
            if (fs::remove(path, e)) {
                ++removed;
                platform::log("removed the leftover of an interrupted export: " + path.string());
            }
        }
    }
    return removed;
}

}  // namespace brim::exporting
