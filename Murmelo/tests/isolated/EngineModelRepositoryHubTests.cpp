// The engine's model repository operations against a model hub on loopback. Downloads decide
// offline mode by the network monitor, so this executable turns the monitor off
// (CI_DISABLE_NETWORK_MONITOR): process-wide state.

#include "Murmelo/Engine/ModelUtilities.h"
#include "Murmelo/Engine/Murmelo.h"
#include "Murmelo/Engine/WhisperError.h"
#include "VentrixCore/Core/Progress.h"

#include "Murmelo/tests/LogCapture.h"
#include "VentrixCore/tests/FakeHub.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

using murmelo::Murmelo;
using murmelo::WhisperError;
using murmelo::testing::LogCapture;
using Names = std::vector<std::string>;

constexpr const char *repository = "tester/speech-models";
constexpr const char *unreachable = "http://127.0.0.1:1";

/// A device-support table with a row for this machine (whatever its hardware model is) and one
/// for another device. Its name is not the built-in table's, so nothing is merged into it.
std::string deviceTable(const Names &supported) {
    nlohmann::json rows = nlohmann::json::array();
    rows.push_back({{"identifiers", {Murmelo::deviceName()}}, {"models", {{"default", "openai_whisper-tiny"}, {"supported", supported}}}});
    rows.push_back({{"identifiers", {"NoSuchDevice-0"}}, {"models", {{"default", "openai_whisper-medium"}, {"supported", {"openai_whisper-medium"}}}}});
    return nlohmann::json{{"name", "tester-models"}, {"version", "1"}, {"device_support", rows}}.dump();
}

struct Hub {
    testsupport::ScopedEnvironment environment;
    testsupport::TemporaryDirectory base;
    hubtest::FakeHub fake;

    Hub() {
        environment.set("CI_DISABLE_NETWORK_MONITOR", "1");
        fake.add("config.json", deviceTable({"openai_whisper-tiny", "openai_whisper-base", "openai_whisper-small.en",
                                             "openai_whisper-large-v3_947MB", "openai_whisper-base_20MB", "../escape", "evil*"}));
        for (const char *folder : {"openai_whisper-tiny", "distil_tiny", "openai_whisper-base", "openai_whisper-large-v3",
                                   "distil-whisper_distil-large-v3", "openai_whisper-large-v3-v20240930", "openai_whisper-small",
                                   "openai_other-small"}) {
            fake.add(std::string(folder) + "/config.json", std::string("{\"folder\":\"") + folder + "\"}");
            fake.add(std::string(folder) + "/weights/model.bin", hubtest::bytesOf(2000, unsigned(std::string(folder).size())), true);
        }
    }

    std::string endpoint() { return fake.endpoint(); }
    std::filesystem::path repositoryFolder() const { return base / "models" / repository; }
};

std::string messageOf(const std::function<void()> &call) {
    try {
        call();
    } catch (const WhisperError &error) {
        EXPECT_EQ(error.errorCase(), WhisperError::Case::modelsUnavailable);
        return error.message();
    } catch (const std::exception &error) {
        return std::string("other error: ") + error.what();
    }
    return "no error";
}

TEST(ModelRepository, DeviceTableOfTheRepositoryAndTheBuiltInFallback) {
    Hub hub;
    LogCapture log;
    const auto config = Murmelo::fetchModelSupportConfig(repository, hub.base.path(), std::string(), "config.json", hub.endpoint());
    EXPECT_EQ(config.repoName, "tester-models");
    // The plain file name selects the root file only, not the model folders' files of that name.
    EXPECT_FALSE(log.contains("Multiple config files found"));
    EXPECT_EQ(Murmelo::recommendedRemoteModels(repository, hub.base.path(), std::string(), "config.json", hub.endpoint()).defaultModel,
              "openai_whisper-tiny");

    // Names that could not be one model folder never reach the list; the rest come in display order.
    EXPECT_EQ(Murmelo::fetchAvailableModels(repository, {"*"}, hub.base.path(), std::string(), "config.json", hub.endpoint()),
              (Names{"openai_whisper-tiny", "openai_whisper-base", "openai_whisper-small.en", "openai_whisper-large-v3_947MB"}));
    EXPECT_EQ(Murmelo::fetchAvailableModels(repository, {"*base", "*tiny", "openai_*tiny"}, hub.base.path(), std::string(), "config.json",
                                            hub.endpoint()),
              (Names{"openai_whisper-tiny", "openai_whisper-base"}));
    EXPECT_EQ(Murmelo::fetchAvailableModels(repository, {}, hub.base.path(), std::string(), "config.json", hub.endpoint()), Names{});

    // A pattern that selects several files takes the first listed one and says so.
    const auto several = Murmelo::fetchModelSupportConfig(repository, hub.base.path(), std::string(), "*config.json", hub.endpoint());
    EXPECT_TRUE(log.contains("Multiple config files found (9): [\"")) << "one root file and eight folder files";
    EXPECT_TRUE(log.contains("]. Using first matching file: "));
    // Whichever came first, the fetch either read the table or fell back; it never failed.
    EXPECT_TRUE(several.repoName == "tester-models" || several.repoName == "murmelo-coreml-fallback");

    const auto &builtIn = murmelo::ModelSupportConfig::fallback();
    const auto expectedFallbackList = murmelo::ModelUtilities::formatModelFiles(builtIn.modelSupport(Murmelo::deviceName()).supported);

    // A repository without the file, and a hub that cannot be reached, both answer from the built-in table.
    EXPECT_EQ(Murmelo::fetchModelSupportConfig(repository, hub.base.path(), std::string(), "devices.json", hub.endpoint()).repoName,
              builtIn.repoName);
    EXPECT_TRUE(log.contains("No config files found matching \"devices.json\" in tester/speech-models, using fallback"));
    EXPECT_EQ(Murmelo::fetchModelSupportConfig(repository, hub.base.path(), std::string(), "config.json", unreachable).repoName,
              builtIn.repoName);
    EXPECT_TRUE(log.contains("Fetch model support config failed with error: "));
    EXPECT_EQ(Murmelo::fetchAvailableModels(repository, {"*"}, hub.base.path(), std::string(), "config.json", unreachable),
              expectedFallbackList);

    // A table that cannot be read is no table either.
    hub.fake.add("broken.json", "{\"name\": ");
    EXPECT_EQ(Murmelo::fetchModelSupportConfig(repository, hub.base.path(), std::string(), "broken.json", hub.endpoint()).repoName,
              builtIn.repoName);
}

