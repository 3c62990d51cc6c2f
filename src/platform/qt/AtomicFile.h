#pragma once
// Whole-file atomic writes: the file on disk is either the old content or the
// new one, never a mix, and a failed write leaves the old file as it was.
// Paths are the platform's bytes: a name that is not UTF-8 is written under
// exactly that name.
#include <QByteArray>
#include <filesystem>
#include <string>

namespace brim::platform {

// Writes `bytes` to `path`, creating missing parent folders. Returns false and
// fills `error` (when given) on failure with a sentence that says what
// happened: "The disk is full …", "The folder “…” cannot be written.", …,
// naming the file as describeWriteFailure does.
bool writeFileAtomically(const std::filesystem::path& path, const QByteArray& bytes, std::string* error = nullptr,
                         const std::string& shownName = {});

// The sentence for a write of `file` that failed with `errorNumber`;
// `folder` is the folder that could not take it. The file is named by its
// file name, or by `shownName` when one is given (a project's title rather
// than its document's file name).
std::string describeWriteFailure(int errorNumber, const std::filesystem::path& file,
                                 const std::filesystem::path& folder, const std::string& shownName = {});

// Whether `name` (a file name, no folder) is that of the hidden file a write
// fills before it replaces the document: ".brimloft-save-" and twelve
// lower-case hexadecimal digits. A process killed during a write leaves it.
bool isSaveLeftoverName(const std::string& name);

}  // namespace brim::platform
