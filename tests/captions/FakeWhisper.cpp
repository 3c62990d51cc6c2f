// A stand-in for the speech engine whisper-cli, for the tests. Installed as
// "whisper-cli" in a test's search root, it takes its orders from files
// beside itself:
//   expected-args  the argument list it must get, one per line, with "{wav}"
//                  and "{base}" for the run's WAV path and output base
//                  (the WAV must be "brimloft-<UUID>.wav" and the base that
//                  path without ".wav"); absent: any list
//   output.json    copied to <base>.json; absent: no JSON is written
//   stderr.bin     written to standard error as it is
//   exit-status    the exit status (default 0)
//   crash          present: dies by SIGSEGV after the above
//   hang           present: writes "started" beside itself and waits to be
//                  killed
// It always writes the arguments it got to "received-args" and copies its
// input to "received.wav". An argument list that differs from the expected
// one, or an input that is not a RIFF/WAVE PCM 16 kHz mono 16-bit file,
// ends it with status 2 and a line on standard error.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::optional<std::string> readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

int refuse(const std::string& why) {
    std::cerr << "fake whisper: " << why << "\n";
    return 2;
}

std::uint32_t u32(const std::string& b, std::size_t at) {
    return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
           static_cast<std::uint8_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}
std::uint16_t u16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}

// Empty when the bytes are a PCM 16 kHz mono 16-bit WAV with its data.
std::string wavProblem(const std::string& b) {
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return "not RIFF/WAVE";
    bool format = false;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::string id = b.substr(at, 4);
        const std::uint32_t size = u32(b, at + 4);
        if (id == "fmt ") {
            if (size < 16 || at + 8 + 16 > b.size()) return "short fmt chunk";
            if (u16(b, at + 8) != 1) return "not PCM";
            if (u16(b, at + 10) != 1) return "not mono";
            if (u32(b, at + 12) != 16000) return "not 16 kHz";
            if (u16(b, at + 22) != 16) return "not 16-bit";
            format = true;
        } else if (id == "data") {
            if (!format) return "data before fmt";
            if (at + 8 + size != b.size()) return "data size does not match the file";
            return {};
        }
        at += 8 + size + (size & 1);
    }
    return "no data chunk";
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path dir = fs::path(argv[0]).parent_path();
    std::vector<std::string> args(argv + 1, argv + argc);
    {
        std::ostringstream received;
        for (const auto& a : args) received << a << "\n";
        writeAll(dir / "received-args", received.str());
    }
    writeAll(dir / "pid", std::to_string(::getpid()));

    if (auto expected = readAll(dir / "expected-args")) {
        if (args.size() < 8) return refuse("too few arguments");
        const fs::path wav = args[3];
        const std::string base = args[6];
        const std::string name = wav.filename().string();
        if (!name.starts_with("brimloft-") || wav.extension() != ".wav" || name.size() != 9 + 36 + 4)
            return refuse("the input is not named brimloft-<UUID>.wav: " + name);
        if (base + ".wav" != wav.string()) return refuse("the output base is not the input without .wav");
        std::vector<std::string> want;
        std::istringstream lines(*expected);
        for (std::string line; std::getline(lines, line);) {
            if (line == "{wav}") line = wav.string();
            if (line == "{base}") line = base;
            want.push_back(line);
        }
        if (want != args) return refuse("unexpected arguments");
    }

    const auto input = [&]() -> std::optional<std::string> {
        for (std::size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "-f") return readAll(args[i + 1]);
        return std::nullopt;
    }();
    if (!input) return refuse("no readable input");
    if (auto problem = wavProblem(*input); !problem.empty()) return refuse("bad input: " + problem);
    writeAll(dir / "received.wav", *input);

    if (auto err = readAll(dir / "stderr.bin")) {
        std::fwrite(err->data(), 1, err->size(), stderr);
        std::fflush(stderr);
    }
    if (fs::exists(dir / "hang")) {
        writeAll(dir / "started", "");
        for (;;) ::pause();
    }
    if (auto json = readAll(dir / "output.json")) {
        for (std::size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "-of") writeAll(args[i + 1] + ".json", *json);
    }
    if (fs::exists(dir / "crash")) {
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
    }
    const auto status = readAll(dir / "exit-status");
    return status ? std::atoi(status->c_str()) : 0;
}
