#pragma once

#include "Murmelo/Decoding/WhisperTokenizerWrapper.h"
#include "Murmelo/Models/ModelSupportConfig.h"
#include "Murmelo/Models/ModelVariant.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

/// Model-file helpers of the engine: finding and loading the text tokenizer that belongs to a model
/// variant (on disk first, from the model hub's published tokenizer repository
/// "openai/whisper-<variant>" otherwise), naming model folders and looking up device support.
struct ModelUtilities {
    /// "openai/whisper-" followed by the variant's text form.
    static std::string repositoryName(ModelVariant variant);

    /// Whether `folder`/"tokenizer.json" exists.
    static bool hasTokenizerFile(const std::filesystem::path &folder);

    /// The first of the hub's tokenizer folder, the tokenizer folder and the extra folders (in that
    /// order) that holds "tokenizer.json".
    static std::optional<std::filesystem::path>
    findLocalFolder(const std::filesystem::path &hubTokenizerFolder,
                    const std::optional<std::filesystem::path> &tokenizerFolder,
                    const std::vector<std::filesystem::path> &additionalSearchPaths);

    /// Loads the variant's tokenizer from the first local folder that holds one; when there is none,
    /// or it cannot be read, downloads it into `tokenizerFolder` (the hub's default base when absent)
    /// and loads it from there. Errors of the download are thrown unchanged.
    static std::shared_ptr<WhisperTokenizerWrapper>
    loadTokenizer(ModelVariant variant, const std::optional<std::filesystem::path> &tokenizerFolder,
                  const std::vector<std::filesystem::path> &additionalSearchPaths, bool useBackgroundSession);

    /// The model folder names among `names` (names or paths below a model folder), once each and in
    /// display order: smallest model size first, names of one size in text order. A folder counts
    /// as a model when its name ends with a size's text form; every folder that names "large" counts.
    static std::vector<std::string> formatModelFiles(const std::vector<std::string> &names);

    /// The device's row of `config`, or of the built-in table when no table is given.
    static ModelSupport modelSupport(const std::string &deviceIdentifier, const std::optional<ModelSupportConfig> &config = std::nullopt);
};

} // namespace murmelo
