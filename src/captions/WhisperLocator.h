#pragma once
// Where the speech engine and its model are found. Nothing is cached: an
// engine or model added while the editor runs is found on the next run.
//
// A search root is a folder holding the program "whisper-cli" and a folder
// "models" with ggml model files ("ggml-*.bin", both tests case-sensitive).
// The roots, in order:
//   1. "resources/whisper" beside the executable (a packaged engine);
//   2. the user's data folder for BrimLoft + "/whisper"
//      (QStandardPaths::AppDataLocation), where a user installs one;
//   3. only in developer builds (BRIMLOFT_WHISPER_SOURCE_TREE, off by
//      default), the source tree's "resources/whisper": a released binary
//      never runs a program from the machine it was built on.
// The first root that has both an executable engine and a model wins; a root
// with an engine but no model does not stop the search.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brim::captions::WhisperLocator {

struct Engine {
    std::filesystem::path cli;    // absolute
    std::filesystem::path model;  // absolute
    friend bool operator==(const Engine&, const Engine&) = default;
};

// The roots above, in order. Needs the application object for the user's
// data folder (without one, that root is left out). Call on the main thread.
std::vector<std::filesystem::path> searchRoots();

// The engine and model of the first root that has both, or nothing.
std::optional<Engine> binaryAndModel(const std::vector<std::filesystem::path>& roots);
std::optional<Engine> binaryAndModel();

// The model to use in a "models" folder: among the entries named "ggml-*"
// with the extension "bin", sorted by name, the first English-only one
// (".en" anywhere in the name), else the first; nothing when there is none
// or the folder cannot be listed.
std::optional<std::filesystem::path> firstModel(const std::filesystem::path& modelsFolder);

// What is missing when binaryAndModel(roots) finds nothing: which of the
// engine and the model (one sentence), then "Folders searched:" and the
// folders, one a line.
std::string describeMissing(const std::vector<std::filesystem::path>& roots);

}  // namespace brim::captions::WhisperLocator
