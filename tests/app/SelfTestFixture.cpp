// Prepares runs of the media checks on the real executable.
//   media_check_fixture image <folder>
//     <folder>/picture.png, a 640 x 360 picture for "--imagetest";
//   media_check_fixture speech <folder> <stand-in engine>
//     for "--selftest": <folder>/tone.mp4, two seconds of small picture and
//     a tone, and a search root for the speech engine in the user's data
//     folder (<folder>/data/BrimLoft/BrimLoft/whisper/) holding the tests'
//     stand-in engine, a model file and the seven words it answers with.
#include "media/testing/Fixtures.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    if (!((mode == "image" && argc == 3) || (mode == "speech" && argc == 4))) {
        std::fprintf(stderr, "usage: media_check_fixture image <folder> | speech <folder> <stand-in engine>\n");
        return 2;
    }
    try {
        const fs::path folder = argv[2];
        fs::create_directories(folder);
        if (mode == "image") {
            brim::media::testing::writePng(folder / "picture.png", 640, 360, false);
            return 0;
        }
        brim::media::testing::MovieSpec spec;
        spec.width = 64;
        spec.height = 112;
        spec.frames = 60;  // 2 s
        spec.tone = brim::media::testing::Tone{0, 2, 1000, 0.5};
        brim::media::testing::writeMovie(folder / "tone.mp4", spec);

        // The user's data folder of the application, as the locator asks for it.
        const fs::path root = folder / "data" / "BrimLoft" / "BrimLoft" / "whisper";
        fs::create_directories(root / "models");
        std::ofstream(root / "models" / "ggml-tiny.en.bin") << "stand-in model\n";
        fs::copy_file(argv[3], root / "whisper-cli", fs::copy_options::overwrite_existing);
        fs::permissions(root / "whisper-cli", fs::perms::owner_all);
        // Seven words: three cues of three, three and one.
        const char* words[] = {" one", " two", " three", " four", " five", " six", " seven"};
        std::string tokens = R"({"text": "[_BEG_]", "offsets": {"from": 0, "to": 0}, "id": 50364, "p": 0.9, "t_dtw": -1})";
        for (int i = 0; i < 7; ++i) {
            const int from = 100 + i * 250;
            tokens += std::string(R"(, {"text": ")") + words[i] + R"(", "offsets": {"from": )" + std::to_string(from) +
                      R"(, "to": )" + std::to_string(from + 200) + R"(}, "id": )" + std::to_string(1000 + i) +
                      R"(, "p": 0.9, "t_dtw": -1})";
        }
        std::ofstream(root / "output.json")
            << R"({"result": {"language": "en"}, "transcription": [{"offsets": {"from": 0, "to": 2000}, "text": "one two three four five six seven", "tokens": [)"
            << tokens << "]}]}\n";
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "media_check_fixture: %s\n", e.what());
        return 1;
    }
}
