/*
 * Runs ProofreadingService::review end to end, against a scripted system language model and
 * against a downloaded model driven through a scripted command-line runtime. The fixture owns one
 * scripted model shared with the service. Its review helper runs the call in the background and
 * hands back the result or rethrows the exception. The tests cover refusals before a review
 * starts, which change no state, and how batches map to model sessions and progress steps. They
 * also cover cancellation between batches, the error text left in lastError, and how the system
 * model's availability maps to one case and message.
 */
#include "EventLoopWaiting.h"
#include "LocalLanguageModelTesting.h"
#include "QuillonDesk/AI/LocalAIAvailability.h"
#include "QuillonDesk/AI/ProofreadingError.h"
#include "QuillonDesk/AI/ProofreadingService.h"
#include "VentrixCore/Core/Cancellation.h"
#include "testing/ScriptedSystemLanguageModel.h"

#include <QSignalSpy>

#include <regex>

namespace {

using platform::ai::Availability;
using platform::ai::GeneratedContent;
using platform::ai::UnavailableReason;
using quillon::LocalAIAvailability;
using quillon::ProofreadingError;
using quillon::ProofreadingService;
using quillon::ProofreadingSuggestion;
using quillon::TranscriptDocument;
using quillon::TranscriptSegment;
using quillon::tests::finish;
using quillon::tests::runInBackground;
using testsupport::ScriptedSystemLanguageModel;

// Builds a titled document whose segments are five seconds long and placed end to end, in Swedish
// unless another language code is given.
TranscriptDocument documentWith(const std::vector<QString> &texts, const QString &language = "sv-SE") {
    TranscriptDocument document;
    document.title = "Meeting";
    document.languageCode = language;
    double start = 0;
    for (const auto &text : texts) {
        document.segments.emplace_back(start, start + 5, text);
        start += 5;
    }
    return document;
}

/// A reply that upper-cases the first letter of every numbered line it was sent.
GeneratedContent capitalizeEveryLine(const std::string &prompt) {
    GeneratedContent corrections = GeneratedContent::array();
    // The dot does not cross a line break, so each match is one INDEX label with the rest of its
    // line.
    static const std::regex line(R"(INDEX (\d+): (.*))");
    for (auto match = std::sregex_iterator(prompt.begin(), prompt.end(), line); match != std::sregex_iterator();
         ++match) {
        std::string text = (*match)[2];
        // An empty line is sent back unchanged rather than indexing past its end.
        if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        corrections.push_back({{"index", std::stoi((*match)[1])}, {"correctedText", text}});
    }
    return {{"corrections", corrections}};
}

class ProofreadingServiceTest : public quillon::tests::LocalLanguageModelTest {
  protected:
    std::shared_ptr<ScriptedSystemLanguageModel> systemModel = std::make_shared<ScriptedSystemLanguageModel>();
    ProofreadingService proofreading{systemModel};

    std::vector<ProofreadingSuggestion> review(const TranscriptDocument &document, bool local,
                                               std::stop_token stop = {}) {
        // With local set, the review uses the downloaded model's service from the fixture base;
        // otherwise nullptr sends it to the system model.
        auto work = runInBackground([&] { return proofreading.review(document, local ? &service() : nullptr, stop); });
        return finish(work);
    }
};

TEST_F(ProofreadingServiceTest, RefusesEmptyTranscriptsAndAnUnavailableSystemModelBeforeChangingAnything) {
    // The spy, the seeded error and the seeded progress show that each refusal happens before
    // review marks itself busy or resets anything.
    QSignalSpy reviewing(&proofreading, &ProofreadingService::isReviewingChanged);
    proofreading.setLastError(QStringLiteral("an earlier failure"));
    proofreading.setProgress(0.25);
    struct Case {
        TranscriptDocument document;
        Availability availability;
        bool supported;
        QString message;
    };
    const std::vector<Case> cases{
        {documentWith({}), Availability::available(), true, "The transcript contains no text to proofread."},
        {documentWith({"hej"}), Availability::unavailable(UnavailableReason::appleIntelligenceNotEnabled), true,
         "Enable the system language model in your system settings to use summaries."},
        {documentWith({"hej"}), Availability::available(), false,
         "Local AI summaries require a newer version of the system."},
    };
    for (const auto &item : cases) {
        // Each case fails for its own reason: no segments, the model switched off, or a system too
        // old to support it.
        systemModel->setAvailability(item.availability);
        systemModel->setSupportedBySystem(item.supported);
        try {
            review(item.document, false);
            ADD_FAILURE() << "reviewed";
        } catch (const ProofreadingError &error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), item.message);
        }
    }
    EXPECT_EQ(reviewing.count(), 0);
    EXPECT_EQ(proofreading.lastError(), "an earlier failure");
    EXPECT_EQ(proofreading.progress(), 0.25);
    EXPECT_EQ(systemModel->sessionCount(), 0);

    // A service built without a model reports the device as not eligible.
    ProofreadingService onThisComputer;
    try {
        onThisComputer.review(documentWith({"hej"}), nullptr);
        ADD_FAILURE() << "reviewed with a system model Linux does not have";
    } catch (const ProofreadingError &error) {
        EXPECT_EQ(error.availability(), LocalAIAvailability::deviceNotEligible);
        EXPECT_STREQ(error.what(), "This computer has no system language model.");
    }
}

