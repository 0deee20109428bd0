#include "platform/speech/SpeechRecognizer.h"

namespace platform::speech {

std::filesystem::path SpeechRecognizer::defaultModelRoot() { return "/usr/share/pocketsphinx/model"; }
std::vector<std::string> SpeechRecognizer::supportedLocales(const std::filesystem::path &) { return {}; }
std::shared_ptr<SpeechRecognizer> SpeechRecognizer::create(const std::string &, const std::filesystem::path &) { return nullptr; }

} // namespace platform::speech
