#pragma once

#include "VentrixCore/Core/Config.h"
#include "VentrixCore/Tokenizers/TokenizerModelTables.h"

#include <memory>

namespace ventrix {

/// The tokenizer data of a model ("tokenizer.json"): its members as configuration values and, when
/// the file was read by the tokenizers' own reader, the model's vocabulary and merges already in
/// the form the model keeps (they are then not in `config`).
struct TokenizerData {
    Config config;
    std::shared_ptr<const TokenizerModelTables> modelTables; ///< absent: everything is in `config`
};

} // namespace ventrix
