#pragma once
// Imports into the open project's media library and tells the user, in one
// alert, which files could not be used. Files already in the library stay
// silent.
#include <QMimeData>

#include <filesystem>
#include <vector>

namespace brim::editor {
class EditorViewModel;
}

namespace brim::views::media_panel {

// One import job over `files` in their order (the import panel's choice).
void importFiles(editor::EditorViewModel& editor, const std::vector<std::filesystem::path>& files);

// A job per file, started in order (a drop: files dropped together join the
// library as their probes finish); the refusals of all of them make one
// message once the last has ended.
void importEachFile(editor::EditorViewModel& editor, const std::vector<std::filesystem::path>& files);

// The local files a drop carries, in order; anything else (web addresses,
// text) is left out.
std::vector<std::filesystem::path> droppedFiles(const QMimeData& data);

}  // namespace brim::views::media_panel
