/*
 * Checks the pure parts of proofreading: how segments are cut into batches, the exact text of the
 * request prompt, and how a model's JSON reply is parsed. It also checks which corrections become
 * suggestions, how start times are written, and the schema used for guided replies. Batches are
 * read back as plain index or size lists through indicesOf and sizesOf. No model is called, and
 * every input is built inline.
 */
#include "QStringPrinting.h"
#include "QuillonDesk/AI/GeneratedProofreadingBatch.h"
#include "QuillonDesk/AI/LocalProofreadingResponseParser.h"
#include "QuillonDesk/AI/ProofreadingError.h"
#include "QuillonDesk/AI/ProofreadingService.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using quillon::LocalProofreadingCorrection;
using quillon::LocalProofreadingResponseParser;
using quillon::ProofreadingBatch;
using quillon::ProofreadingError;
using quillon::ProofreadingService;
using quillon::TranscriptSegment;

// Gives each text a one-second segment placed end to end, so the n-th text starts at n seconds.
std::vector<TranscriptSegment> segmentsWithTexts(const std::vector<QString> &texts) {
    std::vector<TranscriptSegment> segments;
    double start = 0;
    for (const auto &text : texts) {
        segments.emplace_back(start, start + 1, text);
        start += 1;
    }
    return segments;
}

// Lists each batch's item indices, which are positions in the input segments rather than in the
// batch.
std::vector<std::vector<int>> indicesOf(const std::vector<ProofreadingBatch> &batches) {
    std::vector<std::vector<int>> indices;
    for (const auto &batch : batches) {
        indices.emplace_back();
        for (const auto &item : batch.items)
            indices.back().push_back(item.index);
    }
    return indices;
}

std::vector<int> sizesOf(const std::vector<ProofreadingBatch> &batches) {
    std::vector<int> sizes;
    for (const auto &batch : batches)
        sizes.push_back(static_cast<int>(batch.items.size()));
    return sizes;
}

TEST(ProofreadingBatches, CutSegmentsByLinesAndCostKeepingTheirPositions) {
    const auto batches = [](const std::vector<QString> &texts) {
        // Every batch here is cut with a cost limit of 4500 and at most 14 lines.
        return ProofreadingService::makeBatches(segmentsWithTexts(texts), 4500, 14);
    };
    // A blank segment is left out, but the others keep their input positions, 0 and 2.
    EXPECT_EQ(indicesOf(batches({"a", " \n ", "b"})), (std::vector<std::vector<int>>{{0, 2}}));
    // Fifteen short lines hit the 14-line limit first, giving 14 and then 1.
    EXPECT_EQ(sizesOf(batches(std::vector<QString>(15, QString(10, 'x')))), (std::vector<int>{14, 1}));
    // At 300 characters only 13 lines fit although 14 times 300 is 4200, so a line costs more than
    // its characters alone.
    EXPECT_EQ(sizesOf(batches(std::vector<QString>(27, QString(300, 'x')))), (std::vector<int>{13, 13, 1}));
    // A line above the cost limit is not dropped. It gets a batch to itself, and its neighbours go
    // into their own batches around it.
    EXPECT_EQ(indicesOf(batches({"before", QString(5000, 'x'), "after"})),
              (std::vector<std::vector<int>>{{0}, {1}, {2}}));
    EXPECT_TRUE(batches({"", "  ", "\n"}).empty());
    EXPECT_TRUE(batches({}).empty());

    // Characters are what a reader sees: a letter with a combining accent or a family emoji is one.
    const QString combined = QStringLiteral("e\u0301");
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // Each text counts as one character, and the two lines together fit a cost of 50 but not 49,
    // which splits them.
    EXPECT_EQ(sizesOf(ProofreadingService::makeBatches(segmentsWithTexts({combined, family}), 50, 14)),
              (std::vector<int>{2}));
    EXPECT_EQ(sizesOf(ProofreadingService::makeBatches(segmentsWithTexts({combined, family}), 49, 14)),
              (std::vector<int>{1, 1}));
}

