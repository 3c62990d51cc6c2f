#pragma once
// "--makephonedemo <video>": the ready-made project "Phone Case Demo", built
// in the running editor through the operations a user would trigger: a
// vertical short with the video cut in two, its sound on a row of its own,
// karaoke captions of nine fixed words, a cover title and a −20 LUFS
// loudness target, saved into the project library. The window stays open on
// the result; nothing exits.
//
// Everything but the media probe runs on the main thread, on the editor the
// window shows; the probe runs on a job runner the caller owns.
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "models/Caption.h"
#include "platform/JobRunner.h"

namespace brim::media {
class MediaItem;
}
namespace brim::editor {
class EditorViewModel;
}

namespace brim::diagnostics::PhoneDemo {

inline constexpr const char* projectName = "Phone Case Demo";
inline constexpr const char* clipName = "phone-case";
inline constexpr double loudnessTarget = -20;

// The nine words ("my new case", "so cute right", "link in bio") with their
// times; new ids on every call.
std::vector<models::CaptionWord> curatedWords();
// A leading "~" (alone or before "/") becomes the home folder.
std::filesystem::path expandedPath(const std::string& path);
// Where the clip is cut: half its length, at least 0.5 s and at most 3 s.
double splitTime(double clipDuration);

// Probes the file on the calling thread, then builds (main thread only).
void build(editor::EditorViewModel& editor, const std::string& videoPath, std::ostream& out);
// Builds from an item already probed; `item` null prints the could-not-load
// line and leaves the editor alone. `expanded` is the probed path.
void buildFrom(editor::EditorViewModel& editor, const std::filesystem::path& expanded,
               const std::shared_ptr<media::MediaItem>& item, std::ostream& out);
// Probes the file on `runner`, then builds on the main thread. The editor
// and `out` must outlive the job (the runner's drain drops the build).
platform::JobHandle start(editor::EditorViewModel& editor, platform::JobRunner& runner, const std::string& videoPath,
                          std::ostream& out);

}  // namespace brim::diagnostics::PhoneDemo
