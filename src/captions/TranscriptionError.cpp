#include "captions/TranscriptionError.h"

namespace brim::captions {

TranscriptionError TranscriptionError::audioExportFailed(const std::string& detail) {
    return {Kind::audioExportFailed, detail, "Could not prepare audio for transcription: " + detail};
}

TranscriptionError TranscriptionError::whisperFailed(const std::string& detail) {
    return {Kind::whisperFailed, detail, "Whisper failed: " + detail};
}

TranscriptionError TranscriptionError::whisperNotFound(const std::string& detail) {
    std::string text = "The bundled Whisper engine could not be found.";
    if (!detail.empty()) text += " " + detail;
    return {Kind::whisperNotFound, detail, text};
}

TranscriptionError TranscriptionError::noSpeech() {
    return {Kind::noSpeech, {}, "No speech was detected in the audio."};
}

}  // namespace brim::captions
