/*
 * Starts media imports through the editor and turns the files each import refused into one error
 * message set on the editor. importFiles runs one job and reports when it ends. importEachFile
 * runs a job per file and gathers the refusals in a shared Refusals record. droppedFiles pulls the
 * local paths out of drop data.
 */
#include "views/panels/media/MediaImport.h"

#include <QUrl>

#include <memory>

#include "editor/EditorViewModel.h"
#include "platform/ReadFile.h"
#include "views/panels/media/MediaLibraryLogic.h"

namespace brim::views::media_panel {

namespace fs = std::filesystem;

namespace {

// Tells the user which files an import refused: those not there apart from
// those that are there but are not media BrimLoft reads.
void report(editor::EditorViewModel& editor, const std::vector<fs::path>& refused) {
    std::vector<fs::path> unreadable, notFound;
    for (const auto& file : refused)
        (platform::fileKind(file) == platform::FileKind::missing ? notFound : unreadable).push_back(file);
    if (auto message = importErrorMessage(unreadable, notFound)) editor.errorMessage.set(*message);
}

// What several jobs refused, reported once when the last has ended.
struct Refusals {
    editor::EditorViewModel* editor = nullptr;
    std::size_t pending = 0;
    std::vector<fs::path> files;

    void ended(std::vector<fs::path> refused) {
        files.insert(files.end(), refused.begin(), refused.end());
        // Example: three files give pending 3. The first two callbacks only append, and the third
        // brings it to 0 and reports every refusal at once.
        if (--pending > 0) return;
        report(*editor, files);
    }
};

}  // namespace

void importFiles(editor::EditorViewModel& editor, const std::vector<fs::path>& files) {
    if (files.empty()) return;
    editor.importURLs(files, [&editor](std::vector<fs::path> refused) { report(editor, refused); });
}

void importEachFile(editor::EditorViewModel& editor, const std::vector<fs::path>& files) {
    if (files.empty()) return;
    // Every job's callback shares this record, so it lives until the last callback is released.
    auto refusals = std::make_shared<Refusals>();
    refusals->editor = &editor;
    refusals->pending = files.size();
    for (const auto& file : files)
        editor.importURLs({file}, [refusals](std::vector<fs::path> refused) { refusals->ended(std::move(refused)); });
}

std::vector<fs::path> droppedFiles(const QMimeData& data) {
    std::vector<fs::path> files;
    if (!data.hasUrls()) return files;
    // Empty local paths are skipped as well as non-file URLs.
    for (const QUrl& url : data.urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) files.emplace_back(url.toLocalFile().toStdString());
    return files;
}

}  // namespace brim::views::media_panel
