#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace murmelo {

/// The size of a Whisper model and whether it speaks more than English.
enum class ModelVariant { tiny, tinyEn, base, baseEn, small, smallEn, medium, mediumEn, large, largev2, largev3 };

/// Every variant, in declaration order.
inline constexpr std::array<ModelVariant, 11> allModelVariants{
    ModelVariant::tiny,  ModelVariant::tinyEn,   ModelVariant::base,  ModelVariant::baseEn,  ModelVariant::small,  ModelVariant::smallEn,
    ModelVariant::medium, ModelVariant::mediumEn, ModelVariant::large, ModelVariant::largev2, ModelVariant::largev3};

/// "tiny", "tiny.en", …, "large-v2", "large-v3".
std::string description(ModelVariant variant);
/// False for the English-only variants (those whose text ends in ".en").
bool isMultilingual(ModelVariant variant);

/// The variant of a loaded model, told from its decoder's vocabulary size (51864 English-only,
/// 51865 multilingual, 51866 the third large generation) and its encoder's width. An unknown
/// vocabulary size gives `base` after an error log line; `large` is never the answer.
ModelVariant detectModelVariant(int64_t vocabularySize, int64_t encoderWidth);

} // namespace murmelo