TEST_F(ProofreadingServiceTest, ReviewsWithTheSystemModelInAFreshSessionPerBatch) {
    systemModel->setResponder([](const ScriptedSystemLanguageModel::Request &request) {
        return ScriptedSystemLanguageModel::Reply(capitalizeEveryLine(request.prompt));
    });
    std::vector<QString> texts;
    for (int line = 0; line < 15; ++line)
        texts.push_back(line % 2 ? QStringLiteral("Already fine") : QStringLiteral("lower case"));
    const auto document = documentWith(texts);
    std::vector<double> progress;
    QObject::connect(&proofreading, &ProofreadingService::progressChanged, &proofreading,
                     [&] { progress.push_back(proofreading.progress()); });

    // Fifteen lines give a batch of 14 and a batch of 1, so there are two requests, each in a new
    // session, and progress steps of 0.5 and 1.0.
    const auto suggestions = review(document, false);

    // Only the eight even lines, 0 to 14, were changed by the reply; odd lines come back unchanged
    // and give no suggestion.
    ASSERT_EQ(suggestions.size(), 8u);
    EXPECT_EQ(suggestions[0].segmentID, document.segments[0].id);
    EXPECT_EQ(suggestions[0].correctedText, "Lower case");
    EXPECT_EQ(suggestions[7].segmentID, document.segments[14].id);
    // Segment 14 starts at 70 seconds, written 01:10.
    EXPECT_EQ(suggestions[7].timestamp, "01:10");
    EXPECT_EQ(progress, (std::vector<double>{0.5, 1.0}));
    EXPECT_FALSE(proofreading.isReviewing());

    const auto requests = systemModel->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].session, 1);
    EXPECT_EQ(requests[1].session, 2);
    for (const auto &request : requests) {
        EXPECT_EQ(QString::fromStdString(request.instructions), ProofreadingService::instructions());
        // Guided replies carry the schema, so the prompt holds no written response format, and no
        // generation option is set.
        EXPECT_TRUE(request.guided && request.includeSchemaInPrompt);
        EXPECT_EQ(request.schema["title"], "GeneratedProofreadingBatch");
        EXPECT_FALSE(request.options.temperature || request.options.maximumResponseTokens ||
                     request.options.samplingMode);
        EXPECT_TRUE(QString::fromStdString(request.prompt)
                        .startsWith("Proofread the following transcript excerpts in Swedish."));
        EXPECT_FALSE(QString::fromStdString(request.prompt).contains("RESPONSE FORMAT"));
    }
}

TEST_F(ProofreadingServiceTest, ReportsALanguageTheSystemModelDoesNotWrite) {
    systemModel->setSupportedLocales({"en"});
    // With only English supported, Icelandic is refused, and the message names the language.
    EXPECT_THROW(review(documentWith({"hej"}, "is"), false), ProofreadingError);
    EXPECT_EQ(proofreading.lastError(),
              "The system language model does not currently support proofreading in Icelandic.");
    EXPECT_FALSE(proofreading.isReviewing());
}

TEST_F(ProofreadingServiceTest, ReturnsNothingForBlankSegmentsWithoutAskingAnyModel) {
    // Blank segments make no batch, so the review ends at full progress with no session opened.
    EXPECT_TRUE(review(documentWith({" ", "\n"}), false).empty());
    EXPECT_EQ(proofreading.progress(), 1.0);
    EXPECT_FALSE(proofreading.isReviewing());
    EXPECT_EQ(systemModel->sessionCount(), 0);
}