TEST(ProofreadingRequests, NumberTheLinesInTheFixedRequestTexts) {
    auto segments = segmentsWithTexts({"  first line \n", "second\nwith a break"});
    const auto batch = ProofreadingService::makeBatches(segments, 4500, 14).front();
    const QString prompt = ProofreadingService::makePrompt(batch.items, "Swedish");
    const QString head = QStringLiteral("Proofread the following transcript excerpts in Swedish");
    ASSERT_TRUE(prompt.startsWith(head));
    // Each text is trimmed at both ends but keeps its inner line breaks, and follows its INDEX
    // label.
    EXPECT_TRUE(prompt.endsWith("\n\nTRANSCRIPT:\nINDEX 0: first line\nINDEX 1: second\nwith a break"));
    const QString fixed = prompt.mid(head.size(), prompt.indexOf("INDEX 0") - head.size());
    // The sizes of the fixed wording are pinned, so any edit to the prompt, instructions or
    // response format text fails here.
    EXPECT_EQ(fixed.size(), 388);
    EXPECT_EQ(ProofreadingService::instructions().size(), 188);
    EXPECT_EQ(ProofreadingService::responseFormat().size(), 210);
    EXPECT_TRUE(ProofreadingService::responseFormat().contains(
        "\n{\"corrections\":[{\"index\":0,\"correctedText\":\"corrected text\"}]}\n"));
}

