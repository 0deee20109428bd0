#include "QuillonDesk/Speech/SpeechUtteranceFileWriter.h"

#include "platform/media/WaveFileWriter.h"
#include "platform/synth/SpeechSynthesisBackend.h"

#include <stdexcept>

namespace quillon {

SpeechUtteranceFileWriter::SpeechUtteranceFileWriter(std::filesystem::path outputPath,
                                                     std::shared_ptr<platform::synth::SpeechSynthesisBackend> synthesis)
    : outputPath_(std::move(outputPath)), synthesis_(std::move(synthesis)) {}

SpeechUtteranceFileWriter::~SpeechUtteranceFileWriter() = default;

void SpeechUtteranceFileWriter::render(const platform::synth::SpeechUtterance &) { throw std::logic_error("not built yet"); }
void SpeechUtteranceFileWriter::finish(std::exception_ptr, bool) {}
void SpeechUtteranceFileWriter::receive(const platform::media::AudioBuffer &) {}

} // namespace quillon
