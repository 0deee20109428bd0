/*
 * Converts between model variants and their text names, tells which variants are multilingual, and
 * picks the variant of a loaded model from its vocabulary size and encoder width. Only the last of
 * these logs, and only for an unknown vocabulary size.
 */
#include "Murmelo/Models/ModelVariant.h"

#include "VentrixCore/Core/Logging.h"

namespace murmelo {

std::string description(ModelVariant variant) {
    switch (variant) {
    case ModelVariant::tiny: return "tiny";
    case ModelVariant::tinyEn: return "tiny.en";
    case ModelVariant::base: return "base";
    case ModelVariant::baseEn: return "base.en";
    case ModelVariant::small: return "small";
    case ModelVariant::smallEn: return "small.en";
    case ModelVariant::medium: return "medium";
    case ModelVariant::mediumEn: return "medium.en";
    case ModelVariant::large: return "large";
    case ModelVariant::largev2: return "large-v2";
    case ModelVariant::largev3: return "large-v3";
    }
    // Reached only for a value outside the declared enumerators, since every enumerator returns
    // inside the switch.
    return "base";
}

bool isMultilingual(ModelVariant variant) {
    switch (variant) {
    case ModelVariant::tinyEn:
    case ModelVariant::baseEn:
    case ModelVariant::smallEn:
    case ModelVariant::mediumEn: return false;
    default: return true;
    }
}

ModelVariant detectModelVariant(int64_t vocabularySize, int64_t encoderWidth) {
    switch (vocabularySize) {
    case 51864:
        switch (encoderWidth) {
        case 384: return ModelVariant::tinyEn;
        case 768: return ModelVariant::smallEn;
        case 1024: return ModelVariant::mediumEn;
        // Any other width with the English-only vocabulary, such as 512, gives baseEn.
        default: return ModelVariant::baseEn;
        }
    case 51865:
        switch (encoderWidth) {
        case 384: return ModelVariant::tiny;
        case 768: return ModelVariant::small;
        case 1024: return ModelVariant::medium;
        // 1280 maps to largev2, and no case returns large.
        case 1280: return ModelVariant::largev2;
        default: return ModelVariant::base;
        }
    // The width is ignored here, so any encoder with this vocabulary is largev3.
    case 51866: return ModelVariant::largev3;
    default:
        ventrix::Logging::error("Unrecognized vocabulary size: " + std::to_string(vocabularySize) +
                                ", defaulting to base variant");
        return ModelVariant::base;
    }
}

} // namespace murmelo
