// Loading a model's configuration files from a model hub on loopback. Snapshots decide offline
// mode by the network monitor, so this executable turns the monitor off
// (CI_DISABLE_NETWORK_MONITOR): process-wide state.

#include "VentrixCore/Hub/LanguageModelConfigurationFromHub.h"

#include "VentrixCore/Hub/HubClientError.h"

#include "VentrixCore/tests/FakeHub.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

using namespace ventrix;
using hubtest::FakeHub;
using testsupport::TemporaryDirectory;

namespace {

struct OnlineHub {
    testsupport::ScopedEnvironment environment;
    TemporaryDirectory folder;
    FakeHub fake;
    OnlineHub() { environment.set("CI_DISABLE_NETWORK_MONITOR", "1"); }
    HubApiWrapper wrapper(const std::string &endpoint) { return HubApiWrapper(folder.path(), std::string(), endpoint, false); }
};

Hub::HubClientError hubErrorOf(const LanguageModelConfigurationFromHub &loader) {
    try {
        loader.configurations();
    } catch (const Hub::HubClientError &error) {
        return error;
    }
    ADD_FAILURE() << "no HubClientError";
    return Hub::HubClientError::unexpectedError();
}

} // namespace

TEST(LanguageModelConfigurationHub, LoadsOnlyTheConfigurationFiles) {
    OnlineHub hub;
    hub.fake.add("config.json", R"({"model_type":"t5"})");
    hub.fake.add("tokenizer.json", "{}");
    hub.fake.add("tokenizer_config.json", "{}");
    hub.fake.add("model.bin", "weights", true);
    LanguageModelConfigurationFromHub fromHub("owner/repo", "main", hub.wrapper(hub.fake.endpoint()));
    const auto config = fromHub.tokenizerConfig();
    ASSERT_TRUE(config);
    EXPECT_EQ((*config)["tokenizer_class"].stringValue(), "T5Tokenizer");
    EXPECT_TRUE(std::filesystem::exists(hub.folder / "models/owner/repo/tokenizer.json"));
    EXPECT_FALSE(std::filesystem::exists(hub.folder / "models/owner/repo/model.bin"));
}

TEST(LanguageModelConfigurationHub, FailuresArriveAsHubErrors) {
    OnlineHub hub;
    hub.fake.add("tokenizer.json", "{}");

    // A repository the hub does not have.
    hub.fake.listingStatus = 404;
    const auto missing = hubErrorOf(LanguageModelConfigurationFromHub("owner/gone", "main", hub.wrapper(hub.fake.endpoint())));
    EXPECT_EQ(missing.code(), Hub::HubClientErrorCode::resourceNotFound);
    EXPECT_STREQ(missing.what(), "Resource not found: owner/gone");

    // A listing that is not the hub's reply.
    hub.fake.listingStatus = 200;
    hub.fake.listingBody = "<html>maintenance</html>";
    const auto garbled = hubErrorOf(LanguageModelConfigurationFromHub("owner/repo", "main", hub.wrapper(hub.fake.endpoint())));
    EXPECT_EQ(garbled.code(), Hub::HubClientErrorCode::parse);

    // A hub that cannot be reached: the listing fails as a download error.
    const auto unreachable = hubErrorOf(LanguageModelConfigurationFromHub("owner/repo", "main", hub.wrapper("http://127.0.0.1:1")));
    EXPECT_EQ(unreachable.code(), Hub::HubClientErrorCode::downloadError);
}
