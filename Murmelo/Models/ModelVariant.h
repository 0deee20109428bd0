#pragma once

#include <array>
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

} // namespace murmelo
