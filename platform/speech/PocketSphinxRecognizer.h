#pragma once

#include "platform/speech/PocketSphinxDecoder.h"
#include "platform/speech/SpeechRecognizer.h"

namespace platform::speech {

/// The system recognizer over PocketSphinx and one locale's installed models.
class PocketSphinxRecognizer final : public SpeechRecognizer {
public:
    PocketSphinxRecognizer(std::string locale, PocketSphinxModel model);

    std::string locale() const override { return locale_; }
    bool isAvailable() const override;
    /// Always true: recognition never leaves this computer.
    bool supportsOnDeviceRecognition() const override { return true; }
    std::shared_ptr<SpeechRecognitionTask> recognitionTask(std::shared_ptr<SpeechRecognitionRequest> request,
                                                           SpeechRecognitionResultHandler handler) override;

private:
    std::string locale_;
    PocketSphinxModel model_;
};

} // namespace platform::speech
