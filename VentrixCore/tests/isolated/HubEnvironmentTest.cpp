// Token discovery, endpoint and offline decision from the process environment and token files
// below a temporary home folder. Changes process-wide state, so it runs in its own executable.

#include "VentrixCore/Hub/HubApi.h"

#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

using namespace ventrix;
using testsupport::ScopedEnvironment;
using testsupport::TemporaryDirectory;

namespace {

/// A clean slate: no token variables, HOME in a temporary folder.
struct CleanEnvironment {
    // HOME points here while the fixture lives; members are destroyed in reverse order, so
    // environment is torn down before this folder is removed.
    TemporaryDirectory home{"quillon-home"};
    ScopedEnvironment environment;
    CleanEnvironment() {
        // Clearing each variable that the token, endpoint and offline lookups read keeps values
        // from the shell running the tests out of every expectation.
        environment.set("HOME", home.path().string())
            .unset("HF_TOKEN")
            .unset("HUGGING_FACE_HUB_TOKEN")
            .unset("HF_TOKEN_PATH")
            .unset("HF_HOME")
            .unset("HF_ENDPOINT")
            .unset("CI_DISABLE_NETWORK_MONITOR");
    }
};

std::optional<std::string> discovered() { return HubApi(std::filesystem::path("/cache")).hfToken(); }

} // namespace

// Sources are added from lowest to highest priority, and each must win over those before it:
// ~/.huggingface/token, then ~/.cache/huggingface/token, then the token file in HF_HOME, then the
// file at HF_TOKEN_PATH, then HUGGING_FACE_HUB_TOKEN, then HF_TOKEN.
TEST(HubEnvironment, TokenSourcesInOrder) {
    CleanEnvironment clean;
    EXPECT_FALSE(discovered());

    clean.home.write(".huggingface/token", "from-old-home-file");
    EXPECT_EQ(discovered(), "from-old-home-file");
    clean.home.write(".cache/huggingface/token", "from-home-cache\n");
    EXPECT_EQ(discovered(), "from-home-cache") << "a token file's line end is not part of the token";

    clean.environment.set("HF_HOME", (clean.home / "hf-home").string());
    EXPECT_EQ(discovered(), "from-home-cache") << "HF_HOME without a token file is skipped";
    clean.home.write("hf-home/token", "from-hf-home");
    EXPECT_EQ(discovered(), "from-hf-home");
    clean.environment.set("HF_HOME", "~/hf-home");
    EXPECT_EQ(discovered(), "from-hf-home") << "a leading ~ is the home folder";

    // A token path naming a missing file falls through to the next source instead of ending the
    // search.
    clean.environment.set("HF_TOKEN_PATH", (clean.home / "missing").string());
    EXPECT_EQ(discovered(), "from-hf-home");
    clean.home.write("path-token", "from-token-path");
    clean.environment.set("HF_TOKEN_PATH", "~/path-token");
    EXPECT_EQ(discovered(), "from-token-path");

    clean.environment.set("HUGGING_FACE_HUB_TOKEN", "from-second-variable");
    clean.environment.set("HF_TOKEN", "");
    EXPECT_EQ(discovered(), "from-second-variable") << "an empty variable is skipped";
    // Blanks around a variable's value are trimmed, so "  from-first-variable " gives
    // "from-first-variable".
    clean.environment.set("HF_TOKEN", "  from-first-variable ");
    EXPECT_EQ(discovered(), "from-first-variable");

    // An explicit token is final, even an empty one.
    EXPECT_EQ(HubApi(std::filesystem::path("/cache"), std::string()).hfToken(), "");
    EXPECT_EQ(HubApi(std::filesystem::path("/cache"), std::string("given\n")).hfToken(), "given");
}

