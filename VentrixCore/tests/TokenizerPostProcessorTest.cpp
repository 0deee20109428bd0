/*
 * Checks the post-processors that makePostProcessor builds from JSON. postProcess takes the first
 * token list, an optional second list and a flag for adding special tokens, and the tests compare
 * the list it returns. Template, Bert, Roberta, ByteLevel and Sequence kinds are covered. The last
 * test checks that a configuration without a "type" key gives null, and that each faulty
 * configuration throws TokenizerError with an exact message.
 */
#include "VentrixCore/Tokenizers/PostProcessor.h"
#include "VentrixCore/Tokenizers/TokenizerError.h"
#include "VentrixCore/tests/TokenizerTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace ventrix;
using tokenizertest::config;
using ::testing::ElementsAre;
using Tokens = PostProcessor::Tokens;

namespace {

// Throws when the factory gives null, so a test stops at the build instead of dereferencing null.
std::shared_ptr<const PostProcessor> make(const char *configuration) {
    auto processor = makePostProcessor(config(configuration));
    if (!processor) throw std::runtime_error("no post-processor");
    return processor;
}

// sep and cls are text and id pairs; only the texts appear in the outputs checked below.
const char *bertProcessing = R"({"type":"BertProcessing","sep":["[SEP]",102],"cls":["[CLS]",101]})";
const char *robertaProcessing = R"({"type":"RobertaProcessing","sep":["</s>",2],"cls":["<s>",0]})";

} // namespace

TEST(PostProcessor, TemplateProcessing) {
    // The pair template holds an Unknown item, which adds nothing, and an item that carries both a
    // numeric special-token id and Sequence B, which the tests read as B.
    auto processor = make(R"({"type":"TemplateProcessing",
        "single":[{"SpecialToken":{"id":"<s>","type_id":0}},{"Sequence":{"id":"A","type_id":0}},{"SpecialToken":{"id":"</s>"}}],
        "pair":[{"Sequence":{"id":"A"}},{"SpecialToken":{"id":"|"}},{"Sequence":{"id":"B"}},{"Unknown":{}},
                {"SpecialToken":{"id":7},"Sequence":{"id":"B"}}]})");
    // With the flag true, the special tokens of the single template surround sequence A.
    EXPECT_THAT(processor->postProcess({"a", "b"}, std::nullopt, true), ElementsAre("<s>", "a", "b", "</s>"));
    // With the flag false, only the sequence items remain.
    EXPECT_THAT(processor->postProcess({"a", "b"}, std::nullopt, false), ElementsAre("a", "b"));
    // The pair template applies whenever a second sequence is given, even an empty one; an item
    // whose special token has no string id is read as a sequence item.
    EXPECT_THAT(processor->postProcess({"a"}, Tokens{"b"}, true), ElementsAre("a", "|", "b", "b"));
    // An empty second list still selects the pair template, and both B items then add nothing.
    EXPECT_THAT(processor->postProcess({"a"}, Tokens{}, true), ElementsAre("a", "|"));
    // A "B" item in the single template has nothing to insert.
    auto singleB = make(R"({"type":"TemplateProcessing","single":[{"Sequence":{"id":"B"}},{"Sequence":{"id":"A"}}],"pair":[]})");
    EXPECT_THAT(singleB->postProcess({"a"}, std::nullopt, true), ElementsAre("a"));
}

