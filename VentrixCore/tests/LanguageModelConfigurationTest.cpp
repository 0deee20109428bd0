/*
 * Tests how hub configuration files are read: plain JSON loading through the wrapper's impl(), and
 * LanguageModelConfigurationFromHub assembling model, tokenizer and chat-template data from a
 * local folder. Each wrapper points at an endpoint that nothing serves, so all data comes from
 * files written into a TemporaryDirectory. The tests cover key lookup in snake and camel case,
 * which file supplies the chat template, a tokenizer class derived from the model type, and
 * whether tokenizer.json is parsed at once or only located.
 */
#include "VentrixCore/Hub/LanguageModelConfigurationFromHub.h"

#include "VentrixCore/Hub/HubClientError.h"

#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

using namespace ventrix;
using testsupport::TemporaryDirectory;

namespace {

HubApiWrapper wrapperFor(const std::filesystem::path &base, const std::string &endpoint = "http://127.0.0.1:1") {
    return HubApiWrapper(base, std::string(), endpoint, false);
}

// Returns the HubClientError that the call throws. If nothing is thrown, the test fails and a
// placeholder unexpectedError is returned so that callers can still read a code.
Hub::HubClientError hubErrorOf(const std::function<void()> &call) {
    try {
        call();
    } catch (const Hub::HubClientError &error) {
        return error;
    }
    ADD_FAILURE() << "no HubClientError";
    return Hub::HubClientError::unexpectedError();
}

} // namespace

TEST(HubConfigurationReader, ObjectsOnly) {
    TemporaryDirectory folder;
    const auto client = wrapperFor(folder.path()).impl();
    // Lookup turns a snake_case key into camelCase but not the reverse: a stored modelType is not
    // found as model_type, while a stored model_type is found as modelType.
    EXPECT_EQ(client.loadConfiguration(folder.write("ok.json", R"({"modelType":"x","n":2})"))["model_type"].stringValue(), std::nullopt);
    EXPECT_EQ(client.loadConfiguration(folder.write("ok2.json", R"({"model_type":"x"})"))["modelType"].stringValue(), "x");
    // A top-level array is refused with a parse error; only objects load.
    EXPECT_EQ(hubErrorOf([&] { client.loadConfiguration(folder.write("array.json", "[1,2]")); }).code(),
              Hub::HubClientErrorCode::parse);
    const auto broken = folder.write("broken.json", "{nope");
    EXPECT_EQ(std::string(hubErrorOf([&] { client.loadConfiguration(broken); }).what()),
              "JSON Serialization failed for file://" + broken.string() +
                  ". Please verify that you have set the HF_TOKEN environment variable.");
    // A missing file surfaces as std::system_error, not as a HubClientError.
    EXPECT_THROW(client.loadConfiguration(folder / "missing.json"), std::system_error);
}

