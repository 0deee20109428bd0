/*
 * Maps locale identifiers onto model folders below a root: supportedLocales lists each sub-folder
 * in which all three model files are found, spelled as an identifier, and create matches a
 * requested locale against folder names after normalising both. Directory errors go into error
 * codes, so a missing root gives an empty list or null rather than an exception.
 */
#include "platform/speech/SpeechRecognizer.h"

#include "platform/speech/PocketSphinxRecognizer.h"

#include <algorithm>
#include <cctype>

namespace platform::speech {

namespace {

/// "en-us" → "en-US": the language in small letters, the region in capitals.
std::string localeFromFolderName(std::string name) {
    // Example: "en_us" becomes "en-us", then the letters after the first dash are upper-cased,
    // giving "en-US"; a name without a dash is lower-cased whole.
    std::replace(name.begin(), name.end(), '_', '-');
    const auto dash = name.find('-');
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        name[i] = char(dash != std::string::npos && i > dash ? std::toupper(c) : std::tolower(c));
    }
    return name;
}

std::string comparable(std::string locale) {
    std::replace(locale.begin(), locale.end(), '_', '-');
    std::transform(locale.begin(), locale.end(), locale.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return locale;
}

} // namespace

std::filesystem::path SpeechRecognizer::defaultModelRoot() { return "/usr/share/pocketsphinx/model"; }

std::vector<std::string> SpeechRecognizer::supportedLocales(const std::filesystem::path &modelRoot) {
    std::vector<std::string> locales;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(modelRoot, error)) {
        if (!entry.is_directory(error)) continue;
        if (!PocketSphinxModel::find(entry.path()).isComplete()) continue;
        locales.push_back(localeFromFolderName(entry.path().filename().string()));
    }
    std::sort(locales.begin(), locales.end());
    return locales;
}

std::shared_ptr<SpeechRecognizer> SpeechRecognizer::create(const std::string &locale, const std::filesystem::path &modelRoot) {
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(modelRoot, error)) {
        if (!entry.is_directory(error) || comparable(entry.path().filename().string()) != comparable(locale)) continue;
        auto model = PocketSphinxModel::find(entry.path());
        // The first folder matching the locale decides: if its models are incomplete, null is
        // returned without looking at later matches, such as "EN_US" beside "en-us".
        if (!model.isComplete()) return nullptr;
        return std::make_shared<PocketSphinxRecognizer>(localeFromFolderName(entry.path().filename().string()), std::move(model));
    }
    return nullptr;
}

} // namespace platform::speech