TEST(ProofreadingReplies, ParseTheObjectInsideFencesAndProse) {
    const std::vector<LocalProofreadingCorrection> expected{{0, "Hej."}, {2, "Då."}};
    // The same two corrections must come out of bare JSON, JSON in a code fence with an extra
    // ignored key, and JSON wrapped in prose.
    for (const QString &reply : {
             QStringLiteral(
                 R"({"corrections":[{"index":0,"correctedText":"Hej."},{"index":2,"correctedText":"Då."}]})"),
             QStringLiteral("```json\n{\"corrections\":[{\"index\":0,\"correctedText\":\"Hej.\"},"
                            "{\"index\":2,\"correctedText\":\"Då.\",\"note\":\"ignored\"}]}\n```"),
             QStringLiteral("Here you are:\n{\"corrections\":[{\"index\":0,\"correctedText\":\"Hej.\"},"
                            "{\"index\":2,\"correctedText\":\"Då.\"}]}\nDone."),
         }) {
        EXPECT_EQ(LocalProofreadingResponseParser::parse(reply), expected) << reply.toStdString();
    }
    // Fence markers inside a corrected text are removed: the text a ```b comes back as a b.
    EXPECT_EQ(LocalProofreadingResponseParser::parse(R"({"corrections":[{"index":1,"correctedText":"a ```b"}]})"),
              (std::vector<LocalProofreadingCorrection>{{1, "a b"}}));
    // An empty corrections array is a valid reply with no corrections, not an error.
    EXPECT_TRUE(LocalProofreadingResponseParser::parse(R"({"corrections":[]})").empty());
}

TEST(ProofreadingReplies, RefuseEveryReplyWithoutOneUsableObject) {
    // None of these holds one usable object. They have no object, two objects, a string or
    // fractional index, a text that is not a string or is missing, corrections that are not an
    // array, the wrong key, an index of 99999999999, or braces in the wrong order.
    for (const QString &reply : {
             QStringLiteral("no json at all"),
             QStringLiteral(R"({"corrections":[{"index":0,"correctedText":"a"}]} and {"corrections":[]})"),
             QStringLiteral(R"({"corrections":[{"index":"0","correctedText":"a"}]})"),
             QStringLiteral(R"({"corrections":[{"index":0.5,"correctedText":"a"}]})"),
             QStringLiteral(R"({"corrections":[{"index":0,"correctedText":7}]})"),
             QStringLiteral(R"({"corrections":[{"index":0}]})"),
             QStringLiteral(R"({"corrections":{"index":0,"correctedText":"a"}})"),
             QStringLiteral(R"({"fixes":[]})"),
             QStringLiteral(R"({"corrections":[{"index":99999999999,"correctedText":"a"}]})"),
             QStringLiteral("} backwards {"),
         }) {
        try {
            LocalProofreadingResponseParser::parse(reply);
            ADD_FAILURE() << "parsed: " << reply.toStdString();
        } catch (const ProofreadingError &error) {
            // Every refusal reports the same emptyResponse code and user message, whatever was
            // wrong.
            EXPECT_EQ(error.code(), ProofreadingError::Code::emptyResponse);
            EXPECT_STREQ(error.what(), "The AI model returned no result. Try again.");
        }
    }
}

TEST(ProofreadingReplies, BecomeSuggestionsOnlyForRealChangesOfTheBatchesLines) {
    // Segment 2 is blank and so not in the batch. Each correction below tests one rule that can
    // keep it from becoming a suggestion.
    auto segments = segmentsWithTexts({" hej  ", "bra", "  ", "cafe\u0301", "kvar", "tom"});
    segments[0].speaker = "Speaker 1";
    segments[0].startTime = 61.7;
    const auto batch = ProofreadingService::makeBatches(segments, 4500, 14).front();
    const std::vector<LocalProofreadingCorrection> corrections{
        {0, " Hej! "},      // a change, trimmed
        {0, "Later entry"}, // the first entry of an index counts
        {1, " bra\n"},      // only white space differs
        {3, "café"},        // canonically the same text
        {5, "   "},         // never propose to empty a segment
        {42, "Nowhere"},    // not a line of this batch
    };
    // Only index 0 survives: its first entry is used, and both its original and corrected text are
    // trimmed.
    const auto suggestions = ProofreadingService::suggestions(batch, corrections);
    ASSERT_EQ(suggestions.size(), 1u);
    EXPECT_EQ(suggestions[0].segmentID, segments[0].id);
    // 61.7 seconds becomes 01:01, one minute and one whole second with the fraction dropped.
    EXPECT_EQ(suggestions[0].timestamp, "01:01");
    EXPECT_EQ(suggestions[0].speaker, "Speaker 1");
    EXPECT_EQ(suggestions[0].originalText, "hej");
    EXPECT_EQ(suggestions[0].correctedText, "Hej!");
}

TEST(ProofreadingReplies, WriteStartTimesAsMinutesAndSeconds) {
    // Seconds are cut, not rounded (59.9 gives 00:59), and minutes run past 60 (3725.9 is 62
    // minutes 5 seconds). Negative, NaN and infinite starts give 00:00.
    const std::vector<std::pair<double, QString>> cases{
        {59.9, "00:59"},
        {-3, "00:00"},
        {3725.9, "62:05"},
        {6000, "100:00"},
        {0, "00:00"},
        {std::nan(""), "00:00"},
        {std::numeric_limits<double>::infinity(), "00:00"},
    };
    for (const auto &[start, text] : cases)
        EXPECT_EQ(ProofreadingService::timestamp(start), text) << start;
    // A huge finite start must still give some text.
    EXPECT_FALSE(ProofreadingService::timestamp(1e300).isEmpty());
}

TEST(ProofreadingReplies, DescribeTheGuidedReplyTypesInPropertyOrder) {
    const auto schema = quillon::GeneratedProofreadingBatch::generationSchema();
    EXPECT_EQ(schema["title"], "GeneratedProofreadingBatch");
    EXPECT_EQ(schema["description"], "Proofreading of all submitted transcript lines.");
    const auto &corrections = schema["properties"]["corrections"];
    EXPECT_EQ(corrections["description"], "Exactly one entry for every INDEX in the source material.");
    const auto &item = corrections["items"];
    EXPECT_EQ(item["description"], "A proofread sentence with the same index as the source text.");
    std::vector<std::string> names;
    // Names are read in the order the object holds them, so this checks that index comes before
    // correctedText rather than in alphabetical order.
    for (const auto &[name, property] : item["properties"].items())
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"index", "correctedText"}));
    EXPECT_EQ(item["properties"]["index"]["type"], "integer");
    EXPECT_EQ(item["properties"]["correctedText"]["description"],
              "The carefully proofread text without an index, comments, or quotation marks.");

    const quillon::GeneratedProofreadingBatch batch{{{3, "Text"}}};
    // Content made from a batch converts back to an equal batch.
    EXPECT_EQ(quillon::GeneratedProofreadingBatch::fromGeneratedContent(batch.generatedContent()), batch);
    // A string index is rejected with the platform's model error instead of being converted.
    EXPECT_THROW(quillon::GeneratedProofreadingBatch::fromGeneratedContent({{"corrections", {{{"index", "3"}}}}}),
                 platform::ai::SystemLanguageModelError);
}

} // namespace
