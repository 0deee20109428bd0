// Building an engine whose model folder comes from a model hub on loopback. Downloads decide
// offline mode by the network monitor, so this executable turns the monitor off
// (CI_DISABLE_NETWORK_MONITOR): process-wide state.

#include "Murmelo/Engine/Murmelo.h"
#include "Murmelo/Engine/WhisperError.h"

#include "Murmelo/tests/EngineModelFolder.h"
#include "VentrixCore/tests/FakeHub.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryDirectory.h"
#include "testing/TestProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>

namespace {

using murmelo::Murmelo;
using murmelo::MurmeloConfig;
using murmelo::WhisperError;

constexpr const char *repository = "tester/speech-models";
const std::string notFound = "Model not found. Please check the model or repo name and try again.\nError: ";

std::string readFile(const std::filesystem::path &file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

/// Serves every file of `folder` below `prefix`/ in the hub's repository listing; model archives
/// go through the content server like large files, whose downloads are checked against their digest.
void serveFolder(hubtest::FakeHub &hub, const std::filesystem::path &folder, const std::string &prefix) {
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const auto name = prefix + "/" + std::filesystem::relative(entry.path(), folder).generic_string();
        hub.add(name, readFile(entry.path()), entry.path().filename() == "model.pt");
    }
}

std::string failureOf(const std::function<void()> &action) {
    try {
        action();
    } catch (const WhisperError &error) {
        EXPECT_EQ(error.errorCase(), WhisperError::Case::modelsUnavailable);
        return error.what();
    } catch (const std::exception &error) {
        return std::string("other error: ") + error.what();
    }
    return "no error";
}

} // namespace

TEST(EngineModelDownload, WithoutAModelNameTheRecommendedFolderIsDownloadedAndLoaded) {
    testsupport::ScopedEnvironment environment;
    environment.set("CI_DISABLE_NETWORK_MONITOR", "1");
    testsupport::TemporaryDirectory root;
    murmelo::testing::EngineModelFolder model;
    model.decoder.script = {50257};
    const auto source = model.write(root / "source");

    hubtest::FakeHub hub;
    nlohmann::json rows = nlohmann::json::array();
    rows.push_back({{"identifiers", {Murmelo::deviceName()}},
                    {"models", {{"default", "openai_whisper-small"}, {"supported", {"openai_whisper-small"}}}}});
    hub.add("config.json", nlohmann::json{{"name", "tester-models"}, {"version", "1"}, {"device_support", rows}}.dump());
    serveFolder(hub, source, "openai_whisper-small");

    MurmeloConfig config;
    config.downloadBase = root / "base";
    config.modelRepo = repository;
    config.modelEndpoint = hub.endpoint();
    config.verbose = false;
    config.load = true;
    const auto engine = Murmelo::create(config);
    const auto folder = root / "base" / "models" / repository / "openai_whisper-small";
    EXPECT_EQ(engine->modelFolder(), folder);
    EXPECT_EQ(engine->modelState(), ventrix::ModelState::loaded);
    EXPECT_EQ(engine->modelVariant(), murmelo::ModelVariant::small);
    EXPECT_TRUE(std::filesystem::exists(folder / "TextDecoder.mlmodelc" / "model.pt"));

    // A model the repository does not hold: the hub's answer is part of the message, the folder stays.
    const auto message = failureOf([&] {
        engine->setupModels("medium", root / "base", std::string(repository), std::nullopt, std::nullopt, true, "config.json",
                            hub.endpoint());
    });
    EXPECT_EQ(message.rfind(notFound, 0), 0u) << message;
    EXPECT_NE(message.find("medium"), std::string::npos) << message;
    EXPECT_EQ(engine->modelFolder(), folder);
}

TEST(EngineModelDownload, AnUnreachableHubEndsConstructionWithTheDownloadError) {
    testsupport::ScopedEnvironment environment;
    environment.set("CI_DISABLE_NETWORK_MONITOR", "1");
    testsupport::TemporaryDirectory root;
    MurmeloConfig config;
    config.downloadBase = root.path();
    config.modelRepo = repository;
    config.modelEndpoint = "http://127.0.0.1:1";
    config.verbose = false;
    // The device table falls back to the built-in one, whose default model is then asked for.
    const auto message = failureOf([&] { Murmelo::create(config); });
    EXPECT_EQ(message.rfind(notFound, 0), 0u) << message;
    EXPECT_GT(message.size(), notFound.size());
}

// A machine without a network: the model folder downloaded before is found and loaded without
// asking the hub, and a model that was never downloaded is named as missing.
TEST(EngineModelDownload, WithoutANetworkTheDownloadedFolderIsUsed) {
    using testsupport::TestProcess;
    const auto configFor = [](const std::filesystem::path &base, const std::string &endpoint) {
        MurmeloConfig config;
        config.downloadBase = base;
        config.modelRepo = repository;
        config.modelEndpoint = endpoint;
        config.model = "small";
        config.verbose = false;
        config.load = true;
        return config;
    };
    if (TestProcess::isChild()) {
        testsupport::ScopedEnvironment environment;
        environment.unset("CI_DISABLE_NETWORK_MONITOR");
        const std::filesystem::path base = TestProcess::variable("BASE");
        const auto engine = Murmelo::create(configFor(base, TestProcess::variable("ENDPOINT")));
        EXPECT_EQ(engine->modelFolder(), base / "models" / repository / "openai_whisper-small");
        EXPECT_EQ(engine->modelState(), ventrix::ModelState::loaded);

        const auto message = failureOf([&] {
            Murmelo::download("medium", base, false, repository, std::nullopt, TestProcess::variable("ENDPOINT"));
        });
        EXPECT_EQ(message, "other error: Offline mode error: No files matching the requested patterns are available locally");
        return;
    }

    testsupport::ScopedEnvironment environment;
    environment.set("CI_DISABLE_NETWORK_MONITOR", "1");
    testsupport::TemporaryDirectory root;
    murmelo::testing::EngineModelFolder model;
    model.decoder.script = {50257};
    hubtest::FakeHub hub;
    serveFolder(hub, model.write(root / "source"), "openai_whisper-small");
    serveFolder(hub, model.write(root / "source-medium"), "openai_whisper-medium");
    Murmelo::create(configFor(root / "base", hub.endpoint()));
    ASSERT_TRUE(std::filesystem::exists(root / "base" / "models" / repository / "openai_whisper-small"));

    TestProcess offline({{"BASE", (root / "base").string()}, {"ENDPOINT", hub.endpoint()}}, TestProcess::Network::none);
    EXPECT_TRUE(offline.succeeded()) << offline.output();
}
