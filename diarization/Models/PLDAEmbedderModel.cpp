/*
 * Loads the PLDA projector and checks it before use: loadModel checks the input and output names
 * and that the projection depth is 128, then takes the variance table from the description
 * metadata through varianceTable, which parses, counts and range-checks it. Every failure goes
 * through reject, which throws invalidModelOutput with a reason.
 */
#include "diarization/Models/PLDAEmbedderModel.h"

#include "diarization/Clustering/VBx.h"
#include "diarization/VoxtrelError.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace voxtrel {

namespace {

[[noreturn]] void reject(const std::string &reason) {
    throw VoxtrelError(VoxtrelError::Kind::invalidModelOutput, "The PLDA projector model cannot be used: " + reason);
}

std::vector<float> varianceTable(const platform::ml::MLModelDescription &description) {
    const auto entry = description.metadata.find(PLDAEmbedderModel::varianceMetadataKey);
    if (entry == description.metadata.end()) reject("it carries no VBx variance table.");
    std::vector<float> phi;
    try {
        const auto values = nlohmann::json::parse(entry->second);
        // Text that is not JSON, or an entry that is not a number, raises a json exception that
        // becomes a rejection; whatever parses must then hold exactly 128 entries.
        for (const auto &value : values) phi.push_back(value.get<float>());
    } catch (const nlohmann::json::exception &) {
        reject("its VBx variance table is not a list of numbers.");
    }
    if (static_cast<Eigen::Index>(phi.size()) != vbxDimension)
        reject("its VBx variance table must hold 128 values.");
    for (float value : phi)
        if (!std::isfinite(value) || value <= 0) reject("its VBx variance table must hold positive numbers.");
    return phi;
}

} // namespace

PLDAEmbedderModel::PLDAEmbedderModel(std::filesystem::path modelURL, platform::ml::MLComputeUnits computeUnits)
    : modelURL_(std::move(modelURL)), computeUnits_(computeUnits) {}

void PLDAEmbedderModel::loadModel(bool prewarm) {
    platform::ml::MLModelConfiguration configuration;
    configuration.computeUnits = computeUnits_;
    auto model = std::make_shared<const platform::ml::MLModel>(modelURL_, configuration);
    const auto &description = model->modelDescription();
    const auto *output = description.output("plda_embeddings");
    if (!description.input("embeddings") || !output || output->shape.size() != 3)
        reject("it needs an \"embeddings\" input and a three-dimensional \"plda_embeddings\" output.");
    if (output->shape[2] != vbxDimension) reject("its projections must have 128 values.");
    // The table is stored even when prewarming, so phi() answers after a prewarm while the held
    // model stays as it was.
    phi_.set(varianceTable(description));
    if (!prewarm) model_.set(std::move(model));
}

} // namespace voxtrel
