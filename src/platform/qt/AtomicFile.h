#pragma once
// Whole-file atomic writes: the file on disk is either the old content or the
// new one, never a mix, and a failed write leaves the old file as it was.
#include <QByteArray>
#include <QString>
#include <filesystem>
#include <string>

namespace brim::platform {

// Writes `bytes` to `path`, creating missing parent folders. Returns false and
// fills `error` (when given) on failure.
bool writeFileAtomically(const std::filesystem::path& path, const QByteArray& bytes, std::string* error = nullptr);

}  // namespace brim::platform
