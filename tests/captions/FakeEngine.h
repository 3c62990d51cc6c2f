#pragma once
// A search root holding the stand-in engine (FakeWhisper.cpp) as
// "whisper-cli" and a dummy model, with the files that give the engine its
// orders.
#include "captions/WhisperLocator.h"
#include "captions/WhisperTranscriber.h"
#include "platform/Processors.h"
#include "support/TempDir.h"

#include <filesystem>
#include <string>
#include <vector>

namespace brim::captions::testing {

namespace fs = std::filesystem;

class FakeEngine {
public:
    explicit FakeEngine(std::string model = "ggml-base.en.bin") {
        fs::create_directories(root() / "models");
        fs::copy_file(BRIMLOFT_FAKE_WHISPER, cli());
        fs::permissions(cli(), fs::perms(0755));
        brim::testing::writeFile(root() / "models" / model, "not a real model");
        model_ = root() / "models" / model;
    }

    fs::path root() const { return dir_.path() / "whisper"; }
    fs::path cli() const { return root() / "whisper-cli"; }
    fs::path model() const { return model_; }
    WhisperLocator::Engine engine() const { return {cli(), model_}; }

    // The exact list the engine must get ({wav} and {base} stand for the
    // run's files), as the product builds it for this model.
    void expectArguments(std::vector<std::string> args) {
        std::string lines;
        for (const auto& a : args) lines += a + "\n";
        brim::testing::writeFile(root() / "expected-args", lines);
    }
    void expectProductArguments() {
        expectArguments(WhisperTranscriber::engineArguments(model_, "{wav}", "{base}", platform::availableCPUs()));
    }
    void writeJSON(const std::string& json) { brim::testing::writeFile(root() / "output.json", json); }
    void writeStderr(const std::string& bytes) { brim::testing::writeFile(root() / "stderr.bin", bytes); }
    void exitWith(int status) { brim::testing::writeFile(root() / "exit-status", std::to_string(status)); }
    void crash() { brim::testing::writeFile(root() / "crash", ""); }
    void hang() { brim::testing::writeFile(root() / "hang", ""); }

    std::vector<std::string> receivedArguments() const {
        std::vector<std::string> out;
        std::string all = brim::testing::readFile(root() / "received-args");
        for (std::size_t at = 0; at < all.size();) {
            auto nl = all.find('\n', at);
            out.push_back(all.substr(at, nl - at));
            at = nl + 1;
        }
        return out;
    }
    std::string receivedWAV() const { return brim::testing::readFile(root() / "received.wav"); }
    bool ran() const { return fs::exists(root() / "received-args"); }
    bool started() const { return fs::exists(root() / "started"); }
    int pid() const { return std::stoi(brim::testing::readFile(root() / "pid")); }

private:
    brim::testing::TempDir dir_{"brimloft-whisper-"};
    fs::path model_;
};

// A JSON text as the engine writes with -ojf: its extra top-level keys and
// one segment per list of tokens (text, from ms, to ms, t_dtw).
struct TokenSpec {
    std::string text;
    int from = 0;
    int to = 0;
    double dtw = -1;
};
std::string engineJSON(const std::vector<std::vector<TokenSpec>>& segments);

}  // namespace brim::captions::testing
