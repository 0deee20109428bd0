/*
 * Finds and loads the text tokenizer for a model variant, picks model folder names out of a
 * listing in display order, and looks up a device's supported models. loadTokenizer asks the hub
 * for the repository's local folder, passes it with the caller's folders to findLocalFolder, which
 * checks each candidate with hasTokenizerFile, and falls back to a download from the hub when no
 * local folder loads. Every tokenizer loaded is wrapped in CoreTokenizerAdapter, which bridges the
 * core's int ids and the decoder's 64-bit ids.
 */
#include "Murmelo/Engine/ModelUtilities.h"

#include "VentrixCore/Core/Logging.h"
#include "VentrixCore/Hub/HubApiWrapper.h"
#include "VentrixCore/Tokenizers/AutoTokenizerWrapper.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace murmelo {

namespace {

/// Presents a core tokenizer with the 64-bit token ids the decoder works in. Ids outside the core's
/// range cannot name a token, so they decode to nothing rather than being truncated.
class CoreTokenizerAdapter final : public WhisperTokenizerWrapper::CoreTokenizer {
public:
    explicit CoreTokenizerAdapter(std::shared_ptr<const ventrix::Tokenizer> tokenizer) : tokenizer_(std::move(tokenizer)) {}

    std::vector<int64_t> encode(const std::string &text) const override {
        const auto ids = tokenizer_->encode(text, true);
        // Widens each int id to int64_t; every int fits, so no value changes.
        return {ids.begin(), ids.end()};
    }

    std::string decode(std::span<const int64_t> tokens) const override {
        std::vector<int> ids;
        ids.reserve(tokens.size());
        for (int64_t token : tokens) {
            // Ids outside int range are skipped rather than cast, e.g. 4294967296 would wrap to 0
            // and decode as a real token.
            if (fitsInt(token)) ids.push_back(int(token));
        }
        return tokenizer_->decode(ids, false);
    }

    std::optional<int64_t> convertTokenToId(const std::string &token) const override {
        // The core's int id always fits in int64_t.
        if (auto id = tokenizer_->convertTokenToId(token)) return int64_t(*id);
        return std::nullopt;
    }

