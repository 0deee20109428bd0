#pragma once

#include "platform/synth/SpeechUtterance.h"

#include <condition_variable>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>

namespace platform::media {
class AudioBuffer;
class WaveFileWriter;
}
namespace platform::synth {
class SpeechSynthesisBackend;
class SpeechSynthesizer;
}

namespace quillon {

/// Writes one utterance of the system synthesizer to one audio file, turning the synthesizer's
/// buffer callbacks into one blocking call.
///
/// The file is opened at the first buffer that holds audio, in the synthesizer's own format, so an
/// utterance that yields no audio leaves no file. Whatever comes first — the end marker, a write
/// failure or `finish` from another thread (a cancel) — completes the writer exactly once; later
/// buffers are dropped and later finishes do nothing.
class SpeechUtteranceFileWriter : public std::enable_shared_from_this<SpeechUtteranceFileWriter> {
public:
    SpeechUtteranceFileWriter(std::filesystem::path outputPath, std::shared_ptr<platform::synth::SpeechSynthesisBackend> synthesis);
    ~SpeechUtteranceFileWriter();
    SpeechUtteranceFileWriter(const SpeechUtteranceFileWriter &) = delete;
    SpeechUtteranceFileWriter &operator=(const SpeechUtteranceFileWriter &) = delete;

    /// Speaks `utterance` into the file and returns when it is complete. Throws
    /// AudioExportError::synthesisFailed when the utterance produced no audio, the file error when
    /// the file cannot be written, or the error a `finish` handed in.
    void render(const platform::synth::SpeechUtterance &utterance);

    /// Completes the writer: with `error` (null for success), stopping the synthesizer when asked.
    /// Callable from any thread; only the first completion counts.
    void finish(std::exception_ptr error, bool stopSynthesizer);

    const std::filesystem::path &outputPath() const { return outputPath_; }

private:
    void receive(const platform::media::AudioBuffer &buffer);

    const std::filesystem::path outputPath_;
    const std::shared_ptr<platform::synth::SpeechSynthesisBackend> synthesis_;

    std::mutex lock_;
    std::condition_variable completion_;
    std::unique_ptr<platform::media::WaveFileWriter> outputFile_;
    std::shared_ptr<platform::synth::SpeechSynthesizer> synthesizer_;
    std::exception_ptr outcome_;
    bool rendering_ = false;
    bool completed_ = false;
    bool wroteAudio_ = false;
};

} // namespace quillon
