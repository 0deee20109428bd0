/*
 * Turns a synthesizer's buffer callbacks into one blocking render call: render starts the
 * synthesizer and waits on completion_, while receive, called through the synthesizer's callback,
 * writes buffers and ends the wait through finish. The shared state is guarded by lock_, and
 * finish sets completed_ once, closes the file, stores outcome_ for render to rethrow and wakes
 * the waiters.
 */
#include "QuillonDesk/Speech/SpeechUtteranceFileWriter.h"

#include "QuillonDesk/Speech/AudioExportError.h"
#include "VentrixCore/Core/Cancellation.h"
#include "platform/media/WaveFileWriter.h"
#include "platform/synth/SpeechSynthesisBackend.h"

namespace quillon {

SpeechUtteranceFileWriter::SpeechUtteranceFileWriter(std::filesystem::path outputPath,
                                                     std::shared_ptr<platform::synth::SpeechSynthesisBackend> synthesis)
    : outputPath_(std::move(outputPath)), synthesis_(std::move(synthesis)) {}

SpeechUtteranceFileWriter::~SpeechUtteranceFileWriter() {
    // Destruction counts as a cancel and stops a running synthesizer; after an earlier completion
    // it does nothing.
    finish(std::make_exception_ptr(ventrix::CancellationError()), true);
}

void SpeechUtteranceFileWriter::render(const platform::synth::SpeechUtterance &utterance) {
    std::shared_ptr<platform::synth::SpeechSynthesizer> synthesizer;
    {
        std::unique_lock lock(lock_);
        // A cancel may have finished the writer before its render began.
        if (completed_) {
            if (outcome_) std::rethrow_exception(outcome_);
            return;
        }
        rendering_ = true;
        // The synthesizer is kept in synthesizer_ so that a finish from another thread can stop
        // it.
        synthesizer = synthesis_->makeSynthesizer();
        synthesizer_ = synthesizer;
    }
    std::weak_ptr<SpeechUtteranceFileWriter> weak = weak_from_this();
    // The callback holds only a weak pointer, so buffers that arrive after the last owner lets go
    // are dropped.
    synthesizer->write(utterance, [weak](const platform::media::AudioBuffer &buffer) {
        if (auto writer = weak.lock()) writer->receive(buffer);
    });
    std::unique_lock lock(lock_);
    completion_.wait(lock, [this] { return completed_; });
    if (outcome_) std::rethrow_exception(outcome_);
}

void SpeechUtteranceFileWriter::receive(const platform::media::AudioBuffer &buffer) {
    // An empty buffer marks the end: it succeeds only if some audio was written before it.
    if (buffer.frameLength() == 0) {
        bool wrote;
        {
            std::lock_guard lock(lock_);
            wrote = wroteAudio_;
        }
        finish(wrote ? nullptr : std::make_exception_ptr(AudioExportError::synthesisFailed()), false);
        return;
    }
    std::exception_ptr failure;
    {
        std::lock_guard lock(lock_);
        if (completed_) return;
        try {
            if (!outputFile_) outputFile_ = std::make_unique<platform::media::WaveFileWriter>(outputPath_, buffer.format());
            outputFile_->write(buffer);
            wroteAudio_ = true;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Called after the lock is released, because finish takes lock_ itself.
    if (failure) finish(failure, true);
}

void SpeechUtteranceFileWriter::finish(std::exception_ptr error, bool stopSynthesizer) {
    std::shared_ptr<platform::synth::SpeechSynthesizer> synthesizer;
    {
        std::lock_guard lock(lock_);
        if (completed_) return;
        completed_ = true;
        synthesizer = std::move(synthesizer_);
        if (outputFile_) {
            try {
                outputFile_->close();
            } catch (...) {
                // A close failure is reported only when no earlier error is being passed in.
                if (!error) error = std::current_exception();
            }
            outputFile_.reset();
        }
        outcome_ = error;
    }
    // Outside the lock: stopping waits for the synthesizer's handler, which takes the lock.
    if (stopSynthesizer && synthesizer) synthesizer->stopSpeaking();
    completion_.notify_all();
}

} // namespace quillon
