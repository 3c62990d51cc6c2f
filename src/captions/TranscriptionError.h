#pragma once
// The error of the transcription road: what went wrong, as the sentence the
// editor's alert shows (what()).
#include <stdexcept>
#include <string>

namespace brim::captions {

class TranscriptionError : public std::runtime_error {
public:
    enum class Kind { audioExportFailed, whisperFailed, whisperNotFound, noSpeech };

    // "Could not prepare audio for transcription: " + detail
    static TranscriptionError audioExportFailed(const std::string& detail);
    // "Whisper failed: " + detail
    static TranscriptionError whisperFailed(const std::string& detail);
    // The engine or its model is missing; `detail` says which, and where it
    // was looked for.
    static TranscriptionError whisperNotFound(const std::string& detail);
    // "No speech was detected in the audio."
    static TranscriptionError noSpeech();

    // The detail of an audio export that found nothing audible to write (no
    // audio track in the composition), as against one that failed.
    static constexpr const char* kNoAudioTrack = "no audio track";

    Kind kind() const { return kind_; }
    bool isNoAudioTrack() const { return kind_ == Kind::audioExportFailed && detail_ == kNoAudioTrack; }
    const std::string& detail() const { return detail_; }

private:
    TranscriptionError(Kind kind, std::string detail, const std::string& description)
        : std::runtime_error(description), kind_(kind), detail_(std::move(detail)) {}
    Kind kind_;
    std::string detail_;
};

}  // namespace brim::captions