TEST(ModelRepository, DownloadPicksTheOneFolderEndingWithTheVariant) {
    Hub hub;
    LogCapture log;
    const auto download = [&](const std::string &variant, const Murmelo::DownloadProgressCallback &progress = nullptr) {
        return Murmelo::download(variant, hub.base.path(), false, repository, std::string(), hub.endpoint(), progress);
    };

    // One folder ends with "base": the first search decides and only that folder is fetched.
    std::vector<double> fractions;
    const auto baseFolder = download("base", [&](const ventrix::Progress &progress) { fractions.push_back(progress.fractionCompleted()); });
    EXPECT_EQ(baseFolder, hub.repositoryFolder() / "openai_whisper-base");
    EXPECT_TRUE(std::filesystem::exists(baseFolder / "weights/model.bin"));
    EXPECT_FALSE(std::filesystem::exists(hub.repositoryFolder() / "openai_whisper-tiny"));
    EXPECT_FALSE(log.contains("Searching for models matching \"*openai*base/*\""));
    ASSERT_FALSE(fractions.empty());
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);

    // Two folders end with "tiny": the reference conversion is taken.
    const auto tinyFolder = download("tiny");
    EXPECT_TRUE(log.contains("Multiple models found matching \"*tiny/*\""));
    EXPECT_EQ(tinyFolder, hub.repositoryFolder() / "openai_whisper-tiny");
    EXPECT_TRUE(std::filesystem::exists(tinyFolder / "config.json"));
    EXPECT_FALSE(std::filesystem::exists(hub.repositoryFolder() / "distil_tiny"));

    // "*large-v3/*" matches the two folders ending in large-v3 but not the dated one.
    EXPECT_EQ(download("large-v3"), hub.repositoryFolder() / "openai_whisper-large-v3");
    EXPECT_FALSE(std::filesystem::exists(hub.repositoryFolder() / "openai_whisper-large-v3-v20240930"));
    EXPECT_EQ(download("large-v3-v20240930"), hub.repositoryFolder() / "openai_whisper-large-v3-v20240930");

    EXPECT_EQ(messageOf([&] { download("medium"); }), "No models found matching \"*openai*medium/*\" in tester/speech-models (models)");
    EXPECT_EQ(messageOf([&] { download("small"); }), "Multiple models found matching \"*openai*small/*\" in tester/speech-models (models)");
}

TEST(ModelRepository, DownloadKeepsNamesAndTokenInTheirPlace) {
    Hub hub;
    LogCapture log;
    // A model name is one folder name: no pattern characters, no way up or down the folder tree.
    for (const std::string variant : {"", "..", "../tiny", "tiny/weights", "*", "t?ny", "[a-z]*", "tiny\\x"}) {
        EXPECT_EQ(messageOf([&] { Murmelo::download(variant, hub.base.path(), false, repository, std::string(), hub.endpoint()); })
                      .rfind("Invalid model name ", 0),
                  0u)
            << variant;
    }
    EXPECT_EQ(hub.fake.hub.requestCount(), 0u) << "an invalid name is refused before the hub is asked";

    // A listing whose folder would climb out of the repository folder is refused.
    hub.fake.listingBody = R"({"siblings": [{"rfilename": "../escape/x"}]})";
    EXPECT_NE(messageOf([&] { Murmelo::download("escape", hub.base.path(), false, repository, std::string(), hub.endpoint()); }),
              "no error");
    EXPECT_FALSE(std::filesystem::exists(hub.base / "models/tester/escape"));
    hub.fake.listingBody.clear();
    hub.fake.hub.clearRequests();

    // The token reaches the hub and never the log.
    const std::string token = "hub-secret-token-7731";
    Murmelo::download("base", hub.base.path(), false, repository, token, hub.endpoint());
    Murmelo::fetchModelSupportConfig(repository, hub.base.path(), token, "config.json", hub.endpoint());
    Murmelo::fetchModelSupportConfig(repository, hub.base.path(), token, "config.json", unreachable);
    const auto requests = hub.fake.hub.requests();
    EXPECT_TRUE(std::all_of(requests.begin(), requests.end(), [&](const auto &r) { return r.header("Authorization") == "Bearer " + token; }));
    EXPECT_FALSE(log.contains(token));
}

} // namespace
