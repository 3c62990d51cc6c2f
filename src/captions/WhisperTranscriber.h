#pragma once
// Speech to timed words with the outside engine whisper-cli:
//  1. find the engine and a model (WhisperLocator);
//  2. write the composition's audible mix as a 16 kHz mono 16-bit PCM WAV;
//  3. run the engine on it (QProcess, an argument list, never a shell);
//  4. read the JSON it writes and join its tokens into words.
// Everything here runs on a worker thread; nothing touches the editor. The
// temporary files live in a private temporary folder that is removed on
// every path, success, failure or stop.
#include "captions/WhisperLocator.h"
#include "composition/Composition.h"
#include "media/DamagedMedia.h"
#include "models/Caption.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;

namespace brim::captions::WhisperTranscriber {

inline constexpr int kSampleRate = 16000;

// ---- Engine arguments

// The engine's word-alignment preset for a model file, from its name:
// "ggml-" and the extension dropped, cut at the first "-q" of any case (the
// quantisation), then looked up among the known model families; nothing for
// an unknown family.
std::optional<std::string> dtwPreset(const std::filesystem::path& model);

// The engine's thread count: one less than the processors this process may
// run on, at least 2.
int threadCount(unsigned processors);

// The arguments, in order: -m model -f wav -ojf -of base -l en -t threads
// --no-prints, then --dtw preset -nfa when the model has a preset.
std::vector<std::string> engineArguments(const std::filesystem::path& model, const std::filesystem::path& wav,
                                         const std::filesystem::path& outputBase, unsigned processors);

// ---- The engine's JSON

// The words of the engine's full JSON output (-ojf), in the engine's order,
// not sorted or normalised. Never fails: what it cannot read gives fewer or
// no words. Words whose times are not finite numbers within the model's
// bounds are left out.
std::vector<models::CaptionWord> parseWords(std::string_view json);

// ---- The audio

// Writes the audible mix of `composition` (its own audio mix: mutes, volumes,
// fades, levelling gains) as a 16 kHz mono 16-bit little-endian PCM WAV, as
// long as the composition. Throws TranscriptionError::audioExportFailed
// ("no audio track", or the write's failure), JobCancelled once `stop` is
// requested. Returns the sources whose sound could not be read to the end
// of their clips (cut off or damaged part-way): the WAV is silent there.
std::vector<media::DamagedSource> writeMono16kWAV(std::shared_ptr<const composition::BuiltComposition> composition,
                                                  QIODevice& out, std::stop_token stop = {});
// The same into a file, replacing any file there.
std::vector<media::DamagedSource> exportMono16kWAV(std::shared_ptr<const composition::BuiltComposition> composition,
                                                   const std::filesystem::path& destination,
                                                   std::stop_token stop = {});

// What the user is told when captions were made from sound that could not
// all be read: "The captions were made, but “phone.mp4” could not be read
// after 0:02.0: nothing of its sound after that was transcribed." (one
// sentence per file); nothing when every source played to the end.
std::optional<std::string> damageNotice(const std::vector<media::DamagedSource>& damaged);

// ---- The run

using Progress = std::function<void(const std::string&)>;

// Runs the engine on a WAV already written; the JSON goes to outputBase +
// ".json". Returns the words; throws TranscriptionError (whisperFailed on a
// failed exit or a crash, or when no JSON was written; noSpeech when it holds
// no word), std::runtime_error with the system's text when the engine cannot
// be started, JobCancelled when `stop` is requested (the engine is killed).
std::vector<models::CaptionWord> runEngine(const WhisperLocator::Engine& engine, const std::filesystem::path& wav,
                                           const std::filesystem::path& outputBase, unsigned processors,
                                           std::stop_token stop = {});

// The whole road over the given search roots: the engine found (else
// whisperNotFound), "Preparing audio…", the WAV written, "Transcribing with
// Whisper…", the engine run. `progress` is called on the calling thread.
// `damaged`, when given, receives the sources whose sound could not be read
// to the end (see writeMono16kWAV).
std::vector<models::CaptionWord> transcribe(std::shared_ptr<const composition::BuiltComposition> composition,
                                            const std::vector<std::filesystem::path>& searchRoots,
                                            const Progress& progress, std::stop_token stop = {},
                                            std::vector<media::DamagedSource>* damaged = nullptr);

}  // namespace brim::captions::WhisperTranscriber
