#include "captions/TranscriptionError.h"

namespace brim::captions {

TranscriptionError TranscriptionError::audioExportFailed(const std::string& detail) {
    return {Kind::audioExportFailed, detail, "Could not prepare audio for transcription: " + detail};
}

TranscriptionError TranscriptionError::whisperFailed(const std::string& detail) {
    return {Kind::whisperFailed, detail, "Whisper failed: " + detail};
}

TranscriptionError TranscriptionError::whisperNotFound(const std::string& detail) {
    // The engine is the user's own install, not part of the application:
    // say what is missing, where it was looked for, and where the steps to
    // install it are.
    std::string text = "The speech engine for captions could not be found.";
    if (!detail.empty()) text += " " + detail;
    text += "\nTo install it, see \"Captions: the speech engine\" in BrimLoft's README.";
    return {Kind::whisperNotFound, detail, text};
}

TranscriptionError TranscriptionError::noSpeech() {
    return {Kind::noSpeech, {}, "No speech was detected in the audio."};
}

}  // namespace brim::captions
