// The facade sets the process-wide log level, so these tests run in their own process.
#include "diarization/Clustering/SpeakerClustering.h"
#include "diarization/Voxtrel.h"

#include <gtest/gtest.h>

using namespace voxtrel;

namespace {

// A Diarizer that has no model folder, stays unloaded and returns an empty result, so a Voxtrel
// facade can be built without loading anything.
class NullDiarizer : public Diarizer {
public:
    std::optional<std::filesystem::path> modelFolder() const override { return std::nullopt; }
    ventrix::ModelState modelState() const override { return ventrix::ModelState::unloaded; }
    void downloadModels(std::stop_token) override {}
    void loadModels(std::stop_token) override {}
    void unloadModels() override {}
    DiarizationResult diarize(std::span<const float>, const DiarizationOptions *, const DiarizationProgressCallback &,
                              std::stop_token) override {
        return {};
    }
};

} // namespace

TEST(FacadeLogging, VerboseDecidesTheSharedLevel) {
    auto diarizer = std::make_shared<NullDiarizer>();
    // With the third argument false, the shared level ends at none even though debug is passed.
    Voxtrel quiet(VoxtrelConfig(std::nullopt, false, false, ventrix::Logging::LogLevel::debug, false, diarizer));
    EXPECT_EQ(ventrix::Logging::shared().level(), ventrix::Logging::LogLevel::none);
    // With it true, the passed level, info, becomes the shared level.
    Voxtrel verbose(VoxtrelConfig(std::nullopt, false, true, ventrix::Logging::LogLevel::info, false, diarizer));
    EXPECT_EQ(ventrix::Logging::shared().level(), ventrix::Logging::LogLevel::info);
}

TEST(FacadeLogging, ClusteringWithoutTrainableEmbeddingsSaysSo) {
    std::vector<std::string> lines;
    ventrix::Logging::setLogLevel(ventrix::Logging::LogLevel::debug);
    // The callback captures `lines` by reference and records every line logged at the debug level
    // set just above.
    ventrix::Logging::setLoggingCallback([&](const std::string &line) { lines.push_back(line); });
    SpeakerEmbedding e;
    e.embedding = {1.0f, 0.0f};
    e.nonOverlappedFrameRatio = 0.1f;
    VBxClusteringParameters parameters;
    parameters.numberOfSpeakers = 2;
    // Per the expected lines, neither embedding with ratio 0.1 reaches VBx, so it clusters 0
    // embeddings; the K-Means correction then sees 0 speakers against the requested 2 and puts all
    // of them in cluster 0.
    clusterSpeakerEmbeddings(std::vector{e, e}, parameters, {});
    // The callback is cleared before the check so later logging never writes into `lines`, a local
    // that ends with the test.
    ventrix::Logging::setLoggingCallback({});
    const std::vector<std::string> expected = {"Calling vbx with 0 embeddings",
                                               "VBx clustering completed with 0 speakers",
                                               "K-Means correction: VBx gave 0 speakers, requested 2",
                                               "No trainable embeddings; assigning all to cluster 0"};
    EXPECT_EQ(lines, expected);
}