TEST(LanguageModelConfiguration, LoadsFromAFolder) {
    TemporaryDirectory folder;
    folder.write("only/tokenizer.json", R"({"model":{"type":"BPE"}})");
    // With only tokenizer.json present, there is no model config and no tokenizer config, but the
    // tokenizer data is still read.
    LanguageModelConfigurationFromHub onlyTokenizer(folder / "only", wrapperFor(folder.path()));
    EXPECT_FALSE(onlyTokenizer.configurations().modelConfig);
    EXPECT_FALSE(onlyTokenizer.tokenizerConfig());
    EXPECT_EQ(onlyTokenizer.configurations().tokenizerData["model"]["type"].stringValue(), "BPE");

    LanguageModelConfigurationFromHub missing(folder / "nothing", wrapperFor(folder.path()));
    // tokenizerConfig() is the call that reports the missing required tokenizer.json.
    const auto error = hubErrorOf([&] { missing.tokenizerConfig(); });
    EXPECT_STREQ(error.what(), "Required configuration file missing: tokenizer.json");

    folder.write("full/tokenizer.json", "{}");
    folder.write("full/config.json", R"({"model_type":"whisper"})");
    folder.write("full/tokenizer_config.json", R"({"bos_token":"<s>","chat_template":"old"})");
    folder.write("full/chat_template.jinja", "{{ new }}");
    folder.write("full/chat_template.json", R"({"chat_template":"from json"})");
    LanguageModelConfigurationFromHub full(folder / "full", wrapperFor(folder.path()));
    const auto tokenizerConfig = full.tokenizerConfig();
    ASSERT_TRUE(tokenizerConfig);
    // chat_template.jinja takes precedence over both chat_template.json and the template in
    // tokenizer_config.json, while the other keys of tokenizer_config.json remain.
    EXPECT_EQ((*tokenizerConfig)["chat_template"].stringValue(), "{{ new }}");
    EXPECT_EQ((*tokenizerConfig)["bosToken"].stringValue(), "<s>");
    // Since no tokenizer_class is given, one is derived from the model_type whisper.
    EXPECT_EQ((*tokenizerConfig)["tokenizer_class"].stringValue(), "WhisperTokenizer");
    EXPECT_EQ(full.modelType(), "whisper");

    folder.write("arrays/tokenizer.json", "{}");
    folder.write("arrays/tokenizer_config.json", R"({"tokenizer_class":"Given","chat_template":"kept"})");
    folder.write("arrays/chat_template.json", R"({"chat_template":[{"name":"x","template":"y"}]})");
    LanguageModelConfigurationFromHub arrays(folder / "arrays", wrapperFor(folder.path()));
    // An array template in chat_template.json does not replace the existing string template, and a
    // given tokenizer_class is kept.
    EXPECT_EQ((*arrays.tokenizerConfig())["chat_template"].stringValue(), "kept");
    EXPECT_EQ((*arrays.tokenizerConfig())["tokenizer_class"].stringValue(), "Given");

    folder.write("jinja/tokenizer.json", "{}");
    folder.write("jinja/chat_template.jinja", "T");
    LanguageModelConfigurationFromHub jinja(folder / "jinja", wrapperFor(folder.path()));
    // Without tokenizer_config.json, a tokenizer config is created holding a single entry, drawn
    // from the .jinja file.
    const auto created = jinja.tokenizerConfig();
    ASSERT_TRUE(created && created->dictionaryValue());
    EXPECT_EQ(created->dictionaryValue()->size(), 1u);
}

TEST(LanguageModelConfiguration, CanLeaveTheTokenizerFileToItsReader) {
    TemporaryDirectory folder;
    const auto reading = LanguageModelConfigurationFromHub::TokenizerDataReading::locate;
    folder.write("model/tokenizer.json", R"({"model":{"type":"BPE"}})");
    LanguageModelConfigurationFromHub located(folder / "model", wrapperFor(folder.path()), reading);
    // In locate mode the data stays unparsed and only the file's path is recorded.
    EXPECT_TRUE(located.configurations().tokenizerData.isNull());
    EXPECT_EQ(located.configurations().tokenizerDataFile, folder / "model" / "tokenizer.json");
    // Asked for, the data is parsed then, with the errors the load would have given.
    EXPECT_EQ(located.tokenizerData()["model"]["type"].stringValue(), "BPE");
    folder.write("model/tokenizer.json", "{nope");
    // The deferred parse reads the file as it is now, so a change made after construction is seen,
    // and it raises the same error code as an eager load.
    EXPECT_EQ(hubErrorOf([&] { located.tokenizerData(); }).code(), Hub::HubClientErrorCode::jsonSerialization);
    // A missing file still fails the load.
    LanguageModelConfigurationFromHub missing(folder / "nothing", wrapperFor(folder.path()), reading);
    EXPECT_EQ(hubErrorOf([&] { missing.configurations(); }).code(), Hub::HubClientErrorCode::configurationMissing);
}