TEST(PostProcessor, BertRobertaByteLevelAndSequence) {
    auto bert = make(bertProcessing);
    EXPECT_THAT(bert->postProcess({"a"}, Tokens{"b"}, true), ElementsAre("[CLS]", "a", "[SEP]", "b", "[SEP]"));
    // Unlike the template kind, Bert treats an empty second list like a single sequence.
    EXPECT_THAT(bert->postProcess({"a"}, Tokens{}, true), ElementsAre("[CLS]", "a", "[SEP]"));
    EXPECT_THAT(bert->postProcess({"a"}, Tokens{"b"}, false), ElementsAre("a", "b"));

    auto roberta = make(robertaProcessing);
    // Roberta adds <s> and </s> even with the flag false.
    EXPECT_THAT(roberta->postProcess({"a"}, std::nullopt, false), ElementsAre("<s>", "a", "</s>"));
    EXPECT_THAT(roberta->postProcess({"a"}, Tokens{"b"}, true), ElementsAre("<s>", "a", "</s>", "</s>", "b", "</s>"));
    // By default, edge whitespace in each token shrinks to one blank: "  a  " gives " a " and "
    // " gives " ".
    EXPECT_THAT(roberta->postProcess({"  a  ", "\n x", "   "}, std::nullopt, true),
                ElementsAre("<s>", " a ", " x", " ", "</s>"));
    auto robertaNoPrefix =
        make(R"({"type":"RobertaProcessing","sep":["</s>",2],"cls":["<s>",0],"add_prefix_space":false})");
    // Without the prefix space, leading whitespace is removed entirely: "  a  " gives "a" and
    // "\tb\n" gives "b\n".
    EXPECT_THAT(robertaNoPrefix->postProcess({"  a  ", "\tb\n"}, std::nullopt, true),
                ElementsAre("<s>", "a", "b\n", "</s>"));
    auto untrimmed = make(R"({"type":"RobertaProcessing","sep":["</s>",2],"cls":["<s>",0],"trim_offset":false})");
    // With trim_offset false, the tokens pass through untouched.
    EXPECT_THAT(untrimmed->postProcess({"  a  ", "   "}, std::nullopt, true), ElementsAre("<s>", "  a  ", "   ", "</s>"));

    auto byteLevel = make(R"({"type":"ByteLevel","trim_offsets":false})");
    // ByteLevel drops the second list and adds no tokens.
    EXPECT_THAT(byteLevel->postProcess({"a"}, Tokens{"b"}, true), ElementsAre("a"));

    // A sequence hands the second sequence to its first member only.
    auto sequence = make(R"({"type":"Sequence","processors":[
        {"type":"BertProcessing","sep":["[SEP]",102],"cls":["[CLS]",101]},{"x":1},
        {"type":"TemplateProcessing","single":[{"Sequence":{"id":"A"}},{"SpecialToken":{"id":"!"}}],"pair":[]}]})");
    // Bert receives the pair and outputs five tokens, the member without a type is skipped, and
    // the template then appends "!" using its single form.
    EXPECT_THAT(sequence->postProcess({"a"}, Tokens{"b"}, true), ElementsAre("[CLS]", "a", "[SEP]", "b", "[SEP]", "!"));
    auto emptySequence = make(R"({"type":"Sequence","processors":[]})");
    // With no members, only the first list comes back.
    EXPECT_THAT(emptySequence->postProcess({"a"}, Tokens{"b"}, true), ElementsAre("a"));
}

TEST(PostProcessor, FactoryFaults) {
    EXPECT_EQ(makePostProcessor(std::nullopt), nullptr);
    // A configuration that spells the key "kind" instead of "type" gives null, not an error.
    EXPECT_EQ(makePostProcessor(config(R"({"kind":"TemplateProcessing"})")), nullptr);
    const std::pair<const char *, const char *> faults[] = {
        {R"({"type":"Fancy"})", "Unsupported PostProcessor type: Fancy"},
        {R"({"type":"TemplateProcessing"})", "Missing `single` processor configuration"},
        {R"({"type":"TemplateProcessing","single":[]})", "Missing `pair` processor configuration"},
        {R"({"type":"BertProcessing"})", "Missing `sep` processor configuration"},
        {R"({"type":"RobertaProcessing","sep":["</s>",2]})", "Missing `cls` processor configuration"},
        {R"({"type":"BertProcessing","sep":["</s>",-2],"cls":["<s>",0]})", "Missing `sep` processor configuration"},
        {R"({"type":"Sequence"})", "Missing `processors` configuration"},
        {R"({"type":"Sequence","processors":[{"type":"Nope"}]})", "Unsupported PostProcessor type: Nope"},
    };
    // A configuration that builds without throwing is reported, and the message must match
    // exactly.
    for (const auto &[configuration, message] : faults) {
        try {
            makePostProcessor(config(configuration));
            ADD_FAILURE() << configuration;
        } catch (const TokenizerError &error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
}
