// Running the engine: a child process with an argument list (never a shell),
// standard input and output on the null device, standard error collected
// while the process runs (QProcess reads the pipe whenever it waits, so an
// engine writing megabytes never blocks on a full pipe). The child dies with
// the thread that started it (PR_SET_PDEATHSIG), so a crashed editor leaves
// no engine running; a stopped job kills it.
#include "captions/TranscriptionError.h"
#include "captions/WhisperTranscriber.h"
#include "models/Uuid.h"
#include "platform/JobRunner.h"
#include "platform/Processors.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>
#include <stdexcept>
#include <sys/prctl.h>

namespace brim::captions::WhisperTranscriber {

namespace {

// How often a waiting run looks at its stop token.
constexpr int kStopPollMs = 50;
// The most of the engine's standard error an alert shows: its end, where
// the reason usually is.
constexpr qsizetype kDetailLimit = 2000;

// What is kept of the engine's standard error: its end. An engine that
// chatters without end cannot fill the memory.
constexpr qsizetype kStderrKept = 1 << 20;

void keepTail(QByteArray& bytes) {
    if (bytes.size() <= 4 * kStderrKept) return;
    qsizetype from = bytes.size() - kStderrKept;
    // Start on a whole character: UTF-8 continuation bytes are 10xxxxxx.
    while (from < bytes.size() && (static_cast<unsigned char>(bytes[from]) & 0xC0) == 0x80) ++from;
    bytes.remove(0, from);
}

// The engine's standard error as text: empty when it is not UTF-8.
QString errorText(const QByteArray& bytes) {
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decode(bytes);
    if (decode.hasError()) return {};
    text = text.trimmed();
    if (text.size() > kDetailLimit) {
        qsizetype from = text.size() - kDetailLimit;
        if (text.at(from).isLowSurrogate()) ++from;
        text = QStringLiteral("…") + text.mid(from);
    }
    return text;
}

}  // namespace

std::vector<models::CaptionWord> runEngine(const WhisperLocator::Engine& engine, const std::filesystem::path& wav,
                                           const std::filesystem::path& outputBase, unsigned processors,
                                           std::stop_token stop) {
    QStringList arguments;
    for (const auto& a : engineArguments(engine.model, wav, outputBase, processors))
        arguments << QString::fromStdString(a);
    const QString jsonPath = QString::fromStdString(outputBase.string() + ".json");

    QProcess process;
    process.setProgram(QString::fromStdString(engine.cli.string()));
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) throw std::runtime_error(process.errorString().toStdString());

    QByteArray stderrBytes;
    for (;;) {
        if (stop.stop_requested()) {
            process.kill();
            process.waitForFinished(-1);
            throw platform::JobCancelled();
        }
        const bool finished = process.waitForFinished(kStopPollMs);
        stderrBytes += process.readAllStandardError();
        keepTail(stderrBytes);
        if (finished || process.state() == QProcess::NotRunning) break;
    }
    stderrBytes += process.readAllStandardError();
    const QString text = errorText(stderrBytes);

    if (process.exitStatus() == QProcess::CrashExit) {
        std::string detail = "the engine crashed (signal " + std::to_string(process.exitCode()) + ")";
        if (!text.isEmpty()) detail += "\n" + text.toStdString();
        throw TranscriptionError::whisperFailed(detail);
    }
    if (process.exitCode() != 0)
        throw TranscriptionError::whisperFailed(text.isEmpty() ? "exit " + std::to_string(process.exitCode())
                                                               : text.toStdString());

    QFile json(jsonPath);
    if (!json.open(QIODevice::ReadOnly))
        throw TranscriptionError::whisperFailed("No JSON output produced.\n" + text.toStdString());
    const QByteArray bytes = json.readAll();
    auto words = parseWords(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (words.empty()) throw TranscriptionError::noSpeech();
    return words;
}

std::vector<models::CaptionWord> transcribe(std::shared_ptr<const composition::BuiltComposition> composition,
                                            const std::vector<std::filesystem::path>& searchRoots,
                                            const Progress& progress, std::stop_token stop,
                                            std::vector<media::DamagedSource>* damaged) {
    const auto engine = WhisperLocator::binaryAndModel(searchRoots);
    if (!engine) throw TranscriptionError::whisperNotFound(WhisperLocator::describeMissing(searchRoots));
    if (progress) progress("Preparing audio…");

    // Both files live in a folder of this run's own, removed with whatever
    // is in it however the run ends.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/brimloft-XXXXXX"));
    if (!folder.isValid()) throw TranscriptionError::audioExportFailed("writer init");
    const std::filesystem::path wav =
        std::filesystem::path(folder.path().toStdString()) / ("brimloft-" + models::Uuid::random().string() + ".wav");
    std::filesystem::path outputBase = wav;
    outputBase.replace_extension();

    auto unreadable = exportMono16kWAV(std::move(composition), wav, stop);
    if (damaged) *damaged = std::move(unreadable);
    platform::throwIfStopped(stop);
    if (progress) progress("Transcribing with Whisper…");
    return runEngine(*engine, wav, outputBase, platform::availableCPUs(), std::move(stop));
}

}  // namespace brim::captions::WhisperTranscriber