    std::optional<std::string> convertIdToToken(int64_t id) const override {
        if (!fitsInt(id)) return std::nullopt;
        // The range check comes first, so the narrowing cast never changes the value it passes on.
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
    // The error_code overload makes an unreadable or inaccessible path count as not found instead
    // of throwing.
    std::error_code error;
    const bool found = std::filesystem::exists(file, error);
    ventrix::Logging::debug("Checking for local tokenizer at " + file.string() + " - " + (found ? "found" : "not found"));
    return found;
}

std::optional<std::filesystem::path>
ModelUtilities::findLocalFolder(const std::filesystem::path &hubTokenizerFolder,
                                const std::optional<std::filesystem::path> &tokenizerFolder,
                                const std::vector<std::filesystem::path> &additionalSearchPaths) {
    // Search order is fixed: hub folder, then the caller's tokenizer folder, then the extra
    // folders in their given order; the first hit wins, so an earlier folder shadows later ones.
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
    // One hub object serves the local lookup, the local load and the download, so all three use
    // the same base folder and session setting.
    const ventrix::HubApiWrapper hubApi(tokenizerFolder, std::nullopt, std::nullopt, useBackgroundSession);
    const auto hubTokenizerFolder = hubApi.localRepoLocation({name, ventrix::HubApiWrapper::RepoType::models});

    if (auto localFolder = findLocalFolder(hubTokenizerFolder, tokenizerFolder, additionalSearchPaths)) {
        ventrix::Logging::debug("Loading tokenizer from " + localFolder->string());
        // Any std::exception from reading a local tokenizer is logged and swallowed so the
        // download below runs instead; other exception types are not caught.
        try {
            auto tokenizer = ventrix::AutoTokenizerWrapper::fromModelFolder(*localFolder, hubApi, true);
            // The wrapper records the folder it was loaded from, so callers can see which
            // candidate was used.
            return std::make_shared<WhisperTokenizerWrapper>(std::make_shared<CoreTokenizerAdapter>(std::move(tokenizer)),
                                                             *localFolder);
        } catch (const std::exception &error) {
            ventrix::Logging::debug(std::string("Error loading local tokenizer: ") + error.what());
        }
    }

    ventrix::Logging::debug("Downloading tokenizer from Hub at file://" + hubTokenizerFolder.string());
    // Not wrapped in try: a failed download throws out of loadTokenizer.
    auto tokenizer = ventrix::AutoTokenizerWrapper::fromPretrained(name, hubApi, true);
    return std::make_shared<WhisperTokenizerWrapper>(std::make_shared<CoreTokenizerAdapter>(std::move(tokenizer)),
                                                     hubTokenizerFolder);
}

std::vector<std::string> ModelUtilities::formatModelFiles(const std::vector<std::string> &names) {
    // Sizes in display order. A small model's folder must end with its size ("…-tiny", not
    // "…-tiny_20MB"), so those filters carry the folder's closing "/"; large models come in many
    // flavours ("…-large-v3-v20240930_626MB") and are recognised anywhere in the name.
    std::vector<std::string> sizes;
    std::vector<std::string> filters;
    for (const auto variant : allModelVariants) {
        auto text = description(variant);
        // E.g. a variant text "tiny" yields the filter "tiny/", while one containing "large" stays
        // bare.
        filters.push_back(text.find("large") != std::string::npos ? text : text + "/");
        sizes.push_back(std::move(text));
    }

    std::vector<std::string> folders;
    std::unordered_set<std::string> seen;
    for (const auto &name : names) {
        // Keeps only the first path component plus "/", e.g. "x-tiny/AudioEncoder" gives
        // "x-tiny/"; a name without "/" is taken whole, since find returns npos and substr then
        // keeps everything.
        const auto item = name.substr(0, name.find('/')) + "/";
        // The appended "/" is what lets a small-size filter match only at the folder's end:
        // "x-tiny_20MB/" does not contain "tiny/".
        const bool isModel = std::any_of(filters.begin(), filters.end(),
                                         [&](const std::string &filter) { return item.find(filter) != std::string::npos; });
        // `seen` drops repeats, since many files of one folder give the same item; the trailing
        // "/" is removed from the stored name.
        if (isModel && seen.insert(item).second) folders.push_back(item.substr(0, item.size() - 1));
    }

    // The size a folder belongs to is the first size its name contains: "tiny" for tiny and tiny.en,
    // "large" for every large flavour; folders of one size are ordered by name.
    const auto sizeIndex = [&](const std::string &folder) {
        for (size_t i = 0; i < sizes.size(); ++i) {
            if (folder.find(sizes[i]) != std::string::npos) return i;
        }
        // A folder passed a filter, so it contains some size text; this fallback would sort
        // anything else last.
        return sizes.size();
    };
    std::vector<std::pair<size_t, std::string>> keyed;
    keyed.reserve(folders.size());
    for (auto &folder : folders) keyed.emplace_back(sizeIndex(folder), std::move(folder));
    // Pairs sort by size index first, then by folder name, giving smallest size first and text
    // order within a size.
    std::sort(keyed.begin(), keyed.end());

    std::vector<std::string> ordered;
    ordered.reserve(keyed.size());
    for (auto &[index, folder] : keyed) ordered.push_back(std::move(folder));
    return ordered;
}

ModelSupport ModelUtilities::modelSupport(const std::string &deviceIdentifier, const std::optional<ModelSupportConfig> &config) {
    // Without a table the built-in fallback table answers.
    return (config ? *config : ModelSupportConfig::fallback()).modelSupport(deviceIdentifier);
}

} // namespace murmelo
