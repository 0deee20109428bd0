#include "QuillonDesk/Speech/AudioExportService.h"

#include "QuillonDesk/Model/LanguageCodes.h"
#include "QuillonDesk/Services/MainThread.h"
#include "QuillonDesk/Speech/ErrorText.h"
#include "QuillonDesk/Speech/AudioExportError.h"
#include "QuillonDesk/Speech/SpeechAudioChunk.h"
#include "QuillonDesk/Speech/SpeechUtteranceFileWriter.h"
#include "QuillonDesk/Speech/SpeechWorkFolder.h"
#include "QuillonDesk/Speech/StopLink.h"
#include "QuillonDesk/Speech/VoicePreviewOutput.h"
#include "VentrixCore/Core/Cancellation.h"
#include "platform/media/AssetExporter.h"
#include "platform/media/MediaError.h"
#include "platform/synth/SpeechSynthesisBackend.h"

#include <QCollator>
#include <QDir>
#include <QPointer>

#include <algorithm>

namespace quillon {

namespace {

std::filesystem::path localPath(const QString &path) { return std::filesystem::path(path.toStdString()); }

bool isSameFile(const std::filesystem::path &first, const std::filesystem::path &second) {
    std::error_code error;
    if (std::filesystem::equivalent(first, second, error)) return true;
    return std::filesystem::weakly_canonical(first, error) == std::filesystem::weakly_canonical(second, error);
}

QString genderText(platform::synth::SpeechVoice::Gender gender) {
    switch (gender) {
    case platform::synth::SpeechVoice::Gender::female: return QStringLiteral("female");
    case platform::synth::SpeechVoice::Gender::male: return QStringLiteral("male");
    case platform::synth::SpeechVoice::Gender::unspecified: break;
    }
    return QStringLiteral("neutral");
}

/// The language a voice or locale tag names; empty when it names none.
QString languageOf(const QString &tag) { return primarySubtag(tag); }

} // namespace

AudioExportService::AudioExportService(std::shared_ptr<platform::synth::SpeechSynthesisBackend> synthesis,
                                       std::unique_ptr<VoicePreviewOutput> previewOutput, QString temporaryFolder,
                                       QObject *parent)
    : QObject(parent), synthesis_(synthesis ? std::move(synthesis) : platform::synth::SpeechSynthesisBackend::system()),
      previewOutput_(previewOutput ? std::move(previewOutput) : VoicePreviewOutput::systemOutput()),
      previewSynthesizer_(synthesis_->makeSynthesizer()),
      temporaryFolder_(temporaryFolder.isEmpty() ? QDir::tempPath() : std::move(temporaryFolder)) {}

AudioExportService::~AudioExportService() {
    previewSynthesizer_->stopSpeaking();
}

// Observable fields.

void AudioExportService::setRunningExport(RunningExport value) {
    if (runningExport_ == value) return;
    runningExport_ = value;
    emit isExportingChanged(isExporting());
}

void AudioExportService::setProgress(double value) {
    if (progress_ == value) return;
    progress_ = value;
    emit progressChanged(value);
}

void AudioExportService::setLastError(const QString &value) {
    if (lastError_ == value) return;
    lastError_ = value;
    emit lastErrorChanged(value);
}

QString AudioExportService::runningExportText() const {
    switch (runningExport_) {
    case RunningExport::none: break;
    case RunningExport::originalAudio: return AudioExportError::originalAudioRunning().errorDescription();
    case RunningExport::speech: return AudioExportError::speechRunning().errorDescription();
    }
    return {};
}

void AudioExportService::onGui(std::function<void(AudioExportService &)> change) {
    MainThread::run(this, [this, change = std::move(change)] { change(*this); });
}

void AudioExportService::onGuiFor(quint64 id, std::function<void(AudioExportService &)> change) {
    onGui([id, change = std::move(change)](AudioExportService &service) {
        if (service.shownExport_ == id) change(service);
    });
}

AudioExportService::Claim AudioExportService::beginExport(RunningExport kind) {
    Claim claim;
    {
        std::lock_guard lock(activeMutex_);
        if (active_) {
            throw active_->kind == RunningExport::originalAudio ? AudioExportError::originalAudioRunning()
                                                                : AudioExportError::speechRunning();
        }
        active_.emplace();
        active_->id = ++lastExportID_;
        active_->kind = kind;
        claim = {active_->id, active_->stop.get_token()};
    }
    onGui([id = claim.id, kind](AudioExportService &service) {
        service.shownExport_ = id;
        // A cancel that came before this change reached the GUI thread has ended the export already.
        bool stillRunning;
        {
            std::lock_guard lock(service.activeMutex_);
            stillRunning = service.active_ && service.active_->id == id;
        }
        if (stillRunning) service.setRunningExport(kind);
        service.setProgress(0);
        service.setLastError({});
    });
    return claim;
}

void AudioExportService::endExport(quint64 id, std::exception_ptr failure) {
    {
        std::lock_guard lock(activeMutex_);
        if (active_ && active_->id == id) active_.reset();
    }
    const QString error = failure ? errorText(failure) : QString();
    onGuiFor(id, [failure, error](AudioExportService &service) {
        if (failure)
            service.setLastError(error);
        else
            service.setProgress(1);
        service.setRunningExport(RunningExport::none);
    });
}

void AudioExportService::setActiveWriter(quint64 id, std::shared_ptr<SpeechUtteranceFileWriter> writer) {
    std::lock_guard lock(activeMutex_);
    if (active_ && active_->id == id) active_->writer = std::move(writer);
}

void AudioExportService::setActiveExporter(quint64 id, std::shared_ptr<platform::media::AssetExporter> exporter) {
    std::lock_guard lock(activeMutex_);
    if (active_ && active_->id == id) active_->exporter = std::move(exporter);
}

// M4A export and assembly.

void AudioExportService::exportOriginalAudio(const QString &source, const QString &destination, std::stop_token stop) {
    const auto sourcePath = localPath(source);
    const auto destinationPath = localPath(destination);
    if (source.isEmpty() || !std::filesystem::exists(sourcePath)) throw AudioExportError::missingSource();
    // Exporting over the source would replace the user's only copy of the recording.
    if (isSameFile(sourcePath, destinationPath)) {
        throw AudioExportError::exportFailed(QStringLiteral("the audio cannot be saved over its own source file"));
    }

    const Claim claim = beginExport(RunningExport::originalAudio);
    const StopLink link(stop, claim.stop);
    try {
        platform::media::AudioComposition asset;
        try {
            asset = platform::media::AudioComposition::ofFile(sourcePath);
        } catch (const platform::media::MediaError &) {
            throw AudioExportError::exportFailed(QStringLiteral("the format is not supported for this file"));
        }
        writeOriginalAudio(asset, destinationPath, link.token(),
                           [this, id = claim.id](std::shared_ptr<platform::media::AssetExporter> exporter) {
                               setActiveExporter(id, std::move(exporter));
                           });
    } catch (...) {
        endExport(claim.id, std::current_exception());
        throw;
    }
    endExport(claim.id, nullptr);
}

void AudioExportService::writeOriginalAudio(
    const platform::media::AudioComposition &composition, const std::filesystem::path &destination, std::stop_token stop,
    const std::function<void(std::shared_ptr<platform::media::AssetExporter>)> &onExporter) {
    exportM4A(composition, destination, stop, onExporter);
}

void AudioExportService::stopPreview() {
    previewSynthesizer_->stopSpeaking();
    previewOutput_->stop();
    ++previewGeneration_;
}

void AudioExportService::cancel() {
    stopPreview();

    std::optional<ActiveExport> cancelled;
    {
        std::lock_guard lock(activeMutex_);
        cancelled.swap(active_);
    }
    if (cancelled) {
        cancelled->stop.request_stop();
        if (cancelled->writer) cancelled->writer->finish(std::make_exception_ptr(ventrix::CancellationError()), true);
        if (cancelled->exporter) cancelled->exporter->cancel();
    }
    setRunningExport(RunningExport::none);
}

platform::media::AudioComposition AudioExportService::combineAudioFiles(const std::vector<std::filesystem::path> &files,
                                                                       int timescale, std::stop_token stop) {
    const auto pause = platform::media::MediaTime::fromSeconds(pauseSeconds, timescale);
    platform::media::AudioComposition composition;
    for (const auto &file : files) {
        ventrix::throwIfCancelled(stop);
        platform::media::MediaTime duration;
        try {
            duration = platform::media::AudioComposition::durationOf(file);
        } catch (const platform::media::MediaError &error) {
            if (error.kind() == platform::media::MediaError::Kind::noAudioStream) throw AudioExportError::synthesisFailed();
            throw;
        }
        composition.append(file, duration, pause);
    }
    return composition;
}

void AudioExportService::exportM4A(const platform::media::AudioComposition &composition,
                                   const std::filesystem::path &destination, std::stop_token stop,
                                   const std::function<void(std::shared_ptr<platform::media::AssetExporter>)> &onExporter) {
    auto exporter = std::make_shared<platform::media::AssetExporter>(composition);
    if (onExporter) onExporter(exporter);
    switch (exporter->run(destination, stop)) {
    case platform::media::AssetExporter::Status::completed: return;
    case platform::media::AssetExporter::Status::cancelled: throw ventrix::CancellationError();
    default: break;
    }
    const auto reason = exporter->errorText();
    throw AudioExportError::exportFailed(reason.empty() ? QStringLiteral("unknown export error") : QString::fromStdString(reason));
}

// System voices.

std::vector<SpeechVoiceOption> AudioExportService::voiceOptions(const QString &localeIdentifier) const {
    const QString target = languageOf(localeIdentifier);
    std::vector<SpeechVoiceOption> options;
    for (const auto &voice : synthesis_->voices()) {
        options.push_back({QString::fromStdString(voice.identifier), QString::fromStdString(voice.name),
                           QString::fromStdString(voice.language), int(voice.quality), genderText(voice.gender)});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const auto matches = [&](const SpeechVoiceOption &option) { return languageOf(option.language) == target; };
    std::stable_sort(options.begin(), options.end(), [&](const SpeechVoiceOption &a, const SpeechVoiceOption &b) {
        const bool aMatches = matches(a), bMatches = matches(b);
        if (aMatches != bMatches) return aMatches;
        if (a.qualityRank != b.qualityRank) return a.qualityRank > b.qualityRank;
        return collator.compare(a.name, b.name) < 0;
    });
    return options;
}

QMap<QString, QString> AudioExportService::defaultVoiceAssignments(const TranscriptDocument &document) const {
    const QStringList speakers = speakerNames(document.segments);
    const auto options = voiceOptions(document.languageCode);
    const QString target = languageOf(document.languageCode);
    std::vector<SpeechVoiceOption> pool;
    std::copy_if(options.begin(), options.end(), std::back_inserter(pool),
                 [&](const SpeechVoiceOption &option) { return languageOf(option.language) == target; });
    if (pool.empty()) pool = options;
    QMap<QString, QString> assignments;
    if (pool.empty()) return assignments;
    for (qsizetype index = 0; index < speakers.size(); ++index) {
        assignments.insert(speakers[index], pool[std::size_t(index) % pool.size()].id);
    }
    return assignments;
}

void AudioExportService::previewVoice(const QString &voiceID, const QString &text) {
    previewSynthesizer_->stopSpeaking();
    previewOutput_->stop();
    const quint64 generation = ++previewGeneration_;
    if (!synthesis_->voice(voiceID.toStdString())) return;

    platform::synth::SpeechUtterance utterance{text.toStdString(), voiceID.toStdString(),
                                               platform::synth::SpeechUtterance::defaultRate};
    QPointer<AudioExportService> self(this);
    previewSynthesizer_->write(utterance, [self, generation](const platform::media::AudioBuffer &buffer) {
        if (buffer.frameLength() == 0 || !self) return;
        QMetaObject::invokeMethod(
            self, [self, generation, buffer] {
                // Audio of a preview that was cut off may still be on its way.
                if (self && self->previewGeneration_ == generation) self->previewOutput_->play(buffer);
            },
            Qt::QueuedConnection);
    });
}

void AudioExportService::exportSpeech(const TranscriptDocument &document, const QMap<QString, QString> &voices,
                                      const QString &destination, float rate, std::stop_token stop) {
    const auto chunks = SpeechAudioChunk::makeChunks(document.segments, maximumChunkCharacters);
    if (chunks.empty()) throw AudioExportError::emptyTranscript();
    if (synthesis_->voices().empty()) throw AudioExportError::noVoices();

    const Claim claim = beginExport(RunningExport::speech);
    const StopLink link(stop, claim.stop);
    const auto token = link.token();
    try {
        const SpeechWorkFolder workFolder(temporaryFolder_, QStringLiteral("Quillon-speech-"));
        std::vector<std::filesystem::path> files;
        const auto count = chunks.size();
        for (std::size_t index = 0; index < count; ++index) {
            const auto &chunk = chunks[index];
            ventrix::throwIfCancelled(token);
            const auto voiceID = voices.find(chunk.speaker);
            if (voiceID == voices.end() || !synthesis_->voice(voiceID->toStdString())) {
                throw AudioExportError::voiceUnavailable(chunk.speaker);
            }
            auto writer = std::make_shared<SpeechUtteranceFileWriter>(workFolder.numberedFile(index, "wav"), synthesis_);
            setActiveWriter(claim.id, writer);
            // A cancel that came before the writer was reachable has only the stop to go by.
            ventrix::throwIfCancelled(token);
            writer->render({chunk.text.toStdString(), voiceID->toStdString(), rate});
            files.push_back(writer->outputPath());
            const double progress = double(index + 1) / double(count + 1);
            onGuiFor(claim.id, [progress](AudioExportService &service) { service.setProgress(progress); });
        }
        const auto composition = combineAudioFiles(files, pauseTimescale, token);
        ventrix::throwIfCancelled(token);
        exportM4A(composition, localPath(destination), token,
                  [this, id = claim.id](std::shared_ptr<platform::media::AssetExporter> exporter) {
                      setActiveExporter(id, std::move(exporter));
                  });
    } catch (...) {
        endExport(claim.id, std::current_exception());
        throw;
    }
    endExport(claim.id, nullptr);
}

} // namespace quillon
