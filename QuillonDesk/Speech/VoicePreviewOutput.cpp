#include "QuillonDesk/Speech/VoicePreviewOutput.h"

namespace quillon {

namespace {

class SilentOutput : public VoicePreviewOutput {
public:
    void stop() override {}
    void play(const platform::media::AudioBuffer &) override {}
};

} // namespace

std::unique_ptr<VoicePreviewOutput> VoicePreviewOutput::systemOutput() { return std::make_unique<SilentOutput>(); }

} // namespace quillon
