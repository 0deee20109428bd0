#pragma once

#include "VentrixCore/Tokenizers/TokenizerData.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace ventrix {

/// Reads a tokenizer file ("tokenizer.json") in one pass: the model's vocabulary and merges, which
/// make up nearly all of a large file, go straight from the JSON text into the tables the models
/// are built from (with scores exactly as written, in double precision); every other member
/// becomes a configuration value as the general JSON reader makes it.
///
/// It reads the forms tokenizer files are written in: a vocabulary of integer ids or of [text,
/// score] pairs, merges as "a b" strings or pairs of strings. Anything else, and any fault of the
/// JSON, gives nothing: the file is then left to the general reader, which reads every form and
/// reports what is wrong with a file.
class TokenizerFileReader {
public:
    static std::optional<TokenizerData> read(std::string_view text);
    /// Nothing also when the file cannot be read.
    static std::optional<TokenizerData> readFile(const std::filesystem::path &file);
};

} // namespace ventrix
