#pragma once

#include "platform/speech/SpeechRecognitionRequest.h"
#include "platform/speech/SpeechRecognitionTask.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace platform::speech {

/// The system recognizer for one locale. The recognizer of this system runs entirely on this
/// computer over the installed acoustic and language models; nothing is sent anywhere.
///
/// Each task decodes on a thread of its own with its own decoder, so several tasks may run at once.
class SpeechRecognizer {
public:
    virtual ~SpeechRecognizer() = default;

    /// The locale identifier, spelled as `supportedLocales` spells it ("en-US").
    virtual std::string locale() const = 0;
    virtual bool isAvailable() const = 0;
    virtual bool supportsOnDeviceRecognition() const = 0;
    /// Starts recognizing `request` (a file or a buffer request) and returns the running task.
    virtual std::shared_ptr<SpeechRecognitionTask> recognitionTask(std::shared_ptr<SpeechRecognitionRequest> request,
                                                                   SpeechRecognitionResultHandler handler) = 0;

    /// The folder that holds one sub-folder of models per locale.
    static std::filesystem::path defaultModelRoot();
    /// The locales whose models are installed below `modelRoot` (one folder per locale, such as
    /// "en-us"), as identifiers with a capital region ("en-US"), sorted.
    static std::vector<std::string> supportedLocales(const std::filesystem::path &modelRoot = defaultModelRoot());
    /// The recognizer for `locale`, compared with the supported ones ignoring case and taking "_"
    /// for "-"; null when the locale has no installed model.
    static std::shared_ptr<SpeechRecognizer> create(const std::string &locale,
                                                    const std::filesystem::path &modelRoot = defaultModelRoot());
};

} // namespace platform::speech
