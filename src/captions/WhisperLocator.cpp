/*
 * Finds the speech engine and its model by probing folders on disk each time it is asked.
 * searchRoots lists the candidate folders. binaryAndModel walks them in order, checking each for
 * an executable whisper-cli and asking firstModel for a ggml model in its "models" folder.
 * describeMissing reuses the same two probes to build the user's text when no root has both.
 * Filesystem errors are taken through error_code, so a missing or unreadable folder simply counts
 * as empty.
 */
#include "captions/WhisperLocator.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <algorithm>
#include <system_error>
#include <unistd.h>

namespace brim::captions::WhisperLocator {

namespace fs = std::filesystem;

namespace {

bool isExecutableFile(const fs::path& path) {
    std::error_code ec;
    // A directory or a non-executable file named whisper-cli fails here; the execute test is made
    // by access() for the running user.
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

fs::path engineIn(const fs::path& root) { return root / "whisper-cli"; }

std::string joined(const std::vector<fs::path>& roots) {
    std::string out;
    for (const auto& root : roots) {
        if (!out.empty()) out += ", ";
        out += root.string();
    }
    // Gives "no folder" when there are no roots, never an empty string.
    return out.empty() ? std::string("no folder") : out;
}

}  // namespace

std::vector<fs::path> searchRoots() {
    std::vector<fs::path> roots;
    std::error_code ec;
    const auto executable = fs::read_symlink("/proc/self/exe", ec);
    // Linux only: if the link cannot be read, the packaged root is left out and the others are
    // still searched.
    if (!ec) roots.push_back(executable.parent_path() / "resources" / "whisper");
    if (QCoreApplication::instance()) {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // Left out when there is no application object or no writable location.
        if (!data.isEmpty()) roots.push_back(fs::path(data.toStdString()) / "whisper");
    }
#ifdef BRIMLOFT_WHISPER_SOURCE_TREE
    roots.push_back(fs::path(BRIMLOFT_SOURCE_DIR) / "resources" / "whisper");
#endif
    return roots;
}

std::optional<fs::path> firstModel(const fs::path& modelsFolder) {
    std::vector<fs::path> kept;
    std::error_code ec;
    fs::directory_iterator it(modelsFolder, ec);
    // A folder that is missing or cannot be listed holds no model.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& entry = it->path();
        const std::string name = entry.filename().string();
        // Names are case-sensitive: "ggml-base.en.bin" is kept, while "GGML-base.bin" and
        // "ggml-base.bin.part" (extension ".part") are not.
        if (entry.extension() == ".bin" && name.starts_with("ggml-")) kept.push_back(entry);
    }
    // Sorting by file name makes the choice independent of directory order. For example, from
    // ggml-tiny.en.bin, ggml-base.bin and ggml-base.en.bin, the English-only pick is
    // ggml-base.en.bin.
    std::sort(kept.begin(), kept.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    for (const auto& model : kept)
        if (model.filename().string().find(".en") != std::string::npos) return model;
    if (!kept.empty()) return kept.front();
    return std::nullopt;
}

std::optional<Engine> binaryAndModel(const std::vector<fs::path>& roots) {
    for (const auto& root : roots) {
        const fs::path cli = engineIn(root);
        // A root without an engine is skipped, and one with an engine but no model also falls
        // through to the next root.
        if (!isExecutableFile(cli)) continue;
        // Made absolute against the current directory, so a relative root still gives usable paths
        // after the directory changes.
        if (auto model = firstModel(root / "models")) return Engine{fs::absolute(cli), fs::absolute(*model)};
    }
    return std::nullopt;
}

std::optional<Engine> binaryAndModel() { return binaryAndModel(searchRoots()); }

std::string describeMissing(const std::vector<fs::path>& roots) {
    std::vector<fs::path> engines;
    std::vector<fs::path> models;
    for (const auto& root : roots) {
        // The engine and the model are probed separately for each root, so an engine in one root
        // and a model in another still gives the engine's sentence.
        if (isExecutableFile(engineIn(root))) engines.push_back(root);
        if (firstModel(root / "models")) models.push_back(root);
    }
    std::string missing;
    if (!engines.empty())
        missing = "The program \"whisper-cli\" is in " + joined(engines) +
                  ", but no model (a \"ggml-*.bin\" file) is in its \"models\" folder.";
    else if (!models.empty())
        missing = "A model is in " + joined(models) + ", but no executable \"whisper-cli\" is beside it.";
    else
        missing = "No executable \"whisper-cli\" and no model (a \"ggml-*.bin\" file) were found.";
    // One folder a line: paths are long and a user copies them.
    missing += "\nFolders searched:";
    for (const auto& root : roots) missing += "\n" + root.string();
    if (roots.empty()) missing += " none";
    return missing;
}

}  // namespace brim::captions::WhisperLocator