TEST_F(ProofreadingServiceTest, StopsBetweenBatchesAndDropsWhatWasFound) {
    std::stop_source stop;
    systemModel->setResponder([&](const ScriptedSystemLanguageModel::Request &request) {
        // Asking to stop while the first batch is answered lets that batch finish, and the check
        // before the second batch throws.
        stop.request_stop();
        return ScriptedSystemLanguageModel::Reply(capitalizeEveryLine(request.prompt));
    });
    // Twenty lines make batches of 14 and 6, so progress stays at one half and the first batch's
    // suggestions are not returned.
    EXPECT_THROW(review(documentWith(std::vector<QString>(20, "line")), false, stop.get_token()),
                 ventrix::CancellationError);
    EXPECT_EQ(systemModel->requests().size(), 1u);
    EXPECT_EQ(proofreading.lastError(), "The operation was cancelled.");
    EXPECT_EQ(proofreading.progress(), 1.0 / 2.0);
    EXPECT_FALSE(proofreading.isReviewing());
}

TEST_F(ProofreadingServiceTest, ReviewsWithTheDownloadedModelThroughItsJsonReplies) {
    installSelectedModel();
    auto &cli = installRuntime();
    cli.setReply(R"(```json
{"corrections":[{"index":0,"correctedText":"Hej, hur mår du?"},{"index":1,"correctedText":"bra"}]}
```)");
    const auto document = documentWith({"hej hur mår du", "bra"});
    // The reply is fenced JSON, and index 1 matches its text, so only one suggestion comes back.
    const auto suggestions = review(document, true);
    ASSERT_EQ(suggestions.size(), 1u);
    EXPECT_EQ(suggestions[0].correctedText, "Hej, hur mår du?");

    // The last call to the runtime carries the prompt as its fifth argument, and unlike the system
    // model path the written response format is appended.
    const auto arguments = cli.calls().back();
    const auto prompt = QString::fromStdString(arguments.at(4));
    const auto batch = ProofreadingService::makeBatches(document.segments, 4500, 14).front();
    EXPECT_EQ(prompt, ProofreadingService::makePrompt(batch.items, "Swedish") + ProofreadingService::responseFormat());
    EXPECT_EQ(arguments.at(6), "2200");

    // A reply with no JSON fails the review and leaves the parser's message in lastError.
    cli.setReply("I could not do it.");
    EXPECT_THROW(review(document, true), ProofreadingError);
    EXPECT_EQ(proofreading.lastError(), "The AI model returned no result. Try again.");
}

TEST_F(ProofreadingServiceTest, StartsAndFailsWhenTheDownloadedModelIsMissing) {
    QSignalSpy reviewing(&proofreading, &ProofreadingService::isReviewingChanged);
    // Unlike the refusals above, a missing model is found after the review has started, so the
    // busy state changes twice.
    EXPECT_THROW(review(documentWith({"hej"}), true), quillon::LocalLanguageModelError);
    EXPECT_EQ(reviewing.count(), 2) << "the review started, then ended";
    EXPECT_EQ(proofreading.lastError(),
              "Gemma 3 · 1B has not been downloaded. Download the model in Settings > Models.");
}

// An unsupported system outranks an available model. A model unavailable for another reason is
// reported as not ready yet.
TEST(LocalAIAvailability, MapsTheSystemModelsAnswerToOneCaseAndText) {
    struct Case {
        bool supported;
        Availability availability;
        LocalAIAvailability expected;
        QString text;
    };
    const std::vector<Case> cases{
        {true, Availability::available(), LocalAIAvailability::available,
         "The system language model is ready. All processing happens locally on your computer."},
        {false, Availability::available(), LocalAIAvailability::requiresNewerSystem,
         "Local AI summaries require a newer version of the system."},
        {true, Availability::unavailable(UnavailableReason::deviceNotEligible), LocalAIAvailability::deviceNotEligible,
         "This computer has no system language model."},
        {true, Availability::unavailable(UnavailableReason::appleIntelligenceNotEnabled),
         LocalAIAvailability::appleIntelligenceDisabled,
         "Enable the system language model in your system settings to use summaries."},
        {true, Availability::unavailable(UnavailableReason::modelNotReady), LocalAIAvailability::modelNotReady,
         "The local language model is being downloaded or prepared by the system. Try again later."},
        {true, Availability::unavailable(UnavailableReason::other), LocalAIAvailability::modelNotReady,
         "The local language model is being downloaded or prepared by the system. Try again later."},
    };
    for (const auto &item : cases) {
        ScriptedSystemLanguageModel model;
        model.setSupportedBySystem(item.supported);
        model.setAvailability(item.availability);
        const auto availability = quillon::currentLocalAIAvailability(model);
        EXPECT_EQ(availability, item.expected);
        EXPECT_EQ(quillon::message(availability), item.text);
    }
    // Called without a model, it reports deviceNotEligible, as the default-built service does
    // above.
    EXPECT_EQ(quillon::currentLocalAIAvailability(), LocalAIAvailability::deviceNotEligible);
}

} // namespace