// A source whose token holds a line break or control character inside it is passed over. The CR LF
// inside HF_TOKEN and the 0x01 in the cache file both skip their sources, while the older home
// file's trailing CR LF is trimmed and that file wins.
TEST(HubEnvironment, TokensThatCouldInjectHeadersAreNotUsed) {
    CleanEnvironment clean;
    clean.environment.set("HF_TOKEN", "abc\r\nX-Injected: yes");
    clean.home.write(".cache/huggingface/token", "file\x01token");
    clean.home.write(".huggingface/token", "clean-token\r\n");
    EXPECT_EQ(discovered(), "clean-token");
    clean.home.write(".huggingface/token", std::string("bad\xff\xfe"));
    EXPECT_FALSE(discovered()) << "a file that is not UTF-8 text counts as absent";
    // An explicit token that fails the same check yields an empty string rather than a search of
    // the other sources.
    EXPECT_EQ(HubApi(std::filesystem::path("/cache"), std::string("a\nb")).hfToken(), "");
}

// The constructor prints a line only when CI_DISABLE_NETWORK_MONITOR is exactly "1". Having a
// token, even an empty explicit one, picks the success line, while "true", "01", "1 ", an empty
// value or no variable print nothing.
TEST(HubEnvironment, DiagnosticLineOnlyForExactlyOne) {
    CleanEnvironment clean;
    const auto outputFor = [&](const std::optional<std::string> &flag, std::optional<std::string> token) {
        if (flag) clean.environment.set("CI_DISABLE_NETWORK_MONITOR", *flag);
        else clean.environment.unset("CI_DISABLE_NETWORK_MONITOR");
        testing::internal::CaptureStdout();
        HubApi client(std::filesystem::path("/cache"), token);
        return testing::internal::GetCapturedStdout();
    };
    EXPECT_EQ(outputFor("1", std::nullopt), "🔴 NO TOKEN **\n");
    EXPECT_EQ(outputFor("1", std::string()), "✅ got token\n");
    for (const std::string other : {"true", "01", "1 ", ""}) EXPECT_EQ(outputFor(other, std::nullopt), "") << other;
    EXPECT_EQ(outputFor(std::nullopt, std::nullopt), "");
}

TEST(HubEnvironment, EndpointAndDownloadBase) {
    CleanEnvironment clean;
    EXPECT_EQ(HubApi().endpoint(), HubApi::defaultEndpoint);
    // The download base is derived from HOME as HOME/Documents/huggingface, and asking for it does
    // not create the folder.
    EXPECT_EQ(HubApi().downloadBase(), clean.home / "Documents/huggingface");
    EXPECT_FALSE(std::filesystem::exists(clean.home / "Documents"));
    clean.environment.set("HF_ENDPOINT", "http://127.0.0.1:9/mirror/");
    EXPECT_EQ(HubApi().endpoint(), "http://127.0.0.1:9/mirror/");
    EXPECT_EQ(HubApi(std::nullopt, std::nullopt, std::string("https://given")).endpoint(), "https://given");
}

// The default verdict comes from the real network monitor, so it is only compared with later
// answers. With false as the fourth constructor argument, the fifth sets the answer outright.
TEST(HubEnvironment, OfflineDecision) {
    CleanEnvironment clean;
    const HubApi undecided(std::filesystem::path("/cache"), std::string());
    const bool verdict = undecided.shouldUseOfflineMode();
    clean.environment.set("CI_DISABLE_NETWORK_MONITOR", "1");
    EXPECT_FALSE(undecided.shouldUseOfflineMode()) << "read at each decision";
    clean.environment.set("CI_DISABLE_NETWORK_MONITOR", "true");
    EXPECT_EQ(undecided.shouldUseOfflineMode(), verdict);
    EXPECT_TRUE(HubApi(std::filesystem::path("/cache"), std::string(), std::nullopt, false, true).shouldUseOfflineMode());
    EXPECT_FALSE(HubApi(std::filesystem::path("/cache"), std::string(), std::nullopt, false, false).shouldUseOfflineMode());
}
