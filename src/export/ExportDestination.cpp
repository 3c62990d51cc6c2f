#include "export/ExportDestination.h"

#include "export/Exporter.h"
#include "media/CacheFiles.h"
#include "media/FileIdentity.h"
#include "media/MediaWriter.h"
#include "media/RetimeProxy.h"

#include <cerrno>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brim::exporting {

namespace fs = std::filesystem;

std::vector<UsedFile> usedFiles(const ExportRequest& request) {
    std::vector<UsedFile> used;
    // A file cut into many clips is listed once; its copies' names (a hash
    // of the file's recipe) are worked out once too. Retime proxies depend
    // on each clip's timing and are asked for per clip.
    std::set<fs::path> listed;
    auto add = [&](const fs::path& path, const fs::path& shownAs) {
        if (listed.insert(path).second) used.push_back({path, shownAs});
    };
    std::set<fs::path> sourcesWithCopies;
    for (const models::Track& row : request.tracks) {
        for (const models::Clip& clip : row.clips) {
            const auto source = clip.sourceURL.filePath();
            if (source) {
                add(*source, *source);
                if (sourcesWithCopies.insert(*source).second)
                    add(clip.isImage ? media::CacheFiles::stillVideoPath(*source)
                                     : media::CacheFiles::sdrCopyPath(*source),
                        *source);
                if (!clip.isImage)
                    if (auto proxy = media::RetimeProxyCache::cacheURL(clip, media::RetimeProxyCache::kPreviewFPS))
                        add(*proxy, *source);
            }
            if (clip.audioURL)
                if (auto sound = clip.audioURL->filePath()) add(*sound, *sound);
        }
    }
    for (const fs::path& file : request.projectFiles) add(file, file);
    return used;
}

namespace {

// The path with links, "." and ".." resolved as far as it exists, the rest
// kept as written; nothing when it cannot be worked out.
std::optional<fs::path> resolved(const fs::path& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) return std::nullopt;
    return p;
}

// Makes `path` as a new empty file and removes it at once: whether the file
// system takes that name there. An existing file (made meanwhile) shows it
// does, and is left alone.
std::error_code tryCreating(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno == EEXIST ? std::error_code() : std::error_code(errno, std::generic_category());
    ::close(fd);
    ::unlink(path.c_str());
    return {};
}

// The file that stands where the path to `folder` needs a folder: the
// nearest of `folder` and its parents that exists, when it is not a folder;
// nothing when that one is a folder (the rest of the path does not exist).
std::optional<fs::path> fileInPlaceOfFolder(const fs::path& folder) {
    for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? std::nullopt : std::optional(p);
        if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
        if (p == p.parent_path()) break;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> usedFileRefusal(const fs::path& destination, const std::vector<UsedFile>& used) {
    const auto target = media::FileIdentity::of(destination);
    std::optional<std::optional<fs::path>> targetPath;  // resolved only when a comparison needs it
    for (const UsedFile& file : used) {
        bool same = false;
        const auto identity = media::FileIdentity::of(file.path);
        if (target && identity) {
            // Both exist: they are one file exactly when device and inode agree.
            same = identity->device == target->device && identity->inode == target->inode;
        } else {
            if (!targetPath) targetPath = resolved(destination);
            same = *targetPath && resolved(file.path) == **targetPath;
        }
        if (same) return quotedName(file.shownAs) + " is used by this project: choose another name";
    }
    return std::nullopt;
}

std::size_t nameLimit(const fs::path& folder) {
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

ExportError notSavedAs(const fs::path& output, std::error_code why) {
    return ExportError(ExportErrorKind::failed,
                       "The movie could not be saved as " + quotedName(output) + ": " + why.message() + ".");
}

void checkDestination(const ExportRequest& request) {
    const fs::path& output = request.settings.outputURL;
    if (output.empty() || output.filename().empty())
        throw ExportError(ExportErrorKind::failed, "No file was chosen for the movie.");
    const fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        if (auto file = fileInPlaceOfFolder(folder))
            throw ExportError(ExportErrorKind::failed, quotedName(*file) + " is not a folder.");
        throw ExportError(ExportErrorKind::failed, "The folder " + quotedName(folder) + " does not exist.");
    }
    if (auto refusal = usedFileRefusal(output, usedFiles(request))) throw ExportError(ExportErrorKind::failed, *refusal);
    if (::access(folder.c_str(), W_OK) != 0)
        throw ExportError(ExportErrorKind::failed, "The movie cannot be written to the folder " + quotedName(folder) + ".");

    // The movie's own name: a new name is tried; an existing entry is
    // replaced by the rename at the end, which works over anything but a
    // folder.
    struct stat st {};
    if (::lstat(output.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) throw notSavedAs(output, std::make_error_code(std::errc::is_a_directory));
    } else if (errno == ENOENT) {
        if (auto why = tryCreating(output)) throw notSavedAs(output, why);
    } else {
        throw notSavedAs(output, {errno, std::generic_category()});
    }
    // The hidden name it is written under first, in its longest form.
    const fs::path partial = media::MediaWriter::partialPathFor(temporaryOutputPath(output, nameLimit(folder)));
    if (auto why = tryCreating(partial)) throw notSavedAs(output, why);
}

}  // namespace brim::exporting
