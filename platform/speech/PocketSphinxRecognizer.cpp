/*
 * Hands each request a new PocketSphinx task with its own copy of the model paths, started before
 * it is returned, and reports availability from the model files on disk.
 */
#include "platform/speech/PocketSphinxRecognizer.h"

#include "platform/speech/PocketSphinxRecognitionTask.h"

namespace platform::speech {

PocketSphinxRecognizer::PocketSphinxRecognizer(std::string locale, PocketSphinxModel model)
    : locale_(std::move(locale)), model_(std::move(model)) {}

bool PocketSphinxRecognizer::isAvailable() const {
    std::error_code error;
    // The error_code overloads make an unreadable path count as missing instead of throwing.
    return model_.isComplete() && std::filesystem::exists(model_.acousticModel, error) &&
           std::filesystem::exists(model_.languageModel, error) && std::filesystem::exists(model_.dictionary, error);
}

std::shared_ptr<SpeechRecognitionTask> PocketSphinxRecognizer::recognitionTask(std::shared_ptr<SpeechRecognitionRequest> request,
                                                                               SpeechRecognitionResultHandler handler) {
    auto task = std::make_shared<PocketSphinxRecognitionTask>(model_, std::move(request), std::move(handler));
    // Called only after make_shared has finished, because start takes shared_from_this.
    task->start();
    return task;
}

} // namespace platform::speech
