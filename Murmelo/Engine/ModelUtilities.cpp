#include "Murmelo/Engine/ModelUtilities.h"

#include "VentrixCore/Core/Logging.h"
#include "VentrixCore/Hub/HubApiWrapper.h"
#include "VentrixCore/Tokenizers/AutoTokenizerWrapper.h"

#include <limits>

namespace murmelo {

namespace {

/// Presents a core tokenizer with the 64-bit token ids the decoder works in. Ids outside the core's
/// range cannot name a token, so they decode to nothing rather than being truncated.
class CoreTokenizerAdapter final : public WhisperTokenizerWrapper::CoreTokenizer {
public:
    explicit CoreTokenizerAdapter(std::shared_ptr<const ventrix::Tokenizer> tokenizer) : tokenizer_(std::move(tokenizer)) {}

    std::vector<int64_t> encode(const std::string &text) const override {
        const auto ids = tokenizer_->encode(text, true);
        return {ids.begin(), ids.end()};
    }

    std::string decode(std::span<const int64_t> tokens) const override {
        std::vector<int> ids;
        ids.reserve(tokens.size());
        for (int64_t token : tokens) {
            if (fitsInt(token)) ids.push_back(int(token));
        }
        return tokenizer_->decode(ids, false);
    }

    std::optional<int64_t> convertTokenToId(const std::string &token) const override {
        if (auto id = tokenizer_->convertTokenToId(token)) return int64_t(*id);
        return std::nullopt;
    }

    std::optional<std::string> convertIdToToken(int64_t id) const override {
        if (!fitsInt(id)) return std::nullopt;
        return tokenizer_->convertIdToToken(int(id));
    }

private:
    static bool fitsInt(int64_t value) {
        return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
    }

    std::shared_ptr<const ventrix::Tokenizer> tokenizer_;
};

} // namespace

std::string ModelUtilities::repositoryName(ModelVariant variant) { return "openai/whisper-" + description(variant); }

bool ModelUtilities::hasTokenizerFile(const std::filesystem::path &folder) {
    const auto file = folder / "tokenizer.json";
    std::error_code error;
    const bool found = std::filesystem::exists(file, error);
    ventrix::Logging::debug("Checking for local tokenizer at " + file.string() + " - " + (found ? "found" : "not found"));
    return found;
}

std::optional<std::filesystem::path>
ModelUtilities::findLocalFolder(const std::filesystem::path &hubTokenizerFolder,
                                const std::optional<std::filesystem::path> &tokenizerFolder,
                                const std::vector<std::filesystem::path> &additionalSearchPaths) {
    std::vector<std::filesystem::path> searchList{hubTokenizerFolder};
    if (tokenizerFolder) searchList.push_back(*tokenizerFolder);
    searchList.insert(searchList.end(), additionalSearchPaths.begin(), additionalSearchPaths.end());
    for (const auto &folder : searchList) {
        if (hasTokenizerFile(folder)) {
            ventrix::Logging::debug("Found local tokenizer at " + folder.string());
            return folder;
        }
    }
    ventrix::Logging::debug("No tokenizer found in any local search paths");
    return std::nullopt;
}

std::shared_ptr<WhisperTokenizerWrapper>
ModelUtilities::loadTokenizer(ModelVariant variant, const std::optional<std::filesystem::path> &tokenizerFolder,
                              const std::vector<std::filesystem::path> &additionalSearchPaths,
                              bool useBackgroundSession) {
    const auto name = repositoryName(variant);
    const ventrix::HubApiWrapper hubApi(tokenizerFolder, std::nullopt, std::nullopt, useBackgroundSession);
    const auto hubTokenizerFolder = hubApi.localRepoLocation({name, ventrix::HubApiWrapper::RepoType::models});

    if (auto localFolder = findLocalFolder(hubTokenizerFolder, tokenizerFolder, additionalSearchPaths)) {
        ventrix::Logging::debug("Loading tokenizer from " + localFolder->string());
        try {
            auto tokenizer = ventrix::AutoTokenizerWrapper::fromModelFolder(*localFolder, hubApi, true);
            return std::make_shared<WhisperTokenizerWrapper>(std::make_shared<CoreTokenizerAdapter>(std::move(tokenizer)),
                                                             *localFolder);
        } catch (const std::exception &error) {
            ventrix::Logging::debug(std::string("Error loading local tokenizer: ") + error.what());
        }
    }

    ventrix::Logging::debug("Downloading tokenizer from Hub at file://" + hubTokenizerFolder.string());
    auto tokenizer = ventrix::AutoTokenizerWrapper::fromPretrained(name, hubApi, true);
    return std::make_shared<WhisperTokenizerWrapper>(std::make_shared<CoreTokenizerAdapter>(std::move(tokenizer)),
                                                     hubTokenizerFolder);
}

} // namespace murmelo
