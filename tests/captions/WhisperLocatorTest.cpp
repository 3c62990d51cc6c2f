// Where the engine and model are found, the alignment preset of a model and
// the engine's argument list.
#include "captions/WhisperLocator.h"
#include "captions/WhisperTranscriber.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QStandardPaths>

#include <optional>
#include <string>
#include <vector>

namespace brim::captions {
namespace {

namespace fs = std::filesystem;
using brim::testing::TempDir;
using brim::testing::writeFile;

// One search root's contents.
struct RootSpec {
    // none leaves out whisper-cli; plainFile writes it with mode 0644, so it is present but not
    // executable.
    enum class Cli { none, executable, plainFile } cli = Cli::executable;
    std::vector<std::string> models;
    // False makes makeRoot create nothing and only return the path, to stand for a missing root.
    bool exists = true;
};

// Builds one root: a models folder, a whisper-cli holding only a shebang line with the mode the
// spec asks for, and one file per model name with the text "model".
fs::path makeRoot(const fs::path& at, const RootSpec& spec) {
    if (!spec.exists) return at;
    fs::create_directories(at / "models");
    if (spec.cli != RootSpec::Cli::none) {
        writeFile(at / "whisper-cli", "#!/bin/sh\n");
        fs::permissions(at / "whisper-cli", spec.cli == RootSpec::Cli::executable ? fs::perms(0755) : fs::perms(0644));
    }
    for (const auto& m : spec.models) writeFile(at / "models" / m, "model");
    return at;
}

// expected holds an index into the roots (0 for the first, 1 for the second) and the model file's
// name.
struct LocatorCase {
    const char* what;
    RootSpec first;
    RootSpec second;
    // Which root and model win; nothing when none qualifies.
    std::optional<std::pair<int, std::string>> expected;
};

TEST(WhisperLocator, ChoosesTheFirstRootWithAnEngineAndAModel) {
    using Cli = RootSpec::Cli;
    // These cases pin down the rules. An ".en" model wins whatever its sort order; otherwise the
    // lowest name wins ("ggml-medium.bin" before "ggml-small.bin"). A model counts only as an
    // exact lower-case "ggml-" name ending in ".bin". The first root with both an executable
    // engine and a model wins, even when a later root has an ".en" model.
    const std::vector<LocatorCase> cases = {
        {"English-only model preferred", {Cli::executable, {"ggml-base.bin", "ggml-base.en.bin"}}, {}, {{0, "ggml-base.en.bin"}}},
        {"English-only model preferred wherever it sorts", {Cli::executable, {"ggml-tiny.en.bin", "ggml-base.bin"}}, {},
         {{0, "ggml-tiny.en.bin"}}},
        {"without an English-only model the first by name",
         {Cli::executable, {"ggml-small.bin", "ggml-medium.bin"}}, {}, {{0, "ggml-medium.bin"}}},
        {"engine without models falls through", {Cli::executable, {}}, {Cli::executable, {"ggml-small.bin"}},
         {{1, "ggml-small.bin"}}},
        {"engine that is not executable is skipped", {Cli::plainFile, {"ggml-base.en.bin"}},
         {Cli::executable, {"ggml-tiny.bin"}}, {{1, "ggml-tiny.bin"}}},
        {"a missing root is skipped", {Cli::executable, {}, false}, {Cli::executable, {"ggml-base.bin"}},
         {{1, "ggml-base.bin"}}},
        {"partial downloads, names without the prefix and the prefix in capitals are no models",
         {Cli::executable, {"ggml-base.en.bin.part", "base.en.bin", "GGML-base.bin", "ggml-base.en"}}, {Cli::none, {}},
         std::nullopt},
        {"models without an engine", {Cli::none, {"ggml-base.en.bin"}}, {Cli::none, {}}, std::nullopt},
        {"the first qualifying root wins", {Cli::executable, {"ggml-base.bin"}}, {Cli::executable, {"ggml-base.en.bin"}},
         {{0, "ggml-base.bin"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // The roots are passed in order, including one that may not exist on disk.
        const std::vector<fs::path> roots = {makeRoot(dir / "first", c.first), makeRoot(dir / "second", c.second)};
        const auto found = WhisperLocator::binaryAndModel(roots);
        if (!c.expected) {
            EXPECT_FALSE(found.has_value());
            continue;
        }
        ASSERT_TRUE(found.has_value());
        const fs::path root = roots[static_cast<std::size_t>(c.expected->first)];
        EXPECT_EQ(found->cli, root / "whisper-cli");
        EXPECT_EQ(found->model, root / "models" / c.expected->second);
        // The engine path must be absolute.
        EXPECT_TRUE(found->cli.is_absolute());
    }
}

// describeMissing is checked in three states: nothing in either root, an engine only in b (its
// ".part" file is not a model), and a model only in a with b's engine removed. In each state the
// text names what is missing.
TEST(WhisperLocator, SaysWhatIsMissingAndWhereItLooked) {
    TempDir dir;
    const fs::path a = dir / "a";
    const fs::path b = dir / "b";
    {
        SCOPED_TRACE("nothing anywhere");
        const auto text = WhisperLocator::describeMissing({a, b});
        EXPECT_NE(text.find("No executable \"whisper-cli\" and no model"), std::string::npos) << text;
        // The folders one a line, after the sentence.
        EXPECT_TRUE(text.ends_with("\nFolders searched:\n" + a.string() + "\n" + b.string())) << text;
    }
    makeRoot(b, {RootSpec::Cli::executable, {"ggml-base.bin.part"}});
    {
        SCOPED_TRACE("an engine without a model");
        const auto text = WhisperLocator::describeMissing({a, b});
        EXPECT_NE(text.find("no model"), std::string::npos) << text;
        EXPECT_NE(text.find("is in " + b.string()), std::string::npos) << text;
        // a has nothing, yet it is still listed on its own line among the folders searched.
        EXPECT_NE(text.find("\n" + a.string() + "\n"), std::string::npos) << text;
    }
    makeRoot(a, {RootSpec::Cli::none, {"ggml-base.bin"}});
    // b keeps only its ".part" file, so the only model is in a and no root has an engine.
    fs::remove(b / "whisper-cli");
    {
        SCOPED_TRACE("a model without an engine");
        const auto text = WhisperLocator::describeMissing({a, b});
        EXPECT_NE(text.find("no executable \"whisper-cli\""), std::string::npos) << text;
    }
    // No developer script path: users have none.
    EXPECT_EQ(WhisperLocator::describeMissing({a}).find("Scripts/"), std::string::npos);
}

// The first root is resources/whisper beside the running executable, found through /proc/self/exe
// (so Linux). The second is whisper under Qt's per-application data folder. More roots appear only
// when BRIMLOFT_WHISPER_SOURCE_TREE is defined.
TEST(WhisperLocator, SearchesBesideTheExecutableThenTheUsersDataFolder) {
    const auto roots = WhisperLocator::searchRoots();
    ASSERT_GE(roots.size(), 2u);
    EXPECT_EQ(roots[0], fs::read_symlink("/proc/self/exe").parent_path() / "resources" / "whisper");
    EXPECT_EQ(roots[1],
              fs::path(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString()) / "whisper");
#ifndef BRIMLOFT_WHISPER_SOURCE_TREE
    // A released build never looks into the tree it was built from.
    EXPECT_EQ(roots.size(), 2u);
#endif
}

// The preset keeps the family and ".en", turns "large-vN" into "large.vN" and adds ".turbo". It
// drops quantisation suffixes such as "-q8_0" or "-Q5_K". A bare "large", a "distil" model, "-en"
// or a capitalised family give no preset.
TEST(WhisperArguments, AlignmentPresetFollowsTheModelFamily) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"ggml-tiny.bin", "tiny"},
        {"ggml-tiny.en.bin", "tiny.en"},
        {"ggml-base.bin", "base"},
        {"ggml-base.en.bin", "base.en"},
        {"ggml-small.bin", "small"},
        {"ggml-small.en-q8_0.bin", "small.en"},
        {"ggml-medium.bin", "medium"},
        {"ggml-medium.en.bin", "medium.en"},
        {"ggml-large-v1.bin", "large.v1"},
        {"ggml-large-v2.bin", "large.v2"},
        {"ggml-large-v3.bin", "large.v3"},
        {"ggml-large-v3-Q5_K.bin", "large.v3"},
        {"ggml-large-v3-turbo.bin", "large.v3.turbo"},
        {"ggml-large-v3-turbo-q5_0.bin", "large.v3.turbo"},
        {"ggml-large.bin", std::nullopt},
        {"ggml-distil-large-v3.bin", std::nullopt},
        {"ggml-tiny-en.bin", std::nullopt},
        {"ggml-Base.en.bin", std::nullopt},
    };
    // Each model is given as a full path under /m/models.
    for (const auto& [model, preset] : cases)
        EXPECT_EQ(WhisperTranscriber::dtwPreset(fs::path("/m/models") / model), preset) << model;
}

// Index 1 of the list is the model path and index 10 the thread count. A model without a preset
// gets no alignment tail.
TEST(WhisperArguments, ExactListWithAndWithoutTheAlignmentTail) {
    const fs::path wav = "/tmp/x/brimloft-A.wav";
    const fs::path base = "/tmp/x/brimloft-A";
    const std::vector<std::string> plain = {"-m", "/r/models/ggml-distil-large-v3.bin", "-f", wav.string(), "-ojf",
                                            "-of", base.string(), "-l", "en", "-t", "2", "--no-prints"};
    // 1, 2 and 3 processors all give "2" threads: the count never falls below 2.
    for (unsigned processors : {1u, 2u, 3u}) {
        EXPECT_EQ(WhisperTranscriber::engineArguments("/r/models/ggml-distil-large-v3.bin", wav, base, processors),
                  plain)
            << processors << " processors";
    }
    auto aligned = plain;
    aligned[1] = "/r/models/ggml-base.en.bin";
    // 8 processors give 7 threads, and the base.en preset appends "--dtw base.en -nfa".
    aligned[10] = "7";
    aligned.insert(aligned.end(), {"--dtw", "base.en", "-nfa"});
    EXPECT_EQ(WhisperTranscriber::engineArguments("/r/models/ggml-base.en.bin", wav, base, 8), aligned);
    // threadCount is max(n − 1, 2): 0 gives 2 and 4 gives 3.
    EXPECT_EQ(WhisperTranscriber::threadCount(0), 2);
    EXPECT_EQ(WhisperTranscriber::threadCount(4), 3);
}

}  // namespace
}  // namespace brim::captions
